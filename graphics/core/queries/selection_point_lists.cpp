/*
 * selection_point_lists.cpp - the point-list measuring engine of the hit
 * tests (see selection_point_lists.h).
 */
#include "queries/selection_point_lists.h"

#include <cmath>

#include "math/matrix_records.h"

namespace {

/* A transformed point: device x, y, z and whether it lies in front of the
 * near plane (always with an affine transform). Under perspective the
 * coordinates of a point behind are left undivided (homogeneous). */
struct device_point {
    // For a front point w keeps the divisor, so near_crossing can multiply back to homogeneous
    // coordinates; affine and device points have w = 1.
    float x, y, z, w;
    bool front;
};

device_point transform_point(const tt_proximity_frame &f, const float *p)
{
    // Points are device points already. This test comes first, so f.perspective has no effect
    // without a matrix.
    if (!f.matrix)
        return {p[0], p[1], p[2], 1.0f, true};
    // Row-vector convention: the translation sits in elements 12 to 14, and elements 3, 7, 11 and
    // 15 form w.
    const float *m = f.matrix;
    device_point d;
    d.x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    d.y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    d.z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    d.w = 1.0f;
    d.front = true;
    if (f.perspective) {
        d.w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        d.front = d.w > f.near_value;
        if (d.front) {
            d.x /= d.w;
            d.y /= d.w;
            d.z /= d.w;
        }
    }
    return d;
}

/* The crossing of a segment with the near plane w = h, divided by h. */
device_point near_crossing(const device_point &behind, const device_point &front, float h)
{
    /* `front` is divided already; its homogeneous form is front * w. */
    const float fx = front.x * front.w, fy = front.y * front.w, fz = front.z * front.w;
    // One end has w <= h and the other w > h, so the divisor is positive and t falls in [0, 1).
    // With behind.w = 0, front.w = 4 and h = 1, t is 0.25. The interpolation must run on undivided
    // coordinates, since a point behind has no usable divided ones.
    const float t = (h - behind.w) / (front.w - behind.w);
    device_point c;
    c.x = (behind.x + (fx - behind.x) * t) / h;
    c.y = (behind.y + (fy - behind.y) * t) / h;
    c.z = (behind.z + (fz - behind.z) * t) / h;
    c.w = h;
    c.front = true;
    return c;
}

/* Narrows [lo, hi] to the part of p0 + t d within [low, high]; false when
 * nothing is left or the segment runs parallel outside. */
bool clip_axis(float p0, float d, float low, float high, float *lo, float *hi)
{
    // Parallel to the bounds: the whole segment is in or out, so the range stays as it is and no
    // division by zero occurs.
    if (d == 0.0f)
        return !(p0 < low || p0 > high);
    // With p0 = 10, d = -20 and bounds 0 to 5, t0 = 0.5 and t1 = 0.25; the swap below turns them
    // into the range 0.25 to 0.5.
    float t0 = (low - p0) / d, t1 = (high - p0) / d;
    if (t0 > t1) {
        const float s = t0;
        t0 = t1;
        t1 = s;
    }
    if (t0 > *lo)
        *lo = t0;
    if (t1 < *hi)
        *hi = t1;
    // An emptied range still answers true here; measure_once tests lo < hi after the last axis.
    return true;
}

/* Narrows [lo, hi] to the part kept by every plane of one set. */
bool clip_by_set(const tt_plane_set &set, const device_point &a, const device_point &b, float *lo, float *hi)
{
    for (int32_t i = 0; i < set.count; ++i) {
        const float *p = set.planes + 4 * i;
        // A positive value lies on the removed side of a plane; zero counts as kept.
        const float fa = p[0] * a.x + p[1] * a.y + p[2] * a.z + p[3];
        const float fb = p[0] * b.x + p[1] * b.y + p[2] * b.z + p[3];
        if (fa > 0.0f && fb > 0.0f)
            return false;
        if (fa > 0.0f) {
            // The segment enters the kept side here: fa = 1 and fb = -3 give t = 0.25, a new lower
            // bound. The signs differ in both branches, so the divisor cannot be zero.
            const float t = fa / (fa - fb);
            if (t > *lo)
                *lo = t;
        } else if (fb > 0.0f) {
            const float t = fa / (fa - fb);
            if (t < *hi)
                *hi = t;
        }
    }
    return true;
}

// The points, indices and clip flags of the two ends belong together; a reversal has to exchange
// all three pairs.
struct segment_state {
    device_point a, b;     // in the order measured (reversed when the far end is nearer)
    int32_t ia, ib;        // their indices in the list
    bool a_clipped, b_clipped;
};

/* One pass over the list with the frame's radius and box. */
bool measure_once(const tt_proximity_frame &f, int32_t n, const float *points, bool closed, bool filled,
                  tt_candidate_collector *collector, tt_point_list_hit *hit, bool *stopped)
{
    const float R = f.radius2;
    const float sx = f.point[0], sy = f.point[1];
    int32_t crossings = 0;
    hit->vertex = hit->edge = -1;
    // Starting at the radius lets later hits compete on proximity alone; vertex = -1 marks that
    // nothing was found yet.
    hit->proximity = R;
    hit->depth = 0.0f;
    hit->inside = false;
    // A closed list has one more segment, from the last point back to the first. An open list of
    // one point has none and finds nothing.
    const int32_t segments = closed ? n : n - 1;
    for (int32_t s = 0; s < segments; ++s) {
        segment_state g;
        g.ia = s;
        g.ib = s + 1 == n ? 0 : s + 1;
        g.a = transform_point(f, points + 3 * g.ia);
        g.b = transform_point(f, points + 3 * g.ib);
        g.a_clipped = g.b_clipped = false;
        if (!g.a.front && !g.b.front)
            continue;
        if (!g.a.front) {
            // From here on this end is a cut point and not a point of the list; the flag keeps it
            // from being reported as the nearest vertex.
            g.a = near_crossing(g.a, g.b, f.near_value);
            g.a_clipped = true;
        } else if (!g.b.front) {
            g.b = near_crossing(g.b, g.a, f.near_value);
            g.b_clipped = true;
        }
        // The half-open comparison counts a shared vertex once: for x values 5, 10, 15 and sx =
        // 10, the first segment does not straddle and the second does.
        const bool straddles = (g.a.x <= sx && g.b.x > sx) || (g.b.x <= sx && g.a.x > sx);
        /* Trivial rejection against the search box. */
        if ((g.a.x < f.box[0] && g.b.x < f.box[0]) || (g.a.x > f.box[1] && g.b.x > f.box[1]) ||
            (g.a.y < f.box[2] && g.b.y < f.box[2]))
            continue;
        // Too far above to be measured, yet the upward ray from the selection point still crosses
        // it, so it must count before the skip. The segments rejected above need no count as long
        // as the selection point lies within the box: they are beside it or below it.
        if (g.a.y > f.box[3] && g.b.y > f.box[3]) {
            if (straddles)
                ++crossings;
            continue;
        }
        /* The nearest point of the segment. */
        float dx = g.b.x - g.a.x, dy = g.b.y - g.a.y;
        float dd = dx * dx + dy * dy;
        float t = 0.0f;
        // A shorter segment has no dependable direction; t stays 0 and its first end serves as the
        // nearest point.
        if (dd >= 1e-6f) {
            t = ((sx - g.a.x) * dx + (sy - g.a.y) * dy) / dd;
            // Near or past the far end the segment is reversed, so that t is measured from the
            // nearer end: 1.2 becomes -0.2 and is then clamped to 0. dx and dy change sign with
            // it, and dz is taken only afterwards.
            if (t > 0.99f) {
                const device_point p = g.a;
                g.a = g.b;
                g.b = p;
                const int32_t i = g.ia;
                g.ia = g.ib;
                g.ib = i;
                const bool c = g.a_clipped;
                g.a_clipped = g.b_clipped;
                g.b_clipped = c;
                dx = -dx;
                dy = -dy;
                t = ((sx - g.a.x) * dx + (sy - g.a.y) * dy) / dd;
            }
            if (t <= 0.0f)
                t = 0.0f;
            else if (t >= 1.0f)
                t = 1.0f;
        }
        float nx = g.a.x + t * dx, ny = g.a.y + t * dy;
        // The nearest point can stand in for the crossing at sx: it lies between the foot of the
        // perpendicular and that crossing, and both are on the same side of sy. The count has to
        // precede the radius test, because edges beyond the radius also decide whether the point
        // is inside.
        if (ny > sy && straddles)
            ++crossings;
        float proximity = point_proximity(f, nx, ny);
        // Clipping can only move the nearest point farther away, so no set could bring this
        // segment back within the radius.
        if (proximity > R)
            continue;
        // Both the depth clipping and the reported depth need dz in the final order of the ends.
        const float dz = g.b.z - g.a.z;
        /* Once for every cutting-plane set that keeps part of the segment. */
        const int32_t sets = f.set_count > 0 ? f.set_count : 1;
        // With no sets the loop still runs once, on the unclipped segment.
        for (int32_t k = 0; k < sets; ++k) {
            float lo = 0.0f, hi = 1.0f;
            if (f.set_count > 0 && !clip_by_set(f.sets[k], g.a, g.b, &lo, &hi))
                continue;
            // The strict lo < hi drops a segment that merely touches the kept region in one point.
            if (!clip_axis(g.a.x, dx, f.box[0], f.box[1], &lo, &hi) ||
                !clip_axis(g.a.y, dy, f.box[2], f.box[3], &lo, &hi) ||
                !clip_axis(g.a.z, dz, f.depth[0], f.depth[1], &lo, &hi) || !(lo < hi))
                continue;
            float u = t, p = proximity;
            // The nearest point was cut away. Distance grows steadily on either side of t, so the
            // closer end of the kept range is the best remaining point, and it must pass the
            // radius again.
            if (u < lo || u > hi) {
                u = u < lo ? lo : hi;
                p = point_proximity(f, g.a.x + u * dx, g.a.y + u * dy);
                if (p > R)
                    continue;
            }
            // The end on the nearer half becomes the vertex, the other one the edge partner: u =
            // 0.3 reports g.ia first, u = 0.5 reports g.ib.
            int32_t vertex = u < 0.5f ? g.ia : g.ib;
            int32_t edge = u < 0.5f ? g.ib : g.ia;
            // The unclipped end is the vertex wherever u lies. Both flags cannot be set, as
            // segments with both ends behind were skipped.
            if (g.a_clipped || g.b_clipped) {
                vertex = g.a_clipped ? g.ib : g.ia;
                edge = g.a_clipped ? g.ia : g.ib;
            }
            const float depth = g.a.z + u * dz;
            if (collector && collector->collect && collector->budget > 0)
                collector->add(vertex, edge, p, depth);
            // The vertex test admits a first hit lying exactly at the radius; after that only a
            // strictly nearer one replaces it, so the earlier segment wins a tie.
            if (hit->vertex < 0 || p < hit->proximity) {
                hit->proximity = p;
                hit->depth = depth;
                hit->vertex = vertex;
                hit->edge = edge;
                if (collector && collector->budget < 0) {
                    *stopped = true;
                    // Leaves with the crossings incomplete, hence hit->inside stays false and the
                    // caller must not go on to the inside handling.
                    return true;
                }
            }
        }
    }
    hit->inside = closed && filled && (crossings & 1) != 0;
    return hit->vertex >= 0;
}

} // namespace

// Called from measure_once for each kept part of a segment, so one edge may arrive several times,
// once per cutting-plane set.
void tt_candidate_collector::add(int32_t vertex, int32_t edge, float proximity, float depth)
{
    if (budget <= 0)
        return;
    for (tt_point_candidate &c : list)
        if ((c.vertex == vertex && c.edge == edge) || (c.vertex == edge && c.edge == vertex)) {
            // Only proximity and depth improve; the entry keeps the vertex and edge order it was
            // first stored with.
            if (proximity < c.proximity) {
                c.proximity = proximity;
                c.depth = depth;
            }
            return;
        }
    list.push_back({vertex, edge, proximity, depth});
    // The candidate that reaches the limit is still stored. Afterwards the zero budget also blocks
    // improvements to stored ones.
    if (static_cast<int32_t>(list.size()) >= limit)
        budget = 0;
}

float point_proximity(const tt_proximity_frame &f, float x, float y)
{
    // At 40 pixels per centimetre, a 20 pixel offset in x alone gives 0.5 squared, 0.25. Both
    // scales must be nonzero.
    const float dx = (x - f.point[0]) / f.scale[0];
    const float dy = (y - f.point[1]) / f.scale[1];
    return dx * dx + dy * dy;
}

bool survives_cutting_planes(const tt_proximity_frame &f, float x, float y, float z)
{
    if (f.set_count <= 0 || !f.sets)
        return true;
    return point_inside_cutting_planes(f.set_count, f.sets, x, y, z) != 0;
}

// *proximity is written only when the point passes.
bool accept_device_point(const tt_proximity_frame &f, const float d[3], float *proximity)
{
    if (std::fabs(d[0] - f.point[0]) > f.half_width[0] || std::fabs(d[1] - f.point[1]) > f.half_width[1])
        return false;
    const float p = point_proximity(f, d[0], d[1]);
    // Written as a negated <= so that a NaN coordinate, which slips through the comparison above,
    // is rejected here.
    if (!(p <= f.radius2))
        return false;
    if (!(d[0] >= f.box[0] && d[0] <= f.box[1] && d[1] >= f.box[2] && d[1] <= f.box[3]))
        return false;
    if (!(d[2] >= f.depth[0] && d[2] <= f.depth[1]))
        return false;
    if (!survives_cutting_planes(f, d[0], d[1], d[2]))
        return false;
    *proximity = p;
    return true;
}

// Runs measure_once with the caller's frame, then corrects the result when the selection point is
// inside a filled outline. *hit is reset first, so it holds no stale findings on failure.
bool measure_point_list(const tt_proximity_frame &frame, int32_t count, const float *points, bool closed,
                        bool filled, tt_candidate_collector *collector, tt_point_list_hit *hit)
{
    *hit = tt_point_list_hit{};
    if (count <= 0 || !points)
        return false;
    bool stopped = false;
    bool found = measure_once(frame, count, points, closed, filled, collector, hit, &stopped);
    if (stopped || !hit->inside)
        return found;
    /* The depth of the outline's plane under the selection point (none for
     * an outline seen edge-on or of fewer than three points). */
    float depth = 0.0f;
    // True once a depth under the selection point is known; it stays false for an area selection.
    bool flat = false;
    if (frame.point_selection) {
        float plane[4];
        bool have_plane = true;
        // A plane given by the frame takes precedence over one derived from the points.
        if (frame.plane) {
            for (int i = 0; i < 4; ++i)
                plane[i] = frame.plane[i];
        } else if (count >= 3) {
            const device_point p0 = transform_point(frame, points), p1 = transform_point(frame, points + 3),
                               p2 = transform_point(frame, points + 6);
            const float u[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const float v[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            // The cross product of two edges from the first point is the normal; plane[3] then
            // makes the equation zero at p0.
            plane[0] = u[1] * v[2] - u[2] * v[1];
            plane[1] = u[2] * v[0] - u[0] * v[2];
            plane[2] = u[0] * v[1] - u[1] * v[0];
            plane[3] = -(plane[0] * p0.x + plane[1] * p0.y + plane[2] * p0.z);
        } else {
            have_plane = false;
        }
        if (have_plane && plane[2] != 0.0f) {
            // Solves the plane equation for z: the plane (0, 0, 2, -10) gives depth 5. A zero
            // plane[2] means edge-on, with no single depth.
            depth = -(plane[0] * frame.point[0] + plane[1] * frame.point[1] + plane[3]) / plane[2];
            flat = true;
        }
        /* Where the cutting planes remove the inside, the outline is only
         * its edges: what came within the radius stands as measured. */
        if (flat && !survives_cutting_planes(frame, frame.point[0], frame.point[1], depth)) {
            hit->inside = false;
            return found;
        }
        if (!flat && !have_plane)
            return found;
    }
    /* Inside a filled outline: the nearest edge supplies the offsets, even
     * beyond the radius. */
    if (!found && frame.radius2 < 9.99e29f) {
        // The second measurement uses a radius of 1e30, which fails the test above, so the
        // recursion goes one level deep. Passing no collector keeps edges beyond the real radius
        // out of the candidates.
        tt_proximity_frame wide = frame;
        wide.radius2 = 1e30f;
        for (int i = 0; i < 4; ++i)
            wide.box[i] = frame.window[i];
        return measure_point_list(wide, count, points, closed, filled, nullptr, hit);
    }
    if (!frame.point_selection)
        return found;
    if (!flat) {
        // Seen edge-on: only an edge that was found places the hit.
        if (!found)
            return false;
        depth = 0.0f;
    }
    // Being inside outranks the distance to the edge: the edge keeps supplying vertex and edge,
    // but not the proximity or depth.
    hit->proximity = 0.0f;
    hit->depth = depth;
    // Even the wide measurement kept no edge, so the first two points serve as offsets.
    if (!found) {
        hit->vertex = 0;
        hit->edge = 1;
    }
    return hit->vertex >= 0;
}

// Sorts by at most three comparisons. Distances 4, 1, 2 give 2 then 3. On a tie of d1 and d2 point
// 2 goes before point 1, and three equal distances give 2 then 3.
void nearest_defining_points(float d1, float d2, float d3, int32_t *first, int32_t *second)
{
    if (d2 > d1) {
        if (d3 > d2)
            *first = 1, *second = 2;
        else if (d3 > d1)
            *first = 1, *second = 3;
        else
            *first = 3, *second = 1;
    } else {
        if (d3 > d1)
            *first = 2, *second = 1;
        else if (d3 < d2)
            *first = 3, *second = 2;
        else
            *first = 2, *second = 3;
    }
}

int32_t nearest_control_point(const float *points, int32_t count, const float point[3])
{
    int32_t best = -1;
    // Also a ceiling: a point at a squared distance of 1e30 or more is not chosen, so -1 is
    // possible for a non-empty list too.
    float best_distance = 1e30f;
    for (int32_t i = 0; i < count; ++i) {
        const float dx = points[3 * i] - point[0], dy = points[3 * i + 1] - point[1],
                    dz = points[3 * i + 2] - point[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}
