// The screen extent of a segment as a display answers it: points carried
// through the path's attributes into window pixels and back into window
// coordinates, what lies outside the window, a window without size, the
// vertices of a shell's hidden faces, and segments left out of bounding.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "../recording_driver.h"
#include "attributes/driver.h"
#include "database/pathnames.h"
#include "update/display_queries.h"
#include "draw/bounds_walk.h"
#include "queries/show_queries.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "tolvar.h"

namespace {

using extent = std::array<float, 4>;  // left, right, bottom, top

/* The display "/dev" on a recording driver whose standard update runs, so
 * that the display keeps a root rendition; its camera is stretched over
 * -1 .. 1, so that x and y of the world are the window coordinates. */
class ScreenExtentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        driver_ = rec_->set_on("/dev");
        ASSERT_NE(driver_, nullptr);
        TC_Open_Segment("/dev");
        TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        TC_Close_Segment();
        TC_Update_Display();
        ASSERT_NE(driver_->display, nullptr);
        ASSERT_NE(driver_->display->root_rendition, nullptr);
        install_display_answers();
    }
    void TearDown() override
    {
        rec_.reset();
        TC_Reset_System();
    }

    /* Sends request 37 for the segment; the extent answered, and the
     * display's answer in *answer. */
    extent ask(const char *path, int32_t *answer, uint32_t visibility = BOUNDS_DEFAULT_VISIBILITY)
    {
        tt_screen_extent_request request{find_one_segment(path), visibility, 0, 7.0f, 7.0f, 7.0f, 7.0f};
        void *saved = driver_->payload;
        driver_->payload = &request;
        *answer = send_driver_request(driver_, DRIVER_REQUEST_SCREEN_EXTENT);
        driver_->payload = saved;
        return {request.left, request.right, request.bottom, request.top};
    }

    static void polyline(const char *segment, std::initializer_list<float> points)
    {
        TC_Open_Segment(segment);
        TC_Insert_Polyline(static_cast<int32_t>(points.size() / 3), points.begin());
        TC_Close_Segment();
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
};

void expect_near(const extent &got, const extent &want)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << "side " << i;
}

TEST_F(ScreenExtentTest, APolylineAnswersItsBoxInWindowCoordinates)
{
    polyline("/dev/scene", {-0.5f, -0.25f, 0.0f, 0.5f, 0.75f, 0.0f, 0.0f, 0.5f, 0.0f});
    int32_t answer = 0;
    expect_near(ask("/dev/scene", &answer), {-0.5f, 0.5f, -0.25f, 0.75f});
    EXPECT_EQ(answer, -1);

    // The public entry passes the same figures on.
    extent e{};
    EXPECT_EQ(TC_Compute_Screen_Extent_By_Key(TC_KOpen_Segment("/dev/scene"), &e[0], &e[1], &e[2], &e[3]), -1);
    TC_Close_Segment();
    expect_near(e, {-0.5f, 0.5f, -0.25f, 0.75f});
}

TEST_F(ScreenExtentTest, TheSegmentsOwnMatrixAndItsSubtreeCountAndExcludedSegmentsDoNot)
{
    polyline("/dev/scene", {0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.0f});
    TC_Open_Segment("/dev/scene");
    TC_Translate_Object(-0.5f, 0.0f, 0.0f);  // the segment's own matrix moves all of it
    TC_Close_Segment();
    polyline("/dev/scene/below", {0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f});
    polyline("/dev/scene/left out", {0.9f, 0.9f, 0.0f, -0.9f, -0.9f, 0.0f});
    TC_Open_Segment("/dev/scene/left out");
    TC_Set_Heuristics("exclude bounding");
    TC_Close_Segment();
    polyline("/dev/elsewhere", {-0.1f, 0.6f, 0.0f, -0.1f, 0.6f, 0.0f});
    TC_Open_Segment("/dev/scene");
    TC_Include_Segment("/dev/elsewhere");
    TC_Close_Segment();
    int32_t answer = 0;
    expect_near(ask("/dev/scene", &answer), {-0.6f, 0.0f, -0.5f, 0.6f});
    EXPECT_EQ(answer, -1);
    // Asked itself, an excluded segment shows nothing.
    const extent untouched = ask("/dev/scene/left out", &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(untouched, (extent{7.0f, 7.0f, 7.0f, 7.0f}));
}

TEST_F(ScreenExtentTest, TheExtentIsMeasuredInTheSegmentsOwnWindow)
{
    // The left half of the display; the camera above still spans -1 .. 1
    // of that half, so the figures are those of the points again.
    TC_Open_Segment("/dev/left");
    TC_Set_Window(-1, 0, -1, 1);
    TC_Close_Segment();
    polyline("/dev/left/scene", {-0.5f, -0.25f, 0.0f, 0.5f, 0.75f, 0.0f});
    int32_t answer = 0;
    const extent e = ask("/dev/left/scene", &answer);
    EXPECT_EQ(answer, -1);
    // Whole pixels of a half window: within a pixel of the points.
    const int32_t width = driver_->display->geometry.pixel_size[0];
    ASSERT_GT(width, 8);
    const float pixel = 4.0f / static_cast<float>(width);
    const extent want{-0.5f, 0.5f, -0.25f, 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(e[i], want[i], pixel) << "side " << i;
}

TEST_F(ScreenExtentTest, ASegmentOutsideTheWindowAnswersItsExtentWithZero)
{
    polyline("/dev/away", {2.0f, 0.0f, 0.0f, 3.0f, 0.5f, 0.0f});
    polyline("/dev/across", {0.5f, 0.0f, 0.0f, 3.0f, 0.5f, 0.0f});
    int32_t answer = 0;
    expect_near(ask("/dev/away", &answer), {2.0f, 3.0f, 0.0f, 0.5f});
    EXPECT_EQ(answer, 0);
    expect_near(ask("/dev/across", &answer), {0.5f, 3.0f, 0.0f, 0.5f});
    EXPECT_EQ(answer, -1);
}

TEST_F(ScreenExtentTest, AWindowWithoutWidthOrHeightAnswersTheWholeWindow)
{
    polyline("/dev/scene", {0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.0f});
    tt_display *d = driver_->display;
    tt_net_rendition *kept = d->root_rendition;
    for (int side = 0; side < 2; ++side) {
        // A display whose window collapsed to no pixels on one axis.
        tt_net_rendition *flat = modify_extent_rendition(clone_net_rendition(kept));
        int32_t *p = flat->extent->pixel_extents;
        p[2 * side + 1] = p[2 * side];
        d->root_rendition = flat;
        int32_t answer = 0;
        EXPECT_EQ(ask("/dev/scene", &answer), (extent{-1.0f, 1.0f, -1.0f, 1.0f})) << side;
        EXPECT_EQ(answer, -1) << side;
        d->root_rendition = kept;
        free_net_rendition(flat);
    }
}

TEST_F(ScreenExtentTest, TheVerticesOfHiddenFacesAreLeftOut)
{
    // Two triangles apart; the right one is hidden on its own, and edges
    // and markers are off, so that only the left face's vertices show.
    TC_Open_Segment("/dev/shell");
    TC_Set_Visibility("edges=off, markers=off, faces=on");
    const float points[18] = {-0.5f, -0.5f, 0, -0.25f, -0.5f, 0, -0.5f, -0.25f, 0,
                              0.5f,  0.5f,  0, 0.75f,  0.5f,  0, 0.5f,  0.75f,  0};
    const int32_t faces[8] = {3, 0, 1, 2, 3, 3, 4, 5};
    const TC_Key shell = TC_KInsert_Shell(6, points, 8, faces);
    TC_Close_Segment();
    int32_t answer = 0;
    expect_near(ask("/dev/shell", &answer), {-0.5f, 0.75f, -0.5f, 0.75f});  // nothing hidden yet
    TC_Open_Segment("/dev/shell");
    TC_Open_Geometry(shell);
    TC_Open_Face(1);
    TC_Set_Visibility("faces=off");
    TC_Close_Face();
    TC_Close_Geometry();
    TC_Close_Segment();
    expect_near(ask("/dev/shell", &answer), {-0.5f, -0.25f, -0.5f, -0.25f});
    EXPECT_EQ(answer, -1);
    // With edges on, the hidden face's edges bring its vertices back.
    TC_Open_Segment("/dev/shell");
    TC_Set_Visibility("edges=on");
    TC_Close_Segment();
    expect_near(ask("/dev/shell", &answer), {-0.5f, 0.75f, -0.5f, 0.75f});
}

TEST_F(ScreenExtentTest, LightsCountByTheirPositionsWhileLightsAreOn)
{
    TC_Open_Segment("/dev/lit");
    TC_Insert_Marker(0.0, 0.0, 0.0);
    TC_KInsert_Local_Light(-0.5, 0.25, 0.0);
    const float position[3] = {0.5f, -0.75f, 0.0f}, target[3] = {0.0f, 0.0f, -1.0f};
    TC_KInsert_Spot_Light(position, target, "");
    TC_KInsert_Distant_Light(0.9, 0.9, 0.9);  // no position: no point
    TC_Close_Segment();
    int32_t answer = 0;
    expect_near(ask("/dev/lit", &answer), {-0.5f, 0.5f, -0.75f, 0.25f});
    EXPECT_EQ(answer, -1);
    TC_Open_Segment("/dev/lit");
    TC_Set_Visibility("lights=off");
    TC_Close_Segment();
    expect_near(ask("/dev/lit", &answer), {0.0f, 0.0f, 0.0f, 0.0f});
}

TEST_F(ScreenExtentTest, EachSubsegmentIsSeenThroughItsOwnAttributes)
{
    // A subsegment with a camera of its own is seen through that camera
    // (twice as wide a view halves its figures); lines hidden on another
    // subsegment leave its polyline out, and a conditional include counts
    // only while its condition holds.
    polyline("/dev/scene/wide", {0.5f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f});
    TC_Open_Segment("/dev/scene/wide");
    TC_Set_Camera_By_Volume("stretched", -2, 2, -2, 2);
    TC_Close_Segment();
    polyline("/dev/scene/hidden", {-0.9f, -0.9f, 0.0f, -0.8f, -0.8f, 0.0f});
    TC_Open_Segment("/dev/scene/hidden");
    TC_Set_Visibility("lines=off");
    TC_Close_Segment();
    polyline("/library/part", {-0.6f, 0.0f, 0.0f, -0.6f, 0.0f, 0.0f});
    TC_Open_Segment("/dev/scene");
    TC_KConditional_Include("/library/part", "shown");
    TC_Close_Segment();
    int32_t answer = 0;
    expect_near(ask("/dev/scene", &answer), {0.25f, 0.5f, 0.25f, 0.5f});
    TC_Open_Segment("/dev/scene");
    TC_Set_Conditions("shown");
    TC_Close_Segment();
    expect_near(ask("/dev/scene", &answer), {-0.6f, 0.5f, 0.0f, 0.5f});
}

TEST_F(ScreenExtentTest, SegmentsOffTheDisplayOrWithoutVisibleGeometryAnswerNothing)
{
    polyline("/other", {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f});
    polyline("/dev/hidden", {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f});
    TC_Open_Segment("/dev/hidden");
    TC_Set_Visibility("lines=off");
    TC_Close_Segment();
    int32_t answer = 0;
    EXPECT_EQ(ask("/other", &answer), (extent{7.0f, 7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ask("/dev/hidden", &answer), (extent{7.0f, 7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(answer, 0);
}

} // namespace
