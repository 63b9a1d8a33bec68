/*
 * bounds_walk.cpp - the bounds step of one geometry item by visibility
 * kind, and the segment-tree walk that applies the attributes bounds
 * depend on (see bounds_walk.h).
 *
 * Relies on the geometry records, the stored volumes' point growth
 * (extend_bounding_by_points), the matrix records and compute_matrix's
 * point transform, the attribute views (locks, heuristics), conditions
 * and the modelling-matrix reader of the hook table. A walk reads every
 * item of the tree once; the point lists of small items live on the
 * stack, larger ones (shells under a rotation, polycylinders, tessellated
 * curves) in one pool block per item.
 */
#include "draw/bounds_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/conditions.h"
#include "attributes/reconcile.h"
#include "attributes/visibility.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"

namespace {

/* The kinds each item counts under (a mask bit in common is enough). */
constexpr uint32_t COUNTS_LIGHTS = VISIBLE_LIGHTS;
constexpr uint32_t COUNTS_POLYHEDRA = VISIBLE_FACES | VISIBLE_VERTICES | VISIBLE_EDGE_KINDS;  // 0x3F0013
constexpr uint32_t COUNTS_GRIDS =
    VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_VERTICES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;  // 0x60013
constexpr uint32_t COUNTS_SOLIDS = VISIBLE_FACES | (VISIBLE_EDGE_KINDS & ~VISIBLE_MESH_QUAD_EDGES);       // 0x370003
constexpr uint32_t COUNTS_AREAS =
    VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;  // 0x60003
constexpr uint32_t COUNTS_EDGES_OF_FACES = VISIBLE_EDGE_KINDS;
static_assert(COUNTS_POLYHEDRA == 0x3F0013 && COUNTS_GRIDS == 0x60013 && COUNTS_SOLIDS == 0x370003 &&
                  COUNTS_AREAS == 0x60003 && COUNTS_LIGHTS == 0x1C00,
              "the kinds each item counts under");
static_assert(BOUNDS_DEFAULT_VISIBILITY == (VISIBLE_GEOMETRY & ~VISIBLE_CUTTING_PLANES),
              "the default mask: everything but windows, cut geometry, cutting planes and shadows");

/* Steps of a sampled outline, full and coarse, and of cylinder ends. */
constexpr int32_t OUTLINE_STEPS = 100;
constexpr int32_t CYLINDER_STEPS = 24;
constexpr int32_t COARSE_STEPS = 12;
/* Degrees to radians, in the float the outlines are sampled with. */
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
/* Radial grids: a point every this many degrees. */
constexpr double GRID_STEP_DEGREES = 6.0;

/* Points held on the stack before a list moves to the pool. */
constexpr int32_t INLINE_POINTS = 128;

/* A growing list of points: on the stack while small, then one pool block. */
class point_list {
public:
    point_list() = default;
    ~point_list()
    {
        if (heap_)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(capacity_), heap_);
    }
    point_list(const point_list &) = delete;
    point_list &operator=(const point_list &) = delete;

    /* Room for `count` points in all. */
    void reserve(int32_t count)
    {
        if (count <= capacity_)
            return;
        auto *grown = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(count)));
        std::memcpy(grown, data(), sizeof(float) * 3 * static_cast<size_t>(count_));
        if (heap_)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(capacity_), heap_);
        heap_ = grown;
        capacity_ = count;
    }
    void add(const float *p)
    {
        if (count_ == capacity_)
            reserve(capacity_ * 2);
        std::memcpy(data() + 3 * count_++, p, sizeof(float) * 3);
    }
    void add(float x, float y, float z)
    {
        const float p[3] = {x, y, z};
        add(p);
    }
    void add_all(const float *points, int32_t n)
    {
        reserve(count_ + n);
        std::memcpy(data() + 3 * count_, points, sizeof(float) * 3 * static_cast<size_t>(n));
        count_ += n;
    }
    float *data() { return heap_ ? heap_ : inline_; }
    int32_t count() const { return count_; }

private:
    float inline_[3 * INLINE_POINTS];
    float *heap_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = INLINE_POINTS;
};

bool identity(const tt_matrix *matrix) { return !matrix || matrix->flags == 0; }

/* Adds the points under the matrix to the record; false (the record as it
 * was) when a rectangle is given a point off z = 0. */
bool add_points(point_list &points, const tt_matrix *matrix, tt_bounding *record)
{
    if (points.count() == 0)
        return true;
    if (!identity(matrix))
        transform_points(points.count(), points.data(), matrix->elements, points.data());
    const tt_bounding before = *record;
    if (record->form == BOUNDING_RECTANGLE) {
        const float *p = points.data();
        for (int32_t k = 0; k < points.count(); ++k)
            if (p[3 * k + 2] != 0.0f) {
                *record = before;
                return false;
            }
    }
    extend_bounding_by_points(points.data(), record, points.count());
    return true;
}

/* The point at `degrees` on the conic c + u cos + v sin. */
void conic_point(const float *c, const float *u, const float *v, float degrees, float *out)
{
    const float r = degrees * DEGREES_TO_RADIANS;
    const float cs = std::cos(r), sn = std::sin(r);
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + cs * u[i] + sn * v[i];
}

/* The n + 1 points of a whole circle (n a multiple of 4; the last repeats
 * the first): each sine and cosine of the first quadrant serves the four
 * symmetric points. */
void add_circle(point_list &points, const float *c, const float *u, const float *v, int32_t n)
{
    const int32_t quarter = n / 4;
    const int32_t first = points.count();
    points.reserve(first + n + 1);
    for (int32_t j = 0; j < n; ++j)
        points.add(c);
    float *out = points.data() + 3 * first;
    for (int32_t j = 0; j < quarter; ++j) {
        const float a = static_cast<float>(j) * 360.0f / static_cast<float>(n) * DEGREES_TO_RADIANS;
        const float cs = std::cos(a), sn = std::sin(a);
        const float quadrant[4][2] = {{cs, sn}, {-sn, cs}, {-cs, -sn}, {sn, -cs}};
        for (int q = 0; q < 4; ++q) {
            float *p = out + 3 * (j + q * quarter);
            for (int i = 0; i < 3; ++i)
                p[i] = c[i] + quadrant[q][0] * u[i] + quadrant[q][1] * v[i];
        }
    }
    points.add(out);
}

/* An arc from `start` to `end` (fractions of a turn, end >= start): its
 * end points (given, or computed when null) and the steps of the
 * n-step circle between them. */
void add_arc(point_list &points, const float *c, const float *u, const float *v, float start, float end, int32_t n,
             const float *given_start, const float *given_end)
{
    float p[3];
    if (given_start) {
        points.add(given_start);
    } else {
        conic_point(c, u, v, start * 360.0f, p);
        points.add(p);
    }
    const double step = 1.0 / n;
    for (int64_t j = static_cast<int64_t>(std::floor(start / step)) + 1; j * step < end && j < 4 * n; ++j) {
        conic_point(c, u, v, static_cast<float>(j) * 360.0f / static_cast<float>(n), p);
        points.add(p);
    }
    if (given_end) {
        points.add(given_end);
    } else {
        conic_point(c, u, v, end * 360.0f, p);
        points.add(p);
    }
}

int32_t outline_steps(uint32_t options) { return (options & BOUNDS_COARSE) ? COARSE_STEPS : OUTLINE_STEPS; }
int32_t solid_steps(uint32_t options) { return (options & BOUNDS_COARSE) ? COARSE_STEPS : CYLINDER_STEPS; }

/* Circles, ellipses, chords, wedges and arcs. */
void conic_points(const tt_object_header *item, uint32_t options, point_list &points)
{
    const int32_t n = outline_steps(options);
    const bool compact = (item->flags & OBJECT_COMPACT) != 0;
    switch (item->type) {
    case TYPE_CIRCLE: {
        const auto *circle = reinterpret_cast<const tt_circle *>(item);
        if (compact) {
            const float c[3] = {circle->compact.centre_x, circle->compact.centre_y, 0.0f};
            const float u[3] = {circle->compact.radius, 0.0f, 0.0f}, v[3] = {0.0f, circle->compact.radius, 0.0f};
            add_circle(points, c, u, v, n);
        } else {
            add_circle(points, circle->full.centre, circle->full.axis1, circle->full.axis2, n);
        }
        return;
    }
    case TYPE_ELLIPSE:
    case TYPE_ELLIPTICAL_ARC: {
        const auto *e = reinterpret_cast<const tt_ellipse *>(item);
        float start = item->type == TYPE_ELLIPSE ? 0.0f : e->start;
        float end = item->type == TYPE_ELLIPSE ? 1.0f : e->end;
        if (end < start)
            end += 1.0f;
        if (start == 0.0f && end == 1.0f)
            add_circle(points, e->centre, e->major_axis, e->minor_axis, n);
        else
            add_arc(points, e->centre, e->major_axis, e->minor_axis, start, end, n, nullptr, nullptr);
        return;
    }
    default: {
        const auto *arc = reinterpret_cast<const tt_circular_arc *>(item);
        if (item->flags & ARC_DEGENERATE) {
            points.add_all(arc->degenerate.points, 3);
            return;
        }
        float c[3], u[3], v[3], start, end;
        const float *given_start = nullptr, *given_end = nullptr;
        if (compact) {
            c[0] = arc->compact.centre_x, c[1] = arc->compact.centre_y, c[2] = 0.0f;
            u[0] = arc->compact.radius, u[1] = 0.0f, u[2] = 0.0f;
            v[0] = 0.0f, v[1] = arc->compact.radius, v[2] = 0.0f;
            // A clockwise arc covers the same points run the other way.
            start = arc->compact.extent < 0.0f ? arc->compact.start + arc->compact.extent : arc->compact.start;
            end = start + std::fabs(arc->compact.extent);
        } else {
            std::memcpy(c, arc->full.centre, sizeof c);
            std::memcpy(u, arc->full.axis1, sizeof u);
            std::memcpy(v, arc->full.axis2, sizeof v);
            start = arc->full.start;
            end = arc->full.start + arc->full.extent;
            given_start = arc->full.points;
            given_end = arc->full.points + 6;
        }
        if (item->type == TYPE_CIRCULAR_WEDGE)
            points.add(c);
        if (end < start)
            end += 1.0f;
        if (start == 0.0f && end == 1.0f)
            add_circle(points, c, u, v, n);
        else
            add_arc(points, c, u, v, start, end, n, given_start, given_end);
        return;
    }
    }
}

/* The outline of a grid: the four corners of a quadrilateral grid, or the
 * centre and the outer circle of a radial one. */
void grid_points(const tt_grid *grid, point_list &points)
{
    const int32_t c1 = grid->first_count, c2 = grid->second_count;
    if (grid->grid_type == GRID_QUADRILATERAL) {
        const float a_low = c1 < 0 ? static_cast<float>(c1) : 0.0f, a_high = static_cast<float>(std::abs(c1));
        const float b_low = c2 < 0 ? static_cast<float>(c2) : 0.0f, b_high = static_cast<float>(std::abs(c2));
        for (float a : {a_low, a_high})
            for (float b : {b_low, b_high}) {
                float p[3];
                for (int i = 0; i < 3; ++i)
                    p[i] = grid->origin[i] + a * grid->axis1[i] + b * grid->axis2[i];
                points.add(p);
            }
        return;
    }
    points.add(grid->origin);
    const int32_t divisions = grid->step_count;
    double first = 0.0, last = 360.0;
    if (c2 != 0 && divisions > 0) {
        const double m = std::fabs(static_cast<double>(c2));
        const double sweep = m * 360.0 / divisions;
        if (c2 > 0 && sweep < 360.0)
            last = sweep;
        else if (c2 < 0 && 2.0 * sweep < 360.0)
            first = -sweep, last = sweep;
    }
    float u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = grid->axis1[i] * static_cast<float>(c1);
        v[i] = grid->axis2[i] * static_cast<float>(c1);
    }
    float p[3];
    for (double a = first; a < last; a += GRID_STEP_DEGREES) {
        conic_point(grid->origin, u, v, static_cast<float>(a), p);
        points.add(p);
    }
    conic_point(grid->origin, u, v, static_cast<float>(last), p);
    points.add(p);
}

/* Two vectors of length r perpendicular to the unit direction d. */
void perpendicular_pair(const float *d, float r, float *u, float *v)
{
    const float axis[3] = {std::fabs(d[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(d[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    vector_cross_product(d, axis, u);
    normalize_vector(u);
    vector_cross_product(d, u, v);
    normalize_vector(v);
    for (int i = 0; i < 3; ++i)
        u[i] *= r, v[i] *= r;
}

void polycylinder_points(const tt_polycylinder *pc, int32_t n, point_list &points)
{
    if (pc->point_count <= 0 || !pc->points || pc->radius_count <= 0 || !pc->radii)
        return;
    points.reserve(pc->point_count * (n + 1));
    for (int32_t k = 0; k < pc->point_count; ++k) {
        const float *c = pc->points + 3 * k;
        const float r = pc->radii[k % pc->radius_count];
        float u[3], v[3];
        if (pc->frames) {
            for (int i = 0; i < 3; ++i) {
                u[i] = pc->frames[6 * k + i] * r;
                v[i] = pc->frames[6 * k + 3 + i] * r;
            }
        } else {
            // No frames yet: the direction to the neighbouring point.
            const float *other = pc->points + 3 * (k + 1 < pc->point_count ? k + 1 : k - 1);
            float d[3] = {other[0] - c[0], other[1] - c[1], other[2] - c[2]};
            if (pc->point_count < 2 || !normalize_vector(d))
                d[0] = 0.0f, d[1] = 0.0f, d[2] = 1.0f;
            if (k + 1 >= pc->point_count)
                d[0] = -d[0], d[1] = -d[1], d[2] = -d[2];
            perpendicular_pair(d, r, u, v);
        }
        add_circle(points, c, u, v, n);
    }
}

/* ---- shells and meshes ---- */

bool has_local_visibility(const tt_shell *shell)
{
    return shell->face.visible_count + shell->face.invisible_count + shell->edge.visible_count +
               shell->edge.invisible_count + shell->vertex.visible_count + shell->vertex.invisible_count >
           0;
}

/* Calls `visit(face, vertex)` for each vertex of each face. */
template <typename Visit>
void for_each_face_vertex(const tt_shell *shell, Visit visit)
{
    if (shell->geometry.header.type == TYPE_MESH) {
        const int32_t rows = shell->rows, columns = shell->columns;
        int32_t face = 0;
        for (int32_t i = 0; i + 1 < rows; ++i)
            for (int32_t j = 0; j + 1 < columns; ++j) {
                const int32_t a = i * columns + j, b = (i + 1) * columns + j;
                for (int32_t p : {a, b, a + 1})
                    visit(face, p);
                ++face;
                for (int32_t p : {b, b + 1, a + 1})
                    visit(face, p);
                ++face;
            }
        return;
    }
    if (!shell->face_list)
        return;
    int32_t face = -1;
    for (int32_t i = 0; i < shell->face_list_length;) {
        const int32_t n = shell->face_list[i++];
        if (n >= 0)
            ++face;
        const int32_t count = n < 0 ? -n : n;
        for (int32_t k = 0; k < count && i < shell->face_list_length; ++k)
            visit(face < 0 ? 0 : face, shell->face_list[i++]);
    }
}

/* Calls `visit(edge, a, b)` for each numbered edge; false when the edges
 * have no numbers yet (a shell whose edge table is not built). */
template <typename Visit>
bool for_each_numbered_edge(const tt_shell *shell, Visit visit)
{
    if (shell->geometry.header.type == TYPE_MESH) {
        const int32_t c = shell->columns;
        for (int32_t low = 0; low < shell->point_count && c > 0; ++low) {
            const int32_t row = low / c, column = low % c;
            if (column + 1 < c)
                visit(3 * low, low, low + 1);
            if (low + c < shell->point_count)
                visit(3 * low + 1, low, low + c);
            if (column > 0 && low + c - 1 < shell->point_count && (low + c - 1) / c == row + 1)
                visit(3 * low + 2, low, low + c - 1);
        }
        return true;
    }
    if (shell->edge_count < 0 || !shell->edge_buckets || !shell->edge_other_vertex)
        return false;
    for (int32_t v = 0; v < shell->point_count; ++v)
        for (int32_t e = shell->edge_buckets[v]; e < shell->edge_buckets[v + 1]; ++e)
            visit(e, v, shell->edge_other_vertex[e]);
    return true;
}

/* The detailed points of a shell or mesh: those of visible faces, edges
 * and vertices. Answers false when every point is used. */
bool mark_visible_points(const tt_shell *shell, uint32_t mask, std::vector<uint8_t> &used)
{
    const int32_t n = shell->point_count;
    used.assign(static_cast<size_t>(n), 0);
    const auto mark = [&](int32_t p) {
        if (p >= 0 && p < n)
            used[static_cast<size_t>(p)] = 1;
    };
    const bool faces_counted = (mask & VISIBLE_FACES) != 0;
    const bool edges_counted = (mask & COUNTS_EDGES_OF_FACES) != 0;
    const uint16_t *face_flags = shell->face.flags;
    for_each_face_vertex(shell, [&](int32_t face, int32_t p) {
        const uint16_t f = face_flags && face < shell->face_count ? face_flags[face] : 0;
        if ((f & FACE_VISIBLE) || (faces_counted && !(f & FACE_INVISIBLE)))
            mark(p);
    });
    const uint16_t *edge_flags = shell->edge.flags;
    const bool numbered = for_each_numbered_edge(shell, [&](int32_t edge, int32_t a, int32_t b) {
        const uint16_t f = edge_flags && edge >= 0 && (shell->edge_count < 0 || edge < shell->edge_count) ? edge_flags[edge] : 0;
        if ((f & EDGE_VISIBLE) || (edges_counted && !(f & EDGE_INVISIBLE)))
            mark(a), mark(b);
    });
    if (!numbered) {
        // Without an edge table no edge carries a setting of its own; every
        // edge lies on a face, so counted edges use every point of a face,
        // and locally shown edges (which need numbers) cannot exist.
        if (edges_counted)
            for_each_face_vertex(shell, [&](int32_t, int32_t p) { mark(p); });
    }
    if (mask & VISIBLE_VERTICES) {
        const int32_t *vertex_flags = shell->vertex.flags;
        for (int32_t p = 0; p < n; ++p)
            if (!vertex_flags || !(vertex_flags[p] & VERTEX_INVISIBLE))
                mark(p);
    } else if (shell->vertex.flags && shell->vertex.visible_count > 0) {
        for (int32_t p = 0; p < n; ++p)
            if (shell->vertex.flags[p] & VERTEX_VISIBLE)
                mark(p);
    }
    return std::find(used.begin(), used.end(), 0) != used.end();
}

tt_item_bounds_result bound_polyhedron(tt_shell *shell, const tt_matrix *matrix, uint32_t mask, uint32_t options,
                                       tt_bounding *record)
{
    if (!shell->points || shell->point_count <= 0)
        return ITEM_BOUNDS_ADDED;
    point_list points;
    const bool box_exact = identity(matrix) || (matrix->flags & ~(MATRIX_SCALE | MATRIX_TRANSLATION)) == 0;
    if (record->form == BOUNDING_CUBOID && box_exact) {
        // Corners of the item's own box are exact under a scale and a
        // translation. The cached box is read, never made: the walk may
        // run beside other readers.
        tt_bounding box{};
        if (shell->bounding.form == BOUNDING_CUBOID)
            box = shell->bounding;
        else
            bound_points_cuboid(shell->point_count, shell->points, &box);
        if (box.flags & BOUNDING_EMPTY)
            return ITEM_BOUNDS_ADDED;
        points.add(box.cuboid.min);
        points.add(box.cuboid.max);
        return add_points(points, matrix, record) ? ITEM_BOUNDS_ADDED : ITEM_BOUNDS_FAILED;
    }
    const bool vertices_all_shown = shell->vertex.visible_count >= shell->point_count;
    const bool some_vertex_hidden = shell->vertex.invisible_count > 0;
    std::vector<uint8_t> used;
    if ((options & BOUNDS_DETAILED) && (!(mask & VISIBLE_VERTICES) || some_vertex_hidden) && !vertices_all_shown &&
        mark_visible_points(shell, mask, used)) {
        for (int32_t p = 0; p < shell->point_count; ++p)
            if (used[static_cast<size_t>(p)])
                points.add(shell->points + 3 * p);
    } else {
        points.add_all(shell->points, shell->point_count);
    }
    return add_points(points, matrix, record) ? ITEM_BOUNDS_ADDED : ITEM_BOUNDS_FAILED;
}

/* A NURBS curve's points: its tessellation in detailed mode or for a curve
 * drawn only through it (the short form), else its control points. A
 * tessellation the curve does not hold yet is made for this step and
 * given back, not cached: the walk may run beside other readers. */
tt_item_bounds_result bound_nurbs_curve(tt_nurbs_curve *curve, const tt_matrix *matrix, uint32_t options,
                                        tt_bounding *record)
{
    point_list points;
    const bool tessellated = (options & BOUNDS_DETAILED) || (curve->geometry.header.flags & OBJECT_COMPACT);
    if (!tessellated) {
        if (curve->control_point_count <= 0 || !curve->control_points)
            return ITEM_BOUNDS_FAILED;
        points.add_all(curve->control_points, curve->control_point_count);
    } else if (curve->tessellation && curve->tessellation_count > 0) {
        points.add_all(curve->tessellation, curve->tessellation_count);
    } else {
        int32_t n = 0;
        float *made = core_hooks.curve_tessellator ? core_hooks.curve_tessellator(curve, &n) : nullptr;
        if (made && n > 0)
            points.add_all(made, n);
        if (made)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(n), made);
        if (points.count() == 0)
            return ITEM_BOUNDS_FAILED;
    }
    return add_points(points, matrix, record) ? ITEM_BOUNDS_ADDED : ITEM_BOUNDS_FAILED;
}

} // namespace

tt_bounding empty_bounds(int16_t form)
{
    tt_bounding record{};
    record.form = form;
    record.flags = BOUNDING_EMPTY;
    return record;
}

tt_item_bounds_result bound_geometry_item(tt_object_header *item, const tt_matrix *matrix, uint32_t mask,
                                          uint32_t options, tt_bounding *record)
{
    point_list points;
    uint16_t extra_flags = 0;
    switch (item->type) {
    case TYPE_CUTTING_PLANE:
    case TYPE_NURBS_SURFACE:
        return ITEM_BOUNDS_NOT_COUNTED;
    case TYPE_STRING_CURSOR:
    case TYPE_MISSING_GEOMETRY:
        return ITEM_BOUNDS_FAILED;
    case TYPE_LIGHT: {
        const auto *light = reinterpret_cast<const tt_light *>(item);
        if (!(mask & COUNTS_LIGHTS) || light->kind != LIGHT_AREA)
            return ITEM_BOUNDS_NOT_COUNTED;
        if (light->points && light->point_count > 0)
            points.add_all(light->points, light->point_count);
        break;
    }
    case TYPE_SHELL:
    case TYPE_MESH: {
        auto *shell = reinterpret_cast<tt_shell *>(item);
        if (!(mask & COUNTS_POLYHEDRA) && !has_local_visibility(shell))
            return ITEM_BOUNDS_NOT_COUNTED;
        const tt_item_bounds_result result = bound_polyhedron(shell, matrix, mask, options, record);
        if (result == ITEM_BOUNDS_FAILED)
            return result;
        if (shell->lods && live(shell->lods)) {
            const auto *lods = reinterpret_cast<const tt_lods *>(shell->lods);
            for (tt_object_header *level : lods->levels)
                for (tt_object_header *l = level; l; l = l->next)
                    if (live(l))
                        bound_geometry_item(l, matrix, mask, options, record);
        }
        return result;
    }
    case TYPE_GRID: {
        const auto *grid = reinterpret_cast<const tt_grid *>(item);
        if (!(mask & COUNTS_GRIDS))
            return ITEM_BOUNDS_NOT_COUNTED;
        grid_points(grid, points);
        if (grid->first_count == 0 || (grid->grid_type == GRID_QUADRILATERAL && grid->second_count == 0))
            extra_flags = BOUNDING_ANCHOR_POINT;
        break;
    }
    case TYPE_CYLINDER: {
        const auto *cyl = reinterpret_cast<const tt_cylinder *>(item);
        if (!(mask & COUNTS_SOLIDS))
            return ITEM_BOUNDS_NOT_COUNTED;
        add_circle(points, cyl->first, cyl->basis_u, cyl->basis_v, solid_steps(options));
        add_circle(points, cyl->second, cyl->basis_u, cyl->basis_v, solid_steps(options));
        break;
    }
    case TYPE_POLYCYLINDER:
        if (!(mask & COUNTS_SOLIDS))
            return ITEM_BOUNDS_NOT_COUNTED;
        polycylinder_points(reinterpret_cast<const tt_polycylinder *>(item), solid_steps(options), points);
        break;
    case TYPE_SPHERE: {
        const auto *sphere = reinterpret_cast<const tt_sphere *>(item);
        if (!(mask & COUNTS_SOLIDS))
            return ITEM_BOUNDS_NOT_COUNTED;
        const float r = sphere->radius;
        for (int k = 0; k < 8; ++k)
            points.add(sphere->centre[0] + ((k & 1) ? r : -r), sphere->centre[1] + ((k & 2) ? r : -r),
                       sphere->centre[2] + ((k & 4) ? r : -r));
        break;
    }
    case TYPE_POLYGON: {
        const auto *polygon = reinterpret_cast<const tt_polyline *>(item);
        if (!(mask & COUNTS_AREAS))
            return ITEM_BOUNDS_NOT_COUNTED;
        if (polygon->points && polygon->point_count > 0)
            points.add_all(polygon->points, polygon->point_count);
        break;
    }
    case TYPE_CIRCLE:
    case TYPE_ELLIPSE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
        if (!(mask & COUNTS_AREAS))
            return ITEM_BOUNDS_NOT_COUNTED;
        conic_points(item, options, points);
        break;
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC:
        if (!(mask & VISIBLE_LINES))
            return ITEM_BOUNDS_NOT_COUNTED;
        conic_points(item, options, points);
        break;
    case TYPE_LINE:
    case TYPE_POLYLINE: {
        const auto *line = reinterpret_cast<const tt_polyline *>(item);
        if (!(mask & VISIBLE_LINES))
            return ITEM_BOUNDS_NOT_COUNTED;
        if (!line->points || line->point_count <= 0)
            return ITEM_BOUNDS_FAILED;
        points.add_all(line->points, line->point_count);
        break;
    }
    case TYPE_NURBS_CURVE:
        if (!(mask & VISIBLE_LINES))
            return ITEM_BOUNDS_NOT_COUNTED;
        return bound_nurbs_curve(reinterpret_cast<tt_nurbs_curve *>(item), matrix, options, record);
    case TYPE_IMAGE:
        if (!(mask & VISIBLE_IMAGES))
            return ITEM_BOUNDS_NOT_COUNTED;
        points.add(reinterpret_cast<const tt_image *>(item)->position);
        extra_flags = BOUNDING_ANCHOR_POINT;
        break;
    case TYPE_MARKER:
        if (!(mask & VISIBLE_MARKERS))
            return ITEM_BOUNDS_NOT_COUNTED;
        points.add(reinterpret_cast<const tt_marker *>(item)->position);
        break;
    case TYPE_TEXT:
        if (!(mask & VISIBLE_TEXT))
            return ITEM_BOUNDS_NOT_COUNTED;
        points.add(reinterpret_cast<const tt_text *>(item)->position);
        extra_flags = BOUNDING_TEXT_ANCHOR;
        break;
    default:
        return ITEM_BOUNDS_NOT_COUNTED;
    }
    if (!add_points(points, matrix, record))
        return ITEM_BOUNDS_FAILED;
    record->flags |= extra_flags;
    return ITEM_BOUNDS_ADDED;
}

/* ---- the segment-tree walk ---- */

namespace {

/* What one segment's visit starts from and hands on to its children. */
struct walk_state {
    tt_matrix *matrix = nullptr;   // counted by this state when owned_matrix, else borrowed
    bool owned_matrix = false;
    uint32_t visibility = 0;
    uint32_t locks[LOCK_WORDS] = {};
    uint32_t *conditions = nullptr;  // condition_words words; owned when owned_conditions
    bool owned_conditions = false;
    int32_t condition_words = 0;
    uint32_t options = 0;

    walk_state() = default;
    walk_state(const walk_state &) = delete;
    walk_state &operator=(const walk_state &) = delete;

    /* A child's state: the parent's values, its matrix and conditions
     * borrowed until the child changes them. */
    void inherit(const walk_state &parent)
    {
        matrix = parent.matrix;
        visibility = parent.visibility;
        std::memcpy(locks, parent.locks, sizeof locks);
        conditions = parent.conditions;
        condition_words = parent.condition_words;
        options = parent.options;
    }
    ~walk_state()
    {
        if (owned_matrix && matrix)
            release_matrix_record(matrix);
        if (owned_conditions && conditions)
            free_condition_set(conditions, condition_words);
    }
};

/* The segments on the walk's current path: the segment chain being walked
 * and the style sources being applied. */
using walk_path = std::vector<const tt_segment *>;

bool on_path(const walk_path &path, const tt_segment *segment)
{
    return std::find(path.begin(), path.end(), segment) != path.end();
}

bool type_locked(const uint32_t *locks, int type) { return (locks[LOCK_WORD_TYPES] & attribute_type_bit(type)) != 0; }

/* A rendering-options record that names the attribute lock: on merges its
 * locked kinds into the state, off clears every lock. */
void apply_locks(const tt_object_header *record, walk_state &state)
{
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    const tt_rendering_view &r = view.rendering;
    if (!(r.group_mask & RO_GROUP_ATTRIBUTE_LOCK))
        return;
    if (r.group_value & RO_GROUP_ATTRIBUTE_LOCK) {
        for (int w = 0; w < LOCK_WORDS; ++w)
            state.locks[w] = (state.locks[w] & ~r.lock_masks[w]) | (r.lock_values[w] & r.lock_masks[w]);
    } else {
        std::memset(state.locks, 0, sizeof state.locks);
    }
}

bool excludes_bounding(const tt_object_header *record)
{
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    return (view.heuristics.mask & view.heuristics.value & HEURISTIC_EXCLUDE_BOUNDING) != 0;
}

/* Applies a visibility record but for the kinds `locked` holds. */
void apply_visibility(const tt_visibility *record, walk_state &state, uint32_t locked)
{
    const uint32_t changed = record->kind_mask & ~locked;
    state.visibility = (state.visibility & ~changed) | (record->kind_value & changed);
}

/* The segment's own matrix first, then the one in force above. */
void apply_matrix(const tt_object_header *attribute, walk_state &state)
{
    if (state.options & BOUNDS_OWN_MATRIX_APPLIED)
        return;
    const tt_matrix *own = core_hooks.modelling_matrix_reader ? core_hooks.modelling_matrix_reader(attribute) : nullptr;
    if (!own)
        return;
    auto *fresh = static_cast<tt_matrix *>(pool_alloc(sizeof(tt_matrix)));
    if (state.matrix) {
        identity_matrix_record(fresh);
        compose_matrix_records(state.matrix, fresh, own);
    } else {
        copy_matrix_record(fresh, own);
    }
    fresh->reference_count = 1;
    fresh->cached = nullptr;
    if (state.owned_matrix && state.matrix)
        release_matrix_record(state.matrix);
    state.matrix = fresh;
    state.owned_matrix = true;
}

void apply_conditions_record(const tt_conditions *record, walk_state &state)
{
    if (state.condition_words <= 0)
        return;
    if (!state.owned_conditions) {
        uint32_t *own = new_condition_set(state.condition_words);
        if (state.conditions)
            std::memcpy(own, state.conditions, sizeof(uint32_t) * static_cast<size_t>(state.condition_words));
        state.conditions = own;
        state.owned_conditions = true;
    }
    apply_conditions(record, state.conditions, state.condition_words);
}

/* Applies an attribute list to the state in the two passes the bounds
 * need; false when the segment is to be left out. */
bool apply_attribute_list(tt_object_header *list, walk_state &state, walk_path &path)
{
    // A lock set in a segment holds its own values against those below it;
    // its own records yield only to the locks set above it.
    uint32_t above[LOCK_WORDS];
    std::memcpy(above, state.locks, sizeof above);
    for (tt_object_header *r = list; r && r->type <= TYPE_HEURISTICS; r = r->next) {
        if (!live(r))
            continue;
        if (r->type == TYPE_HEURISTICS && (state.options & BOUNDS_HONOUR_EXCLUDE) && excludes_bounding(r))
            return false;
        if (r->type == TYPE_RENDERING_OPTIONS)
            apply_locks(r, state);
    }
    for (tt_object_header *r = list; r && r->type <= TYPE_CONDITIONS; r = r->next) {
        if (!live(r))
            continue;
        switch (r->type) {
        case TYPE_STYLE: {
            if (type_locked(above, TYPE_STYLE))
                break;
            const auto *style = reinterpret_cast<const tt_style_reference *>(r);
            tt_segment *source = as_segment(style->source);
            // A source already being applied (a style cycle, possible with
            // "sanity checking" off) has given all it has.
            if (!source || !live(&source->header) || on_path(path, source))
                break;
            if (!evaluate_condition_expression(style->conditions, state.conditions, state.condition_words))
                break;
            path.push_back(source);
            const bool kept = apply_attribute_list(source->attributes, state, path);
            path.pop_back();
            if (!kept)
                return false;
            break;
        }
        case TYPE_VISIBILITY:
            if (!type_locked(above, TYPE_VISIBILITY))
                apply_visibility(reinterpret_cast<const tt_visibility *>(r), state, above[LOCK_WORD_VISIBILITY]);
            break;
        case TYPE_CAMERA:
            if (state.options & BOUNDS_INSIDE)
                return false;
            break;
        case TYPE_MODELLING_MATRIX:
            if (!type_locked(above, TYPE_MODELLING_MATRIX))
                apply_matrix(r, state);
            break;
        case TYPE_CONDITIONS:
            apply_conditions_record(reinterpret_cast<const tt_conditions *>(r), state);
            break;
        default:
            break;
        }
    }
    return true;
}

/* Whether an include or subsegment of the contents counts under the
 * conditions in force. */
bool reference_counts(const tt_object_header *item, const walk_state &state)
{
    if (item->type != TYPE_INCLUDE)
        return true;
    const auto *include = reinterpret_cast<const tt_include *>(item);
    return evaluate_condition_expression(include->conditions, state.conditions, state.condition_words);
}

void walk_segment(tt_segment *segment, const walk_state &parent, tt_bounding *record, walk_path &path)
{
    walk_state state;
    state.inherit(parent);
    if (!apply_attribute_list(segment->attributes, state, path)) {
        record->flags |= BOUNDING_INCOMPLETE;
        return;
    }
    if (state.options & BOUNDS_IGNORE_VISIBILITY)
        state.visibility = BOUNDS_ALL_VISIBILITY;
    // An item that cannot be bounded (a string cursor, an empty polyline
    // ...) is passed over: what follows it in the segment still counts.
    for (tt_object_header *item = segment->geometry; item; item = item->next)
        if (live(item))
            bound_geometry_item(item, state.matrix, state.visibility, state.options, record);
    if (state.options & BOUNDS_FILTERED)
        state.options |= BOUNDS_HONOUR_EXCLUDE;
    state.options &= ~BOUNDS_OWN_MATRIX_APPLIED;
    state.options |= BOUNDS_INSIDE;
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (!live(item) || !reference_counts(item, state))
            continue;
        tt_segment *target = include_target(item);
        if (!target || !live(&target->header))
            continue;
        if ((state.options & BOUNDS_SKIP_SHADOWS) && (target->segment_flags & SEGMENT_SIMPLE_SHADOW))
            continue;
        // A target already on the path (an include cycle, possible with
        // "sanity checking" off) is being bounded further up.
        if (on_path(path, target))
            continue;
        path.push_back(target);
        walk_segment(target, state, record, path);
        path.pop_back();
    }
}

} // namespace

void bound_segment_tree(const tt_matrix *matrix, tt_segment *segment, tt_bounding *record, uint32_t mask,
                        uint32_t options)
{
    if (!segment || !record || !live(&segment->header))
        return;
    walk_state start;
    if (matrix) {
        start.matrix = static_cast<tt_matrix *>(pool_alloc(sizeof(tt_matrix)));
        copy_matrix_record(start.matrix, matrix);
        start.matrix->reference_count = 1;
        start.matrix->cached = nullptr;
        start.owned_matrix = true;
    }
    start.visibility = mask;
    start.options = options;
    start.condition_words = condition_set_words();
    if (start.condition_words > 0) {
        start.conditions = new_condition_set(start.condition_words);
        start.owned_conditions = true;
    }
    walk_path path{segment};
    walk_segment(segment, start, record, path);
}
