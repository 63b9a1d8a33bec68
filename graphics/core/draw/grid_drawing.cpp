/*
 * grid_drawing.cpp - quadrilateral and radial grids (see grid_drawing.h).
 *
 * The window corners go back through the adjoint of the transform part's
 * matrix onto the grid's plane; the lattice range under them, widened by
 * a margin, is what is drawn. Lines and spokes reuse one two-point edge
 * record and rings one elliptical-arc record while the receiving action
 * does not keep them; a kept record is left to its new holder and a fresh
 * one is made. Edge records own their two points, so a holder that keeps
 * one keeps its points too.
 *
 * Relies on the rendition's transform, extent, options, face and callback
 * parts, the polyedge and polymarker records of geometry/draw_sets, the
 * conic records and the update interrupt check of runtime/events.
 */
#include "draw/grid_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/fan_out.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "math/compute_matrix.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_POLYEDGE = 24;
constexpr int32_t CALLBACK_DRAW_3D_POLYMARKER = 25;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

// With VISIBLE_EDGES set, every lattice line, spoke and ring in range is drawn; with only one of
// the other two bits, just the boundary of the range.
constexpr uint32_t LINE_KINDS = VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;
/* Data flags of a grid's edge and marker records. */
constexpr uint32_t GRID_EDGE_DATA_FLAGS = 0x1040;
constexpr uint32_t GRID_MARKER_DATA_FLAGS = RECORD_DATA_COPY;
constexpr uint32_t TEMPORARY_CHANGE_WORD = 268698;
constexpr double RADIANS_PER_DEGREE = 0.017453292;
constexpr double TURNS_PER_DEGREE = 0.0027777778;
// Enough when all four window corners reach the plane: truncated() rounds towards zero, so a
// lowest u of -2.7 becomes -2, and one more step gives -3, which covers it.
constexpr int32_t NEAR_MARGIN = 1;
// Used in two ways: as the margin when some corner misses the plane, and as the reach of an
// unlimited count when the corners give no range.
constexpr int32_t FAR_MARGIN = 100;
constexpr float WIDENING_LIMIT = 500.0f;
constexpr int32_t RADIAL_MARGIN = 5;
constexpr int32_t POLL_PERIOD = 512;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);
using polyedge_routine = void (*)(tt_net_rendition *, tt_polyedge *);
using polymarker_routine = void (*)(tt_net_rendition *, tt_polymarker *);

// The cast is unchecked, so the caller must name the routine type that belongs to `point`. A null
// answer means that nothing is bound there and the next choice applies.
template <typename Routine>
Routine bound(const tt_net_rendition *r, int32_t point)
{
    return reinterpret_cast<Routine>(bound_single_primitive(r, point));
}

// A rendition without an options part answers 0, so neither fill, lines nor markers are drawn for
// it.
uint32_t visibility_of(const tt_net_rendition *r) { return r->options ? r->options->visible_and_selectable : 0; }

// Kept per thread and never reset here, so the polling period runs on across grids: many small
// grids together still reach a check.
thread_local int32_t t_poll_counter = 0;

/* Whether the update was interrupted: at once when the interrupt thread
 * raised the flag, else every POLL_PERIOD-th poll while no such thread
 * runs. */
bool interrupted(tt_display *display)
{
    tt_thread_context *context = current_context();
    if (context && context->update_interrupt.load(std::memory_order_relaxed))
        return check_update_interrupt(display) != 0;
    tt_world *world = _TOLVAR;
    // While updates are counted here the raised flag above is the only trigger, and the counter
    // does not advance.
    if (world && world->running_updates > 0)
        return false;
    if (++t_poll_counter % POLL_PERIOD != 0)
        return false;
    return check_update_interrupt(display) != 0;
}

// The sum is formed in double precision and rounded to float once per coordinate, so large lattice
// numbers lose little accuracy.
void lattice_point(const tt_grid *g, double u, double v, float *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(g->origin[k] + u * g->axis1[k] + v * g->axis2[k]);
}

/* The point at ring t and angle `degrees` of a radial grid. */
void radial_point(const tt_grid *g, double t, double degrees, float *out)
{
    // Angle 0 lies along axis1 and 90 along axis2. Ring t scales both axes, so axes of unequal
    // length give elliptical rings.
    const double a = degrees * RADIANS_PER_DEGREE;
    const double c = std::cos(a), s = std::sin(a);
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(g->origin[k] + t * (c * g->axis1[k] + s * g->axis2[k]));
}

/* Hands a filled polygon of `count` points to its action and releases it. */
void draw_fill(tt_net_rendition *r, const tt_grid *g, const float *points, int32_t count)
{
    // The polygon is a temporary object that names the grid's owner as its own, so a routine that
    // looks up the owner finds the same one as for the grid.
    auto *polygon = reinterpret_cast<tt_polygon *>(
        new_object(sizeof(tt_polygon), TYPE_POLYGON, g->geometry.header.owner));
    tt_polyline &line = polygon->line;
    // The plane is declared computed and valid because the grid's own plane is copied in below;
    // both flags depend on that copy.
    line.geometry.header.flags =
        (g->geometry.header.flags & GEOMETRY_OUT_OF_PLANE) | POLYGON_PLANE_COMPUTED | POLYGON_PLANE_VALID;
    line.geometry.header.change_flags = TEMPORARY_CHANGE_WORD;
    // Three floats of four bytes per point. The polygon gets its own copy because the caller's
    // array is on the stack and a routine may keep the polygon after the call.
    line.points = static_cast<float *>(pool_alloc(static_cast<size_t>(count) * 12));
    std::memcpy(line.points, points, static_cast<size_t>(count) * 12);
    line.point_count = line.point_capacity = count;
    std::memcpy(polygon->plane, g->plane, sizeof polygon->plane);
    // The polygon's own callback point wins over the general geometry point, and the table's
    // action is used only when neither is bound.
    if (auto routine = bound<item_routine>(r, CALLBACK_DRAW_3D_POLYGON))
        routine(r, &line.geometry.header);
    else if (auto geometry = bound<item_routine>(r, CALLBACK_DRAW_3D_GEOMETRY))
        geometry(r, &line.geometry.header);
    else
        r->display->actions->draw_3d_polygon(r, polygon);
    // Drops the reference held since creation; a routine that took one of its own keeps the
    // polygon alive.
    release_reference(&line.geometry.header);
}

/* The one edge record lines and spokes go out in. */
class edge_sender {
public:
    explicit edge_sender(tt_net_rendition *r) : r_(r) {}
    ~edge_sender() { release_polyedge_sets(edges_); }
    // A copy would hold the same record and release it a second time.
    edge_sender(const edge_sender &) = delete;
    edge_sender &operator=(const edge_sender &) = delete;

    // The two points are overwritten in place on each call, so an action that needs them later
    // must take a reference to the record; the count test below then gives it up to that holder.
    void send(const float *from, const float *to)
    {
        if (!edges_)
            edges_ = make();
        std::memcpy(edges_->points, from, 12);
        std::memcpy(edges_->points + 3, to, 12);
        if (auto routine = bound<polyedge_routine>(r_, CALLBACK_DRAW_3D_POLYEDGE))
            routine(r_, edges_);
        else
            r_->display->actions->draw_3d_polyedge(r_, edges_);
        // One reference is ours, so two or more mean that the action took its own. Ours is dropped
        // and the pointer cleared, which makes the next send build a new record instead of
        // overwriting points that someone else still uses.
        if (edges_->reference_count >= 2) {
            // The action kept it: it is theirs now.
            release_polyedge_sets(edges_);
            edges_ = nullptr;
        }
    }

private:
    // Builds one strip of two vertices, numbered 0 and 1, joined by a single edge. Only the
    // coordinates change between sends, so this setup is done once per record.
    static tt_polyedge *make()
    {
        tt_polyedge *e = new_polyedge_set(1, 2);
        e->lengths[0] = 2;
        e->vertex_indices[0] = 0;
        e->vertex_indices[1] = 1;
        e->edge_indices[0] = 0;
        e->edge_indices[1] = 0;
        e->vertex_count = 2;
        e->own_edge_count = 1;
        e->points = pool_array<float>(6);
        // Makes the six floats allocated above part of the record, so they live as long as its
        // last holder.
        e->set_flags = POLYEDGE_OWNS_VERTEX_DATA;
        e->data_flags = GRID_EDGE_DATA_FLAGS;
        return e;
    }

    tt_net_rendition *r_;
    tt_polyedge *edges_ = nullptr;
};

/* A marker record over `count` points (lent for the call). */
void send_markers(tt_net_rendition *r, const float *points, int32_t count)
{
    if (count <= 0)
        return;
    tt_polymarker *markers = new_polymarker_set(count);
    for (int32_t i = 0; i < count; ++i)
        markers->vertex_indices[i] = i;
    markers->vertex_count = count;
    // The record points straight at the caller's array, which callers refill or free once this
    // returns.
    markers->points = points;
    markers->point_count = count;
    markers->data_flags = GRID_MARKER_DATA_FLAGS;
    if (auto routine = bound<polymarker_routine>(r, CALLBACK_DRAW_3D_POLYMARKER))
        routine(r, markers);
    else
        r->display->actions->draw_3d_polymarker(r, markers);
    release_polymarker_sets(markers);
}

/* Limits lo .. hi by a count (see grid_drawing.h); false when nothing of
 * the range is left. */
bool limit_by_count(int32_t count, int64_t *lo, int64_t *hi)
{
    // A negative count -n allows -n to n, a positive n allows 0 to n, and 0 leaves the range
    // alone. With count -10 the range 4 to 25 becomes 4 to 10; with count 10 the range 12 to 20 is
    // refused. The negation is done in 64 bits because the lowest 32-bit value has no 32-bit
    // opposite.
    if (count < 0) {
        if (*hi < count || -int64_t{count} < *lo)
            return false;
        *lo = std::max<int64_t>(*lo, count);
        *hi = std::min<int64_t>(*hi, -int64_t{count});
    } else if (count > 0) {
        if (*hi < 0 || count < *lo)
            return false;
        *lo = std::max<int64_t>(*lo, 0);
        *hi = std::min<int64_t>(*hi, count);
    }
    return true;
}

/* The whole range a count allows, or the fallback for an unlimited one. */
void range_of_count(int32_t count, int32_t fallback, int64_t *lo, int64_t *hi)
{
    // Follows the same sign convention as limit_by_count, but starts from the count alone; an
    // unlimited count reaches `fallback` steps to both sides of the origin.
    if (count < 0) {
        *lo = count;
        *hi = -int64_t{count};
    } else if (count > 0) {
        *lo = 0;
        *hi = count;
    } else {
        *lo = -fallback;
        *hi = fallback;
    }
}

// Converting a double outside the 64-bit range is undefined, so the value is bounded first. The
// negated comparisons also catch a NaN, which takes the lower bound. The bounds leave ample room
// for adding a margin afterwards.
int64_t truncated(double x)
{
    if (!(x > -1e15))
        return -1000000000000000;
    if (!(x < 1e15))
        return 1000000000000000;
    return static_cast<int64_t>(x);
}

// The limits stay inside the 32-bit range, so the loops that count down to one below their lower
// end cannot overflow.
int32_t clamp32(int64_t x)
{
    return static_cast<int32_t>(std::clamp<int64_t>(x, -2000000000, 2000000000));
}

/* The window's four corners and its centre, in pixels. */
void window_points(const tt_net_rendition *r, float corners[4][2], float centre[2])
{
    // Without an extent part the window is taken as the square from -1 to 1. The extents are read
    // in the order left, right, bottom, top.
    const int32_t *e = r->extent ? r->extent->pixel_extents : nullptr;
    const float left = e ? static_cast<float>(e[0]) : -1.0f, right = e ? static_cast<float>(e[1]) : 1.0f;
    const float bottom = e ? static_cast<float>(e[2]) : -1.0f, top = e ? static_cast<float>(e[3]) : 1.0f;
    const float c[4][2] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
    std::memcpy(corners, c, sizeof c);
    centre[0] = (left + right) / 2;
    centre[1] = (bottom + top) / 2;
}

/* Widens [lo, hi] towards the centre value c (never by more than the
 * limit beyond the other end). */
void widen_to_centre(float c, float *lo, float *hi)
{
    // For example, with lo 10, hi 20 and a centre value of -1000, lo becomes -480, which is 500
    // below hi, rather than -1000. A centre close to the horizon can give huge values, and this
    // bounds them.
    if (*lo > c)
        *lo = std::max(c, *hi - WIDENING_LIMIT);
    if (*hi < c)
        *hi = std::min(c, *lo + WIDENING_LIMIT);
}

} // namespace

// Turns a pixel into its line of sight, found by taking two depths back through the matrix, and
// intersects that line with the grid's plane. Answers -1 and fills `point` on success; answers 0
// and leaves `point` untouched when there is no usable intersection.
int32_t grid_screen_point(const tt_net_rendition *r, const tt_grid *g, float x, float y, float *point)
{
    if (!r || !r->transform || !r->transform->complete || !g || !point)
        return 0;
    const tt_transform_rendition *t = r->transform;
    tt_matrix *m = t->complete;
    // The adjoint is completed on first use and stored in the matrix, so this call can write to a
    // matrix reached through a const rendition.
    if (!(m->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(m);
    const float *a = m->inverse;
    // Two device points on the pixel's line of sight; a display that
    // keeps no depth range still gets two distinct points.
    const float h = t->maximum_depth > 0.0f ? t->maximum_depth / 2 : 0.5f;
    double ends[2][3];
    const float depths[2] = {0.0f, h};
    for (int e = 0; e < 2; ++e) {
        const double px = x, py = y, pz = depths[e];
        double out[4];
        // A row vector with w = 1 times the 4x4 matrix. An adjoint is the inverse scaled by the
        // determinant, and dividing by the resulting w removes that scale; a w of 0 is a point at
        // infinity and has no position to use.
        for (int k = 0; k < 4; ++k)
            out[k] = px * a[k] + py * a[4 + k] + pz * a[8 + k] + a[12 + k];
        if (out[3] == 0.0)
            return 0;
        for (int k = 0; k < 3; ++k)
            ends[e][k] = out[k] / out[3];
    }
    double d[3] = {ends[1][0] - ends[0][0], ends[1][1] - ends[0][1], ends[1][2] - ends[0][2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a NaN length is refused along with a zero one.
    if (!(len > 0.0))
        return 0;
    for (double &c : d)
        c /= len;
    const double nd = g->plane[0] * d[0] + g->plane[1] * d[1] + g->plane[2] * d[2];
    // The line of sight runs almost within the plane, so the intersection would be missing or
    // extremely far away.
    if (std::fabs(nd) < 0.0001)
        return 0;
    const double nf = g->plane[0] * ends[0][0] + g->plane[1] * ends[0][1] + g->plane[2] * ends[0][2] + g->plane[3];
    // Distance along d from the first point to the plane. With the plane (0, 0, 1, 0), the first
    // point at z = 5 and d = (0, 0, -1), nf is 5, nd is -1 and s is 5, which lands on z = 0.
    const double s = -nf / nd;
    double p[3];
    for (int k = 0; k < 3; ++k)
        p[k] = ends[0][k] + s * d[k];
    // A camera, when present, decides alone; the projection mode counts only without one.
    const bool perspective = t->camera ? t->camera->projection == PROJECTION_PERSPECTIVE
                                       : (t->projection_mode == PROJECTION_MODE_PERSPECTIVE ||
                                          t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH);
    if (perspective) {
        const float *e = m->elements;
        // The line extends both ways, so in perspective it can meet the plane behind the viewer.
        // The point's w through the forward matrix is negative there, and accepting it would give
        // the range a false corner.
        if (p[0] * e[3] + p[1] * e[7] + p[2] * e[11] + e[15] < 0.0)
            return 0;  // behind the eye
    }
    for (int k = 0; k < 3; ++k)
        point[k] = static_cast<float>(p[k]);
    return -1;
}

// Finds the plane point under the pixel and expresses it in steps of the two axes. `u` and `v` are
// written only when the answer is -1.
int32_t grid_point_to_uv(const tt_grid *g, const tt_net_rendition *r, float x, float y, float *u, float *v)
{
    float p[3];
    if (!g || !u || !v || !grid_screen_point(r, g, x, y, p))
        return 0;
    // p - O = u R1 + v R2 on the two coordinates the plane's normal
    // leaves widest.
    const float a = std::fabs(g->plane[0]), b = std::fabs(g->plane[1]), c = std::fabs(g->plane[2]);
    // Dropping the coordinate in which the normal is largest keeps the projected axes from
    // collapsing: a normal of (0, 0, 1) keeps x and y, (0, 1, 0) keeps x and z.
    int i = 0, j = 1;
    if (a > b && a > c)
        i = 1, j = 2;
    else if (b > c)
        i = 0, j = 2;
    const double dx = double{p[i]} - g->origin[i], dy = double{p[j]} - g->origin[j];
    // Cramer's rule for two equations. With axis1 (2, 0), axis2 (0, 4) and an offset of (6, 4),
    // det is 8, u is 24 / 8 = 3 and v is 8 / 8 = 1. A zero determinant means the axes are parallel
    // or one has no length.
    const double det = double{g->axis1[i]} * g->axis2[j] - double{g->axis1[j]} * g->axis2[i];
    if (det == 0.0)
        return 0;
    *u = static_cast<float>((dx * g->axis2[j] - dy * g->axis2[i]) / det);
    *v = static_cast<float>((double{g->axis1[i]} * dy - double{g->axis1[j]} * dx) / det);
    return -1;
}

// The ring is the distance from the origin in lengths of axis1. The angle is measured in spoke
// steps, not degrees, so that it can be compared with second_count: with 12 steps, 90 degrees
// gives 3.
int32_t radial_grid_point_coordinates(const float *p, float *angle, const tt_grid *g, float *ring)
{
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = double{p[k]} - g->origin[k];
    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double l1 = std::sqrt(double{g->axis1[0]} * g->axis1[0] + double{g->axis1[1]} * g->axis1[1] +
                                double{g->axis1[2]} * g->axis1[2]);
    *ring = l1 > 0.0 ? static_cast<float>(ld / l1) : 0.0f;
    double degrees = 0.0;
    if (ld > 0.0 && l1 > 0.0) {
        const double k = (g->axis1[0] * d[0] + g->axis1[1] * d[1] + g->axis1[2] * d[2]) / ld / l1;
        // Rounding can push the cosine slightly past 1 or -1, where acos would give a NaN.
        degrees = k > 1.0 ? 0.0 : k < -1.0 ? 180.0 : std::acos(k) / RADIANS_PER_DEGREE;
    }
    // Avoids dividing by zero when the grid has no positive step count.
    const int32_t steps = g->step_count > 0 ? g->step_count : 1;
    double a = degrees / (360.0 / steps);
    // acos covers only half a turn, so the side of axis2 picks the half. Three steps on the
    // negative side of a 12-step grid become 9 when second_count is positive, as its range starts
    // at 0, and -3 otherwise.
    if (g->axis2[0] * d[0] + g->axis2[1] * d[1] + g->axis2[2] * d[2] < 0.0)
        a = g->second_count > 0 ? steps - a : -a;
    *angle = static_cast<float>(a);
    return -1;
}

// Maps the window corners to lattice coordinates, takes their bounding range, widens it by a
// margin and cuts it to the grid's counts. The result goes to draw_quad_grid_range.
void draw_quad_grid(tt_net_rendition *r, const tt_grid *g)
{
    float corners[4][2], centre[2];
    window_points(r, corners, centre);
    float us[4], vs[4];
    bool ok[4];
    int32_t succeeded = 0;
    for (int i = 0; i < 4; ++i) {
        ok[i] = grid_point_to_uv(g, r, corners[i][0], corners[i][1], &us[i], &vs[i]) != 0;
        succeeded += ok[i];
    }
    const int32_t c1 = g->first_count, c2 = g->second_count;
    int64_t ulo, uhi, vlo, vhi;
    // Some missing corners are tolerated only while a direction is unlimited, since the corners
    // are then needed to bound it. With both counts given and a corner missing, the whole grid is
    // drawn instead.
    if (succeeded == 4 || (succeeded > 0 && !(c1 != 0 && c2 != 0))) {
        float umin = 0, umax = 0, vmin = 0, vmax = 0;
        bool first = true;
        for (int i = 0; i < 4; ++i) {
            if (!ok[i])
                continue;
            umin = first ? us[i] : std::min(umin, us[i]);
            umax = first ? us[i] : std::max(umax, us[i]);
            vmin = first ? vs[i] : std::min(vmin, vs[i]);
            vmax = first ? vs[i] : std::max(vmax, vs[i]);
            first = false;
        }
        int32_t margin = NEAR_MARGIN;
        // A missing corner means that the plane leaves the view, so the corners found understate
        // what is visible; the centre and the larger margin make up for it.
        if (succeeded < 4) {
            float uc, vc;
            if (grid_point_to_uv(g, r, centre[0], centre[1], &uc, &vc)) {
                widen_to_centre(uc, &umin, &umax);
                widen_to_centre(vc, &vmin, &vmax);
            }
            margin = FAR_MARGIN;
        }
        // Values of u from 0.4 to 3.6 with a margin of 1 give the range -1 to 4.
        ulo = truncated(umin) - margin, uhi = truncated(umax) + margin;
        vlo = truncated(vmin) - margin, vhi = truncated(vmax) + margin;
        // The window shows only plane outside the counted part, so there is nothing to draw.
        if (!limit_by_count(c1, &ulo, &uhi) || !limit_by_count(c2, &vlo, &vhi))
            return;
    } else {
        // Both counts given, or no corner reaches the plane.
        range_of_count(c1, FAR_MARGIN, &ulo, &uhi);
        range_of_count(c2, FAR_MARGIN, &vlo, &vhi);
    }
    draw_quad_grid_range(g, r, clamp32(ulo), clamp32(uhi), clamp32(vlo), clamp32(vhi));
}

// Draws the fill first, then the lines, then the markers. Both ends of each range are inclusive.
void draw_quad_grid_range(const tt_grid *g, tt_net_rendition *r, int32_t u_lo, int32_t u_hi, int32_t v_lo,
                          int32_t v_hi)
{
    if (!g || !r || !r->display)
        return;
    const uint32_t visibility = visibility_of(r);
    if (visibility & VISIBLE_FACES) {
        float fill[12];
        lattice_point(g, u_lo, v_lo, fill);
        lattice_point(g, u_hi, v_lo, fill + 3);
        lattice_point(g, u_hi, v_hi, fill + 6);
        lattice_point(g, u_lo, v_hi, fill + 9);
        draw_fill(r, g, fill, 4);
        if (interrupted(r->display))
            return;
    }
    // Bounds only lines and markers: a huge range still shows its fill. The difference is taken in
    // 64 bits because two clamped ends can lie 4000000000 apart, which does not fit 32 bits.
    if (int64_t{u_hi} - u_lo > GRID_LINE_RANGE_LIMIT || int64_t{v_hi} - v_lo > GRID_LINE_RANGE_LIMIT)
        return;
    const bool generic = (visibility & VISIBLE_EDGES) != 0;
    if (visibility & LINE_KINDS) {
        // One sender serves both loops, so the lines in u and v share a record for as long as no
        // action keeps it.
        edge_sender edges(r);
        float a[3], b[3];
        for (int32_t u = u_hi; u >= u_lo; --u) {
            if (!generic && u != u_hi && u != u_lo)
                continue;
            lattice_point(g, u, v_lo, a);
            lattice_point(g, u, v_hi, b);
            edges.send(a, b);
        }
        for (int32_t v = v_hi; v >= v_lo; --v) {
            if (!generic && v != v_hi && v != v_lo)
                continue;
            lattice_point(g, u_lo, v, a);
            lattice_point(g, u_hi, v, b);
            edges.send(a, b);
        }
    }
    if (visibility & VISIBLE_VERTICES) {
        // Both ends count: v from -2 to 3 makes six markers in each row, and one marker record is
        // sent per value of u.
        const int32_t count = v_hi - v_lo + 1;
        float *row = pool_array<float>(3 * static_cast<size_t>(count));
        for (int32_t u = u_hi; u >= u_lo; --u) {
            for (int32_t v = v_hi, i = 0; v >= v_lo; --v, ++i)
                lattice_point(g, u, v, row + 3 * i);
            send_markers(r, row, count);
            // Leaves the loop rather than the function, so that the row is still freed below.
            if (interrupted(r->display))
                break;
        }
        pool_free(sizeof(float) * 3 * static_cast<size_t>(count), row);
    }
}

// Works like draw_quad_grid in ring and angle coordinates. Only the largest ring is looked for,
// because rings are drawn from the origin outwards whatever part of them the window shows.
void draw_radial_grid(tt_net_rendition *r, const tt_grid *g)
{
    float corners[4][2], centre[2];
    window_points(r, corners, centre);
    float rings[4], angles[4];
    bool ok[4];
    int32_t succeeded = 0;
    for (int i = 0; i < 4; ++i) {
        float p[3];
        ok[i] = grid_screen_point(r, g, corners[i][0], corners[i][1], p) != 0;
        if (ok[i])
            radial_grid_point_coordinates(p, &angles[i], g, &rings[i]);
        succeeded += ok[i];
    }
    const int32_t c1 = g->first_count, c2 = g->second_count;
    int64_t ring_count, lo, hi;
    if (succeeded == 4 || (succeeded > 0 && !(c1 != 0 && c2 != 0))) {
        float ring = 0, amin = 0, amax = 0;
        bool first = true;
        for (int i = 0; i < 4; ++i) {
            if (!ok[i])
                continue;
            ring = first ? rings[i] : std::max(ring, rings[i]);
            amin = first ? angles[i] : std::min(amin, angles[i]);
            amax = first ? angles[i] : std::max(amax, angles[i]);
            first = false;
        }
        int32_t margin = RADIAL_MARGIN;
        if (succeeded < 4) {
            float p[3], rc, ac;
            if (grid_screen_point(r, g, centre[0], centre[1], p)) {
                radial_grid_point_coordinates(p, &ac, g, &rc);
                if (rc > ring)
                    ring = std::min(rc, WIDENING_LIMIT);
                widen_to_centre(ac, &amin, &amax);
            }
            margin = FAR_MARGIN;
        }
        ring_count = truncated(ring) + margin;
        // The sign of the ring count makes no difference to the limit: -8 and 8 both allow at most
        // eight rings.
        if (c1 < 0)
            ring_count = std::min<int64_t>(ring_count, -int64_t{c1});
        else if (c1 > 0) {
            if (ring_count < 0)
                return;
            ring_count = std::min<int64_t>(ring_count, c1);
        }
        lo = truncated(amin) - margin, hi = truncated(amax) + margin;
        if (!limit_by_count(c2, &lo, &hi))
            return;
    } else if (succeeded == 0 && !(c1 != 0 && c2 != 0)) {
        // No corner reaches the plane and at least one count is open; an open ring count gets
        // FAR_MARGIN rings.
        ring_count = c1 == 0 ? FAR_MARGIN : std::abs(int64_t{c1});
        range_of_count(c2, FAR_MARGIN, &lo, &hi);
    } else {
        ring_count = std::abs(int64_t{c1});
        range_of_count(c2, FAR_MARGIN, &lo, &hi);
    }
    draw_radial_grid_range(g, r, clamp32(ring_count), clamp32(lo), clamp32(hi));
}

// The angles drawn come from the grid's step count and second count. `lo` and `hi` serve only to
// decide whether the spokes are too many to draw.
void draw_radial_grid_range(const tt_grid *g, tt_net_rendition *r, int32_t rings, int32_t lo, int32_t hi)
{
    if (!g || !r || !r->display || g->step_count <= 0)
        return;
    const int32_t S = g->step_count, c2 = g->second_count;
    double start = 0.0, end = 360.0;
    int32_t n = S - 1;
    bool partial = false;
    // A negative count sweeps evenly about angle 0, a positive one starts at 0, and a count that
    // covers the full turn is treated as none. With 12 steps, -3 gives -90 to 90 degrees and n =
    // 6, so seven spokes; 4 gives 0 to 120 and five spokes; the full turn gives 12, as a spoke at
    // 360 would repeat the first.
    if (c2 < 0 && 2 * int64_t{-c2} < S) {
        n = 2 * -c2;
        end = n * 180.0 / S;
        start = -end;
        partial = true;
    } else if (c2 > 0 && c2 < S) {
        n = c2;
        end = c2 * 360.0 / S;
        partial = true;
    }
    const uint32_t visibility = visibility_of(r);
    if (visibility & VISIBLE_FACES) {
        float fill[3 * RADIAL_GRID_FILL_POINTS];
        int32_t count = 0;
        // A partial sweep is filled as a wedge, so its outline starts at the origin; a full turn
        // needs only the rim.
        if (partial) {
            std::memcpy(fill, g->origin, 12);
            count = 1;
        }
        // The rim is stepped every 5 degrees and the loop stops one slot early, which keeps room
        // for the exact end point. A sweep of -90 to 90 uses 1 + 36 + 1 = 38 points.
        for (double a = start; a < end && count < RADIAL_GRID_FILL_POINTS - 1; a += 5.0)
            radial_point(g, rings, a, fill + 3 * count++);
        radial_point(g, rings, end, fill + 3 * count++);
        draw_fill(r, g, fill, count);
        if (interrupted(r->display))
            return;
    }
    if (rings > GRID_LINE_RANGE_LIMIT || int64_t{hi} - lo > GRID_SPOKE_RANGE_LIMIT)
        return;
    const bool generic = (visibility & VISIBLE_EDGES) != 0;
    const double spoke_step = 360.0 / S;
    // A full turn has no bounding spokes, so without VISIBLE_EDGES only a partial sweep draws any,
    // namely its two sides.
    if ((visibility & LINE_KINDS) && (partial || generic)) {
        edge_sender edges(r);
        float tip[3];
        if (generic) {
            for (int32_t i = 0; i <= n; ++i) {
                radial_point(g, rings, start + i * spoke_step, tip);
                edges.send(g->origin, tip);
            }
        } else {
            radial_point(g, rings, start, tip);
            edges.send(g->origin, tip);
            radial_point(g, rings, end, tip);
            edges.send(g->origin, tip);
        }
    }
    if (visibility & LINE_KINDS) {
        tt_ellipse *arc = nullptr;
        for (int32_t t = rings; t >= 1; --t) {
            // Rings go from the outermost inwards, so stopping after the first leaves just the
            // rim.
            if (!generic && t != rings)
                break;
            // Made for the first ring and again after an action kept the last one. Owner, centre
            // and plane are the same for all rings; the axes and the ends of the arc are set anew
            // for each.
            if (!arc) {
                arc = reinterpret_cast<tt_ellipse *>(
                    new_object(sizeof(tt_ellipse), TYPE_ELLIPTICAL_ARC, g->geometry.header.owner));
                arc->geometry.header.flags = g->geometry.header.flags & GEOMETRY_OUT_OF_PLANE;
                arc->geometry.header.change_flags = TEMPORARY_CHANGE_WORD;
                std::memcpy(arc->centre, g->origin, sizeof arc->centre);
                std::memcpy(arc->plane, g->plane, sizeof arc->plane);
            }
            // For a sweep about angle 0 both axes are reversed, which turns the arc by half a
            // turn, and the ends below are shifted by 180 degrees to match. This keeps them
            // between 0 and 1: -90 to 90 becomes 0.25 to 0.75, and 0.25 along the reversed axes is
            // again the direction of -90.
            const float sign = partial && c2 < 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 3; ++k) {
                arc->major_axis[k] = sign * t * g->axis1[k];
                arc->minor_axis[k] = sign * t * g->axis2[k];
                arc->major_point[k] = arc->centre[k] + arc->major_axis[k];
                arc->minor_point[k] = arc->centre[k] + arc->minor_axis[k];
            }
            if (!partial) {
                arc->start = 0.0f, arc->end = 1.0f;
            } else if (c2 > 0) {
                arc->start = 0.0f, arc->end = static_cast<float>(end * TURNS_PER_DEGREE);
            } else {
                arc->start = static_cast<float>((start + 180.0) * TURNS_PER_DEGREE);
                arc->end = static_cast<float>((end + 180.0) * TURNS_PER_DEGREE);
            }
            if (auto geometry = bound<item_routine>(r, CALLBACK_DRAW_3D_GEOMETRY))
                geometry(r, &arc->geometry.header);
            else
                r->display->actions->draw_3d_elliptical_arc(r, &arc->geometry.header);
            // Someone else holds the arc now, so changing its axes for the next ring would alter
            // their copy.
            if (arc->geometry.header.reference_count >= 2) {
                release_reference(&arc->geometry.header);
                arc = nullptr;
            }
            if (interrupted(r->display)) {
                // This return bypasses the release after the loop, so the arc is let go here.
                release_reference(arc ? &arc->geometry.header : nullptr);
                return;
            }
        }
        release_reference(arc ? &arc->geometry.header : nullptr);
        if (interrupted(r->display))
            return;
    }
    if (visibility & VISIBLE_VERTICES) {
        // The centre gets a single marker of its own, since the spokes below start at ring 1 and
        // would otherwise repeat it once per spoke.
        send_markers(r, g->origin, 1);
        if (rings >= 1) {
            float *spoke = pool_array<float>(3 * static_cast<size_t>(rings));
            for (int32_t i = 0; i <= n; ++i) {
                const double a = start + i * spoke_step;
                for (int32_t t = rings, k = 0; t >= 1; --t, ++k)
                    radial_point(g, t, a, spoke + 3 * k);
                send_markers(r, spoke, rings);
                // Breaks out instead of returning, so that the spoke buffer is freed.
                if (interrupted(r->display))
                    break;
            }
            pool_free(sizeof(float) * 3 * static_cast<size_t>(rings), spoke);
        }
    }
}

// Adapts a private clone of the rendition so that the grid's lines and fill take the right
// attributes, then draws by grid type. Items of another type and unknown grid types are ignored.
void default_draw_3d_grid(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !rendition->display || !item || item->type != TYPE_GRID)
        return;
    const auto *g = reinterpret_cast<const tt_grid *>(item);
    if (g->grid_type != GRID_QUADRILATERAL && g->grid_type != GRID_RADIAL)
        return;
    tt_net_rendition *r = clone_net_rendition(rendition);
    // Grid lines are to look like edges, but rings go out as arcs, a line kind, so the edge part
    // also takes the line part's place. The clone then holds it twice and the extra reference
    // accounts for that.
    if (r->edge && r->line != r->edge) {
        release_line_rendition(r->line);
        r->line = r->edge;
        ++r->edge->reference_count;
    }
    if (r->face && r->face->drawing_mode != FACE_DRAW_FACES) {
        // The face part may be shared with other renditions, so it is replaced by a changed clone
        // rather than altered in place.
        tt_face_rendition *face = clone_face_rendition(r, r->face);
        face->drawing_mode = FACE_DRAW_FACES;
        face->visibility_bits = VISIBLE_FACES;
        release_face_rendition(r->face);
        r->face = face;
    }
    // Rings are elliptical arcs, a kind that VISIBLE_LINES shows, so a grid whose edges are
    // visible must turn that bit on even where ordinary lines are hidden.
    if (r->options && (r->options->visible_and_selectable & LINE_KINDS) &&
        !(r->options->visible_and_selectable & VISIBLE_LINES)) {
        r = modify_options_rendition(r);  // r is the clone's only holder: r stays
        r->options->visibility |= VISIBLE_LINES;
        r->options->visible_and_selectable |= VISIBLE_LINES;
    }
    if (g->grid_type == GRID_QUADRILATERAL)
        draw_quad_grid(r, g);
    else
        draw_radial_grid(r, g);
    free_net_rendition(r);
}

namespace {

/* The standard action of the grid slot. */
struct grid_drawing_registration {
    // Runs during static initialisation, which puts the routine into the standard actions without
    // an explicit call.
    grid_drawing_registration() { set_standard_action(&tt_driver_actions::draw_3d_grid, &default_draw_3d_grid); }
} const grid_drawing_registration_instance;

} // namespace
