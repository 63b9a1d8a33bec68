// The cloud tool run as the viewer runs it: the three cloud commands by
// id, presses, moves and releases at pixels of the sample document's view,
// and the markup text dialog answered from a script inside its own loop.
// The written cloud is read back from its four corner markers, which the
// insert-cloud command puts at the box it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/nevrautils/FontUtils.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/markup_fonts.h"
#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/operators/text_dialog_script.h"

namespace {

using namespace operators_test;
using text_dialog_script::Answer;

class CloudToolTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Pixels of the lower left quarter, away from the model, so that
        // no press snaps.
        A = {width / 8, height * 5 / 8};
        B = {width * 3 / 8, height * 7 / 8};
        for (Pixel p : {A, B, Pixel{A.x, B.y}, Pixel{B.x, A.y}})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    /* The item name of the open comment, or -1. */
    TC_Key Item(char const *name)
    {
        TC_Key const comment = OpenComment();
        return comment == -1 ? -1 : Child(comment, name);
    }

    /* The corner markers of a cloud item in viewpoint coordinates. */
    std::vector<std::vector<float>> Corners(TC_Key item)
    {
        std::vector<std::vector<float>> corners;
        for (TC_Key key : Items(item, "marker")) {
            float p[3];
            manager->TC_Show_Marker(key, &p[0], &p[1], &p[2]);
            Convert("world", p, "viewpoint", p);
            corners.push_back({p[0], p[1], p[2]});
        }
        return corners;
    }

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

    /* The corners are those of the box of top-right corner (x, y), w
     * wide and h high (in whatever order the scene lists them). */
    static void ExpectBox(std::vector<std::vector<float>> corners, float x, float y, float w, float h,
                          float tolerance)
    {
        ASSERT_EQ(corners.size(), 4u);
        std::vector<std::vector<float>> expected = {{x - w, y - h}, {x - w, y}, {x, y - h}, {x, y}};
        std::sort(corners.begin(), corners.end());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i][0], expected[i][0], tolerance) << "corner " << i << " x";
            EXPECT_NEAR(corners[i][1], expected[i][1], tolerance) << "corner " << i << " y";
        }
    }

    Pixel A{}, B{};
    text_dialog_script::Script script;
};

TEST_F(CloudToolTest, APlainCloudDraggedEitherWaySpansTheSameBox)
{
    NevraEventInfo const a = EventAt(A);
    NevraEventInfo const b = EventAt(B);
    float const right = std::max(a.viewpoint_point[0], b.viewpoint_point[0]);
    float const top = std::max(a.viewpoint_point[1], b.viewpoint_point[1]);
    float const w = std::abs(a.viewpoint_point[0] - b.viewpoint_point[0]);
    float const h = std::abs(a.viewpoint_point[1] - b.viewpoint_point[1]);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    float const tolerance = 1e-4f * std::max(w, h);

    // From the lower right to the upper left, then the other way.
    Command(33077);
    ASSERT_EQ(CurrentId(), CloudOperatorId());
    EXPECT_TRUE(CloudIsPlain());
    Drag(B, A);
    EXPECT_NE(CurrentId(), CloudOperatorId()) << "the tool is left after one cloud";
    EXPECT_FALSE(CloudIsPlain());
    Command(33077);
    Drag(A, B);

    TC_Key const first = Item("cloud_1");
    TC_Key const second = Item("cloud_2");
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    ExpectBox(Corners(first), right, top, w, h, tolerance);
    ExpectBox(Corners(second), right, top, w, h, tolerance);
    EXPECT_FALSE(Items(first, "circular arc").empty()) << "the scallops";
    EXPECT_EQ(Executed("ECmdInsertCloud"), 2);
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "rectangle"), -1) << "the rubber band is gone";
}

TEST_F(CloudToolTest, APlainCloudOfOnePointIsStillWrittenWithoutText)
{
    Command(33077);
    Click(A);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Executed("ECmdInsertCloud"), 1);
    // A plain cloud carries no text, not even the text boxes' sample: its
    // box is the point itself.
    EXPECT_TRUE(Texts(item).empty());
    EXPECT_FALSE(Items(item, "circular arc").empty()) << "the scallops";
    NevraEventInfo const a = EventAt(A);
    ExpectBox(Corners(item), a.viewpoint_point[0], a.viewpoint_point[1], 0, 0, 1e-5f);
}

TEST_F(CloudToolTest, ACancelledTextCloudLeavesNoItem)
{
    Command(33018);
    ASSERT_EQ(CurrentId(), CloudOperatorId());
    EXPECT_FALSE(CloudHasLeader());
    EXPECT_FALSE(CloudIsPlain());
    Deliver(ViewEvent::Move, B);
    EXPECT_NE(Child(view->GetWindowspaceKey(), "rectangle"), -1) << "the text box follows from the start";
    script.Queue(Answer{false, std::string("not kept")});
    Click(A);
    ASSERT_EQ(script.answered, 1);
    EXPECT_EQ(script.opened.at(0), "");
    ASSERT_NE(OpenComment(), -1);
    EXPECT_EQ(Item("cloud_1"), -1);
    EXPECT_EQ(Executed("ECmdInsertCloud"), 0);
    EXPECT_NE(CurrentId(), CloudOperatorId());
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "rectangle"), -1);
}

TEST_F(CloudToolTest, ATextCloudTakesTheTextAndAnEmptyOneASpace)
{
    // A text: the cloud is written around it.
    Command(33018);
    script.Queue(Answer{true, std::string("note")});
    Click(A);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Texts(item), std::vector<std::string>{"note"});
    EXPECT_EQ(Corners(item).size(), 4u);
    EXPECT_NE(CurrentId(), CloudOperatorId());

    // An empty text goes to the command as a single space, and a cloud of
    // no size around " " is nothing: the item stays empty.
    Command(33018);
    script.Queue(Answer{true, std::string()});
    Click(B);
    TC_Key const empty = Item("cloud_2");
    ASSERT_NE(empty, -1);
    EXPECT_EQ(Executed("ECmdInsertCloud"), 2);
    EXPECT_TRUE(Texts(empty).empty());
    EXPECT_TRUE(Items(empty, "everything").empty());
}

TEST_F(CloudToolTest, ALeaderCloudPublishesItsKindWhileCurrentAndDrawsItsLeader)
{
    Command(33000);
    ASSERT_EQ(CurrentId(), CloudOperatorId());
    EXPECT_TRUE(CloudHasLeader());
    EXPECT_FALSE(CloudIsPlain());
    Click(A); // the tip
    Deliver(ViewEvent::Move, B);
    TC_Key const band = Child(view->GetWindowspaceKey(), "rectangle");
    ASSERT_NE(band, -1);
    EXPECT_EQ(Items(band, "line").size(), 5u) << "the leader and the box's four edges";
    script.Queue(Answer{true, std::string("see here")});
    Click(B);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Texts(item), std::vector<std::string>{"see here"});
    EXPECT_NE(Child(item, "leader_marker"), -1);
    EXPECT_NE(CurrentId(), CloudOperatorId());
    EXPECT_FALSE(CloudHasLeader()) << "both flags drop when the tool stops being current";
    EXPECT_FALSE(CloudIsPlain());
}

} // namespace
