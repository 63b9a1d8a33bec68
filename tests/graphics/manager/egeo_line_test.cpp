/*
 * Tests of the line and plane values: closest points of lines and segments
 * (degenerate lines included), angles between lines and segments,
 * intersections, and plane distances, projections and intersections.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"

namespace {

// Checks lines and planes against answers worked out by hand, comparing points through
// ExpectPointNear. Queries that yield a pair of points or an intersection write them through
// reference arguments, and the intersection queries also return whether there was one. Some tests
// first fill the output with a marker such as (9, 9, 9), so that an untouched output can be told
// from a written one. The tests share no mutable state, so their order does not matter.
constexpr float pi_f = 3.14159265f;

// A tolerance of 0 asks for exact equality, and a NaN coordinate fails at any tolerance. The
// checks do not stop the test, so one call can report up to three wrong coordinates.
void ExpectPointNear(EGeoPoint const &actual, EGeoPoint const &expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

bool Finite(EGeoPoint const &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

TEST(EGeoLineTest, BasicMeasures)
{
    EGeoLine const l(EGeoPoint(1, 2, 3), EGeoPoint(4, 6, 3));
    ExpectPointNear(l.Delta(), EGeoPoint(3, 4, 0));
    ExpectPointNear(l.Direction(), EGeoPoint(0.6f, 0.8f, 0));
    EXPECT_FLOAT_EQ(l.Length(), 5.0f);
    EXPECT_FLOAT_EQ(l.Length2(), 25.0f);
    ExpectPointNear(l.MidPoint(), EGeoPoint(2.5f, 4, 3));
    // The result is delta x normal: (4*1 - 0*0, 0*0 - 3*1, 0) = (4, -3, 0). It keeps the length 5
    // and is not made a unit vector; swapping the operands would flip its sign.
    ExpectPointNear(l.GetPerpendicularVector(EGeoPoint(0, 0, 1)), EGeoPoint(4, -3, 0));

    EGeoLine flat(l);
    flat.ClearZCoord();
    EXPECT_EQ(flat.GetStart().z, 0.0f);
    EXPECT_EQ(flat.GetEnd().z, 0.0f);
    EXPECT_EQ(flat.GetEnd().y, 6.0f);

    EGeoLine const def;
    ExpectPointNear(def.GetStart(), EGeoPoint(), 0);
    ExpectPointNear(def.GetEnd(), EGeoPoint(), 0);
}

TEST(EGeoLineTest, ClosestPointsOfPoints)
{
    EGeoLine const seg(EGeoPoint(0, 0, 0), EGeoPoint(10, 0, 0));
    struct Case {
        EGeoPoint p, onLine, onSegment;
    };
    // The first two points project to x = -3 and x = 13, outside the segment's 0..10: the line
    // form keeps those values, the segment form clamps them to the ends. The third projects
    // inside, so both forms agree.
    const Case cases[] = {
        {{-3, 4, 0}, {-3, 0, 0}, {0, 0, 0}},
        {{13, 4, 0}, {13, 0, 0}, {10, 0, 0}},
        {{5, -2, 7}, {5, 0, 0}, {5, 0, 0}},
    };
    for (auto const &c : cases) {
        ExpectPointNear(seg.ClosestPointOnLine(c.p), c.onLine);
        ExpectPointNear(seg.SegmentClosestPointOnLine(c.p), c.onSegment);
    }
    // From (-3, 4, 0) the infinite line is 4 away, but the segment's nearest point is its start,
    // at sqrt(3*3 + 4*4) = 5. The forms ending in 2 return the squares.
    EXPECT_FLOAT_EQ(seg.DistanceToPoint(EGeoPoint(-3, 4, 0)), 4.0f);
    EXPECT_FLOAT_EQ(seg.DistanceToPoint2(EGeoPoint(-3, 4, 0)), 16.0f);
    EXPECT_FLOAT_EQ(seg.SegmentDistanceToPoint(EGeoPoint(-3, 4, 0)), 5.0f);
    EXPECT_FLOAT_EQ(seg.SegmentDistanceToPoint2(EGeoPoint(-3, 4, 0)), 25.0f);

    EXPECT_TRUE(seg.IsColinearWith(EGeoPoint(-20, 0, 0), 2000));
    EXPECT_FALSE(seg.IsColinearWith(EGeoPoint(5, 0.01f, 0), 2000));
}

TEST(EGeoLineTest, ClosestPointsOfTwoLines)
{
    struct Case {
        EGeoLine a, b;
        EGeoPoint onA, onB;
    };
    // Both lines are infinite here: in the last row a is given by points at x = 1 and x = 2, but
    // its answer lies at x = 3. Parallel lines have no single nearest pair, so the third row fixes
    // the choice to a's start and its projection onto b.
    const Case cases[] = {
        // Skew lines: the x axis and a line parallel to y at z = 5.
        {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 5}, {0, 2, 5}}, {0, 0, 0}, {0, 0, 5}},
        // Crossing lines.
        {{{-1, -1, 0}, {1, 1, 0}}, {{-1, 1, 0}, {1, -1, 0}}, {0, 0, 0}, {0, 0, 0}},
        // Parallel lines: this start and its nearest point on the other.
        {{{2, 0, 0}, {3, 0, 0}}, {{0, 1, 0}, {5, 1, 0}}, {2, 0, 0}, {2, 1, 0}},
        // Skew lines off the axes.
        {{{1, 1, 1}, {2, 1, 1}}, {{3, 0, 4}, {3, 1, 4}}, {3, 1, 1}, {3, 1, 4}},
    };
    for (auto const &c : cases) {
        EGeoPoint onA, onB;
        c.a.ClosestPointToLine(c.b, onA, onB);
        ExpectPointNear(onA, c.onA);
        ExpectPointNear(onB, c.onB);
    }
}

TEST(EGeoLineTest, ZeroLengthLineIsTakenAsItsPoint)
{
    // Start equals end, so the squared length is 0 and a projection parameter divided by it would
    // not be finite.
    EGeoLine const point(EGeoPoint(3, 4, 0), EGeoPoint(3, 4, 0));
    EGeoLine const axis(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0));
    EGeoPoint onThis, onOther;

    point.ClosestPointToLine(axis, onThis, onOther);
    ASSERT_TRUE(Finite(onThis) && Finite(onOther));
    ExpectPointNear(onThis, EGeoPoint(3, 4, 0));
    ExpectPointNear(onOther, EGeoPoint(3, 0, 0));

    axis.ClosestPointToLine(point, onThis, onOther);
    ASSERT_TRUE(Finite(onThis) && Finite(onOther));
    ExpectPointNear(onThis, EGeoPoint(3, 0, 0));
    ExpectPointNear(onOther, EGeoPoint(3, 4, 0));

    point.ClosestPointToLine(point, onThis, onOther);
    ExpectPointNear(onThis, EGeoPoint(3, 4, 0));
    ExpectPointNear(onOther, EGeoPoint(3, 4, 0));

    // A point on the line meets it; one off the line does not.
    EGeoPoint hit(9, 9, 9);
    // The point (2, 0, 0) lies past the axis's second point at x = 1, so it meets the infinite
    // line and not the stretch between the two points.
    EXPECT_TRUE(EGeoLine(EGeoPoint(2, 0, 0), EGeoPoint(2, 0, 0)).FindIntersection(axis, hit, 0.001f));
    ExpectPointNear(hit, EGeoPoint(2, 0, 0));
    // The point is 4 away from the axis against a tolerance of 0.001. The failed call must leave
    // hit as the previous one set it.
    EXPECT_FALSE(point.FindIntersection(axis, hit, 0.001f));
    ExpectPointNear(hit, EGeoPoint(2, 0, 0));
}

TEST(EGeoLineTest, SegmentToSegment)
{
    struct Case {
        EGeoLine a, b;
        EGeoPoint onA, onB;
    };
    // In the first row the infinite lines meet at (5, 0, 0), but b begins at y = 2, so b's answer
    // is clamped there. In the second they meet at (3, 0, 0) and both sides are clamped, to x = 1
    // and y = 1. Overlapping parallel segments have many equally near pairs, so the table fixes
    // which is returned: b's start at x = 4 in the third row, b's end at x = 3 in the fourth, as
    // its start projects outside a.
    const Case cases[] = {
        // Crossing lines whose crossing lies beyond the second segment.
        {{{0, 0, 0}, {10, 0, 0}}, {{5, 2, 0}, {5, 8, 0}}, {5, 0, 0}, {5, 2, 0}},
        // Both clamped: the nearest ends.
        {{{0, 0, 0}, {1, 0, 0}}, {{3, 1, 0}, {3, 5, 0}}, {1, 0, 0}, {3, 1, 0}},
        // Parallel and overlapping: the other's start is over this one.
        {{{0, 0, 0}, {10, 0, 0}}, {{4, 1, 0}, {20, 1, 0}}, {4, 0, 0}, {4, 1, 0}},
        // Parallel and overlapping through the other's end.
        {{{0, 0, 0}, {10, 0, 0}}, {{-5, 1, 0}, {3, 1, 0}}, {3, 0, 0}, {3, 1, 0}},
        // Parallel, apart: this end and the other's start.
        {{{0, 0, 0}, {10, 0, 0}}, {{12, 1, 0}, {20, 1, 0}}, {10, 0, 0}, {12, 1, 0}},
        // Parallel, apart before the start.
        {{{0, 0, 0}, {10, 0, 0}}, {{-8, 1, 0}, {-2, 1, 0}}, {0, 0, 0}, {-2, 1, 0}},
    };
    for (auto const &c : cases) {
        EGeoPoint onA, onB;
        c.a.SegmentClosestPointToSegment(c.b, onA, onB);
        ExpectPointNear(onA, c.onA);
        ExpectPointNear(onB, c.onB);
    }
}

TEST(EGeoLineTest, AnglesBetweenLinesAndSegments)
{
    EGeoPoint const o(0, 0, 0);
    EGeoPoint const along(1, 0, 0);
    EGeoPoint const at120(std::cos(2 * pi_f / 3), std::sin(2 * pi_f / 3), 0);
    struct Case {
        EGeoLine a, b;
        float line, segment;
    };
    // At a shared end, the segment angle is taken between the directions leading away from that
    // point. In the second row a runs from (-1, 0, 0) into o, so its outward direction is (-1, 0,
    // 0), 60 degrees from at120. The line angle ignores direction, so it folds 120 degrees to 60
    // in the first row too.
    const Case cases[] = {
        // Two segments from a common start at 120 degrees.
        {{o, along}, {o, at120}, pi_f / 3, 2 * pi_f / 3},
        // The same meeting at this segment's end and the other's start.
        {{along.Scale(-1), o}, {o, at120}, pi_f / 3, pi_f / 3},
        // Crossing in their middles: not at ends, so the line angle.
        {{{-1, 0, 0}, {1, 0, 0}}, {{0, -1, 0}, {0, 1, 0}}, pi_f / 2, pi_f / 2},
        {{o, along}, {{0, 1, 0}, {5, 1, 0}}, 0.0f, 0.0f},
    };
    for (auto const &c : cases) {
        EXPECT_NEAR(c.a.AngleToLine(c.b), c.line, 1e-5f);
        EXPECT_NEAR(c.a.AngleToLineSegment(c.b), c.segment, 1e-5f);
    }
}

TEST(EGeoLineTest, RelationsAndEquality)
{
    EGeoLine const x(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0));
    EXPECT_TRUE(x.IsParallelTo(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(-3, 1, 0)), 0.0001f));
    EXPECT_TRUE(x.IsPerpendicularTo(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(0, 1, 7)), 0.0001f));
    // A line that starts on this one gives a zero cross product.
    EXPECT_FALSE(x.IsCoPlanarWith(EGeoLine(EGeoPoint(0.5f, 0, 0), EGeoPoint(0.5f, 1, 0))));
    EXPECT_TRUE(x.IsCoPlanarWith(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(1, 2, 0))));
    EXPECT_FALSE(x.IsCoPlanarWith(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(1, 1, 1))));

    EXPECT_TRUE(x == EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
    EXPECT_FALSE(x == EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1.001f, 0, 0)));
}

TEST(EGeoLineTest, FindIntersectionRespectsTolerance)
{
    EGeoLine const x(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0));
    EGeoLine const skew(EGeoPoint(5, -1, 0.01f), EGeoPoint(5, 1, 0.01f));
    EGeoPoint out(7, 7, 7);
    // The lines pass each other at x = 5 with a gap of 0.01 in z. A tolerance of 0.005 refuses
    // that and leaves the marker in out; 0.02 accepts it.
    EXPECT_FALSE(x.FindIntersection(skew, out, 0.005f));
    ExpectPointNear(out, EGeoPoint(7, 7, 7), 0);
    EXPECT_TRUE(x.FindIntersection(skew, out, 0.02f));
    // An accepted near miss yields the midpoint of the two nearest points, (5, 0, 0) and (5, 0,
    // 0.01), hence z = 0.005.
    ExpectPointNear(out, EGeoPoint(5, 0, 0.005f));
}

TEST(EGeoPlaneTest, ConstructionAndAxes)
{
    EGeoPlane const def;
    ExpectPointNear(def.GetNormalVec(), EGeoPoint(0, 0, 1), 0);
    EGeoPlane const p(EGeoPoint(1, 1, 1), EGeoPoint(0, 0, 5));
    ExpectPointNear(p.GetNormalVec(), EGeoPoint(0, 0, 1), 0);

    EGeoPlane q;
    q.SetNormalVec(EGeoPoint(0, 3, 0));  // stored as given
    ExpectPointNear(q.GetNormalVec(), EGeoPoint(0, 3, 0), 0);
    q.SetOrigin(EGeoPoint(1, 2, 3));
    q.ClearZCoord();
    ExpectPointNear(q.GetOrigin(), EGeoPoint(1, 2, 0), 0);
    ExpectPointNear(q.GetNormalVec(), EGeoPoint(0, 3, 0), 0);

    EGeoPlane t;
    // The normal follows the order of the points: (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Swapping the
    // last two would turn it downwards. The first point becomes the origin.
    t.SetFromThreePoints(EGeoPoint(0, 0, 2), EGeoPoint(1, 0, 2), EGeoPoint(0, 1, 2));
    ExpectPointNear(t.GetNormalVec(), EGeoPoint(0, 0, 1));
    ExpectPointNear(t.GetOrigin(), EGeoPoint(0, 0, 2), 0);

    struct Case {
        EGeoPoint normal;
    };
    const Case cases[] = {{{1, 0, 0}}, {{0, 0, 1}}, {{1, 1, 1}}, {{-1, 0, 0}}};
    for (auto const &c : cases) {
        EGeoPlane const plane(EGeoPoint(), c.normal);
        EGeoPoint first, second;
        plane.GetTwoAxesOnPlane(first, second);
        EXPECT_NEAR(first.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(second.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(first.Dot(second), 0.0f, 1e-6f);
        EXPECT_NEAR(first.Dot(plane.GetNormalVec()), 0.0f, 1e-6f);
        EXPECT_NEAR(second.Dot(plane.GetNormalVec()), 0.0f, 1e-6f);
    }
    // With normal (1, 0, 0) the y axis is the reference: second = n x y.
    EGeoPoint first, second;
    // The loop above leaves the signs open; this fixes them. The normal x second, (1, 0, 0) x (0,
    // 0, 1) = (0, -1, 0), is first.
    EGeoPlane(EGeoPoint(), EGeoPoint(1, 0, 0)).GetTwoAxesOnPlane(first, second);
    ExpectPointNear(second, EGeoPoint(0, 0, 1));
    ExpectPointNear(first, EGeoPoint(0, -1, 0));
}

TEST(EGeoPlaneTest, DistanceAndProjection)
{
    EGeoPlane const p(EGeoPoint(0, 0, 1), EGeoPoint(0, 0, 1));
    EXPECT_FLOAT_EQ(p.DistanceToPoint(EGeoPoint(4, 5, 3)), 2.0f);
    EXPECT_FLOAT_EQ(p.DistanceToPoint(EGeoPoint(4, 5, -1)), -2.0f);
    EXPECT_TRUE(p.IsPointOnPlane(EGeoPoint(9, 9, 0.9991f), 0.001f));
    EXPECT_FALSE(p.IsPointOnPlane(EGeoPoint(9, 9, 1.002f), 0.001f));
    ExpectPointNear(p.ProjectPointOnPlane(EGeoPoint(4, 5, 3)), EGeoPoint(4, 5, 1));
}

TEST(EGeoPlaneTest, RelationsBetweenPlanesAndLines)
{
    EGeoPlane const z0(EGeoPoint(), EGeoPoint(0, 0, 1));
    EGeoPlane const flipped(EGeoPoint(0, 0, 5), EGeoPoint(0, 0, -1));
    EXPECT_TRUE(z0.IsParallelTo(flipped));
    EXPECT_FALSE(z0.IsEquivalentTo(flipped));
    // Equivalent despite the reversed normal and an origin shifted by (3, 4) within the plane:
    // what counts is the offset along the normal, here 0.0005.
    EXPECT_TRUE(z0.IsEquivalentTo(EGeoPlane(EGeoPoint(3, 4, 0.0005f), EGeoPoint(0, 0, -1))));
    EXPECT_TRUE(z0.IsParallelTo(EGeoLine(EGeoPoint(0, 0, 3), EGeoPoint(1, 1, 3))));
    EXPECT_FALSE(z0.IsParallelTo(EGeoLine(EGeoPoint(0, 0, 3), EGeoPoint(1, 1, 4))));

    EGeoLine out;
    EXPECT_FALSE(z0.FindIntersection(flipped, out));
}

TEST(EGeoPlaneTest, LineIntersectionUsesTheInfiniteLine)
{
    EGeoPlane const z0;
    EGeoPoint out(9, 9, 9);
    // The line's points are at z = 1 and z = 2, heading away from the plane, so the hit lies
    // behind the start.
    EXPECT_TRUE(z0.FindIntersection(EGeoLine(EGeoPoint(0, 0, 1), EGeoPoint(0, 0, 2)), out));
    ExpectPointNear(out, EGeoPoint(0, 0, 0));
    EXPECT_TRUE(z0.FindIntersection(EGeoLine(EGeoPoint(1, 1, 1), EGeoPoint(2, 3, -1)), out));
    ExpectPointNear(out, EGeoPoint(1.5f, 2, 0));
    // Puts the marker back, as the earlier hits overwrote it; without this the last check could
    // not show that a parallel line leaves out alone.
    out = EGeoPoint(9, 9, 9);
    EXPECT_FALSE(z0.FindIntersection(EGeoLine(EGeoPoint(0, 0, 1), EGeoPoint(1, 0, 1)), out));
    ExpectPointNear(out, EGeoPoint(9, 9, 9), 0);
}

TEST(EGeoPlaneTest, PlanePlaneIntersection)
{
    struct Case {
        EGeoPlane a, b;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 0}}},         // perpendicular
        {{{0, 0, 0}, {0, 0, 1}}, {{0, 3, 0}, {0, 1, 1}}},         // 45 degrees
        {{{1, 2, 3}, {1, 1, 0}}, {{-2, 0, 5}, {0, 1, 2}}},        // general
        {{{0, 0, 0}, {0, 0, 1}}, {{2, 0, 3}, {1, 0, 0.3f}}},      // steep
        {{{0, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 1}}},         // shared origin
        {{{0, 0, 2}, {0, 0, 1}}, {{5, 1, 2}, {-1, 1, 3}}},        // q's origin on this plane
        {{{0, 0, 0}, {0, 0, 1}}, {{0, 2, 4}, {0, -1, 2}}},        // acute normals, offset origin
        {{{0, 0, 0}, {0, 0, 1}}, {{1, 2, 4}, {0, 1, -2}}},        // obtuse normals, offset origin
    };
    for (auto const &c : cases) {
        EGeoLine out;
        ASSERT_TRUE(c.a.FindIntersection(c.b, out));
        EXPECT_NEAR(out.Length(), 1.0f, 1e-5f);
        // Two distinct points in a plane put the whole line in it, so testing both ends against
        // both planes is enough. The unit length checked above keeps the ends from coinciding.
        for (EGeoPoint const &p : {out.GetStart(), out.GetEnd()}) {
            EXPECT_NEAR(c.a.DistanceToPoint(p), 0.0f, 1e-4f);
            EXPECT_NEAR(c.b.DistanceToPoint(p), 0.0f, 1e-4f);
        }
    }
    EGeoLine out;
    // The planes z = 0 and x = 1 meet in a line along y, where any start would satisfy the loop
    // above. This fixes the start at y = 0.
    EGeoPlane(EGeoPoint(), EGeoPoint(0, 0, 1)).FindIntersection(EGeoPlane(EGeoPoint(1, 0, 0), EGeoPoint(1, 0, 0)),
                                                               out);
    ExpectPointNear(out.GetStart(), EGeoPoint(1, 0, 0));
}

} // namespace
