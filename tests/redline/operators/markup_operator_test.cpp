// The markup tools' base: naming a new item from what its comment holds,
// the comment made by the first press, viewer event 2006, the viewer's
// timer, and the tools' cursors as the view shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redline/draw/markup_drawing.h"
#include "redline/operators/markup_operator.h"
#include "tests/redline/operators/operators_fixture.h"

namespace {

using namespace operators_test;

// Checks what the markup tools have in common, using the bare base tool and the real tools started
// by command. One test gives the base tool prepared comments and reads back the name and path of
// the item it makes. Another sends presses through the view and follows the tool's comment key
// from none, to a new comment, and back to none after the deletion event. The last two send timer
// ids to a running tool and compare the cursor shown for each tool command.
class MarkupOperatorTest : public ToolsTest {
protected:
    /* A segment under the sheet's "SheetReviews" with the given
     * subsegments. */
    TC_Key MakeComment(char const *name, std::vector<char const *> subsegments)
    {
        manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        manager->TC_Open_Segment("SheetReviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        for (char const *sub : subsegments)
            manager->TC_KCreate_Segment(sub);
        // One close for each of the three opens above, so the caller's open segment is current
        // again; the returned key is used after that.
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }
};

TEST_F(MarkupOperatorTest, ANewItemTakesOneMoreThanTheHighestNumberOfItsPrefixInTheComment)
{
    struct Case {
        char const *prefix;
        std::vector<char const *> held;
        char const *expected;
    };
    // The number comes from the highest one held, not from a count or the first gap: arc_1 and
    // arc_4 give 4 + 1, so arc_5 and not arc_2 or arc_3.
    Case const cases[] = {
        {"arc_", {"arc_1", "arc_4"}, "arc_5"},
        {"arc_", {}, "arc_1"},
        {"arc_", {"circle_7", "line_2"}, "arc_1"},
        // The prefix may stand anywhere in a name.
        {"line_", {"polyline_3"}, "line_4"},
        {"line_", {"line_2", "polyline_1"}, "line_3"},
    };
    int n = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.expected);
        // The counter gives every case its own segment (naming1, naming2 and so on), so items from
        // an earlier case cannot raise the number expected here.
        TC_Key const comment = MakeComment(("naming" + std::to_string(++n)).c_str(), c.held);
        EOpMarkup tool(document, addin, comment, EString(c.prefix));
        // The comment has to be the open segment here, because the new item is expected directly
        // below it.
        manager->TC_Open_Segment_By_Key(comment);
        tool.CreateMarkupSegment();
        TC_Key const made = tool.MarkupKey();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        EXPECT_EQ(text_of(tool.MarkupName()), c.expected);
        EXPECT_EQ(PathOf(made), PathOf(comment) + "/" + c.expected);
    }
}

TEST_F(MarkupOperatorTest, TheFirstPressMakesOneCommentAndEvent2006MakesTheNextPressMakeAnother)
{
    // Without an open comment, and with -1 passed to the tool below, the first press has to create
    // one.
    ASSERT_EQ(OpenComment(), -1);
    Pixel const p{width / 4, height / 4};
    EOpMarkup *tool = new EOpMarkup(document, addin, -1, EString("arc_"));
    document->GetOperatorMgr()->SetOperator(tool);
    Deliver(ViewEvent::LeftDown, p, kLeft);
    TC_Key const first = tool->CommentKey();
    ASSERT_NE(first, -1);
    EXPECT_TRUE(tool->IsAddingGeometry());
    EXPECT_EQ(Executed("ECmdCreateComment"), 1);
    Deliver(ViewEvent::LeftUp, p);
    Deliver(ViewEvent::LeftDown, p, kLeft);
    EXPECT_EQ(tool->CommentKey(), first);
    EXPECT_EQ(Executed("ECmdCreateComment"), 1) << "later presses reuse the comment";
    Deliver(ViewEvent::LeftUp, p);

    // Only the event is sent and no segment is deleted, so the key going back to -1 is the tool's
    // reaction to the event itself.
    EAppEvent deleted(&nevraview::kEventCommentDeleted, nullptr);
    context->GetEventSource()->Send(&deleted);
    EXPECT_EQ(tool->CommentKey(), -1);
    Deliver(ViewEvent::LeftDown, p, kLeft);
    EXPECT_EQ(Executed("ECmdCreateComment"), 2);
    EXPECT_NE(tool->CommentKey(), -1);
    EXPECT_NE(tool->CommentKey(), first);
    document->GetOperatorMgr()->ClearOperatorStack(true);
}

TEST_F(MarkupOperatorTest, OnlyTheViewersTimerIsTaken)
{
    Command(33012);
    ASSERT_EQ(CurrentId(), ArcOperatorId());
    EXPECT_EQ(nevraview::DeliverViewEvent(document, ViewEvent::Timer, 1, 1, 0, 65518), 1);
    // 65517 is one below the accepted id, so a range or a loose comparison would show up here.
    EXPECT_EQ(nevraview::DeliverViewEvent(document, ViewEvent::Timer, 1, 1, 0, 65517), 0);
    EXPECT_EQ(nevraview::DeliverViewEvent(document, ViewEvent::Timer, 1, 1, 0, 1), 0);
}

TEST_F(MarkupOperatorTest, EachToolShowsItsCursorFromTheResourceLibrary)
{
    struct Case {
        int32_t command;
        int32_t (*id)();
        unsigned int cursor;
    };
    Case const cases[] = {
        {33012, ArcOperatorId, 317},       {33011, CircleOperatorId, 318}, {33017, RectangleOperatorId, 315},
        {33006, LineOperatorId, 310},      {33008, CurveOperatorId, 319},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.command);
        Command(c.command);
        ASSERT_EQ(CurrentId(), c.id());
        EMouseCursor const shown = nevraview::ShownCursor(document);
        EXPECT_TRUE(shown.IsValid());
        EXPECT_EQ(shown.GetID(), c.cursor);
        // Empties the stack so that the next command's tool and cursor are not judged against one
        // left from this case.
        document->GetOperatorMgr()->ClearOperatorStack(true);
    }
}

} // namespace
