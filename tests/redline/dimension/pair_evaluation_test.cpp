/*
 * The pair evaluation: which pairs measure what, with picks made by hand
 * and faces built in the core. Without a view the plane probe finds no
 * face, so the normals offered are the evaluators' own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "redline/dimension/pair_evaluation.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_item.h"
#include "tests/redline/dimension/shell_scene.h"

namespace {

using dimension_test::ExpectPoint;
using dimension_test::MakeFace;
using dimension_test::DimensionShellTest;
using dimension_test::Square;

// Feeds two hand-filled picks to EvaluatePair and checks both of its outputs: the pair result and
// the points it writes back into the picks' reported fields. A test fills the fields that belong
// to a pick's kind, runs the pair through a new Evaluation, then reads the flags, values and
// direction. The order of the picks matters, since the measured direction runs from the first to
// the second. Face picks carry keys instead of coordinates, so those tests run on a fixture that
// builds real shells.
class TestPick final : public EPickItem {
public:
    // Fills in nothing but the kind: the test must still set the ends, the hole or the shell keys
    // which that kind is measured by.
    explicit TestPick(int32_t kind) : EPickItem(kind) {}
    /* A point pick at (x, y, z). */
    TestPick(float x, float y, float z) : EPickItem(kPickPoint)
    {
        // reported stays unset here, so a reported point that matches the position after a run was
        // written by the evaluation.
        position[0] = x;
        position[1] = y;
        position[2] = z;
    }
    EString ToText() override { return EString(); }
    void Highlight(TC_Key, float) override {}
    void Unhighlight() override {}
};

// Sets the two ends and leaves reported alone, as that is the evaluation's to fill.
void SetEdge(TestPick &pick, float const *a, float const *b)
{
    for (int i = 0; i < 3; ++i) {
        pick.endA[i] = a[i];
        pick.endB[i] = b[i];
    }
}

void SetVec(float *out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Context and result are kept between runs, so the tests make a new Evaluation for every pair;
// otherwise a preview flag or an earlier value could carry over.
struct Evaluation {
    EPairContext context;
    EPairResult pair;
    void Run(EPickItem &first, EPickItem &second) { EvaluatePair(&first, &context, &second, &pair, -1, false); }
};

TEST(DimensionPairEvaluation, EdgePairs)
{
    // 0.5235988 is pi/6, so the second edge of the first row ends at about (1.732, 1, 0), 2 away
    // from the shared origin.
    float const c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    // Both values are compared in every row, shown or not, so the 0 in a row is an expectation
    // too. The reversed row expects angle 0 and not pi: the way an edge is drawn does not count.
    // The skew distance is sqrt(3 * 3 + 1 * 1) = 3.1622777, because the lines' closest points lie
    // beyond the first edge's end.
    struct Case {
        char const *name;
        float a1[3], a2[3], b1[3], b2[3];
        bool angle_flag, angle_shown, distance_shown;
        float angle, distance;
    } const cases[] = {
        {"coplanar at 30 degrees", {0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2 * c30, 2 * s30, 0}, true, true, false,
         0.5235988f, 0},
        {"parallel, 1 apart", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {3, 1, 0}, false, false, true, 0, 1},
        {"parallel, reversed", {0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {0, 2, 0}, false, false, true, 0, 2},
        // the nearer end (2, 0, 0) is (3, 0, 1) from the other line
        {"skew", {0, 0, 0}, {2, 0, 0}, {5, -1, 1}, {5, 3, 1}, false, false, true, 0, 3.1622777f},
        // the first edge passes 1 above the second's line, its ends on
        // either side of it
        {"passing over", {0, 1, 1}, {0, -1, 1}, {0, 0, 0}, {1, 0, 0}, false, false, true, 0, 1},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        TestPick first(kPickEdge), second(kPickEdge);
        SetEdge(first, c.a1, c.a2);
        SetEdge(second, c.b1, c.b2);
        Evaluation e;
        e.Run(first, second);
        EXPECT_EQ(e.pair.angleFlag, c.angle_flag);
        EXPECT_EQ(e.pair.angleShown, c.angle_shown);
        EXPECT_EQ(e.pair.distanceShown, c.distance_shown);
        // The flag says a distance was measured, distanceShown that it is the value to display;
        // the meeting edges have the first without the second.
        EXPECT_TRUE(e.pair.distanceFlag);
        EXPECT_NEAR(e.pair.angle, c.angle, 1e-4f);
        EXPECT_NEAR(e.pair.distance, c.distance, 1e-5f);
        // Each edge reports its own first end, even in the skew row, where the distance is taken
        // from the first edge's other end.
        ExpectPoint(first.reported, c.a1[0], c.a1[1], c.a1[2]);
        ExpectPoint(second.reported, c.b1[0], c.b1[1], c.b1[2]);
    }
}

TEST(DimensionPairEvaluation, PointPairs)
{
    // the same position twice: distance 0, not shown, no direction
    {
        TestPick a(1, 2, 3), b(1, 2, 3);
        Evaluation e;
        e.Run(a, b);
        EXPECT_TRUE(e.pair.distanceFlag);
        EXPECT_EQ(e.pair.distance, 0.0f);
        EXPECT_FALSE(e.pair.distanceShown);
        EXPECT_FALSE(e.pair.directionFlag);
    }
    {
        TestPick a(1, 2, 3), b(4, 6, 3);
        Evaluation e;
        e.Run(a, b);
        EXPECT_NEAR(e.pair.distance, 5.0f, 1e-5f);
        EXPECT_TRUE(e.pair.distanceShown);
        EXPECT_TRUE(e.pair.directionFlag);
        // The direction keeps its length: (4, 6, 3) - (1, 2, 3) = (3, 4, 0), which is 5 long like
        // the distance.
        ExpectPoint(e.pair.measuredDirection, 3, 4, 0);
        ExpectPoint(a.reported, 1, 2, 3);
        ExpectPoint(b.reported, 4, 6, 3);
    }
}

TEST(DimensionPairEvaluation, PointAndEdgeInEitherOrder)
{
    float e1[3] = {0, 0, 0}, e2[3] = {4, 0, 0};
    // The distance is 2 in both orders; swapping the picks turns the direction round and changes
    // nothing else checked here.
    struct Case {
        bool point_first;
        float direction[3];
    } const cases[] = {
        // from the point toward its foot (1, 0, 0)
        {true, {0, -2, 0}},
        // from the foot toward the point
        {false, {0, 2, 0}},
    };
    for (Case const &c : cases) {
        TestPick point(1, 2, 0), edge(kPickEdge);
        SetEdge(edge, e1, e2);
        Evaluation e;
        if (c.point_first)
            e.Run(point, edge);
        else
            e.Run(edge, point);
        EXPECT_NEAR(e.pair.distance, 2.0f, 1e-5f);
        EXPECT_TRUE(e.pair.distanceShown);
        ASSERT_TRUE(e.pair.directionFlag);
        ExpectPoint(e.pair.measuredDirection, c.direction[0], c.direction[1], c.direction[2]);
        // the nearer end of the edge, the first on a tie
        ExpectPoint(edge.reported, 0, 0, 0);
        ExpectPoint(point.reported, 1, 2, 0);
        // the edge and the point span the plane z = 0
        EXPECT_TRUE(e.pair.normalFlag);
        // The plane's normal may point to either side, so its sign is left open.
        EXPECT_NEAR(std::fabs(e.pair.planeNormal[2]), 1.0f, 1e-5f);
    }
}

TEST(DimensionPairEvaluation, EdgeAlone)
{
    TestPick edge(kPickEdge), none(kPickNothing);
    // The ends differ by (0, 3, 4), which gives the length 5.
    float a[3] = {1, 1, 1}, b[3] = {1, 4, 5};
    SetEdge(edge, a, b);
    Evaluation e;
    e.Run(edge, none);
    EXPECT_NEAR(e.pair.distance, 5.0f, 1e-5f);
    ExpectPoint(edge.reported, 1, 1, 1);
    // The empty second pick is written to as well: it receives the edge's other end, so the two
    // picks together report the whole edge.
    ExpectPoint(none.reported, 1, 4, 5);
    ExpectPoint(e.pair.measuredDirection, 0, 3, 4);
}

TEST(DimensionPairEvaluation, Holes)
{
    // The rim lies 3 from the centre, which agrees with half the diameter of 6. The reported point
    // starts at (9, 9, 9), far from the centre, so that a pick left untouched would show.
    auto make_hole = [](TestPick &hole) {
        hole.hole.diameter = 6.0f;
        SetVec(hole.hole.centre, 1, 1, 0);
        SetVec(hole.hole.rim, 1, 4, 0);
        SetVec(hole.hole.axis, 0, 0, 1);
        SetVec(hole.reported, 9, 9, 9);
    };
    {
        TestPick hole(kPickHole), none(kPickNothing);
        make_hole(hole);
        Evaluation e;
        e.Run(hole, none);
        EXPECT_TRUE(e.pair.holeFlag);
        EXPECT_FLOAT_EQ(e.pair.holeDiameter, 6.0f);
        EXPECT_FLOAT_EQ(e.pair.holeRadius, 3.0f);
        // A hole alone yields its own sizes and no distance; the next block pairs it with a point
        // and gets the reverse.
        EXPECT_FALSE(e.pair.distanceFlag);
    }
    {
        TestPick hole(kPickHole), point(4, 5, 0);
        make_hole(hole);
        Evaluation e;
        e.Run(hole, point);
        EXPECT_FALSE(e.pair.holeFlag);
        // Measured from the hole's centre: (4, 5, 0) - (1, 1, 0) = (3, 4, 0), length 5. The rim
        // plays no part.
        EXPECT_NEAR(e.pair.distance, 5.0f, 1e-5f);
        ExpectPoint(hole.reported, 1, 1, 0);
        ExpectPoint(e.pair.measuredDirection, 3, 4, 0);
        // the hole's axis is the plane of the drawn distance
        EXPECT_TRUE(e.pair.normalFlag);
        ExpectPoint(e.pair.planeNormal, 0, 0, 1);
        // The hole stands in as its centre point for the measurement, but the caller's pick must
        // still be a hole afterwards.
        EXPECT_EQ(hole.kind, kPickHole);
    }
    {
        // a hole second with nothing first measures nothing
        TestPick none(kPickNothing), hole(kPickHole);
        make_hole(hole);
        Evaluation e;
        e.Run(none, hole);
        EXPECT_FALSE(e.pair.holeFlag || e.pair.distanceFlag || e.pair.angleFlag);
    }
}

TEST(DimensionPairEvaluation, PairsOutsideTheTableLeaveTheResultInitial)
{
    // Order counts here: an edge or a hole followed by nothing is measured, while a point or a
    // face followed by nothing is not.
    int32_t const pairs[][2] = {{kPickNothing, kPickNothing}, {kPickNothing, kPickPoint}, {kPickPoint, kPickNothing},
                                {kPickFace, kPickNothing}, {7, kPickPoint}};
    for (auto const &kinds : pairs) {
        TestPick a(kinds[0]), b(kinds[1]);
        Evaluation e;
        // Stale values put in before the run: the comparison below holds only if the evaluation
        // resets the result even when it measures nothing.
        e.pair.distanceFlag = true;
        e.pair.distance = 4;
        e.Run(a, b);
        // Comparing the texts checks all the fields the text holds in one go, against a result
        // fresh from its constructor.
        EXPECT_STREQ(FormatPairResult(e.pair).GetAsMBCS(), FormatPairResult(EPairResult()).GetAsMBCS());
    }
}

TEST_F(DimensionShellTest, FacePairs)
{
    auto bottom = MakeFace("/dim/bottom", Square(4, 0));
    auto top = MakeFace("/dim/top", {0, 0, 5, 0, 4, 5, 4, 4, 5, 4, 0, 5});
    TestPick first(kPickFace), second(kPickFace);
    // The pick has no coordinates of its own; the evaluation gets at the face through the shell
    // and the segment that holds it.
    first.shellKey = bottom.shell;
    first.modelKey = bottom.segment;
    second.shellKey = top.shell;
    second.modelKey = top.segment;
    Evaluation e;
    e.Run(first, second);
    EXPECT_NEAR(e.pair.distance, 5.0f, 1e-5f);
    EXPECT_TRUE(e.pair.distanceShown);
    EXPECT_FALSE(e.pair.angleFlag);
    // The two reported points lie straight across from each other, so the direction between them
    // is square to both faces and as long as the distance.
    ExpectPoint(first.reported, 0, 0, 0);
    ExpectPoint(second.reported, 0, 0, 5);
    ExpectPoint(e.pair.measuredDirection, 0, 0, 5);
}

TEST_F(DimensionShellTest, PointAndFace)
{
    // the face lies at z = 1 in a segment moved up by 2
    auto face = MakeFace("/dim/face", Square(4, 1), 0, 0, 2);
    // The face's world height is 1 + 2 = 3, so the point at 7 is 4 above it. Ignoring the
    // segment's placement would give 6.
    TestPick point(1, 2, 7), pick(kPickFace);
    pick.shellKey = face.shell;
    pick.modelKey = face.segment;
    Evaluation e;
    e.Run(point, pick);
    EXPECT_NEAR(e.pair.distance, 4.0f, 1e-5f);
    ExpectPoint(pick.reported, 1, 2, 3);
    ExpectPoint(point.reported, 1, 2, 7);
    ExpectPoint(e.pair.measuredDirection, 0, 0, -4);

    // With the face first the direction starts at the face and points up to the point, hence +4
    // instead of -4.
    Evaluation reversed;
    reversed.Run(pick, point);
    ExpectPoint(reversed.pair.measuredDirection, 0, 0, 4);
}

TEST_F(DimensionShellTest, EdgeAndFace)
{
    auto face = MakeFace("/dim/face", Square(4, 0));
    // an edge 3 above the face, parallel to it: a distance
    {
        TestPick edge(kPickEdge), pick(kPickFace);
        // Both ends are at z = 3, so the edge runs parallel to the face and a distance has a
        // meaning.
        float a[3] = {1, 2, 3}, b[3] = {3, 2, 3};
        SetEdge(edge, a, b);
        pick.shellKey = face.shell;
        pick.modelKey = face.segment;
        Evaluation e;
        e.Run(edge, pick);
        EXPECT_NEAR(e.pair.distance, 3.0f, 1e-5f);
        EXPECT_TRUE(e.pair.distanceShown);
        EXPECT_FALSE(e.pair.angleFlag);
        // Just the heights are checked, which leaves open where along the edge the distance is
        // taken.
        EXPECT_NEAR(edge.reported[2], 3.0f, 1e-5f);
        EXPECT_NEAR(pick.reported[2], 0.0f, 1e-5f);
    }
    // an edge standing square on it, drawn up or down: pi/2; with no face
    // found by the probe the face pick's point is cleared, in preview it
    // stays
    struct Square {
        bool preview;
        float a[3], b[3];
    } const squares[] = {
        {false, {1, 1, 0}, {1, 1, 2}},
        {true, {1, 1, 0}, {1, 1, 2}},
        {false, {1, 1, 2}, {1, 1, 0}},
        {true, {1, 1, 2}, {1, 1, 0}},
    };
    // From the struct on, Square names these rows and hides the helper function of the same name,
    // so calls to the helper have to stay above it in this test.
    for (Square const &square : squares) {
        bool const preview = square.preview;
        SCOPED_TRACE(preview ? "preview" : "taken");
        SCOPED_TRACE(square.a[2] == 0 ? "drawn upwards" : "drawn downwards");
        TestPick edge(kPickEdge), pick(kPickFace);
        SetEdge(edge, square.a, square.b);
        pick.shellKey = face.shell;
        pick.modelKey = face.segment;
        // A value that neither the edge nor the face could produce, so that a cleared point and an
        // untouched one can be told apart.
        SetVec(pick.reported, 7, 7, 7);
        Evaluation e;
        e.context.preview = preview;
        e.Run(edge, pick);
        EXPECT_TRUE(e.pair.angleFlag);
        EXPECT_TRUE(e.pair.angleShown);
        EXPECT_FALSE(e.pair.distanceShown);
        // Expected for both drawing directions: the angle to the face does not depend on which end
        // of the edge comes first.
        EXPECT_NEAR(e.pair.angle, 1.5707963f, 1e-5f);
        if (preview)
            ExpectPoint(pick.reported, 7, 7, 7);
        else
            ExpectPoint(pick.reported, 0, 0, 0);
    }
}

} // namespace
