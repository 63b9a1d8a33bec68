/*
 * strip_records.h - the edge and polygon records the triangle-strip
 * generator keeps while it orders a shell's faces into strips; the
 * consistent-normals pass walks them around each vertex.
 */
#pragma once

#include <cstdint>

struct tt_strip_polygon;

/* One distinct, consistently oriented edge. */
struct tt_strip_edge {
    tt_strip_edge *hash_next;
    tt_strip_polygon *first_polygon;   // either may be absent
    tt_strip_polygon *second_polygon;
    int32_t low;                       // lower and higher vertex index
    int32_t high;
    int32_t weight;                    // sum of its polygons' contributions
    int32_t orientation;               // 1 when its creator runs low to high
    int32_t deferred;                  // 0, or -1 once moved to the end of the order
    uint16_t low_mark;                 // consistent-normals marks: 0 unseen, 1 done, 2 queued
    uint16_t high_mark;
};

/* One triangle (edge 3 absent) or quadrilateral. */
struct tt_strip_polygon {
    tt_strip_edge *edges[4];
    int32_t face;
    tt_strip_polygon *zero_next;       // list of triangles whose face normal is zero
    tt_strip_polygon *zero_back;
};
