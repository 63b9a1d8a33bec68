// The line tool: the axis snap (table), a chain of clicks, the double
// click that ends it, the right button's bit that turns the axis snap
// off, the middle-button drag that leaves the tool, and the item path of
// a comment too shallow for a relative path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "redline/operators/line_operator.h"
#include "tests/redline/operators/operators_fixture.h"

namespace {

using namespace operators_test;

class LineToolTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        // A zigzag along the bottom of the view, every leg a quarter of the
        // window across either axis, so that no end snaps to an axis, and
        // every point away from the model.
        Pixel const start{width / 16, height * 15 / 16};
        for (int i = 0; i < 5; ++i)
            chain.push_back({start.x + width / 8 * i, start.y - (i % 2 ? height / 8 : 0)});
        for (Pixel p : chain)
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    /* The two ends of the one line in item, in world coordinates. */
    void LineOf(TC_Key item, float *a, float *b)
    {
        std::vector<TC_Key> const lines = Items(item, "line");
        ASSERT_EQ(lines.size(), 1u);
        manager->TC_Show_Line(lines[0], &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
    }

    /* The names of the line items of comment, in the scene's order. */
    std::vector<std::string> Lines(TC_Key comment)
    {
        std::vector<std::string> lines;
        for (std::string const &name : Children(comment))
            if (name.compare(0, 5, "line_") == 0)
                lines.push_back(name);
        return lines;
    }

    std::vector<Pixel> chain;
};

TEST_F(LineToolTest, AnEndNearAnAxisThroughTheStartMovesOntoIt)
{
    struct Case {
        float x, y;
        bool editor;
        bool moved;
        float out_x, out_y;
        unsigned int cursor;
    };
    Case const cases[] = {
        {0.05f, 0.005f, false, true, 0.05f, 0.0f, 421},  // near the horizontal
        {0.05f, 0.2f, false, true, 0.0f, 0.2f, 422},     // steep: near the vertical
        {0.05f, 0.2f, true, true, 0.0f, 0.2f, 425},      // the same for the editor
        {0.05f, 0.005f, true, true, 0.05f, 0.0f, 424},
        {-0.05f, 0.005f, false, true, -0.05f, 0.0f, 421}, // leftwards, folded
        {0.015f, 0.0f, false, false, 0.015f, 0.0f, 310}, // too short
        {0.015f, 0.0f, true, false, 0.015f, 0.0f, 301},
        {0.3f, 0.2f, false, false, 0.3f, 0.2f, 310},     // far from both axes
        {0.5f, -0.099f, false, true, 0.5f, 0.0f, 421},   // just inside the band
        {0.5f, 0.11f, false, false, 0.5f, 0.11f, 310},   // just outside it
    };
    float const start[3] = {0, 0, 0};
    for (Case const &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.editor ? " editor" : ""));
        float end[3] = {c.x, c.y, 0};
        EMouseCursor cursor;
        EXPECT_EQ(SnapLineToAxis(start, end, cursor, c.editor), c.moved);
        EXPECT_FLOAT_EQ(end[0], c.out_x);
        EXPECT_FLOAT_EQ(end[1], c.out_y);
        EXPECT_EQ(cursor.GetID(), c.cursor);
        EXPECT_TRUE(cursor.IsValid());
    }
}

TEST_F(LineToolTest, AChainOfClicksMakesOneItemPerLegUntilADoubleClick)
{
    Command(33006);
    ASSERT_EQ(CurrentId(), LineOperatorId());
    Click(chain[0]);
    for (int i = 1; i <= 3; ++i) {
        Deliver(ViewEvent::Move, chain[i]);
        EXPECT_NE(Child(view->GetWindowspaceKey(), "line"), -1) << "rubber band";
        Click(chain[i]);
    }
    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1);
    EXPECT_EQ(Lines(comment), (std::vector<std::string>{"line_1", "line_2", "line_3"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        float a[3], b[3];
        LineOf(Child(comment, ("line_" + std::to_string(i + 1)).c_str()), a, b);
        ExpectNear3(a, EventAt(chain[i]).world_point, 1e-4f, "start");
        ExpectNear3(b, EventAt(chain[i + 1]).world_point, 1e-4f, "end");
    }
    // A double click: its first press ends one more leg, then the chain
    // ends.
    Deliver(ViewEvent::Move, chain[4]);
    Deliver(ViewEvent::LeftDown, chain[4], kLeft);
    Deliver(ViewEvent::LeftUp, chain[4]);
    Deliver(ViewEvent::LeftDoubleClick, chain[4], kLeft);
    Deliver(ViewEvent::LeftUp, chain[4]);
    EXPECT_EQ(Lines(comment).size(), 4u);
    Deliver(ViewEvent::Move, chain[0]);
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1) << "no rubber band after the chain";
    EXPECT_EQ(CurrentId(), LineOperatorId()) << "the line tool stays";
    EXPECT_EQ(Lines(comment).size(), 4u);
}

TEST_F(LineToolTest, AClickOnTheChainsStartMakesNoLine)
{
    Command(33006);
    Click(chain[0]);
    Click({chain[0].x + 2, chain[0].y});
    EXPECT_TRUE(Lines(OpenComment()).empty());
}

TEST_F(LineToolTest, TheRightButtonsBitTurnsTheAxisSnapOff)
{
    struct Case {
        uint32_t flags;
        bool snapped;
    };
    for (Case const c : {Case{kLeft, true}, Case{kLeft | kRight, false}}) {
        SCOPED_TRACE(c.flags);
        Command(33006);
        Pixel const end{chain[0].x + 80, chain[0].y - 3};
        ASSERT_FALSE(Snaps(end));
        Click(chain[0]);
        Deliver(ViewEvent::LeftDown, end, c.flags);
        Deliver(ViewEvent::LeftUp, end);
        TC_Key const comment = OpenComment();
        TC_Key const item = Child(comment, "line_1");
        ASSERT_NE(item, -1);
        float a[3], b[3], a_vp[3], b_vp[3];
        LineOf(item, a, b);
        Convert("world", a, "viewpoint", a_vp);
        Convert("world", b, "viewpoint", b_vp);
        if (c.snapped)
            EXPECT_NEAR(b_vp[1], a_vp[1], 1e-5f);
        else
            EXPECT_NEAR(b_vp[1], EventAt(end).viewpoint_point[1], 1e-5f);
        document->GetOperatorMgr()->ClearOperatorStack(true);
        // A fresh comment for the next case.
        manager->TC_Delete_By_Key(comment);
        view->GetReviewState().openCommentKey = -1;
    }
}

TEST_F(LineToolTest, AMiddleDragDropsTheLineAndLeavesTheToolOnRelease)
{
    Command(33006);
    Click(chain[0]);
    Deliver(ViewEvent::Move, chain[1]);
    ASSERT_NE(Child(view->GetWindowspaceKey(), "line"), -1);
    Deliver(ViewEvent::MiddleDown, chain[1], kMiddle);
    Deliver(ViewEvent::Move, chain[2], kMiddle);
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);
    EXPECT_EQ(CurrentId(), LineOperatorId()) << "left on the release";
    Deliver(ViewEvent::MiddleUp, chain[2]);
    EXPECT_NE(CurrentId(), LineOperatorId());
    EXPECT_TRUE(Lines(OpenComment()).empty());
}

TEST_F(LineToolTest, AnItemTooShallowForARelativePathMakesNoSegmentElsewhere)
{
    // A comment right below the root: its items' pathnames have two
    // names, too few for a path relative to the model segment.
    manager->TC_Open_Segment("/shallow");
    TC_Key const comment = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    auto *tool = new EOpLine(document, addin, comment);
    document->GetOperatorMgr()->SetOperator(tool);
    Drag(chain[0], chain[1]);
    TC_Key const item = Child(comment, "line_1");
    ASSERT_NE(item, -1);
    EXPECT_TRUE(Items(item, "line").empty());
    TC_Key const model_segment = model->GetModelKey();
    EXPECT_EQ(Child(model_segment, "line_1"), -1) << "nothing made below the model";
    document->GetOperatorMgr()->ClearOperatorStack(true);
    manager->TC_Delete_By_Key(comment);
}

} // namespace
