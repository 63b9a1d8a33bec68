/*
 * bezier_forms.cpp - the standard NURBS curve action and the Bezier forms
 * of curves (see bezier_forms.h).
 *
 * Relies on the curve tessellator of geometry/nurbs_tessellation, the
 * conic records of database/geometry_records.h, the rendition's geometry,
 * line and transform parts, and the 3D polyline slot of the table in use.
 */
#include "draw/bezier_forms.h"

#include <cmath>
#include <cstring>

#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "update/fan_out.h"
#include "draw/styled_polyline.h"
#include "geometry/nurbs_curves.h"
#include "update/nurbs_rendition.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_3D_POLYLINE = 21;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

// Either bit means the line style puts something on inner vertices, which is what
// default_draw_3d_nurbs_curve has to suppress.
constexpr uint32_t STYLE_MIDDLES_OR_JOINS = LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_JOIN;
// In the comparisons of ellipse_arc_to_bezier this is a fraction of a turn; inside its floor calls
// the value is already multiplied by 4, so there it is a fraction of a quarter.
constexpr float QUARTER_TOLERANCE = 0.00001f;
// Compared with the sine of the angle between two directions, so the lengths of the direction
// vectors do not matter.
constexpr float PARALLEL_LIMIT = 0.00001f;
constexpr double RADIANS_PER_DEGREE = 0.017453292;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);

// A missing rendition or geometry part counts as not view dependent, so nurbs_curve_polyline then
// uses and fills the curve's cache.
bool view_dependent(const tt_net_rendition *r) { return r && r->geometry && r->geometry->nurbs_view_dependent; }

void set3(float *out, float x, float y, float z)
{
    out[0] = x, out[1] = y, out[2] = z;
}

/* The point and tangent direction at fraction t of the 2D ellipse. */
void ellipse_at(const float *q, const float *u, const float *v, double t, float *point, float *tangent)
{
    // Fraction 0.25 is 90 degrees: cosine 0, sine 1, so the point is q + v and the tangent is -u.
    const double angle = 360.0 * t * RADIANS_PER_DEGREE;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    ellipse_point_2d(u, v, c, s, q, point);
    // The tangent is the derivative by angle and is not normalised; tangent_intersection_2d
    // divides by the lengths itself. Callers that want only the point pass null.
    if (tangent)
        set3(tangent, -u[0] * s + v[0] * c, -u[1] * s + v[1] * c, 0.0f);
}

} // namespace

/* ---- NURBS curves ---- */

bool nurbs_curve_polyline(const tt_net_rendition *rendition, tt_nurbs_curve *curve, tt_polyline *out)
{
    if (!out)
        return false;
    // Cleared before the curve is looked at, so that after a false answer the record holds no
    // points and releasing it does nothing.
    std::memset(out, 0, sizeof *out);
    if (!curve || curve->control_point_count <= 0)
        return false;
    const bool dependent = view_dependent(rendition);
    // Cache hit: the record only borrows the curve's array, and the flag set below stops
    // release_nurbs_curve_polyline from freeing it. A view-dependent rendition skips this branch
    // even when the curve holds a tessellation, and leaves that one untouched.
    if (!dependent && curve->tessellation && curve->tessellation_count > 0) {
        out->geometry.header.reference_count = 1;
        out->geometry.header.type = TYPE_POLYLINE;
        out->geometry.header.flags = OBJECT_POINTS_NOT_OWNED;
        out->geometry.header.change_flags = curve->geometry.header.change_flags;
        out->points = curve->tessellation;
        out->point_count = curve->tessellation_count;
        out->point_capacity = curve->tessellation_capacity;
        return true;
    }
    tessellate_nurbs_curve(curve, rendition, out);
    out->geometry.header.change_flags = curve->geometry.header.change_flags;
    if (!out->points || out->point_count <= 0) {
        // Gives back an array that came without any points and zeroes the counts, so a false
        // answer leaves nothing for the caller to free.
        release_nurbs_curve_polyline(out);
        return false;
    }
    // Ownership of the new array passes to the curve. The old tessellation is cleared before its
    // pointer is overwritten, and the flag goes on last; without it the caller's release would
    // free points the curve still refers to. A view-dependent result skips this and stays with the
    // caller.
    if (!dependent) {
        clear_nurbs_curve_tessellation(curve);
        curve->tessellation = out->points;
        curve->tessellation_count = out->point_count;
        curve->tessellation_capacity = out->point_capacity;
        out->geometry.header.flags |= OBJECT_POINTS_NOT_OWNED;
    }
    return true;
}

void release_nurbs_curve_polyline(tt_polyline *line)
{
    if (!line)
        return;
    // The size handed to the pool comes from the capacity, not the count, at 12 bytes (three
    // floats) a point: a capacity of 100 gives 1200 bytes. The capacity must therefore travel with
    // the pointer wherever the points are moved.
    if (line->points && !(line->geometry.header.flags & OBJECT_POINTS_NOT_OWNED))
        pool_free(static_cast<size_t>(line->point_capacity) * 12, line->points);
    // With the pointer and counts reset, a second release does nothing.
    line->points = nullptr;
    line->point_count = line->point_capacity = 0;
}

void default_draw_3d_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !rendition->display || !item || item->type != TYPE_NURBS_CURVE)
        return;
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
    if (curve->control_point_count <= 0)
        return;
    // The rendition drawn with: the caller's own unless the line part has to change. The
    // comparison at the end tells whether there is a clone to free.
    tt_net_rendition *r = rendition;
    // Tessellation vertices are no corners of the curve: no middle glyphs
    // and no joins there.
    const tt_line_rendition *line = rendition->line;
    if (line && !(line->draw_flags & LINE_DRAW_NO_MIDDLE) && line->style &&
        (line->style->flags & STYLE_MIDDLES_OR_JOINS)) {
        // The change is made on a clone so that the caller's rendition keeps its middle glyphs and
        // joins for whatever is drawn next.
        r = clone_net_rendition(rendition);
        // The copy is taken before the clone's reference to the old line part is dropped, because
        // the copy is made from that part.
        tt_line_rendition *copy = clone_line_rendition(r, r->line);
        copy->draw_flags |= LINE_DRAW_NO_MIDDLE;
        release_line_rendition(r->line);
        r->line = copy;
    }
    // A pool record, so that an action that keeps a reference keeps it
    // alive; the points stay with the curve when it caches them.
    auto *polyline = reinterpret_cast<tt_polyline *>(new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr));
    // Left uninitialised because nurbs_curve_polyline clears it first.
    tt_polyline made;
    if (nurbs_curve_polyline(r, curve, &made)) {
        // Only the ownership bit is taken over, since new_object has already set up the pool
        // record's own header. The points move to the pool record with their ownership state, so
        // `made` must not be released as well.
        polyline->geometry.header.flags = made.geometry.header.flags & OBJECT_POINTS_NOT_OWNED;
        polyline->geometry.header.change_flags = made.geometry.header.change_flags;
        polyline->points = made.points;
        polyline->point_count = made.point_count;
        polyline->point_capacity = made.point_capacity;
        // Exactly one routine draws: a callback bound for 3D polylines, else one bound for 3D
        // geometry in general, else the driver's own action.
        if (auto routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_POLYLINE)))
            routine(r, &polyline->geometry.header);
        else if (auto geometry = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY)))
            geometry(r, &polyline->geometry.header);
        else
            r->display->actions->draw_3d_polyline(r, &polyline->geometry.header);
    }
    // Reached also when the curve gave no points, because the record is made before the
    // tessellation is tried.
    release_reference(&polyline->geometry.header);
    if (r != rendition)
        free_net_rendition(r);
}

/* ---- Bezier forms ---- */

void polyline_to_bezier(float *out, const float *p, int32_t n)
{
    // With n = 2 the loop below does not run and four points come out: x values 0 and 4 give 0, 1,
    // 3, 4.
    if (!out || !p || n < 2)
        return;
    float *o = out;
    auto put = [&o](float x, float y, float z) {
        set3(o, x, y, z);
        o += 3;
    };
    put(p[0], p[1], p[2]);
    put(p[0] + (p[3] - p[0]) * 0.25f, p[1] + (p[4] - p[1]) * 0.25f, p[2] + (p[5] - p[2]) * 0.25f);
    for (int32_t i = 1; i + 1 < n; ++i) {
        const float *before = p + 3 * (i - 1), *at = p + 3 * i, *after = p + 3 * (i + 1);
        float d[3];
        // The two controls around an inner point lie at equal distances on one line through it, so
        // the pieces join without a kink. For x values 0, 4, 8 the step is (8 - 0) / 8 = 1, which
        // puts the controls at 3 and 5.
        for (int k = 0; k < 3; ++k)
            d[k] = (after[k] - before[k]) * 0.125f;
        put(at[0] - d[0], at[1] - d[1], at[2] - d[2]);
        put(at[0], at[1], at[2]);
        put(at[0] + d[0], at[1] + d[1], at[2] + d[2]);
    }
    const float *last = p + 3 * (n - 1), *previous = p + 3 * (n - 2);
    put(last[0] - (last[0] - previous[0]) * 0.25f, last[1] - (last[1] - previous[1]) * 0.25f,
        last[2] - (last[2] - previous[2]) * 0.25f);
    put(last[0], last[1], last[2]);
}

void conic_arc_frame(const tt_object_header *conic, tt_ellipse_frame *frame)
{
    if (!frame)
        return;
    // Cleared first, so a null conic, an unknown type or a degenerate arc leaves every field zero.
    std::memset(frame, 0, sizeof *frame);
    if (!conic)
        return;
    const int32_t type = conic->type;
    const bool compact = (conic->flags & OBJECT_COMPACT) != 0;
    // A compact record holds only a centre and a radius. Its frame lies in z = 0 with U along +x
    // and V along +y, so rising fractions turn from +x towards +y.
    auto planar = [frame](float x, float y, float r) {
        set3(frame->centre, x, y, 0.0f);
        set3(frame->major, r, 0.0f, 0.0f);
        set3(frame->minor, 0.0f, r, 0.0f);
        frame->plane[2] = -1.0f;
    };
    auto full = [frame](const float *centre, const float *plane, const float *a, const float *b) {
        std::memcpy(frame->centre, centre, sizeof frame->centre);
        std::memcpy(frame->plane, plane, sizeof frame->plane);
        std::memcpy(frame->major, a, sizeof frame->major);
        std::memcpy(frame->minor, b, sizeof frame->minor);
    };
    switch (type) {
    case TYPE_CIRCLE: {
        const auto *c = reinterpret_cast<const tt_circle *>(conic);
        if (compact)
            planar(c->compact.centre_x, c->compact.centre_y, c->compact.radius);
        else
            full(c->full.centre, c->full.plane, c->full.axis1, c->full.axis2);
        frame->start = 0.0f;
        frame->end = 1.0f;
        break;
    }
    case TYPE_CIRCULAR_ARC:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE: {
        const auto *c = reinterpret_cast<const tt_circular_arc *>(conic);
        if (conic->flags & ARC_DEGENERATE)
            break;
        if (compact) {
            planar(c->compact.centre_x, c->compact.centre_y, c->compact.radius);
            // A clockwise arc (negative span) is the same part of the
            // circle taken from its other end, so that no wrap through a
            // turn picks the rest of the circle instead.
            const float s = c->compact.start, span = c->compact.extent;
            // Start 0.1 with span -0.3 becomes the range -0.2 to 0.1, which the step below lifts
            // to 0.8 to 1.1.
            frame->start = span < 0.0f ? s + span : s;
            frame->end = span < 0.0f ? s : s + span;
            // Both ends move by a whole turn, which keeps the span and the part of the circle as
            // they are.
            if (frame->start < 0.0f) {
                frame->start += 1.0f;
                frame->end += 1.0f;
            }
        } else {
            full(c->full.centre, c->full.plane, c->full.axis1, c->full.axis2);
            frame->start = c->full.start;
            frame->end = c->full.start + c->full.extent;
        }
        break;
    }
    case TYPE_ELLIPSE:
    case TYPE_ELLIPTICAL_ARC: {
        const auto *e = reinterpret_cast<const tt_ellipse *>(conic);
        full(e->centre, e->plane, e->major_axis, e->minor_axis);
        // Both types are read through the same record, but the start and end fields are used only
        // for the arc; a whole ellipse is always 0 to 1.
        frame->start = type == TYPE_ELLIPSE ? 0.0f : e->start;
        frame->end = type == TYPE_ELLIPSE ? 1.0f : e->end;
        break;
    }
    default:
        break;
    }
}

void conic_to_device_bezier(const tt_net_rendition *rendition, const tt_object_header *conic, int32_t *count,
                            float *out)
{
    if (count)
        *count = 0;
    if (!rendition || !rendition->transform || !conic || !count || !out)
        return;
    tt_ellipse_frame frame;
    conic_arc_frame(conic, &frame);
    const tt_transform_rendition *t = rendition->transform;
    const bool perspective = t->projection_mode == PROJECTION_MODE_PERSPECTIVE ||
                             t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH;
    auto map = [&](const float *p, float *o) {
        // Without a matrix, or in identity mode, the coordinates are taken as device coordinates
        // already.
        if (!t->complete || t->projection_mode == PROJECTION_MODE_IDENTITY) {
            set3(o, p[0], p[1], 0.0f);
            return;
        }
        const float *m = t->complete->elements;
        float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        if (perspective) {
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            // A w of 0 leaves x and y undivided instead of producing infinities.
            if (w != 0.0f) {
                x /= w;
                y /= w;
            }
        }
        set3(o, x, y, 0.0f);
    };
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    float d[3], o[3], a[3], b[3];
    map(frame.centre, d);
    map(origin, o);
    map(frame.major, a);
    map(frame.minor, b);
    // U and V are directions, but map treats them as points and adds the translation; subtracting
    // the mapped origin takes it out again. Without perspective, m[0] = 3, m[12] = 100 and a major
    // axis of (2, 0, 0) give a = 106, o = 100 and so u = 6.
    const float u[3] = {a[0] - o[0], a[1] - o[1], 0.0f}, v[3] = {b[0] - o[0], b[1] - o[1], 0.0f};
    ellipse_arc_to_bezier(d, u, v, frame.start, frame.end, count, out);
}

void ellipse_point_2d(const float *u, const float *v, float cosine, float sine, const float *centre, float *out)
{
    set3(out, centre[0] + u[0] * cosine + v[0] * sine, centre[1] + u[1] * cosine + v[1] * sine, 0.0f);
}

void tangent_intersection_2d(const float *p0, const float *d0, const float *p1, const float *d1, float *out)
{
    const double l0 = std::hypot(double{d0[0]}, double{d0[1]}), l1 = std::hypot(double{d1[0]}, double{d1[1]});
    const double cross = double{d0[0]} * d1[1] - double{d0[1]} * d1[0];
    // The length tests come first so that the division by l0 * l1 never sees zero; written as
    // negations, they also catch NaN lengths.
    if (!(l0 > 0.0) || !(l1 > 0.0) || std::fabs(cross / (l0 * l1)) < PARALLEL_LIMIT) {
        set3(out, (p0[0] + p1[0]) * 0.5f, (p0[1] + p1[1]) * 0.5f, 0.0f);
        return;
    }
    // p0 + s d0 = p1 + t d1, solved for s.
    const double dx = double{p1[0]} - p0[0], dy = double{p1[1]} - p0[1];
    // For p0 (1, 0) with d0 (0, 1) and p1 (0, 1) with d1 (-1, 0): cross = 1, dx = -1, dy = 1, so s
    // = 1 and the lines meet at (1, 1).
    const double s = (dx * d1[1] - dy * d1[0]) / cross;
    set3(out, static_cast<float>(p0[0] + s * d0[0]), static_cast<float>(p0[1] + s * d0[1]), 0.0f);
}

void bezier_quadrant(const float *q, const float *u, const float *v, int32_t quadrant, float *out)
{
    const float k = BEZIER_CIRCLE_CONSTANT;
    // Per quadrant: the axis vector it starts on (sign of U, sign of V)
    // and the one it ends on.
    static const float from[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again: -1 becomes 3.
    const int32_t i = ((quadrant % 4) + 4) % 4;
    const float *s = from[i], *e = from[(i + 1) % 4];
    for (int d = 0; d < 2; ++d) {
        // Offsets from the centre to the ends of the quarter; each control leaves its end parallel
        // to the other offset. With unit axes, quadrant 1 runs from (0, 1) to (-1, 0) with
        // controls (-0.552, 1) and (-1, 0.552). The start point itself is not written, as it is
        // the end of the piece before.
        const float start = s[0] * u[d] + s[1] * v[d];
        const float end = e[0] * u[d] + e[1] * v[d];
        out[d] = q[d] + start + k * end;
        out[3 + d] = q[d] + k * start + end;
        out[6 + d] = q[d] + end;
    }
    out[2] = out[5] = out[8] = 0.0f;
}

void bezier_partial_arc(const float *q, const float *u, const float *v, float a, float b, float *out)
{
    float pa[3], ta[3], pb[3], tb[3], meet[3];
    ellipse_at(q, u, v, a, pa, ta);
    ellipse_at(q, u, v, b, pb, tb);
    // The fractions should lie at most a quarter apart: half a turn apart the tangents are
    // parallel, and the fallback midpoint would be the centre of the ellipse.
    tangent_intersection_2d(pa, ta, pb, tb, meet);
    const float k = BEZIER_CIRCLE_CONSTANT;
    // Each control goes the fraction k of the way from its end to the meeting point. For a whole
    // quarter of the unit circle, meeting at (1, 1), this gives (1, 0.552) and (0.552, 1), the
    // same as bezier_quadrant.
    set3(out, pa[0] + k * (meet[0] - pa[0]), pa[1] + k * (meet[1] - pa[1]), 0.0f);
    set3(out + 3, pb[0] + k * (meet[0] - pb[0]), pb[1] + k * (meet[1] - pb[1]), 0.0f);
    set3(out + 6, pb[0], pb[1], 0.0f);
}

void ellipse_arc_to_bezier(const float *q, const float *u, const float *v, float start, float end, int32_t *count,
                           float *out)
{
    if (!count || !out)
        return;
    // All 16 points (48 floats) are cleared whatever the arc, so the caller must provide the full
    // room even for a short one.
    std::memset(out, 0, sizeof(float) * 3 * ELLIPSE_BEZIER_POINTS);
    *count = 0;
    // Infinite or NaN fractions stop here, before they reach the floor and integer conversion that
    // pick the quarter.
    if (!q || !u || !v || !std::isfinite(start) || !std::isfinite(end))
        return;
    double s = start, e = end;
    // From 0.75 to 0.25 becomes 0.75 to 1.25, half a turn through fraction 0.
    if (e < s)
        e += 1.0;
    int32_t written = 0;
    // Only the exact range 0 to 1 takes this path: the start point and four quarters, 1 + 4 x 3 =
    // 13 points, the last one back at the start. A full turn that begins elsewhere goes through
    // the general steps below.
    if (s == 0.0 && e == 1.0) {
        set3(out, q[0] + u[0], q[1] + u[1], 0.0f);
        written = 1;
        for (int32_t quadrant = 0; quadrant < 4; ++quadrant, written += 3)
            bezier_quadrant(q, u, v, quadrant, out + 3 * written);
        *count = written;
        return;
    }
    if (e - s > 1.0)
        e = s + 1.0;  // never more than one turn: the output has room for five pieces
    // The pieces write only their controls and end, so the start point has to be placed once
    // beforehand.
    ellipse_at(q, u, v, s, out, nullptr);
    written = 1;
    // The largest case is a full turn starting inside a quarter, such as 0.1 to 1.1: a partial
    // piece, three whole quarters and a partial piece, 1 + 5 x 3 = 16 points, which just fits.
    auto piece_room = [&written] { return written + 3 <= ELLIPSE_BEZIER_POINTS; };
    const double tolerance = QUARTER_TOLERANCE;
    // The quarter holding s (a start on a boundary begins the next one).
    double boundary = std::floor(s * 4.0 + tolerance) * 0.25;
    double next = boundary + 0.25;
    // The whole arc fits in one quarter, so a single piece will do: start point plus three.
    if (e <= next + tolerance) {
        bezier_partial_arc(q, u, v, static_cast<float>(s), static_cast<float>(e), out + 3);
        *count = 4;
        return;
    }
    // Brings a start inside a quarter up to the boundary; a start already on one skips this, so
    // that no piece of almost no length is made. The arc 0.3 to 0.9 gets 0.3 to 0.5 here, the
    // whole quarter to 0.75 in the loop and the rest after it: 10 points.
    if (s > boundary + tolerance) {
        bezier_partial_arc(q, u, v, static_cast<float>(s), static_cast<float>(next), out + 3 * written);
        written += 3;
        boundary = next;
    }
    while (boundary + 0.25 <= e + tolerance && piece_room()) {
        // An arc that passes fraction 1 has quarter numbers of 4 and up, which the remainder
        // brings back: boundary 1.25 is number 5 and so quadrant 1.
        const int32_t quarter = static_cast<int32_t>(std::floor(boundary * 4.0 + tolerance));
        bezier_quadrant(q, u, v, quarter % 4, out + 3 * written);
        written += 3;
        boundary += 0.25;
    }
    // An end that falls on a boundary within the tolerance leaves nothing to add.
    if (e > boundary + tolerance && piece_room()) {
        bezier_partial_arc(q, u, v, static_cast<float>(boundary), static_cast<float>(e), out + 3 * written);
        written += 3;
    }
    *count = written;
}

namespace {

/* The standard action of the NURBS curve slot. */
struct bezier_forms_registration {
    // Runs while static objects are initialised, through the constant instance declared with the
    // type, so no explicit call is needed to fill the slot.
    bezier_forms_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_nurbs_curve, &default_draw_3d_nurbs_curve);
    }
} const bezier_forms_registration_instance;

} // namespace
