/*
 * selection_tests.cpp - the hit tests of points, lines, polylines,
 * polygons, area lights, circles, chords, wedges, ellipses, arcs and NURBS
 * curves, the visibility check of visual selection, and the catchers of
 * the detailed pass (see selection_tests.h).
 *
 * Every test fills a measuring frame (queries/selection_point_lists.h)
 * from the selection context of the rendition's display and the transform
 * part, measures its point list, and records what it found through
 * record_selection_hit (queries/selection_hits.h).
 *
 * Visual selection: the visibility check sets the topmost derived table
 * aside (the "detailed selection" table) so that what it draws goes
 * through the "visual selection" table below. With the context's capture
 * flag set it counts samples with the display's occlusion queries; with it
 * clear it counts the pixels the capture-test actions of that table draw
 * into the window's capture: the `drawn` word of the enclosing window's
 * deferral record, which holds the capture image (`window_image`). No
 * capture image: nothing is visible.
 */
#include "queries/selection_tests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/line_styles.h"
#include "database/geometry_records.h"
#include "database/containers.h"
#include "draw/bezier_forms.h"
#include "draw/clipped_drawing.h"
#include "draw/conic_drawing.h"
#include "update/cutting_planes.h"
#include "draw/draw_services.h"
#include "update/fan_out.h"
#include "draw/polyline_3d.h"
#include "draw/styled_polyline.h"
#include "geometry/nurbs_curves.h"
#include "update/nurbs_rendition.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_item_tests.h"
#include "queries/selection_point_lists.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"

namespace {

/* Callback points of the rendition's callback part that draw an item for
 * the visibility check in place of the table's 3D actions. */
constexpr int32_t CALLBACK_DRAW_3D_POLYLINE = 21;
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

/* The options part's internal selection limit of polylines. */
constexpr int POLYLINE_LIMIT_WORD = 2;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);

// Null without a rendition or display; the entry points below give up on a null context before
// they use it.
tt_selection_context *context_of(const tt_net_rendition *rendition)
{
    return rendition && rendition->display ? rendition->display->selection_context : nullptr;
}

// Without a transform part no heuristic counts as set, so the detailed pass is off.
uint32_t heuristics_of(const tt_net_rendition *rendition)
{
    return rendition->transform ? rendition->transform->heuristics : 0u;
}

bool detail_selection(const tt_net_rendition *rendition)
{
    return (heuristics_of(rendition) & SELECTION_HEURISTIC_DETAIL) != 0;
}

// The limit works in three ways as a candidate budget: a negative one ends a detailed pass at its
// first finding, 0 keeps no candidates, and a positive one keeps up to that many. A rendition
// without options gets SELECTION_LIMIT_NONE.
int32_t polyline_limit(const tt_net_rendition *rendition)
{
    return rendition->options ? rendition->options->heuristics[POLYLINE_LIMIT_WORD] : SELECTION_LIMIT_NONE;
}

/* A measuring frame with the plane sets it points into. */
struct measuring {
    // The frame holds bare pointers into `planes` and, for filled areas, into `plane`. A measuring
    // must therefore stay where it is while its frame is in use; a frame that is to outlive it
    // needs its pointers set anew, as fill_selection_frame does.
    tt_proximity_frame frame;
    tt_plane_set_arrays planes;
    float plane[4] = {0, 0, 0, 0};
};

/* Fills the frame from the context; `object_space` adds the transform
 * part's complete matrix (none for the identity transform). */
void fill_frame(const tt_net_rendition *r, const tt_selection_context *c, bool object_space, measuring *m)
{
    tt_proximity_frame &f = m->frame;
    f.radius2 = c->proximity_limit;
    f.half_width[0] = c->half_width_x;
    f.half_width[1] = c->half_width_y;
    for (int i = 0; i < 4; ++i)
        f.box[i] = c->box[i];
    f.depth[0] = c->depth_low;
    f.depth[1] = c->depth_high;
    f.point[0] = c->pixel_x;
    f.point[1] = c->pixel_y;
    // A scale of 0 is replaced by 1, so the frame never carries a zero factor.
    f.scale[0] = c->pixel_scale_x != 0.0f ? c->pixel_scale_x : 1.0f;
    f.scale[1] = c->pixel_scale_y != 0.0f ? c->pixel_scale_y : 1.0f;
    f.point_selection = !(c->flags & (SELECTION_AREA | SELECTION_AREA_UNBOUNDED_DEPTH));
    const tt_transform_rendition *t = r->transform;
    // A volume selection is not bound to the pixel rectangle, so its window is opened wide; the
    // other selections take the rectangle of the transform part.
    if (c->flags & SELECTION_VOLUME) {
        f.window[0] = f.window[2] = -1e30f;
        f.window[1] = f.window[3] = 1e30f;
    } else {
        for (int i = 0; i < 4; ++i)
            f.window[i] = static_cast<float>(t->pixel_rectangle[i]);
    }
    // The plane sets are gathered into arrays owned by `m`, and the frame points at them.
    // Gathering into the same arrays again would leave the frame's pointer stale.
    if ((t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes && t->cutting_planes->sets) {
        gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &m->planes);
        f.set_count = static_cast<int32_t>(m->planes.sets.size());
        f.sets = m->planes.sets.data();
    }
    // Without a complete matrix, or under the identity transform, the frame's matrix is left alone
    // and the points are taken as they are.
    if (object_space && t->projection_mode != PROJECTION_MODE_IDENTITY && t->complete) {
        f.matrix = t->complete->elements;
        f.perspective = t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH;
        f.near_value = t->near_limit;
    }
}

/* ---- the visibility check of visual selection ---- */

template <typename Draw>
bool passes_visibility_check(tt_net_rendition *r, tt_selection_context *c, Draw draw)
{
    // Outside visual selection the answer is true and nothing is drawn, so callers can put this
    // test in front of their measurement without a condition of their own.
    if (!(c->flags & SELECTION_VISUAL))
        return true;
    tt_display *display = r->display;
    // The scope has to span both the drawing and the reading of the result, because the table
    // taken from it is the one in use while the topmost is set aside.
    lifted_actions_scope lifted(display, nullptr);
    const tt_driver_actions *table = lifted.in_use();
    int32_t count = 0;
    if (c->visual_capture) {
        int32_t query = 0;
        // An action that merely returns 0 is treated like a missing one. A table without a usable
        // result action leaves the count at 0, and the item is then taken as hidden.
        const bool queries = table->begin_occlusion_query && !action_is_return_0(table->begin_occlusion_query);
        if (queries)
            query = table->begin_occlusion_query(r, -1);
        draw(table);
        if (table->end_occlusion_query)
            table->end_occlusion_query(r);
        if (table->get_occlusion_query_result && !action_is_return_0(table->get_occlusion_query_result))
            count = table->get_occlusion_query_result(r, query);
    } else {
        tt_window_deferrals *capture = enclosing_window_deferrals(r);
        if (!capture || !capture->window_image)
            return false;
        // The counter is cleared right before the drawing, so what it holds afterwards comes from
        // this item alone and not from one checked earlier.
        capture->drawn = 0;
        draw(table);
        count = capture->drawn;
    }
    // A single sample or pixel is enough to count as visible.
    return count != 0;
}

/* Draws a point list for the check: a temporary polygon when filled, else
 * a polyline (closed by repeating its first point), through the user's
 * routine for the kind, the routine for all geometry, or the table. */
void draw_point_list(tt_net_rendition *r, const tt_driver_actions *table, int32_t count, const float *points,
                     bool closed, bool filled)
{
    // Declared outside the branch that fills it because the record points into it until the
    // drawing is done.
    std::vector<float> closed_points;
    // The record lives on the stack and borrows the caller's points; its reference count of 1
    // makes it look like an ordinary item to the drawing routines.
    tt_polygon record{};
    record.line.geometry.header.reference_count = 1;
    record.line.geometry.header.type = filled ? TYPE_POLYGON : TYPE_POLYLINE;
    record.line.points = const_cast<float *>(points);
    record.line.point_count = count;
    record.line.point_capacity = count;
    // An outline of 4 points is drawn as a polyline of 5, the last equal to the first. A filled
    // polygon is left as it is, since its kind implies the closing edge.
    if (closed && !filled && count > 1) {
        closed_points.assign(points, points + 3 * count);
        closed_points.insert(closed_points.end(), points, points + 3);
        record.line.points = closed_points.data();
        record.line.point_count = record.line.point_capacity = count + 1;
    }
    auto *item = &record.line.geometry.header;
    auto routine = reinterpret_cast<item_routine>(
        bound_single_primitive(r, filled ? CALLBACK_DRAW_3D_POLYGON : CALLBACK_DRAW_3D_POLYLINE));
    // The routine for all geometry is asked for only when there is none for the kind, and the
    // table's own action comes last. With none of them nothing is drawn, and the check finds
    // nothing visible.
    if (!routine)
        routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY));
    if (routine)
        routine(r, item);
    else if (filled && table->draw_3d_polygon)
        table->draw_3d_polygon(r, &record);
    else if (!filled && table->draw_3d_polyline)
        table->draw_3d_polyline(r, item);
}

/* ---- candidates ---- */

/* The candidates of a direct measurement as the hit's list. */
tt_selection_candidate *candidate_list(const tt_candidate_collector &collector)
{
    // `tail` points at the link to fill next, which keeps the collector's order without a special
    // case for the first entry. An empty collector gives null. The new list belongs to the caller,
    // who hands it on with the hit.
    tt_selection_candidate *head = nullptr, **tail = &head;
    for (const tt_point_candidate &p : collector.list) {
        *tail = new_selection_candidate(p.vertex, p.edge, 0, p.proximity, p.depth);
        tail = &(*tail)->next;
    }
    return head;
}

/* A candidate of the detailed pass, kept in the context: the same edge
 * (either order) is improved, a new one appended; at the limit the budget
 * drops to 0. */
void add_detail_candidate(tt_selection_detail &d, int32_t limit, int32_t vertex, int32_t edge, float proximity,
                          float depth)
{
    // A budget of 0 means the list is full or not wanted, a negative one that the first finding
    // ends the pass. Neither takes candidates, nor improves those already kept.
    if (d.candidate_budget <= 0)
        return;
    // The edges (3, 4) and (4, 3) are the same. A repeated edge is not counted again, so pieces of
    // one segment that arrive separately use up one place of the limit.
    for (tt_selection_candidate *c = d.candidates; c; c = c->next)
        if ((c->offsets[0] == vertex && c->offsets[1] == edge) || (c->offsets[0] == edge && c->offsets[1] == vertex)) {
            if (proximity < c->proximity) {
                c->proximity = proximity;
                c->depth = depth;
            }
            return;
        }
    tt_selection_candidate *c = new_selection_candidate(vertex, edge, 0, proximity, depth);
    if (d.candidate_tail)
        d.candidate_tail->next = c;
    else
        d.candidates = c;
    d.candidate_tail = c;
    // With a limit of 2 the second new edge sets the budget to 0, and later calls return at the
    // top.
    if (++d.candidate_count >= limit)
        d.candidate_budget = 0;
}

/* A catcher's hit in the current flush: the hit flag, and the nearest of
 * the flush's hits as the record's current hit values. */
void note_detail_hit(tt_selection_detail &d, float proximity, float depth)
{
    // The flag is tested before it is set: while it is clear, the hit values are left over from
    // earlier and the first hit must overwrite them whatever its proximity.
    if (!d.hit || proximity < d.hit_proximity) {
        d.hit_proximity = proximity;
        d.hit_depth = depth;
    }
    d.hit = 1;
}

/* Takes the detailed pass's candidates out of the context. */
tt_selection_candidate *take_detail_candidates(tt_selection_detail &d)
{
    // The caller owns the list from here on. The context is left empty, so a following end_detail
    // does not free what was handed on.
    tt_selection_candidate *list = d.candidates;
    d.candidates = d.candidate_tail = nullptr;
    d.candidate_count = 0;
    return list;
}

/* Starts the detailed pass on an item. */
void begin_detail(tt_selection_context *c, tt_net_rendition *r, tt_object_header *item, int32_t sub_item)
{
    // Must be paired with end_detail on each way out. While `item` is set, the catchers below take
    // what is drawn as part of this item, and common_start leaves the running state alone.
    tt_selection_detail &d = c->detail;
    free_candidate_list(take_detail_candidates(d));
    d.item = item;
    d.sub_item = sub_item;
    // The best proximity starts at the limit and the best vertex at -1. The catchers read -1 as
    // nothing found yet, the callers as no hit.
    d.best_proximity = c->proximity_limit;
    d.best_depth = 0.0f;
    d.best_vertex = -1;
    d.edge_marker = 0;
    d.hit = 0;
    d.candidate_budget = polyline_limit(r);
}

/* Ends it: the detailed-pass item is clear again; any candidate list not
 * handed on is freed. */
void end_detail(tt_selection_context *c)
{
    // The best vertex, depth and proximity are not cleared here, but the candidates are freed, so
    // a caller who wants them has to take them first.
    free_candidate_list(take_detail_candidates(c->detail));
    c->detail.item = nullptr;
    c->detail.sub_item = -1;
}

/* The common start of a test: no candidates, no sub-item, no best vertex,
 * the budget from the internal limit of polylines. */
void common_start(tt_selection_context *c, tt_net_rendition *r)
{
    tt_selection_detail &d = c->detail;
    // With a detailed pass under way the test was reached from inside it, and a reset would throw
    // away that pass's candidates and best finding.
    if (!d.item) {
        free_candidate_list(take_detail_candidates(d));
        d.sub_item = -1;
        d.best_vertex = -1;
        d.candidate_budget = polyline_limit(r);
    }
}

/* ---- device points of an item ---- */

/* A point of the item's own coordinates in device coordinates; false
 * behind the eye (w <= 0 under perspective). */
bool to_device(const tt_net_rendition *r, const float *p, float out[3])
{
    // Without a usable matrix the point is passed through unchanged and counts as a device point.
    const tt_transform_rendition *t = r->transform;
    if (t->projection_mode == PROJECTION_MODE_IDENTITY || !t->complete) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        return true;
    }
    const float *m = t->complete->elements;
    // The translation sits in elements 12 to 14, and w is formed from elements 3, 7, 11 and 15.
    out[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    out[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
        // w is tested before the division: 0 would divide by zero, and a negative w would mirror
        // the point to the front of the eye.
        const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        if (w <= 0.0f)
            return false;
        out[0] /= w, out[1] /= w, out[2] /= w;
    }
    return true;
}

/* The point list of a line, polyline, polygon or area light. */
bool item_points(tt_object_header *item, const float **points, int32_t *count)
{
    // Lines, polylines and polygons are all read through the polyline record. A NURBS curve gives
    // its tessellation, which may still be null or empty, so callers have to check what they get.
    switch (item->type) {
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_POLYGON: {
        auto *line = reinterpret_cast<tt_polyline *>(item);
        *points = line->points;
        *count = line->point_count;
        return true;
    }
    case TYPE_LIGHT: {
        auto *light = reinterpret_cast<tt_light *>(item);
        // Lights of other kinds have no outline to measure.
        if (light->kind != LIGHT_AREA)
            return false;
        *points = light->points;
        *count = light->point_count;
        return true;
    }
    case TYPE_NURBS_CURVE: {
        auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
        *points = curve->tessellation;
        *count = curve->tessellation_count;
        return true;
    }
    default:
        return false;
    }
}

/* The segment of the detailed-pass item nearest to the selection point,
 * as its smaller end index, for a triangle of a decomposed line that
 * arrives with no sub-item: the vertex the callers report. 0 for items
 * without a point list of their own. */
int32_t nearest_item_segment(tt_net_rendition *r, tt_selection_context *c, tt_object_header *item)
{
    const float *points = nullptr;
    int32_t count = 0;
    if (!item || !item_points(item, &points, &count) || count < 2 || !points)
        return 0;
    // The item's points are in its own coordinates, so this frame needs the matrix, unlike the
    // frame of the triangles that led here.
    measuring m;
    fill_frame(r, c, true, &m);
    // The limits are opened and the cutting planes dropped because the triangle has already been
    // hit. What is asked now is which segment is nearest, even if it lies outside the search
    // radius, as the middle of a wide line's edge can.
    m.frame.radius2 = 1e30f;
    for (int i = 0; i < 4; ++i)
        m.frame.box[i] = m.frame.window[i];
    m.frame.depth[0] = -1e30f;
    m.frame.depth[1] = 1e30f;
    m.frame.set_count = 0;
    tt_point_list_hit hit;
    if (!measure_point_list(m.frame, count, points, false, false, nullptr, &hit))
        return 0;
    // The hit names both ends of the segment in either order; for the ends 6 and 5 the answer is
    // 5.
    return std::min(hit.vertex, hit.edge);
}

/* Guards of the detailed pass's line catcher: pieces handed back by the
 * clipper, and the thin pieces of a decomposed wide line, are measured
 * as they come. */
thread_local int32_t detail_clipping = 0;
// Counters for each thread, raised around the call that splits a line and lowered after it. A
// raised counter keeps the pieces from being split again without end.
thread_local int32_t detail_decomposing = 0;

/* ---- the hit tests ---- */

/* Measures a point list for a test: the visibility check, then the
 * engine; the collector takes the candidates of lines. */
bool measure_item_points(tt_net_rendition *r, tt_selection_context *c, tt_object_header *item, int32_t count,
                         const float *points, bool closed, bool filled, tt_candidate_collector *collector,
                         tt_point_list_hit *hit)
{
    // An empty list is refused before the visibility check, so nothing is drawn for it.
    if (count <= 0 || !points)
        return false;
    // A text selection goes without the visibility check. For the others the check comes first,
    // and a hidden item is not measured at all.
    if (!r->display->text_selection &&
        !passes_visibility_check(r, c, [&](const tt_driver_actions *table) {
            draw_point_list(r, table, count, points, closed, filled);
        }))
        return false;
    measuring m;
    fill_frame(r, c, true, &m);
    // A filled area gets its plane from the item. Four zeros mean there is none to use, and the
    // frame then keeps no plane.
    if (item && closed && filled) {
        geometry_plane(r, item, m.plane);
        if (m.plane[0] != 0.0f || m.plane[1] != 0.0f || m.plane[2] != 0.0f || m.plane[3] != 0.0f)
            m.frame.plane = m.plane;
    }
    return measure_point_list(m.frame, count, points, closed, filled, collector, hit);
}

/* The three defining points of a circle-family item or arc in its own
 * coordinates; false for kinds without them. */
bool defining_points(tt_object_header *item, float out[9])
{
    // The results serve as places to compare with the selection point, see conic_offsets. They are
    // in the item's own coordinates, three floats a point.
    const bool compact = (item->flags & OBJECT_COMPACT) != 0;
    // Angles of compact records are fractions of a turn: 0.25 is 90 degrees and gives (cx, cy +
    // radius).
    auto around = [&](float cx, float cy, float radius, float turns, float *p) {
        const double a = 2.0 * M_PI * static_cast<double>(turns);
        p[0] = cx + radius * static_cast<float>(std::cos(a));
        p[1] = cy + radius * static_cast<float>(std::sin(a));
        p[2] = 0.0f;
    };
    switch (item->type) {
    case TYPE_CIRCLE: {
        auto *circle = reinterpret_cast<tt_circle *>(item);
        if (compact) {
            const float cx = circle->compact.centre_x, cy = circle->compact.centre_y, rad = circle->compact.radius;
            // The points at 0, 90 and 180 degrees: centre (2, 3) and radius 5 give (7, 3), (2, 8)
            // and (-3, 3).
            const float at[9] = {cx + rad, cy, 0.0f, cx, cy + rad, 0.0f, cx - rad, cy, 0.0f};
            std::memcpy(out, at, sizeof at);
        } else {
            std::memcpy(out, circle->full.points, 9 * sizeof(float));
        }
        return true;
    }
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_CIRCULAR_ARC: {
        auto *arc = reinterpret_cast<tt_circular_arc *>(item);
        // The degenerate flag is tested before the compact one, because such an arc keeps its
        // points in a layout of its own.
        if (item->type == TYPE_CIRCULAR_ARC && (item->flags & ARC_DEGENERATE)) {
            std::memcpy(out, arc->degenerate.points, 9 * sizeof(float));
        } else if (compact) {
            const float cx = arc->compact.centre_x, cy = arc->compact.centre_y, rad = arc->compact.radius;
            const float s = arc->compact.start, e = arc->compact.extent;
            // Start, middle and end of the arc: a start of 0.25 with an extent of 0.5 gives points
            // at 0.25, 0.5 and 0.75 of a turn.
            around(cx, cy, rad, s, out);
            around(cx, cy, rad, s + e / 2.0f, out + 3);
            around(cx, cy, rad, s + e, out + 6);
        } else {
            std::memcpy(out, arc->full.points, 9 * sizeof(float));
        }
        return true;
    }
    case TYPE_ELLIPSE:
    case TYPE_ELLIPTICAL_ARC: {
        auto *ellipse = reinterpret_cast<tt_ellipse *>(item);
        // The ellipse kinds give the centre and the ends of the two axes, so the first point need
        // not lie on the curve.
        std::memcpy(out, ellipse->centre, 3 * sizeof(float));
        std::memcpy(out + 3, ellipse->major_point, 3 * sizeof(float));
        std::memcpy(out + 6, ellipse->minor_point, 3 * sizeof(float));
        return true;
    }
    default:
        return false;
    }
}

/* Offsets 1 and 2 of a conic from its defining points; false when one of
 * them lies behind the eye. */
bool conic_offsets(tt_net_rendition *r, tt_selection_context *c, tt_object_header *item, int32_t *first,
                   int32_t *second)
{
    // One point behind the eye is enough to give up, since the three distances are compared with
    // each other. The callers then record no hit, even though the curve itself was measured as
    // one.
    float points[9];
    if (!defining_points(item, points))
        return false;
    float d[3];
    for (int i = 0; i < 3; ++i) {
        float p[3];
        if (!to_device(r, points + 3 * i, p))
            return false;
        // Squared distances on the screen will do, because they are only ranked; depth plays no
        // part.
        const float dx = p[0] - c->pixel_x, dy = p[1] - c->pixel_y;
        d[i] = dx * dx + dy * dy;
    }
    nearest_defining_points(d[0], d[1], d[2], first, second);
    return true;
}

/* The centre and the two axes of a circle or a circular chord or wedge:
 * a compact record lies in z = 0 with axes of its radius along x and y. */
template <class Record> void circle_frame(const Record *record, bool compact, float *centre, float *a1, float *a2)
{
    // The template works for both record types because they use the same names for their compact
    // and full layouts. For a full record the stored axes are copied as they are, whatever their
    // length.
    if (compact) {
        const float rad = record->compact.radius;
        const float c0[3] = {record->compact.centre_x, record->compact.centre_y, 0.0f};
        const float x[3] = {rad, 0.0f, 0.0f}, y[3] = {0.0f, rad, 0.0f};
        std::memcpy(centre, c0, sizeof c0);
        std::memcpy(a1, x, sizeof x);
        std::memcpy(a2, y, sizeof y);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        centre[i] = record->full.centre[i];
        a1[i] = record->full.axis1[i];
        a2[i] = record->full.axis2[i];
    }
}

/* An elliptical arc of a whole turn over a conic's centre and axes: what
 * the detailed pass draws of a conic whose faces are not selectable. */
bool outline_arc(tt_object_header *item, tt_ellipse *arc)
{
    // The record is the caller's and holds no memory of its own. Clearing it first matters for the
    // fields not set below, such as the plane of a conic without a usable normal.
    std::memset(arc, 0, sizeof *arc);
    arc->geometry.header.reference_count = 1;
    arc->geometry.header.type = TYPE_ELLIPTICAL_ARC;
    // Only the out-of-plane flag is carried over. The compact flag must not be, since the new
    // record is filled with explicit centre and axes.
    arc->geometry.header.flags = item->flags & GEOMETRY_OUT_OF_PLANE;
    float centre[3], a1[3], a2[3];
    switch (item->type) {
    case TYPE_CIRCLE:
        circle_frame(reinterpret_cast<const tt_circle *>(item), (item->flags & OBJECT_COMPACT) != 0, centre, a1, a2);
        break;
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
        circle_frame(reinterpret_cast<const tt_circular_arc *>(item), (item->flags & OBJECT_COMPACT) != 0, centre, a1,
                     a2);
        break;
    case TYPE_ELLIPSE: {
        auto *ellipse = reinterpret_cast<tt_ellipse *>(item);
        // The copy brings the ellipse's links and attributes along, so these are cleared: the
        // stack record must not look like a member of the ellipse's list or share its attributes.
        std::memcpy(arc, ellipse, sizeof *arc);
        arc->geometry.header.next = nullptr;
        arc->geometry.header.back = nullptr;
        arc->geometry.header.reference_count = 1;
        arc->geometry.header.type = TYPE_ELLIPTICAL_ARC;
        arc->geometry.attributes = nullptr;
        // Start and end are fractions of a turn, 0 to 1 being the whole outline.
        arc->start = 0.0f;
        arc->end = 1.0f;
        return true;
    }
    default:
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        arc->centre[i] = centre[i];
        arc->major_axis[i] = a1[i];
        arc->minor_axis[i] = a2[i];
        arc->major_point[i] = centre[i] + a1[i];
        arc->minor_point[i] = centre[i] + a2[i];
    }
    // The normal is the cross product of the axes: (2, 0, 0) and (0, 2, 0) give (0, 0, 4), which
    // is normalised to (0, 0, 1).
    const float n[3] = {a1[1] * a2[2] - a1[2] * a2[1], a1[2] * a2[0] - a1[0] * a2[2], a1[0] * a2[1] - a1[1] * a2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Axes that are parallel or zero have no normal; the division is skipped and the plane stays
    // all zero.
    if (len > 0.0f) {
        for (int i = 0; i < 3; ++i)
            arc->plane[i] = n[i] / len;
        // The fourth coefficient is chosen so that the centre satisfies the plane equation.
        arc->plane[3] = -(arc->plane[0] * centre[0] + arc->plane[1] * centre[1] + arc->plane[2] * centre[2]);
    }
    arc->start = 0.0f;
    arc->end = 1.0f;
    return true;
}

/* The tessellated points of a conic: a local buffer up to 512 points,
 * else a pool block, returned on every path. */
class conic_points {
public:
    conic_points(tt_net_rendition *r, tt_object_header *item)
    {
        // No segments means no points: count stays 0, which the user of the class has to test.
        const int32_t n = arc_segment_count(r, item);
        if (n <= 0)
            return;
        // Room for at least n + 4 points is kept, even where the item's own capacity would be
        // smaller.
        const int32_t capacity = std::max(arc_point_capacity(item, n), n + 4);
        points_ = local_;
        if (capacity > 512) {
            // Twelve bytes are three floats, so 600 points take 7200 bytes. The size also marks
            // that a pool block is held: it stays 0 for the local buffer, and the destructor goes
            // by it.
            pool_bytes_ = static_cast<size_t>(capacity) * 12;
            points_ = static_cast<float *>(pool_alloc(pool_bytes_));
        }
        count_ = generate_arc_points(r, item, n, points_);
    }
    ~conic_points()
    {
        if (pool_bytes_)
            pool_free(pool_bytes_, points_);
    }
    // A copy would point into the other object's local buffer or return the same pool block twice.
    conic_points(const conic_points &) = delete;
    conic_points &operator=(const conic_points &) = delete;
    int32_t count() const { return count_; }
    const float *points() const { return points_; }

private:
    float local_[512 * 3];
    float *points_ = nullptr;
    size_t pool_bytes_ = 0;
    int32_t count_ = 0;
};

/* Measures a conic's tessellation directly or through the detailed pass;
 * answers the hit's depth and proximity. */
bool measure_conic(tt_net_rendition *r, tt_selection_context *c, tt_object_header *item, bool closed, bool filled,
                   float *depth, float *proximity)
{
    // The tessellation is made before the route is chosen, so a conic that yields no points is no
    // hit in the detailed pass either, although that pass draws the item afresh.
    conic_points points(r, item);
    if (points.count() <= 0)
        return false;
    if (detail_selection(r)) {
        begin_detail(c, r, item, -1);
        tt_ellipse arc;
        // With its faces not selectable a closed conic is drawn as an outline, so that a point in
        // its interior does not count as a hit. If outline_arc cannot make one, the item itself is
        // drawn.
        if (closed && !filled && outline_arc(item, &arc))
            default_draw_3d_conic(r, &arc.geometry.header);
        else
            default_draw_3d_conic(r, item);
        // The catchers have left their finding in the context. Depth and proximity are written
        // here even when nothing was found, while the direct route below leaves them untouched in
        // that case, so they count only with a true answer.
        const bool found = c->detail.best_vertex >= 0;
        *depth = c->detail.best_depth;
        *proximity = c->detail.best_proximity;
        end_detail(c);
        return found;
    }
    tt_point_list_hit hit;
    if (!measure_item_points(r, c, item, points.count(), points.points(), closed, filled, nullptr, &hit))
        return false;
    *depth = hit.depth;
    *proximity = hit.proximity;
    return true;
}

} // namespace

// The kind is passed through to the hit, so the caller decides what the position stands for. An
// item without a usable transform mode records nothing.
void select_point_position(tt_net_rendition *rendition, tt_object_header *item, uint32_t kind, const float point[3])
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || !point)
        return;
    const tt_transform_rendition *t = rendition->transform;
    float device[3];
    // Only the identity and the affine mode are handled; under the others the function returns
    // without a hit. That is why no division by w appears here.
    if (t->projection_mode == PROJECTION_MODE_IDENTITY) {
        device[0] = point[0], device[1] = point[1], device[2] = point[2];
    } else if (t->projection_mode == PROJECTION_MODE_AFFINE_DEPTH && t->complete) {
        const float *m = t->complete->elements;
        device[0] = point[0] * m[0] + point[1] * m[4] + point[2] * m[8] + m[12];
        device[1] = point[0] * m[1] + point[1] * m[5] + point[2] * m[9] + m[13];
        device[2] = point[0] * m[2] + point[1] * m[6] + point[2] * m[10] + m[14];
    } else {
        return;
    }
    measuring m;
    // The point was taken to device space above, so the frame is filled without the matrix.
    fill_frame(rendition, c, false, &m);
    float proximity = 0.0f;
    // The acceptance test is cheap and comes before the visibility check, so that a point outside
    // the search area is not drawn.
    if (!accept_device_point(m.frame, device, &proximity))
        return;
    if (!passes_visibility_check(rendition, c, [&](const tt_driver_actions *table) {
            const tt_dc_point dot{device[0], device[1], device[2]};
            if (table->draw_dc_dots)
                table->draw_dc_dots(rendition, 1, &dot);
        }))
        return;
    // A single position has no vertex or edge numbers, so the offsets are 0; the depth is the
    // device z.
    record_selection_hit(rendition, item, 0, 0, 0, device[2], proximity, kind, nullptr);
}

// Measures without a visibility check and without recording. Without a hit, vertex and edge are
// -1, proximity is the context's limit and depth is not written.
bool point_list_proximity(tt_net_rendition *rendition, tt_object_header *item, int32_t count, const float *points,
                          bool closed, bool filled, int32_t *vertex, int32_t *edge, float *proximity, float *depth)
{
    tt_selection_context *c = context_of(rendition);
    *vertex = *edge = -1;
    if (!c)
        return false;
    *proximity = c->proximity_limit;
    measuring m;
    fill_frame(rendition, c, true, &m);
    if (item && closed && filled) {
        geometry_plane(rendition, item, m.plane);
        if (m.plane[0] != 0.0f || m.plane[1] != 0.0f || m.plane[2] != 0.0f || m.plane[3] != 0.0f)
            m.frame.plane = m.plane;
    }
    tt_candidate_collector stop;
    // Nothing is collected; the collector is there to hand the running candidate budget to the
    // engine.
    stop.collect = false;
    stop.budget = c->detail.candidate_budget;
    tt_point_list_hit hit;
    if (!measure_point_list(m.frame, count, points, closed, filled, &stop, &hit))
        return false;
    *vertex = hit.vertex, *edge = hit.edge, *proximity = hit.proximity, *depth = hit.depth;
    return true;
}

// The form of point_list_proximity for callers whose points have not been through the visibility
// check. The display is passed separately and serves to recognise a text selection, which skips
// the check. An empty list or a hidden one answers false, with vertex and edge at -1.
bool visible_point_list_proximity(tt_net_rendition *rendition, tt_display *display, tt_object_header *item,
                                  int32_t count, const float *points, bool closed, bool filled, int32_t *vertex,
                                  int32_t *edge, float *proximity, float *depth)
{
    tt_selection_context *c = context_of(rendition);
    *vertex = *edge = -1;
    if (!c || count <= 0 || !points)
        return false;
    if (!(display && display->text_selection) &&
        !passes_visibility_check(rendition, c, [&](const tt_driver_actions *table) {
            draw_point_list(rendition, table, count, points, closed, filled);
        }))
        return false;
    return point_list_proximity(rendition, item, count, points, closed, filled, vertex, edge, proximity, depth);
}

// Measures points already in device space and, while a detailed pass runs, folds the result into
// the context. During such a pass a hit on an open list answers false, because the answer is then
// `closed`; the outputs and the context hold the hit all the same. Callers in a pass should read
// the context, not the answer.
bool dc_point_list_proximity(tt_net_rendition *rendition, int32_t count, const float *points, bool closed,
                             bool filled, int32_t *vertex, int32_t *edge, float *proximity, float *depth)
{
    tt_selection_context *c = context_of(rendition);
    *vertex = *edge = -1;
    if (!c || count <= 0 || !points)
        return false;
    tt_selection_detail &d = c->detail;
    measuring m;
    fill_frame(rendition, c, false, &m);
    const int32_t limit = polyline_limit(rendition);
    tt_candidate_collector collector;
    collector.budget = d.candidate_budget;
    // Candidates are collected only for a detailed pass without a sub-item and with budget left;
    // otherwise the collector just carries the budget.
    collector.collect = d.item && d.sub_item < 0 && d.candidate_budget > 0;
    if (collector.collect)
        collector.limit = collector.budget = std::max(1, limit - d.candidate_count);
    tt_point_list_hit hit;
    const bool found = measure_point_list(m.frame, count, points, closed, filled, &collector, &hit);
    // The candidates pass through the context's own list, which joins repeated edges and keeps the
    // count over several calls.
    for (const tt_point_candidate &p : collector.list)
        add_detail_candidate(d, limit, p.vertex, p.edge, p.proximity, p.depth);
    if (!found)
        return false;
    *vertex = hit.vertex, *edge = hit.edge, *proximity = hit.proximity, *depth = hit.depth;
    // Outside a detailed pass the outputs are the whole result and the context stays as it was.
    if (!d.item)
        return true;
    note_detail_hit(d, hit.proximity, hit.depth);
    if (d.sub_item >= 0) {
        // With a sub-item the finding is the sub-item's number and not a segment. A hit inside the
        // area replaces an earlier one even if its proximity is no better, so among several the
        // last one counts.
        if (hit.inside || hit.proximity < d.best_proximity || d.best_vertex < 0) {
            d.best_proximity = hit.proximity;
            d.best_depth = hit.depth;
            d.best_vertex = d.sub_item;
        }
        return closed;
    }
    /* No sub-item: the segment itself is the finding. The nearest of all
     * the segments measured in this pass is kept. */
    if (d.best_vertex < 0 || hit.proximity < d.best_proximity) {
        d.edge_marker = -1;
        d.best_vertex = std::min(hit.vertex, hit.edge);
        d.best_depth = hit.depth;
        d.best_proximity = hit.proximity;
    }
    return closed;
}

// Adds the entry `index` to a hit record's candidates, with the record's current hit values. The
// answer is true only for a negative budget, and then nothing is added; a full list, a repeated
// entry and an added one all answer false.
bool record_selection_hit_entry(const tt_net_rendition *rendition, tt_selection_hit_record *record, int32_t index)
{
    if (!rendition || !record)
        return false;
    if (record->candidate_budget < 0)
        return true;
    if (record->candidate_budget == 0)
        return false;
    // Entries are told apart by their first offset alone, which is enough because the second is
    // always index + 1 here.
    for (const tt_selection_candidate *c = record->candidates; c; c = c->next)
        if (c->offsets[0] == index)
            return false;
    tt_selection_candidate *entry =
        new_selection_candidate(index, index + 1, -1, record->hit_proximity, record->hit_depth);
    if (record->candidate_tail)
        record->candidate_tail->next = entry;
    else
        record->candidates = entry;
    record->candidate_tail = entry;
    // The entry that reaches the limit is still kept; the budget of 0 turns away the ones after
    // it.
    if (++record->candidate_count >= polyline_limit(rendition))
        record->candidate_budget = 0;
    return false;
}

// Catches the polylines drawn while a detailed pass runs and measures them instead of showing
// them. A positive count is one connected line, a negative one separate segments of two points
// each. Lines that need clipping or splitting go through the drawing code and come back here, or
// to the triangle catcher, in pieces.
void detailed_selection_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !c->detail.item || count == 0 || !points)
        return;
    tt_selection_detail &d = c->detail;
    // A negative budget asks for the first finding only, so the rest of the item's lines are
    // passed over.
    if (d.candidate_budget < 0 && d.best_vertex >= 0)
        return;
    const tt_transform_rendition *t = rendition->transform;
    // Clipping comes before the style is looked at, so dashes and width are applied to the parts
    // left over. With the counter raised, the returned pieces skip this step.
    if (!detail_clipping && ((t->flags & TRANSFORM_CUTTING_PLANES) || t->clip_region)) {
        ++detail_clipping;
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
        --detail_clipping;
        return;
    }
    const tt_line_rendition *line = rendition->line;
    // A line is split when its style is not solid or when it is wider than one. The pixel weight
    // decides if it is not negative: 0 there with a weight of 3.0 still counts as thin.
    const bool styled = line && ((line->style && !(line->style->flags & LINE_STYLE_SOLID)) ||
                                 (line->pixel_weight >= 0 ? line->pixel_weight > 1 : line->weight > 1.0f));
    // The default drawing breaks the line up into pieces that really cover pixels, so a gap
    // between dashes is no hit. The raised counter lets thin pieces through to the measurement
    // below.
    if (styled && !detail_decomposing) {
        ++detail_decomposing;
        default_draw_dc_polyline(rendition, count, points);
        --detail_decomposing;
        return;
    }
    if (!passes_visibility_check(rendition, c, [&](const tt_driver_actions *) {
            default_draw_dc_polyline(rendition, count, points);
        }))
        return;
    // The cast below walks the points as a flat float array, three a point, which holds only
    // without padding.
    static_assert(sizeof(tt_dc_point) == 3 * sizeof(float), "device points are three floats");
    const auto *flat = reinterpret_cast<const float *>(points);
    int32_t v, e;
    float p, z;
    if (count > 0) {
        dc_point_list_proximity(rendition, count, flat, false, false, &v, &e, &p, &z);
    } else {
        // A count of -6 gives three segments, starting at floats 0, 6 and 12. An odd point left
        // over is ignored.
        for (int32_t i = 0; i < -count / 2; ++i) {
            dc_point_list_proximity(rendition, 2, flat + 6 * i, false, false, &v, &e, &p, &z);
            // The budget is looked at after each segment too, so a long list ends at its first
            // finding.
            if (d.candidate_budget < 0 && d.best_vertex >= 0)
                break;
        }
    }
}

// Catches triangles drawn during a detailed pass, such as the faces of an item or the pieces of a
// wide line. They are measured as filled areas, and the nearest one gives the item's best finding.
void detailed_selection_dc_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !c->detail.item || !points)
        return;
    // A positive count is a strip: 5 points make 3 triangles. A negative count is a list of
    // separate ones: -9 makes 3 as well. Fewer than three points give none.
    const int32_t triangles = count > 0 ? count - 2 : -count / 3;
    if (triangles <= 0)
        return;
    tt_selection_detail &d = c->detail;
    if (d.candidate_budget < 0 && d.best_vertex >= 0)
        return;
    /* Visual selection: the triangles are drawn through the table below
     * for the check, so that they can count. */
    if (!passes_visibility_check(rendition, c, [&](const tt_driver_actions *table) {
            if (table->draw_dc_polytriangle)
                table->draw_dc_polytriangle(rendition, count, points);
        }))
        return;
    measuring m;
    fill_frame(rendition, c, false, &m);
    for (int32_t i = 0; i < triangles; ++i) {
        float corners[9];
        for (int k = 0; k < 3; ++k) {
            // Triangle i starts at point i in a strip and at point 3 * i in a list. Winding is not
            // corrected for the odd triangles of a strip.
            const tt_dc_point &q = count > 0 ? points[i + k] : points[3 * i + k];
            corners[3 * k] = q.x, corners[3 * k + 1] = q.y, corners[3 * k + 2] = q.z;
        }
        tt_point_list_hit hit;
        if (!measure_point_list(m.frame, 3, corners, true, true, nullptr, &hit))
            continue;
        // Noted for each triangle hit, even if it does not beat the best, because the flush's own
        // values are kept apart from the best of the pass.
        note_detail_hit(d, hit.proximity, hit.depth);
        if (d.best_vertex < 0 || hit.proximity < d.best_proximity) {
            d.best_proximity = hit.proximity;
            d.best_depth = hit.depth;
            // Looking up the nearest segment measures the whole item again, so it is done only for
            // a triangle that improves the finding.
            d.best_vertex = d.sub_item >= 0 ? d.sub_item : nearest_item_segment(rendition, c, d.item);
            if (d.candidate_budget < 0)
                return;
        }
    }
}

// Handles lines, polylines, polygons and area lights; other kinds and NURBS curves are turned
// away. Lines can take the detailed route, where they are drawn into the catchers above. The rest
// is measured directly from the stored points.
void select_polyline_or_polygon(tt_net_rendition *rendition, tt_object_header *item, int32_t faces_selectable)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item)
        return;
    const float *points = nullptr;
    int32_t count = 0;
    // item_points would also accept a NURBS curve, but its vertices are those of the tessellation
    // and need the mapping done in select_nurbs_curve.
    if (!item_points(item, &points, &count) || item->type == TYPE_NURBS_CURVE)
        return;
    common_start(c, rendition);
    const bool line = item->type == TYPE_LINE || item->type == TYPE_POLYLINE;
    if (line && detail_selection(rendition)) {
        begin_detail(c, rendition, item, -1);
        default_draw_3d_polyline(rendition, item);
        const int32_t v = c->detail.best_vertex;
        // The candidates are taken out while the hit is recorded, before end_detail would free
        // them. The offsets are the segment's two ends, v and v + 1.
        if (v >= 0 && !rendition->display->text_selection)
            record_selection_hit(rendition, item, v, v + 1, 0, c->detail.best_depth, c->detail.best_proximity,
                                 SELECTION_HIT_LINES, take_detail_candidates(c->detail));
        end_detail(c);
        return;
    }
    const bool polygon = item->type == TYPE_POLYGON;
    // A polygon whose faces are not selectable is still closed but measured as an outline, so a
    // point in its middle is then no hit unless an edge is near.
    const bool filled = polygon && faces_selectable != 0;
    tt_candidate_collector collector;
    collector.budget = collector.limit = polyline_limit(rendition);
    collector.collect = line;
    tt_point_list_hit hit;
    if (!measure_item_points(rendition, c, item, count, points, polygon, filled, &collector, &hit))
        return;
    // A text selection wants only the nearest proximity and depth; no hit is recorded for the
    // single strokes.
    if (rendition->display->text_selection) {
        text_selection_update(rendition->display, hit.proximity, hit.depth);
        return;
    }
    uint32_t kind = SELECTION_HIT_LINES;
    if (polygon)
        kind = filled && hit.proximity == 0.0f ? SELECTION_HIT_FACES : SELECTION_HIT_EDGES;
    else if (item->type == TYPE_LIGHT)
        kind = SELECTION_HIT_LIGHTS;
    record_selection_hit(rendition, item, hit.vertex, hit.edge, 0, hit.depth, hit.proximity, kind,
                         line ? candidate_list(collector) : nullptr);
}

// Measures the curve's tessellation and reports the control point nearest to the vertex hit, since
// the tessellation's own numbers mean nothing to the user of the curve.
void select_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_NURBS_CURVE)
        return;
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
    // The tessellation is made on demand and stays with the curve, so later tests find it there.
    if (!curve->tessellation || curve->tessellation_count <= 0) {
        tt_polyline made{};
        tessellate_nurbs_curve(curve, rendition, &made);
        if (!made.points || made.point_count <= 0) {
            // An array without points is still a block to give back, with the size it was
            // allocated for: capacity times 12 bytes.
            if (made.points)
                pool_free(static_cast<size_t>(made.point_capacity) * 12, made.points);
            return;
        }
        // The old tessellation is cleared before the new fields are set. From then on the curve
        // owns the array, and `made` is simply dropped.
        clear_nurbs_curve_tessellation(curve);
        curve->tessellation = made.points;
        curve->tessellation_count = made.point_count;
        curve->tessellation_capacity = made.point_capacity;
    }
    common_start(c, rendition);
    int32_t vertex;
    float depth, proximity;
    tt_selection_candidate *candidates = nullptr;
    uint32_t kind = SELECTION_HIT_EDGES;
    if (detail_selection(rendition)) {
        begin_detail(c, rendition, item, -1);
        default_draw_3d_nurbs_curve(rendition, item);
        vertex = c->detail.best_vertex;
        depth = c->detail.best_depth;
        proximity = c->detail.best_proximity;
        // Taken before end_detail, which frees what is left. Without a finding the candidates stay
        // behind and are freed there.
        if (vertex >= 0)
            candidates = take_detail_candidates(c->detail);
        end_detail(c);
        kind = SELECTION_HIT_LINES;
    } else {
        tt_point_list_hit hit;
        if (!measure_item_points(rendition, c, item, curve->tessellation_count, curve->tessellation, false, false,
                                 nullptr, &hit))
            return;
        vertex = hit.vertex, depth = hit.depth, proximity = hit.proximity;
    }
    // The vertex indexes the tessellation below, so it must lie within it. In the detailed pass it
    // comes from what was drawn, not from this array. The candidates were already taken over and
    // have to be freed here.
    if (vertex < 0 || vertex >= curve->tessellation_count) {
        free_candidate_list(candidates);
        return;
    }
    // Three floats a point, so vertex 4 starts at float 12.
    const int32_t control =
        nearest_control_point(curve->control_points, curve->control_point_count, curve->tessellation + 3 * vertex);
    // Only the first offset carries a number; the -1 values say that there is no second point or
    // edge.
    record_selection_hit(rendition, item, control, -1, -1, depth, proximity, kind, candidates);
}

// Serves the closed conics. The curve is measured first, and only after a hit are the two reported
// offsets worked out from the defining points, not from the tessellation, whose numbering depends
// on the segment count.
void select_circle_family(tt_net_rendition *rendition, tt_object_header *item, int32_t faces_selectable)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item)
        return;
    common_start(c, rendition);
    const bool filled = faces_selectable != 0;
    float depth = 0.0f, proximity = 0.0f;
    if (!measure_conic(rendition, c, item, true, filled, &depth, &proximity))
        return;
    int32_t first, second;
    if (!conic_offsets(rendition, c, item, &first, &second))
        return;
    // As with polygons, a face hit needs faces to be selectable and a proximity of exactly 0;
    // otherwise the hit is one on the edge.
    const uint32_t kind = filled && proximity == 0.0f ? SELECTION_HIT_FACES : SELECTION_HIT_EDGES;
    record_selection_hit(rendition, item, first, second, 0, depth, proximity, kind, nullptr);
}

// Arcs are open curves, so they are measured unfilled and reported as line hits. A circular arc
// marked degenerate is treated as a polyline through its three points.
void select_arc(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item)
        return;
    common_start(c, rendition);
    if (item->type == TYPE_CIRCULAR_ARC && (item->flags & ARC_DEGENERATE)) {
        auto *arc = reinterpret_cast<tt_circular_arc *>(item);
        if (detail_selection(rendition)) {
            // The same order as for polylines: begin, draw, record with the candidates taken out,
            // end. The end is reached with or without a finding.
            begin_detail(c, rendition, item, -1);
            default_draw_3d_conic(rendition, item);
            const int32_t v = c->detail.best_vertex;
            if (v >= 0)
                record_selection_hit(rendition, item, v, v + 1, 0, c->detail.best_depth, c->detail.best_proximity,
                                     SELECTION_HIT_LINES, take_detail_candidates(c->detail));
            end_detail(c);
            return;
        }
        tt_candidate_collector collector;
        collector.budget = collector.limit = polyline_limit(rendition);
        tt_point_list_hit hit;
        if (!measure_item_points(rendition, c, item, 3, arc->degenerate.points, false, false, &collector, &hit))
            return;
        // Here the offsets are the ends of the segment hit, 0 to 2, and not the nearest defining
        // points as for a true arc.
        record_selection_hit(rendition, item, hit.vertex, hit.edge, 0, hit.depth, hit.proximity,
                             SELECTION_HIT_LINES, candidate_list(collector));
        return;
    }
    float depth = 0.0f, proximity = 0.0f;
    if (!measure_conic(rendition, c, item, false, false, &depth, &proximity))
        return;
    int32_t first, second;
    if (!conic_offsets(rendition, c, item, &first, &second))
        return;
    record_selection_hit(rendition, item, first, second, 0, depth, proximity, SELECTION_HIT_LINES, nullptr);
}

// Gives other tests the same frame the tests here use. The caller supplies the plane arrays as
// well and must keep them alive and unchanged while it uses the frame.
bool fill_selection_frame(const tt_net_rendition *rendition, bool object_space, tt_proximity_frame *frame,
                          tt_plane_set_arrays *planes)
{
    const tt_selection_context *c = context_of(rendition);
    if (!c || !frame || !planes)
        return false;
    measuring m;
    fill_frame(rendition, c, object_space, &m);
    *planes = std::move(m.planes);
    *frame = m.frame;
    // The arrays have moved to the caller, so the pointer and count are taken anew from there.
    // Without sets the pointer is null.
    frame->sets = planes->sets.empty() ? nullptr : planes->sets.data();
    frame->set_count = static_cast<int32_t>(planes->sets.size());
    // A plane belongs to one item, and a pointer to the local one would dangle after the return;
    // the caller sets its own if it has one.
    frame->plane = nullptr;
    return true;
}

// The check for tests outside, with a plain function and a data pointer in place of a template.
// Without a context the answer is false. Outside visual selection it is true and `draw` is not
// called, so `draw` must not do work the caller relies on.
bool selection_visibility_check(tt_net_rendition *rendition,
                                void (*draw)(tt_net_rendition *, const tt_driver_actions *, void *), void *data)
{
    tt_selection_context *c = context_of(rendition);
    if (!c)
        return false;
    return passes_visibility_check(rendition, c,
                                   [&](const tt_driver_actions *table) { draw(rendition, table, data); });
}
