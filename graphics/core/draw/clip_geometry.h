/*
 * clip_geometry.h - the cutting of device-coordinate primitives by planes:
 * the planes of a window rectangle and of a clip region's outline, the
 * parametric cut of one line segment, and the cut of one polygon plane
 * after plane, with the per-vertex data that travel with the points
 * (packed colours, two float quadruples, parameters, depth weights).
 *
 * A point (x, y, z) is outside a plane (a, b, c, d) when
 * a x + b y + c z + d > 0 and inside when the value is 0 or less, a point
 * on the plane within the rounding of the numbers counting as inside
 * (beyond_plane, math/compute_matrix.h). The
 * routines here know nothing of draw contexts or drivers: clipped_drawing
 * gathers the planes a draw context asks for, runs these cuts and hands
 * the pieces to the display's device-coordinate actions.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/compute_matrix.h"

/* ---- planes ---- */

/* The four planes of a window rectangle in device pixels, in the order
 * left, right, bottom, top, as 16 floats: (-1, 0, 0, left - 0.5),
 * (1, 0, 0, -right - 1), (0, -1, 0, bottom - 0.5), (0, 1, 0, -top - 1).
 * A point is cut half a pixel beyond the left and bottom edges and a whole
 * pixel beyond the right and top edges. */
void window_rectangle_planes(int32_t left, int32_t right, int32_t bottom, int32_t top, float *planes);

/* The planes of the edges of a closed outline of `count` points (three
 * floats each; count >= 1): plane i holds the edge from point i to point
 * i + 1, the last closing to point 0, as (a, b) = (y[i+1] - y[i],
 * x[i] - x[i+1]) made unit length, c = 0, d = -(a x[i] + b y[i]). When
 * a0 b1 - b0 a1 of the first two edges is negative every coefficient of
 * every plane is negated, so the planes face outwards whichever way the
 * outline runs. Writes 4 x count floats. */
void outline_edge_planes(int32_t count, const float *points, float *planes);

/* The value of a plane at a point: a x + b y + c z + d in single
 * precision. */
inline float plane_value(const float *plane, const float *point)
{
    return plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
}

/* Whether a point lies outside a plane (beyond it by more than rounding). */
inline bool outside_plane(const float *plane, const float *point)
{
    return beyond_plane(plane, point[0], point[1], point[2]);
}

/* ---- per-vertex data ---- */

/* Which arrays travel with the points of a primitive being cut. */
struct tt_clip_layout {
    bool colors = false;           // one packed colour (four bytes) per vertex
    bool first_quads = false;      // four floats per vertex
    bool second_quads = false;     // four floats per vertex
    int32_t parameter_width = 0;   // parameters per vertex; 0 for none
    bool weights = false;          // one depth weight per vertex (perspective-correct parameters)
};

/* How a colour is carried to an interpolated vertex: all four bytes
 * interpolated, or the first three interpolated and the fourth taken from
 * one of the two ends. */
enum class tt_alpha_rule { interpolate, from_first, from_second };

/* Vertices being cut: parallel arrays in the layout the device-coordinate
 * actions take (points three floats each, colours one word each,
 * quadruples four floats each, parameters `parameter_width` floats each). */
class tt_clip_vertices {
public:
    explicit tt_clip_vertices(const tt_clip_layout &layout) : layout_(layout) {}

    int32_t size() const { return count_; }
    void clear();
    void reserve(int32_t count);

    /* Appends vertex `index` of the caller's arrays (null arrays leave
     * their part zero). */
    void push_input(const float *points, const uint32_t *colors, const float *first_quads,
                    const float *second_quads, const float *parameters, float weight, int32_t index);
    /* Appends vertex `index` of `from`. */
    void push_copy(const tt_clip_vertices &from, int32_t index);
    /* Appends the vertex at `t` from vertex i to vertex j of `from`:
     * points, quadruples, colours and weights linearly at t, parameters at
     * `parameter_t` (t itself, or its perspective-correct form). */
    void push_between(const tt_clip_vertices &from, int32_t i, int32_t j, float t, float parameter_t,
                      tt_alpha_rule alpha);
    /* Reorders the vertices into strip order 0, n-1, 1, n-2, 2 ... */
    void into_strip_order(tt_clip_vertices &out) const;

    const float *points() const { return points_.data(); }
    const uint32_t *colors() const { return layout_.colors ? colors_.data() : nullptr; }
    const float *first_quads() const { return layout_.first_quads ? first_quads_.data() : nullptr; }
    const float *second_quads() const { return layout_.second_quads ? second_quads_.data() : nullptr; }
    const float *parameters() const { return layout_.parameter_width > 0 ? parameters_.data() : nullptr; }
    float weight(int32_t i) const { return layout_.weights ? weights_[i] : 1.0f; }
    const float *point(int32_t i) const { return points_.data() + 3 * static_cast<size_t>(i); }
    const tt_clip_layout &layout() const { return layout_; }

private:
    tt_clip_layout layout_;
    int32_t count_ = 0;
    std::vector<float> points_;
    std::vector<uint32_t> colors_;
    std::vector<float> first_quads_;
    std::vector<float> second_quads_;
    std::vector<float> parameters_;
    std::vector<float> weights_;
};

/* A packed colour between two: each byte linearly at t, converted back to
 * an integer by truncation; with `alpha` from_first or from_second the
 * fourth byte is that end's own. */
uint32_t interpolate_packed_color(uint32_t first, uint32_t second, float t, tt_alpha_rule alpha);

/* The perspective-correct form of t between two ends whose depths stand in
 * the ratio r = second depth / first depth: t / (r + t (1 - r)). */
inline float perspective_fraction(float t, float r) { return t / (r + t * (1.0f - r)); }

/* ---- line segments ---- */

/* What the parametric cut of a segment answers. */
enum class tt_segment_clip {
    outside,   // nothing of it is kept
    whole,     // no plane cut it: draw it with its own ends and data
    cut,       // draw it from t0 to t1
    reverse    // cut it again with its ends swapped and draw that instead
};

/* The parametric cut of the segment p0 to p1 by `count` planes (four
 * floats each, pointed to by `planes`), planes taken in order and the
 * first one that has both ends outside ending the work. A plane with only
 * p0 outside raises t0 to its crossing, one with only p1 outside lowers t1;
 * a crossing of p0's plane above 0.999 (and not exactly 1) answers reverse
 * when `may_reverse`, so that the end far from the crossing is cut instead
 * and the precision stays. t0 and t1 are written for every answer. */
tt_segment_clip clip_segment_parameters(const float *const *planes, int32_t count, const float *p0, const float *p1,
                           bool may_reverse, float &t0, float &t1);

/* ---- polygons ---- */

/* Cuts `polygon` by one plane into `out` (cleared first), walking the
 * edges from the last vertex to the first and on: a vertex inside
 * (value <= 0) is kept, preceded by the crossing point when the vertex
 * before it was outside and the vertex lies clearly inside (below -1e-9);
 * a vertex outside after one inside gives the crossing point. Crossings
 * interpolate every array of the layout (all four colour bytes);
 * parameters are perspective-correct when `perspective` and the layout
 * carries weights. */
void clip_polygon_by_plane(const tt_clip_vertices &polygon, const float *plane, bool perspective,
                          tt_clip_vertices &out);
