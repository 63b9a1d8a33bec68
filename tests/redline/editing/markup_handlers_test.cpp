// Scripted runs of the markup edit handlers: an arc drawn with the arc
// tool is selected by a click, shows three handle dots, shows the handle
// cursor near them, starts its editor only on a drag of more than 3
// pixels, is deleted with the Delete key; the context menus of an own
// text item and of another reviewer's item; a view without an active
// sheet draws no handles.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/nevrautils/EContextMenu.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/commands/select_command.h"
#include "redline/editing/markup_edit_handlers.h"
#include "redline/editing/stamp_edit_handlers.h"
#include "tests/redline/editing/editing_fixture.h"
#include "tests/redline/markup_read_back.h"
#include "tolvar_display_reads.h"

namespace {

using namespace editing_test;

// Runs the handlers against one real arc, drawn through the arc tool and then found again as
// segment "arc_1" of the open comment. SetUp records where the arc's three points fall in pixels
// and works out P, a spot on the curve clear of the handles, so a press at P means the whole item
// and a press at an entry of ends means one handle. Tests then deliver pointer, key and
// application events and read back the handlers' selection, the highlight segment and the recorded
// editors. Some tests swap the recording editors for the default ones, and then measure the arc
// itself.
class MarkupHandlersTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would run on a fixture that was never finished.
        if (HasFatalFailure())
            return;
        // Pixel y grows downwards, so T, at K.y - kRadius, lies above the centre. R and T are both
        // 60 pixels from K, a quarter turn apart.
        K = {width / 4, height * 3 / 4};
        R = {K.x + kRadius, K.y};
        T = {K.x, K.y - kRadius};
        // The arc tool: centre, radius, and a quarter turn up.
        Command(33012);
        Click(K);
        Click(R);
        // The offset is 60 * 7 / 10 = 42 on both axes, about 59.4 pixels from K: nearly on the
        // circle and half way through the quarter turn, so the pointer passes along the arc before
        // the last click.
        Deliver(ViewEvent::Move, {K.x + kRadius * 7 / 10, K.y - kRadius * 7 / 10}, kLeft);
        Click(T);
        comment = OpenComment();
        ASSERT_NE(comment, -1);
        arc = Child(comment, "arc_1");
        ASSERT_NE(arc, -1);
        std::vector<TC_Key> const arcs = Items(arc, "circular arc");
        ASSERT_EQ(arcs.size(), 1u);
        float a[3][3];
        manager->TC_Show_Circular_Arc(arcs[0], a[0], a[1], a[2]);
        // The handles are expected at these three points, so they are kept in pixels, the unit in
        // which events are delivered and dots are compared.
        for (int i = 0; i < 3; ++i)
            ends[i] = PixelOf(a[i]);
        // A point on the arc a quarter of its sweep from its start, half
        // way between its first two handles.
        auto angle_of = [&](Pixel e) { return std::atan2(float(K.y - e.y), float(e.x - K.x)); };
        // The mean of two angles is safe here because both lie in the same quarter turn, away from
        // where atan2 jumps from pi to -pi. With the first point at 0 degrees and the second at
        // 45, the mean is 22.5, and P lands 55 pixels right of K and 23 above it.
        float const angle = (angle_of(ends[0]) + angle_of(ends[1])) / 2;
        float const radius = std::hypot(float(ends[0].x - K.x), float(ends[0].y - K.y));
        P = {K.x + static_cast<int32_t>(std::lround(radius * std::cos(angle))),
             K.y - static_cast<int32_t>(std::lround(radius * std::sin(angle)))};
        // A press too near a handle would drag that handle instead of the item. In the example
        // above P is about 23.5 pixels from the first point, well over the 12 asked for.
        ASSERT_GT(std::hypot(float(P.x - ends[0].x), float(P.y - ends[0].y)), 12.0f);
        // The link is made after the arc is finished, so its handlers see none of the clicks that
        // drew it. The dispatcher that feeds them starts last.
        link = std::make_unique<MarkupEditHandlerLink>(document);
        handlers = link->Handlers();
        StartDispatcher();
    }
    void TearDown() override
    {
        // The link was made on the fixture's document, so it goes before the base class takes its
        // own state down.
        link.reset();
        EditingTest::TearDown();
    }

    // In pixels, large enough that the three handles lie far apart compared with the 9 pixels in
    // which one answers the pointer.
    static constexpr int32_t kRadius = 60;
    // Centre, start of the radius and end of the sweep as clicked, then the point on the arc used
    // to pick it.
    Pixel K{}, R{}, T{}, P{};
    // The arc's own three points as the display reports them, in its order; entry 1 is the middle
    // handle.
    Pixel ends[3]{};
    TC_Key comment = -1, arc = -1;
    std::unique_ptr<MarkupEditHandlerLink> link;
    // Belongs to link and is not to be used once link is reset.
    MarkupEditHandlers *handlers = nullptr;
};

// The dots are checked by place, size and look, and then checked to be gone after a click
// elsewhere.
TEST_F(MarkupHandlersTest, AClickSelectsTheArcAndDrawsThreeHandleDots)
{
    Click(P);
    // Kind -5 and editor type 2 are what the name "arc_1" gives. For a plain item like this the
    // selected item and the selected key are the same segment, and the owner is its comment.
    EXPECT_EQ(handlers->Kind(), -5);
    EXPECT_EQ(handlers->SelectedItem(), arc);
    EXPECT_EQ(handlers->SelectedOwner(), comment);
    EXPECT_EQ(handlers->SelectedKey(), arc);
    EXPECT_EQ(handlers->EditorType(), 2);
    EXPECT_EQ(link->SelectedItemKey(), arc);

    TC_Key const dots = Highlight();
    ASSERT_NE(dots, -1);
    std::vector<Pixel> centres;
    std::vector<float> diameters;
    Dots(dots, centres, diameters);
    ASSERT_EQ(centres.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Each comparison adds 0 or 1. Exactly one dot must match each point, so with three dots
        // in all, neither a doubled nor a stray dot can pass.
        int found = 0;
        for (Pixel const c : centres)
            found += near_pixel(c, ends[i], 1);
        EXPECT_EQ(found, 1) << "one dot on point " << i << " of the arc, at " << ends[i].x << "," << ends[i].y;
        EXPECT_NEAR(diameters[i], 8.0f, 0.5f) << "a dot of 4 pixels' radius";
    }
    // Yellow faces with black rims, drawn in front.
    manager->TC_Open_Segment_By_Key(dots);
    EString faces, edges, rendering;
    manager->TC_Show_One_Color("faces", faces);
    manager->TC_Show_One_Color("edges", edges);
    manager->TC_Show_Rendering_Options(rendering);
    manager->TC_Close_Segment();
    // The wanted look is set on a scratch segment and read back, so both sides of the comparison
    // are in the display's own wording and do not depend on how it spells a colour or an option.
    manager->TC_Open_Segment("/expected dots");
    manager->TC_Set_Color_By_Value("faces", "RGB", 1, 1, 0);
    manager->TC_Set_Color_By_Value("edges", "RGB", 0, 0, 0);
    manager->TC_Set_Rendering_Options("depth range=(0, 0.1), no simple shadow");
    EString want_faces, want_edges, want_rendering;
    manager->TC_Show_One_Color("faces", want_faces);
    manager->TC_Show_One_Color("edges", want_edges);
    manager->TC_Show_Rendering_Options(want_rendering);
    manager->TC_Close_Segment();
    manager->TC_Delete_Segment("/expected dots");
    EXPECT_EQ(text_of(faces), text_of(want_faces));
    EXPECT_EQ(text_of(edges), text_of(want_edges));
    EXPECT_EQ(text_of(rendering), text_of(want_rendering));

    // A click away from all markup clears the selection and its dots.
    Click({width / 8, height / 8});
    EXPECT_EQ(handlers->Kind(), 0);
    EXPECT_EQ(handlers->SelectedKey(), -1);
    EXPECT_EQ(Highlight(), -1);
}

/* A click beside every markup item with none selected shows no handles
 * and takes none away: the handlers draw nothing themselves (the display
 * answers no update of theirs), as the press of a drag turning the camera
 * draws none. A click that selects the arc, and one beside it that takes
 * its handles away again, have the view drawn at once. */
TEST_F(MarkupHandlersTest, OnlyAClickThatChangesTheSelectionDrawsTheViewAtOnce)
{
    // A running count of the updates asked of this view's display. The test compares counts before
    // and after a click, so the absolute value does not matter.
    auto updates = [&] { return TC_Show_Update_Requests(view->GetDriverPath()); };
    Pixel const beside{width / 8, height / 8};
    int32_t const start = updates();
    ASSERT_GE(start, 0) << "the view's display has not started";
    Click(beside);
    EXPECT_EQ(handlers->SelectedKey(), -1);
    EXPECT_EQ(updates(), start) << "a click beside the markup, none selected, drew the view";
    Click(P);
    ASSERT_EQ(handlers->SelectedKey(), arc);
    ASSERT_NE(Highlight(), -1);
    // Taken after the selecting click, so the last check counts only what the deselecting click
    // adds. The checks ask for more updates, not for an exact number.
    int32_t const selected = updates();
    EXPECT_GT(selected, start) << "the arc's handles were not drawn at once";
    Click(beside);
    EXPECT_EQ(handlers->SelectedKey(), -1);
    EXPECT_EQ(Highlight(), -1);
    EXPECT_GT(updates(), selected) << "the handles' going was not drawn at once";
}

// Moves with no button down change only the cursor. The item has to be selected first, because the
// handles belong to the selection.
TEST_F(MarkupHandlersTest, TheHandleCursorShowsWithinNinePixelsOfAHandle)
{
    Click(P);
    ASSERT_EQ(handlers->HandleCount(), 3);
    // Six pixels beside the middle handle is inside the 9 pixel reach, so the handle cursor, id
    // 404, must show. The second move is about 12.04 pixels away (12 across, 1 down) and must show
    // another one.
    Deliver(ViewEvent::Move, {ends[1].x + 6, ends[1].y});
    EXPECT_EQ(nevraview::ShownCursor(document).GetID(), 404u);
    // 12 pixels from the middle handle, farther from the others.
    Deliver(ViewEvent::Move, {ends[1].x - 12, ends[1].y + 1});
    EXPECT_NE(nevraview::ShownCursor(document).GetID(), 404u);
}

// The press alone selects; the editor waits until the pointer has gone more than 3 pixels from the
// press along one axis.
TEST_F(MarkupHandlersTest, ADragOfThreePixelsStartsNoEditorAndOfFourMovesTheWholeItem)
{
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::Move, {P.x + 3, P.y}, kLeft);
    // This point is 3 pixels off on both axes, about 4.24 in a straight line, and still starts
    // nothing: the limit holds for each axis and not for the distance.
    Deliver(ViewEvent::Move, {P.x + 3, P.y - 3}, kLeft);
    Deliver(ViewEvent::LeftUp, {P.x + 3, P.y - 3});
    EXPECT_TRUE(made_editors().empty());
    EXPECT_EQ(handlers->SelectedItem(), arc) << "the press selected the arc";
    // The press also makes the arc the view's current selection, so code that asks the view and
    // not the handlers sees the same item.
    auto const *selection = dynamic_cast<EMarkupSelection *>(view->GetCurrentSelection());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->GetSelectedKey(), arc);
    EXPECT_EQ(selection->flags, 512u);
    EXPECT_EQ(selection->moreFlags, 0x20000u);

    Deliver(ViewEvent::LeftDown, P, kLeft);
    // Two pixels start nothing, and the next move to 4 does, though it is only 2 further on: the
    // drag is measured from the press, not from the previous move.
    Deliver(ViewEvent::Move, {P.x, P.y + 2}, kLeft);
    EXPECT_TRUE(made_editors().empty());
    Deliver(ViewEvent::Move, {P.x, P.y + 4}, kLeft);
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_EQ(made_editors()[0].type, 2);
    EXPECT_EQ(made_editors()[0].item, arc);
    EXPECT_EQ(made_editors()[0].parent, comment);
    EXPECT_EQ(Highlight(), -1) << "no handles while the editor drags";
    Deliver(ViewEvent::LeftUp, {P.x, P.y + 4});
    // "begin whole" is what the recording editor notes when the press was on the item and not on a
    // handle. "deleted" at the end shows that the handlers let the editor go on release.
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"begin whole", "drag", "end", "deleted"}));
    EXPECT_EQ(handlers->Editor(), nullptr);
    EXPECT_EQ(handlers->SelectedItem(), arc);
    EXPECT_NE(Highlight(), -1) << "the handles are back";
}

// The handle is there to press only because the click on P selected the arc before.
TEST_F(MarkupHandlersTest, AHandlePressDragsThatHandle)
{
    Click(P);
    Deliver(ViewEvent::LeftDown, ends[2], kLeft);
    // One pixel is enough here: the limit of 3 pixels that guards a drag of the whole item does
    // not apply to a handle. The editor is told "begin", not "begin whole".
    Deliver(ViewEvent::Move, {ends[2].x + 1, ends[2].y}, kLeft);
    Deliver(ViewEvent::LeftUp, {ends[2].x + 1, ends[2].y});
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"begin", "drag", "end", "deleted"}));
}

TEST_F(MarkupHandlersTest, DeleteRunsTheDeleteCommandOnTheSelectedItem)
{
    Deliver(ViewEvent::KeyDown, P, 0);
    // 46 is the code of the Delete key. With no item selected the key must not reach the command,
    // so the count stays at 0 and the single run counted later belongs to the second press.
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 46);
    EXPECT_EQ(Executed("ECmdDeleteMarkup"), 0) << "nothing selected";
    Click(P);
    ASSERT_EQ(handlers->SelectedKey(), arc);
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 46);
    EXPECT_EQ(Executed("ECmdDeleteMarkup"), 1);
    EXPECT_EQ(Child(comment, "arc_1"), -1);
    // The selection must not outlive its segment: the key would name something that is gone, and
    // the dots would stay on the screen.
    EXPECT_EQ(handlers->SelectedKey(), -1);
    EXPECT_EQ(Highlight(), -1);
}

// Ownership is looked at when the key is pressed, not when the item is selected, since the
// reviewer's name changes in between.
TEST_F(MarkupHandlersTest, DeleteOnAnotherReviewersItemSaysWhyItStays)
{
    Click(P);
    ASSERT_EQ(handlers->SelectedKey(), arc);
    // The same comment is another reviewer's once Bob reviews.
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Bob"), platform::Status::Ok);
    // The message is read from the error stream. The capture covers only the key event, so no
    // other output can satisfy the search.
    testing::internal::CaptureStderr();
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 46);
    std::string const shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("only that reviewer can delete it"), std::string::npos) << "the reason: " << shown;
    EXPECT_EQ(Executed("ECmdDeleteMarkup"), 0);
    EXPECT_NE(Child(comment, "arc_1"), -1) << "the item stays";
}

/* The recorded menu as "id:text" and "-" for a spacer. */
std::vector<std::string> shown_menu()
{
    std::vector<std::string> items;
    for (auto const &item : EContextMenu::LastPopupItems()) {
        if (item.flags & platform::ui::kMenuSeparator)
            items.push_back("-");
        else
            items.push_back(std::to_string(item.command) + ":" + item.text);
    }
    return items;
}

// The same right click is made twice, once as the comment's own reviewer and once as another, and
// only the name in the profile differs.
TEST_F(MarkupHandlersTest, ContextMenusOfAnOwnTextItemAndOfAnotherReviewersItem)
{
    // The frame's id of a command, or the add-in's own where the frame
    // has none.
    auto entry = [&](int32_t id, uint32_t text) {
        int32_t const frame_id = FrameCommandId(addin, id);
        return std::to_string(frame_id != 0 ? frame_id : id) + ":" + text_of(ResourceString(text));
    };
    // A text item of Ann's comment with a box outline around P.
    manager->TC_Open_Segment_By_Key(comment);
    // Two segments are opened here, the comment and the item in it, which the two closes further
    // down match. The name "text_1" is what makes the item kind -2.
    manager->TC_Open_Segment("text_1");
    // Five points for four corners: the last repeats the first to close the outline, 40 pixels
    // wide and 20 high. Geometry is stored in world coordinates, so each corner is converted from
    // the pixels in which the click is given.
    float box[5][3];
    Pixel const corners[5] = {{P.x - 20, P.y - 10}, {P.x + 20, P.y - 10}, {P.x + 20, P.y + 10}, {P.x - 20, P.y + 10},
                               {P.x - 20, P.y - 10}};
    for (int i = 0; i < 5; ++i) {
        float const pixel[3] = {static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), 0};
        Convert("local pixels", pixel, "world", box[i]);
    }
    manager->TC_Insert_Polyline(5, &box[0][0]);
    manager->TC_Insert_Text(box[0][0], box[0][1], box[0][2], EString("note"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // The middle of the box's top edge, so that the click falls on a line of the item.
    Pixel const on_box{P.x, P.y - 10};

    // The record of the last menu outlives the click, so it is emptied first; otherwise an old
    // menu could pass for one that was never shown.
    EContextMenu::LastPopupItems().clear();
    Deliver(ViewEvent::RightDown, on_box, kRight);
    Deliver(ViewEvent::RightUp, on_box);
    ASSERT_EQ(handlers->Kind(), -2);
    // The reviewer's own text item offers four commands, with a spacer after the second. For
    // another reviewer's item only the first of them remains.
    EXPECT_EQ(shown_menu(), (std::vector<std::string>{entry(33083, 33084), entry(33113, 33114), "-",
                                                      entry(33022, 33031), entry(33024, 515)}));
    EXPECT_TRUE(addin->StateTable().IsEnabled(33113));

    // The same comment is another reviewer's once Bob reviews.
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Bob"), platform::Status::Ok);
    EContextMenu::LastPopupItems().clear();
    Deliver(ViewEvent::RightDown, on_box, kRight);
    Deliver(ViewEvent::RightUp, on_box);
    EXPECT_EQ(shown_menu(), (std::vector<std::string>{entry(33083, 33084)}));
    EXPECT_EQ(Highlight(), -1) << "no handles on another reviewer's item";
}

// The selection works without a sheet; only the drawing of its handles depends on one.
TEST_F(MarkupHandlersTest, WithoutAnActiveSheetAClickDrawsNoHandlesAndMakesNoSegment)
{
    // Counted over the whole tree, so a highlight segment made in some unexpected place would show
    // as well as one under the sheet.
    int const before = SegmentsNamed("filled_highlight");
    TC_Key const sheet = view->GetActiveSheetKey();
    // The sheet's key is read before this line and put back at the end, so the view has its active
    // sheet again when the fixture is taken down.
    view->GetReviewState().containerKey = -1;
    {
        // Whatever a caller has open stays as it is.
        CountErrors errors;
        // A segment is left open on purpose around the click. If the handlers closed one segment
        // too many, the close below would have nothing to close and would be reported as an error.
        manager->TC_Open_Segment("/open by the caller");
        Click(P);
        manager->TC_Close_Segment();
        EXPECT_EQ(error_reports(), std::vector<std::string>{});
    }
    EXPECT_EQ(handlers->SelectedItem(), arc);
    EXPECT_EQ(handlers->HandleCount(), 3) << "the handles answer the pointer, undrawn";
    EXPECT_EQ(SegmentsNamed("filled_highlight"), before);
    EXPECT_EQ(Child(sheet, "filled_highlight"), -1);
    manager->TC_Delete_Segment("/open by the caller");
    view->GetReviewState().containerKey = sheet;
}

// Both hooks are emptied first, so finding them filled afterwards proves that InstallHooks did it.
// The holders made belong to the caller, and they live here beside the fixture's own link on the
// same document.
TEST_F(MarkupHandlersTest, TheHooksMakeTheEditHandlerLinks)
{
    RedlineHooks &h = Hooks();
    h.makeStampEditHolder = nullptr;
    h.makeMarkupEditHolder = nullptr;
    InstallHooks();
    ASSERT_NE(h.makeMarkupEditHolder, nullptr);
    ASSERT_NE(h.makeStampEditHolder, nullptr);
    std::unique_ptr<MarkupEditHolder> markup(h.makeMarkupEditHolder(document));
    std::unique_ptr<StampEditHolder> stamp(h.makeStampEditHolder(document));
    EXPECT_NE(dynamic_cast<MarkupEditHandlerLink *>(markup.get()), nullptr);
    EXPECT_NE(dynamic_cast<StampEditHandlerLink *>(stamp.get()), nullptr);
    EXPECT_EQ(markup->SelectedItemKey(), -1);
}

} // namespace

namespace {

TEST_F(MarkupHandlersTest, WithTheEditorsADragOfFourPixelsMovesTheWholeArc)
{
    // From here the real editors change the arc, in place of the ones that only record their
    // calls.
    EditingEditorFactories() = DefaultEditorFactories();
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::Move, {P.x + 2, P.y}, kLeft);
    Deliver(ViewEvent::Move, {P.x + 4, P.y}, kLeft);
    Deliver(ViewEvent::LeftUp, {P.x + 4, P.y});
    // The arc is looked up by name again, because an edit is not bound to keep the segment's key.
    TC_Key const moved = Child(comment, "arc_1");
    ASSERT_NE(moved, -1);
    std::vector<TC_Key> const arcs = Items(moved, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float a[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], a[0], a[1], a[2]);
    for (int i = 0; i < 3; ++i) {
        Pixel const now = PixelOf(a[i]);
        // The drag starts only at the second move, yet the arc must shift by the full 4 pixels
        // from the press: the distance covered before the start is not lost. One pixel of slack
        // allows for rounding.
        EXPECT_TRUE(near_pixel(now, Pixel{ends[i].x + 4, ends[i].y}, 1))
            << i << ": " << now.x << "," << now.y << " from " << ends[i].x << "," << ends[i].y;
    }
    EXPECT_EQ(handlers->Editor(), nullptr);
    EXPECT_EQ(handlers->SelectedItem(), moved);
    EXPECT_NE(Highlight(), -1) << "the handles at the new place";
}

// Type 2 is the arc's own type and gives an editor, which the caller owns. Type 7 is the one icons
// have, and 10 is no type that a markup name gives.
TEST_F(MarkupHandlersTest, TheFactoryMakesNoEditorForIconsUnknownTypesOrAnotherReviewersItem)
{
    EditorFactories const editors = DefaultEditorFactories();
    std::unique_ptr<EModifyMarkup> own(editors.makeMarkupEditor(comment, view, 2, arc, addin));
    EXPECT_NE(own, nullptr);
    own.reset();
    EXPECT_EQ(editors.makeMarkupEditor(comment, view, 7, arc, addin), nullptr);
    EXPECT_EQ(editors.makeMarkupEditor(comment, view, 10, arc, addin), nullptr);
    ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Bob"), platform::Status::Ok);
    // The same call that succeeded above fails once the reviewer differs, so the refusal comes
    // from ownership alone.
    EXPECT_EQ(editors.makeMarkupEditor(comment, view, 2, arc, addin), nullptr);
}

} // namespace

namespace {

TEST_F(MarkupHandlersTest, ADragCancelledByAnotherOperatorLeavesTheArcAsItWas)
{
    EditingEditorFactories() = DefaultEditorFactories();
    std::vector<TC_Key> arcs = Items(arc, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    // Kept in world coordinates, not pixels, since rounding to pixels would hide a small remainder
    // of the drag.
    float before[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], before[0], before[1], before[2]);
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::Move, {P.x + 5, P.y}, kLeft);
    Deliver(ViewEvent::Move, {P.x + 20, P.y + 10}, kLeft);
    // The cancel is only tested if a drag is really under way; the first move, 5 pixels, has
    // passed the limit.
    ASSERT_NE(handlers->Editor(), nullptr);
    // Another operator becomes current: the dispatcher cancels the drag.
    document->GetOperatorMgr()->SetOperator(new EOpCameraMove(document, addin));
    EXPECT_EQ(handlers->Editor(), nullptr);
    TC_Key const item = Child(comment, "arc_1");
    ASSERT_NE(item, -1);
    arcs = Items(item, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float after[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], after[0], after[1], after[2]);
    for (int i = 0; i < 3; ++i)
        ExpectNear3(after[i], before[i], 1e-6f, "arc point");
}

} // namespace

namespace {

// Unlike other items, a dimension starts its editor on a move of 1 pixel and keeps it when the
// button goes up, so something else has to end it.
TEST_F(MarkupHandlersTest, ADimensionKeepsItsEditorAfterTheDragUntilEvent106)
{
    // A dimension of Ann's comment: a line in "dim" below
    // measurements1/dimensionnum1, through P.
    float from[3], to[3];
    float const a[3] = {static_cast<float>(P.x - 30), static_cast<float>(P.y + 40), 0};
    float const b[3] = {static_cast<float>(P.x + 30), static_cast<float>(P.y + 40), 0};
    Convert("local pixels", a, "world", from);
    Convert("local pixels", b, "world", to);
    manager->TC_Open_Segment_By_Key(comment);
    // This key, of the segment right below "measurements1", is the item the handlers must report,
    // though the picked line lies one level deeper in "dim". Three segments are open by then,
    // hence three closes.
    TC_Key const dimension = manager->TC_KOpen_Segment("measurements1/dimensionnum1");
    manager->TC_Open_Segment("dim");
    float const line[6] = {from[0], from[1], from[2], to[0], to[1], to[2]};
    manager->TC_Insert_Polyline(2, line);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // The middle of the line, which runs 30 pixels to either side at 40 pixels below P.
    Pixel const on_line{P.x, P.y + 40};

    Deliver(ViewEvent::LeftDown, on_line, kLeft);
    Deliver(ViewEvent::Move, {on_line.x + 1, on_line.y}, kLeft);
    EXPECT_EQ(handlers->Kind(), -11);
    EXPECT_EQ(handlers->SelectedItem(), dimension);
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_EQ(made_editors()[0].type, 8);
    EXPECT_EQ(made_editors()[0].item, dimension);
    Deliver(ViewEvent::LeftUp, {on_line.x + 1, on_line.y});
    // No "deleted" yet, in contrast to the arc's drags. It comes only with the event sent below.
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"begin", "drag", "end"}));
    ASSERT_NE(handlers->Editor(), nullptr) << "a dimension's editor stays";

    EAppEvent event(&nevraview::kEventViewer106, nullptr);
    CurrentEventSource()->Send(&event);
    EXPECT_EQ(handlers->Editor(), nullptr);
    EXPECT_EQ(editor_calls().back(), "deleted");
}

} // namespace

namespace {

TEST_F(MarkupHandlersTest, ADoubleClickOrEvent2005EditsTheTextOfTheItem)
{
    Click(P);
    Deliver(ViewEvent::LeftDoubleClick, P, kLeft);
    Deliver(ViewEvent::LeftUp, P);
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_EQ(made_editors()[0].type, 2);
    EXPECT_EQ(made_editors()[0].item, arc);
    // The dialog closed at once: the editor applied it and went.
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"edit text", "apply", "deleted"}));
    EXPECT_EQ(handlers->Editor(), nullptr);

    // Emptied so that the comparison sees only what the event causes. The arc is still selected,
    // and the event must work on it without any click.
    editor_calls().clear();
    EAppEvent event(&nevraview::kEventMarkupCommand, nullptr);
    CurrentEventSource()->Send(&event);
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"edit text", "apply", "deleted"}));

    // Away from all markup a double click is not taken.
    editor_calls().clear();
    // Both records are emptied, so an editor made by the double click beside the markup could not
    // hide behind the earlier ones.
    made_editors().clear();
    Deliver(ViewEvent::LeftDoubleClick, {width / 8, height / 8}, kLeft);
    Deliver(ViewEvent::LeftUp, {width / 8, height / 8});
    EXPECT_TRUE(made_editors().empty());
}

} // namespace

namespace {

TEST_F(MarkupHandlersTest, AMovedArcKeepsItsNewPlaceThroughAMarkupFile)
{
    EditingEditorFactories() = DefaultEditorFactories();
    Pixel const to{P.x - 20, P.y + 10};
    // If the pointer snapped to something at the target, the arc would land elsewhere and the
    // expected offset of -20, +10 would not hold.
    ASSERT_FALSE(Snaps(to));
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::Move, {P.x - 10, P.y}, kLeft);
    Deliver(ViewEvent::Move, to, kLeft);
    Deliver(ViewEvent::LeftUp, to);
    TC_Key const moved = Child(comment, "arc_1");
    ASSERT_NE(moved, -1);
    std::vector<TC_Key> arcs = Items(moved, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float edited[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], edited[0], edited[1], edited[2]);
    ASSERT_TRUE(near_pixel(PixelOf(edited[0]), Pixel{ends[0].x - 20, ends[0].y + 10}, 1));
    // The last part of the path only. The comment sits under a different root after reading, so
    // the full path could not be used to find it.
    std::string const comment_name = PathOf(comment).substr(PathOf(comment).rfind('/') + 1);
    // The link goes first and then the operators, so neither handlers nor a dispatcher are
    // attached while the markup is saved.
    link.reset();
    document->GetOperatorMgr()->ClearOperatorStack(true);

    ASSERT_TRUE(SaveMarkup(EString("edited.markup"), EString("All Reviews")));
    // Read into a tree of its own, so the arc found there can only come from the file and not from
    // the model that was edited.
    TK_Status const status = markup_read_back::read_markup_into("/markup read back", "edited.markup", view);
    ASSERT_EQ(status, TK_Complete);
    std::string const pattern = "/markup read back/.../" + comment_name + "/arc_1";
    // The paths are copied and the search is ended before any of them is opened. Exactly one match
    // is asked for, so a doubled item would fail too.
    manager->TC_Begin_Segment_Search(pattern.c_str());
    EString found;
    std::vector<std::string> paths;
    while (manager->TC_Find_Segment(found))
        paths.push_back(text_of(found));
    manager->TC_End_Segment_Search();
    ASSERT_EQ(paths.size(), 1u);
    manager->TC_Open_Segment(paths[0].c_str());
    // Opening "." inside the open segment gives that segment's key. It counts as a second open, so
    // two closes follow.
    TC_Key const read = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    arcs = Items(read, "circular arc");
    ASSERT_EQ(arcs.size(), 1u);
    float back[3][3];
    manager->TC_Show_Circular_Arc(arcs[0], back[0], back[1], back[2]);
    for (int i = 0; i < 3; ++i)
        ExpectNear3(back[i], edited[i], 1e-5f, "arc point read back");
}

} // namespace
