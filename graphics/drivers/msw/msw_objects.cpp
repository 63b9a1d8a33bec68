/*
 * msw_objects.cpp - the GDI driver's colours, pens, brushes and fonts: the
 * colour functions of each colour mode (XOR drawing included) and the three
 * most-recently-used object caches, shared by the screen displays and
 * private to printer and metafile displays.
 *
 * This file belongs to the drawing side of the driver (msw_internal.h);
 * what stands here now is the least that links.
 */
#include "msw/msw_internal.h"

void msw_install_color_mode(tt_display *, tt_msw_data *, int32_t) {}

void msw_free_object_caches(tt_display *, tt_msw_data *) {}

void msw_release_shared_caches(tt_msw_cache_set *) {}
