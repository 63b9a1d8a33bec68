/*
 * selection_grids.cpp - the grid hit test (see selection_item_tests.h).
 *
 * A grid may be infinite, so it is never tessellated here: the selection
 * point becomes a ray through the object space of the grid, the ray meets
 * the grid's plane, the hit point is expressed in grid coordinates (u, v)
 * and only the cell around it is examined. Its corners are carried to
 * device coordinates and tested as vertices, edges (radial cells: arcs as
 * chords, spokes as straight edges) or the face, by what the rendition
 * makes selectable. Offsets are the (column, row) of the corner chosen.
 *
 * Corners are accepted within twice the squared proximity radius, so that
 * a corner diagonally off the selection point by up to the radius on each
 * axis is still found.
 */
#include "queries/selection_item_tests.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "attributes/cameras.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "update/fan_out.h"
#include "math/compute_matrix.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_point_lists.h"
#include "queries/selection_tests.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr int32_t GRID_KIND_QUADRILATERAL = 1;
constexpr int32_t GRID_KIND_RADIAL = 2;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;
constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;
constexpr float BEHIND_NEAR = 1000000.0f;

/* Selectable kinds of the rendition that choose the cell test. */
constexpr uint32_t KINDS_FACES = 0x1;
constexpr uint32_t KINDS_EDGES = 0x60002;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);

tt_selection_context *context_of(const tt_net_rendition *r)
{
    return r && r->display ? r->display->selection_context : nullptr;
}

float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const float *a, const float *b, float *out)
{
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

/* One corner of the cell: its grid coordinates and device point. */
struct corner {
    int32_t column, row;
    float device[3];
    bool kept;       // survives the cutting planes
};

/* What the cell tests share. */
struct grid_work {
    tt_net_rendition *r;
    tt_selection_context *c;
    tt_object_header *item;
    const tt_grid *grid;
    tt_proximity_frame frame;
    tt_plane_set_arrays planes;
    uint32_t kind;        // the hit kind of edges and one-corner hits
    float reach;          // twice the squared proximity radius
    float division;       // degrees of one division (radial)
    float e1_length;
    float e1_unit[3], e2_unit[3];  // radial: in-plane basis
};

/* A grid point of (column, row) in object space. */
void grid_point(const grid_work &w, float column, float row, float *out)
{
    const tt_grid *g = w.grid;
    if (g->grid_type == GRID_KIND_RADIAL) {
        const float radius = column * w.e1_length, angle = row * w.division * RADIANS_PER_DEGREE;
        const float ca = std::cos(angle), sa = std::sin(angle);
        for (int k = 0; k < 3; ++k)
            out[k] = g->origin[k] + radius * (ca * w.e1_unit[k] + sa * w.e2_unit[k]);
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = g->origin[k] + column * (g->first_reference[k] - g->origin[k]) +
                 row * (g->second_reference[k] - g->origin[k]);
}

/* Object space to device; a point behind the near limit goes far away. */
void to_device(const grid_work &w, const float *p, float *out)
{
    const tt_transform_rendition *t = w.r->transform;
    if (t->projection_mode == PROJECTION_MODE_IDENTITY || !t->complete) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        return;
    }
    const float *m = t->complete->elements;
    out[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    out[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
        const float h = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        if (!(h > t->near_limit)) {
            out[0] = out[1] = out[2] = BEHIND_NEAR;
            return;
        }
        out[0] /= h, out[1] /= h, out[2] /= h;
    }
}

corner make_corner(const grid_work &w, int32_t column, int32_t row)
{
    corner k{column, row, {0, 0, 0}, false};
    float p[3];
    grid_point(w, static_cast<float>(column), static_cast<float>(row), p);
    to_device(w, p, k.device);
    k.kept = survives_cutting_planes(w.frame, k.device[0], k.device[1], k.device[2]);
    return k;
}

bool inside_box_and_depth(const grid_work &w, float x, float y, float z)
{
    const tt_selection_context *c = w.c;
    return x >= c->box[0] && x <= c->box[1] && y >= c->box[2] && y <= c->box[3] && z >= c->depth_low &&
           z <= c->depth_high;
}

/* ---- vertex tests ---- */

/* The nearest acceptable corner of `corners`; false when none. */
bool nearest_corner(const grid_work &w, const corner *corners, int32_t count, int32_t *best, float *proximity)
{
    *best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const corner &k = corners[i];
        const float dx = std::fabs(k.device[0] - w.c->pixel_x) / w.frame.scale[0];
        const float dy = std::fabs(k.device[1] - w.c->pixel_y) / w.frame.scale[1];
        const float p = dx * dx + dy * dy;
        if (!(p < w.reach) || !k.kept || !inside_box_and_depth(w, k.device[0], k.device[1], k.device[2]))
            continue;
        if (*best < 0 || p < *proximity) {
            *best = i;
            *proximity = p;
        }
    }
    return *best >= 0;
}

void record_corner(const grid_work &w, const corner &k, float depth, float proximity, uint32_t kind)
{
    record_selection_hit(w.r, w.item, k.column, k.row, 0, depth, proximity, kind, nullptr);
}

void select_grid_vertex(const grid_work &w, const corner &k, uint32_t kind)
{
    int32_t best;
    float p;
    if (nearest_corner(w, &k, 1, &best, &p))
        record_corner(w, k, k.device[2], p, kind);
}

void select_grid_vertex_pair(const grid_work &w, const corner &a, const corner &b)
{
    const corner both[2] = {a, b};
    int32_t best;
    float p;
    if (nearest_corner(w, both, 2, &best, &p))
        record_corner(w, both[best], both[best].device[2], p, SELECTION_HIT_VERTICES);
}

void select_grid_cell_vertex(const grid_work &w, const corner *four)
{
    int32_t best;
    float p;
    if (nearest_corner(w, four, 4, &best, &p))
        record_corner(w, four[best], 0.0f, p, SELECTION_HIT_VERTICES);
}

/* ---- edge tests ---- */

/* One edge's finding: proximity, depth, the corner it reports. */
struct edge_finding {
    bool found = false;
    float proximity = 0.0f;
    float depth = 0.0f;
    const corner *reported = nullptr;
    bool in_reach = false;  // nearest point within reach, box and depth
};

/* Measures a device polyline (a straight edge or an arc's chords) from
 * corner a to corner b. */
edge_finding measure_edge(const grid_work &w, const corner &a, const corner &b, const std::vector<float> &chain)
{
    edge_finding f;
    const int32_t n = static_cast<int32_t>(chain.size() / 3) - 1;
    float best = 0.0f, best_t = 0.0f, best_depth = 0.0f;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        float nearest[3], t;
        const float p = grid_segment_nearest_point(w.r, nearest, &chain[3 * i], &chain[3 * i + 3], &t);
        if (!any || p < best) {
            any = true;
            best = p;
            best_t = (static_cast<float>(i) + t) / static_cast<float>(n);
            best_depth = nearest[2];
            f.in_reach = p < w.reach && inside_box_and_depth(w, nearest[0], nearest[1], nearest[2]);
        }
    }
    if (!any)
        return f;
    f.proximity = best;
    f.depth = best_depth;
    const corner *first = best_t > 0.5f ? &b : &a;
    const corner *other = best_t > 0.5f ? &a : &b;
    f.reported = first->kept ? first : other->kept ? other : nullptr;
    f.found = f.reported != nullptr;
    return f;
}

/* The device chain of an edge: straight, or for two corners of one ring
 * of a radial grid the arc between them in chords of 1/20 division. */
std::vector<float> edge_chain(const grid_work &w, const corner &a, const corner &b)
{
    std::vector<float> chain;
    if (w.grid->grid_type == GRID_KIND_RADIAL && a.column == b.column && a.row != b.row) {
        const int32_t steps = 20 * std::abs(b.row - a.row);
        for (int32_t i = 0; i <= steps; ++i) {
            const float row = static_cast<float>(a.row) + static_cast<float>(b.row - a.row) * static_cast<float>(i) /
                                                              static_cast<float>(steps);
            float p[3], d[3];
            grid_point(w, static_cast<float>(a.column), row, p);
            to_device(w, p, d);
            chain.insert(chain.end(), d, d + 3);
        }
        return chain;
    }
    chain.insert(chain.end(), a.device, a.device + 3);
    chain.insert(chain.end(), b.device, b.device + 3);
    return chain;
}

void select_grid_edge(const grid_work &w, const corner &a, const corner &b)
{
    const edge_finding f = measure_edge(w, a, b, edge_chain(w, a, b));
    if (f.found && f.in_reach)
        record_corner(w, *f.reported, f.depth, f.proximity, w.kind);
}

/* The four edges of a cell: bottom, right, top, left. */
void cell_edges(const corner *four, const corner *edges[4][2])
{
    // four: (c0, r0), (c1, r0), (c0, r1), (c1, r1)
    edges[0][0] = &four[0], edges[0][1] = &four[1];
    edges[1][0] = &four[1], edges[1][1] = &four[3];
    edges[2][0] = &four[2], edges[2][1] = &four[3];
    edges[3][0] = &four[0], edges[3][1] = &four[2];
}

/* The nearest edge of a cell; `reachable` keeps only edges within reach. */
edge_finding nearest_cell_edge(const grid_work &w, const corner *four, bool reachable)
{
    const corner *edges[4][2];
    cell_edges(four, edges);
    edge_finding best;
    bool any = false;
    for (auto &e : edges) {
        edge_finding f = measure_edge(w, *e[0], *e[1], edge_chain(w, *e[0], *e[1]));
        if (reachable && !(f.found && f.in_reach))
            continue;
        if (!any || f.proximity < best.proximity) {
            best = f;
            any = true;
        }
    }
    return best;
}

void select_grid_cell_edges(const grid_work &w, const corner *four)
{
    const edge_finding f = nearest_cell_edge(w, four, true);
    if (f.found)
        record_corner(w, *f.reported, f.depth, f.proximity, w.kind);
}

void select_grid_cell_face(const grid_work &w, const corner *four)
{
    const tt_selection_context *c = w.c;
    if (c->pixel_x < c->box[0] || c->pixel_x > c->box[1] || c->pixel_y < c->box[2] || c->pixel_y > c->box[3] ||
        0.0f < c->depth_low || 0.0f > c->depth_high)
        return;
    const edge_finding f = nearest_cell_edge(w, four, false);
    const int32_t column = f.reported ? f.reported->column : 0, row = f.reported ? f.reported->row : 0;
    record_selection_hit(w.r, w.item, column, row, 0, 0.0f, 0.0f, SELECTION_HIT_FACES, nullptr);
}

void select_radial_grid_edges(const grid_work &w, const corner &a, const corner &b)
{
    select_grid_edge(w, a, b);
}

void select_radial_grid_cell(const grid_work &w, const corner *four, bool faces)
{
    if (faces) {
        const edge_finding f = nearest_cell_edge(w, four, false);
        if (!f.reported)
            return;
        if (!inside_box_and_depth(w, w.c->pixel_x, w.c->pixel_y, 0.0f))
            return;
        record_selection_hit(w.r, w.item, f.reported->column, f.reported->row, 0, 0.0f, 0.0f, SELECTION_HIT_FACES,
                             nullptr);
        return;
    }
    select_grid_cell_edges(w, four);
}

/* The cell indices of a coordinate: (int) u and one further toward its
 * sign, clamped by the count. */
void cell_indices(float u, int32_t count, int32_t *i0, int32_t *i1)
{
    int32_t a = static_cast<int32_t>(u);
    int32_t b = u < 0.0f ? a - 1 : a + 1;
    if (count != 0) {
        const int32_t low = count > 0 ? 0 : count, high = std::abs(count);
        a = std::clamp(a, low, high);
        b = std::clamp(b, low, high);
    }
    *i0 = a, *i1 = b;
}

void draw_grid_for_check(tt_net_rendition *r, const tt_driver_actions *table, void *data)
{
    auto *item = static_cast<tt_object_header *>(data);
    if (auto routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY)))
        routine(r, item);
    else if (table->draw_3d_grid)
        table->draw_3d_grid(r, item);
}

} // namespace

float grid_segment_nearest_point(tt_net_rendition *rendition, float out[3], const float start[3], const float end[3],
                                 float *t)
{
    const tt_selection_context *c = context_of(rendition);
    const float px = c ? c->pixel_x : 0.0f, py = c ? c->pixel_y : 0.0f;
    const float sx = c && c->pixel_scale_x != 0.0f ? c->pixel_scale_x : 1.0f;
    const float sy = c && c->pixel_scale_y != 0.0f ? c->pixel_scale_y : 1.0f;
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    const float length2 = dx * dx + dy * dy;
    float s = 0.0f;
    if (length2 >= 1e-6f) {
        s = ((px - start[0]) * dx + (py - start[1]) * dy) / length2;
        s = std::clamp(s, 0.0f, 1.0f);
    }
    out[0] = start[0] + s * dx;
    out[1] = start[1] + s * dy;
    out[2] = start[2] + s * (end[2] - start[2]);
    *t = s;
    const float qx = (out[0] - px) / sx, qy = (out[1] - py) / sy;
    return qx * qx + qy * qy;
}

void select_grid(tt_object_header *item, tt_net_rendition *rendition)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_GRID || !rendition->transform)
        return;
    const auto *grid = reinterpret_cast<const tt_grid *>(item);
    const tt_transform_rendition *t = rendition->transform;
    // A radial grid needs a division count to measure its angles by.
    if (grid->grid_type == GRID_KIND_RADIAL && grid->step_count <= 0)
        return;

    // 1. The pick ray in the grid's own coordinates.
    float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (t->projection_mode != PROJECTION_MODE_IDENTITY && t->complete &&
        !matrix_inverse(t->complete->elements, inverse))
        return;
    const float far_depth = 0.5f * (t->maximum_depth > 0.0f ? t->maximum_depth : 1.0f);
    float ends[2][3];
    for (int e = 0; e < 2; ++e) {
        const float d[4] = {c->pixel_x, c->pixel_y, e == 0 ? 0.0f : far_depth, 1.0f};
        float h[4];
        for (int k = 0; k < 4; ++k)
            h[k] = d[0] * inverse[k] + d[1] * inverse[4 + k] + d[2] * inverse[8 + k] + d[3] * inverse[12 + k];
        if (h[3] == 0.0f)
            return;
        for (int k = 0; k < 3; ++k)
            ends[e][k] = h[k] / h[3];
    }
    float direction[3];
    for (int k = 0; k < 3; ++k)
        direction[k] = ends[1][k] - ends[0][k];

    // 2. Parallel to the plane: no hit.
    const float *plane = grid->plane;
    const float denominator = dot3(plane, direction);
    if (std::fabs(denominator) < 1e-12f)
        return;

    // 3. Visual selection.
    if (!selection_visibility_check(rendition, draw_grid_for_check, item))
        return;

    // 4. The hit point.
    const float s = -(dot3(plane, ends[0]) + plane[3]) / denominator;
    float hit[3];
    for (int k = 0; k < 3; ++k)
        hit[k] = ends[0][k] + s * direction[k];
    if (t->camera && t->camera->projection == PROJECTION_PERSPECTIVE && t->complete &&
        t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
        const float *m = t->complete->elements;
        if (!(hit[0] * m[3] + hit[1] * m[7] + hit[2] * m[11] + m[15] > 0.0f))
            return;
    }

    grid_work w{};
    w.r = rendition;
    w.c = c;
    w.item = item;
    w.grid = grid;
    if (!fill_selection_frame(rendition, false, &w.frame, &w.planes))
        return;
    w.reach = 2.0f * c->proximity_limit;

    // 5. Grid coordinates.
    float e1[3], e2[3], rel[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = grid->first_reference[k] - grid->origin[k];
        e2[k] = grid->second_reference[k] - grid->origin[k];
        rel[k] = hit[k] - grid->origin[k];
    }
    float u = 0.0f, v = 0.0f;
    if (grid->grid_type == GRID_KIND_QUADRILATERAL) {
        int drop = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(plane[k]) > std::fabs(plane[drop]))
                drop = k;
        const int i = drop == 0 ? 1 : 0, j = drop == 2 ? 1 : 2;
        const float det = e1[i] * e2[j] - e1[j] * e2[i];
        if (det == 0.0f)
            return;
        u = (rel[i] * e2[j] - rel[j] * e2[i]) / det;
        v = (e1[i] * rel[j] - e1[j] * rel[i]) / det;
    } else if (grid->grid_type == GRID_KIND_RADIAL) {
        w.e1_length = std::sqrt(dot3(e1, e1));
        if (w.e1_length == 0.0f)
            return;
        w.division = 360.0f / static_cast<float>(grid->step_count);
        for (int k = 0; k < 3; ++k)
            w.e1_unit[k] = e1[k] / w.e1_length;
        cross3(plane, w.e1_unit, w.e2_unit);
        const float distance = std::sqrt(dot3(rel, rel));
        u = distance / w.e1_length;
        float angle = 0.0f;
        if (distance > 0.0f) {
            const float cosine = std::clamp(dot3(rel, w.e1_unit) / distance, -1.0f, 1.0f);
            angle = std::acos(cosine) * DEGREES_PER_RADIAN;
        }
        v = angle / w.division;
        float against[3];
        cross3(e1, plane, against);
        if (dot3(rel, against) > 0.0f) {  // the negative side of the first axis
            if (grid->second_count > 0 &&
                angle > 360.0f - angle - w.division * static_cast<float>(grid->second_count))
                v = static_cast<float>(grid->step_count) - v;
            else
                v = -(angle / w.division);
        }
    }

    // 6, 7. The cell and its corners.
    int32_t c0, c1, r0, r1;
    cell_indices(u, grid->first_count, &c0, &c1);
    cell_indices(v, grid->second_count, &r0, &r1);
    if (grid->grid_type != GRID_KIND_QUADRILATERAL && grid->grid_type != GRID_KIND_RADIAL)
        c0 = c1 = r0 = r1 = 0;

    // 8. The kind.
    const tt_options_rendition *o = rendition->options;
    const uint32_t selectable = o ? (o->visibility | o->selectability[2]) & o->selectability[0] : 0u;
    const bool faces = (selectable & KINDS_FACES) != 0;
    const bool edges = !faces && (selectable & KINDS_EDGES) != 0;
    w.kind = faces ? SELECTION_HIT_FACES : edges ? SELECTION_HIT_EDGES : SELECTION_HIT_VERTICES;
    const bool vertices_only = !faces && !edges;
    const bool radial = grid->grid_type == GRID_KIND_RADIAL;

    // 9. The cell test.
    if (c0 == c1 && r0 == r1) {
        select_grid_vertex(w, make_corner(w, c0, r0), w.kind);
        return;
    }
    if (c0 == c1 || r0 == r1) {
        const corner a = make_corner(w, c0, r0), b = make_corner(w, c1, r1);
        if (vertices_only)
            select_grid_vertex_pair(w, a, b);
        else if (radial)
            select_radial_grid_edges(w, a, b);
        else
            select_grid_edge(w, a, b);
        return;
    }
    const corner four[4] = {make_corner(w, c0, r0), make_corner(w, c1, r0), make_corner(w, c0, r1),
                            make_corner(w, c1, r1)};
    if (vertices_only)
        select_grid_cell_vertex(w, four);
    else if (radial)
        select_radial_grid_cell(w, four, faces);
    else if (faces)
        select_grid_cell_face(w, four);
    else
        select_grid_cell_edges(w, four);
}
