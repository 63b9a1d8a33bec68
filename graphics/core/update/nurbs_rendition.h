/*
 * nurbs_rendition.h - the tessellation of a NURBS curve under a net
 * rendition: the "nurbs curve" options of its geometry part and, for the
 * view-dependent form, the device mapping of its transform part, handed to
 * the curve tessellation of geometry/nurbs_tessellation.h.
 *
 * Drawing (the Bezier and curve forms) and selection tessellate through
 * here; the bounding of short-form curves, which has no rendition, uses
 * the default sampling directly.
 */
#pragma once

#include "geometry/nurbs_tessellation.h"

struct tt_net_rendition;

/* The sampling record of `rendition`: the options of its geometry part, or
 * the NURBS_DEFAULT_ values without one (or without a rendition); the
 * device mapping of its transform part's projection mode over its complete
 * matrix, or none when there is no transform part, no complete matrix or
 * the points are device points already. The record points at the
 * rendition's matrix and lives no longer than it. */
tt_nurbs_sampling nurbs_sampling_of(const tt_net_rendition *rendition);

/* tessellate_nurbs_curve_sampled with the sampling of `rendition` (see
 * there for the polyline `out` receives and who frees it). */
void tessellate_nurbs_curve(const tt_nurbs_curve *curve, const tt_net_rendition *rendition, tt_polyline *out);
