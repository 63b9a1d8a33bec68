/*
 * polygon_with_holes.h - the standard draw_3d_polygon_with_holes action:
 * a planar region bounded by one outer contour and any number of hole
 * contours, filled.
 *
 * The device fill actions take simple polygons only, so the region is cut
 * into triangles by the face triangulator, the triangles are grown back
 * into as few simple polygons as edge sharing allows (the loop merger of
 * geometry/polygon_merging) and each polygon goes to draw_3d_polygon. No
 * polygon handed on has a hole; together they cover the region.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_net_rendition;

/* A contour set (object type 80): the contours' points one after the
 * other, the first contour the outer boundary, every later one a hole. */
struct tt_contour_set {
    tt_object_header header;
    float *points;              // point_count points (three floats), owned
    int32_t point_count;
    int32_t *contour_lengths;   // contour_capacity entries, contour_count used; owned
    int32_t contour_count;
    int32_t contour_capacity;
};

/* A new contour set with reference count 1 holding copies of the points
 * and contour lengths; null when a length is below 1 or the lengths do
 * not add up to `point_count`. release_reference frees it. */
tt_contour_set *new_contour_set(int32_t point_count, const float *points, int32_t contour_count,
                                const int32_t *lengths);

/* The standard draw_3d_polygon_with_holes: `record` is a contour set.
 * The region is filled even when the face drawing mode asks for outlines
 * only. A set whose face list would have fewer than 4 entries, or whose
 * lengths do not fit its points, draws nothing. */
void default_draw_3d_polygon_with_holes(tt_net_rendition *rendition, tt_object_header *record);
