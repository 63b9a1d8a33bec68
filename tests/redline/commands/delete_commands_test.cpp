/*
 * Selecting and deleting markup, and switching the measuring tools off.
 */
#include "tests/redline/commands/commands_fixture.h"

#include "graphics/modelview/HSelectionSet.h"
#include "platform/nevraview/frame.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/select_command.h"
#include "redline/model/review_model.h"

namespace commands_test {
namespace {

using DeleteCommandsTest = CommandsTest;

// Replies are not nested in the scene. All four comments are siblings below SheetReviews, linked
// only by "parentpath", so deleting the top one has to follow those links over two levels, while
// the item goes because it lies inside the comment's segment.
TEST_F(DeleteCommandsTest, CommentGoesWithRepliesOfReplies)
{
    TC_Key const top = make_comment("Comment1-1");
    TC_Key const reply = make_comment("Comment1-2", top);
    TC_Key const reply_of_reply = make_comment("Comment1-3", reply);
    TC_Key const other = make_comment("Comment1-4");
    TC_Key const item = make(top, "arc_1");
    view->GetReviewState().currentReviewNumber = 1;
    // The open comment is the deepest reply rather than the one being deleted, so closing it
    // depends on the whole chain being followed.
    view->GetReviewState().openCommentKey = reply_of_reply;
    view->SetCurrentSelection(new EMarkupSelection(top), false, nullptr);

    ECmdDeleteMarkup drop(document, top);
    run(drop);

    for (TC_Key gone : {top, reply, reply_of_reply, item})
        EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(gone)) << gone;
    EXPECT_TRUE(TolvarUtils::IsValidSegmentKey(other));
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
    EXPECT_EQ(view->GetCurrentSelection(), nullptr);
    // Renumbered from what is left: only Comment1-4.
    EXPECT_EQ(view->GetReviewState().commentNumber, 4);
    EXPECT_TRUE(addin->reviewTreeDirty);
    auto const deleted = sent(nevraview::kEventCommentDeleted);
    // Three comments go, but a single event reports them.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].source, &addin->Sender());
    EXPECT_TRUE(model->GetModified(0));
    EXPECT_TRUE(model->GetModified(1));
}

// The simple case beside the chain above: the open comment is the very one that is deleted.
TEST_F(DeleteCommandsTest, OpenCommentAsTheDeletedOneIsClosed)
{
    TC_Key const top = make_comment("Comment1-1");
    view->GetReviewState().openCommentKey = top;
    ECmdDeleteMarkup drop(document, top);
    run(drop);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(top));
    EXPECT_EQ(view->GetReviewState().openCommentKey, -1);
}

// Deleting an item touches neither its comment nor the replies, and nothing that belongs to
// deleting a comment happens: no renumbering, no dirty tree, no event.
TEST_F(DeleteCommandsTest, ItemGoesAloneLeavingItsComment)
{
    TC_Key const top = make_comment("Comment1-1");
    TC_Key const reply = make_comment("Comment1-2", top);
    TC_Key const arc = make(top, "arc_1");
    TC_Key const line = make(top, "line_1");
    view->GetReviewState().openCommentKey = top;
    // A number that the existing comments, 1 and 2, could not produce, so finding 9 afterwards
    // proves that no renumbering took place.
    view->GetReviewState().commentNumber = 9;

    ECmdDeleteMarkup drop(document, arc);
    run(drop);

    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(arc));
    for (TC_Key kept : {top, reply, line})
        EXPECT_TRUE(TolvarUtils::IsValidSegmentKey(kept));
    EXPECT_EQ(view->GetReviewState().openCommentKey, top);
    EXPECT_EQ(view->GetReviewState().commentNumber, 9);
    EXPECT_FALSE(addin->reviewTreeDirty);
    EXPECT_TRUE(sent(nevraview::kEventCommentDeleted).empty());
}

TEST_F(DeleteCommandsTest, DeletingClearsTheHighlight)
{
    TC_Key const top = make_comment("Comment1-1");
    TC_Key const arc = make(top, "arc_1");
    ECmdSelectMarkup select(document, arc, false);
    run(select);
    ASSERT_NE(view->GetSelection(), nullptr);
    EXPECT_EQ(view->GetSelection()->GetSize(), 1u);
    ECmdDeleteMarkup drop(document, arc);
    run(drop);
    // The highlight must not keep the key of a segment that no longer exists.
    EXPECT_EQ(view->GetSelection()->GetSize(), 0u);
}

// Selection is kept in three places: the add-in's fields, the view's current selection and the
// highlight set. The steps build on each other: an item, then its comment, then the same comment
// again, then nothing.
TEST_F(DeleteCommandsTest, SelectingRecordsAndHighlights)
{
    TC_Key const top = make_comment("Comment1-1");
    TC_Key const arc = make(top, "arc_1");
    manager->TC_Open_Segment_By_Key(top);
    manager->TC_Set_User_Options("accepted=no");
    manager->TC_Close_Segment();

    ECmdSelectMarkup item(document, arc, false);
    run(item);
    EXPECT_EQ(addin->selectedItemKey, arc);
    EXPECT_FALSE(addin->selectedIsComment);
    // For an item this is the comment that contains it; for a comment, as below, it is the
    // comment's own key.
    EXPECT_EQ(addin->selectedCommentKey, top);
    ASSERT_NE(view->GetCurrentSelection(), nullptr);
    EXPECT_EQ(view->GetCurrentSelection()->GetSelectedKey(), arc);
    EXPECT_TRUE(view->GetSelection()->IsSelected(arc, 0, nullptr));

    ECmdSelectMarkup comment(document, top, false);
    run(comment);
    EXPECT_TRUE(addin->selectedIsComment);
    // The state is a number made from the option's text: "accepted=no" on this comment gives 2.
    EXPECT_EQ(addin->selectedAcceptedState, 2);
    EXPECT_EQ(addin->selectedCommentKey, top);
    EXPECT_FALSE(view->GetSelection()->IsSelected(arc, 0, nullptr));
    EXPECT_TRUE(view->GetSelection()->IsSelected(top, 0, nullptr));

    // The same key again changes nothing, not even the highlight.
    view->GetSelection()->DeSelectAll();
    ECmdSelectMarkup again(document, top, false);
    run(again);
    EXPECT_EQ(view->GetSelection()->GetSize(), 0u);

    // The key -1 clears the record and the view's current selection.
    ECmdSelectMarkup none(document, -1, false);
    run(none);
    EXPECT_EQ(addin->selectedItemKey, -1);
    EXPECT_FALSE(addin->selectedIsComment);
    EXPECT_EQ(view->GetCurrentSelection(), nullptr);
}

TEST_F(DeleteCommandsTest, PicturesAndRecordOnlySelectionsAreNotHighlighted)
{
    TC_Key const top = make_comment("Comment1-1");
    TC_Key const image = make(top, "image_1");
    TC_Key const arc = make(top, "arc_1");
    ECmdSelectMarkup picture(document, image, false);
    run(picture);
    EXPECT_EQ(addin->selectedItemKey, image);
    EXPECT_EQ(view->GetCurrentSelection()->GetSelectedKey(), image);
    // Nothing has been highlighted yet, so the set may not exist at all; a null pointer counts as
    // empty.
    EXPECT_TRUE(view->GetSelection() == nullptr || view->GetSelection()->GetSize() == 0u);

    // With true only the add-in's fields move on to the arc, while the view's current selection
    // stays on the picture.
    ECmdSelectMarkup record(document, arc, true);
    run(record);
    EXPECT_EQ(addin->selectedItemKey, arc);
    EXPECT_EQ(view->GetCurrentSelection()->GetSelectedKey(), image);
    EXPECT_TRUE(view->GetSelection() == nullptr || view->GetSelection()->GetSize() == 0u);
}

class MeasureOffTest : public CommandsTest {
protected:
    /* The Measure operator on the stack, over a plain one. */
    void push_measure()
    {
        document->GetOperatorMgr()->SetOperator(new NevraOperator(NevraOperator::GetNextOperatorID()));
        document->GetOperatorMgr()->SetOperator(new NevraOperator(MeasureOperatorId()));
    }
};

// A cutting plane outweighs the document kind: part and assembly both give {1, 10, 0} with one.
// Without it the kind decides, so an assembly gives {1, 4, 1}, a drawing {1, 6, 1} and a part {5,
// 1, 0}.
TEST_F(MeasureOffTest, FrameIsToldByDocumentKind)
{
    struct Case {
        char const *type;
        bool section;
        TabHost::Call call;
    };
    static constexpr Case kCases[] = {
        {"part", true, {1, 10, 0}},     {"assembly", true, {1, 10, 0}}, {"assembly", false, {1, 4, 1}},
        {"drawing", false, {1, 6, 1}}, {"part", false, {5, 1, 0}},
    };
    for (Case const &c : kCases) {
        set_type(c.type);
        // All cases share one document, so the plane added for the second would otherwise still be
        // there in the third, which expects none.
        manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Close_Segment();
        if (c.section)
            addin_test::add_cutting_plane(view);
        push_measure();
        // Cleared after the setup, so that only the calls and events of switching off are counted.
        frame->GetTabHost()->ClearCalls();
        context->GetEventSource()->ClearSent();

        ECmdSwitchMeasureOperator off(document, false);
        run(off);

        EXPECT_NE(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), MeasureOperatorId()) << c.type;
        auto const &calls = frame->GetTabHost()->Calls();
        ASSERT_EQ(calls.size(), 1u) << c.type;
        EXPECT_EQ(calls[0].operation, c.call.operation) << c.type << c.section;
        EXPECT_EQ(calls[0].first, c.call.first) << c.type << c.section;
        EXPECT_EQ(calls[0].second, c.call.second) << c.type << c.section;
        auto const off_events = sent(nevraview::kEventMeasureOff);
        ASSERT_EQ(off_events.size(), 1u);
        EXPECT_EQ(off_events[0].event.Payload<int32_t>(), 0);
        // The command states are refreshed after the event.
        auto const &all = context->GetEventSource()->Sent();
        EXPECT_EQ(all.back().id, nevraview::kEventCommandStatesRefreshed) << c.type;
        // Removes the operator left over from this case, so the next one starts with an empty
        // stack.
        document->GetOperatorMgr()->ClearOperatorStack(false);
    }
}

// With true the plain operator below Measure goes too, leaving a depth of 0, and neither the frame
// nor the event's listeners are told.
TEST_F(MeasureOffTest, DimensionOffClearsTheOperatorStack)
{
    push_measure();
    ECmdSwitchMeasureOperator off(document, true);
    run(off);
    EXPECT_EQ(document->GetOperatorMgr()->Depth(), 0u);
    EXPECT_TRUE(frame->GetTabHost()->Calls().empty());
    EXPECT_TRUE(sent(nevraview::kEventMeasureOff).empty());
}

} // namespace
} // namespace commands_test
