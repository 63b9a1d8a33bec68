/*
 * point_items.h - polylines, polygons, lines and markers: their builders
 * and the per-segment step of TC_QKInsert_Polyline. The entries are
 * declared in tolvar.h.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

struct tt_segment;

/* One insertion of a point-list item (on the entry's stack, zeroed). */
struct tt_point_list_args {
    int32_t point_count;           // polylines and polygons
    const float *points;
    float coordinates[6];          // lines: xa, ya, za, xb, yb, zb; markers: x, y, z
    tt_object_header *last_made;
    int32_t made;
};

/* Each builder makes its record, links it into `target` (an open-stack
 * entry or a segment) and counts it. An item the target refuses is
 * released and not counted. */
void build_polyline(tt_point_list_args *args, tt_object_header *target);
void build_polygon(tt_point_list_args *args, tt_object_header *target);
void new_line(tt_point_list_args *args, tt_object_header *target);
void build_marker(tt_point_list_args *args, tt_object_header *target);

/* build_polyline on one segment: the step of TC_QKInsert_Polyline. */
int32_t insert_polyline_into_segment(tt_segment *segment, void *args);
