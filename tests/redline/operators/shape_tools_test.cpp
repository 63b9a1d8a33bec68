// The arc, circle, rectangle and curve tools run as the viewer runs them:
// the tool command by id, then presses, moves and releases at pixels of
// the sample document's view; what each leaves in the comment, the
// temporary segments gone, the tool left and the model marked changed;
// the arc's angle near the ends of its range; and a comment of drawn
// items through a ".markup" file and back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "redline/addin/markup_file.h"
#include "redline/operators/arc_operator.h"
#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/markup_read_back.h"

namespace {

using namespace operators_test;
constexpr float kPi = 3.14159265358979f;

// Fixture with three fixed pixels for a quarter circle: the centre K, R to its right and T above
// it, both 60 pixels away. The tests derive their expected geometry from these, so none of them
// may snap to the model.
class ShapeToolsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from there alone; the pixel checks below
        // need the view it prepares.
        if (HasFatalFailure())
            return;
        // Pixels of the lower left quarter, away from the model, so that
        // no press snaps.
        K = {width / 4, height * 3 / 4};
        R = {K.x + kRadius, K.y};
        T = {K.x, K.y - kRadius};
        // The fourth pixel is the middle of the quarter: 60 * 7 / 10 = 42 pixels right and up,
        // close to 60 * cos 45 = 42.4. A snapped press would land on the model and shift the
        // expected points, so the test stops here instead.
        for (Pixel p : {K, R, T, Pixel{K.x + kRadius * 7 / 10, K.y - kRadius * 7 / 10}})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    /* The model's two change flags. */
    bool Modified() { return model->GetModified(0) && model->GetModified(1); }
    // Called before a tool runs, so that Modified() afterwards reports the tool's own change and
    // not one left from the setup.
    void ClearModified()
    {
        model->SetModified(0, false);
        model->SetModified(1, false);
    }

    /* No temporary segment named name under the window-space segment,
     * the scene or comment. */
    /* A line pattern as the scene shows it once set. */
    std::string PatternAsShown(char const *pattern)
    {
        // The scene may write a pattern differently from the way it was set, so the expected text
        // takes the same way through a scratch segment, which is deleted before returning.
        manager->TC_Open_Segment("/pattern as shown");
        manager->TC_Set_Line_Pattern(pattern);
        EString shown;
        manager->TC_Show_Line_Pattern(shown);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("/pattern as shown");
        return text_of(shown);
    }

    // Window space and scene are checked for a direct child of that name, the comment at any depth
    // below it. A comment key of -1 leaves the comment out.
    void ExpectNoTemporary(char const *name, TC_Key comment)
    {
        EXPECT_EQ(Child(view->GetWindowspaceKey(), name), -1) << name << " in window space";
        EXPECT_EQ(Child(view->GetSceneKey(), name), -1) << name << " in the scene";
        if (comment != -1) {
            EXPECT_FALSE(AnyBelow(comment, name)) << name << " in the comment";
        }
    }

    // In pixels; the radius in viewpoint units is measured in the tests from the events at K and
    // R.
    static constexpr int32_t kRadius = 60;
    // Pixel y grows downwards, so T = K.y - 60 lies above K on the screen and has the larger y in
    // viewpoint units.
    Pixel K{}, R{}, T{};
};

TEST_F(ShapeToolsTest, ArcByClicksMakesOneCommentAndAnArcThroughTheSweptQuarter)
{
    // Cleared first because creating the comment and inserting the arc are both expected to mark
    // the model, and the flags could already be set.
    ClearModified();
    ASSERT_EQ(OpenComment(), -1);
    Command(33012);
    ASSERT_EQ(CurrentId(), ArcOperatorId());
    // The first click sets the centre, the second the radius and the start, and the third press
    // ends the sweep. The moves between them carry the pointer along as a user would.
    Click(K);
    Deliver(ViewEvent::Move, {K.x + kRadius / 2, K.y});
    Click(R);
    Deliver(ViewEvent::Move, T);
    Deliver(ViewEvent::LeftDown, T, kLeft);
    // The tool leaves itself in its own press; the release that follows
    // reaches whatever is current then.
    EXPECT_NE(CurrentId(), ArcOperatorId());
    Deliver(ViewEvent::LeftUp, T);
    EXPECT_EQ(Executed("ECmdCreateComment"), 1);
    EXPECT_EQ(Executed("ECmdInsertArc"), 1);
    EXPECT_TRUE(Modified());

    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1);
    TC_Key const item = Child(comment, "arc_1");
    ASSERT_NE(item, -1);
    // Compared through AsShown, since the scene may give the visibility back in other words than
    // those it was set with.
    EXPECT_EQ(Visibility(item), AsShown("edges=on,faces=off"));
    std::vector<TC_Key> const arcs = Items(item, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);

    // K + (r, 0), K + (r cos 45, r sin 45), K + (0, r) in viewpoint units,
    // r the distance of the second click from the first (the last click
    // lies on the circle up to the pixels' aspect, and the arc ends on
    // the circle).
    NevraEventInfo const at_k = EventAt(K), at_r = EventAt(R);
    // K and R lie on the same pixel row, so the difference in x is the whole radius. Comparing in
    // viewpoint units keeps the expected points free of the camera's direction.
    float const *k = at_k.viewpoint_point;
    float const r = at_r.viewpoint_point[0] - k[0];
    ASSERT_GT(r, 0);
    float const expected_vp[3][3] = {{k[0] + r, k[1], k[2]},
                                     {k[0] + 0.70711f * r, k[1] + 0.70711f * r, k[2]},
                                     {k[0], k[1] + r, k[2]}};
    float got[3][3];
    // The arc is stored as three points: start, a point in the middle and end. The middle one
    // tells the short quarter from the long way round, which the two ends alone cannot do.
    manager->TC_Show_Circular_Arc(arcs[0], got[0], got[1], got[2]);
    for (int i = 0; i < 3; ++i) {
        float expected[3];
        Convert("viewpoint", expected_vp[i], "world", expected);
        ExpectNear3(got[i], expected, 1e-5f, i == 0 ? "start" : i == 1 ? "middle" : "end");
    }
    ExpectNoTemporary("EOpArc", comment);
}

TEST_F(ShapeToolsTest, ArcByTwoDragsIsTheSameArc)
{
    Command(33012);
    // The press of the first drag sets the centre and its release the radius; the tool must remain
    // for the second gesture.
    Drag(K, R);
    ASSERT_EQ(CurrentId(), ArcOperatorId()) << "the radius is fixed, the sweep is to come";
    // The second drag starts at R, where the first ended, passes the 45 degree pixel and ends at
    // T, so the sweep is a quarter turn upwards.
    Deliver(ViewEvent::LeftDown, R, kLeft);
    Deliver(ViewEvent::Move, {K.x + kRadius * 7 / 10, K.y - kRadius * 7 / 10}, kLeft);
    Deliver(ViewEvent::Move, T, kLeft);
    Deliver(ViewEvent::LeftUp, T);
    EXPECT_NE(CurrentId(), ArcOperatorId());
    TC_Key const item = Child(OpenComment(), "arc_1");
    ASSERT_NE(item, -1);
    std::vector<TC_Key> const arcs = Items(item, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float got[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], got[0], got[1], got[2]);
    // From the release of the first drag a quarter turn to the release of
    // the second, projected onto the circle.
    NevraEventInfo const at_k = EventAt(K), at_r = EventAt(R);
    float const *k = at_k.viewpoint_point;
    float const r = at_r.viewpoint_point[0] - k[0];
    float const expected_vp[3][3] = {{k[0] + r, k[1], k[2]},
                                     {k[0] + 0.70711f * r, k[1] + 0.70711f * r, k[2]},
                                     {k[0], k[1] + r, k[2]}};
    // The stored points are converted back to viewpoint units here, the reverse of the click test,
    // which converts the expected points to world; hence the separate tolerance of 1e-4.
    for (int i = 0; i < 3; ++i) {
        float vp[3];
        Convert("world", got[i], "viewpoint", vp);
        ExpectNear3(vp, expected_vp[i], 1e-4f, "arc point");
    }
    ExpectNoTemporary("EOpArc", OpenComment());
}

/* The radius dragged, the sweep moved to without a button and clicked:
 * the arc follows the pointer after the release and the click ends it
 * there. */
TEST_F(ShapeToolsTest, ArcByADraggedRadiusThenAMoveAndAClick)
{
    Command(33012);
    Drag(K, R);
    ASSERT_EQ(CurrentId(), ArcOperatorId()) << "the radius is fixed, the sweep is to come";
    Pixel const mid{K.x + kRadius * 7 / 10, K.y - kRadius * 7 / 10};
    // No button is held for this move. The preview below the comment shows that the sweep already
    // follows the pointer after the release of the radius drag.
    Deliver(ViewEvent::Move, mid);
    EXPECT_TRUE(AnyBelow(OpenComment(), "EOpArc")) << "the sweep follows the pointer";
    Deliver(ViewEvent::Move, T);
    Click(T);
    EXPECT_NE(CurrentId(), ArcOperatorId()) << "the click ends the arc";
    TC_Key const item = Child(OpenComment(), "arc_1");
    ASSERT_NE(item, -1);
    std::vector<TC_Key> const arcs = Items(item, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    // The release of the drag and the later click together run one insert, not one for each
    // gesture.
    EXPECT_EQ(Executed("ECmdInsertArc"), 1);
    float got[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], got[0], got[1], got[2]);
    NevraEventInfo const at_k = EventAt(K), at_r = EventAt(R);
    float const *k = at_k.viewpoint_point;
    float const r = at_r.viewpoint_point[0] - k[0];
    float const expected_vp[3][3] = {{k[0] + r, k[1], k[2]},
                                     {k[0] + 0.70711f * r, k[1] + 0.70711f * r, k[2]},
                                     {k[0], k[1] + r, k[2]}};
    for (int i = 0; i < 3; ++i) {
        float vp[3];
        Convert("world", got[i], "viewpoint", vp);
        ExpectNear3(vp, expected_vp[i], 1e-4f, "arc point");
    }
    ExpectNoTemporary("EOpArc", OpenComment());
}

TEST_F(ShapeToolsTest, TheSweepFollowsThePointerBackAcrossTheStartAndOnAcrossTheZeroAngle)
{
    // Angles about the centre start on the side of -x and turn towards
    // +y; in pixels (y down) the point at angle a lies at
    // K + 60 (-cos a, -sin a).
    auto at = [&](float a) {
        // At angle 0 the pixel is 60 to the left of K, at pi / 2 it is 60 above, which is T, and
        // at pi it is 60 to the right, which is R. Rounding to whole pixels keeps it within half a
        // pixel of the circle in either direction.
        return Pixel{K.x - static_cast<int32_t>(std::lround(kRadius * std::cos(a))),
                     K.y - static_cast<int32_t>(std::lround(kRadius * std::sin(a)))};
    };
    // The two flags say on which side of the centre the middle of the finished arc must lie. That
    // is enough to tell the intended sweep from its complement, which has the same ends.
    struct Case {
        char const *what;
        float start;
        std::vector<float> moves; // the last one is clicked
        bool middle_right, middle_above;
    };
    // From pi to 1.1 pi the middle is at 1.05 pi, right of and below the centre; the complement's
    // would be at 0.05 pi, left and above. From 1.5 pi through zero to 0.1 pi it is at 1.8 pi,
    // left and below; the complement's would be at 0.8 pi, right and above.
    Case const cases[] = {
        // From pi down to pi/2, then back past pi to 1.1 pi: the arc is the
        // short one below the +x side.
        {"reversed", kPi, {0.5f * kPi, 0.9f * kPi, 1.1f * kPi}, true, false},
        // From 1.5 pi on through 1.9 pi across the zero angle to 0.1 pi:
        // the arc goes on through the -x side below the centre.
        {"across zero", 1.5f * kPi, {1.6f * kPi, 1.9f * kPi, 0.1f * kPi}, false, false},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(Snaps(at(c.start)));
        for (float a : c.moves)
            ASSERT_FALSE(Snaps(at(a)));
        Command(33012);
        Click(K);
        Deliver(ViewEvent::Move, at(c.start));
        Click(at(c.start));
        // The moves are delivered in turn because the path decides the direction: start and end
        // are the same for both ways round, and a jump straight to the last pixel would leave out
        // the turning back and the crossing.
        for (float a : c.moves)
            Deliver(ViewEvent::Move, at(a));
        Click(at(c.moves.back()));
        ASSERT_NE(CurrentId(), ArcOperatorId());
        TC_Key const item = Child(OpenComment(), "arc_1");
        ASSERT_NE(item, -1);
        std::vector<TC_Key> const arcs = Items(item, "circular arc");
        ASSERT_EQ(arcs.size(), 1u);
        float got[3][3], middle[3];
        manager->TC_Show_Circular_Arc(arcs[0], got[0], got[1], got[2]);
        Convert("world", got[1], "viewpoint", middle);
        NevraEventInfo const at_k = EventAt(K);
        EXPECT_EQ(middle[0] > at_k.viewpoint_point[0], c.middle_right);
        EXPECT_EQ(middle[1] > at_k.viewpoint_point[1], c.middle_above);
        // The comment is deleted and the view's open key reset together. A key left behind would
        // point to a deleted segment, and the second case needs a new comment so that its arc is
        // again "arc_1".
        manager->TC_Delete_By_Key(OpenComment());
        view->GetReviewState().openCommentKey = -1;
    }
}

TEST_F(ShapeToolsTest, ThreeClicksAtOnePlaceLeaveAnEmptyArcAndRunNoInsert)
{
    Command(33012);
    // With the second click on the centre the radius is zero, so no arc can be built; the third
    // press still ends the tool.
    Click(K);
    Click(K);
    Deliver(ViewEvent::LeftDown, K, kLeft);
    Deliver(ViewEvent::LeftUp, K);
    EXPECT_NE(CurrentId(), ArcOperatorId());
    TC_Key const item = Child(OpenComment(), "arc_1");
    ASSERT_NE(item, -1);
    // The item's segment stays in the comment although nothing was drawn in it, and the insert
    // command is not run for it.
    EXPECT_TRUE(Items(item, "everything").empty());
    EXPECT_EQ(Executed("ECmdInsertArc"), 0);
}

TEST_F(ShapeToolsTest, TheArcAngleOfAPointARoundingStepOffTheCircleIsItsEnd)
{
    // A point whose height above the centre exceeds the radius by a
    // rounding step lies at the top or the bottom of the circle.
    float const centre[3] = {0, 0, 0};
    struct Case {
        // The angle convention is that of the sweep test: 0 on the -x side, pi / 2 at the top, pi
        // on the +x side and 3 pi / 2 at the bottom.
        float x, y, radius, expected;
    };
    // In the first row height over radius is about 1.000001, just outside the range for which an
    // inverse sine exists; unclamped it would be NaN. The rows with x at 1e-7 reach the top and
    // bottom from the other side and must give the same angles.
    Case const cases[] = {
        {0.0f, 1.0f + 1e-6f, 1.0f, kPi / 2},         // top, pointer on the -x side
        {0.0f, -1.0f - 1e-6f, 1.0f, 3 * kPi / 2},    // bottom
        {1e-7f, 0.3f + 1e-7f, 0.3f, kPi / 2},        // top, pointer on the +x side
        {1e-7f, -0.3f - 1e-7f, 0.3f, 3 * kPi / 2},   // bottom, +x side
        {1.0f, 0.0f, 1.0f, kPi},                     // +x
        {-1.0f, 0.0f, 1.0f, 0.0f},                   // -x
    };
    for (Case const &c : cases) {
        float const p[3] = {c.x, c.y, 0};
        float const angle = EOpArc::AngleOf(p, centre, c.radius);
        // Checked apart from the value so that a failure says plainly that the angle is not a
        // number.
        EXPECT_FALSE(std::isnan(angle)) << c.x << "," << c.y;
        EXPECT_NEAR(angle, c.expected, 1e-4f) << c.x << "," << c.y;
    }
}

TEST_F(ShapeToolsTest, CircleByDragIsTheScreenCircleThroughTheRelease)
{
    ClearModified();
    Command(33011);
    ASSERT_EQ(CurrentId(), CircleOperatorId());
    // The press gives the centre and the release a point on the circle; one drag is the whole
    // gesture, so the tool is gone after it.
    Drag(K, R);
    EXPECT_NE(CurrentId(), CircleOperatorId());
    EXPECT_TRUE(Modified());
    TC_Key const item = Child(OpenComment(), "circle_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Visibility(item), AsShown("edges=on,faces=off"));
    std::vector<TC_Key> const circles = Items(item, "circle");
    ASSERT_EQ(circles.size(), 1u);
    NevraEventInfo const at_k = EventAt(K), at_r = EventAt(R);
    float const *c = at_k.viewpoint_point;
    float const r = at_r.viewpoint_point[0] - c[0];
    // The circle is stored as three points on it, expected at 0, 90 and 180 degrees as seen on the
    // screen. The radius is the x distance from K to R, which share a pixel row.
    float const expected_vp[3][3] = {{c[0] + r, c[1], c[2]}, {c[0], c[1] + r, c[2]}, {c[0] - r, c[1], c[2]}};
    float got[3][3];
    manager->TC_Show_Circle(circles[0], got[0], got[1], got[2]);
    for (int i = 0; i < 3; ++i) {
        float vp[3];
        Convert("world", got[i], "viewpoint", vp);
        ExpectNear3(vp, expected_vp[i], 1e-4f, "circle point");
    }
    ExpectNoTemporary("EOpCircle", OpenComment());
    // The second name is looked for in window space and scene; -1 leaves the comment out of this
    // check.
    ExpectNoTemporary("circle", -1);
}

TEST_F(ShapeToolsTest, CircleClickClickAtOnePlaceLeavesAnEmptyItem)
{
    Command(33011);
    Click(K);
    // A press and release at one place fixes the centre but is not taken as a drag of zero length,
    // so the tool stays for the second click.
    ASSERT_EQ(CurrentId(), CircleOperatorId()) << "a click waits for the second";
    Click(K);
    EXPECT_NE(CurrentId(), CircleOperatorId());
    TC_Key const item = Child(OpenComment(), "circle_1");
    ASSERT_NE(item, -1);
    // As with the arc, a zero radius leaves the item's segment without geometry and still ends the
    // tool.
    EXPECT_TRUE(Items(item, "everything").empty());
    EXPECT_EQ(Executed("ECmdInsertArc"), 0);
}

TEST_F(ShapeToolsTest, RectangleIsAClosedOutlineInThePlaneOfTheCameraTarget)
{
    Command(33017);
    ASSERT_EQ(CurrentId(), RectangleOperatorId());
    // SetUp puts T straight above K, so the first branch applies and B is 60 pixels right of and
    // 60 above K. T itself would give a rectangle without width.
    Pixel const B = T.x == K.x ? Pixel{R.x, T.y} : T;
    ASSERT_FALSE(Snaps(B));
    Click(K);
    Deliver(ViewEvent::Move, B);
    Deliver(ViewEvent::LeftDown, B, kLeft);
    Deliver(ViewEvent::LeftUp, B);
    EXPECT_NE(CurrentId(), RectangleOperatorId());
    TC_Key const item = Child(OpenComment(), "rectangle_1");
    ASSERT_NE(item, -1);
    EString pattern;
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Show_Line_Pattern(pattern);
    manager->TC_Close_Segment();
    // Both sides are texts as the scene shows them, so a different spelling of the same pattern
    // does not fail the test.
    EXPECT_EQ(text_of(pattern), PatternAsShown("(----)"));
    std::vector<TC_Key> const lines = Items(item, "polyline");
    ASSERT_EQ(lines.size(), 1u);
    int32_t count = 0;
    manager->TC_Show_Polyline_Count(lines[0], &count);
    // Four corners and the first one again: the outline is closed by repeating its start. The
    // array below has room for exactly these five points, which is why the count is asserted
    // first.
    ASSERT_EQ(count, 5);
    float points[5][3];
    manager->TC_Show_Polyline(lines[0], &count, &points[0][0]);

    TolvarCamera const camera(view->GetSceneKey());
    HPoint const pos = camera.GetPosition(), target = camera.GetTarget();
    // The distance from camera position to target is the depth of the target plane in viewpoint
    // units. The presses supply x and y of the corners, this value their z.
    float const depth = std::sqrt((target.x - pos.x) * (target.x - pos.x) + (target.y - pos.y) * (target.y - pos.y) +
                                  (target.z - pos.z) * (target.z - pos.z));
    NevraEventInfo const at_a = EventAt(K), at_b = EventAt(B);
    float const *a = at_a.viewpoint_point;
    float const *b = at_b.viewpoint_point;
    // The order is part of the check: from the first press along y, then along x to the opposite
    // corner, back along y and to the start.
    float const expected[5][3] = {{a[0], a[1], depth}, {a[0], b[1], depth}, {b[0], b[1], depth},
                                  {b[0], a[1], depth}, {a[0], a[1], depth}};
    for (int i = 0; i < 5; ++i) {
        float vp[3];
        Convert("world", points[i], "viewpoint", vp);
        // The tolerance grows with the depth, as rounding in the conversion grows with the size of
        // the coordinates; below a depth of 1 it stays at 1e-4.
        ExpectNear3(vp, expected[i], 1e-4f * std::max(1.0f, depth), "outline point");
    }
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "rectangle"), -1);
}

TEST_F(ShapeToolsTest, CurveClickedTwiceAtOnePlaceIsADegreeTwoCurveOfThreePoints)
{
    ClearModified();
    Command(33008);
    ASSERT_EQ(CurrentId(), CurveOperatorId());
    Click(K);
    ASSERT_EQ(CurrentId(), CurveOperatorId());
    // Press and release are delivered apart to look between them: the second press at the same
    // place finishes the curve and marks the model, while the tool stays until the release.
    Deliver(ViewEvent::LeftDown, K, kLeft);
    EXPECT_TRUE(Modified());
    EXPECT_EQ(CurrentId(), CurveOperatorId()) << "the release after the finish leaves";
    Deliver(ViewEvent::LeftUp, K);
    EXPECT_NE(CurrentId(), CurveOperatorId());
    TC_Key const comment = OpenComment();
    TC_Key const item = Child(comment, "curve_1");
    ASSERT_NE(item, -1);
    EString options;
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Show_Rendering_Options(options);
    manager->TC_Close_Segment();
    // The option belongs to the item's segment, not to the curve, so it is read with that segment
    // open.
    EXPECT_NE(text_of(options).find("general curve=view dependent"), std::string::npos)
        << text_of(options);
    std::vector<TC_Key> const curves = Items(item, "nurbs curve");
    ASSERT_EQ(curves.size(), 1u);
    int32_t degree = 0, points = 0, knots = 0;
    manager->TC_Show_NURBS_Curve_Count(curves[0], &degree, &points, &knots);
    // One place clicked twice still gives a valid curve: three control points are the fewest a
    // curve of degree 2 can have.
    EXPECT_EQ(degree, 2);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(Child(comment, "curve"), -1) << "the preview is gone";
}

TEST_F(ShapeToolsTest, ACurveByStrokesEndsOnAPressAwayFromTheLastStroke)
{
    Command(33008);
    // The second stroke begins at R, where the first ended, and so continues the curve. A press
    // elsewhere ends it, which is what the pixel to the left of K is for.
    Drag(K, R);
    Drag(R, T);
    Pixel const away{K.x - kRadius, K.y};
    ASSERT_FALSE(Snaps(away));
    Deliver(ViewEvent::LeftDown, away, kLeft);
    Deliver(ViewEvent::LeftUp, away);
    EXPECT_NE(CurrentId(), CurveOperatorId());
    TC_Key const item = Child(OpenComment(), "curve_1");
    ASSERT_NE(item, -1);
    std::vector<TC_Key> const curves = Items(item, "nurbs curve");
    ASSERT_EQ(curves.size(), 1u);
    int32_t degree = 0, points = 0, knots = 0;
    manager->TC_Show_NURBS_Curve_Count(curves[0], &degree, &points, &knots);
    // The first point twice, the two stroke ends, the last repeated.
    EXPECT_EQ(points, 5);
}

TEST_F(ShapeToolsTest, LeavingTheCurveToolWritesTheCurveDrawnSoFar)
{
    Command(33008);
    Drag(K, R);
    // The tool is taken off the stack in the middle of its work, with no finishing press. One
    // stroke is enough for a curve, and it must be written, not dropped.
    document->GetOperatorMgr()->ClearOperatorStack(true);
    TC_Key const item = Child(OpenComment(), "curve_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Items(item, "nurbs curve").size(), 1u);
}

TEST_F(ShapeToolsTest, AMiddleDragDuringAnArcKeepsTheArcGoing)
{
    Command(33012);
    Click(K);
    // Press, move and release of the middle button arrive between the centre and the radius of the
    // arc. They must neither count as the next click nor end the tool.
    Deliver(ViewEvent::MiddleDown, R, kMiddle);
    Deliver(ViewEvent::Move, {R.x + 5, R.y}, kMiddle);
    Deliver(ViewEvent::MiddleUp, {R.x + 5, R.y});
    EXPECT_EQ(CurrentId(), ArcOperatorId());
}

} // namespace

namespace {

using namespace operators_test;

/* The points of the one item of kind in item, as the scene holds them. */
std::vector<float> PointsOf(ITolvarManager *manager, TC_Key item, char const *kind)
{
    // Empty unless the item holds exactly one geometry of the given kind; a kind not handled below
    // gives an empty result as well. The caller checks the size, so both show up as failures
    // there.
    std::vector<float> points;
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Begin_Contents_Search(".", kind);
    EString type;
    TC_Key key = -1;
    // The keys are gathered first and read after the search has ended and the segment is closed,
    // which also lets their number be checked.
    std::vector<TC_Key> keys;
    while (manager->TC_Find_Contents(type, &key))
        keys.push_back(key);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    if (keys.size() != 1)
        return points;
    // Copied into a string so that == compares the text; on the bare pointers it would compare
    // addresses.
    std::string const k = kind;
    if (k == "circular arc") {
        points.resize(9);
        manager->TC_Show_Circular_Arc(keys[0], &points[0], &points[3], &points[6]);
    } else if (k == "polyline") {
        int32_t count = 0;
        manager->TC_Show_Polyline_Count(keys[0], &count);
        // The count is asked first to size the buffer. A closed rectangle has 5 points and so 15
        // floats.
        points.resize(static_cast<size_t>(count) * 3);
        manager->TC_Show_Polyline(keys[0], &count, points.data());
    } else if (k == "line") {
        points.resize(6);
        manager->TC_Show_Line(keys[0], &points[0], &points[1], &points[2], &points[3], &points[4], &points[5]);
    }
    return points;
}

using ShapeRoundTripTest = ToolsTest;

TEST_F(ShapeRoundTripTest, DrawnItemsKeepTheirPointsThroughAMarkupFile)
{
    // The arc, the rectangle and the line get separate places in the window, and their pixels are
    // checked for snapping below, so the drawn points are those of the pointer.
    Pixel const k{width / 4, height * 3 / 4}, r{k.x + 60, k.y}, t{k.x, k.y - 60};
    Pixel const a{width / 10, height / 10}, b{width / 5, height / 5};
    Pixel const from{width / 10, height * 9 / 10}, to{width / 3, height * 9 / 10 - height / 4};
    for (Pixel p : {k, r, t, a, b, from, to})
        ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    // The three tools run one after another without closing the comment, so their items end up
    // together in one comment and one file.
    Command(33012);
    Click(k);
    Deliver(ViewEvent::Move, r);
    Click(r);
    Deliver(ViewEvent::Move, t);
    Click(t);
    Command(33017);
    Drag(a, b);
    Command(33006);
    Drag(from, to);
    // Leaves whatever tool is still current before the items are read and saved.
    document->GetOperatorMgr()->ClearOperatorStack(true);

    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1);
    struct Item {
        char const *name, *kind;
        size_t size;
    };
    // The sizes are floats: three arc points make 9, five outline points 15 and two line ends 6.
    // They catch an empty result of PointsOf before the file is written.
    Item const items[] = {{"arc_1", "circular arc", 9}, {"rectangle_1", "polyline", 15}, {"line_1", "line", 6}};
    std::vector<std::vector<float>> drawn;
    for (Item const &item : items) {
        TC_Key const key = Child(comment, item.name);
        ASSERT_NE(key, -1) << item.name;
        drawn.push_back(PointsOf(manager, key, item.kind));
        ASSERT_EQ(drawn.back().size(), item.size) << item.name;
    }
    // The text after the last slash is the comment's own segment name, needed because the comment
    // lies under another path after reading back.
    std::string const comment_name = PathOf(comment).substr(PathOf(comment).rfind('/') + 1);

    ASSERT_TRUE(SaveMarkup(EString("drawn.markup"), EString("All Reviews")));
    // Read into a segment of its own, so that the search below finds the items from the file and
    // not the ones just drawn.
    TK_Status const status = markup_read_back::read_markup_into("/markup read back", "drawn.markup", view);
    ASSERT_EQ(status, TK_Complete);

    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(items[i].name);
        // The "..." stands for any number of levels, so the test does not depend on how deep the
        // file's structure puts the comment. Exactly one match is demanded afterwards.
        std::string const pattern = "/markup read back/.../" + comment_name + "/" + items[i].name;
        manager->TC_Begin_Segment_Search(pattern.c_str());
        EString found;
        std::vector<std::string> paths;
        while (manager->TC_Find_Segment(found))
            paths.push_back(text_of(found));
        manager->TC_End_Segment_Search();
        ASSERT_EQ(paths.size(), 1u);
        manager->TC_Open_Segment(paths[0].c_str());
        // Opening "." by key opens the same segment once more and yields its key, which PointsOf
        // needs in place of a path. The two closes below match the two opens.
        TC_Key const read = manager->TC_KOpen_Segment(".");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        std::vector<float> const back = PointsOf(manager, read, items[i].kind);
        // Checked before the loop, which runs to the size of one vector while indexing both.
        ASSERT_EQ(back.size(), drawn[i].size());
        for (size_t j = 0; j < back.size(); ++j)
            EXPECT_NEAR(back[j], drawn[i][j], 1e-5f) << j;
    }
    // Removes the read-back segment and the file, so that neither is there for later tests.
    manager->TC_Delete_Segment("/markup read back");
    std::filesystem::remove("drawn.markup");
}

} // namespace
