/*
 * conic_drawing.cpp - circles, ellipses and arcs: the native device path,
 * the segment count and the tessellation (see conic_drawing.h).
 *
 * A conic comes in one of three forms: the full form (centre, plane, two
 * axis vectors; circular kinds start at fraction 0 and keep the caller's
 * three points, whose first and last are the exact arc ends), the compact
 * planar form (centre x and y, radius, start and signed span in z = 0) and
 * the collinear circular arc (three points only). conic_view gathers what
 * the drawing needs of any of them, so that the routines below see one
 * shape.
 *
 * Relies on the rendition's transform, extent, geometry, line, face,
 * options and callback parts, the angle routines of database/name_utils
 * and the device-coordinate slots of the table in use. Temporary records
 * come from the pool and go back through release_reference.
 */
#include "draw/conic_drawing.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "update/draw_flags.h"
#include "update/fan_out.h"
#include "draw/styled_polyline.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_3D_POLYLINE = 21;
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

/* Line-style flags of a closed outline's glyphs and joins, of middle
 * glyphs and joins, and of every style the native path cannot draw. */
constexpr uint32_t STYLE_GLYPHS_OR_JOINS =
    LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH | LINE_STYLE_JOIN;
constexpr uint32_t STYLE_MIDDLES_OR_JOINS = LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_JOIN;
constexpr uint32_t LINE_DRAW_NO_GLYPHS = LINE_DRAW_NO_START | LINE_DRAW_NO_END | LINE_DRAW_NO_MIDDLE;

/* Colour work per face or vertex that the native path cannot do. */
constexpr uint32_t COLOR_PROCESSING_SWITCHES = RO_SWITCH_FACE_TRIANGLES | RO_SWITCH_ATMOSPHERIC;

// Used in fit_device_ellipse to turn the radians of std::acos into degrees before the division by
// 360 makes a fraction of a turn.
constexpr double RADIANS_PER_DEGREE = 0.017453292;
// Shortest part of a turn for which arc_segment_count still divides by the span; below it the arc
// becomes a single chord.
constexpr float FRACTION_TOLERANCE = 0.0001f;
/* Change word of a temporary record. */
constexpr uint32_t TEMPORARY_CHANGE_WORD = 268698;

/* What the drawing needs of a conic in any of its forms. */
struct conic_view {
    // The type decides the closed and circular flags. The defaults below describe a unit circle in
    // z = 0 and stay in force wherever view_of returns before filling a field, as it does for
    // collinear arcs.
    int32_t type = 0;
    bool planar = false;      // compact form
    bool collinear = false;   // a circular arc of three collinear points
    bool circular = false;    // circle, arc, chord, wedge
    bool closed = false;      // circle, ellipse
    float centre[3] = {0, 0, 0};
    float a[3] = {1, 0, 0};
    float b[3] = {0, 1, 0};
    // Compact forms store no plane and keep this default, a normal along -z.
    float plane[4] = {0, 0, -1, 0};
    float rho = 1.0f;         // radius (|A| for ellipses)
    float q = 1.0f;           // |B| / |A| for ellipses
    // Fractions of a full turn measured from axis A towards axis B, so 0.25 lies at the tip of B.
    float start = 0.0f;       // fractions; end raised by 1 below the start (full form)
    float end = 1.0f;
    // Differs from end only when end was raised. A full-form arc from 0.75 with extent -0.5 has
    // raw_end 0.25 and end 1.25. The native path uses raw_end, so that such a wrapped arc fails
    // its start-below-end test and is tessellated.
    float raw_end = 1.0f;     // the end as stored (start + span for the planar form)
    // Null for the other forms, whose end points are computed from the fractions. These pointers
    // and the one for collinear arcs point into the conic's own record, so a view must not outlive
    // it.
    const float *start_point = nullptr;  // full-form circular kinds: exact ends
    const float *end_point = nullptr;
    const float *points = nullptr;       // collinear arcs: the three points
};

// The products are taken in double, so squaring a large or tiny float coordinate neither overflows
// nor vanishes.
double length3(const float *v) { return std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]); }

bool is_conic_type(int32_t type)
{
    return type == TYPE_CIRCLE || type == TYPE_CIRCULAR_CHORD || type == TYPE_CIRCULAR_WEDGE ||
           type == TYPE_ELLIPSE || type == TYPE_CIRCULAR_ARC || type == TYPE_ELLIPTICAL_ARC;
}

conic_view view_of(const tt_object_header *item)
{
    // The item must already be known to be a conic: a type that is neither elliptical nor a circle
    // is read as a circular arc record. The pointers left in the view borrow from the item.
    conic_view v;
    v.type = item->type;
    v.closed = v.type == TYPE_CIRCLE || v.type == TYPE_ELLIPSE;
    v.circular = v.type != TYPE_ELLIPSE && v.type != TYPE_ELLIPTICAL_ARC;
    if (v.type == TYPE_CIRCLE) {
        const auto *c = reinterpret_cast<const tt_circle *>(item);
        if (item->flags & OBJECT_COMPACT) {
            v.planar = true;
            v.centre[0] = c->compact.centre_x;
            v.centre[1] = c->compact.centre_y;
            v.rho = c->compact.radius;
        } else {
            std::memcpy(v.centre, c->full.centre, sizeof v.centre);
            std::memcpy(v.plane, c->full.plane, sizeof v.plane);
            std::memcpy(v.a, c->full.axis1, sizeof v.a);
            std::memcpy(v.b, c->full.axis2, sizeof v.b);
            v.rho = c->full.radius;
        }
    } else if (v.circular) {
        const auto *c = reinterpret_cast<const tt_circular_arc *>(item);
        // Tested before the compact flag, because the degenerate layout holds only points. The
        // early return leaves radius, axes and fractions at their defaults, so callers must look
        // at collinear before using them.
        if (item->flags & ARC_DEGENERATE) {
            v.collinear = true;
            v.points = c->degenerate.points;
            std::memcpy(v.centre, c->degenerate.points, sizeof v.centre);
            return v;
        }
        if (item->flags & OBJECT_COMPACT) {
            v.planar = true;
            v.centre[0] = c->compact.centre_x;
            v.centre[1] = c->compact.centre_y;
            v.rho = c->compact.radius;
            v.start = c->compact.start;
            // The end is not raised here, since the sign of the span gives the direction: start
            // 0.25 with extent -0.5 ends at -0.25 and runs clockwise. generate_arc_points turns
            // this into a negative step.
            v.end = v.raw_end = c->compact.start + c->compact.extent;
        } else {
            std::memcpy(v.centre, c->full.centre, sizeof v.centre);
            std::memcpy(v.plane, c->full.plane, sizeof v.plane);
            std::memcpy(v.a, c->full.axis1, sizeof v.a);
            std::memcpy(v.b, c->full.axis2, sizeof v.b);
            v.rho = c->full.radius;
            v.start = c->full.start;
            v.end = v.raw_end = c->full.start + c->full.extent;
            // Full-form arcs run from start upwards, so an end below the start means the arc
            // passes through fraction 0.
            if (v.end < v.start)
                v.end += 1.0f;
            v.start_point = c->full.points;
            // Three points of three floats each, so the last one begins at float 6.
            v.end_point = c->full.points + 6;
        }
    } else {
        const auto *e = reinterpret_cast<const tt_ellipse *>(item);
        std::memcpy(v.centre, e->centre, sizeof v.centre);
        std::memcpy(v.plane, e->plane, sizeof v.plane);
        std::memcpy(v.a, e->major_axis, sizeof v.a);
        std::memcpy(v.b, e->minor_axis, sizeof v.b);
        const double la = length3(v.a), lb = length3(v.b);
        v.rho = static_cast<float>(la);
        // A major axis of length zero would divide by zero; the ratio then stays 1.
        v.q = la > 0.0 ? static_cast<float>(lb / la) : 1.0f;
        if (v.type == TYPE_ELLIPTICAL_ARC) {
            v.start = e->start;
            v.end = v.raw_end = e->end;
            // An arc from 0.75 to 0.25 becomes 0.75 to 1.25, half a turn across fraction 0.
            if (v.end < v.start)
                v.end += 1.0f;
        }
    }
    // The compact form stores no axes, so they are built from the radius here. After this, centre
    // + A cos + B sin holds for compact and full forms alike.
    if (v.planar) {
        v.a[0] = v.rho, v.a[1] = 0, v.a[2] = 0;
        v.b[0] = 0, v.b[1] = v.rho, v.b[2] = 0;
    }
    return v;
}

int32_t projection_mode(const tt_net_rendition *r)
{
    // Without a rendition or a transform part the general affine mode is assumed, so the generated
    // points keep their own depths unless the conic is compact.
    return r && r->transform ? r->transform->projection_mode : PROJECTION_MODE_AFFINE;
}

/* The point at angle `degrees` (z by the depth rule). */
void point_at(const conic_view &v, double degrees, bool flat, float *out)
{
    float s, c;
    sin_cos_degrees(static_cast<float>(degrees), &s, &c);
    for (int k = 0; k < 3; ++k)
        out[k] = v.centre[k] + v.a[k] * c + v.b[k] * s;
    // With flat depths every point takes the centre's z, even when the axes leave the z = 0 plane.
    if (flat)
        out[2] = v.centre[2];
}

void copy_point(float *out, const float *p, const conic_view &v, bool flat)
{
    std::memcpy(out, p, 3 * sizeof(float));
    if (flat)
        out[2] = v.centre[2];
}

bool flat_depths(const tt_net_rendition *r, const conic_view &v)
{
    // Compact conics lie in one z plane by construction, and a planar projection does not use z
    // for x and y.
    return v.planar || (r && projection_mode(r) == PROJECTION_MODE_PLANAR);
}

int32_t ellipse_points(const tt_net_rendition *r, const conic_view &v, int32_t n, float *out)
{
    // Evaluates one quarter and mirrors it into the other three, so n / 4 + 1 sine and cosine
    // pairs give the whole outline. The points are evenly spaced only when n is a multiple of 4.
    // The buffer needs room for n + 1 points.
    const bool flat = flat_depths(r, v);
    const double step = 360.0 / n;
    const int32_t q = n / 4, half = n / 2;
    for (int32_t i = 0; i <= q; ++i) {
        float s, c;
        sin_cos_degrees(static_cast<float>(90.0 - i * step), &s, &c);
        // The four mirror images of one angle. With n = 8, step i = 1 is 45 degrees and fills
        // slots 1, 3, 5 and 7; i = 0 is 90 degrees and fills 2 and 6 twice; i = 2 is 0 degrees and
        // fills 0, 4 and 8.
        const int32_t at[4] = {q - i, half - q + i, q + half - i, n - q + i};
        const float cs[4][2] = {{c, s}, {-c, s}, {-c, -s}, {c, -s}};
        for (int k = 0; k < 4; ++k) {
            float *p = out + 3 * at[k];
            for (int d = 0; d < 3; ++d)
                p[d] = v.centre[d] + v.a[d] * cs[k][0] + v.b[d] * cs[k][1];
            if (flat)
                p[2] = v.centre[2];
        }
    }
    // The closing point is copied from the first, so that the outline closes on exactly equal
    // coordinates.
    std::memcpy(out + 3 * n, out, 3 * sizeof(float));
    return n + 1;
}

/* k of an arc: segments of its own part for a full-turn count n. */
int32_t part_segments(const conic_view &v, int32_t n)
{
    // Rounds to the nearest count: n = 32 and a quarter turn give 8. A sliver can round to 0,
    // which callers have to allow for. arc_point_capacity and generate_arc_points both use this,
    // so the buffer size and the points written agree.
    return static_cast<int32_t>(n * std::fabs(v.end - v.start) + 0.5f);
}

/* Device mapping of a point by the transform part: x, y and w. */
void map_homogeneous(const tt_transform_rendition *t, const float *p, float *out)
{
    // With no complete matrix, or in identity mode, the coordinates are already device
    // coordinates.
    if (!t->complete || t->projection_mode == PROJECTION_MODE_IDENTITY) {
        out[0] = p[0], out[1] = p[1], out[2] = 1.0f;
        return;
    }
    const float *m = t->complete->elements;
    // A planar matrix needs neither the z terms nor a divide, so w is fixed at 1.
    if (t->projection_mode == PROJECTION_MODE_PLANAR) {
        out[0] = p[0] * m[0] + p[1] * m[4] + m[12];
        out[1] = p[0] * m[1] + p[1] * m[5] + m[13];
        out[2] = 1.0f;
        return;
    }
    // Points are row vectors, with the translation in elements 12 and 13. The third output is w,
    // not z, and the division is left to the caller, who must first look at its sign.
    out[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    out[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out[2] = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
}

/* Rounds a count up to a multiple of 4. */
int32_t multiple_of_4(int32_t n) { return (n + 3) & ~3; }

template <typename Routine>
Routine bound(const tt_net_rendition *r, int32_t point)
{
    // Callers take a null result as nothing bound and go on to the next choice.
    return reinterpret_cast<Routine>(bound_single_primitive(r, point));
}

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);
using polygon_routine = void (*)(tt_net_rendition *, tt_polygon *);

void hand_off_polygon(tt_net_rendition *r, tt_polygon *polygon)
{
    // Exactly one receiver gets the polygon: the polygon callback first, then the general geometry
    // callback, and the driver's own action only when neither is bound.
    if (auto routine = bound<item_routine>(r, CALLBACK_DRAW_3D_POLYGON))
        routine(r, &polygon->line.geometry.header);
    else if (auto geometry = bound<item_routine>(r, CALLBACK_DRAW_3D_GEOMETRY))
        geometry(r, &polygon->line.geometry.header);
    else
        r->display->actions->draw_3d_polygon(r, polygon);
}

void hand_off_polyline(tt_net_rendition *r, tt_polyline *line)
{
    // Same order of precedence as for polygons, with the polyline callback in front.
    if (auto routine = bound<item_routine>(r, CALLBACK_DRAW_3D_POLYLINE))
        routine(r, &line->geometry.header);
    else if (auto geometry = bound<item_routine>(r, CALLBACK_DRAW_3D_GEOMETRY))
        geometry(r, &line->geometry.header);
    else
        r->display->actions->draw_3d_polyline(r, &line->geometry.header);
}

/* A temporary polygon or polyline of `capacity` points for `conic`. */
tt_polyline *temporary_record(const tt_object_header *conic, bool polygon, int32_t capacity)
{
    // A polygon record begins with a polyline, so both kinds are filled through the polyline
    // pointer, and the caller casts back when it asked for a polygon.
    const size_t size = polygon ? sizeof(tt_polygon) : sizeof(tt_polyline);
    auto *line = reinterpret_cast<tt_polyline *>(
        new_object(size, polygon ? TYPE_POLYGON : TYPE_POLYLINE, conic->owner));
    // Only the out-of-plane flag carries over; the conic's other flags, such as the compact one,
    // describe a layout that this record does not have.
    line->geometry.header.flags = conic->flags & GEOMETRY_OUT_OF_PLANE;
    line->geometry.header.change_flags = conic->change_flags ? conic->change_flags : TEMPORARY_CHANGE_WORD;
    // Twelve bytes are the three floats of one point. The count of points in use is left to the
    // caller, as is the final release_reference.
    line->points = static_cast<float *>(pool_alloc(static_cast<size_t>(capacity) * 12));
    line->point_capacity = capacity;
    return line;
}

/* The native path's conditions other than the conic's own shape. */
bool native_allowed(const tt_net_rendition *r, const tt_line_rendition *line)
{
    // A patterned line has to be broken up along the curve, which needs the tessellated points.
    if (line && line->style && (line->style->flags & LINE_STYLE_NOT_SOLID))
        return false;
    const tt_transform_rendition *t = r->transform;
    if (!t)
        return false;
    // With hidden surfaces in force the conic needs depths per point, while the native calls get a
    // centre whose z is 0.
    if (r->flags && (r->flags->words[0] & RENDITION_HIDDEN_SURFACES) && t->depth_clamp != RENDITION_YES)
        return false;
    if (t->flags & (TRANSFORM_SOFTWARE_LIGHTING | TRANSFORM_CUTTING_PLANES))
        return false;
    if (r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & COLOR_PROCESSING_SWITCHES))
        return false;
    // The native path goes straight to the driver's ellipse actions, so a bound polygon, polyline,
    // face or device polyline callback would never be called. Tessellating keeps these callbacks
    // in the chain.
    return !bound_single_primitive(r, CALLBACK_DRAW_3D_POLYGON) &&
           !bound_single_primitive(r, CALLBACK_DRAW_3D_POLYLINE) &&
           !bound_single_primitive(r, CALLBACK_DRAW_DC_FACE) && !bound_single_primitive(r, CALLBACK_DRAW_DC_POLYLINE);
}

/* A clone of r whose line-type part (`edge` selects the edge slot, else
 * the line slot) is a private copy with `flags` added to its draw flags. */
tt_net_rendition *with_draw_flags(tt_net_rendition *r, bool edge, uint32_t flags)
{
    // The caller's rendition and its line part stay unchanged, since parts are reference counted
    // and may be shared. The caller owns the clone and ends it with free_net_rendition.
    tt_net_rendition *clone = clone_net_rendition(r);
    tt_line_rendition *&slot = edge ? clone->edge : clone->line;
    // The copy is made before the old part is released, because it is made from that part. The
    // slot is held by reference, so assigning to it replaces the part inside the clone.
    tt_line_rendition *copy = clone_line_rendition(clone, slot);
    copy->draw_flags |= flags;
    release_line_rendition(slot);
    slot = copy;
    return clone;
}

void draw_centre_dot(tt_net_rendition *r, const tt_dc_point &centre)
{
    r->display->actions->draw_dc_dots(r, 1, &centre);
}

/* The native path of step 3; answers false when the conic must be
 * tessellated. */
bool draw_natively(tt_net_rendition *r, const tt_object_header *conic, const conic_view &v)
{
    // Only identity and planar projections are drawn natively; the others go through the general
    // point mapping.
    const int32_t mode = projection_mode(r);
    if (mode != PROJECTION_MODE_IDENTITY && mode != PROJECTION_MODE_PLANAR)
        return false;
    tt_dc_point centre{}, radii{};
    int32_t count = 0;
    if (v.closed) {
        if (!fit_device_ellipse(r, conic, &centre, &radii, &count, nullptr, nullptr))
            return false;
        // Nothing is visible, which counts as drawn: answering false would tessellate a conic that
        // lies outside the window or is too small to show.
        if (count == 0)
            return true;
        if (count == 1)
            draw_centre_dot(r, centre);
        else
            draw_native_dc_ellipse(r, &centre, &radii);
        return true;
    }
    // The raw end is passed on purpose. Turning or mirroring in fit_device_ellipse keeps the order
    // of the two fractions, so a clockwise compact arc or one wrapping through fraction 0 still
    // fails s < e and is tessellated.
    float s = v.start, e = v.raw_end;
    if (!fit_device_ellipse(r, conic, &centre, &radii, &count, &s, &e) || !(s < e))
        return false;
    if (count == 0)
        return true;
    // The full-turn test uses the stored fractions, because s and e may have been shifted by the
    // rotation: 0 to 1 can come back as 0.25 to 1.25.
    if (count == 1)
        draw_centre_dot(r, centre);
    else if (v.start == 0.0f && v.raw_end == 1.0f)
        r->display->actions->draw_dc_outline_ellipse(r, &centre, &radii);
    else
        r->display->actions->draw_dc_elliptical_arc(r, &centre, &radii, s, e);
    return true;
}

} // namespace

// The answer is in points, not floats, and is an upper bound on what generate_arc_points writes
// for the same n. Passing different counts to the two can overrun the buffer.
int32_t arc_point_capacity(const tt_object_header *conic, int32_t n)
{
    if (!conic || n < 2)
        return 3;
    const conic_view v = view_of(conic);
    if (v.collinear)
        return n > 3 ? n : 3;
    if (v.closed)
        return n + 1;
    int32_t k = part_segments(v, n);
    if (k < n)
        k = n;  // a full-turn arc is written as a whole ellipse
    // The worst case is a compact wedge: the centre, k + 1 arc points, a separate last point when
    // the computed one misses the tolerance, and the centre again make k + 4.
    return k + 4;
}

// Answers the segment count for a full turn, even for an arc; part_segments later takes the arc's
// share. 0 means nothing is to be drawn. The count comes either from the model-space limits on
// deviation, length and angle or, when view dependent, from the size on the device.
int32_t arc_segment_count(const tt_net_rendition *r, const tt_object_header *conic)
{
    if (!conic || !is_conic_type(conic->type))
        return 0;
    const conic_view v = view_of(conic);
    const tt_geometry_rendition *g = r ? r->geometry : nullptr;
    const bool view_dependent = g && g->nurbs_view_dependent != 0;
    int64_t n = 0;
    if (!view_dependent) {
        // Without a geometry part only the angle limit of 10 degrees acts, giving 36 segments for
        // a circle. A limit of 0 switches that criterion off, and the largest count among the
        // criteria wins.
        const float deviation = g ? g->nurbs_maximum_deviation : 0.0f;
        const float length = g ? g->nurbs_maximum_length : 0.0f;
        const float angle = g ? g->nurbs_maximum_angle : 10.0f;
        const int32_t budget = g ? g->nurbs_budget : 512;
        const double rho = v.rho > 0.0f ? v.rho : 1.0;
        if (deviation != 0.0f) {
            // The cosine of half a segment's angle when the chord's middle lies `deviation` inside
            // the circle. Radius 1 and deviation 0.01 give acos(0.99), about 8.11 degrees, so 360
            // / 16.22 rounds to 22. A deviation as large as the radius sets no limit.
            const double x = (rho - deviation) / rho;
            if (x > 0.0) {
                const double a = acos_degrees(x);
                if (a > 0.0) {
                    const int64_t k = static_cast<int64_t>(360.0 / (2.0 * a) + 0.5);
                    if (k > 0)
                        n = k;
                }
            }
        }
        if (length != 0.0f) {
            // The sine of half the angle that a chord of this length spans. Length 1 on radius 1
            // gives 0.5, hence 30 degrees and 6 segments. A length of a diameter or more sets no
            // limit.
            const double y = length / (2.0 * rho);
            if (y < 1.0) {
                const double a = acos_degrees(std::sqrt(1.0 - y * y));
                if (a > 0.0) {
                    const int64_t k = static_cast<int64_t>(360.0 / (2.0 * a) + 0.5);
                    if (k > n)
                        n = k;
                }
            }
        }
        if (angle != 0.0f && v.q != 0.0f) {
            // A flatter ellipse gets a proportionally smaller angle: 10 degrees with an axis ratio
            // of 0.5 gives 72 segments instead of 36.
            const double k = 360.0 / (double{angle} * v.q) + 0.5;
            // Capped before the conversion, since a tiny angle could give a value that does not
            // fit the integer.
            const int64_t kk = k > 1e9 ? 1000000000 : static_cast<int64_t>(k);
            if (kk > n)
                n = kk;
        }
        // The budget caps the count before the rounding to a multiple of 4 below, so the result
        // can end slightly above it.
        if (n > budget)
            n = budget;
    } else {
        const tt_transform_rendition *t = r->transform;
        if (!t)
            return 0;
        // The corners centre ± A ± B enclose the whole conic, so their device box bounds its size
        // on the device. An arc is measured by its full ellipse.
        float corners[4][3];
        const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                corners[c][k] = v.centre[k] + signs[c][0] * v.a[k] + signs[c][1] * v.b[k];
        int behind = 0, front = 0;
        float lo[2] = {0, 0}, hi[2] = {0, 0};
        for (auto &corner : corners) {
            float h[3];
            map_homogeneous(t, corner, h);
            const bool with_w = t->projection_mode != PROJECTION_MODE_PLANAR &&
                                t->projection_mode != PROJECTION_MODE_IDENTITY;
            // A corner with negative w lies behind the viewer, and dividing by w would mirror it
            // into view, so it is only counted.
            if (with_w && h[2] < 0.0f) {
                ++behind;
                continue;
            }
            const float w = with_w && h[2] != 0.0f ? h[2] : 1.0f;
            const float x = h[0] / w, y = h[1] / w;
            if (front++ == 0) {
                lo[0] = hi[0] = x, lo[1] = hi[1] = y;
            } else {
                lo[0] = std::fmin(lo[0], x), hi[0] = std::fmax(hi[0], x);
                lo[1] = std::fmin(lo[1], y), hi[1] = std::fmax(hi[1], y);
            }
        }
        // A conic wholly behind the viewer needs no segments, and tessellate_and_draw_conic then
        // sends nothing.
        if (behind == 4)
            return 0;
        if (behind == 0) {
            if (r->extent) {
                const float *x = r->extent->extents;  // left, right, bottom, top
                // A box entirely beyond one side of the extent cannot touch it. This test is made
                // only when all four corners are in front, since otherwise the box is incomplete.
                if (hi[0] < x[0] || lo[0] > x[1] || hi[1] < x[2] || lo[1] > x[3])
                    return 0;
            }
            // The count grows with the square root of the size, which keeps the chord error on the
            // device about constant: a box 100 wide gives 40 segments.
            const double s = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
            n = static_cast<int64_t>(4.0 * std::sqrt(s) + 0.5);
        } else {
            // With some corners behind the viewer the box says nothing about the size, so a fixed
            // high count stands in for it.
            n = 4096;
        }
    }
    // Two is the smallest answer for something visible: generate_arc_points then writes a single
    // chord, or the centre twice for a closed conic.
    if (n <= 1)
        return 2;
    // ellipse_points needs a multiple of 4 for its mirroring.
    if (n <= CONIC_SEGMENT_LIMIT)
        return multiple_of_4(static_cast<int32_t>(n));
    if (v.closed)
        return CONIC_SEGMENT_LIMIT;
    // A compact arc turning clockwise has its end below its start: its
    // part of the turn is the span's size either way.
    const double span = std::fabs(double{v.end} - v.start);
    if (span < FRACTION_TOLERANCE)
        return 2;
    // For an arc the limit applies to the segments really drawn, not to the full turn. With n =
    // 40000 and a span of 0.01, m becomes 400, and dividing by the span gives back about 40000,
    // from which part_segments takes 400 again.
    int64_t m = static_cast<int64_t>(static_cast<double>(n) * span);
    m = (m + 3) & ~int64_t{3};
    if (m <= 0)
        m = 4;
    if (m > CONIC_SEGMENT_LIMIT)
        m = CONIC_SEGMENT_LIMIT;
    const double result = static_cast<double>(m) / span;
    // A short span can push the full-turn count beyond 32 bits, so it is clamped before the
    // conversion.
    return result >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(result);
}

int32_t generate_ellipse_points(const tt_net_rendition *r, const tt_object_header *conic, int32_t n, float *out)
{
    if (!conic || !out || n < 1)
        return 0;
    // Writes the full ellipse even for an arc, ignoring its fractions. The buffer must hold n + 1
    // points.
    return ellipse_points(r, view_of(conic), n, out);
}

int32_t generate_arc_points(const tt_net_rendition *r, const tt_object_header *conic, int32_t n, float *out)
{
    // The buffer must have the size that arc_point_capacity answers for the same conic and n. The
    // answer is the number of points written, and 0 means the buffer was not touched.
    if (!conic || !out || n < 1)
        return 0;
    const conic_view v = view_of(conic);
    if (v.collinear) {
        if (n < 3)
            n = 3;
        std::memcpy(out, v.points, 9 * sizeof(float));
        // The three stored points already describe the line; the remaining slots repeat the last
        // one, so that exactly n points are valid.
        for (int32_t i = 3; i < n; ++i)
            std::memcpy(out + 3 * i, v.points + 6, 3 * sizeof(float));
        return n;
    }
    const bool flat = flat_depths(r, v);
    if (v.closed) {
        // Too small to show a shape: two equal points at the centre.
        if (n == 2) {
            copy_point(out, v.centre, v, flat);
            copy_point(out + 3, v.centre, v, flat);
            return 2;
        }
        return ellipse_points(r, v, n, out);
    }
    const double s = v.start, e = v.end;
    // One chord from start to end. Chords and wedges get no closing point or centre here either.
    if (n == 2) {
        point_at(v, 360.0 * s, flat, out);
        point_at(v, 360.0 * e, flat, out + 3);
        return 2;
    }
    // A full turn has no ends to treat, and the mirrored quarter is cheaper. The capacity allows
    // for the n + 1 points this writes.
    if (s == 0.0 && e == 1.0)
        return ellipse_points(r, v, n, out);
    // Relative to the radius, so that the test for a repeated last point works at any scale.
    const float tolerance = v.rho * 0.00001f;
    int32_t written = 0;
    auto put = [&](const float *p) {
        std::memcpy(out + 3 * written, p, 3 * sizeof(float));
        if (flat)
            out[3 * written + 2] = v.centre[2];
        ++written;
    };
    if (v.type == TYPE_CIRCULAR_WEDGE)
        put(v.centre);
    // Index of the first point on the arc itself, past a wedge's centre; a chord closes on this
    // point.
    const int32_t first = written;
    int32_t k = part_segments(v, n);
    if (k < 1)
        k = 1;  // a sliver of a turn still has one segment: no step of 0 / 0
    // The size of the step comes from the span and its sign from the direction. From 0.25 to -0.25
    // with n = 32, k is 16 and the step is -11.25 degrees, starting at 90.
    double step = 360.0 * std::fabs(e - s) / k;
    if (s > e)
        step = -step;
    double theta = 360.0 * s;
    const bool exact_ends = v.start_point != nullptr;
    // The caller's own points replace the computed ends, so that neighbouring geometry meets them
    // exactly. With k = 8 the loop below writes the 7 interior points between them; with k = 1 it
    // writes none and the arc is just its two ends.
    if (exact_ends) {
        put(v.start_point);
        k -= 2;
        theta += step;
    }
    for (int32_t i = 0; i <= k; ++i) {
        float p[3];
        point_at(v, theta + i * step, flat, p);
        put(p);
    }
    float last[3];
    if (exact_ends)
        copy_point(last, v.end_point, v, flat);
    else
        point_at(v, 360.0 * e, flat, last);
    // Without exact ends the loop already reaches the end angle, so the last point normally
    // repeats and is dropped. With exact ends the previous point is a step short, and the end is
    // added.
    const float *before = out + 3 * (written - 1);
    if (!(std::fabs(last[0] - before[0]) <= tolerance && std::fabs(last[1] - before[1]) <= tolerance &&
          std::fabs(last[2] - before[2]) <= tolerance) || written == first)
        put(last);
    if (v.type == TYPE_CIRCULAR_CHORD) {
        float closing[3];
        // The first arc point is repeated, which draws the chord's straight side.
        std::memcpy(closing, out + 3 * first, sizeof closing);
        put(closing);
    } else if (v.type == TYPE_CIRCULAR_WEDGE) {
        put(v.centre);
    }
    return written;
}

// Answers -1 when the conic is settled as an axis-aligned ellipse or a circle on the device, or as
// wholly outside with a count of 0. Answers 0 when it must be tessellated; centre, radii and count
// may then already be overwritten and mean nothing.
int32_t fit_device_ellipse(const tt_net_rendition *r, const tt_object_header *conic, tt_dc_point *centre,
                           tt_dc_point *radii, int32_t *count, float *start, float *end)
{
    if (!r || !r->transform || !conic || !centre || !radii || !count)
        return 0;
    const conic_view v = view_of(conic);
    if (v.collinear)
        return 0;
    const tt_transform_rendition *t = r->transform;
    // x and y rows only: the conic's depth plays no part in its outline.
    auto map = [&](const float *p, float *out) {
        if (!t->complete || t->projection_mode == PROJECTION_MODE_IDENTITY) {
            out[0] = p[0], out[1] = p[1];
            return;
        }
        const float *m = t->complete->elements;
        out[0] = p[0] * m[0] + p[1] * m[4] + m[12];
        out[1] = p[0] * m[1] + p[1] * m[5] + m[13];
    };
    float d[2], pu[2], pv[2];
    float tip_u[3], tip_v[3];
    for (int k = 0; k < 3; ++k) {
        tip_u[k] = v.centre[k] + v.a[k];
        tip_v[k] = v.centre[k] + v.b[k];
    }
    map(v.centre, d);
    map(tip_u, pu);
    map(tip_v, pv);
    // The two axis vectors on the device; every test below works on these alone.
    const double ux = pu[0] - d[0], uy = pu[1] - d[1], vx = pv[0] - d[0], vy = pv[1] - d[1];
    *centre = {d[0], d[1], 0.0f};
    *count = 0;
    if ((t->heuristics & HEURISTIC_CLIPPING) && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) && r->extent) {
        // Half the size of the box around the parallelogram of both axes. It is never smaller than
        // the ellipse's own box, so a conic reported as wholly inside really is.
        const double ex = std::fabs(ux) + std::fabs(vx), ey = std::fabs(uy) + std::fabs(vy);
        const double left = d[0] - ex, right = d[0] + ex, bottom = d[1] - ey, top = d[1] + ey;
        const float *w = r->extent->extents;
        if (right < w[0] || left > w[1] || top < w[2] || bottom > w[3])
            return -1;  // wholly outside: nothing to draw
        // A conic crossing the window's edge is refused, so it goes on as points that can be
        // clipped.
        if (left < w[0] || right > w[1] || bottom < w[2] || top > w[3])
            return 0;
    }
    // Axes that the transform has skewed are no longer the ellipse's axes. The dot product may be
    // off by one square device unit, to allow for rounding.
    if (std::fabs(ux * vx + uy * vy) > 1.0)
        return 0;
    double rho;
    const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    // Either the first axis is vertical and the second horizontal or the reverse, each less than
    // one unit off its direction and more than one unit long.
    if ((std::fabs(ux) < 1.0 && 1.0 < std::fabs(uy) && std::fabs(vy) < 1.0 && 1.0 < std::fabs(vx)) ||
        (std::fabs(uy) < 1.0 && 1.0 < std::fabs(ux) && std::fabs(vx) < 1.0 && 1.0 < std::fabs(vy))) {
        // Taking the larger component covers both cases: first axis (0, 40) and second (25, 0)
        // give radii 25 and 40.
        const double rx = std::fmax(std::fabs(ux), std::fabs(vx)), ry = std::fmax(std::fabs(uy), std::fabs(vy));
        *radii = {static_cast<float>(rx), static_cast<float>(ry), 0.0f};
        rho = std::fmax(rx, ry);
    } else {
        // In any other position only a circle can be described by two radii, so a rotated ellipse
        // is refused. The ratio is of squared lengths, so the lengths may differ by about half a
        // percent.
        if (!(lu > 0.0))
            return 0;
        const double ratio = (lv * lv) / (lu * lu);
        if (ratio < 0.99 || ratio > 1.01)
            return 0;
        *radii = {static_cast<float>(lu), static_cast<float>(lu), 0.0f};
        rho = lu;
    }
    int64_t n = static_cast<int64_t>(4.0 * std::sqrt(rho) + 0.5);
    if (n > CONIC_SEGMENT_LIMIT)
        n = CONIC_SEGMENT_LIMIT;
    // 0 and 1 are left as they are, because the caller reads them as nothing and a single dot. A
    // radius of 0.1 gives 1, and a radius of 100 gives 40.
    if (n > 1)
        n = (n + 3) & ~int64_t{3};
    *count = static_cast<int32_t>(n);
    // The fractions matter only for an arc whose caller wants them rewritten in device terms,
    // measured from the device's +x axis.
    if (v.closed || !start || !end)
        return -1;
    const float s = *start, e = *end;
    if (uy == 0.0) {
        if (ux < 0.0)
            return 0;
        // A mirrored second axis reverses the direction, so the ends are reflected and swapped to
        // keep start below end: 0.1 to 0.3 becomes 0.7 to 0.9.
        if (vy < 0.0) {
            *start = 1.0f - e;
            *end = 1.0f - s;
        }
        return -1;
    }
    const double c = ux / lu;
    // The turn of the first axis from +x as a fraction. Rounding can push the cosine slightly past
    // 1 or -1, where acos is undefined, so those cases are answered directly.
    double phi = (c > 1.0 ? 0.0 : c < -1.0 ? 180.0 : std::acos(c) / RADIANS_PER_DEGREE) / 360.0;
    if (uy < 0.0)
        phi = 1.0 - phi;
    // The sign of the cross product tells whether the transform keeps the orientation. With phi
    // 0.25, an arc from 0.1 to 0.3 becomes 0.35 to 0.55, or, when mirrored, -0.05 to 0.15. The
    // results are not brought back into 0 to 1.
    if (ux * vy - uy * vx > 0.0) {
        *start = static_cast<float>(s + phi);
        *end = static_cast<float>(e + phi);
    } else {
        *start = static_cast<float>(phi - e);
        *end = static_cast<float>(phi - s);
    }
    return -1;
}

void draw_native_dc_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii)
{
    if (!rendition || !rendition->display || !centre || !radii)
        return;
    tt_net_rendition *clone = clone_net_rendition(rendition);
    // The outline action draws with the line part, so the edge part takes its place in the clone.
    // The extra reference is needed because two slots now hold the same part and each counts as an
    // owner.
    if (clone->edge && clone->line != clone->edge) {
        release_line_rendition(clone->line);
        clone->line = clone->edge;
        ++clone->edge->reference_count;
    }
    const tt_driver_actions *a = clone->display->actions;
    const int32_t mode = clone->face ? clone->face->drawing_mode : FACE_DRAW_FACES_AND_EDGES;
    if (mode == FACE_DRAW_NONE) {
        a->draw_dc_outline_ellipse(clone, centre, radii);
    } else {
        // The filled ellipse goes first, so that the outline lies on top of it.
        a->draw_dc_ellipse(clone, centre, radii);
        if (mode != FACE_DRAW_FACES)
            clone->display->actions->draw_dc_outline_ellipse(clone, centre, radii);
    }
    free_net_rendition(clone);
}

void tessellate_and_draw_conic(tt_net_rendition *rendition, tt_object_header *conic)
{
    if (!rendition || !rendition->display || !conic || !is_conic_type(conic->type))
        return;
    const conic_view v = view_of(conic);
    // The same n must go to the capacity and to the points below, since the buffer is sized for
    // exactly this count.
    const int32_t n = arc_segment_count(rendition, conic);
    if (n < 1)
        return;
    // Shapes that enclose an area become polygons and so get faces and edges; open arcs become
    // polylines.
    const bool polygon = v.closed || v.type == TYPE_CIRCULAR_CHORD || v.type == TYPE_CIRCULAR_WEDGE;
    tt_polyline *line = temporary_record(conic, polygon, arc_point_capacity(conic, n));
    line->point_count = generate_arc_points(rendition, conic, n, line->points);
    if (polygon) {
        auto *p = reinterpret_cast<tt_polygon *>(line);
        line->geometry.header.flags |= POLYGON_PLANE_COMPUTED | POLYGON_PLANE_VALID;
        if (v.planar) {
            // A compact conic stores no plane, so its normal is chosen here: +z when back faces
            // are culled, -z otherwise.
            const bool turned = rendition->transform && (rendition->transform->flags & TRANSFORM_CULL_BACK_FACES);
            const float plane[4] = {0.0f, 0.0f, turned ? 1.0f : -1.0f, 0.0f};
            std::memcpy(p->plane, plane, sizeof plane);
        } else {
            std::memcpy(p->plane, v.plane, sizeof v.plane);
        }
        hand_off_polygon(rendition, p);
    } else {
        hand_off_polyline(rendition, line);
    }
    // Drops the creating reference once the record has been handed off.
    release_reference(&line->geometry.header);
}

void default_draw_3d_conic(tt_net_rendition *rendition, tt_object_header *conic)
{
    if (!rendition || !rendition->display || !conic || !is_conic_type(conic->type))
        return;
    const conic_view v = view_of(conic);
    tt_net_rendition *r = rendition;
    // A closed outline has no ends and no interior vertices; an arc's
    // tessellation vertices are no corners.
    if (v.closed) {
        // Closed conics are drawn with the edge part, open ones with the line part, hence the
        // different slot in each branch. The clone is made only when the style has glyphs or joins
        // and some glyph is not yet suppressed, which spares the usual case a copy.
        const tt_line_rendition *edge = r->edge;
        if (edge && (edge->draw_flags & LINE_DRAW_NO_GLYPHS) != LINE_DRAW_NO_GLYPHS && edge->style &&
            (edge->style->flags & STYLE_GLYPHS_OR_JOINS))
            r = with_draw_flags(rendition, true, LINE_DRAW_NO_GLYPHS);
    } else {
        const tt_line_rendition *line = r->line;
        if (line && !(line->draw_flags & LINE_DRAW_NO_MIDDLE) && line->style &&
            (line->style->flags & STYLE_MIDDLES_OR_JOINS))
            r = with_draw_flags(rendition, false, LINE_DRAW_NO_MIDDLE);
    }
    // Three collinear points are already a polyline, so they bypass both the native path and the
    // segment count.
    if (v.collinear) {
        tt_polyline *line = temporary_record(conic, false, 3);
        std::memcpy(line->points, v.points, 9 * sizeof(float));
        line->point_count = 3;
        hand_off_polyline(r, line);
        release_reference(&line->geometry.header);
    } else {
        const int32_t mode = projection_mode(r);
        const bool chord_or_wedge = v.type == TYPE_CIRCULAR_CHORD || v.type == TYPE_CIRCULAR_WEDGE;
        // The comparison relies on the order of the mode constants. A mode outside this range
        // draws nothing.
        const bool known_mode = mode >= PROJECTION_MODE_AFFINE_DEPTH && mode <= PROJECTION_MODE_PERSPECTIVE;
        if (known_mode) {
            bool drawn = false;
            // Chords and wedges are always tessellated, because the native actions used here know
            // only whole ellipses and open arcs.
            if (!chord_or_wedge && native_allowed(r, v.closed ? r->edge : r->line))
                drawn = draw_natively(r, conic, v);
            if (!drawn)
                tessellate_and_draw_conic(r, conic);
        }
    }
    // r differs from the argument only when with_draw_flags made a clone, and only that clone is
    // ours to free.
    if (r != rendition)
        free_net_rendition(r);
}

namespace {

/* The standard actions of the two conic slots. */
struct conic_drawing_registration {
    // Runs during static initialisation, through the constant instance below. Both slots share one
    // routine, because view_of tells the forms apart by the record's type.
    conic_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_ellipse, &default_draw_3d_conic);
        set_standard_action(&tt_driver_actions::draw_3d_elliptical_arc, &default_draw_3d_conic);
    }
} const conic_drawing_registration_instance;

} // namespace
