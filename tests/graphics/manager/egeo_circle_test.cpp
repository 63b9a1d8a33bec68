/*
 * Tests of the circle and arc value: construction from three points (with
 * collinear input), angles, perimeter and midpoint of arcs in either sense,
 * nearest points and tangents, intersection with lines in any plane, the
 * robust statistics and circle fitting (with its failure paths leaving the
 * circle as it was).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/manager/EGeoCircle.h"

/* Reaches the circle's private statistics. */
class EGeoCircleStatisticsProbe {
public:
    static float Mean(std::vector<float> v) { return EGeoCircle::GetMean(v); }
    static float Median(std::vector<float> v) { return EGeoCircle::GetMedian(v); }
    static float ModeOrMedian(std::vector<float> v, int minimumCount)
    {
        return EGeoCircle::GetModeOrMedian(v, minimumCount);
    }
};

namespace {

constexpr double pi = 3.141592653589793;
constexpr float pi_f = 3.14159265f;

void ExpectPointNear(EGeoPoint const &actual, EGeoPoint const &expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

/* Every field that a failed operation must leave alone. */
void ExpectSameCircle(EGeoCircle const &a, EGeoCircle const &b)
{
    ExpectPointNear(a.GetCenter(), b.GetCenter(), 0);
    ExpectPointNear(a.GetUpVector(), b.GetUpVector(), 0);
    EXPECT_EQ(a.GetDiameter(), b.GetDiameter());
    EXPECT_EQ(a.IsCompleteCircle(), b.IsCompleteCircle());
    EGeoPoint a1, a2, a3, b1, b2, b3;
    a.GetThreePoints(a1, a2, a3);
    b.GetThreePoints(b1, b2, b3);
    ExpectPointNear(a1, b1, 0);
    ExpectPointNear(a2, b2, 0);
    ExpectPointNear(a3, b3, 0);
}

/* Points at the given angles (degrees) on a circle in the plane z = centre.z. */
std::vector<EGeoPoint> PointsOnCircle(EGeoPoint const &centre, float radius, std::vector<double> const &degrees)
{
    std::vector<EGeoPoint> pts;
    for (double d : degrees) {
        double const a = d * pi / 180.0;
        pts.emplace_back(static_cast<float>(centre.x + radius * std::cos(a)),
                         static_cast<float>(centre.y + radius * std::sin(a)), centre.z);
    }
    return pts;
}

TEST(EGeoCircleTest, CentreAndDiameterConstructor)
{
    EGeoCircle const c(EGeoPoint(0, 0, 0), 2);
    EXPECT_FLOAT_EQ(c.GetRadius(), 1);
    EXPECT_TRUE(c.IsCompleteCircle());
    ExpectPointNear(c.GetUpVector(), EGeoPoint(0, 0, 1), 0);
    EGeoPoint p1, p2, p3;
    c.GetThreePoints(p1, p2, p3);
    for (EGeoPoint const &p : {p1, p2, p3})
        EXPECT_NEAR(p.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(p1.Dot(p2), 0.0f, 1e-6f);  // a quarter turn apart
    EXPECT_NEAR(p2.Dot(p3), 0.0f, 1e-6f);
    EXPECT_EQ(c.GetTotalAngle(), 6.2831855f);
    EXPECT_NEAR(c.GetPerimeterLength(), 2 * pi_f, 1e-5f);
    ExpectPointNear(c.GetMidPoint(), p1, 0);

    EGeoCircle const tilted(EGeoPoint(1, 1, 1), EGeoPoint(0, 0, -3), 4);
    ExpectPointNear(tilted.GetUpVector(), EGeoPoint(0, 0, -1), 0);
    EGeoPoint q1, q2, q3, q4;
    tilted.GetFourPointsOnCircle(q1, q2, q3, q4);
    for (EGeoPoint const &q : {q1, q2, q3, q4}) {
        EXPECT_NEAR(q.Subtract(tilted.GetCenter()).Length(), 2.0f, 1e-6f);
        EXPECT_NEAR(q.z, 1.0f, 1e-6f);
    }
    // An up vector along x needs the second helper direction.
    EGeoCircle const sideways(EGeoPoint(), EGeoPoint(1, 0, 0), 2);
    sideways.GetFourPointsOnCircle(q1, q2, q3, q4);
    for (EGeoPoint const &q : {q1, q2, q3, q4}) {
        EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    }
}

TEST(EGeoCircleTest, ArcThroughThreePoints)
{
    EGeoCircle const arc(EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0), EGeoPoint(-1, 0, 0), false);
    ExpectPointNear(arc.GetCenter(), EGeoPoint(0, 0, 0));
    ExpectPointNear(arc.GetUpVector(), EGeoPoint(0, 0, -1));
    EXPECT_NEAR(arc.GetDiameter(), 2.0f, 1e-6f);
    EXPECT_FALSE(arc.IsCompleteCircle());
    EXPECT_NEAR(arc.GetTotalAngle(), pi_f, 1e-6f);
    EXPECT_NEAR(arc.GetPerimeterLength(), pi_f, 1e-5f);
    // Half way along the arc that runs from the first point through the second.
    ExpectPointNear(arc.GetMidPoint(), EGeoPoint(0, 1, 0));
}

TEST(EGeoCircleTest, MidPointLiesOnTheArcThroughItsSecondPoint)
{
    struct Case {
        double start, through, end;  // degrees on a circle of radius 3 about (1, 2, 0)
        double mid;
    };
    const Case cases[] = {
        {0, 90, 180, 90},
        {0, 20, 90, 45},
        {90, 45, 0, 45},
        {0, 170, 270, 135},   // more than a half turn
        {270, 100, 0, 135},   // the same arc the other way round
        {-30, 0, 30, 0},
    };
    EGeoPoint const centre(1, 2, 0);
    for (auto const &c : cases) {
        auto const pts = PointsOnCircle(centre, 3, {c.start, c.through, c.end});
        EGeoCircle arc(pts[0], pts[1], pts[2], false);
        ExpectPointNear(arc.GetCenter(), centre, 1e-4f);
        auto const expected = PointsOnCircle(centre, 3, {c.mid});
        ExpectPointNear(arc.GetMidPoint(), expected[0], 1e-4f);
        double const swept = std::fabs(c.end - c.start) * pi / 180.0;
        double const total = (c.start < c.through) == (c.through < c.end) ? swept : 2 * pi - swept;
        EXPECT_NEAR(arc.GetTotalAngle(), total, 1e-5) << c.start << " " << c.through << " " << c.end;

        // An arc whose up vector was turned over runs the other way about it,
        // and its midpoint must stay on the arc.
        arc.SetUpVector(arc.GetUpVector().Scale(-1));
        ExpectPointNear(arc.GetMidPoint(), expected[0], 1e-4f);
        EXPECT_NEAR(arc.GetTotalAngle(), total, 1e-5);
    }
}

TEST(EGeoCircleTest, CollinearPointsLeaveTheCircleAsItWas)
{
    struct Case {
        EGeoPoint p1, p2, p3;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{0, 0, 0}, {1, 1, 1}, {-2, -2, -2}},
        {{1, 1, 0}, {1, 1, 0}, {3, 0, 0}},
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}},
    };
    for (auto const &c : cases) {
        EGeoCircle circle(EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0), EGeoPoint(-1, 0, 0), false);
        EGeoCircle const before(circle);
        circle.SetFromThreePoints(c.p1, c.p2, c.p3, true);
        ExpectSameCircle(circle, before);

        EGeoCircle const made(c.p1, c.p2, c.p3, false);
        ExpectSameCircle(made, EGeoCircle());
        EXPECT_TRUE(std::isfinite(made.GetTotalAngle()));
        EXPECT_TRUE(std::isfinite(made.GetPerimeterLength()));
    }
}

TEST(EGeoCircleTest, SettersChangeTheirFieldAlone)
{
    EGeoCircle c(EGeoPoint(1, 0, 3), EGeoPoint(0, 1, 3), EGeoPoint(-1, 0, 3), false);
    EGeoPoint a1, a2, a3;
    c.GetThreePoints(a1, a2, a3);
    c.SetCenter(EGeoPoint(9, 9, 9));
    c.SetRadius(4);
    c.SetUpVector(EGeoPoint(0, 5, 0));
    EXPECT_FLOAT_EQ(c.GetDiameter(), 8);
    ExpectPointNear(c.GetUpVector(), EGeoPoint(0, 1, 0), 0);
    c.ClearZCoord();
    ExpectPointNear(c.GetCenter(), EGeoPoint(9, 9, 0), 0);
    EGeoPoint b1, b2, b3;
    c.GetThreePoints(b1, b2, b3);
    ExpectPointNear(b1, a1, 0);
    ExpectPointNear(b3, a3, 0);
    c.SetDiameter(3);
    EXPECT_FLOAT_EQ(c.GetRadius(), 1.5f);

    EGeoPlane const plane = c.GetPlane();
    ExpectPointNear(plane.GetOrigin(), EGeoPoint(9, 9, 0), 0);
    ExpectPointNear(plane.GetNormalVec(), EGeoPoint(0, 1, 0), 0);
}

TEST(EGeoCircleTest, ClosestPointAndTangent)
{
    EGeoCircle const c(EGeoPoint(1, 1, 0), 4);
    struct Case {
        EGeoPoint p, closest, tangent;
    };
    const Case cases[] = {
        {{5, 1, 7}, {3, 1, 0}, {0, 1, 0}},
        {{1, -4, -2}, {1, -1, 0}, {1, 0, 0}},
        {{1, 1, 5}, {1, 1, 0}, {0, 0, 0}},  // on the axis: the centre
    };
    for (auto const &cs : cases) {
        ExpectPointNear(c.ClosestPointOnCircle(cs.p), cs.closest);
        ExpectPointNear(c.GetTangentAtPoint(cs.p), cs.tangent);
    }
}

TEST(EGeoCircleTest, LineIntersectionInThePlaneZ0)
{
    struct Case {
        EGeoLine line;
        int count;
        EGeoPoint out1, out2;
    };
    const Case cases[] = {
        {{{-2, 0, 0}, {2, 0, 0}}, 2, {1, 0, 0}, {-1, 0, 0}},
        {{{-2, 1, 0}, {2, 1, 0}}, 1, {0, 1, 0}, {0, 1, 0}},  // touching
        {{{0, -2, 0}, {0, 2, 0}}, 2, {0, 1, 0}, {0, -1, 0}},
        {{{-2, 2, 0}, {2, 2, 0}}, 0, {7, 7, 7}, {8, 8, 8}},  // passes by
    };
    for (auto const &c : cases) {
        EGeoCircle circle(EGeoPoint(), 2);
        EGeoPoint out1(7, 7, 7), out2(8, 8, 8);
        EXPECT_EQ(circle.GetIntersectionWithLine(c.line, out1, out2), c.count);
        ExpectPointNear(out1, c.out1);
        ExpectPointNear(out2, c.out2);
    }
}

TEST(EGeoCircleTest, LineIntersectionInTheCirclesOwnPlane)
{
    struct Case {
        EGeoPoint centre, up;
        float diameter;
        EGeoLine line;
        int count;
    };
    const Case cases[] = {
        // A circle at height 5 meeting a line at that height.
        {{0, 0, 5}, {0, 0, 1}, 2, {{-2, 0, 5}, {2, 0, 5}}, 2},
        // A circle in the plane x = 3.
        {{3, 0, 0}, {1, 0, 0}, 4, {{3, -5, 0}, {3, 5, 0}}, 2},
        // A tilted circle and a line through its centre within its plane.
        {{1, 2, 3}, {1, 1, 1}, 2, {{1 - 2, 2 + 2, 3}, {1 + 2, 2 - 2, 3}}, 2},
        // Touching a circle in the plane y = 0.
        {{0, 0, 0}, {0, 1, 0}, 2, {{-3, 0, 1}, {3, 0, 1}}, 1},
        // The circle at z = 0.001 lies above every line of z = 0.
        {{0, 0, 0.001f}, {0, 0, 1}, 2, {{-2, 0, 0}, {2, 0, 0}}, 0},
        // A line that pierces the circle's plane is not in it.
        {{0, 0, 0}, {0, 0, 1}, 2, {{0.5f, 0, -1}, {0.5f, 0, 1}}, 0},
    };
    for (auto const &c : cases) {
        EGeoCircle circle(c.centre, c.up, c.diameter);
        EGeoPoint out1(7, 7, 7), out2(8, 8, 8);
        ASSERT_EQ(circle.GetIntersectionWithLine(c.line, out1, out2), c.count)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        if (c.count == 0) {
            ExpectPointNear(out1, EGeoPoint(7, 7, 7), 0);
            ExpectPointNear(out2, EGeoPoint(8, 8, 8), 0);
            continue;
        }
        for (EGeoPoint const &p : {out1, out2}) {
            EXPECT_NEAR(p.Subtract(c.centre).Length(), c.diameter / 2, 1e-5f);
            EXPECT_NEAR(c.line.DistanceToPoint(p), 0.0f, 1e-5f);
            EXPECT_NEAR(circle.GetPlane().DistanceToPoint(p), 0.0f, 1e-5f);
        }
        if (c.count == 2) {
            EXPECT_GT(out1.Subtract(out2).Length(), 0.1f);
        }
    }
}

TEST(EGeoCircleTest, ZeroLengthLineMeetsNothing)
{
    EGeoCircle circle(EGeoPoint(), 2);
    EGeoPoint out1(7, 7, 7), out2(8, 8, 8);
    EXPECT_EQ(circle.GetIntersectionWithLine(EGeoLine(EGeoPoint(1, 0, 0), EGeoPoint(1, 0, 0)), out1, out2), 0);
    EXPECT_EQ(circle.GetIntersectionWithLineSegment(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, 0)), out1, out2),
              0);
    ExpectPointNear(out1, EGeoPoint(7, 7, 7), 0);
    ExpectPointNear(out2, EGeoPoint(8, 8, 8), 0);
}

TEST(EGeoCircleTest, SegmentIntersection)
{
    struct Case {
        EGeoLine seg;
        int count;
        EGeoPoint out1;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {2, 0, 0}}, 1, {1, 0, 0}},
        {{{-2, 0, 0}, {0, 0, 0}}, 1, {-1, 0, 0}},  // only the second point is on it
        {{{-2, 0, 0}, {2, 0, 0}}, 2, {1, 0, 0}},
        {{{-0.5f, 0, 0}, {0.5f, 0, 0}}, 0, {7, 7, 7}},
        {{{1, 0, 0}, {3, 0, 0}}, 1, {1, 0, 0}},  // end point on the circle counts
    };
    for (auto const &c : cases) {
        EGeoCircle circle(EGeoPoint(), 2);
        EGeoPoint out1(7, 7, 7), out2(8, 8, 8);
        EXPECT_EQ(circle.GetIntersectionWithLineSegment(c.seg, out1, out2), c.count);
        if (c.count > 0)
            ExpectPointNear(out1, c.out1);
    }
}

TEST(EGeoCircleTest, ScaleAndEquals)
{
    EGeoCircle const arc(EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0), EGeoPoint(-1, 0, 0), false);
    EGeoCircle const big = arc.Scale(3);
    EXPECT_NEAR(big.GetDiameter(), 6, 1e-5f);
    EXPECT_FALSE(big.IsCompleteCircle());
    ExpectPointNear(big.GetMidPoint(), EGeoPoint(0, 3, 0), 1e-5f);

    // The complete flag and the three points are not compared.
    EGeoCircle const full(EGeoPoint(), EGeoPoint(0, 0, -1), arc.GetDiameter());
    EXPECT_TRUE(full.Equals(arc));
    EGeoCircle a(EGeoPoint(1, 2, 3), 4), b(EGeoPoint(1, 2, 3), 4);
    b.SetFromThreePoints(EGeoPoint(3, 2, 3), EGeoPoint(1, 4, 3), EGeoPoint(-1, 2, 3), false);
    b.SetUpVector(EGeoPoint(0, 0, 1));
    b.SetDiameter(4);
    EXPECT_TRUE(a.Equals(b));
    b.SetDiameter(4.0001f);
    EXPECT_FALSE(a.Equals(b));
}

TEST(EGeoCircleTest, Statistics)
{
    using P = EGeoCircleStatisticsProbe;
    EXPECT_FLOAT_EQ(P::Mean({1, 2, 3, 6}), 3);
    EXPECT_FLOAT_EQ(P::Mean({}), 0);
    EXPECT_FLOAT_EQ(P::Median({4, 1, 3, 2}), 3);  // the upper middle value
    EXPECT_FLOAT_EQ(P::Median({5, 1, 9}), 5);
    EXPECT_FLOAT_EQ(P::Median({}), 0);

    struct Case {
        std::vector<float> values;
        int minimum;
        float expected;
    };
    const Case cases[] = {
        {{1, 2, 2, 2, 3}, 4, 2},         // the mode occurs too rarely: the median
        {{5, 1, 1, 1, 1, 9}, 4, 1},      // the mode
        {{1, 2, 3, 4}, 4, 3},            // index size / 2
        {{7, 7, 3, 3}, 2, 3},            // equal runs: the smaller value
        {{0, 0, 0, 0, 5}, 4, 0},         // a run of zeros counts from the start
        {{}, 4, 0},
    };
    for (auto const &c : cases)
        EXPECT_FLOAT_EQ(P::ModeOrMedian(c.values, c.minimum), c.expected);
}

TEST(EGeoCircleTest, FitsFullCircleAndArc)
{
    // Eight points at 45 degrees around (1, 2, 0), radius 5; no arcs.
    auto const ring = PointsOnCircle(EGeoPoint(1, 2, 0), 5, {0, 45, 90, 135, 180, 225, 270, 315});
    EGeoCircle full;
    ASSERT_TRUE(full.MakeFromPointVec(ring, false, 0.001f, 0.01f));
    EXPECT_TRUE(full.IsCompleteCircle());
    ExpectPointNear(full.GetCenter(), EGeoPoint(1, 2, 0), 1e-4f);
    EXPECT_NEAR(full.GetDiameter(), 10, 1e-4f);
    EXPECT_NEAR(std::fabs(full.GetUpVector().z), 1.0f, 1e-6f);

    // Seven points at 30 degrees from 0 to 180 around (1, 2, 3) in z = 3.
    auto const half = PointsOnCircle(EGeoPoint(1, 2, 3), 5, {0, 30, 60, 90, 120, 150, 180});
    EGeoCircle arc;
    ASSERT_TRUE(arc.MakeFromPointVec(half, true, 0.001f, 0.01f));
    EXPECT_FALSE(arc.IsCompleteCircle());
    ExpectPointNear(arc.GetCenter(), EGeoPoint(1, 2, 3), 1e-4f);
    EXPECT_NEAR(arc.GetDiameter(), 10, 1e-4f);
    EXPECT_NEAR(arc.GetTotalAngle(), pi_f, 1e-4f);
    ExpectPointNear(arc.GetMidPoint(), EGeoPoint(1, 7, 3), 1e-4f);
    EGeoPoint p1, p2, p3;
    arc.GetThreePoints(p1, p2, p3);
    ExpectPointNear(p1, half[0], 0);
    ExpectPointNear(p2, half[3], 0);
    ExpectPointNear(p3, half[6], 0);

    // The same points with arcs not allowed give the full circle.
    EGeoCircle closed;
    ASSERT_TRUE(closed.MakeFromPointVec(half, false, 0.001f, 0.01f));
    EXPECT_TRUE(closed.IsCompleteCircle());
}

TEST(EGeoCircleTest, RadiusToleranceDecidesTheSquare)
{
    // Corners and edge midpoints of a square: distances 1 and sqrt 2.
    std::vector<EGeoPoint> const square = {{1, 0, 0},  {1, 1, 0},   {0, 1, 0},  {-1, 1, 0},
                                           {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}};
    struct Case {
        float radiusTolerance;
        bool fits;
    };
    const Case cases[] = {{0.01f, false}, {0.2f, false}, {0.409f, false}, {0.42f, true}, {1.0f, true}};
    for (auto const &c : cases) {
        EGeoCircle circle;
        EXPECT_EQ(circle.MakeFromPointVec(square, false, 0.001f, c.radiusTolerance), c.fits) << c.radiusTolerance;
    }
}

TEST(EGeoCircleTest, FailedFitLeavesTheCircleAsItWas)
{
    EGeoCircle const original(EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0), EGeoPoint(-1, 0, 0), false);
    std::vector<EGeoPoint> const square = {{1, 0, 0},  {1, 1, 0},   {0, 1, 0},  {-1, 1, 0},
                                           {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}};
    auto offPlane = PointsOnCircle(EGeoPoint(), 1, {0, 60, 120, 180, 240, 300});
    offPlane[5].z = 0.5f;
    std::vector<EGeoPoint> const line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    // Parallel chords p0-p2 and p1-p3 whose bisectors (x = 1, x = 2.5) never meet.
    std::vector<EGeoPoint> const parallelChords = {{0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {5, 1, 0}};

    struct Case {
        std::vector<EGeoPoint> points;
        float radiusTolerance;
        const char *what;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, 0.01f, "two points"},
        {{}, 0.01f, "no points"},
        {offPlane, 0.01f, "a point off the plane"},
        {square, 0.1f, "distances stray from the radius"},
        {line, 0.01f, "collinear points"},
        {parallelChords, 0.01f, "bisectors that do not meet"},
    };
    for (auto const &c : cases) {
        EGeoCircle circle(original);
        EXPECT_FALSE(circle.MakeFromPointVec(c.points, true, 0.001f, c.radiusTolerance)) << c.what;
        ExpectSameCircle(circle, original);
    }
}

} // namespace
