// The arc, circle, rectangle, cloud, line and curve editors on items the
// tools drew in the sample document's view, driven as the edit handlers
// drive them: the factory's answers, where each kind of press takes hold,
// what each drag stores, and that a drag which never ends leaves the item
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/ui/ui.h"
#include "redline/editors/arc_editors.h"
#include "redline/editors/box_editors.h"
#include "redline/editors/line_editors.h"
#include "redline/editors/picture_editors.h"
#include "redline/editors/text_box_editor.h"
#include "tests/redline/editors/editors_fixture.h"

namespace {

using namespace editors_test;
using text_dialog_script::Answer;

// Adds to the fixture what the shape tests share: distances in the view plane, the strings of an
// item, and the script that answers text dialogs.
class ShapeEditorsTest : public EditorsTest {
protected:
    /* The x/y distance of two viewpoint points. */
    static float Planar(float const *a, float const *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
    std::vector<std::string> Texts(TC_Key item)
    {
        std::vector<std::string> texts;
        for (TC_Key key : Items(item, "text")) {
            float p[3];
            EString s;
            manager->TC_Show_Text(key, &p[0], &p[1], &p[2], s);
            texts.push_back(text_of(s));
        }
        return texts;
    }
    // An answer has to be queued before the click that opens the dialog, because the dialog waits
    // for it in its own loop inside that click.
    text_dialog_script::Script script;
};

TEST_F(ShapeEditorsTest, TheFactoryMakesTheEditorOfEachTypeAndNoneWhereNoneIsAllowed)
{
    // One rectangle serves all types below, which shows that the factory goes by the type number
    // and the reviewer, not by the geometry it finds in the item.
    DrawRectangle();
    TC_Key const comment = OpenComment();
    TC_Key const item = Child(comment, "rectangle_1");
    ASSERT_NE(item, -1);
    struct Case {
        int type;
        bool made;
    };
    // 7 and 10 get no editor although they lie beside types that do; -1 and 99 lie outside the
    // range, 99 being what an editor of no particular type reports.
    Case const cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true},  {5, true}, {6, true},
                          {7, false}, {8, true}, {9, true}, {10, false}, {-1, false}, {99, false}};
    for (Case const &c : cases) {
        // The caller owns what the factory returns, so each editor is destroyed before the next
        // one is made on the same item.
        std::unique_ptr<EModifyMarkup> editor(CreateMarkupEditor(comment, view, c.type, item, addin));
        EXPECT_EQ(editor != nullptr, c.made) << "type " << c.type;
        if (!editor)
            continue;
        EXPECT_EQ(editor->ItemType(), c.type);
        EXPECT_EQ(editor->ItemKey(), item);
        EXPECT_EQ(editor->ParentKey(), comment);
        EXPECT_EQ(text_of(editor->ItemName()), "rectangle_1");
        EXPECT_EQ(editor->IsPicture(), c.type == 9) << "type " << c.type;
        EXPECT_EQ(editor->IsTextBox(), c.type == 6) << "type " << c.type;
    }
    // ItemType only repeats the number passed in, so the class itself is checked for two of the
    // types. The temporary owner lives until the cast has been tested.
    EXPECT_TRUE(dynamic_cast<EModifyLine *>(std::unique_ptr<EModifyMarkup>(
                    CreateMarkupEditor(comment, view, 0, item, addin)).get()));
    EXPECT_TRUE(dynamic_cast<EModifyCloud *>(std::unique_ptr<EModifyMarkup>(
                    CreateMarkupEditor(comment, view, 5, item, addin)).get()));
    EXPECT_EQ(CreateMarkupEditor(comment, view, 3, -1, addin), nullptr) << "no item";

    // Another reviewer's markup is not edited.
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Bob"), platform::Status::Ok);
    EXPECT_EQ(CreateMarkupEditor(comment, view, 3, item, addin), nullptr);
    // With the name back at Ann the same call succeeds again, so the refusal hung on the
    // reviewer's name alone.
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
    std::unique_ptr<EModifyMarkup> again(CreateMarkupEditor(comment, view, 3, item, addin));
    EXPECT_NE(again, nullptr);
}

TEST_F(ShapeEditorsTest, AnArcPressedNearestItsFirstEndIsStoredFromItsFormerSecondEndToTheMovedEnd)
{
    DrawArc();
    // Nine floats are three points: the first end at index 0, the middle at 3 and the second end
    // at 6.
    std::vector<float> const old = PointsOf(Item("arc_1"), "circular arc");
    ASSERT_EQ(old.size(), 9u);
    // K is the pixel the arc is centred on. The radius is measured in x and y only, so depth plays
    // no part in the tolerances below.
    Point3 const c = Vp(K);
    float const r = Planar(ToVp(&old[0]).v, c.v);
    ASSERT_GT(r, 0);
    auto editor = Editor(2, "arc_1");
    ASSERT_NE(editor, nullptr);
    Point3 const to = Vp({K.x - 60, K.y});
    // The press lies exactly on the first end, so that handle is taken. The item's key has to
    // survive the edit, as the handlers go on using what EndDrag returns.
    TC_Key const key = Gesture(*editor, ToVp(&old[0]), to);
    EXPECT_EQ(key, Item("arc_1"));
    EXPECT_EQ(static_cast<EModifyArc *>(editor.get())->Handle(), EModifyArc::kFirstEnd);

    std::vector<float> const now = InVp(PointsOf(Item("arc_1"), "circular arc"));
    ASSERT_EQ(now.size(), 9u);
    float const tolerance = 2e-3f * r;
    // From the former second end (the top) ...
    ExpectPoint(&now[0], ToVp(&old[6]), tolerance, "first");
    // ... clockwise as before, through the lower right, to the left of the
    // centre where the end was dragged.
    float const d = Planar(to.v, c.v);
    // The dragged end stays on the circle: the pointer's offset from the centre is scaled by r /
    // d. A pointer at twice the radius, for example, would be brought back by half of its offset.
    Point3 const end{{c[0] + (to[0] - c[0]) * r / d, c[1] + (to[1] - c[1]) * r / d, c[2]}};
    EXPECT_NEAR(now[6], end[0], tolerance);
    EXPECT_NEAR(now[7], end[1], tolerance);
    // Clockwise from the top (90 degrees) to the left (180 degrees) is a sweep of 270 degrees, so
    // the middle lies 135 degrees on, at -45 degrees. Its cosine and sine are 0.70711 and
    // -0.70711, hence plus in x and minus in y.
    EXPECT_NEAR(now[3], c[0] + 0.70711f * r, tolerance) << "middle x";
    EXPECT_NEAR(now[4], c[1] - 0.70711f * r, tolerance) << "middle y";
    // The drag's helper segment under the item must be gone once the drag has ended.
    EXPECT_EQ(Child(Item("arc_1"), "EOpArc"), -1);
}

TEST_F(ShapeEditorsTest, AnArcsMiddleDraggedOntoItsCentreCollapsesAllThreePointsThere)
{
    DrawArc();
    std::vector<float> const old = PointsOf(Item("arc_1"), "circular arc");
    ASSERT_EQ(old.size(), 9u);
    Point3 const c = Vp(K);
    // The old radius only scales the tolerance here, since the new arc has a radius of zero.
    float const r = Planar(ToVp(&old[0]).v, c.v);
    auto editor = Editor(2, "arc_1");
    // Pressing on the middle point takes the middle handle, which sets the radius from the
    // pointer's distance to the centre; at the centre itself that is zero, and the ends fall
    // together with the middle.
    Gesture(*editor, ToVp(&old[3]), c);
    EXPECT_EQ(static_cast<EModifyArc *>(editor.get())->Handle(), EModifyArc::kMiddle);
    std::vector<float> const now = InVp(PointsOf(Item("arc_1"), "circular arc"));
    ASSERT_EQ(now.size(), 9u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(now[3 * i], c[0], 2e-3f * r) << i;
        EXPECT_NEAR(now[3 * i + 1], c[1], 2e-3f * r) << i;
    }
}

TEST_F(ShapeEditorsTest, AWholeArcMoveShiftsAllThreePointsWhicheverHandleIsNearest)
{
    DrawArc();
    // Pressed on the arc near each of its ends and near its middle.
    for (int at : {0, 1, 2}) {
        SCOPED_TRACE(at);
        // Read again in each round, because the round before has moved the arc and may have
        // swapped its ends.
        std::vector<float> const before = InVp(PointsOf(Item("arc_1"), "circular arc"));
        auto editor = Editor(2, "arc_1");
        // Must come before the press: BeginDrag, called within Gesture, would otherwise take hold
        // of the nearest handle.
        editor->SetMoveWhole();
        // The x is shifted by one hundredth of the way to the middle point, so the press is near
        // an end but not on it. For the middle itself the difference is zero and the press is
        // exact.
        Point3 const from{{before[3 * at] - 0.01f * (before[3 * at] - before[3]), before[3 * at + 1], before[3 * at + 2]}};
        // To and fro, away from the model, so that nothing snaps.
        float const dx = at == 1 ? -0.2f : 0.2f, dy = at == 1 ? 0.1f : -0.1f;
        Point3 const to{{from[0] + dx, from[1] + dy, from[2]}};
        Gesture(*editor, from, to);
        std::vector<float> const after = InVp(PointsOf(Item("arc_1"), "circular arc"));
        ASSERT_EQ(after.size(), 9u);
        // The same arc, moved; pressed nearest its first end it is stored
        // from the other end.
        bool const swapped = at == 0;
        // Maps each stored point to the one it came from. After a swap the order is 2, 1, 0: the
        // new first point is the old third plus the shift, and the middle stays the middle.
        int const order[3] = {swapped ? 2 : 0, 1, swapped ? 0 : 2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(after[3 * i], before[3 * order[i]] + dx, 1e-4f) << i;
            EXPECT_NEAR(after[3 * i + 1], before[3 * order[i] + 1] + dy, 1e-4f) << i;
        }
    }
}

TEST_F(ShapeEditorsTest, ACirclePressedExactlyHalfwayIsResizedAndStoredInTheViewPlane)
{
    DrawCircle();
    std::vector<float> const old = InVp(PointsOf(Item("circle_1"), "circle"));
    ASSERT_EQ(old.size(), 9u);
    // The first and third stored points are opposite ends of a diameter, so their mean is the
    // centre.
    Point3 const c{{(old[0] + old[6]) / 2, (old[1] + old[7]) / 2, (old[2] + old[8]) / 2}};
    // As far from the centre as from the rim. This tie counts as a press on the rim, so the circle
    // is resized and not moved.
    Point3 const halfway{{(c[0] + old[0]) / 2, (c[1] + old[1]) / 2, (c[2] + old[2]) / 2}};
    auto editor = Editor(1, "circle_1");
    Point3 const to = Vp({K.x + 90, K.y});
    TC_Key const key = Gesture(*editor, halfway, to);
    EXPECT_FALSE(static_cast<EModifyCircle *>(editor.get())->IsMoving());
    // Looked up by name after the gesture, because the edit makes the item again and an older key
    // could not be relied on.
    TC_Key const item = Item("circle_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(key, item) << "the item made again";
    std::vector<float> const now = InVp(PointsOf(item, "circle"));
    ASSERT_EQ(now.size(), 9u);
    // The new radius is the pointer's distance from the centre, which itself stays put.
    float const r = Planar(c.v, to.v);
    float const tolerance = 1e-3f * r;
    // The points are stored at the right, top and left of the circle, all at the centre's depth,
    // whichever rim point was pressed.
    ExpectPoint(&now[0], Point3{{c[0] + r, c[1], c[2]}}, tolerance, "first");
    ExpectPoint(&now[3], Point3{{c[0], c[1] + r, c[2]}}, tolerance, "second");
    ExpectPoint(&now[6], Point3{{c[0] - r, c[1], c[2]}}, tolerance, "third");
    EXPECT_EQ(Child(view->GetSceneKey(), "EModifyCircle"), -1);

    // Pressed nearer the centre, it moves with its radius.
    auto mover = Editor(1, "circle_1");
    // A tenth of the radius from the centre is well inside the halfway point, so this press moves
    // the circle.
    Point3 const from{{c[0] + 0.1f * r, c[1], c[2]}};
    Point3 const shifted{{from[0] + 0.5f * r, from[1] - 0.25f * r, from[2]}};
    Gesture(*mover, from, shifted);
    EXPECT_TRUE(static_cast<EModifyCircle *>(mover.get())->IsMoving());
    std::vector<float> const moved = InVp(PointsOf(Item("circle_1"), "circle"));
    ASSERT_EQ(moved.size(), 9u);
    // The first point was at c + r in x. The shift adds 0.5 r to that, giving 1.5 r, and takes
    // 0.25 r from y; a changed radius would show here.
    ExpectPoint(&moved[0], Point3{{c[0] + 1.5f * r, c[1] - 0.25f * r, c[2]}}, tolerance, "moved first");
}

TEST_F(ShapeEditorsTest, ARectanglePressedAtItsClosingPointDragsCornerZero)
{
    DrawRectangle();
    std::vector<float> const old = InVp(PointsOf(Item("rectangle_1"), "polyline"));
    // Five points of three floats each: a closed rectangle repeats its first corner as its fifth
    // point.
    ASSERT_EQ(old.size(), 15u);
    auto editor = Editor(3, "rectangle_1");
    Point3 const to = Vp({K.x - 60, K.y});
    // The fifth point lies on corner 0, so both are equally near. The editor has to answer 0,
    // since the corner opposite the grabbed one is worked out from that number.
    Gesture(*editor, Point3{{old[12], old[13], old[14]}}, to);
    EXPECT_EQ(static_cast<EModifyPolyline *>(editor.get())->Corner(), 0);
    std::vector<float> const now = InVp(PointsOf(Item("rectangle_1"), "polyline"));
    ASSERT_EQ(now.size(), 15u);
    // Points 0 and 2 are opposite corners, so the difference of their x values is the width.
    float const tolerance = 1e-3f * std::fabs(old[6] - old[0]);
    // The opposite corner first and last, the dragged one third.
    float const expected[5][2] = {{old[6], old[7]}, {to[0], old[7]}, {to[0], to[1]}, {old[6], to[1]}, {old[6], old[7]}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(now[3 * i], expected[i][0], tolerance) << i;
        EXPECT_NEAR(now[3 * i + 1], expected[i][1], tolerance) << i;
    }
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "EModifyPolyline"), -1);
}

TEST_F(ShapeEditorsTest, APolylineOfOtherThanFivePointsMovesWhole)
{
    struct Case {
        char const *name;
        std::vector<Pixel> pixels;
    };
    // Seven points and three points, one count on each side of the five that make a rectangle.
    // Neither has corners to pull, so the whole line follows the pointer.
    std::vector<Case> const cases = {
        {"polyline_1", {K, {K.x + 10, K.y - 10}, {K.x + 20, K.y}, {K.x + 30, K.y - 10}, {K.x + 40, K.y},
                        {K.x + 50, K.y - 10}, {K.x + 60, K.y}}},
        {"polyline_2", {K, {K.x + 30, K.y - 40}, {K.x + 60, K.y}}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument picks what is written: true gives a polyline, false, as used for the
        // curves, a nurbs curve.
        TC_Key const item = WritePoints(c.name, c.pixels, true);
        ASSERT_NE(item, -1);
        std::vector<float> const old = PointsOf(item, "polyline");
        ASSERT_EQ(old.size(), 3 * c.pixels.size());
        auto editor = Editor(3, c.name);
        // The press is on the second point, so an editor that dragged only the nearest point would
        // leave the others behind and fail below.
        Pixel const at = c.pixels[1];
        Point3 const from = Vp(at), to = Vp({at.x + 20, at.y + 10});
        Gesture(*editor, from, to);
        EXPECT_TRUE(static_cast<EModifyPolyline *>(editor.get())->MovesEveryPoint());
        std::vector<float> const now = PointsOf(Item(c.name), "polyline");
        ASSERT_EQ(now.size(), old.size());
        std::vector<float> const before = InVp(old), after = InVp(now);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            EXPECT_NEAR(after[3 * i], before[3 * i] + to[0] - from[0], 1e-4f) << i;
            EXPECT_NEAR(after[3 * i + 1], before[3 * i + 1] + to[1] - from[1], 1e-4f) << i;
            // Depth is compared in the stored coordinates: the shift of the first point is the
            // measure for the rest, so the line may move in depth but must not be bent.
            EXPECT_NEAR(now[3 * i + 2] - old[3 * i + 2], now[2] - old[2], 1e-5f) << "one shift for all " << i;
        }
    }
}

TEST_F(ShapeEditorsTest, ALinePressedHalfwayDragsItsSecondEndAndRunsFromTheFixedEnd)
{
    DrawLine();
    std::vector<float> const old = PointsOf(Item("line_1"), "line");
    ASSERT_EQ(old.size(), 6u);
    Point3 const a = ToVp(&old[0]), b = ToVp(&old[3]);
    // Equally far from both ends; the tie goes to the second end, and the first stays fixed.
    Point3 const halfway{{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}};
    auto editor = Editor(0, "line_1");
    // Off both axes through the fixed end, so that no axis snap applies.
    Point3 const to = Vp({K.x + 90, K.y});
    Gesture(*editor, halfway, to);
    std::vector<float> const now = InVp(PointsOf(Item("line_1"), "line"));
    ASSERT_EQ(now.size(), 6u);
    float const tolerance = 1e-3f * Planar(a.v, b.v);
    ExpectPoint(&now[0], a, tolerance, "fixed end");
    EXPECT_NEAR(now[3], to[0], tolerance);
    EXPECT_NEAR(now[4], to[1], tolerance);
    // The preview line drawn in window space during the drag must not outlive it.
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);

    // Pressed at its first end, the line afterwards runs from its former
    // second end to where the first was dragged.
    auto second = Editor(0, "line_1");
    Point3 const first = ToVp(&PointsOf(Item("line_1"), "line")[0]);
    Point3 const to2 = Vp({K.x - 60, K.y});
    // The stored order is always from fixed end to dragged end. Here the first end is dragged, so
    // the former second end becomes the first point.
    Gesture(*second, first, to2);
    std::vector<float> const swapped = InVp(PointsOf(Item("line_1"), "line"));
    ASSERT_EQ(swapped.size(), 6u);
    EXPECT_NEAR(swapped[0], now[3], tolerance);
    EXPECT_NEAR(swapped[1], now[4], tolerance);
    EXPECT_NEAR(swapped[3], to2[0], tolerance);
    EXPECT_NEAR(swapped[4], to2[1], tolerance);
}

TEST_F(ShapeEditorsTest, ALineEndNearTheHorizontalSnapsToItUnlessTheRightButtonsBitIsHeld)
{
    struct Case {
        char const *what;
        uint32_t flags;
        bool snapped;
        unsigned int cursor;
    };
    // The cursor differs with the outcome, so it tells the user during the drag whether the end
    // will land on the axis or under the pointer.
    Case const cases[] = {
        {"no flags: on the horizontal through the fixed end", 0, true, 424},
        {"the right button's bit: where the pointer is", platform::ui::kMouseRight, false, 301},
    };
    DrawLine();
    // The pointer is 100 pixels to the side of the fixed end but only 3 off its height, less than
    // 2 degrees from the horizontal, which is close enough to snap.
    Pixel const fixed{K.x - 40, K.y - 40}, pointer{K.x + 60, K.y - 37};
    // If the pointer snapped to the model here, the end would move for a reason other than the
    // axis, and the expected heights would be wrong.
    ASSERT_FALSE(Snaps(pointer));
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> const old = PointsOf(Item("line_1"), "line");
        ASSERT_EQ(old.size(), 6u);
        auto editor = Editor(0, "line_1");
        // The events are built by hand because the flags have to travel in the move event. The
        // press is on the line's second end, as the tool drew it.
        NevraEventInfo press = EventAt({K.x + 30, K.y + 40}), move = EventAt(pointer, c.flags);
        editor->BeginDrag(press.viewpoint_point, press);
        editor->Drag(move.viewpoint_point, move);
        auto *line = static_cast<EModifyLine *>(editor.get());
        // Both cursor checks stand before EndDrag, while the drag is still showing its cursor.
        EXPECT_EQ(line->Cursor().GetID(), c.cursor);
        EXPECT_EQ(nevraview::ShownCursor(document).GetID(), c.cursor) << "the view shows it";
        editor->EndDrag(move.viewpoint_point, move);
        std::vector<float> const now = InVp(PointsOf(Item("line_1"), "line"));
        ASSERT_EQ(now.size(), 6u);
        Point3 const f = Vp(fixed), p = Vp(pointer);
        EXPECT_NEAR(now[0], f[0], 1e-4f);
        EXPECT_NEAR(now[1], f[1], 1e-4f);
        EXPECT_NEAR(now[3], p[0], 1e-4f);
        // Snapping replaces only the height by that of the fixed end; x follows the pointer in
        // both cases.
        EXPECT_NEAR(now[4], c.snapped ? f[1] : p[1], 1e-4f);
        // Back to where it was for the next case.
        editor.reset();
        auto back = Editor(0, "line_1");
        // In the snapped case the end lies 3 pixels from this press, still far nearer than the
        // fixed end, so the second end is taken again and put back. The target is 70 by 80 pixels
        // from the fixed end, clear of both axes.
        Gesture(*back, Vp(pointer), Vp({K.x + 30, K.y + 40}), 1);
    }
}

TEST_F(ShapeEditorsTest, GrabbingACurvesSecondControlPointDragsTheFirstTwoTogether)
{
    std::vector<Pixel> const pixels = {K, {K.x + 20, K.y - 30}, {K.x + 40, K.y}, {K.x + 60, K.y - 30},
                                       {K.x + 80, K.y}};
    TC_Key const item = WritePoints("curve_1", pixels, false);
    ASSERT_NE(item, -1);
    std::vector<float> const old = InVp(PointsOf(item, "nurbs curve"));
    ASSERT_EQ(old.size(), 15u);
    auto editor = Editor(4, "curve_1");
    Point3 const to = Vp({K.x - 40, K.y - 40});
    // Control point 1 is pressed, but the editor reports handle 0: the first two control points
    // act as one handle at the curve's start.
    TC_Key const key = Gesture(*editor, Vp(pixels[1]), to);
    EXPECT_EQ(key, item) << "the curve keeps its segment";
    EXPECT_EQ(static_cast<EModifyCurve *>(editor.get())->Handle(), 0);
    std::vector<float> const now = InVp(PointsOf(item, "nurbs curve"));
    ASSERT_EQ(now.size(), 15u);
    // Points 0 and 1 both land on the pointer; points 2 to 4 must not have moved.
    for (int i = 0; i < 5; ++i) {
        float const want_x = i < 2 ? to[0] : old[3 * i];
        float const want_y = i < 2 ? to[1] : old[3 * i + 1];
        EXPECT_NEAR(now[3 * i], want_x, 1e-4f) << i;
        EXPECT_NEAR(now[3 * i + 1], want_y, 1e-4f) << i;
    }
    // This preview is made inside the item's own segment, so a leftover would become part of the
    // markup.
    EXPECT_EQ(Child(item, "EModifyCurve"), -1);
}

/* The corners of the box of a cloud's corner markers (viewpoint): min x,
 * min y, max x, max y. */
std::vector<float> BoxOf(std::vector<float> const &markers)
{
    // Starts inside out, so that the first marker sets all four sides. With no markers it stays
    // that way and its width is negative, which the tests' checks for a width above 0 would catch.
    std::vector<float> box = {1e30f, 1e30f, -1e30f, -1e30f};
    // Written as i + 2 < size and not as a subtraction, because the size is unsigned and would
    // wrap round for an empty list.
    for (size_t i = 0; i + 2 < markers.size(); i += 3) {
        box[0] = std::min(box[0], markers[i]);
        box[1] = std::min(box[1], markers[i + 1]);
        box[2] = std::max(box[2], markers[i]);
        box[3] = std::max(box[3], markers[i + 1]);
    }
    return box;
}

TEST_F(ShapeEditorsTest, ACloudShrunkBelowItsTextStopsOnThatAxisAndKeepsItsHandles)
{
    Command(33018);
    // The click below places the cloud and opens its text dialog, so the answer has to be waiting
    // already.
    script.Queue(Answer{true, std::string("note")});
    Click(K);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    std::vector<float> const box = BoxOf(InVp(PointsOf(item, "marker")));
    float const w = box[2] - box[0], h = box[3] - box[1];
    // Width and height scale the drag and the tolerance, so a box without extent would make the
    // checks below meaningless.
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    // The top-right corner pulled to half the width (narrower than the
    // text) and half a height higher.
    auto editor = Editor(5, "cloud_1");
    // The corner is put together from the box's greatest x and y, with the depth of one of the
    // cloud's own markers.
    Point3 const corner{{box[2], box[3], ToVp(&PointsOf(item, "marker")[0])[2]}};
    Point3 const to{{box[2] - 0.5f * w, box[3] + 0.5f * h, corner[2]}};
    TC_Key const key = Gesture(*editor, corner, to, 1);
    EXPECT_EQ(static_cast<EModifyCloud *>(editor.get())->Handle(), 1);
    // Found by name again, as the cloud is written anew at the end of the drag.
    TC_Key const written = Item("cloud_1");
    ASSERT_NE(written, -1);
    EXPECT_EQ(key, written) << "the handlers keep the rewritten cloud selected";
    std::vector<float> const now = BoxOf(InVp(PointsOf(written, "marker")));
    float const tolerance = 1e-3f * w;
    // The axes are limited separately. Take a box 10 wide and 4 high from (0, 0) with its corner
    // pulled to (5, 6): x stays at 10 because the text needs the width, while y goes to 6.
    EXPECT_NEAR(now[0], box[0], tolerance);
    EXPECT_NEAR(now[2], box[2], tolerance) << "x stopped at the text's width";
    EXPECT_NEAR(now[1], box[1], tolerance);
    EXPECT_NEAR(now[3], box[3] + 0.5f * h, tolerance) << "y followed the pointer";
    EXPECT_EQ(Texts(written), std::vector<std::string>{"note"});
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "EModifyPolyline"), -1);
}

TEST_F(ShapeEditorsTest, AWholeCloudMovedWithItsLeaderKeepsTheAnchor)
{
    Pixel const tip{K.x - 60, K.y}, at{K.x + 30, K.y + 40};
    // The first click sets the leader's tip, the move carries the pointer away from it, and the
    // second click places the box and asks for the text.
    Command(33000);
    Click(tip);
    Deliver(ViewEvent::Move, at);
    script.Queue(Answer{true, std::string("see here")});
    Click(at);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    TC_Key const marker_segment = Child(item, "leader_marker");
    ASSERT_NE(marker_segment, -1);
    // The leader's marker segment holds a single point, the anchor. It is kept in stored
    // coordinates, so the comparison at the end doesn't depend on the view.
    std::vector<float> const anchor = PointsOf(marker_segment, "marker");
    ASSERT_EQ(anchor.size(), 3u);
    std::vector<float> const box = BoxOf(InVp(PointsOf(item, "marker")));

    // A frame window for the pointer to be put in (the stand-in frame has
    // none of its own).
    platform::ui::CreateParams params;
    params.class_name = "TextDialogScript";
    params.x = 100, params.y = 50, params.width = 801, params.height = 601;
    platform::Handle const window = platform::ui::create_window(params);
    ASSERT_NE(window, platform::kNullHandle);
    frame->SetWindow(window);
    // Works from its destructor so that an assertion returning early still cleans up. The frame
    // lets go of the window before it is destroyed, and the editor, declared later, is gone before
    // either happens.
    struct Unset {
        ViewerFrame *frame;
        platform::Handle window;
        ~Unset()
        {
            frame->SetWindow(platform::kNullHandle);
            platform::ui::destroy_window(window);
        }
    } unset{frame, window};

    auto editor = Editor(5, "cloud_1");
    editor->SetMoveWhole();
    // The middle of the box, a place with no handle of its own; SetMoveWhole has made the press
    // take the whole cloud anyway.
    Point3 const from{{(box[0] + box[2]) / 2, (box[1] + box[3]) / 2, Vp(at)[2]}};
    Point3 const to = Vp({K.x + 60, K.y - 60});
    NevraEventInfo event;
    // This call moves the real pointer, which is why the frame needed a window first.
    editor->BeginDrag(from.v, event);
    // The pointer was put onto the leader's end, where the box now hangs:
    // the press point, in the frame window's screen pixels.
    platform::Point const pointer = platform::ui::get_cursor_pos();
    EXPECT_EQ(pointer, static_cast<EModifyCloud *>(editor.get())->CursorTarget());
    platform::Rect frame_rect{};
    ASSERT_EQ(platform::ui::get_window_rect(frame->GetWindow(), frame_rect), platform::Status::Ok);
    float press[3];
    Convert("viewpoint", from.v, "outer window", press);
    // Outer window coordinates run from -1 to 1 with y upwards, while screen pixels count
    // downwards; so x is added to the window's middle and y is taken from it. With a half width of
    // 400, a press at 0.5 lies 600 pixels from the left edge.
    int const hw = (frame_rect.right - frame_rect.left) / 2, hh = (frame_rect.bottom - frame_rect.top) / 2;
    // The pointer has whole pixels only, so rounding is allowed for.
    EXPECT_NEAR(pointer.x, frame_rect.left + hw + hw * press[0], 1.5f);
    EXPECT_NEAR(pointer.y, frame_rect.top + hh - hh * press[1], 1.5f);
    // Four equal steps, the last of which is exactly the end point, so the box is placed anew
    // several times before the drag ends.
    for (int i = 1; i <= 4; ++i) {
        float p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = from[k] + (to[k] - from[k]) * i / 4;
        editor->Drag(p, event);
    }
    TC_Key const key = editor->EndDrag(to.v, event);
    EXPECT_TRUE(static_cast<EModifyCloud *>(editor.get())->MovesWhole());
    TC_Key const written = Item("cloud_1");
    EXPECT_EQ(key, written);
    // Read from the rewritten cloud's own leader segment; the anchor must have stayed where the
    // first click put it although the box has moved.
    std::vector<float> const kept = PointsOf(Child(written, "leader_marker"), "marker");
    ASSERT_EQ(kept.size(), 3u);
    ExpectNear3(kept.data(), anchor.data(), 1e-4f, "anchor");
    // The box hangs at the pointer, on the side away from the anchor, its
    // outline apart from the leader's end by the cloud's scallop margin
    // (the height of a drawn line of its text, below the box's height).
    std::vector<float> const now = BoxOf(InVp(PointsOf(written, "marker")));
    float const w = box[2] - box[0], h = box[3] - box[1];
    // The box must still be on the right of the tip. The next two checks are loose on purpose,
    // since the gap left for the outline depends on the text's height.
    EXPECT_GT(now[0], Vp(tip)[0]);
    EXPECT_LT(std::fabs(now[0] - to[0]), 0.5f * w + h) << now[0] << " " << to[0];
    EXPECT_LT(std::fabs(now[3] - to[1]) , 0.5f * w) << now[3] << " " << to[1];
    EXPECT_NEAR(now[2] - now[0], w, 1e-3f * w) << "the size stays";
}

class CancelTest : public ShapeEditorsTest {
public:
    // Turns an item into a string: the points of each kind, the texts, the child segments in turn
    // and the visibility. Keys are left out, so an item put back under a new segment still
    // compares equal to the old one.
    std::string SignatureOf(TC_Key item)
    {
        std::string s;
        char buffer[64];
        for (char const *kind : {"circle", "circular arc", "polyline", "line", "nurbs curve", "marker", "text"}) {
            s += std::string(kind) + ":";
            for (float f : PointsOf(item, kind)) {
                // Six significant digits, so that rounding in the last places of a float doesn't
                // count as a change.
                std::snprintf(buffer, sizeof buffer, " %.6g", f);
                s += buffer;
            }
            s += "\n";
        }
        // The points give only where the texts stand, so their strings are added here.
        for (TC_Key key : Items(item, "text")) {
            float p[3];
            EString text;
            manager->TC_Show_Text(key, &p[0], &p[1], &p[2], text);
            s += "text " + text_of(text) + "\n";
        }
        // Goes down into the children, which is how the point in a cloud's leader_marker segment
        // is covered, and how a preview left inside the item would be noticed.
        for (std::string const &child : Children(item)) {
            s += "segment " + child + ":\n" + SignatureOf(Child(item, child.c_str()));
        }
        // An item hidden for the length of a drag and not shown again would have the right
        // geometry but differ here.
        s += "visibility " + Visibility(item) + "\n";
        return s;
    }
};

TEST_F(CancelTest, ADragThatNeverEndsLeavesTheItemWithItsOriginalGeometry)
{
    struct Case {
        char const *name;
        int type;
        Pixel press, to;
    };
    // The leader's tip and the box position, shared by the cloud and the text box, so that
    // pressing one or the other picks the part that is dragged.
    Pixel const tip{K.x - 60, K.y}, at{K.x + 30, K.y + 40};
    // Each item drawn by its tool, then pressed on a handle and dragged.
    DrawCircle();
    DrawRectangle();
    DrawLine();
    WritePoints("curve_1", {K, {K.x + 20, K.y - 30}, {K.x + 40, K.y}, {K.x + 60, K.y - 30}, {K.x + 80, K.y}},
                false);
    DrawArc();
    Command(33000);
    Click(tip);
    Deliver(ViewEvent::Move, at);
    script.Queue(Answer{true, std::string("cloud text")});
    Click(at);
    Command(33010);
    Click(tip);
    Deliver(ViewEvent::Move, at);
    script.Queue(Answer{true, std::string("box text")});
    Click(at);
    // The text box and the cloud appear twice, once pressed at the box and once at the leader's
    // tip; the arc is pressed at an end and at its middle, where 42 pixels each way is about 60
    // times 0.7071. The items are drawn once, so each row also relies on the row before having
    // restored its item.
    Case const cases[] = {
        {"text_1", 6, at, {K.x + 60, K.y - 60}},
        {"text_1", 6, tip, {K.x - 40, K.y - 40}},
        {"circle_1", 1, {K.x + 60, K.y}, {K.x + 90, K.y}},
        {"rectangle_1", 3, {K.x + 60, K.y - 60}, {K.x + 90, K.y - 30}},
        {"line_1", 0, {K.x + 30, K.y + 40}, {K.x + 60, K.y}},
        {"curve_1", 4, {K.x + 40, K.y}, {K.x + 40, K.y - 40}},
        {"arc_1", 2, {K.x + 60, K.y}, {K.x - 60, K.y}},
        {"arc_1", 2, {K.x + 42, K.y - 42}, {K.x + 20, K.y - 20}},
        {"cloud_1", 5, at, {K.x + 60, K.y - 60}},
        {"cloud_1", 5, tip, {K.x - 40, K.y - 40}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " pressed at " + std::to_string(c.press.x) + "," +
                     std::to_string(c.press.y));
        TC_Key const item = Item(c.name);
        ASSERT_NE(item, -1);
        std::string const before = SignatureOf(item);
        {
            // The editor lives only in this block. Leaving it without EndDrag is the abandoned
            // drag, and the destructor has to put the item back before the checks that follow.
            auto editor = Editor(c.type, c.name);
            ASSERT_NE(editor, nullptr);
            NevraEventInfo event;
            Point3 const from = Vp(c.press), to = Vp(c.to);
            editor->BeginDrag(from.v, event);
            editor->Drag(to.v, event);
        }
        // Looked up by name, since restoring may bring the item back under another key.
        TC_Key const after = Item(c.name);
        // Reports the loss and goes on with the next row, where a fatal assertion would end the
        // whole table.
        if (after == -1) {
            ADD_FAILURE() << "the item is gone";
            continue;
        }
        EXPECT_EQ(SignatureOf(after), before);
        // Names of the previews that the editors draw in window space; none may be left, whichever
        // editor ran.
        for (char const *preview : {"EModifyPolyline", "line", "textbox"})
            EXPECT_EQ(Child(view->GetWindowspaceKey(), preview), -1) << preview;
        EXPECT_EQ(Child(view->GetSceneKey(), "EModifyCircle"), -1);
        EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/EModifyMarkup")) << "the kept copy is gone";
        // An item that kept its segment keeps its key.
        if (c.type == 2 || c.type == 4 || c.type == 6 || (c.type == 5 && c.press.x == tip.x)) {
            EXPECT_EQ(after, item);
        }
    }
}

} // namespace
