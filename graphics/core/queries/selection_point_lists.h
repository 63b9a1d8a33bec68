/*
 * selection_point_lists.h - the measuring engine behind the point-list hit
 * tests: how near a list of points, taken as a polyline or as a polygon
 * outline, lies to the selection point, and whether the selection point
 * lies inside the polygon.
 *
 * The engine is plain geometry over a measuring frame: the selection point
 * and search box in pixels, the depth range, the pixels per centimetre,
 * the device-space cutting-plane sets and, for object-space points, the
 * object-to-device matrix. The hit tests (queries/selection_tests.h) fill
 * the frame from the selection context and the net rendition.
 *
 * Proximity is (dx / scale x)^2 + (dy / scale y)^2 for pixel differences
 * dx, dy: a squared distance in square centimetres on the display.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "math/compute_matrix.h"

/* What one measurement is made against. */
struct tt_proximity_frame {
    float radius2 = 0.0f;          // squared proximity radius
    float half_width[2] = {0, 0};  // proximity box of the point test, pixels
    float box[4] = {0, 0, 0, 0};   // search box: x min, x max, y min, y max
    float depth[2] = {0, 0};       // depth range, bounds included
    float point[2] = {0, 0};       // selection point in pixels
    float scale[2] = {1, 1};       // pixels per centimetre
    bool point_selection = true;   // no area: an inside point has proximity 0
    float window[4] = {0, 0, 0, 0}; // the box an inside point is measured in again
    int32_t set_count = 0;         // device-space cutting-plane sets
    const tt_plane_set *sets = nullptr;
    const float *matrix = nullptr; // object to device, 16 floats; null: device points
    bool perspective = false;      // divide by w; w must exceed near_value
    float near_value = 0.0f;
    const float *plane = nullptr;  // the item's device plane, or null: from the first three points
};

/* A related-hit candidate as the engine collects it. */
struct tt_point_candidate {
    int32_t vertex;
    int32_t edge;
    float proximity;
    float depth;
};

/* Candidates of one item: while `budget` is positive each segment within
 * the radius adds a candidate or improves the one of the same edge (either
 * order of its ends); when the count reaches `limit` the budget drops to
 * 0. A negative budget stops the measurement at its first hit. */
struct tt_candidate_collector {
    std::vector<tt_point_candidate> list;
    int32_t budget = 0;
    int32_t limit = 0;
    bool collect = true;           // false: the budget only decides the early stop
    void add(int32_t vertex, int32_t edge, float proximity, float depth);
};

/* The findings of one measurement. */
struct tt_point_list_hit {
    int32_t vertex = -1;
    int32_t edge = -1;
    float proximity = 0.0f;
    float depth = 0.0f;
    bool inside = false;           // a filled closed list around the selection point
};

/* Measures `count` points (3 floats each). Answer: whether a vertex was
 * found (the hit). `collector` may be null. */
bool measure_point_list(const tt_proximity_frame &frame, int32_t count, const float *points, bool closed,
                        bool filled, tt_candidate_collector *collector, tt_point_list_hit *hit);

/* The proximity of a device point to the selection point. */
float point_proximity(const tt_proximity_frame &frame, float x, float y);

/* The point test's acceptance of a device point in its reference order:
 * proximity box, proximity radius, search box, depth range, cutting
 * planes; bounds are accepted. Answers whether it passes, with its
 * proximity. */
bool accept_device_point(const tt_proximity_frame &frame, const float device[3], float *proximity);

/* Whether a device point survives the frame's cutting-plane sets (always
 * with no sets). */
bool survives_cutting_planes(const tt_proximity_frame &frame, float x, float y, float z);

/* The order of the two nearest defining points of a circle-family item or
 * arc from the squared device distances d1, d2, d3 of its three points:
 * offsets 1 and 2, numbered 1 to 3. */
void nearest_defining_points(float d1, float d2, float d3, int32_t *first, int32_t *second);

/* The index of the control point nearest (squared distance) to `point`;
 * the first of equal distances; -1 for no points. */
int32_t nearest_control_point(const float *points, int32_t count, const float point[3]);
