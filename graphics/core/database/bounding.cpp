/*
 * bounding.cpp - bounding volumes: fast_power, bounding point lists and
 * geometry items, growing volumes by points and by other volumes, and the
 * bound of a segment subtree.
 *
 * Volumes grow far more often than they are recomputed: every linked item
 * merges its volume into its segment's, so the merge and extend routines
 * work in place and answer whether anything changed, which lets the upward
 * propagation stop at the first ancestor that does not grow.
 */
#include "database/bounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "database/segments.h"

namespace {

/* One step of an addition chain: the power a + b from powers a and b. */
struct tt_chain_step {
    // These are exponents, not positions in the chain. Each must be 1 or the result of an earlier
    // step, because fast_power reads both from the powers it has already filled.
    uint8_t a, b;
};

/* Shortest addition chains for exponents 2 to 30; each chain lists its
 * steps in order, the last one giving the exponent. */
struct tt_addition_chain {
    // Only the first length entries of steps are meaningful. The chain for 29 fills all seven
    // slots, so a longer chain would need a larger array.
    uint8_t length;
    tt_chain_step steps[7];
};

// The row for exponent e sits at index e - 2, so rows must stay in order without gaps. The row for
// 15 builds the powers 2, 3, 5, 10 and 15, five multiplications in place of fourteen.
constexpr tt_addition_chain ADDITION_CHAINS[29] = {
    {1, {{1, 1}}},                                                  // 2
    {2, {{1, 1}, {1, 2}}},                                          // 3
    {2, {{1, 1}, {2, 2}}},                                          // 4
    {3, {{1, 1}, {1, 2}, {2, 3}}},                                  // 5
    {3, {{1, 1}, {1, 2}, {3, 3}}},                                  // 6
    {4, {{1, 1}, {1, 2}, {2, 3}, {2, 5}}},                          // 7
    {3, {{1, 1}, {2, 2}, {4, 4}}},                                  // 8
    {4, {{1, 1}, {2, 2}, {4, 4}, {1, 8}}},                          // 9
    {4, {{1, 1}, {1, 2}, {2, 3}, {5, 5}}},                          // 10
    {5, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {1, 10}}},                 // 11
    {4, {{1, 1}, {1, 2}, {3, 3}, {6, 6}}},                          // 12
    {5, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {3, 10}}},                 // 13
    {5, {{1, 1}, {1, 2}, {2, 3}, {2, 5}, {7, 7}}},                  // 14
    {5, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {5, 10}}},                 // 15
    {4, {{1, 1}, {2, 2}, {4, 4}, {8, 8}}},                          // 16
    {5, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {1, 16}}},                 // 17
    {5, {{1, 1}, {1, 2}, {3, 3}, {3, 6}, {9, 9}}},                  // 18
    {6, {{1, 1}, {1, 2}, {2, 3}, {2, 5}, {7, 7}, {5, 14}}},         // 19
    {5, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 10}}},                // 20
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 10}, {1, 20}}},       // 21
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 10}, {2, 20}}},       // 22
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 10}, {3, 20}}},       // 23
    {5, {{1, 1}, {1, 2}, {3, 3}, {6, 6}, {12, 12}}},                // 24
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 10}, {5, 20}}},       // 25
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {3, 10}, {13, 13}}},       // 26
    {6, {{1, 1}, {1, 2}, {3, 3}, {3, 6}, {9, 9}, {9, 18}}},         // 27
    {6, {{1, 1}, {1, 2}, {2, 3}, {2, 5}, {7, 7}, {14, 14}}},        // 28
    {7, {{1, 1}, {1, 2}, {2, 3}, {2, 5}, {7, 7}, {14, 14}, {1, 28}}}, // 29
    {6, {{1, 1}, {1, 2}, {2, 3}, {5, 5}, {5, 10}, {15, 15}}},       // 30
};

constexpr double PI = 3.14159265358979323846;

// This flag, not the coordinates, decides whether an item gets a rectangle in z = 0 or a volume
// with depth.
bool out_of_plane(const tt_object_header *item) { return (item->flags & GEOMETRY_OUT_OF_PLANE) != 0; }

bool is_empty(const tt_bounding *v) { return (v->flags & BOUNDING_EMPTY) != 0; }

/* The volume of `count` points: a cuboid when 3d, else a rectangle. */
void bound_points(int32_t count, const float *points, bool three_d, tt_bounding *volume)
{
    if (three_d) {
        bound_points_cuboid(count, points, volume);
    } else {
        // bound_points_rectangle writes just the four bounds, so the form is set here and the
        // flags stay as the caller left them. The cuboid routine sets both itself.
        volume->form = BOUNDING_RECTANGLE;
        bound_points_rectangle(count, points, volume);
    }
}

/* A degenerate volume at one point. */
void bound_position(const float *p, bool three_d, uint16_t flags, tt_bounding *volume)
{
    bound_points(1, p, three_d, volume);
    // Flags are assigned last because the cuboid path resets them to 0, which would lose an anchor
    // flag set earlier.
    volume->flags = flags;
}

// Flags are left alone, so a caller filling an empty volume has to clear BOUNDING_EMPTY itself, as
// merge_forms and extend_bounding_by_points do.
void set_sphere(tt_bounding *v, const float *centre, float radius)
{
    v->form = BOUNDING_SPHERE;
    v->sphere.centre[0] = centre[0];
    v->sphere.centre[1] = centre[1];
    v->sphere.centre[2] = centre[2];
    v->sphere.radius = radius;
}

void set_rectangle_around(tt_bounding *v, float cx, float cy, float r)
{
    v->form = BOUNDING_RECTANGLE;
    v->rectangle.x_min = cx - r;
    v->rectangle.x_max = cx + r;
    v->rectangle.y_min = cy - r;
    v->rectangle.y_max = cy + r;
}

float vector_length(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float distance(const float *a, const float *b)
{
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return vector_length(d);
}

/* A point of a circle or ellipse: c + u cos a + v sin a (a in degrees). */
void conic_point(const float *c, const float *u, const float *v, double degrees, float *out)
{
    // The lengths of u and v are the radii, since no separate radius is applied. With u = (2,0,0),
    // v = (0,2,0) and 90 degrees the point lies 2 above the centre in y.
    double r = degrees * PI / 180.0;
    float cs = static_cast<float>(std::cos(r));
    float sn = static_cast<float>(std::sin(r));
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + u[i] * cs + v[i] * sn;
}

/* Circular arcs, chords and wedges. */
int32_t bound_circular_arc(tt_object_header *item, tt_bounding *volume)
{
    // Start and extent are fractions of a full turn. An arc of half a turn or more takes its whole
    // circle, and a shorter one the circle that has the chord between its ends as diameter. A
    // wedge then adds its centre.
    auto *arc = reinterpret_cast<tt_circular_arc *>(item);
    bool three_d = out_of_plane(item);
    if (item->flags & ARC_DEGENERATE) {
        // The three points themselves, through an empty volume of the
        // item's form.
        volume->form = three_d ? BOUNDING_SPHERE : BOUNDING_RECTANGLE;
        // The empty flag makes the extension start from the three points instead of growing
        // whatever the caller's volume held.
        volume->flags = BOUNDING_EMPTY;
        extend_bounding_by_points(arc->degenerate.points, volume, 3);
        return -1;
    }
    bool compact = (item->flags & OBJECT_COMPACT) != 0;
    float centre[3], u[3], v[3], radius, start, sweep;
    if (compact) {
        centre[0] = arc->compact.centre_x;
        centre[1] = arc->compact.centre_y;
        centre[2] = 0.0f;
        radius = arc->compact.radius;
        // The axes carry the radius because conic_point applies none of its own.
        u[0] = radius, u[1] = 0.0f, u[2] = 0.0f;
        v[0] = 0.0f, v[1] = radius, v[2] = 0.0f;
        start = arc->compact.start;
        sweep = arc->compact.extent;
    } else {
        std::memcpy(centre, arc->full.centre, sizeof centre);
        std::memcpy(u, arc->full.axis1, sizeof u);
        std::memcpy(v, arc->full.axis2, sizeof v);
        radius = arc->full.radius;
        start = arc->full.start;
        sweep = arc->full.extent;
    }
    // A compact arc stores no z for its centre, so it takes a rectangle even when its out-of-plane
    // flag is set.
    bool sphere_form = three_d && !compact;
    // The absolute value lets arcs that run backwards take the same path. Below half a turn every
    // point of the arc sees the chord at more than a right angle, so it lies inside the circle on
    // that chord; from half a turn on this no longer holds in general, and the full circle is
    // used.
    if (std::fabs(sweep) >= 0.5f) {
        if (sphere_form)
            set_sphere(volume, centre, radius);
        else
            set_rectangle_around(volume, centre[0], centre[1], radius);
    } else {
        float a[3], b[3];
        conic_point(centre, u, v, 360.0 * start, a);
        conic_point(centre, u, v, 360.0 * (static_cast<double>(start) + sweep), b);
        float mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        // For a quarter arc of radius 1 about the origin, starting at 0, the ends are (1,0) and
        // (0,1). That gives the middle (0.5,0.5) and a half chord of about 0.707, so the rectangle
        // runs from about -0.207 to 1.207 both ways.
        float half = distance(a, b) / 2;
        if (sphere_form)
            set_sphere(volume, mid, half);
        else
            set_rectangle_around(volume, mid[0], mid[1], half);
    }
    // The chord's circle can miss the centre: for a sixth of a turn at radius 1 the centre is
    // 0.866 from the chord's middle, but the half chord is only 0.5. The flags were zeroed by
    // compute_geometry_bounding, so the volume counts as filled and grows.
    if (item->type == TYPE_CIRCULAR_WEDGE) {
        // A rectangle refuses an off-plane centre, which only a 3d wedge
        // has, and a 3d wedge is bounded by a sphere.
        extend_bounding_by_points(centre, volume, 1);
    }
    return -1;
}

/* Samples a grid's outline into `points` (at least 62 points). */
int32_t sample_grid(const tt_grid *grid, float *points)
{
    // The counts are steps along the two axes for a quadrilateral grid. For the other grid types
    // the first count scales the radius, and the second says how many of step_count angular steps
    // are covered.
    int32_t c1 = grid->first_count, c2 = grid->second_count;
    if (grid->grid_type == GRID_QUADRILATERAL) {
        float origin[3];
        for (int i = 0; i < 3; ++i) {
            // A negative count runs backwards along its axis, so the origin moves to the far end
            // and the corners use the absolute count. With origin x = 10, axis (1,0,0) and count
            // -4 it moves to 6, and the corners lie at 6 and 10.
            origin[i] = grid->origin[i];
            // Counts are negated as floats: the lowest count has no
            // integer negation.
            if (c1 < 0)
                origin[i] -= grid->axis1[i] * -static_cast<float>(c1);
            if (c2 < 0)
                origin[i] -= grid->axis2[i] * -static_cast<float>(c2);
        }
        float a1 = std::fabs(static_cast<float>(c1)), a2 = std::fabs(static_cast<float>(c2));
        for (int i = 0; i < 3; ++i) {
            points[i] = origin[i];
            points[3 + i] = origin[i] + a1 * grid->axis1[i];
            points[6 + i] = origin[i] + a2 * grid->axis2[i];
            points[9 + i] = origin[i] + a1 * grid->axis1[i] + a2 * grid->axis2[i];
        }
        return 4;
    }
    int32_t c3 = grid->step_count;
    // The full circle is the default and stays whenever the counts do not clearly describe a part
    // of it, for example with a step_count of zero or below.
    double first = 0.0, sweep = 360.0;
    if (c2 > 0 && c3 > 0 && c2 < c3) {
        // Three steps out of twelve give a sweep of 90 degrees, starting at 0.
        sweep = static_cast<double>(c2) * 360.0 / c3;
    } else if (c2 < 0 && c3 > 0 && 2 * static_cast<int64_t>(-c2) < c3) {
        // A negative count sweeps backwards from 0: -2 of 12 steps gives 60 degrees, sampled from
        // -60 to 0. At half the steps or more the full circle is kept.
        sweep = 2.0 * static_cast<double>(-c2) * 180.0 / c3;
        first = -sweep;
    }
    float scaled_u[3], scaled_v[3];
    for (int i = 0; i < 3; ++i) {
        scaled_u[i] = grid->axis1[i] * static_cast<float>(c1);
        scaled_v[i] = grid->axis2[i] * static_cast<float>(c1);
    }
    int32_t n = 0;
    // Samples are 6 degrees apart, and the limit of 60 holds the loop to one full turn even if
    // rounding would let it run on. With the end point added below, the buffer receives at most 61
    // points.
    for (double a = first; a < first + sweep && n < 60; a += 6.0)
        conic_point(grid->origin, scaled_u, scaled_v, a, points + 3 * n++);
    // The end angle is added on its own because the sweep need not be a multiple of 6. A sweep of
    // 100 degrees gives 17 points from 0 to 96, then one at 100.
    conic_point(grid->origin, scaled_u, scaled_v, first + sweep, points + 3 * n++);
    return n;
}

/* The sphere form of a volume: centre and radius. */
void as_sphere(const tt_bounding *s, float *centre, float *radius)
{
    // Boxes become the sphere through their corners, with half the diagonal as radius: a 6 by 8
    // rectangle gives 5. The result goes to separate outputs, so a caller can safely turn a volume
    // into its own sphere afterwards.
    if (s->form == BOUNDING_RECTANGLE) {
        centre[0] = (s->rectangle.x_min + s->rectangle.x_max) / 2;
        centre[1] = (s->rectangle.y_min + s->rectangle.y_max) / 2;
        centre[2] = 0.0f;
        float dx = s->rectangle.x_max - s->rectangle.x_min, dy = s->rectangle.y_max - s->rectangle.y_min;
        *radius = std::sqrt(dx * dx + dy * dy) / 2;
    } else if (s->form == BOUNDING_CUBOID) {
        float d[3];
        for (int i = 0; i < 3; ++i) {
            centre[i] = (s->cuboid.min[i] + s->cuboid.max[i]) / 2;
            d[i] = s->cuboid.max[i] - s->cuboid.min[i];
        }
        *radius = vector_length(d) / 2;
    } else {
        std::memcpy(centre, s->sphere.centre, 3 * sizeof(float));
        *radius = s->sphere.radius;
    }
}

/* Grows the sphere destination to hold the sphere (c, r). */
void grow_sphere(tt_bounding *d, const float *c, float r)
{
    // There are three outcomes: the new sphere is already inside and nothing changes, it holds the
    // old one and replaces it, or the smallest sphere around both is built.
    float D = distance(c, d->sphere.centre);
    float rd = d->sphere.radius;
    if (D + r <= rd)
        return;
    if (r >= D + rd) {
        set_sphere(d, c, r);
        return;
    }
    // The centre moves by the same amount as the radius grows, which keeps the far side of the old
    // sphere on the surface. With radii 2 and 3 and centres 10 apart the amount is 5.5, the radius
    // becomes 7.5, and along the line of centres the span is -2 to 13, exactly the two extremes.
    float amount = (D + r - rd) / 2;
    if (D > 0.0f) {
        for (int i = 0; i < 3; ++i)
            d->sphere.centre[i] += (c[i] - d->sphere.centre[i]) * (amount / D);
    }
    d->sphere.radius = rd + amount;
}

void union_cuboid(tt_bounding *d, const float *mn, const float *mx)
{
    for (int i = 0; i < 3; ++i) {
        d->cuboid.min[i] = std::min(d->cuboid.min[i], mn[i]);
        d->cuboid.max[i] = std::max(d->cuboid.max[i], mx[i]);
    }
}

/* The merge proper, by destination and source form; answers false for a
 * refused or unknown combination. */
bool merge_forms(const tt_bounding *s, tt_bounding *d, int32_t allow)
{
    // The destination's form decides the result. A cuboid or sphere keeps its form whatever is
    // merged in, while a rectangle has to change form to take in a cuboid or sphere, which needs
    // allow. An unset destination never gets here, as merge_bounding_volumes copies the source in
    // that case.
    switch (d->form) {
    case BOUNDING_RECTANGLE:
        if (s->form == BOUNDING_RECTANGLE) {
            if (is_empty(d)) {
                // The bounds of an empty destination mean nothing, so they are replaced; taking a
                // minimum with them could leave stale values in the result.
                d->rectangle = s->rectangle;
            } else {
                d->rectangle.x_min = std::min(d->rectangle.x_min, s->rectangle.x_min);
                d->rectangle.x_max = std::max(d->rectangle.x_max, s->rectangle.x_max);
                d->rectangle.y_min = std::min(d->rectangle.y_min, s->rectangle.y_min);
                d->rectangle.y_max = std::max(d->rectangle.y_max, s->rectangle.y_max);
            }
        } else if (!allow) {
            // Refusing here leaves the form and the bounds of the destination as they were.
            return false;
        } else if (s->form == BOUNDING_CUBOID) {
            if (is_empty(d)) {
                d->form = BOUNDING_CUBOID;
                d->cuboid = s->cuboid;
            } else {
                // The rectangle is read into locals before the cuboid is written, because the
                // forms overlay the same storage. It enters the box as a flat slab at z = 0.
                float mn[3] = {d->rectangle.x_min, d->rectangle.y_min, 0.0f};
                float mx[3] = {d->rectangle.x_max, d->rectangle.y_max, 0.0f};
                d->form = BOUNDING_CUBOID;
                std::memcpy(d->cuboid.min, mn, sizeof mn);
                std::memcpy(d->cuboid.max, mx, sizeof mx);
                union_cuboid(d, s->cuboid.min, s->cuboid.max);
            }
        } else if (s->form == BOUNDING_SPHERE) {
            if (is_empty(d)) {
                // An empty rectangle holds nothing: the result is the
                // source sphere itself, not a sphere grown around it.
                set_sphere(d, s->sphere.centre, s->sphere.radius);
            } else {
                // The rectangle's sphere is worked out into locals first, since set_sphere
                // overwrites the bounds it is derived from.
                float c[3], r;
                as_sphere(d, c, &r);
                set_sphere(d, c, r);
                grow_sphere(d, s->sphere.centre, s->sphere.radius);
            }
        } else {
            return false;
        }
        break;
    case BOUNDING_CUBOID:
        if (s->form == BOUNDING_RECTANGLE) {
            // A rectangle counts as lying in z = 0, so a cuboid that takes one in will reach z = 0
            // even if it lay wholly above it.
            float mn[3] = {s->rectangle.x_min, s->rectangle.y_min, 0.0f};
            float mx[3] = {s->rectangle.x_max, s->rectangle.y_max, 0.0f};
            if (is_empty(d)) {
                std::memcpy(d->cuboid.min, mn, sizeof mn);
                std::memcpy(d->cuboid.max, mx, sizeof mx);
            } else {
                union_cuboid(d, mn, mx);
            }
        } else if (s->form == BOUNDING_CUBOID || s->form == BOUNDING_SPHERE) {
            float mn[3], mx[3];
            if (s->form == BOUNDING_CUBOID) {
                std::memcpy(mn, s->cuboid.min, sizeof mn);
                std::memcpy(mx, s->cuboid.max, sizeof mx);
            } else {
                for (int i = 0; i < 3; ++i) {
                    // A sphere enters a cuboid as the box around it: centre 5 and radius 2 give 3
                    // to 7 on that axis.
                    mn[i] = s->sphere.centre[i] - s->sphere.radius;
                    mx[i] = s->sphere.centre[i] + s->sphere.radius;
                }
            }
            if (is_empty(d)) {
                std::memcpy(d->cuboid.min, mn, sizeof mn);
                std::memcpy(d->cuboid.max, mx, sizeof mx);
            } else {
                union_cuboid(d, mn, mx);
            }
        } else {
            return false;
        }
        break;
    case BOUNDING_SPHERE: {
        // Unknown forms must be turned away before as_sphere, which treats anything that is not a
        // rectangle or cuboid as a sphere.
        if (s->form != BOUNDING_RECTANGLE && s->form != BOUNDING_CUBOID && s->form != BOUNDING_SPHERE)
            return false;
        float c[3], r;
        as_sphere(s, c, &r);
        // Starting from radius 0 at the source's own centre makes grow_sphere end with exactly the
        // source's sphere, so nothing of the empty volume's old contents remains.
        if (is_empty(d))
            set_sphere(d, c, 0.0f);
        grow_sphere(d, c, r);
        break;
    }
    default:
        return false;
    }
    // Refused combinations have returned before this point, so an empty destination stays marked
    // empty after them.
    d->flags &= static_cast<uint16_t>(~BOUNDING_EMPTY);
    return true;
}


} // namespace

// The previous tessellator is handed back so that a caller can put it back later. Compact NURBS
// curves have no bound while none is installed.
tt_curve_tessellator set_curve_tessellator(tt_curve_tessellator tessellator)
{
    tt_curve_tessellator old = core_hooks.curve_tessellator;
    core_hooks.curve_tessellator = tessellator;
    return old;
}


float fast_power(float base, float exponent)
{
    // The order of these tests fixes the corner cases: an exponent of 0 gives 1 even for base 0,
    // and base 0 with a negative exponent gives 1e30 instead of infinity.
    if (exponent == 0.0f)
        return 1.0f;
    if (exponent == 1.0f)
        return base;
    if (base == 0.0f)
        return exponent < 0.0f ? 1e30f : 0.0f;
    // Whole exponents from 2 to 30 take the table. Fractions, negative exponents and anything
    // above 30 go to std::pow.
    if (exponent >= 2.0f && exponent <= 30.0f && exponent == std::floor(exponent)) {
        const tt_addition_chain &chain = ADDITION_CHAINS[static_cast<int>(exponent) - 2];
        // Indexed by exponent and filled only where the chain passes. For 9 the entries 2, 4, 8
        // and 9 are written, four multiplications in all, and the others stay uninitialised.
        float powers[31];
        powers[1] = base;
        for (int i = 0; i < chain.length; ++i) {
            const tt_chain_step &step = chain.steps[i];
            powers[step.a + step.b] = powers[step.a] * powers[step.b];
        }
        return powers[static_cast<int>(exponent)];
    }
    return std::pow(base, exponent);
}

// Only x and y are used, though points are three floats apart. A negative count means the same as
// its positive value. With no points the volume is left untouched, and form and flags are never
// set here.
void bound_points_rectangle(int32_t count, const float *points, tt_bounding *volume)
{
    int32_t n = count < 0 ? -count : count;
    if (n < 1)
        return;
    volume->rectangle.x_min = volume->rectangle.x_max = points[0];
    volume->rectangle.y_min = volume->rectangle.y_max = points[1];
    for (int32_t i = 1; i < n; ++i) {
        const float *p = points + 3 * i;
        volume->rectangle.x_min = std::min(volume->rectangle.x_min, p[0]);
        volume->rectangle.x_max = std::max(volume->rectangle.x_max, p[0]);
        volume->rectangle.y_min = std::min(volume->rectangle.y_min, p[1]);
        volume->rectangle.y_max = std::max(volume->rectangle.y_max, p[1]);
    }
}

// Unlike the rectangle routine this one always sets form and flags. Zero points give an empty
// cuboid without reading points, so a null pointer is allowed then.
void bound_points_cuboid(int32_t count, const float *points, tt_bounding *volume)
{
    volume->form = BOUNDING_CUBOID;
    volume->flags = 0;
    int32_t n = count < 0 ? -count : count;
    if (n == 0) {
        volume->flags = BOUNDING_EMPTY;
        return;
    }
    for (int i = 0; i < 3; ++i)
        volume->cuboid.min[i] = volume->cuboid.max[i] = points[i];
    for (int32_t k = 1; k < n; ++k) {
        const float *p = points + 3 * k;
        for (int i = 0; i < 3; ++i) {
            volume->cuboid.min[i] = std::min(volume->cuboid.min[i], p[i]);
            volume->cuboid.max[i] = std::max(volume->cuboid.max[i], p[i]);
        }
    }
}

// The points go round from start to end, both fractions of a turn. Ellipses, elliptical arcs and
// compact circular items are handled; any other item writes nothing and answers 0. The buffer must
// hold 102 points.
int32_t sample_elliptical_arc(const tt_object_header *item, float *points)
{
    float c[3], u[3], v[3], s, t;
    if (item->type == TYPE_ELLIPTICAL_ARC || item->type == TYPE_ELLIPSE) {
        auto *e = reinterpret_cast<const tt_ellipse *>(item);
        std::memcpy(c, e->centre, sizeof c);
        std::memcpy(u, e->major_axis, sizeof u);
        std::memcpy(v, e->minor_axis, sizeof v);
        s = item->type == TYPE_ELLIPSE ? 0.0f : e->start;
        t = item->type == TYPE_ELLIPSE ? 1.0f : e->end;
    } else if (item->flags & OBJECT_COMPACT) {
        auto *a = reinterpret_cast<const tt_circular_arc *>(item);
        c[0] = a->compact.centre_x, c[1] = a->compact.centre_y, c[2] = 0.0f;
        u[0] = a->compact.radius, u[1] = 0.0f, u[2] = 0.0f;
        v[0] = 0.0f, v[1] = a->compact.radius, v[2] = 0.0f;
        s = a->compact.start;
        t = a->compact.start + a->compact.extent;
    } else {
        return 0;
    }
    // An end before the start means the arc passes the zero angle: 0.9 to 0.1 is sampled as 0.9 to
    // 1.1.
    if (t < s)
        t += 1.0f;
    // (t - s) * 100 + 1 points every 3.6 degrees, then the end point; the
    // count is bounded so that bad fractions cannot overrun the buffer.
    double steps = std::floor((static_cast<double>(t) - s) * 100.0 + 1.0);
    // A full turn gives 101 samples, and the end point below makes 102. A quarter turn from 0
    // gives 26, the last already at 90 degrees, so the added end point repeats it; this does no
    // harm to a bound.
    int32_t n = steps < 0.0 ? 0 : static_cast<int32_t>(std::min(steps, 101.0));
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i)
        conic_point(c, u, v, 360.0 * s + 3.6 * i, points + 3 * written++);
    conic_point(c, u, v, 360.0 * t, points + 3 * written++);
    return written;
}

// Answers -1 when the item is to be merged and 0 when it has no extent to offer. Apart from the
// flags, which are cleared first, a 0 leaves the caller's volume as it was. Shells and meshes may
// also have their own stored volume filled in here, so the item is not const.
int32_t compute_geometry_bounding(tt_object_header *item, tt_bounding *volume)
{
    volume->flags = 0;
    bool three_d = out_of_plane(item);
    switch (item->type) {
    case TYPE_LIGHT: {
        auto *light = reinterpret_cast<tt_light *>(item);
        // Other kinds of light, and area lights without points, take no part in the bounds.
        if (light->kind != LIGHT_AREA || light->point_count <= 0 || !light->points)
            return 0;
        bound_points(light->point_count, light->points, three_d, volume);
        return -1;
    }
    case TYPE_SHELL:
    case TYPE_MESH: {
        auto *shell = reinterpret_cast<tt_shell *>(item);
        // The volume is computed once and kept in the shell, so code that changes the points has
        // to update it or set its form back to BOUNDING_UNSET. A shell without points stores an
        // empty cuboid, which later merges ignore.
        if (shell->bounding.form == BOUNDING_UNSET)
            bound_points_cuboid(shell->points ? shell->point_count : 0, shell->points, &shell->bounding);
        *volume = shell->bounding;
        return -1;
    }
    case TYPE_GRID: {
        auto *grid = reinterpret_cast<tt_grid *>(item);
        float points[3 * 64];
        int32_t n = sample_grid(grid, points);
        bound_points(n, points, three_d, volume);
        bool anchor = grid->first_count == 0 ||
                      (grid->grid_type == GRID_QUADRILATERAL && grid->second_count == 0);
        // Flags are written after bound_points because its cuboid path resets them. A zero count
        // leaves the grid without area, a line or a single point, and marks it as an anchor.
        volume->flags = anchor ? BOUNDING_ANCHOR_POINT : 0;
        return -1;
    }
    case TYPE_NURBS_SURFACE:
        return -1;
    case TYPE_CYLINDER: {
        auto *cyl = reinterpret_cast<tt_cylinder *>(item);
        float centre[3], half[3];
        for (int i = 0; i < 3; ++i) {
            centre[i] = (cyl->first[i] + cyl->second[i]) / 2;
            half[i] = (cyl->second[i] - cyl->first[i]) / 2;
        }
        float h2 = half[0] * half[0] + half[1] * half[1] + half[2] * half[2];
        // The rims are the farthest points from the middle of the axis, at the hypotenuse of half
        // the length and the radius. Ends 8 apart with radius 3 give a sphere of radius 5.
        set_sphere(volume, centre, std::sqrt(h2 + cyl->radius * cyl->radius));
        return -1;
    }
    case TYPE_POLYCYLINDER: {
        auto *pc = reinterpret_cast<tt_polycylinder *>(item);
        if (pc->point_count <= 0 || !pc->points)
            return 0;
        bound_points_cuboid(pc->point_count, pc->points, volume);
        // The box around the axis points is widened by the largest radius on every side, so it
        // holds the tube wherever along the path that radius occurs.
        for (int i = 0; i < 3; ++i) {
            volume->cuboid.min[i] -= pc->max_radius;
            volume->cuboid.max[i] += pc->max_radius;
        }
        return -1;
    }
    case TYPE_SPHERE: {
        auto *sphere = reinterpret_cast<tt_sphere *>(item);
        set_sphere(volume, sphere->centre, sphere->radius);
        return -1;
    }
    case TYPE_POLYGON:
    case TYPE_LINE:
    case TYPE_POLYLINE: {
        // Polygons, lines and polylines are read through the same record layout.
        auto *line = reinterpret_cast<tt_polyline *>(item);
        if (line->point_count <= 0 || !line->points)
            return 0;
        bound_points(line->point_count, line->points, three_d, volume);
        return -1;
    }
    case TYPE_CIRCLE: {
        auto *circle = reinterpret_cast<tt_circle *>(item);
        // The compact form has no z for its centre, so it is tested before the out-of-plane flag
        // and always takes a rectangle.
        if (item->flags & OBJECT_COMPACT)
            set_rectangle_around(volume, circle->compact.centre_x, circle->compact.centre_y, circle->compact.radius);
        else if (three_d)
            set_sphere(volume, circle->full.centre, circle->full.radius);
        else
            set_rectangle_around(volume, circle->full.centre[0], circle->full.centre[1], circle->full.radius);
        return -1;
    }
    case TYPE_ELLIPSE: {
        auto *e = reinterpret_cast<tt_ellipse *>(item);
        // With perpendicular axes no point of an ellipse is farther from the centre than the
        // longer one. Axes of 3 and 1 therefore give a circle of radius 3, loose across the short
        // axis but right for any orientation.
        float r = std::max(vector_length(e->major_axis), vector_length(e->minor_axis));
        if (three_d)
            set_sphere(volume, e->centre, r);
        else
            set_rectangle_around(volume, e->centre[0], e->centre[1], r);
        return -1;
    }
    case TYPE_NURBS_CURVE: {
        auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
        if (item->flags & OBJECT_COMPACT) {
            int32_t n = 0;
            // A compact curve is bounded by the points of its tessellation. Without a tessellator,
            // or when it returns null, the curve adds nothing.
            float *points = core_hooks.curve_tessellator ? core_hooks.curve_tessellator(curve, &n) : nullptr;
            if (!points)
                return 0;
            if (n > 0)
                bound_points(n, points, three_d, volume);
            // The buffer belongs to this function once returned and goes back to the pool with the
            // size its point count implies, also when that count is 0.
            pool_free(static_cast<size_t>(n) * 3 * sizeof(float), points);
            return n > 0 ? -1 : 0;
        }
        if (curve->control_point_count <= 0 || !curve->control_points)
            return 0;
        // Control points are enough here: with positive weights a NURBS curve stays inside their
        // convex hull, so their box holds it, though often loosely.
        bound_points(curve->control_point_count, curve->control_points, three_d, volume);
        return -1;
    }
    case TYPE_CIRCULAR_ARC:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
        return bound_circular_arc(item, volume);
    case TYPE_ELLIPTICAL_ARC: {
        float points[3 * ELLIPTICAL_ARC_SAMPLE_LIMIT];
        int32_t n = sample_elliptical_arc(item, points);
        if (three_d) {
            bound_points_cuboid(n, points, volume);
        } else {
            // The rectangle routine does not set the form, so it is set by hand before the points
            // are bounded.
            volume->form = BOUNDING_RECTANGLE;
            if (n > 0)
                bound_points_rectangle(n, points, volume);
            else
                volume->flags = BOUNDING_EMPTY;
        }
        return -1;
    }
    case TYPE_IMAGE:
        // Only the position is bounded, and the anchor flag marks the volume as standing for a
        // point rather than the image's full size. Text below does the same with a flag of its
        // own.
        bound_position(reinterpret_cast<tt_image *>(item)->position, three_d, BOUNDING_ANCHOR_POINT, volume);
        return -1;
    case TYPE_MARKER:
        bound_position(reinterpret_cast<tt_marker *>(item)->position, three_d, 0, volume);
        return -1;
    case TYPE_TEXT:
        bound_position(reinterpret_cast<tt_text *>(item)->position, three_d, BOUNDING_TEXT_ANCHOR, volume);
        return -1;
    default:
        // Answering 0 makes the segment walk pass over items of kinds not handled above.
        return 0;
    }
}

namespace {

/* The bounds of `segment` merged into `volume`; `path` holds the segments
 * being computed above it. An include that leads back onto the path (a
 * cycle, which the database allows with sanity checking off) adds nothing
 * the first pass over that segment does not, so it is skipped. */
void segment_bounding_on_path(tt_segment *segment, tt_bounding *volume, std::vector<tt_segment *> &path)
{
    // A fixed bound is taken as it stands: neither the children nor the geometry below the segment
    // are looked at.
    if (segment->bounds && (segment->bounds->flags & BOUNDING_FIXED)) {
        merge_bounding_volumes(segment->bounds, volume, -1);
        return;
    }
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (item->flags & OBJECT_DELETED)
            continue;
        tt_segment *child = include_target(item);
        // Only segments on the current path are skipped. One that is included twice by separate
        // branches is measured each time, as it should be, since each include adds its own
        // placement.
        if (!child || std::find(path.begin(), path.end(), child) != path.end())
            continue;
        // Each child is measured in a volume of its own, in its own coordinates, so that its
        // matrix can be applied to the whole before anything reaches the parent.
        tt_bounding temporary{};
        path.push_back(child);
        segment_bounding_on_path(child, &temporary, path);
        // The path has to be exactly as it was before the next sibling, or that sibling could be
        // taken for part of a cycle.
        path.pop_back();
        if (temporary.form == BOUNDING_UNSET)
            continue;
        tt_matrix *matrix = nullptr;
        // The child's matrices are applied here, by its parent. The matrix of the segment itself
        // is not, so the result for a segment is in the coordinates inside it.
        accumulate_modelling_matrices(child->attributes, &matrix);
        if (matrix) {
            // Source and result may be the same volume, as transform_bounding_volume copies its
            // input first. The matrix is released here once it has been used.
            transform_bounding_volume(&temporary, matrix->elements, &temporary);
            release_matrix_record(matrix);
        }
        merge_bounding_volumes(&temporary, volume, -1);
    }
    for (tt_object_header *item = segment->geometry; item; item = item->next) {
        if (item->flags & OBJECT_DELETED)
            continue;
        tt_bounding temporary{};
        // The geometry is already in the segment's coordinates, so it merges without a matrix.
        // Promotion is allowed, so a flat volume can turn into a cuboid or sphere when deeper
        // items arrive.
        if (compute_geometry_bounding(item, &temporary))
            merge_bounding_volumes(&temporary, volume, -1);
    }
}

} // namespace

void compute_segment_bounding(tt_segment *segment, tt_bounding *volume)
{
    // The starting segment goes on the path first, so that an include leading back to it is
    // skipped too. The volume is not cleared but grown, so a caller who wants this subtree alone
    // must pass an unset one.
    std::vector<tt_segment *> path{segment};
    segment_bounding_on_path(segment, volume, path);
}

// Answers -1 when the volume changed. The form never changes here, and an unset volume answers 0,
// so the caller has to choose a form first, as bound_circular_arc does for its degenerate arcs.
int32_t extend_bounding_by_points(const float *points, tt_bounding *volume, int32_t count)
{
    int32_t grew = 0;
    switch (volume->form) {
    case BOUNDING_RECTANGLE:
        for (int32_t k = 0; k < count; ++k) {
            const float *p = points + 3 * k;
            if (p[2] != 0.0f)
                return 0;
            // The first point of an empty volume sets both ends of each range, and only then do
            // the comparisons below have valid bounds to work with.
            if (is_empty(volume)) {
                volume->rectangle.x_min = volume->rectangle.x_max = p[0];
                volume->rectangle.y_min = volume->rectangle.y_max = p[1];
                volume->flags &= static_cast<uint16_t>(~BOUNDING_EMPTY);
                grew = -1;
                continue;
            }
            // Since the minimum is never above the maximum, a point can pass at most one of the
            // two limits on an axis, which is why an else is enough.
            if (p[0] < volume->rectangle.x_min)
                volume->rectangle.x_min = p[0], grew = -1;
            else if (p[0] > volume->rectangle.x_max)
                volume->rectangle.x_max = p[0], grew = -1;
            if (p[1] < volume->rectangle.y_min)
                volume->rectangle.y_min = p[1], grew = -1;
            else if (p[1] > volume->rectangle.y_max)
                volume->rectangle.y_max = p[1], grew = -1;
        }
        return grew;
    case BOUNDING_CUBOID:
        for (int32_t k = 0; k < count; ++k) {
            const float *p = points + 3 * k;
            if (is_empty(volume)) {
                for (int i = 0; i < 3; ++i)
                    volume->cuboid.min[i] = volume->cuboid.max[i] = p[i];
                volume->flags &= static_cast<uint16_t>(~BOUNDING_EMPTY);
                grew = -1;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                if (p[i] < volume->cuboid.min[i])
                    volume->cuboid.min[i] = p[i], grew = -1;
                else if (p[i] > volume->cuboid.max[i])
                    volume->cuboid.max[i] = p[i], grew = -1;
            }
        }
        return grew;
    case BOUNDING_SPHERE: {
        // Without points an empty sphere must stay empty; going on would clear its flag and leave
        // a sphere around nothing.
        if (count <= 0)
            return 0;
        // An empty sphere is centred on the box around all the points, with the farthest point
        // setting the radius. Growing it point by point would depend on their order and usually
        // end up larger.
        if (is_empty(volume)) {
            tt_bounding box{};
            bound_points_cuboid(count, points, &box);
            float centre[3];
            for (int i = 0; i < 3; ++i)
                centre[i] = (box.cuboid.min[i] + box.cuboid.max[i]) / 2;
            float radius = 0.0f;
            for (int32_t k = 0; k < count; ++k)
                radius = std::max(radius, distance(points + 3 * k, centre));
            set_sphere(volume, centre, radius);
            volume->flags &= static_cast<uint16_t>(~BOUNDING_EMPTY);
            return -1;
        }
        for (int32_t k = 0; k < count; ++k) {
            const float *p = points + 3 * k;
            float d = distance(p, volume->sphere.centre);
            float r = volume->sphere.radius;
            if (d <= r)
                continue;
            // The centre moves half the gap toward the point, so the opposite side stays covered.
            // For radius 2 and a point 10 away the move is 4 and the radius becomes 6, spanning -2
            // to 10 along that line. The distance is greater than the radius here, so the division
            // is never by zero.
            float move = (d - r) / 2;
            for (int i = 0; i < 3; ++i)
                volume->sphere.centre[i] += (p[i] - volume->sphere.centre[i]) * (move / d);
            volume->sphere.radius = (d + r) / 2;
            grew = -1;
        }
        return grew;
    }
    default:
        return 0;
    }
}

// Answers -1 when the destination changed in any byte, its flags included, and 0 when the source
// was null, empty or unset or added nothing.
int32_t merge_bounding_volumes(const tt_bounding *source, tt_bounding *destination, int32_t allow_promotion)
{
    if (!source || !destination || is_empty(source) || source->form == BOUNDING_UNSET)
        return 0;
    tt_bounding before = *destination;
    // Flags gather, so a text anchor in any source still shows on a destination that already has a
    // form. The empty flag cannot come in this way, because empty sources have already returned.
    destination->flags |= static_cast<uint16_t>(source->flags & ~BOUNDING_FIXED);
    if (destination->form == BOUNDING_UNSET) {
        *destination = *source;
    } else if (!merge_forms(source, destination, allow_promotion)) {
        // A refused merge keeps the flags it took (they are a change).
        return std::memcmp(&before, destination, sizeof before) != 0 ? -1 : 0;
    }
    return std::memcmp(&before, destination, sizeof before) != 0 ? -1 : 0;
}

// With a null source the volume comes back all zero. The caller owns it and returns it through
// free_bounding_volume.
tt_bounding *new_bounding_volume(const tt_bounding *source)
{
    auto *volume = static_cast<tt_bounding *>(pool_alloc_zeroed(sizeof(tt_bounding)));
    if (source)
        *volume = *source;
    return volume;
}

void free_bounding_volume(tt_bounding *volume) { pool_free(sizeof(tt_bounding), volume); }

void copy_bounding_volume(tt_bounding *destination, const tt_bounding *source) { *destination = *source; }

// Two null volumes are equal, and a null never equals a volume. Values are compared exactly, so a
// bound holding a NaN differs even from itself.
bool compare_bounding_volumes(const tt_bounding *a, const tt_bounding *b)
{
    if (!a || !b)
        return a == b;
    if (a->form != b->form || a->flags != b->flags)
        return false;
    // The number of floats that matter depends on the form: six for a cuboid, four for a rectangle
    // or for a sphere's centre and radius, none when unset. They are all read through the cuboid
    // member because the forms overlay each other.
    int n = a->form == BOUNDING_CUBOID ? 6 : a->form == BOUNDING_UNSET ? 0 : 4;
    const float *x = a->cuboid.min, *y = b->cuboid.min;
    for (int i = 0; i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

namespace {

/* Points (three floats each) carried through a matrix by the math code;
 * unchanged when no math code is present. */
void carry_points(int32_t count, const float *points, const float *m, float *out)
{
    // The fallback uses memmove, which stays correct when points and out overlap.
    if (core_hooks.matrix_arithmetic.transform_points)
        core_hooks.matrix_arithmetic.transform_points(count, points, m, out);
    else
        std::memmove(out, points, sizeof(float) * 3 * static_cast<size_t>(count));
}

} // namespace

void transform_bounding_volume(const tt_bounding *volume, const float *m, tt_bounding *result)
{
    const tt_bounding in = *volume;  // result may be volume
    result->flags = in.flags;
    if (in.form == BOUNDING_RECTANGLE) {
        const float x0 = in.rectangle.x_min, x1 = in.rectangle.x_max;
        const float y0 = in.rectangle.y_min, y1 = in.rectangle.y_max;
        // Points are row vectors: m[12] to m[14] hold the translation, and z comes from m[2], m[6]
        // and m[14], so any of these lifts the rectangle off its plane. A part of z in x or y,
        // through m[8] or m[9], sends it to the sphere as well.
        if (m[8] != 0.0f || m[9] != 0.0f || m[2] != 0.0f || m[6] != 0.0f || m[14] != 0.0f) {
            // Carried out of z = 0: a sphere through the four corners.
            const float corners[12] = {x0, y0, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f, x0, y1, 0.0f};
            float moved[12];
            carry_points(4, corners, m, moved);
            // The corners are listed with the two ends of a diagonal first, so the first growth
            // already spans the rectangle and the other two corners seldom need much more.
            set_sphere(result, moved, 0.0f);
            for (int k = 1; k < 4; ++k)
                grow_sphere(result, moved + 3 * k, 0.0f);
        } else if (m[4] == 0.0f && m[1] == 0.0f) {
            // The ends are sorted again below because a negative scale swaps them: x from 1 to 3
            // under a scale of -2 becomes -2 and -6, stored as -6 to -2.
            const float ax = x0 * m[0] + m[12], bx = x1 * m[0] + m[12];
            const float ay = y0 * m[5] + m[13], by = y1 * m[5] + m[13];
            result->form = BOUNDING_RECTANGLE;
            result->rectangle.x_min = std::min(ax, bx);
            result->rectangle.x_max = std::max(ax, bx);
            result->rectangle.y_min = std::min(ay, by);
            result->rectangle.y_max = std::max(ay, by);
        } else {
            // Rotated in its plane: a square that holds the rectangle at
            // any angle, scaled by the larger axis stretch.
            const float centre[3] = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0.0f};
            float c[3];
            carry_points(1, centre, m, c);
            const float dx = x1 - x0, dy = y1 - y0;
            // Each value is the most that a unit vector in the plane can add to x or to y, so half
            // the diagonal times the larger one is enough in both directions. A 6 by 8 rectangle
            // turned without scaling becomes a square with half side 5.
            const float stretch = std::max(std::sqrt(m[0] * m[0] + m[4] * m[4]), std::sqrt(m[1] * m[1] + m[5] * m[5]));
            const float half = 0.5f * std::sqrt(dx * dx + dy * dy) * stretch;
            result->form = BOUNDING_RECTANGLE;
            result->rectangle.x_min = c[0] - half;
            result->rectangle.x_max = c[0] + half;
            result->rectangle.y_min = c[1] - half;
            result->rectangle.y_max = c[1] + half;
        }
        return;
    }
    tt_bounding source = in;
    if (in.form == BOUNDING_CUBOID) {
        // Only scaling and translation keep a box aligned with the axes. Any other matrix sends it
        // through the sphere form below, so the result is then a sphere and no longer a cuboid.
        if (m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f) {
            result->form = BOUNDING_CUBOID;
            for (int a = 0; a < 3; ++a) {
                // The scales are the diagonal elements 0, 5 and 10, and the translation is in 12
                // to 14. As with the rectangle, a negative scale swaps the ends.
                const float lo = in.cuboid.min[a] * m[5 * a] + m[12 + a];
                const float hi = in.cuboid.max[a] * m[5 * a] + m[12 + a];
                result->cuboid.min[a] = std::min(lo, hi);
                result->cuboid.max[a] = std::max(lo, hi);
            }
            return;
        }
        convert_bounding_volume(BOUNDING_SPHERE, &source, &in);
    }
    if (source.form == BOUNDING_SPHERE) {
        float c[3];
        carry_points(1, source.sphere.centre, m, c);
        float largest = 0.0f;
        for (int row = 0; row < 3; ++row) {
            const float *r = m + 4 * row;
            // Squared row lengths are compared and the root is taken once at the end. Each row is
            // the image of one axis, so scales of 1, 2 and 3 give 9, and a radius of 2 becomes 6.
            largest = std::max(largest, r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        }
        set_sphere(result, c, source.sphere.radius * std::sqrt(largest));
        result->flags = in.flags;
        return;
    }
    // An unset volume ends up here and is passed on unchanged; when both names mean the same
    // volume it already holds the right contents.
    if (result != volume)
        *result = in;
}
