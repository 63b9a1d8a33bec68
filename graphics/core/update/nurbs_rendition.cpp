/*
 * nurbs_rendition.cpp - a net rendition's NURBS sampling (see
 * nurbs_rendition.h). Runs once per curve tessellation, not per point.
 */
#include "update/nurbs_rendition.h"

#include "database/containers.h"
#include "update/net_rendition.h"

namespace {

/* The device mapping of a transform part's projection mode. */
tt_nurbs_device_mapping mapping_of(int32_t projection_mode)
{
    switch (projection_mode) {
    case PROJECTION_MODE_IDENTITY:
        return NURBS_DEVICE_AS_GIVEN;
    case PROJECTION_MODE_PLANAR:
        return NURBS_DEVICE_PLANAR;
    case PROJECTION_MODE_AFFINE:
        return NURBS_DEVICE_AFFINE;
    case PROJECTION_MODE_PERSPECTIVE:
        return NURBS_DEVICE_PERSPECTIVE;
    case PROJECTION_MODE_PERSPECTIVE_DEPTH:
        return NURBS_DEVICE_PERSPECTIVE_DEPTH;
    default:
        // Affine with depth, and any mode without a name of its own, keep
        // every coordinate of the matrix's map.
        return NURBS_DEVICE_AFFINE_DEPTH;
    }
}

} // namespace

tt_nurbs_sampling nurbs_sampling_of(const tt_net_rendition *rendition)
{
    tt_nurbs_sampling sampling = NURBS_DEFAULT_SAMPLING;
    if (!rendition)
        return sampling;
    if (const tt_geometry_rendition *g = rendition->geometry) {
        sampling.budget = g->nurbs_budget;
        sampling.continued_budget = g->nurbs_continued_budget;
        sampling.maximum_deviation = g->nurbs_maximum_deviation;
        sampling.maximum_angle = g->nurbs_maximum_angle;
        sampling.maximum_length = g->nurbs_maximum_length;
        sampling.view_dependent = g->nurbs_view_dependent != 0;
    }
    const tt_transform_rendition *t = rendition->transform;
    if (t && t->complete && t->projection_mode != PROJECTION_MODE_IDENTITY) {
        sampling.mapping = mapping_of(t->projection_mode);
        sampling.device_matrix = t->complete->elements;
    }
    return sampling;
}

void tessellate_nurbs_curve(const tt_nurbs_curve *curve, const tt_net_rendition *rendition, tt_polyline *out)
{
    const tt_nurbs_sampling sampling = nurbs_sampling_of(rendition);
    tessellate_nurbs_curve_sampled(curve, &sampling, out);
}
