/*
 * msw_primitives.cpp - the GDI driver's device-coordinate primitives:
 * polylines, polygons, faces, triangles, markers, ellipses and arcs, the
 * window rectangle, and the hatched and per-call variants of printers and
 * metafiles.
 *
 * This file belongs to the drawing side of the driver (msw_internal.h);
 * what stands here now is the least that links.
 */
#include "msw/msw_internal.h"

void msw_install_device_primitives(tt_display *, tt_msw_data *) {}
