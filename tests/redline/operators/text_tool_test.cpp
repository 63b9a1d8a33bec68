// The text tool run as the viewer runs it: the two text commands by id,
// clicks and moves at pixels of the sample document's view, and the markup
// text dialog answered from a script inside its own loop. Where the text
// lands, its alignment beside a leader, a cancelled dialog, and a start
// without an open comment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/operators/text_dialog_script.h"

namespace {

using namespace operators_test;
using text_dialog_script::Answer;

class TextToolTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Pixels of the lower left quarter, away from the model, so that
        // no click snaps.
        Tip = {width / 4, height * 3 / 4};
        Left = {width / 8, height * 7 / 8};
        Right = {width * 3 / 8, height * 7 / 8};
        for (Pixel p : {Tip, Left, Right})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    /* Opens a new comment (the New Comment command), with its text font
     * at size (object-relative units). */
    TC_Key MakeComment(float size = 0.05f)
    {
        Command(33005);
        TC_Key const comment = OpenComment();
        EXPECT_NE(comment, -1);
        document->GetOperatorMgr()->ClearOperatorStack(true);
        std::string const font = "size=" + std::to_string(size) + " oru";
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Set_Text_Font(font.c_str());
        manager->TC_Close_Segment();
        runner()->ClearExecuted();
        return comment;
    }

    /* A new comment with markup of its own (a line item, "line_1"), made
     * as the next markup tool finds it: the add-in's newCommentPending set
     * again. */
    TC_Key MakeCommentWithALine()
    {
        addin->newCommentPending = true;
        TC_Key const comment = MakeComment();
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Open_Segment("line_1");
        manager->TC_Insert_Line(0, 0, 0, 1, 1, 0);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return comment;
    }

    struct Written {
        std::string text;
        float position[3] = {0, 0, 0}; // viewpoint
        std::string alignment;
    };
    /* The one text of item, its position in viewpoint coordinates and the
     * item's text alignment. */
    Written TextOf(TC_Key item)
    {
        Written w;
        std::vector<TC_Key> const texts = Items(item, "text");
        EXPECT_EQ(texts.size(), 1u);
        if (texts.size() != 1)
            return w;
        EString s;
        manager->TC_Show_Text(texts[0], &w.position[0], &w.position[1], &w.position[2], s);
        w.text = text_of(s);
        Convert("world", w.position, "viewpoint", w.position);
        EString alignment;
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Show_Text_Alignment(alignment);
        manager->TC_Close_Segment();
        w.alignment = text_of(alignment);
        return w;
    }

    std::string AlignmentAsShown(char const *alignment)
    {
        manager->TC_Open_Segment("/alignment as shown");
        manager->TC_Set_Text_Alignment(alignment);
        EString shown;
        manager->TC_Show_Text_Alignment(shown);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("/alignment as shown");
        return text_of(shown);
    }

    Pixel Tip{}, Left{}, Right{};
    text_dialog_script::Script script;
};

TEST_F(TextToolTest, LeaderTextStandsBesideThePointerOnTheSideAwayFromItsTip)
{
    struct Case {
        char const *what;
        Pixel pointer;
        float dx; // in text sizes
        char const *alignment;
    };
    Case const cases[] = {
        {"pointer left of the tip", Left, 0.333f, ">^"},
        {"pointer right of the tip", Right, -0.333f, "<^"},
    };
    float const s = 0.05f;
    TC_Key const comment = MakeComment(s);
    int n = 0;
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        Command(33010);
        ASSERT_EQ(CurrentId(), TextOperatorId());
        EXPECT_TRUE(TextHasLeader());
        std::string const name = "text_" + std::to_string(n);
        ASSERT_NE(Child(comment, name.c_str()), -1) << "made when the tool starts in an open comment";
        Click(Tip);
        Deliver(ViewEvent::Move, c.pointer);
        TC_Key const preview = Child(view->GetWindowspaceKey(), "line");
        ASSERT_NE(preview, -1);
        EXPECT_EQ(Items(preview, "line").size(), 5u) << "the leader and the box's four edges";
        script.Queue(Answer{true, std::string("note")});
        Click(c.pointer);
        ASSERT_EQ(script.answered, n);
        EXPECT_NE(CurrentId(), TextOperatorId());
        EXPECT_FALSE(TextHasLeader());
        EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);

        Written const w = TextOf(Child(comment, name.c_str()));
        EXPECT_EQ(w.text, "note");
        EXPECT_EQ(w.alignment, AlignmentAsShown(c.alignment));
        NevraEventInfo const at = EventAt(c.pointer);
        float const expected[3] = {at.viewpoint_point[0] + c.dx * s, at.viewpoint_point[1] + 0.5f * s,
                                   at.viewpoint_point[2]};
        ExpectNear3(w.position, expected, 1e-4f, "text position");
    }
    EXPECT_EQ(Executed("ECmdPlaceText"), 2);
}

TEST_F(TextToolTest, CancellingLeavesNothingAndLeavesTheTool)
{
    // The comment the text tool's command made holds nothing else: it goes
    // with the cancelled text.
    TC_Key const comment = MakeComment();
    Command(33009);
    ASSERT_EQ(CurrentId(), TextOperatorId());
    EXPECT_FALSE(TextHasLeader());
    Deliver(ViewEvent::Move, Left);
    EXPECT_NE(Child(view->GetWindowspaceKey(), "line"), -1) << "the plain text's box follows from the start";
    script.Queue(Answer{false, std::string("not kept")});
    Click(Left);
    ASSERT_EQ(script.answered, 1);
    EXPECT_EQ(Executed("ECmdPlaceText"), 0);
    EXPECT_NE(CurrentId(), TextOperatorId());
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(comment)) << "no empty comment stays";
    EXPECT_EQ(OpenComment(), -1);

    // A comment with markup of its own keeps it; only the empty item goes.
    TC_Key const kept = MakeCommentWithALine();
    Command(33009);
    ASSERT_EQ(CurrentId(), TextOperatorId());
    script.Queue(Answer{false, std::string("not kept")});
    Click(Left);
    ASSERT_EQ(script.answered, 2);
    ASSERT_TRUE(TolvarUtils::IsValidSegmentKey(kept)) << "the comment with markup stays";
    EXPECT_NE(Child(kept, "line_1"), -1);
    EXPECT_EQ(Child(kept, "text_1"), -1) << "the empty item goes";
    EXPECT_NE(CurrentId(), TextOperatorId());
}

TEST_F(TextToolTest, LeftBeforeItsDialogTheToolLeavesNoEmptyItemOrComment)
{
    // The comment the Text command made for its text, the tool ended (its
    // stack cleared, as when another tool put over it ends) before a click
    // opened the dialog: both go.
    ASSERT_EQ(OpenComment(), -1);
    Command(33009);
    ASSERT_EQ(CurrentId(), TextOperatorId());
    TC_Key const made = OpenComment();
    ASSERT_NE(made, -1) << "the Text command opens a comment";
    document->GetOperatorMgr()->ClearOperatorStack(true);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(made)) << "no empty comment stays";
    EXPECT_EQ(OpenComment(), -1);

    // A comment with markup of its own keeps it; only the empty item goes.
    TC_Key const kept = MakeCommentWithALine();
    Command(33009);
    ASSERT_EQ(CurrentId(), TextOperatorId());
    ASSERT_NE(Child(kept, "text_1"), -1) << "the item made for the text";
    document->GetOperatorMgr()->ClearOperatorStack(true);
    ASSERT_TRUE(TolvarUtils::IsValidSegmentKey(kept)) << "the comment with markup stays";
    EXPECT_NE(Child(kept, "line_1"), -1);
    EXPECT_EQ(Child(kept, "text_1"), -1) << "the empty item goes";
}

/* A tab has no picture in the fonts: it is written as the blanks up to
 * the next tab stop (every fourth column) of its line. */
TEST_F(TextToolTest, ATabIsWrittenAsBlanksToTheNextTabStop)
{
    struct Case {
        char const *typed, *written;
    };
    Case const cases[] = {
        {"a\tb", "a   b"},
        {"\tx", "    x"},
        {"abcd\te", "abcd    e"},
        {"\xc3\xa4\tz", "\xc3\xa4   z"}, // one character, two bytes
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.typed);
        TC_Key const comment = MakeComment();
        Command(33009);
        script.Queue(Answer{true, std::string(c.typed)});
        Click(Right);
        EXPECT_EQ(TextOf(Child(comment, "text_1")).text, c.written);
        manager->TC_Delete_By_Key(comment);
        view->GetReviewState().openCommentKey = -1;
        addin->newCommentPending = true;
    }
}

TEST_F(TextToolTest, PlainTextIsWrittenLeftAlignedAtTheClickAndAnEmptyTextAsASpace)
{
    TC_Key const comment = MakeComment();
    Command(33009);
    script.Queue(Answer{true, std::string()});
    Click(Right);
    Written const w = TextOf(Child(comment, "text_1"));
    EXPECT_EQ(w.text, " ");
    EXPECT_EQ(w.alignment, AlignmentAsShown("<^"));
    NevraEventInfo const at = EventAt(Right);
    ExpectNear3(w.position, at.viewpoint_point, 1e-4f, "text position");
}

TEST_F(TextToolTest, StartedWithoutACommentTheTextLandsInTextOneOfTheCommentTheClickMade)
{
    // The tool as its factory makes it while no comment is open.
    ASSERT_EQ(OpenComment(), -1);
    NevraOperator *tool = Hooks().makeMarkupOperator(33009, document, addin, -1);
    ASSERT_NE(tool, nullptr);
    document->GetOperatorMgr()->SetOperator(tool);
    ASSERT_EQ(CurrentId(), TextOperatorId());
    script.Queue(Answer{true, std::string("hi")});
    Click(Left);
    ASSERT_EQ(script.answered, 1);
    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1) << "the click made the comment";
    EXPECT_EQ(Executed("ECmdCreateComment"), 1);
    TC_Key const item = Child(comment, "text_1");
    ASSERT_NE(item, -1) << "the text has an item of its own";
    EXPECT_EQ(TextOf(item).text, "hi");
    EXPECT_TRUE(Items(comment, "text").empty()) << "nothing written into the comment itself";
    EXPECT_EQ(Executed("ECmdPlaceText"), 1);
    EXPECT_NE(CurrentId(), TextOperatorId());
}

} // namespace
