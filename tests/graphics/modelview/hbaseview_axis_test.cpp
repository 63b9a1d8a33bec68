// Tests of the axis triad's segment tree, its square window and its camera
// that follows the scene's, on a view whose segments are made by hand (no
// driver draws here; the clicks are tested where a view draws).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventInfo.h"
#include "tolvar.h"

namespace {

class AxisView : public HBaseView {
public:
    using HBaseView::ReadPixelSize;
    // Builds "/axis view/scene/axis" and stores the three keys that the view works with. Creating
    // the axis segment does not leave it open, so two closes match the two opens.
    AxisView()
    {
        m_view_key = TC_KOpen_Segment("/axis view");
        m_scene_key = TC_KOpen_Segment("scene");
        m_axis_triad_key = TC_KCreate_Segment("axis");
        TC_Close_Segment();
        TC_Close_Segment();
        m_render_mode = 8;
    }
};

class AxisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the view is made, because the view's constructor creates
        // segments that a later reset would delete.
        TC_Reset_System();
        view_ = new AxisView;
        char path[1024] = {};
        TC_Show_Segment(view_->GetAxisTriadKey(), path);
        axis_ = path;
    }
    void TearDown() override
    {
        // The view goes before the reset, while the segments named by its keys still exist.
        delete view_;
        TC_Reset_System();
    }

    // Counts items of the given types at a path below the triad's segment; an empty path means
    // that segment itself. A missing segment counts as zero, so a caller who must tell missing
    // from empty asks for "self".
    int count(std::string const &below, char const *types) const
    {
        std::string const path = axis_ + below;
        if (TC_QShow_Existence(path.c_str(), "self") == 0)
            return 0;
        return TC_QShow_Existence(path.c_str(), types);
    }

    // The four values are left, right, bottom and top, in the range -1 to 1 of the enclosing
    // window.
    std::vector<float> window() const
    {
        std::vector<float> w(4, 0.0f);
        TC_Open_Segment_By_Key(view_->GetAxisTriadKey());
        TC_Show_Window(&w[0], &w[1], &w[2], &w[3]);
        TC_Close_Segment();
        return w;
    }

    // Asks whether a window is set on the triad's own segment, which tells a removed window apart
    // from one that is merely placed elsewhere.
    bool has_window() const
    {
        TC_Open_Segment_By_Key(view_->GetAxisTriadKey());
        bool const has = TC_QShow_Existence(".", "window") != 0;
        TC_Close_Segment();
        return has;
    }

    AxisView *view_ = nullptr;
    std::string axis_;
};

TEST_F(AxisTest, ArrowsWithPlanesBuildTheWholeTree)
{
    view_->SetAxisMode(2);
    EXPECT_EQ(view_->GetAxisMode(), 2);
    ASSERT_NE(view_->GetAxisLightKey(), -1);
    char type[64] = {};
    TC_Show_Key_Type(view_->GetAxisLightKey(), type);
    EXPECT_STREQ(type, "distant light");

    // Three small wedges below the iso plane, one larger wedge in each of
    // the three planes, and an arrow in each plane segment.
    EXPECT_EQ(count("/ISOPLANE", "circular wedge"), 0);
    EXPECT_EQ(count("/ISOPLANE", "segments"), 3);
    EXPECT_EQ(count("/ISOPLANE/...", "circular wedge"), 3);
    struct {
        char const *plane, *arrow;
    } const planes[] = {{"/XYPLANE", "/XYPLANE/Z"}, {"/XZPLANE", "/XZPLANE/Y"}, {"/YZPLANE", "/YZPLANE/X"}};
    for (auto const &p : planes) {
        // The two subsegments are the arrow and the one that holds the wedge. Without planes just
        // the arrow remains, which is why the next test expects 1.
        EXPECT_EQ(count(p.plane, "segments"), 2) << p.plane;
        EXPECT_EQ(count(std::string(p.plane) + "/...", "circular wedge"), 1) << p.plane;
        EXPECT_GE(count(std::string(p.arrow) + "/inner", "shell"), 2) << p.arrow;
        EXPECT_EQ(count(p.arrow, "text"), 1) << p.arrow;
    }
    // No device answered the window's size: the square keeps its first
    // place.
    EXPECT_EQ(window(), (std::vector<float>{0.1f, 1.0f, 0.1f, 1.0f}));
}

TEST_F(AxisTest, ArrowsAloneHaveNoPlanes)
{
    // Starting from the full tree checks that changing the mode removes the former planes as well
    // as building the arrows.
    view_->SetAxisMode(2);
    view_->SetAxisMode(1);
    EXPECT_EQ(view_->GetAxisMode(), 1);
    EXPECT_EQ(count("/ISOPLANE", "self"), 0);
    for (char const *plane : {"/XYPLANE", "/XZPLANE", "/YZPLANE"}) {
        EXPECT_EQ(count(plane, "segments"), 1) << plane;
        EXPECT_EQ(count(std::string(plane) + "/...", "circular wedge"), 0) << plane;
    }
}

TEST_F(AxisTest, ModesWithoutATriadEmptyTheSegmentAndAreStored)
{
    for (int mode : {0, 3, -1}) {
        // The full triad is built anew in each round, so that the mode under test has a tree, a
        // window and a light to remove.
        view_->SetAxisMode(2);
        view_->SetAxisMode(mode);
        EXPECT_EQ(view_->GetAxisMode(), mode);
        EXPECT_EQ(count("", "segments, geometry"), 0) << mode;
        EXPECT_FALSE(has_window()) << mode;
        EXPECT_EQ(view_->GetAxisLightKey(), -1) << mode;
        // Placing the square does nothing while no triad is shown.
        HIntRectangle rect{0, 1000, 0, 800};
        view_->AdjustAxisWindow(125, &rect);
        EXPECT_FALSE(has_window()) << mode;
    }
}

TEST_F(AxisTest, TheSquareSitsInTheLowerLeftCorner)
{
    view_->SetAxisMode(1);
    struct {
        HIntRectangle rect;
        int size;
        // A side of s pixels in a window of n pixels covers 2 * s / n of the range from -1 to 1.
        // For 125 in 1000 by 800 that is 0.25 and 0.3125, so the edges are -0.75 and -0.6875. In
        // the last case 2 * 50 / 40 = 2.5 would reach 1.5 and is cut off at 1.
        std::vector<float> expected;
    } const cases[] = {
        {{0, 1000, 0, 800}, 125, {-1, -0.75f, -1, -0.6875f}},
        {{0, 1000, 800, 0}, -1, {-1, -0.75f, -1, -0.6875f}},  // y either way; the size stays 125
        {{100, 600, 0, 250}, 50, {-1, -0.8f, -1, -0.6f}},
        {{0, 100, 0, 40}, 50, {-1, 0, -1, 1}},  // a window lower than the square
    };
    for (auto const &c : cases) {
        HIntRectangle rect = c.rect;
        view_->AdjustAxisWindow(c.size, &rect);
        std::vector<float> const w = window();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(w[i], c.expected[i], 1e-6f) << c.rect.right << " x " << c.rect.top << " [" << i << "]";
    }
    // The last size passed is the one stored; the -1 in the second case left the earlier one in
    // force.
    EXPECT_EQ(view_->GetAxisWindowSize(), 50);

    // A window without pixels leaves the square where it was.
    HIntRectangle empty{10, 10, 0, 0};
    view_->AdjustAxisWindow(125, &empty);
    // The top edge is still the 1 from the last case. An empty rectangle has to be turned away
    // before the division by its width and height.
    EXPECT_NEAR(window()[3], 1.0f, 1e-6f);
}

TEST_F(AxisTest, TheTriadLooksFromTheScenesDirectionAndIgnoresTinyTurns)
{
    view_->SetAxisMode(1);
    TC_Open_Segment_By_Key(view_->GetSceneKey());
    TC_Set_Camera_By_Volume("perspective", -1, 1, -1, 1);
    TC_Set_Camera_Target(1, 2, 3);
    // The camera stands 10 units from its target along z. The triad takes over the direction but
    // not the distance or the target: it looks at the origin from 5 units away, at (0, 0, 5).
    TC_Set_Camera_Position(1, 2, 13);
    TC_Set_Camera_Up_Vector(0, 1, 0);
    TC_Close_Segment();
    view_->RotateOnUpdate("axis");

    auto axis_camera = [&](float (&p)[3], float (&t)[3], float (&u)[3]) {
        TC_Open_Segment_By_Key(view_->GetAxisTriadKey());
        TC_Show_Net_Camera_Position(&p[0], &p[1], &p[2]);
        TC_Show_Net_Camera_Target(&t[0], &t[1], &t[2]);
        TC_Show_Net_Camera_Up_Vector(&u[0], &u[1], &u[2]);
        TC_Close_Segment();
    };
    float p[3], t[3], u[3];
    axis_camera(p, t, u);
    EXPECT_NEAR(p[0], 0, 1e-5f);
    EXPECT_NEAR(p[1], 0, 1e-5f);
    EXPECT_NEAR(p[2], 5, 1e-5f);
    EXPECT_NEAR(t[0], 0, 1e-5f);
    EXPECT_NEAR(t[2], 0, 1e-5f);
    EXPECT_NEAR(u[1], 1, 1e-5f);
    // The triad's light shines along the same direction.
    float light[3] = {};
    TC_Show_Distant_Light(view_->GetAxisLightKey(), &light[0], &light[1], &light[2]);
    // The light's vector need not have length 1, so its z part is divided by the length before the
    // comparison.
    EXPECT_NEAR(light[2] / std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]), 1, 1e-5f);

    // A turn of the scene below the tolerance leaves the triad as it is;
    // a larger one turns it.
    TC_Open_Segment_By_Key(view_->GetSceneKey());
    // The direction turns by about 0.0005 / 10 = 0.00005 radians. Following it would move the
    // triad's camera by about 0.00025, so the exact zero below shows that the camera was not set
    // again.
    TC_Set_Camera_Position(1.0005, 2, 13);
    TC_Close_Segment();
    view_->RotateOnUpdate("axis");
    axis_camera(p, t, u);
    EXPECT_EQ(p[0], 0.0f);
    TC_Open_Segment_By_Key(view_->GetSceneKey());
    // The offset from the target is now (10, 0, 0), which puts the triad's camera at (5, 0, 0).
    TC_Set_Camera_Position(11, 2, 3);
    TC_Close_Segment();
    view_->Update();  // the update turns the triad
    axis_camera(p, t, u);
    EXPECT_NEAR(p[0], 5, 1e-5f);
    EXPECT_NEAR(p[2], 0, 1e-5f);

    // No such subsegment: nothing is made.
    view_->RotateOnUpdate("navcube");
    char path[1024] = {};
    TC_Show_Segment(view_->GetSceneKey(), path);
    EXPECT_EQ(TC_QShow_Existence((std::string(path) + "/navcube").c_str(), "self"), 0);
}

TEST(AxisPixelSize, BothFormsOfTheDevicesAnswerRead)
{
    struct {
        char const *text;
        bool read;
        int width, height;
    } const cases[] = {
        {"1000,800", true, 1000, 800}, {"1000, 800", true, 1000, 800}, {"64 , 48", true, 64, 48},
        {"1000", false, 0, 0},         {"", false, 0, 0},              {"x,1", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (auto const &c : cases) {
        // Both numbers start at 0 so that a failed read can be seen to leave them alone. For
        // "1000" the width is readable but the height is missing, and neither may be stored.
        int w = 0, h = 0;
        EXPECT_EQ(AxisView::ReadPixelSize(c.text, w, h), c.read) << (c.text ? c.text : "(null)");
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(AxisTest, ClicksAreLeftAloneWithoutATriad)
{
    HEventInfo event(view_);
    event.SetPoint(0, 1, 1, MVO_LBUTTON);
    // Press, move and release all have to give the same answer in a mode without arrows, whether
    // that mode is 0 or a number that no triad belongs to.
    for (int mode : {0, 3}) {
        view_->SetAxisMode(mode);
        EXPECT_EQ(view_->OnLButtonDown(event), HLISTENER_PASS) << mode;
        EXPECT_EQ(view_->OnMouseMove(event), HLISTENER_PASS) << mode;
        EXPECT_EQ(view_->OnLButtonUp(event), HLISTENER_PASS) << mode;
    }
}

} // namespace
