/*
 * The Dimension tool's geometry routines on faces built in the core.
 * Expected values are worked out by hand from the figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "redline/dimension/measure_geometry.h"
#include "tests/redline/dimension/shell_scene.h"

namespace {

using dimension_test::ExpectPoint;
using dimension_test::MakeFace;
using dimension_test::DimensionShellTest;
using dimension_test::Square;

constexpr float kHalfPi = 1.5707963f;

// The angle is pi / 2 in each case, so what varies is where the edges sit. In the second case b
// runs from (1, 5, 0) into the corner at (1, 1, 0), yet v is expected as (0, 1, 0): directions
// point from the vertex out along the edge, not from b1 to b2.
TEST(DimensionGeometry, SegmentsAtRightAnglesMeetAtTheirCorner)
{
    struct Case {
        float a1[3], a2[3], b1[3], b2[3];
        float vertex[3], u[3], v[3];
    } const cases[] = {
        // both starting at the origin
        {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 3, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        // corner at (1, 1, 0), the second edge running into it
        {{1, 1, 0}, {4, 1, 0}, {1, 5, 0}, {1, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        // lines meeting beyond the segments' ends, in the yz plane
        {{0, 2, 0}, {0, 5, 0}, {0, 0, 2}, {0, 0, 7}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (Case const &c : cases) {
        // The starting values match no expected result, so a routine that leaves angle or vertex
        // unwritten fails. u and v have no start value and must be filled by the call.
        float angle = -1.0f, vertex[3] = {9, 9, 9}, u[3], v[3];
        AngleOfTwoSegments(c.a1, c.a2, c.b1, c.b2, &angle, vertex, u, v);
        EXPECT_NEAR(angle, kHalfPi, 1e-5f);
        ExpectPoint(vertex, c.vertex[0], c.vertex[1], c.vertex[2]);
        ExpectPoint(u, c.u[0], c.u[1], c.u[2]);
        ExpectPoint(v, c.v[0], c.v[1], c.v[2]);
    }
}

// With no meeting point the routine must still fill the angle and both directions, measured from
// the origin, while the caller's vertex stays as it was.
TEST(DimensionGeometry, SkewSegmentsLeaveTheVertexAsGiven)
{
    // The lines pass 1 apart: no meeting point; the origin stands in.
    float a1[3] = {1, 0, 0}, a2[3] = {3, 0, 0}, b1[3] = {0, 2, 1}, b2[3] = {0, 4, 1};
    float angle = 0.0f, vertex[3] = {7, 8, 9}, u[3], v[3];
    AngleOfTwoSegments(a1, a2, b1, b2, &angle, vertex, u, v);
    ExpectPoint(vertex, 7, 8, 9);
    // from the origin: (3,0,0) and (0,4,1)
    ExpectPoint(u, 1, 0, 0);
    // The direction goes to the farther end of b: (0, 4, 1) has length sqrt(16 + 1). Taking the
    // nearer end (0, 2, 1) would give (0, 0.894, 0.447) instead of (0, 0.970, 0.243).
    ExpectPoint(v, 0, 4 / std::sqrt(17.0f), 1 / std::sqrt(17.0f));
    EXPECT_NEAR(angle, kHalfPi, 1e-5f);
}

// It is the lines that have to meet, not the segments. In "right angle apart" they cross at (5, 0,
// 0), beyond the end of the first edge and before the start of the second, and the angle is still
// found.
TEST(DimensionGeometry, EdgePairAngleOnlyForEdgesThatMeet)
{
    // The end point of a unit edge turned by pi / 6 from the x axis, so the expected angle of the
    // first case is 0.5235988.
    float const c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    struct Case {
        char const *name;
        float a1[3], a2[3], b1[3], b2[3];
        bool found;
        float angle;
    } const cases[] = {
        {"30 degrees", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {c30, s30, 0}, true, 0.5235988f},
        {"right angle apart", {0, 0, 0}, {1, 0, 0}, {5, 1, 0}, {5, 4, 0}, true, kHalfPi},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 1, 0}, false, 0},
        {"skew", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 2, 1}, false, 0},
        {"no length", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {3, 1, 0}, false, 0},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // On refusal the angle must keep this value, which the else branch below checks exactly.
        float angle = -7.0f;
        // Starts as true so that a refusal has to clear it. The flag follows the return value:
        // parallel edges share a plane, yet false is expected for them too.
        bool coplanar = true;
        EXPECT_EQ(EdgePairAngle(c.a1, c.a2, c.b1, c.b2, &angle, &coplanar), c.found);
        EXPECT_EQ(coplanar, c.found);
        if (c.found)
            EXPECT_NEAR(angle, c.angle, 1e-5f);
        else
            EXPECT_EQ(angle, -7.0f);
    }
}

// The angle is the one between the edge and the plane, from 0 to pi / 2, whichever way the edge is
// drawn. For the 60 degree case the direction is (0.5, 0, -0.866); its part along the normal has
// size 0.866, the sine of 60 degrees. Edges lying in the plane or parallel to it give false rather
// than an angle of 0.
TEST_F(DimensionShellTest, EdgeFaceAngle)
{
    auto face = MakeFace("/dim/face", Square(4, 0));
    struct Case {
        char const *name;
        float e1[3], e2[3];
        bool found;
        float angle;
    } const cases[] = {
        {"lying in the face", {1, 1, 0}, {3, 2, 0}, false, 0},
        {"standing square", {1, 1, 0}, {1, 1, 3}, true, kHalfPi},
        {"standing square, drawn downwards", {1, 1, 3}, {1, 1, 0}, true, kHalfPi},
        {"45 degrees", {1, 1, 0}, {2, 1, 1}, true, 0.7853982f},
        {"45 degrees, drawn downwards", {2, 1, 1}, {1, 1, 0}, true, 0.7853982f},
        // 30 degrees off the normal, pointing against it
        {"60 degrees, drawn downwards", {1, 1, 0}, {1.5f, 1, -0.8660254f}, true, 1.0471976f},
        {"parallel above", {1, 1, 2}, {3, 1, 2}, false, 0},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the edge pair test, this one does not check the value after a refusal, so callers
        // get no promise about it from here.
        float angle = -7.0f;
        EXPECT_EQ(EdgeFaceAngle(c.e1, c.e2, face.shell, &angle), c.found);
        if (c.found)
            EXPECT_NEAR(angle, c.angle, 1e-5f);
    }
}

TEST_F(DimensionShellTest, FaceFaceDistanceOfParallelFaces)
{
    auto bottom = MakeFace("/dim/bottom", Square(4, 0));
    // This face and the moved one both end up at z = 5, so the two cases must give the same points
    // and distance.
    auto top = MakeFace("/dim/top", Square(4, 5));
    // A face at local height 3 in a segment moved up by 2: 5 in the world.
    auto moved = MakeFace("/dim/moved", Square(4, 3), 0, 0, 2);
    // Tilted by 10 degrees about x: |na . nb| = cos 10 = 0.985.
    float const c = std::cos(0.17453293f) * 4, s = std::sin(0.17453293f) * 4;
    // The first edge stays at z = 5 and the far one rises by s = 0.695 while its y shrinks to c =
    // 3.939, so the sides remain 4 long. The corners run the same way round as in the faces it is
    // compared with.
    auto tilted = MakeFace("/dim/tilted", {0, 0, 5, 4, 0, 5, 4, c, 5 + s, 0, c, 5 + s});
    struct Case {
        char const *name;
        dimension_test::BuiltFace second;
        bool found;
        float distance;
    } const cases[] = {
        {"5 apart", top, true, 5},
        {"5 apart through a moved segment", moved, true, 5},
        {"10 degrees", tilted, false, 0},
    };
    for (Case const &k : cases) {
        SCOPED_TRACE(k.name);
        // Filled with 9 so that a refusal must actively reset both points and the distance to
        // zero, as the checks below demand.
        float a[3] = {9, 9, 9}, b[3] = {9, 9, 9}, d = 9;
        // Each shell goes in with its segment because its points are local to it. The moved case
        // comes to 5 only when the shift of 2 is added to the local height of 3.
        EXPECT_EQ(FaceFaceDistance(bottom.shell, bottom.segment, k.second.shell, k.second.segment, a, b, &d),
                  k.found);
        EXPECT_NEAR(d, k.distance, 1e-5f);
        if (k.found) {
            ExpectPoint(a, 0, 0, 0);
            ExpectPoint(b, 0, 0, 5);
        } else {
            ExpectPoint(a, 0, 0, 0);
            ExpectPoint(b, 0, 0, 0);
        }
    }
    // The angle is taken against the second face's reversed normal: faces
    // facing each other (a solid's top and bottom) meet at no angle, faces
    // turned the same way at pi, the tilted one at pi - 10 degrees.
    auto facing = MakeFace("/dim/facing", {0, 0, 5, 0, 4, 5, 4, 4, 5, 4, 0, 5});
    // Facing lists its corners the other way round: its first two edges (0, 4, 0) and (4, 0, 0)
    // have the cross product (0, 0, -16), so it looks down at the bottom face. Reversed, that
    // normal agrees with the bottom's, the angle is 0 and the call returns false. The tilted face
    // gives 180 - 10 = 170 degrees.
    float angle = 0.0f;
    EXPECT_FALSE(FaceFaceAngle(bottom.shell, bottom.segment, facing.shell, facing.segment, &angle));
    EXPECT_TRUE(FaceFaceAngle(bottom.shell, bottom.segment, top.shell, top.segment, &angle));
    EXPECT_NEAR(angle, 3.1415927f, 1e-4f);
    EXPECT_TRUE(FaceFaceAngle(bottom.shell, bottom.segment, tilted.shell, tilted.segment, &angle));
    EXPECT_NEAR(angle, 3.1415927f - 0.17453293f, 1e-4f);
}

TEST_F(DimensionShellTest, PointsOnAndBesideAFace)
{
    auto face = MakeFace("/dim/face", Square(4, 0));
    // The nearest point is held within the face's outline, while the foot lies on its unbounded
    // plane. They part once the point is outside the outline: (6, 2, 1) has its nearest point at
    // (4, 2, 0), sqrt(5) away, but its foot at (6, 2, 0), 1 away.
    struct Case {
        char const *name;
        float p[3];
        float nearest[3];
        float foot[3];
        float plane_distance;
    } const cases[] = {
        {"above the inside", {1, 2, 3}, {1, 2, 0}, {1, 2, 0}, 3},
        {"beside an edge", {6, 2, 1}, {4, 2, 0}, {6, 2, 0}, 1},
        {"beyond a corner", {-1, -2, 0}, {0, 0, 0}, {-1, -2, 0}, 0},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        float q[3], d = 0.0f;
        // Asserted rather than expected, since q has no start value and the checks after a refusal
        // would read it unset.
        ASSERT_TRUE(ClosestPointOnShell(c.p, face.shell, q, &d));
        ExpectPoint(q, c.nearest[0], c.nearest[1], c.nearest[2]);
        float dx = c.p[0] - c.nearest[0], dy = c.p[1] - c.nearest[1], dz = c.p[2] - c.nearest[2];
        EXPECT_NEAR(d, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-5f);
        float a[3], b[3];
        // Returns both points at once, the foot in a and the nearest point in b. The distance
        // belongs to the foot: for the point beyond the corner it is 0, though b is sqrt(5) away.
        ASSERT_TRUE(PointToFace(c.p, face.shell, a, b, &d));
        ExpectPoint(a, c.foot[0], c.foot[1], c.foot[2]);
        ExpectPoint(b, c.nearest[0], c.nearest[1], c.nearest[2]);
        EXPECT_NEAR(d, c.plane_distance, 1e-5f);
    }
}

TEST_F(DimensionShellTest, NearestBoundaryEdge)
{
    auto face = MakeFace("/dim/face", Square(4, 0));
    // The point is inside the face, 0.5 from the side x = 4, 1 from y = 0, 3 from y = 4 and 3.5
    // from x = 0, so there is a single nearest side.
    float p[3] = {3.5f, 1, 0}, a[3], b[3], q[3], d = 0;
    ASSERT_TRUE(ClosestShellEdge(face.shell, p, a, b, q, &d));
    ExpectPoint(a, 4, 0, 0);
    ExpectPoint(b, 4, 4, 0);
    ExpectPoint(q, 4, 1, 0);
    EXPECT_NEAR(d, 0.5f, 1e-5f);
}

TEST_F(DimensionShellTest, ShellRoutinesRefuseFacesThatAreNotPlanar)
{
    // Only the third corner is lifted, by 1, which leaves no plane through all four.
    auto bent = MakeFace("/dim/bent", {0, 0, 0, 4, 0, 0, 4, 4, 1, 0, 4, 0});
    float p[3] = {1, 1, 1}, q[3], a[3], b[3], d = 0, angle = 0;
    // The same edge stands square on a flat face in EdgeFaceAngle and gets an angle there, so the
    // refusal here comes from the bend alone.
    float e1[3] = {1, 1, 0}, e2[3] = {1, 1, 3};
    EXPECT_FALSE(ClosestPointOnShell(p, bent.shell, q, &d));
    EXPECT_FALSE(PointToFace(p, bent.shell, a, b, &d));
    EXPECT_FALSE(EdgeFaceAngle(e1, e2, bent.shell, &angle));
    EXPECT_FALSE(ClosestShellEdge(bent.shell, p, a, b, q, &d));
    // a key that names no shell at all
    EXPECT_FALSE(ClosestPointOnShell(p, bent.segment, q, &d));
}

/* A nine-sided face on a circle of radius 4 in z = 0, its points lifted
 * as each case says: a face is planar when every point lies within
 * 1e-5 of its size (here 8e-5) of its plane, whichever points are off. */
TEST_F(DimensionShellTest, PlanarityCountsEveryPointOfTheFace)
{
    // Lifts of 1e-6 and 2e-6 stay far below the 8e-5 allowed, so those faces must still count as
    // planar; 0.5 is far above it. The dome leaves the first point at z = 0 and raises the
    // farthest ones by about 0.25 * 7.88 = 1.97.
    struct Case {
        char const *name;
        float lift_seventh;     // the eighth point (index 7) only
        float lift_alternating; // every point, up and down in turn
        float dome;             // every point, by its distance from the first
        bool planar;
    } const cases[] = {
        {"flat", 0, 0, 0, true},
        {"one point off by far less than the tolerance", 1e-6f, 0, 0, true},
        {"every point off by far less than the tolerance", 0, 2e-6f, 0, true},
        {"one point off by half a unit", 0.5f, 0, 0, false},
        {"curved", 0, 0, 0.25f, false},
    };
    int serial = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> points;
        for (int i = 0; i < 9; ++i) {
            double angle = 6.283185307179586 * i / 9;
            float x = static_cast<float>(4 * std::cos(angle)), y = static_cast<float>(4 * std::sin(angle));
            // Nine is odd, so the points with index 8 and 0 are neighbours and both go up.
            float z = (i == 7 ? c.lift_seventh : 0.0f) + (i % 2 == 0 ? c.lift_alternating : -c.lift_alternating);
            z += c.dome * std::hypot(x - 4.0f, y);
            points.insert(points.end(), {x, y, z});
        }
        // A path of its own for each case keeps the faces in separate segments.
        std::string path = "/dim/nine " + std::to_string(serial++);
        auto face = MakeFace(path.c_str(), points);
        // An edge along z through the centre of the circle, square to the face whenever it is
        // accepted. The return value of EdgeFaceAngle thus serves as the planarity answer.
        float e1[3] = {0, 0, 0}, e2[3] = {0, 0, 3}, angle = -7.0f;
        EXPECT_EQ(EdgeFaceAngle(e1, e2, face.shell, &angle), c.planar);
        if (c.planar)
            EXPECT_NEAR(angle, kHalfPi, 1e-4f);
    }
}

// An edge parallel to the plane has no single closest point, so the test fixes only the height of
// e and that g lies straight below it on the face. Where along the edge the pair sits is left
// open.
TEST_F(DimensionShellTest, EdgeParallelToAFace)
{
    auto face = MakeFace("/dim/face", Square(4, 0));
    float e1[3] = {1, 2, 3}, e2[3] = {3, 2, 3}, f[3], e[3], g[3], d = 0;
    ASSERT_TRUE(EdgeToFace(e1, e2, face.shell, f, e, g, &d));
    EXPECT_NEAR(d, 3.0f, 1e-5f);
    EXPECT_NEAR(e[2], 3.0f, 1e-5f);
    EXPECT_NEAR(g[0], e[0], 1e-5f);
    EXPECT_NEAR(g[1], e[1], 1e-5f);
    EXPECT_NEAR(g[2], 0.0f, 1e-5f);
    // An edge standing on the face is not parallel to it and has to be refused.
    float s1[3] = {1, 2, 0}, s2[3] = {1, 2, 3};
    EXPECT_FALSE(EdgeToFace(s1, s2, face.shell, f, e, g, &d));
}

// (5, 1, 0) projects to 2.5 times the edge's length. Clamped, the foot stops at the end (2, 0, 0),
// sqrt(9 + 1) away; unclamped it goes on to (5, 0, 0), 1 away. (-1, 0, 2) falls before the start
// and is clamped to the first end.
TEST(DimensionGeometry, PointToEdgeClampsUnlessUnclamped)
{
    float a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
    struct Case {
        float p[3];
        bool unclamped;
        float foot[3];
        float distance;
    } const cases[] = {
        {{5, 1, 0}, false, {2, 0, 0}, std::sqrt(10.0f)},
        {{5, 1, 0}, true, {5, 0, 0}, 1},
        {{-1, 0, 2}, false, {0, 0, 0}, std::sqrt(5.0f)},
        {{1, 3, 0}, false, {1, 0, 0}, 3},
    };
    for (auto const &c : cases) {
        float foot[3], d = 0;
        EXPECT_TRUE(PointToEdge(c.p, a, b, c.unclamped, foot, &d));
        ExpectPoint(foot, c.foot[0], c.foot[1], c.foot[2]);
        EXPECT_NEAR(d, c.distance, 1e-5f);
    }
}

TEST(DimensionGeometry, EdgeToEdge)
{
    // These two points only give the line its direction. Expected points at x = 2 and x = 2000 lie
    // far past l1, so the line is unbounded, while the edge p1 to p2 keeps its ends.
    float l0[3] = {0, 0, 0}, l1[3] = {1, 0, 0};
    // Where both ends are equally far from the line the choice is fixed too: an edge on the line
    // yields its first end, a parallel one beside it its second. Within the tolerance the gap
    // counts as none, so the distance is 0 and c2 repeats c1. At size 2000, a gap of 0.002 is a
    // millionth and touches; 0.05 is 0.000025 and does not.
    struct Case {
        char const *name;
        float p1[3], p2[3];
        float c1[3], c2[3];
        float distance;
    } const cases[] = {
        // offsets 1 below and 3 above: the crossing lies a quarter along
        {"crossing", {1, -1, 0}, {1, 3, 0}, {1, 0, 0}, {1, 0, 0}, 0},
        {"crossing slanted", {0, -1, 0}, {4, 3, 0}, {1, 0, 0}, {1, 0, 0}, 0},
        {"lying on the line", {2, 0, 0}, {5, 0, 0}, {2, 0, 0}, {2, 0, 0}, 0},
        {"first end nearer", {0, 2, 0}, {3, 3, 0}, {0, 2, 0}, {0, 0, 0}, 2},
        {"second end nearer", {0, 0, 4}, {3, 0, 1}, {3, 0, 1}, {3, 0, 0}, 1},
        // ends on opposite sides of the line, passing 1 above it
        {"passing above", {0, 1, 1}, {0, -1, 1}, {0, 0, 1}, {0, 0, 0}, 1},
        {"passing skew", {0, 2, 2}, {4, -2, 2}, {2, 0, 2}, {2, 0, 0}, 2},
        // ends on the same side (offsets 3 * sqrt(2) and sqrt(10)), the
        // edge nearest where it crosses z = 0, 3 beside the line
        {"passing by between its ends", {0, 3, 3}, {2, 3, -1}, {1.5f, 3, 0}, {1.5f, 0, 0}, 3},
        {"touching within the tolerance", {2, -1, 0.000002f}, {2, 1, 0.000002f}, {2, 0, 0.000002f},
         {2, 0, 0.000002f}, 0},
        {"parallel beside it", {0, 0, 3}, {2, 0, 3}, {2, 0, 3}, {2, 0, 0}, 3},
        // the touching case at 1,000 times the size: the allowance grows
        // with the figures, so a gap of a millionth of their size still
        // meets the line
        {"touching within the tolerance at 1000 times the size", {2000, 1000, 0.002f}, {2000, -1000, 0.002f},
         {2000, 0, 0.002f}, {2000, 0, 0.002f}, 0},
        // at that size a gap of 0.05 (beyond 0.00001 of the size) is a gap
        {"passing close by at 1000 times the size", {2000, 1000, 0.05f}, {2000, -1000, 0.05f}, {2000, 0, 0.05f},
         {2000, 0, 0}, 0.05f},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1 because several cases expect 0, which must come from the call.
        float c1[3], c2[3], d = -1;
        ASSERT_TRUE(EdgeToEdge(c.p1, c.p2, l0, l1, c1, c2, &d));
        ExpectPoint(c1, c.c1[0], c.c1[1], c.c1[2]);
        ExpectPoint(c2, c.c2[0], c.c2[1], c.c2[2]);
        EXPECT_NEAR(d, c.distance, 1e-5f);
        // An edge lying on the line has offset 0 at both ends, and dividing by their sum would
        // give NaN coordinates.
        EXPECT_FALSE(std::isnan(c1[0]) || std::isnan(c1[1]) || std::isnan(c1[2]));
    }
    // A line given by the same point twice has no direction, so the call is refused even though
    // the edge itself is sound.
    float c1[3], c2[3], d = 0;
    float p1[3] = {0, 1, 0}, p2[3] = {1, 1, 0};
    EXPECT_FALSE(EdgeToEdge(p1, p2, l0, l0, c1, c2, &d));
}

// The result is the plain cross product, not brought to unit length: 2 * 3 = 6 along z. Callers
// needing a unit normal have to scale it themselves. Parallel vectors span no plane and return
// false.
TEST(DimensionGeometry, NormalOfTwoVectors)
{
    float x[3] = {2, 0, 0}, y[3] = {0, 3, 0}, n[3];
    EXPECT_TRUE(NormalOfTwoVectors(x, y, n));
    ExpectPoint(n, 0, 0, 6);
    float x2[3] = {4, 0, 0};
    EXPECT_FALSE(NormalOfTwoVectors(x, x2, n));
}

TEST(DimensionGeometry, ProjectIntoPlane)
{
    // The point is 7 - 3 = 4 above the plane along its unit normal. Taking that away leaves x and
    // y alone and brings z to 3.
    float p[3] = {1, 2, 7}, o[3] = {0, 0, 3}, n[3] = {0, 0, 1}, out[3];
    ProjectIntoPlane(p, o, n, out);
    ExpectPoint(out, 1, 2, 3);
}

// The expected reference is a coordinate axis that is not parallel to u. All four cases fit the
// axis where u has its smallest component, the later one on a tie: (0, 0, 1) ties in x and y and
// gets y, while (0.2, 0.9, 0.3) gets x.
TEST(DimensionGeometry, ArrowHeadReferenceAxis)
{
    struct Case {
        float u[3];
        float r[3];
    } const cases[] = {
        {{0, 0, 1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}},
        {{0.2f, 0.9f, 0.3f}, {1, 0, 0}},
    };
    for (auto const &c : cases) {
        float r[3];
        ArrowHeadReference(c.u, r);
        ExpectPoint(r, c.r[0], c.r[1], c.r[2]);
    }
}

// Counts the entries of a segment that match the filter by walking the search to its end; the
// types and keys found are not kept.
int CountContents(char const *segment, char const *filter)
{
    TC_Begin_Contents_Search(segment, filter);
    // Receives the type name on each find. The call is not told its size, so it must be large
    // enough for the longest name.
    char type[64];
    TC_Key key;
    int count = 0;
    while (TC_Find_Contents(type, &key))
        ++count;
    // Closes the search opened above. The loop has no early exit, so each begin gets its end
    // before the next count starts.
    TC_End_Contents_Search();
    return count;
}

TEST_F(DimensionShellTest, DrawingRoutinesInsertTheirGeometry)
{
    float tip[3] = {0, 0, 0}, base[3] = {0, 0, 2};
    // The insert routines take no segment and draw into the open one, so each call sits between an
    // open and a close. Separate segments keep the counts apart.
    TC_Open_Segment("/dim/arrow");
    InsertArrowHead3D(tip, base, 1.0f);
    TC_Close_Segment();
    EXPECT_EQ(CountContents("/dim/arrow", "polygons"), 4);
    TC_Open_Segment("/dim/none");
    // With tip and base at one point the arrow has no direction, and nothing may be inserted.
    InsertArrowHead3D(tip, tip, 1.0f);
    TC_Close_Segment();
    EXPECT_EQ(CountContents("/dim/none", "polygons"), 0);

    float centre[3] = {1, 1, 1}, axis[3] = {0, 0, 1};
    // Circle and cross share this segment, so the filter alone tells their parts apart and each
    // count is the total over both calls.
    TC_Open_Segment("/dim/circle");
    InsertCircleAboutAxis(centre, axis, 2.0f);
    InsertCrossAboutAxis(centre, axis, 1.0f);
    TC_Close_Segment();
    EXPECT_EQ(CountContents("/dim/circle", "circular arcs"), 2);
    EXPECT_EQ(CountContents("/dim/circle", "lines"), 2);
}

TEST_F(DimensionShellTest, SegmentSpaceRoundTrip)
{
    auto face = MakeFace("/dim/moved", Square(1, 0), 1, 2, 3);
    // The same point is changed in place through the whole test: the shift by (1, 2, 3) takes it
    // to (1.5, 2.5, 3), the way back restores it, and the last call must leave that restored value
    // alone.
    float p[3] = {0.5f, 0.5f, 0};
    SegmentToWorld(face.segment, p);
    ExpectPoint(p, 1.5f, 2.5f, 3);
    WorldToSegment(face.segment, p);
    ExpectPoint(p, 0.5f, 0.5f, 0);
    // a key that names no segment leaves the point alone
    SegmentToWorld(face.shell, p);
    ExpectPoint(p, 0.5f, 0.5f, 0);
}

} // namespace
