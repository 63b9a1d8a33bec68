/*
 * selection_shell_engine.cpp - the face, edge and vertex measurements of
 * the shell test (see selection_shell_engine.h).
 *
 * Edges are measured in device space: the nearest point of the edge to
 * the selection point (in 3D to the selection point at the middle of the
 * depth range in volume mode), its proximity, then the part of the edge
 * kept by the cutting planes, the search box and the depth range. A
 * triangle is hit through its edges or, with the selection point inside
 * it, with proximity 0 at the depth of its plane. Every measurement is a
 * pure function of the device points and the probe, so a triangle
 * measured twice answers the same.
 */
#include "queries/selection_shell_engine.h"

#include <algorithm>
#include <cmath>

#include "database/geometry_records.h"
#include "geometry/draw_sets.h"
#include "geometry/shell_edges.h"
#include "math/matrix_records.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_tests.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"

namespace {

constexpr float FAR_AWAY = 1e30f;
constexpr float EDGE_SHARE = 0.999f;  // a face edge must come strictly nearer than the radius

/* Narrows [lo, hi] to the part of p0 + t d within [low, high]; false when
 * the edge runs parallel outside. */
bool clip_axis(float p0, float d, float low, float high, float *lo, float *hi)
{
    if (d == 0.0f)
        return !(p0 < low || p0 > high);
    float t0 = (low - p0) / d, t1 = (high - p0) / d;
    if (t0 > t1)
        std::swap(t0, t1);
    *lo = std::max(*lo, t0);
    *hi = std::min(*hi, t1);
    return true;
}

bool clip_by_set(const tt_plane_set &set, const shell_device_point &a, const shell_device_point &b, float *lo,
                 float *hi)
{
    for (int32_t i = 0; i < set.count; ++i) {
        const float *p = set.planes + 4 * i;
        const float fa = p[0] * a.x + p[1] * a.y + p[2] * a.z + p[3];
        const float fb = p[0] * b.x + p[1] * b.y + p[2] * b.z + p[3];
        if (fa > 0.0f && fb > 0.0f)
            return false;
        if (fa > 0.0f)
            *lo = std::max(*lo, fa / (fa - fb));
        else if (fb > 0.0f)
            *hi = std::min(*hi, fa / (fa - fb));
    }
    return true;
}

/* The crossing of the segment from a point behind the near plane to one
 * in front with w = h, divided by h. */
shell_device_point near_crossing(const shell_device_point &behind, const shell_device_point &front, float h)
{
    const float fx = front.x * front.w, fy = front.y * front.w, fz = front.z * front.w;
    const float t = (h - behind.w) / (front.w - behind.w);
    return {(behind.x + (fx - behind.x) * t) / h, (behind.y + (fy - behind.y) * t) / h,
            (behind.z + (fz - behind.z) * t) / h, h};
}

/* Whether the upward ray from (sx, sy) crosses the edge a-b: one rule,
 * one expression, wherever a crossing is counted in 2D, so that the
 * count comes out alike. */
inline bool upward_ray_crosses(float ax, float ay, float bx, float by, float sx, float sy)
{
    const bool straddles = (ax <= sx && bx > sx) || (bx <= sx && ax > sx);
    return straddles && ay + (sx - ax) * (by - ay) / (bx - ax) > sy;
}

/* One edge measured. */
struct edge_result {
    float t = 0.0f;             // along the (near-cut) edge
    float raw = FAR_AWAY;       // proximity of the nearest point before any check
    float proximity = FAR_AWAY; // after the real-edge check and clipping
    bool crossing = false;      // the ray from the selection point crosses it
    bool hit = false;           // it became the edge best
    bool a_behind = false, b_behind = false;
};

float coordinate(const shell_device_point &p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

/* Whether the edge a-b, measured for a triangle of `face` (-1: no face),
 * is missing from the shell: asked of the face's own loops first. */
bool edge_missing(shell_test *test, int32_t a, int32_t b, int32_t face)
{
    if (a != b && face >= 0 && test->face_loops && test->face_loops->joined(test->shell, face, a, b))
        return false;
    return shell_edge_missing(test->shell, a, b);
}

/* Measures the edge a-b against the test's edge best (edge_proximity);
 * `face` is the face of the triangle it bounds, -1 for none. With
 * `blind`, the edge is measured as if it were real and the edge best is
 * left as it is: r->proximity is then what the edge would answer at
 * best. */
void measure_edge(shell_test *test, int32_t ia, int32_t ib, int32_t face, int axis, edge_result *r,
                  bool blind = false)
{
    const shell_probe &p = *test->probe;
    const tt_proximity_frame &f = p.frame;
    shell_device_point a = test->points[ia], b = test->points[ib];
    r->a_behind = p.behind(a);
    r->b_behind = p.behind(b);
    if (r->a_behind && r->b_behind)
        return;
    if (r->a_behind)
        a = near_crossing(a, b, p.near_value);
    else if (r->b_behind)
        b = near_crossing(b, a, p.near_value);
    const float s[3] = {f.point[0], f.point[1], p.middle_depth};
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    float t = 0.0f;
    if (axis < 0) {
        const float dd = d[0] * d[0] + d[1] * d[1];
        if (dd >= 1e-6f)
            t = ((s[0] - a.x) * d[0] + (s[1] - a.y) * d[1]) / dd;
        r->crossing = upward_ray_crosses(a.x, a.y, b.x, b.y, s[0], s[1]);
    } else {
        const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (dd >= 1e-12f)
            t = ((s[0] - a.x) * d[0] + (s[1] - a.y) * d[1] + (s[2] - a.z) * d[2]) / dd;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const float au = coordinate(a, u), bu = coordinate(b, u), av = coordinate(a, v), bv = coordinate(b, v);
        const bool straddles = (au <= s[u] && bu > s[u]) || (bu <= s[u] && au > s[u]);
        if (straddles)
            r->crossing = av + (s[u] - au) * (bv - av) / (bu - au) > s[v];
    }
    t = std::min(std::max(t, 0.0f), 1.0f);
    auto proximity_at = [&](float at) { return point_proximity(f, a.x + at * d[0], a.y + at * d[1]); };
    r->t = t;
    r->raw = proximity_at(t);
    if (!test->collect && r->raw > test->edge.proximity)
        return;
    if (!blind && test->check_edges && edge_missing(test, ia, ib, face))
        return;
    // The part of the edge the cutting planes, the box and the depth range keep.
    float best = FAR_AWAY, best_t = t;
    auto keep = [&](float lo, float hi) {
        if (!clip_axis(a.x, d[0], f.box[0], f.box[1], &lo, &hi) || !clip_axis(a.y, d[1], f.box[2], f.box[3], &lo, &hi) ||
            !clip_axis(a.z, d[2], f.depth[0], f.depth[1], &lo, &hi) || !(lo < hi))
            return;
        const float at = std::min(std::max(t, lo), hi);
        const float q = at == t ? r->raw : proximity_at(at);
        if (q <= f.radius2 && q < best) {
            best = q;
            best_t = at;
        }
    };
    if (f.set_count > 0) {
        for (int32_t i = 0; i < f.set_count; ++i) {
            float lo = 0.0f, hi = 1.0f;
            if (clip_by_set(f.sets[i], a, b, &lo, &hi))
                keep(lo, hi);
        }
    } else {
        keep(0.0f, 1.0f);
    }
    r->proximity = best;
    r->t = best_t;
    if (!blind && best < test->edge.proximity) {
        const bool start_first = (best_t < 0.5f && !r->a_behind) || r->b_behind;
        test->edge.proximity = best;
        test->edge.vertex1 = start_first ? ia : ib;
        test->edge.vertex2 = start_first ? ib : ia;
        test->edge.depth = a.z + best_t * d[2];
        r->hit = true;
    }
}

/* A triangle clipped at the near plane: up to four divided points. */
int32_t clip_triangle(const shell_probe &p, const shell_device_point *v[3], shell_device_point out[4])
{
    int32_t n = 0;
    for (int i = 0; i < 3; ++i) {
        const shell_device_point &a = *v[i], &b = *v[(i + 1) % 3];
        const bool ab = p.behind(a), bb = p.behind(b);
        if (!ab && n < 4)
            out[n++] = a;
        if (ab != bb && n < 4)
            out[n++] = ab ? near_crossing(a, b, p.near_value) : near_crossing(b, a, p.near_value);
    }
    return n;
}

/* Whether the selection point lies inside a clipped triangle: an odd
 * count of crossings of the upward ray. */
bool point_in_clipped_triangle(const shell_probe &p, const shell_device_point *q, int32_t n)
{
    const float sx = p.frame.point[0], sy = p.frame.point[1];
    int32_t crossings = 0;
    for (int32_t i = 0; i < n; ++i) {
        const shell_device_point &a = q[i], &b = q[(i + 1) % n];
        if ((a.x <= sx && b.x > sx) || (b.x <= sx && a.x > sx))
            if (a.y + (sx - a.x) * (b.y - a.y) / (b.x - a.x) > sy)
                ++crossings;
    }
    return (crossings & 1) != 0;
}

/* The point of the plane through p0, p1, p2 at the selection point, along
 * the axis (-1: depth at the selection point's x, y). Answers the
 * coordinate along the axis, FAR_AWAY for a plane parallel to it. */
float triangle_plane_point(const shell_probe &p, const shell_device_point &p0, const shell_device_point &p1,
                           const shell_device_point &p2, int axis, float out[3])
{
    const float e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float dd = -(n[0] * p0.x + n[1] * p0.y + n[2] * p0.z);
    out[0] = p.frame.point[0];
    out[1] = p.frame.point[1];
    out[2] = p.middle_depth;
    const int k = axis < 0 ? 2 : axis;
    if (n[k] == 0.0f)
        return FAR_AWAY;
    float sum = dd;
    for (int i = 0; i < 3; ++i)
        if (i != k)
            sum += n[i] * out[i];
    out[k] = -sum / n[k];
    return out[k];
}

/* The face's vertex pair from an edge; false for an edge that is not a
 * real edge of the shell, unless forced. */
bool choose_face_edge(shell_test *test, int32_t ia, int32_t ib, int32_t face, const edge_result &r, bool forced,
                      int32_t *v1, int32_t *v2)
{
    if (test->check_edges && !forced && edge_missing(test, ia, ib, face))
        return false;
    const bool start_first = r.b_behind || (!r.a_behind && r.t < 0.5f);
    *v1 = start_first ? ia : ib;
    *v2 = start_first ? ib : ia;
    return true;
}

} // namespace

uint8_t shell_probe::code(const shell_device_point &p) const
{
    if (behind(p))
        return SHELL_CODE_BEHIND;
    uint8_t c = 0;
    if (p.x < frame.box[0])
        c |= SHELL_CODE_LEFT;
    else if (p.x > frame.box[1])
        c |= SHELL_CODE_RIGHT;
    if (p.y < frame.box[2])
        c |= SHELL_CODE_BELOW;
    else if (p.y > frame.box[3])
        c |= SHELL_CODE_ABOVE;
    if (frame.set_count > 0 && !survives_cutting_planes(frame, p.x, p.y, p.z))
        c |= SHELL_CODE_CUT;
    return c;
}

void fill_shell_probe(const tt_net_rendition *r, const tt_selection_context *c, float widen, shell_probe *probe)
{
    tt_proximity_frame &f = probe->frame;
    f.radius2 = c->proximity_limit;
    f.half_width[0] = c->half_width_x;
    f.half_width[1] = c->half_width_y;
    f.box[0] = c->box[0] - widen;
    f.box[1] = c->box[1] + widen;
    f.box[2] = c->box[2] - widen;
    f.box[3] = c->box[3] + widen;
    f.depth[0] = c->depth_low;
    f.depth[1] = c->depth_high;
    f.point[0] = c->pixel_x;
    f.point[1] = c->pixel_y;
    f.scale[0] = c->pixel_scale_x != 0.0f ? c->pixel_scale_x : 1.0f;
    f.scale[1] = c->pixel_scale_y != 0.0f ? c->pixel_scale_y : 1.0f;
    f.point_selection = !(c->flags & (SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH));
    const tt_transform_rendition *t = r->transform;
    if ((t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes && t->cutting_planes->sets) {
        gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &probe->planes);
        f.set_count = static_cast<int32_t>(probe->planes.sets.size());
        f.sets = probe->planes.sets.data();
    }
    probe->perspective = t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH &&
                         t->projection_mode != PROJECTION_MODE_IDENTITY && t->complete;
    probe->near_value = t->near_limit;
    probe->volume = (c->flags & SELECTION_VOLUME) != 0;
    probe->point_selection = f.point_selection;
    probe->unbounded = (c->flags & SELECTION_AREA_UNBOUNDED_DEPTH) != 0;
    probe->visual = (c->flags & SELECTION_VISUAL) != 0;
    probe->middle_depth = 0.5f * (c->depth_low + c->depth_high);
}

void shell_to_device(const tt_net_rendition *r, const float *p, shell_device_point *out)
{
    const tt_transform_rendition *t = r->transform;
    if (t->projection_mode == PROJECTION_MODE_IDENTITY || !t->complete) {
        *out = {p[0], p[1], p[2], 1.0f};
        return;
    }
    const float *m = t->complete->elements;
    out->x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    out->y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out->z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    out->w = 1.0f;
    if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
        out->w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        if (out->w > t->near_limit) {
            out->x /= out->w;
            out->y /= out->w;
            out->z /= out->w;
        }
    }
}

void shell_test::start(tt_net_rendition *r, tt_selection_context *c, const shell_probe *p)
{
    rendition = r;
    context = c;
    probe = p;
    const float radius2 = p->frame.radius2;
    edge = {radius2, -1, -1, -1, 0.0f};
    face = {radius2, -1, -1, -1, 9.9e29f};
    vertex_proximity = radius2;
    vertex = -1;
    vertex_depth = 0.0f;
}

void shell_test::add_candidate(int32_t o1, int32_t o2, int32_t o3, float proximity, float depth, bool counted)
{
    if (!collect)
        return;
    if (o3 < 0)
        for (tt_selection_candidate *c = head; c; c = c->next)
            if (c->offsets[2] == o3 && ((c->offsets[0] == o1 && c->offsets[1] == o2) ||
                                        (o2 >= 0 && c->offsets[0] == o2 && c->offsets[1] == o1))) {
                if (proximity < c->proximity) {
                    c->proximity = proximity;
                    c->depth = depth;
                }
                return;
            }
    tt_selection_candidate *c = new_selection_candidate(o1, o2, o3, proximity, depth);
    if (tail)
        tail->next = c;
    else
        head = c;
    tail = c;
    if (counted && ++candidate_count >= limit)
        collect = false;
}

void shell_test::free_candidates()
{
    free_candidate_list(head);
    head = tail = nullptr;
}

/* ---- the visibility check of visual selection ---- */

namespace {

template <typename Draw>
bool shell_piece_visible(shell_test *test, Draw draw)
{
    return selection_visibility_check(
        test->rendition,
        [](tt_net_rendition *, const tt_driver_actions *table, void *data) { (*static_cast<Draw *>(data))(table); },
        &draw);
}

tt_dc_point dc(const shell_device_point &p) { return {p.x, p.y, p.z}; }

} // namespace

thread_local int64_t shell_triangles_measured = 0;

void select_triangle(shell_test *test, int32_t a, int32_t b, int32_t c, int32_t face)
{
    ++shell_triangles_measured;
    const shell_probe &p = *test->probe;
    const shell_device_point *v[3] = {test->points + a, test->points + b, test->points + c};
    const uint8_t ca = p.code(*v[0]), cb = p.code(*v[1]), cc = p.code(*v[2]);
    if (ca & cb & cc & static_cast<uint8_t>(~SHELL_CODE_CUT))
        return;
    const bool any_behind = ((ca | cb | cc) & SHELL_CODE_BEHIND) != 0;
    if (p.visual) {
        shell_device_point q[4];
        const int32_t n = clip_triangle(p, v, q);
        if (n < 3)
            return;
        tt_dc_point pts[6] = {dc(q[0]), dc(q[1]), dc(q[2])};
        int32_t count = -3;
        if (n == 4) {
            pts[3] = dc(q[0]), pts[4] = dc(q[2]), pts[5] = dc(q[3]);
            count = -6;
        }
        if (!shell_piece_visible(test, [&](const tt_driver_actions *table) {
                if (table->draw_dc_polytriangle)
                    table->draw_dc_polytriangle(test->rendition, count, pts);
            }))
            return;
    }
    int axis = -1;
    if (p.volume) {
        const float e1[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
        const float e2[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
        const float nx = std::fabs(e1[1] * e2[2] - e1[2] * e2[1]);
        const float ny = std::fabs(e1[2] * e2[0] - e1[0] * e2[2]);
        const float nz = std::fabs(e1[0] * e2[1] - e1[1] * e2[0]);
        axis = (nx > ny && nx > nz) ? 0 : (ny > nz) ? 1 : 2;
    }
    const shell_edge_best saved = test->edge;
    const float radius2 = p.frame.radius2;
    test->edge.proximity = EDGE_SHARE * radius2;
    const int32_t ends[3][2] = {{a, b}, {b, c}, {c, a}};
    if (test->check_edges && !test->collect && !p.unbounded && !any_behind) {
        // Whether an edge is real is a look-up in the face list or the
        // edge table, a cache miss on a large shell. Edges that are not
        // real only leave the triangle farther: where the point lies
        // outside it (the crossings do not depend on the look-ups) and
        // even its nearest edge, taken as real, lies beyond the best face,
        // it cannot replace that face, and leaves nothing behind.
        edge_result blind[3];
        float nearest = FAR_AWAY;
        int32_t crossings = 0;
        for (int i = 0; i < 3; ++i) {
            measure_edge(test, ends[i][0], ends[i][1], face, axis, &blind[i], true);
            nearest = std::min(nearest, blind[i].proximity);
            crossings += blind[i].crossing ? 1 : 0;
        }
        if (!(crossings & 1) && nearest > test->face.proximity) {
            test->edge = saved;
            return;
        }
    }
    edge_result r[3];
    bool edge_became = false;
    for (int i = 0; i < 3; ++i) {
        measure_edge(test, ends[i][0], ends[i][1], face, axis, &r[i]);
        edge_became = edge_became || r[i].hit;
    }
    bool hit = false;
    float proximity = FAR_AWAY, depth = 0.0f;
    int32_t v1 = -1, v2 = -1;
    if (edge_became) {
        hit = true;
        proximity = test->edge.proximity;
        depth = test->edge.depth;
        test->edge.face = face;
        v1 = test->edge.vertex1;
        v2 = test->edge.vertex2;
    }
    bool inside;
    shell_device_point q[4];
    int32_t n = 3;
    if (!any_behind) {
        inside = ((r[0].crossing ? 1 : 0) + (r[1].crossing ? 1 : 0) + (r[2].crossing ? 1 : 0)) & 1;
        q[0] = *v[0], q[1] = *v[1], q[2] = *v[2];
    } else {
        n = clip_triangle(p, v, q);
        inside = n >= 3 && point_in_clipped_triangle(p, q, n);
    }
    if (inside && n >= 3) {
        float at[3];
        const float along = triangle_plane_point(p, q[0], q[1], q[2], axis, at);
        const tt_proximity_frame &f = p.frame;
        if (along != FAR_AWAY && at[0] >= f.box[0] && at[0] <= f.box[1] && at[1] >= f.box[2] && at[1] <= f.box[3] &&
            at[2] >= f.depth[0] && at[2] <= f.depth[1] && survives_cutting_planes(f, at[0], at[1], at[2])) {
            hit = true;
            proximity = 0.0f;
            depth = at[2];
            test->edge.face = face;
            if (!edge_became) {
                int order[3] = {0, 1, 2};
                std::stable_sort(order, order + 3, [&](int x, int y) { return r[x].raw < r[y].raw; });
                bool chosen = false;
                for (int k = 0; k < 3 && !chosen; ++k) {
                    const int e = order[k];
                    chosen = choose_face_edge(test, ends[e][0], ends[e][1], face, r[e], false, &v1, &v2);
                }
                if (!chosen)
                    choose_face_edge(test, ends[order[0]][0], ends[order[0]][1], face, r[order[0]], true, &v1,
                                     &v2);
            }
        }
    }
    if (!hit) {
        test->edge = saved;
        return;
    }
    if (test->collect && test->face_vertex1 && face >= 0 && face < static_cast<int32_t>(test->face_vertex1->size())) {
        (*test->face_vertex1)[face] = v1;
        (*test->face_vertex2)[face] = v2;
        (*test->face_proximity)[face] = proximity;
        (*test->face_depth)[face] = depth;
    }
    const bool replace = p.unbounded ? depth < test->face.depth
                                     : (proximity < test->face.proximity ||
                                        (proximity == test->face.proximity && depth < test->face.depth));
    if (!replace) {
        test->edge = saved;
        return;
    }
    test->face.depth = depth;
    test->face.face = face;
    test->face.vertex1 = v1;
    test->face.vertex2 = v2;
    if (proximity < test->face.proximity)
        test->face.proximity = proximity;
    test->face_hit = true;
    if (test->first_hit)
        test->stop = true;
}

void select_edge_runs(shell_test *test, const tt_polyedge *edges)
{
    const shell_probe &p = *test->probe;
    int32_t at = 0;
    for (int32_t run = 0; run < edges->run_count && !test->stop; ++run) {
        const int32_t n = edges->lengths[run];
        for (int32_t j = 1; j < n && !test->stop; ++j) {
            const int32_t ia = edges->vertex_indices[at + j - 1], ib = edges->vertex_indices[at + j];
            if (ia < 0 || ib < 0 || ia >= test->point_count || ib >= test->point_count)
                continue;
            const shell_device_point &a = test->points[ia], &b = test->points[ib];
            if (p.code(a) & p.code(b) & static_cast<uint8_t>(~SHELL_CODE_CUT))
                continue;
            if (p.visual) {
                shell_device_point q[2] = {a, b};
                if (p.behind(a))
                    q[0] = near_crossing(a, b, p.near_value);
                else if (p.behind(b))
                    q[1] = near_crossing(b, a, p.near_value);
                const tt_dc_point pts[2] = {dc(q[0]), dc(q[1])};
                if (!shell_piece_visible(test, [&](const tt_driver_actions *table) {
                        if (table->draw_dc_polyline)
                            table->draw_dc_polyline(test->rendition, 2, pts);
                    }))
                    continue;
            }
            const shell_edge_best saved = test->edge;
            if (test->collect)
                test->edge.proximity = p.frame.radius2;
            edge_result r;
            measure_edge(test, ia, ib, -1, -1, &r);
            if (r.hit) {
                test->edge.face = -1;
                test->edge_hit = true;
                if (test->first_hit) {
                    test->stop = true;
                    return;
                }
                test->add_candidate(test->edge.vertex1, test->edge.vertex2, -1, test->edge.proximity, test->edge.depth,
                                    !test->sorting);
            }
            if (saved.proximity < test->edge.proximity)
                test->edge = saved;
        }
        at += n;
    }
}

void select_vertices(shell_test *test, float radius, bool scale_by_w)
{
    const shell_probe &p = *test->probe;
    const tt_proximity_frame &f = p.frame;
    const float covered = 1.0f / (f.scale[0] * f.scale[1]);
    for (int32_t i = 0; i < test->point_count && !test->stop; ++i) {
        const shell_device_point &pt = test->points[i];
        if (p.code(pt) != 0)
            continue;
        if (pt.z < f.depth[0] || pt.z > f.depth[1])
            continue;
        const float d = point_proximity(f, pt.x, pt.y);
        float rr = radius;
        if (scale_by_w && p.perspective && pt.w != 0.0f)
            rr /= pt.w;
        const bool accept = (test->sorting && !p.volume)
                                ? (d <= rr * rr * covered || d < EDGE_SHARE * test->vertex_proximity)
                                : true;
        if (!accept)
            continue;
        if (p.visual) {
            const tt_dc_point dot = dc(pt);
            if (!shell_piece_visible(test, [&](const tt_driver_actions *table) {
                    if (table->draw_dc_dots)
                        table->draw_dc_dots(test->rendition, 1, &dot);
                }))
                continue;
        }
        test->vertex = i;
        test->vertex_proximity = d;
        test->vertex_depth = pt.z;
        test->vertex_hit = true;
        if (test->first_hit) {
            test->stop = true;
            return;
        }
        if (d < f.radius2)
            test->add_candidate(i, -1, -1, d, pt.z, !test->sorting);
    }
}

bool probe_allows_floors(const shell_probe &p)
{
    return !p.volume && !p.visual && p.frame.scale[0] == p.frame.scale[1];
}

float flat_triangle_floor(const shell_probe &p, const float x[3], const float y[3], bool *inside)
{
    const tt_proximity_frame &f = p.frame;
    auto code = [&f](float px, float py) {
        uint8_t c = 0;
        if (px < f.box[0])
            c |= SHELL_CODE_LEFT;
        else if (px > f.box[1])
            c |= SHELL_CODE_RIGHT;
        if (py < f.box[2])
            c |= SHELL_CODE_BELOW;
        else if (py > f.box[3])
            c |= SHELL_CODE_ABOVE;
        return c;
    };
    *inside = false;
    if (code(x[0], y[0]) & code(x[1], y[1]) & code(x[2], y[2]))
        return FAR_AWAY;  // select_triangle rejects it
    // As measure_edge finds each edge's nearest point (no axis, nothing
    // behind): its proximity bounds what the cut, boxed and checked edge
    // can answer from below.
    const float sx = f.point[0], sy = f.point[1];
    float floor = FAR_AWAY;
    int32_t crossings = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const float ax = x[i], ay = y[i], bx = x[j], by = y[j];
        const float d0 = bx - ax, d1 = by - ay;
        const float dd = d0 * d0 + d1 * d1;
        float edge_floor;
        if (dd >= 1e-6f) {
            float t = ((sx - ax) * d0 + (sy - ay) * d1) / dd;
            t = std::min(std::max(t, 0.0f), 1.0f);
            const float ex = (ax + t * d0 - sx) / f.scale[0], ey = (ay + t * d1 - sy) / f.scale[1];
            edge_floor = ex * ex + ey * ey;
        } else {
            // Too short for a direction: the box of its ends.
            const float ex = std::max({0.0f, std::min(ax, bx) - sx, sx - std::max(ax, bx)}) / f.scale[0];
            const float ey = std::max({0.0f, std::min(ay, by) - sy, sy - std::max(ay, by)}) / f.scale[1];
            edge_floor = ex * ex + ey * ey;
        }
        floor = std::min(floor, edge_floor);
        if (upward_ray_crosses(ax, ay, bx, by, sx, sy))
            ++crossings;
    }
    if (!(crossings & 1))
        return floor;
    *inside = true;
    return 0.0f;
}

float triangle_proximity_floor(const shell_test *test, int32_t a, int32_t b, int32_t c, bool *certain, float *depth)
{
    *certain = false;
    const shell_probe &p = *test->probe;
    const tt_proximity_frame &f = p.frame;
    const shell_device_point *v[3] = {test->points + a, test->points + b, test->points + c};
    const uint8_t ca = p.code(*v[0]), cb = p.code(*v[1]), cc = p.code(*v[2]);
    if (ca & cb & cc & static_cast<uint8_t>(~SHELL_CODE_CUT))
        return FAR_AWAY;  // select_triangle rejects it
    if (((ca | cb | cc) & SHELL_CODE_BEHIND) || !probe_allows_floors(p))
        return 0.0f;
    const float x[3] = {v[0]->x, v[1]->x, v[2]->x}, y[3] = {v[0]->y, v[1]->y, v[2]->y};
    bool inside = false;
    const float floor = flat_triangle_floor(p, x, y, &inside);
    if (!inside)
        return floor;
    // The selection point inside by the crossings select_triangle counts:
    // a hit at proximity 0 when its plane's point there is kept.
    float at[3];
    const float along = triangle_plane_point(p, *v[0], *v[1], *v[2], -1, at);
    *certain = along != FAR_AWAY && at[0] >= f.box[0] && at[0] <= f.box[1] && at[1] >= f.box[2] &&
               at[1] <= f.box[3] && at[2] >= f.depth[0] && at[2] <= f.depth[1] &&
               survives_cutting_planes(f, at[0], at[1], at[2]);
    *depth = at[2];
    return 0.0f;
}

void shell_face_loops::find_loops(const tt_shell *shell)
{
    list_ = shell->face_list;
    length_ = shell->face_list_length;
    starts_.clear();
    triangles_ = list_ && length_ > 0 && length_ % 4 == 0;
    for (int32_t at = 0; triangles_ && at < length_; at += 4)
        triangles_ = list_[at] == 3;
    if (triangles_ || !list_)
        return;
    // A loop of n >= 0 points starts a face; the holes (negative counts)
    // that follow it are its own.
    for (int32_t at = 0; at < length_;) {
        const int32_t n = list_[at];
        if (n >= 0)
            starts_.push_back(at);
        const int64_t next = int64_t{at} + 1 + (n < 0 ? -int64_t{n} : int64_t{n});
        if (next > length_)
            break;
        at = static_cast<int32_t>(next);
    }
}

bool shell_face_loops::joined(const tt_shell *shell, int32_t face, int32_t a, int32_t b)
{
    if (shell->face_list != list_ || shell->face_list_length != length_)
        find_loops(shell);
    if (!list_ && face >= 0 && a != b && shell->strip_chain && !shell->strip_chain->face_numbers)
        return true;  // strips without face numbers: each face is the one triangle the edge was measured for
    if (!list_ || face < 0)
        return false;
    if (triangles_) {
        // Any two points of a triangle follow each other.
        if (face >= length_ / 4)
            return false;
        const int32_t *p = list_ + 4 * static_cast<size_t>(face) + 1;
        return (a == p[0] || a == p[1] || a == p[2]) && (b == p[0] || b == p[1] || b == p[2]);
    }
    if (static_cast<size_t>(face) >= starts_.size())
        return false;
    for (int32_t at = starts_[static_cast<size_t>(face)]; at < length_;) {
        const int32_t count = list_[at];
        if (at != starts_[static_cast<size_t>(face)] && count >= 0)
            break;  // the next face
        const int64_t n = count < 0 ? -int64_t{count} : int64_t{count};
        if (int64_t{at} + 1 + n > length_)
            break;
        const int32_t *loop = list_ + at + 1;
        if (n >= 2)
            for (int64_t i = 0; i < n; ++i) {
                const int32_t p = loop[i], q = loop[i + 1 < n ? i + 1 : 0];
                if ((p == a && q == b) || (p == b && q == a))
                    return true;
            }
        at = static_cast<int32_t>(int64_t{at} + 1 + n);
    }
    return false;
}

bool shell_edge_missing(tt_shell *shell, int32_t a, int32_t b)
{
    if (!shell)
        return false;
    if (shell->edge_count < 0 || !shell->edge_buckets || !shell->edge_other_vertex) {
        tt_world_section section(&tt_world::derived_data_section);
        if (shell->edge_count < 0 || !shell->edge_buckets || !shell->edge_other_vertex)
            shell_build_edge_table(shell, false);
    }
    if (!shell->edge_buckets || !shell->edge_other_vertex)
        return true;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0 || hi >= shell->point_count)
        return true;
    for (int32_t e = shell->edge_buckets[lo]; e < shell->edge_buckets[lo + 1]; ++e)
        if (shell->edge_other_vertex[e] == hi)
            return false;
    return true;
}
