/*
 * conics.cpp - circles, circular arcs, chords and wedges, ellipses and
 * elliptical arcs: the circle fit, the builders, the insert and show
 * entries, the explicit centre, and the release and copy rules of the six
 * types.
 *
 * Relies on the insert and show frames (insert_frame.h), link_new_geometry,
 * the plane and vector routines of compute_matrix.h, bounding volumes and
 * change marks (for the explicit centre). The fit is done in double
 * precision and stored as floats.
 */
#include "geometry/conics.h"

#include <cmath>
#include <cstring>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 57.29578;
constexpr double TURNS_PER_DEGREE = 0.0027777778;
constexpr double RADIANS_PER_DEGREE = 0.017453292;
/* Below this determinant the three planes of the fit are taken as
 * parallel: the points are (nearly) colinear. */
constexpr double FIT_DETERMINANT_LIMIT = 0.0001;

// Works component by component in float, so the result carries float rounding before any double
// arithmetic sees it.
void subtract(const float *a, const float *b, float *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

double dot(const float *a, const float *b)
{
    // Widening one factor first makes the whole product double. Two 24-bit float mantissas fit in
    // a double's 53 bits, so the products are exact and only the additions round.
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

double length_of(const float *v) { return std::sqrt(dot(v, v)); }

// An exact comparison without tolerance; nearly zero vectors pass on and must be caught by a later
// test. Negative zero counts as zero.
bool is_zero(const float *v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

bool all_z_zero(const float *points)
{
    // Indices 2, 5 and 8 are the z values of three packed points. The test is exact: a single z of
    // 1e-7 makes the item non-planar and so keeps it out of the compact form.
    return points[2] == 0.0f && points[5] == 0.0f && points[8] == 0.0f;
}

/* acos in degrees with its argument clamped to [-1, 1]. */
double acos_clamped_degrees(double c)
{
    // Rounding can push a cosine just past 1 or -1, where std::acos would answer NaN. A quotient
    // of 1.0000001 gives 0 degrees instead, and the fraction computed from it stays a number.
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return 180.0;
    return std::acos(c) * DEGREES_PER_RADIAN;
}

/* The plane with normal `normal` through `point`, normalised. */
bool plane_through(const float *normal, const float *point, float *plane)
{
    plane[0] = normal[0];
    plane[1] = normal[1];
    plane[2] = normal[2];
    // The fourth value is chosen so that a*x + b*y + c*z + d is 0 at the point. Normal (0, 0, 2)
    // through (0, 0, 3) gives d = -6, and normalising turns the plane into (0, 0, 1, -3).
    plane[3] = static_cast<float>(-dot(normal, point));
    return normalize_plane(plane);
}

/* Axis 2 of a circle: normal x axis 1 scaled to `radius` (zero when the
 * product has no length). */
void second_axis(const float *normal, const float *axis1, float radius, float *axis2)
{
    // The order of the product sets the sense of turning: from axis 1 towards axis 2 is
    // counterclockwise seen from the normal's tip. Normal (0, 0, 1), axis 1 (2, 0, 0) and radius 2
    // give axis 2 (0, 2, 0).
    vector_cross_product(normal, axis1, axis2);
    double len = length_of(axis2);
    for (int i = 0; i < 3; ++i)
        axis2[i] = len > 0.0 ? static_cast<float>(axis2[i] / len * radius) : 0.0f;
}

/* Whether circle-family items in z = 0 take the compact form. */
bool conserve_circles()
{
    // Without a world there are no flags to read, and the answer is false, so the item takes the
    // full form.
    return _TOLVAR && (_TOLVAR->conserve_memory_flags & CONSERVE_CIRCLES) != 0;
}

/* Start fraction of a compact arc whose axis 1 points at (x, y). */
float start_fraction(double x, double y)
{
    // A first point that coincides with the centre has no direction, so its fraction is fixed at
    // 0.
    if (x == 0.0 && y == 0.0)
        return 0.0f;
    // atan2 answers between minus half a turn and half a turn, so negative results are moved up by
    // one turn. For (0, -1) the angle is -90 degrees, the fraction -0.25, and the stored start
    // 0.75.
    double s = std::atan2(y, x) * DEGREES_PER_RADIAN * TURNS_PER_DEGREE;
    if (s < 0.0)
        s += 1.0;
    return static_cast<float>(s);
}

/* Links an item and counts it; an item the target refuses is released. */
void link_and_count(tt_circle_args *args, tt_object_header *target, tt_object_header *item, uint32_t mark)
{
    item->change_flags = CHANGED_NEW_GEOMETRY;
    // The planar flag must be settled before this call. The circle family gets it from fit_once,
    // the ellipses from build_ellipse_of.
    tt_object_header *linked = link_new_geometry(target, item, args->planar ? -1 : 0, mark);
    if (!linked) {
        // On refusal the new record still belongs to this routine, so it is given back here. The
        // count stays as it was, and insert_conic then answers NO_KEY.
        release_reference(item);
        return;
    }
    // The pointer that linking returned is kept rather than the one passed in, because
    // insert_conic reads the key from it.
    args->last_made = linked;
    args->made += 1;
}

/* The fit of a circle-family args, once. */
void fit_once(tt_circle_args *args)
{
    if (args->computed)
        return;
    // Set before the fit is tried, so a failed fit is remembered too and is not repeated for the
    // next item built from the same args.
    args->computed = true;
    const float *p = args->points;
    // Computed even when the fit fails, because a degenerate arc is still linked and
    // link_and_count passes the flag on.
    args->planar = all_z_zero(p);
    args->fit_failed = !fit_circle_three_points(p, p + 3, p + 6, args->centre, &args->radius, args->plane,
                                                args->axis1, args->axis2);
    // The extent needs a centre and a radius, which are unspecified after a failed fit. Builders
    // must therefore test fit_failed before they read it.
    if (!args->fit_failed)
        args->extent = circular_arc_fraction(args->centre, p, p + 3, p + 6, args->radius);
}

/* ---- release and copy rules ---- */

template <typename Record>
void free_conic(tt_object_header *object, tt_release_list *pending)
{
    // The next pointer is read before the attribute is handed over, since the release may end the
    // attribute's life. The record itself goes last because the list starts in it.
    for (tt_object_header *a = as_geometry(object)->attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    // The size must equal the one the builder gave new_object. Compact, full and degenerate items
    // of a type are allocated with the same record size, so no form flag needs testing here.
    pool_free(sizeof(Record), object);
}

template <typename Record>
tt_object_header *copy_conic(const tt_object_header *source, tt_object_header *)
{
    // The centre, axes and points lie inside the record, so one block copy takes whichever form is
    // in use, and the flags that tell the form travel with it.
    return static_cast<tt_object_header *>(pool_copy(source, sizeof(Record)));
}

// Arc, chord and wedge share one record type, and the two ellipse kinds share another. The record
// named for a type must be the same in its release line, its copy line and its builder, or the
// wrong number of bytes is freed or copied.
const tt_release_registration circle_release(TYPE_CIRCLE, free_conic<tt_circle>);
const tt_release_registration arc_release(TYPE_CIRCULAR_ARC, free_conic<tt_circular_arc>);
const tt_release_registration chord_release(TYPE_CIRCULAR_CHORD, free_conic<tt_circular_arc>);
const tt_release_registration wedge_release(TYPE_CIRCULAR_WEDGE, free_conic<tt_circular_arc>);
const tt_release_registration ellipse_release(TYPE_ELLIPSE, free_conic<tt_ellipse>);
const tt_release_registration elliptical_arc_release(TYPE_ELLIPTICAL_ARC, free_conic<tt_ellipse>);
const tt_geometry_copy_registration circle_copy(TYPE_CIRCLE, copy_conic<tt_circle>);
const tt_geometry_copy_registration arc_copy(TYPE_CIRCULAR_ARC, copy_conic<tt_circular_arc>);
const tt_geometry_copy_registration chord_copy(TYPE_CIRCULAR_CHORD, copy_conic<tt_circular_arc>);
const tt_geometry_copy_registration wedge_copy(TYPE_CIRCULAR_WEDGE, copy_conic<tt_circular_arc>);
const tt_geometry_copy_registration ellipse_copy(TYPE_ELLIPSE, copy_conic<tt_ellipse>);
const tt_geometry_copy_registration elliptical_arc_copy(TYPE_ELLIPTICAL_ARC, copy_conic<tt_ellipse>);

bool is_circular(int type)
{
    return type == TYPE_CIRCLE || type == TYPE_CIRCULAR_ARC || type == TYPE_CIRCULAR_CHORD ||
           type == TYPE_CIRCULAR_WEDGE;
}

} // namespace

bool fit_circle_three_points(const float *p1, const float *p2, const float *p3, float *centre, float *radius,
                             float *plane, float *axis1, float *axis2)
{
    float d12[3], d23[3], n[3];
    // With the points (3, 0, 0), (2, 1, 0) and (1, 0, 0) the chords are (-1, 1, 0) and (-1, -1,
    // 0). Their product (0, 0, 2) is the normal of the circle's plane, and the fit ends with
    // centre (2, 0, 0) and radius 1.
    subtract(p2, p1, d12);
    subtract(p3, p2, d23);
    vector_cross_product(d12, d23, n);
    // Catches two coincident neighbours and also a third point equal to the first, where the
    // second chord is the exact reverse of the first. Near misses go on to the determinant test.
    if (is_zero(n))
        return false;
    if (!plane_through(n, p1, plane))
        return false;
    float mid12[3], mid23[3];
    for (int i = 0; i < 3; ++i) {
        // The centre is equally far from both ends of a chord, so it lies in the plane through the
        // chord's midpoint with the chord as normal. Two such planes and the circle's own plane
        // meet in one point.
        mid12[i] = (p1[i] + p2[i]) / 2;
        mid23[i] = (p2[i] + p3[i]) / 2;
    }
    float b1[4], b2[4];
    if (!plane_through(d12, mid12, b1) || !plane_through(d23, mid23, b2))
        return false;
    // Rows: the circle's plane and the two bisector planes, a.x = -d.
    const double m[3][3] = {{plane[0], plane[1], plane[2]}, {b1[0], b1[1], b1[2]}, {b2[0], b2[1], b2[2]}};
    const double r[3] = {-double{plane[3]}, -double{b1[3]}, -double{b2[3]}};
    // Expansion along the first row; used once for the system itself and once for each coordinate
    // of the centre.
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double det = det3(m);
    // The rows are unit normals and the first is perpendicular to the other two, so the
    // determinant's size is the sine of the angle between the chords. The limit thus depends on
    // the bend at the second point and not on the size of the circle.
    if (std::fabs(det) < FIT_DETERMINANT_LIMIT)
        return false;
    // Cramer's rule: each coordinate is the determinant with that column replaced by the
    // right-hand side, divided by the plain determinant. In the example above the bisectors reduce
    // to -x + y = -2 and -x - y = -2, which gives x = 2 and y = 0.
    for (int column = 0; column < 3; ++column) {
        double replaced[3][3];
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                replaced[row][k] = k == column ? r[row] : m[row][k];
        centre[column] = static_cast<float>(det3(replaced) / det);
    }
    // Axis 1 and the radius are measured from the centre already rounded to float, so the stored
    // values agree with one another.
    subtract(p1, centre, axis1);
    double squared = dot(axis1, axis1);
    *radius = squared > 0.0 ? static_cast<float>(std::sqrt(squared)) : 0.0f;
    second_axis(plane, axis1, *radius, axis2);
    return true;
}

float circular_arc_fraction(const float *o, const float *p1, const float *p2, const float *p3, float radius)
{
    // Also guards the division by the squared radius below.
    if (radius == 0.0f)
        return 0.0f;
    float u1[3], u2[3], u3[3];
    subtract(p1, o, u1);
    subtract(p2, o, u2);
    subtract(p3, o, u3);
    // For two vectors of length radius the quotient is the cosine of the angle between them. acos
    // only answers 0 to 180 degrees, so theta is the shorter way round, and the cross products
    // below decide whether that is the wanted one.
    const double theta = acos_clamped_degrees(dot(u1, u3) / (double{radius} * radius));
    float c23[3], c12[3], c13[3];
    // Each product points to the side towards which the first vector turns into the second by less
    // than half a turn. If 1 to 2, 2 to 3 and 1 to 3 all turn the same way, the second point lies
    // inside the shorter arc.
    vector_cross_product(u2, u3, c23);
    vector_cross_product(u1, u2, c12);
    vector_cross_product(u1, u3, c13);
    // The second point lies on the shorter way from the first to the third.
    if (dot(c23, c12) > 0.0 && dot(c12, c13) > 0.0)
        return static_cast<float>(theta * TURNS_PER_DEGREE);
    // Points at 0, 45 and 90 degrees take the branch above and give 0.25; at 0, 180 and 270
    // degrees theta is again 90 but the answer is 0.75. An exact half turn has a zero product,
    // lands here and still gives 0.5.
    return static_cast<float>(1.0 - theta * TURNS_PER_DEGREE);
}

void build_circle(tt_circle_args *args, tt_object_header *target)
{
    fit_once(args);
    // Nothing is made, so args->made stays 0 and the caller receives NO_KEY. Arcs differ: they are
    // stored even when the fit fails.
    if (args->fit_failed)
        return;
    auto *circle = reinterpret_cast<tt_circle *>(new_object(sizeof(tt_circle), TYPE_CIRCLE, nullptr));
    if (args->planar && conserve_circles()) {
        // This flag is what later readers test to choose between the two layouts, so it must be
        // set exactly when the compact fields are written.
        circle->geometry.header.flags |= OBJECT_COMPACT;
        // Plane, axes and the caller's points are not kept in this form. Showing such a circle
        // gives three other points on the same circle.
        circle->compact.centre_x = args->centre[0];
        circle->compact.centre_y = args->centre[1];
        circle->compact.radius = args->radius;
    } else {
        std::memcpy(circle->full.centre, args->centre, sizeof circle->full.centre);
        std::memcpy(circle->full.plane, args->plane, sizeof circle->full.plane);
        std::memcpy(circle->full.axis1, args->axis1, sizeof circle->full.axis1);
        std::memcpy(circle->full.axis2, args->axis2, sizeof circle->full.axis2);
        circle->full.radius = args->radius;
        // The caller's own points are kept so that the show entry returns them unrounded and
        // set_circular_center can measure a new radius from the first.
        std::memcpy(circle->full.points, args->points, sizeof circle->full.points);
    }
    link_and_count(args, target, &circle->geometry.header, MARK_OWNER_FACES);
}

void build_circular_arc(tt_circle_args *args, tt_object_header *target)
{
    fit_once(args);
    auto *arc = reinterpret_cast<tt_circular_arc *>(new_object(sizeof(tt_circular_arc), args->type, nullptr));
    if (args->fit_failed) {
        // With no centre to store, the three points are all the item has. This case comes first
        // because the fit results read by the other branches are unspecified here.
        arc->geometry.header.flags |= ARC_DEGENERATE;
        std::memcpy(arc->degenerate.points, args->points, sizeof arc->degenerate.points);
    } else if (args->planar && conserve_circles()) {
        arc->geometry.header.flags |= OBJECT_COMPACT;
        arc->compact.centre_x = args->centre[0];
        arc->compact.centre_y = args->centre[1];
        arc->compact.radius = args->radius;
        // Axis 1 runs from the centre to the first point, so its direction in the xy plane is the
        // start of the arc.
        arc->compact.start = start_fraction(args->axis1[0], args->axis1[1]);
        // The z component of axis 1 x axis 2 tells the sense seen from +z, which the compact form
        // can only hold as the sign of the extent. Points (1, 0), (0, -1) and (-1, 0) give axis 2
        // (0, -1), turn -1, start 0 and extent -0.5.
        const double turn = double{args->axis2[1]} * args->axis1[0] - double{args->axis2[0]} * args->axis1[1];
        arc->compact.extent = turn < 0.0 ? -args->extent : args->extent;
    } else {
        std::memcpy(arc->full.centre, args->centre, sizeof arc->full.centre);
        std::memcpy(arc->full.plane, args->plane, sizeof arc->full.plane);
        std::memcpy(arc->full.axis1, args->axis1, sizeof arc->full.axis1);
        std::memcpy(arc->full.axis2, args->axis2, sizeof arc->full.axis2);
        // In the full form the start is measured from axis 1, which already points at the first
        // point. The extent needs no sign, as the plane's normal and axis 2 carry the sense.
        arc->full.start = 0.0f;
        arc->full.extent = args->extent;
        arc->full.radius = args->radius;
        std::memcpy(arc->full.points, args->points, sizeof arc->full.points);
    }
    // Open arcs mark their owner for lines; chords and wedges mark it for faces, as circles do.
    link_and_count(args, target, &arc->geometry.header,
                   args->type == TYPE_CIRCULAR_ARC ? MARK_OWNER_LINES : MARK_OWNER_FACES);
}

namespace {

/* The shared body of the two ellipse builders. */
void build_ellipse_of(tt_circle_args *args, tt_object_header *target, uint8_t type, uint32_t mark)
{
    // Ellipses use the same nine floats for centre, major point and minor point, and never go
    // through fit_once.
    const float *o = args->points, *major = args->points + 3, *minor = args->points + 6;
    float a[3], b[3], normal[3], plane[4];
    subtract(major, o, a);
    subtract(minor, o, b);
    // The two axes need not be perpendicular or ordered by length; they are stored as given. If
    // one is zero or both are parallel, the product has no length, no plane results and nothing is
    // made.
    vector_cross_product(a, b, normal);
    if (!plane_through(normal, o, plane))
        return;
    auto *e = reinterpret_cast<tt_ellipse *>(new_object(sizeof(tt_ellipse), type, nullptr));
    std::memcpy(e->centre, o, sizeof e->centre);
    std::memcpy(e->plane, plane, sizeof e->plane);
    std::memcpy(e->major_axis, a, sizeof e->major_axis);
    std::memcpy(e->minor_axis, b, sizeof e->minor_axis);
    // The end points are stored beside the axes so that the show entries return the caller's
    // values instead of centre plus axis, which could round differently.
    std::memcpy(e->major_point, major, sizeof e->major_point);
    std::memcpy(e->minor_point, minor, sizeof e->minor_point);
    if (type == TYPE_ELLIPTICAL_ARC) {
        e->start = args->start;
        e->end = args->end;
    }
    // No fit has set this flag for an ellipse, and link_and_count reads it next.
    args->planar = all_z_zero(args->points);
    link_and_count(args, target, &e->geometry.header, mark);
}

} // namespace

void build_ellipse(tt_circle_args *args, tt_object_header *target)
{
    build_ellipse_of(args, target, TYPE_ELLIPSE, MARK_OWNER_FACES);
}

void build_elliptical_arc(tt_circle_args *args, tt_object_header *target)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. Start and end are not compared with each other, so a start above the end is accepted.
    if (!(args->start >= 0.0f && args->start <= 1.0f && args->end >= 0.0f && args->end <= 1.0f))
        return;
    build_ellipse_of(args, target, TYPE_ELLIPTICAL_ARC, MARK_OWNER_LINES);
}

void circular_arc_points(const tt_object_header *item, float *first, float *second, float *third)
{
    const auto *arc = reinterpret_cast<const tt_circular_arc *>(item);
    float points[9];
    // The form flags must be tested before any field is read, as the three layouts place different
    // values in the same record.
    if (item->flags & ARC_DEGENERATE) {
        std::memcpy(points, arc->degenerate.points, sizeof points);
    } else if (item->flags & OBJECT_COMPACT) {
        const double s = arc->compact.start, e = arc->compact.extent;
        // The compact form has no second point, so the middle of the arc stands for it; it lies on
        // the same arc but may differ from the point given at insertion. With centre (0, 0),
        // radius 1, start 0.75 and extent 0.5 the turns are 0.75, 1 and 1.25, giving (0, -1), (1,
        // 0) and (0, 1).
        const double turns[3] = {s, s + e / 2, s + e};
        for (int k = 0; k < 3; ++k) {
            const double a = turns[k] * 360.0 * RADIANS_PER_DEGREE;
            points[3 * k] = static_cast<float>(arc->compact.centre_x + arc->compact.radius * std::cos(a));
            points[3 * k + 1] = static_cast<float>(arc->compact.centre_y + arc->compact.radius * std::sin(a));
            points[3 * k + 2] = 0.0f;
        }
    } else {
        std::memcpy(points, arc->full.points, sizeof points);
    }
    float *outputs[3] = {first, second, third};
    for (int k = 0; k < 3; ++k)
        if (outputs[k])
            std::memcpy(outputs[k], points + 3 * k, 3 * sizeof(float));
}

bool set_circular_center(tt_object_header *item, float x, float y, float z)
{
    // A degenerate arc keeps only the caller's points: there is no centre,
    // radius or axis to change, and writing the full form would overwrite
    // its first point.
    if (item->flags & ARC_DEGENERATE)
        return false;
    const float centre[3] = {x, y, z};
    const bool circle = item->type == TYPE_CIRCLE;
    if (item->flags & OBJECT_COMPACT) {
        // The compact form has no place for a z value, so the request is refused before anything
        // is written and the item stays as it was.
        if (z != 0.0f)
            return false;
        if (circle) {
            auto *c = reinterpret_cast<tt_circle *>(item);
            // No defining points are stored to measure from, so only the centre moves and the
            // radius stays as it is.
            c->compact.centre_x = x;
            c->compact.centre_y = y;
            c->explicit_centre = -1;
            return true;
        }
        auto *arc = reinterpret_cast<tt_circular_arc *>(item);
        float p[9];
        // The points are computed from the present centre, radius, start and extent, so this must
        // come before any of those fields is overwritten.
        circular_arc_points(item, p, p + 3, p + 6);
        // The first point stays where it is, and its distance from the new centre becomes the
        // radius. With the first point at (1, 0), a centre moved to (-1, 0) gives radius 2 and
        // start 0.
        const double dx = double{p[0]} - x, dy = double{p[1]} - y;
        const float radius = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        // circular_arc_fraction answers a size without a sign, so the old sense is noted here and
        // put back on the new extent.
        const bool clockwise = arc->compact.extent < 0.0f;
        float extent = circular_arc_fraction(centre, p, p + 3, p + 6, radius);
        arc->compact.radius = radius;
        arc->compact.start = start_fraction(dx, dy);
        arc->compact.extent = clockwise ? -extent : extent;
        arc->compact.centre_x = x;
        arc->compact.centre_y = y;
        arc->explicit_centre = -1;
        return true;
    }
    // Full form: circles and arcs share the leading fields up to axis 2.
    float *stored_centre, *plane, *axis1, *axis2, *radius, *points;
    int32_t *flag;
    if (circle) {
        auto *c = reinterpret_cast<tt_circle *>(item);
        stored_centre = c->full.centre, plane = c->full.plane, axis1 = c->full.axis1, axis2 = c->full.axis2;
        radius = &c->full.radius, points = c->full.points, flag = &c->explicit_centre;
    } else {
        auto *a = reinterpret_cast<tt_circular_arc *>(item);
        stored_centre = a->full.centre, plane = a->full.plane, axis1 = a->full.axis1, axis2 = a->full.axis2;
        radius = &a->full.radius, points = a->full.points, flag = &a->explicit_centre;
    }
    std::memcpy(stored_centre, centre, sizeof centre);
    // Each step feeds the next: axis 1 comes from the new centre, the radius from axis 1, axis 2
    // from the plane's normal, axis 1 and radius, and an arc's extent from the radius. The stored
    // points are read but not changed.
    subtract(points, centre, axis1);
    *radius = static_cast<float>(length_of(axis1));
    second_axis(plane, axis1, *radius, axis2);
    // Only the arc record has an extent; a circle is a whole turn.
    if (!circle) {
        auto *a = reinterpret_cast<tt_circular_arc *>(item);
        a->full.extent = circular_arc_fraction(centre, points, points + 3, points + 6, *radius);
    }
    *flag = -1;
    return true;
}

/* ---- entry points ---- */

namespace {

using tt_circle_builder = void (*)(tt_circle_args *, tt_object_header *);

TC_Key insert_conic(const char *routine, tt_circle_args *args, tt_circle_builder build)
{
    // Each path into an insertion calls enter_routine exactly once. This routine does so itself,
    // so its callers only do it when they return early.
    tt_thread_context *context = enter_routine(routine);
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (!section.refused())
            if (tt_object_header *target = insert_target(context))
                build(args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args->made ? args->last_made->internal_key : NO_KEY;
    }
    return key;
}

TC_Key insert_three(const char *routine, const float *a, const float *b, const float *c, uint8_t type,
                    tt_circle_builder build)
{
    // The zeroing matters: computed must start false for the fit to run, and made must start at 0
    // for the key to be read correctly.
    tt_circle_args args{};
    if (!a || !b || !c) {
        enter_routine(routine);
        return NO_KEY;
    }
    // Twelve bytes are one point of three floats. The caller's arrays are copied before the lock
    // is taken and are not needed afterwards.
    std::memcpy(args.points, a, 12);
    std::memcpy(args.points + 3, b, 12);
    std::memcpy(args.points + 6, c, 12);
    args.type = type;
    return insert_conic(routine, &args, build);
}

void copy_point(float *out, const float *in)
{
    if (out)
        std::memcpy(out, in, 12);
}

void show_circular(const char *routine, int type, TC_Key key, float *first, float *second, float *third)
{
    enter_routine(routine);
    // Held until the routine returns, so the points are copied out while the shared lock is in
    // force. If the key finds no item of this type, the outputs are left untouched.
    tt_shared_database_section lock;
    tt_object_header *item = find_item_of_type(key, type);
    if (!item)
        return;
    if (type != TYPE_CIRCLE) {
        circular_arc_points(item, first, second, third);
        return;
    }
    const auto *c = reinterpret_cast<const tt_circle *>(item);
    if (item->flags & OBJECT_COMPACT) {
        const float cx = c->compact.centre_x, cy = c->compact.centre_y, r = c->compact.radius;
        // Rebuilds points at 0, 90 and 180 degrees, which define the same circle again when
        // inserted. Centre (2, 3) and radius 1 give (3, 3), (2, 4) and (1, 3).
        const float p[9] = {cx + r, cy, 0.0f, cx, cy + r, 0.0f, cx - r, cy, 0.0f};
        copy_point(first, p);
        copy_point(second, p + 3);
        copy_point(third, p + 6);
    } else {
        copy_point(first, c->full.points);
        copy_point(second, c->full.points + 3);
        copy_point(third, c->full.points + 6);
    }
}

/* The live circle, arc, chord or wedge a key names, or null. */
tt_object_header *find_circular(TC_Key key)
{
    tt_object_header *item = key == NO_KEY ? nullptr : find_object_by_key(nullptr, key);
    // Four types are accepted here, so the object is looked up by key alone and its type checked
    // afterwards.
    return live(item) && is_circular(item->type) ? item : nullptr;
}

} // namespace

TC_API void TC_Insert_Circle(const float *first, const float *second, const float *third)
{
    insert_three("Insert_Circle", first, second, third, TYPE_CIRCLE, build_circle);
}

TC_API TC_Key TC_KInsert_Circle(const float *first, const float *second, const float *third)
{
    return insert_three("KInsert_Circle", first, second, third, TYPE_CIRCLE, build_circle);
}

TC_API void TC_Show_Circle(TC_Key key, float *first, float *second, float *third)
{
    show_circular("Show_Circle", TYPE_CIRCLE, key, first, second, third);
}

TC_API void TC_Insert_Circular_Arc(const float *first, const float *second, const float *third)
{
    insert_three("Insert_Circular_Arc", first, second, third, TYPE_CIRCULAR_ARC, build_circular_arc);
}

TC_API TC_Key TC_KInsert_Circular_Arc(const float *first, const float *second, const float *third)
{
    return insert_three("KInsert_Circular_Arc", first, second, third, TYPE_CIRCULAR_ARC, build_circular_arc);
}

TC_API void TC_Show_Circular_Arc(TC_Key key, float *first, float *second, float *third)
{
    show_circular("Show_Circular_Arc", TYPE_CIRCULAR_ARC, key, first, second, third);
}

TC_API void TC_Insert_Circular_Chord(const float *first, const float *second, const float *third)
{
    // Chords and wedges use the arc builder; the type passed along decides the stored object type
    // and the mark on the owner.
    insert_three("Insert_Circular_Chord", first, second, third, TYPE_CIRCULAR_CHORD, build_circular_arc);
}

TC_API TC_Key TC_KInsert_Circular_Chord(const float *first, const float *second, const float *third)
{
    return insert_three("KInsert_Circular_Chord", first, second, third, TYPE_CIRCULAR_CHORD, build_circular_arc);
}

TC_API void TC_Show_Circular_Chord(TC_Key key, float *first, float *second, float *third)
{
    show_circular("Show_Circular_Chord", TYPE_CIRCULAR_CHORD, key, first, second, third);
}

TC_API void TC_Insert_Circular_Wedge(const float *first, const float *second, const float *third)
{
    insert_three("Insert_Circular_Wedge", first, second, third, TYPE_CIRCULAR_WEDGE, build_circular_arc);
}

TC_API TC_Key TC_KInsert_Circular_Wedge(const float *first, const float *second, const float *third)
{
    return insert_three("KInsert_Circular_Wedge", first, second, third, TYPE_CIRCULAR_WEDGE, build_circular_arc);
}

TC_API void TC_Show_Circular_Wedge(TC_Key key, float *first, float *second, float *third)
{
    show_circular("Show_Circular_Wedge", TYPE_CIRCULAR_WEDGE, key, first, second, third);
}

TC_API void TC_Set_Circular_Center_By_Key(TC_Key key, double x, double y, double z)
{
    enter_routine("Set_Circular_Center_By_Key");
    tt_geometry_insert_section section;
    // A centre edit takes the same section as an insertion, not the shared one of the show
    // entries, because the record is written in place.
    tt_object_header *item = section.refused() ? nullptr : find_circular(key);
    if (!item || !set_circular_center(item, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)))
        return;
    // The item was edited in place: it draws again, its owner's bound takes
    // the new circle and the owner is marked, so the picture follows.
    item->change_flags |= CHANGED_POINTS_EDITED;
    tt_segment *owner = as_segment(item->owner);
    if (!owner)
        return;
    tt_bounding volume{};
    if (_TOLVAR && (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES) && compute_geometry_bounding(item, &volume))
        propagate_bounding_change(owner, &volume, nullptr);
    // The owner is marked only if at least one of the wanted bits is missing, which spares
    // repeated edits the update once all are set.
    if ((owner->header.change_flags & MARK_OWNER_POINTS_EDITED) != MARK_OWNER_POINTS_EDITED)
        mark_changed_and_update(&owner->header, MARK_OWNER_POINTS_EDITED);
}

TC_API int32_t TC_Show_Circular_Center(TC_Key key, float *x, float *y, float *z)
{
    enter_routine("Show_Circular_Center");
    tt_shared_database_section lock;
    tt_object_header *item = find_circular(key);
    // Unlike the point outputs of the other show entries, all three coordinates are required here;
    // one null leaves the others unwritten.
    if (!item || !x || !y || !z)
        return 0;
    // A degenerate arc reports its first point in place of a centre. The answer 0 is the same as
    // for an item that was not found, though in that case nothing is written.
    if (item->flags & ARC_DEGENERATE) {
        const auto *arc = reinterpret_cast<const tt_circular_arc *>(item);
        *x = arc->degenerate.points[0];
        *y = arc->degenerate.points[1];
        *z = arc->degenerate.points[2];
        return 0;
    }
    const bool compact = (item->flags & OBJECT_COMPACT) != 0;
    if (item->type == TYPE_CIRCLE) {
        const auto *c = reinterpret_cast<const tt_circle *>(item);
        *x = compact ? c->compact.centre_x : c->full.centre[0];
        *y = compact ? c->compact.centre_y : c->full.centre[1];
        *z = compact ? 0.0f : c->full.centre[2];
        // The answer is -1 once set_circular_center has changed the item, which tells a centre set
        // by the caller from a fitted one.
        return c->explicit_centre;
    }
    const auto *a = reinterpret_cast<const tt_circular_arc *>(item);
    *x = compact ? a->compact.centre_x : a->full.centre[0];
    *y = compact ? a->compact.centre_y : a->full.centre[1];
    *z = compact ? 0.0f : a->full.centre[2];
    return a->explicit_centre;
}

TC_API void TC_Insert_Ellipse(const float *centre, const float *major, const float *minor)
{
    insert_three("Insert_Ellipse", centre, major, minor, TYPE_ELLIPSE, build_ellipse);
}

TC_API TC_Key TC_KInsert_Ellipse(const float *centre, const float *major, const float *minor)
{
    return insert_three("KInsert_Ellipse", centre, major, minor, TYPE_ELLIPSE, build_ellipse);
}

TC_API void TC_Show_Ellipse(TC_Key key, float *centre, float *major, float *minor)
{
    enter_routine("Show_Ellipse");
    tt_shared_database_section lock;
    if (const auto *e = reinterpret_cast<const tt_ellipse *>(find_item_of_type(key, TYPE_ELLIPSE))) {
        // The end points of the axes are returned, matching what the insert entries take, and not
        // the axis vectors.
        copy_point(centre, e->centre);
        copy_point(major, e->major_point);
        copy_point(minor, e->minor_point);
    }
}

namespace {

TC_Key insert_elliptical_arc(const char *routine, const float *centre, const float *major, const float *minor,
                             double start, double end)
{
    if (!centre || !major || !minor) {
        enter_routine(routine);
        return NO_KEY;
    }
    tt_circle_args args{};
    std::memcpy(args.points, centre, 12);
    std::memcpy(args.points + 3, major, 12);
    std::memcpy(args.points + 6, minor, 12);
    // Fractions are checked as given (a double just past 1 is refused even
    // where its float would round to 1).
    if (!(start >= 0.0 && start <= 1.0 && end >= 0.0 && end <= 1.0)) {
        enter_routine(routine);
        return NO_KEY;
    }
    // Narrowing after the check cannot leave the range, since 0 and 1 are exact floats. The
    // builder's own test on the floats therefore passes.
    args.start = static_cast<float>(start);
    args.end = static_cast<float>(end);
    return insert_conic(routine, &args, build_elliptical_arc);
}

} // namespace

TC_API void TC_Insert_Elliptical_Arc(const float *centre, const float *major, const float *minor, double start,
                                     double end)
{
    insert_elliptical_arc("Insert_Elliptical_Arc", centre, major, minor, start, end);
}

TC_API TC_Key TC_KInsert_Elliptical_Arc(const float *centre, const float *major, const float *minor, double start,
                                        double end)
{
    return insert_elliptical_arc("KInsert_Elliptical_Arc", centre, major, minor, start, end);
}

TC_API void TC_Show_Elliptical_Arc(TC_Key key, float *centre, float *major, float *minor, float *start, float *end)
{
    enter_routine("Show_Elliptical_Arc");
    tt_shared_database_section lock;
    if (const auto *e = reinterpret_cast<const tt_ellipse *>(find_item_of_type(key, TYPE_ELLIPTICAL_ARC))) {
        copy_point(centre, e->centre);
        copy_point(major, e->major_point);
        copy_point(minor, e->minor_point);
        if (start)
            *start = e->start;
        if (end)
            *end = e->end;
    }
}
