/*
 * Tests of the layer's draw callbacks as a view draws them through the
 * OpenGL driver into an image: the bounding-box tree, the suppressed 3D
 * geometry, the gradient window background, the clip rectangle, the
 * scale-independent segments, and the frame-rate controller drawing the
 * view's frames and driven by its timer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstFRSimpType.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HImManager.h"
#include "graphics/modelview/HUtility.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

class CallbackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        HBaseView::m_NameCount = 0;
        // The core forgets callback names when it is reset.
        HDB::GetHImManager()->RegisterCallbacks();
        img_ = image();
        model_ = std::make_unique<HBaseModel>();
        view_ = std::make_unique<HBaseView>(model_.get(), nullptr, "opengl", "image",
                                            reinterpret_cast<void *>(static_cast<intptr_t>(img_)));
        view_->Init();
        TC_Open_Segment_By_Key(view_->GetViewKey());
        TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
        TC_Close_Segment();
        ASSERT_NE(find_started_driver(view_->GetDriverPath()), nullptr);
        view_->SetWindowColor(HPoint(1, 1, 1));
        // Looking down z at the origin; the window shows -2..2 across.
        view_->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 4, "orthographic");
    }

    void TearDown() override
    {
        view_.reset();
        model_.reset();
        TC_Reset_System();
    }

    static TC_Key image()
    {
        std::vector<uint8_t> white(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/callback test images");
        TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        return key;
    }

    /* Pixel (x, y), rows from the top, as 0xRRGGBB. */
    uint32_t pixel(int x, int y) const
    {
        uint8_t p[4] = {};
        TC_Show_Partial_Image(img_, x, y, 1, 1, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* Pixels whose colour is near `rgb`. */
    int count(uint32_t rgb, int tolerance = 40) const
    {
        std::vector<uint8_t> all(static_cast<size_t>(kWidth) * kHeight * 4);
        TC_Show_Partial_Image(img_, 0, 0, kWidth, kHeight, all.data());
        int n = 0;
        for (size_t i = 0; i < all.size(); i += 4)
            if (std::abs(int(all[i]) - int(rgb >> 16 & 0xFF)) <= tolerance &&
                std::abs(int(all[i + 1]) - int(rgb >> 8 & 0xFF)) <= tolerance &&
                std::abs(int(all[i + 2]) - int(rgb & 0xFF)) <= tolerance)
                ++n;
        return n;
    }

    void save_png(std::string const &name) const
    {
        platform::image::Image picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        TC_Show_Partial_Image(img_, 0, 0, kWidth, kHeight, picture.rgba.data());
        platform::image::save_file(picture, platform::image::Format::Png, name + ".png");
    }

    void draw()
    {
        TC_Control_Update_By_Key(view_->GetViewKey(), "redraw everything");
        view_->ForceUpdate();
    }

    /* A square of `half` around the origin in a new model subsegment,
     * drawn flat in one colour (faces and lines). */
    TC_Key square(char const *name, float half, char const *color)
    {
        TC_Open_Segment_By_Key(model_->GetModelKey());
        TC_Key const key = TC_KOpen_Segment(name);
        float const pts[] = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
        TC_Insert_Polygon(4, pts);
        TC_Set_Color(color);
        TC_Set_Rendering_Options("no lighting interpolation");
        TC_Set_Visibility("lights = off");
        TC_Close_Segment();
        TC_Close_Segment();
        return key;
    }

    TC_Key img_ = -1;
    std::unique_ptr<HBaseModel> model_;
    std::unique_ptr<HBaseView> view_;
};

constexpr uint32_t kRed = 0xFF0000u;

TEST_F(CallbackViewTest, SuppressedGeometryLeavesOnlyTheBackground)
{
    TC_Key const part = square("part", 1.0f, "red");
    draw();
    int const drawn = count(kRed);
    EXPECT_GT(drawn, 200) << "the square covers the middle";
    HDB::GetHImManager()->SetCallback(part, "draw 3d geometry", "HImUtility_suppress_3d_geometry");
    draw();
    save_png("callbacks_suppressed_geometry");
    EXPECT_EQ(count(kRed), 0);
    EXPECT_EQ(count(0xFFFFFFu, 0), kWidth * kHeight);
}

TEST_F(CallbackViewTest, GradientBackgroundRunsFromTheTopColourToTheBottomColour)
{
    view_->SetWindowColorRange(HPoint(1, 0, 0), HPoint(0, 0, 1), 100);
    draw();
    save_png("callbacks_gradient_background");
    for (int x : {0, kWidth / 2, kWidth - 1}) {
        EXPECT_EQ(pixel(x, 0), 0xFF0000u) << "top row at " << x;
        EXPECT_EQ(pixel(x, kHeight - 1), 0x0000FFu) << "bottom row at " << x;
    }
    uint32_t const middle = pixel(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(int(middle >> 16 & 0xFF), 128, 12);
    EXPECT_NEAR(int(middle & 0xFF), 128, 12);
    EXPECT_EQ(middle >> 8 & 0xFF, 0u);
}

TEST_F(CallbackViewTest, BoxTreeCallbackAddsTheWireBoxOfSegmentsWithBounds)
{
    // A horizontal line from (-1.5, -1) to (1.5, 1) bounds a box whose
    // edges the callback draws as well.
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Key const part = TC_KOpen_Segment("part");
    float const line[] = {-1.5f, -1, 0, 1.5f, 1, 0};
    TC_Insert_Polyline(2, line);
    TC_Set_Color("lines = red");
    TC_Close_Segment();
    TC_Key const empty = TC_KOpen_Segment("empty");
    TC_Close_Segment();
    TC_Close_Segment();
    draw();
    int const plain = count(kRed);
    ASSERT_GT(plain, 10);
    char info[256] = {};
    TC_Show_Bounding_Info_By_Key(empty, info);
    EXPECT_STREQ(info, "") << "a segment without contents has no bounding volume";

    HDB::GetHImManager()->SetCallback(empty, "draw segment tree", "HFrSolidBBox_draw_solid_bbx_tree");
    draw();
    EXPECT_EQ(count(kRed), plain) << "a segment without a bounding volume is drawn as usual";

    HDB::GetHImManager()->SetCallback(part, "draw segment tree", "HFrSolidBBox_draw_solid_bbx_tree");
    draw();
    save_png("callbacks_box_tree");
    int const boxed = count(kRed);
    EXPECT_GT(boxed, plain + 40) << "the box's edges are drawn besides the line";
    // The box's top edge runs along y = 1: a quarter of the height down.
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 4), kRed);
}

TEST_F(CallbackViewTest, SolidBoxCallbackFillsTheBoundingCuboidsFaces)
{
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Key const part = TC_KOpen_Segment("part");
    // A thin triangle along the diagonal: a polygon, so the segment has
    // faces to box.
    float const sliver[] = {-1.5f, -1, 0, 1.5f, 1, 0, 1.5f, 0.9f, 0};
    TC_Insert_Polygon(3, sliver);
    TC_Set_Color("red");
    TC_Set_Visibility("lights = off");
    TC_Close_Segment();
    TC_Close_Segment();
    draw();
    int const plain = count(kRed);
    HDB::GetHImManager()->SetCallback(part, "draw segment tree", "HFrSolidBBox_draw_solid_bbx");
    draw();
    save_png("callbacks_solid_box");
    // The box spans 3 by 2 units, 12 pixels a unit: 36 by 24 pixels.
    EXPECT_NEAR(count(kRed), 36 * 24, 36 + 24 + 4) << "without the box: " << plain;
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2 - 8), kRed);
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2 - 16), 0xFFFFFFu) << "outside the box";
}

TEST_F(CallbackViewTest, ClipRectangleWithoutOptionsClipsToThePixelAtTheOrigin)
{
    TC_Key const clip = square("clip", 2.0f, "red");
    draw();
    EXPECT_GT(count(kRed), kWidth * kHeight / 2);
    HDB::GetHImManager()->SetCallback(clip, "draw segment tree", "HImUtility_set_clip_rectangle");
    draw();
    save_png("callbacks_clip_origin");
    int const left = count(kRed);
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 4) << "one pixel (a neighbour at most per side by rounding)";
    // The origin maps to the middle of the window.
    int near_middle = 0;
    for (int y = kHeight / 2 - 2; y <= kHeight / 2 + 1; ++y)
        for (int x = kWidth / 2 - 2; x <= kWidth / 2 + 1; ++x)
            near_middle += pixel(x, y) == kRed;
    EXPECT_EQ(near_middle, left);
}

TEST_F(CallbackViewTest, NestedClipRectangleIsDrawnWithoutASecondClip)
{
    // The outer segment clips to the left half; the inner one, which would
    // clip to a single pixel, draws inside the outer's clip only.
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Key const outer = TC_KOpen_Segment("outer");
    TC_Set_User_Options("left = -3, bottom = -3, right = 0, top = 3");
    TC_Key const inner = TC_KOpen_Segment("inner");
    float const pts[] = {-3, -3, 0, 3, -3, 0, 3, 3, 0, -3, 3, 0};
    TC_Insert_Polygon(4, pts);
    TC_Set_Color("red");
    TC_Set_Visibility("lights = off");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    HDB::GetHImManager()->SetCallback(outer, "draw segment tree", "HImUtility_set_clip_rectangle");
    HDB::GetHImManager()->SetCallback(inner, "draw segment tree", "SetClipRectangle");
    draw();
    save_png("callbacks_clip_nested");
    int const red = count(kRed);
    EXPECT_NEAR(red, kWidth * kHeight / 2, kHeight * 2) << "half the window";
    // One side is red, the other white (which one follows the handedness).
    EXPECT_NE(pixel(4, kHeight / 2) == kRed, pixel(kWidth - 4, kHeight / 2) == kRed);
}

TEST_F(CallbackViewTest, InFrontPolylineIsDrawnOverTheGeometryInFrontOfIt)
{
    square("part", 2.0f, "red");
    // A blue line well behind the square, seen from the camera at z = 10
    // whichever way the handedness turns x.
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Key const behind = TC_KOpen_Segment("behind");
    float const line[] = {-1.5f, 0, -5, 1.5f, 0, -5};
    TC_Insert_Polyline(2, line);
    TC_Set_Color("lines = blue");
    TC_Close_Segment();
    TC_Close_Segment();
    draw();
    int const hidden = count(0x0000FFu);
    HDB::GetHImManager()->SetCallback(behind, "draw dc polyline", "HImUtility_draw_dc_polyline_infront");
    draw();
    save_png("callbacks_infront_polyline");
    int const in_front = count(0x0000FFu);
    EXPECT_EQ(hidden, 0) << "the square hides the line";
    EXPECT_GE(in_front, 20) << "the line lies on top of the square";
}

// ---------------------------------------------------------------------------
// Scale-independent segments

struct scale_tree {
    TC_Key segment = -1, contents = -1, geom = -1;
};

scale_tree make_scale_tree(TC_Key parent)
{
    scale_tree t;
    TC_Open_Segment_By_Key(parent);
    char path[1024] = {};
    TC_Show_Segment(parent, path);
    TC_Close_Segment();
    std::string const name = std::string(path) + "/marker";
    t.segment = HUtility::CreateScaleIndependentSegment(name.c_str(), false);
    t.geom = HUtility::GetScaleIndependentGeomSegmentKey(t.segment);
    TC_Open_Segment_By_Key(t.segment);
    t.contents = TC_KOpen_Segment("contents");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment_By_Key(t.geom);
    float const line[] = {-0.05f, 0, 0, 0.05f, 0, 0};
    TC_Insert_Polyline(2, line);
    TC_Set_Color("lines = red");
    TC_Close_Segment();
    HDB::GetHImManager()->SetCallback(t.contents, "draw segment tree", "HUtility_scale_segment");
    return t;
}

std::vector<float> matrix_of(TC_Key key)
{
    std::vector<float> m(16, 0.0f);
    TC_Open_Segment_By_Key(key);
    TC_Show_Modelling_Matrix(m.data());
    TC_Close_Segment();
    return m;
}

intptr_t fresh_index(TC_Key geom)
{
    intptr_t value = -1;
    TC_Open_Segment_By_Key(geom);
    TC_Show_One_User_Index(1937076336, &value);
    TC_Close_Segment();
    return value;
}

TEST_F(CallbackViewTest, OrthographicFieldOfFourScalesTheGeometryByTen)
{
    scale_tree const t = make_scale_tree(model_->GetModelKey());
    HUtility::SetScaleIndependentGeomPosition(t.segment, 0.5f, 0, 0);
    draw();
    save_png("callbacks_scale_independent");
    std::vector<float> const m = matrix_of(t.geom);
    EXPECT_NEAR(m[0], 10.0f, 1e-4f);
    EXPECT_NEAR(m[5], 10.0f, 1e-4f);
    EXPECT_NEAR(m[10], 10.0f, 1e-4f);
    // The scale comes first, then the translation to the position.
    EXPECT_NEAR(m[12], 0.5f, 1e-5f);
    EXPECT_EQ(fresh_index(t.geom), 0);
    EXPECT_GT(count(kRed), 0);
}

TEST_F(CallbackViewTest, WorldSizeSwitchUnderAScaledParentScalesByAHalf)
{
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Set_User_Index(1751413618, 1);
    TC_Key const parent = TC_KOpen_Segment("scaled");
    TC_Scale_Object(2, 2, 2);
    TC_Close_Segment();
    TC_Close_Segment();
    scale_tree const t = make_scale_tree(parent);
    draw();
    std::vector<float> const m = matrix_of(t.geom);
    EXPECT_NEAR(m[0], 0.5f, 1e-5f);
    EXPECT_NEAR(m[5], 0.5f, 1e-5f);
    EXPECT_NEAR(m[10], 0.5f, 1e-5f);
}

TEST_F(CallbackViewTest, ScaleIndependentSegmentWithoutALiveViewDrawsNothing)
{
    // A view id that no live view holds, set below the driver segment.
    TC_Open_Segment_By_Key(model_->GetModelKey());
    TC_Set_User_Index(HBASEVIEW_USER_INDEX, view_->GetViewId() + 1000);
    TC_Close_Segment();
    scale_tree const t = make_scale_tree(model_->GetModelKey());
    std::vector<float> const before = matrix_of(t.geom);
    draw();
    EXPECT_EQ(fresh_index(t.geom), 0) << "the callback ran";
    EXPECT_EQ(matrix_of(t.geom), before);
    EXPECT_EQ(count(kRed), 0);
}

// ---------------------------------------------------------------------------
// The frame-rate controller drawing the view

TEST_F(CallbackViewTest, ActiveControllerDrawsTheViewsFramesAndItsTimerTicks)
{
    square("part", 1.0f, "red");
    HConstantFrameRate *control = view_->GetConstantFrameRateObject();
    ASSERT_NE(control, nullptr);
    // A target the test machine always meets, so that every refinement
    // step is kept.
    control->Init(0.5f);
    control->Start();
    ASSERT_TRUE(control->GetActive());
    EXPECT_NE(control->GetTimer(), 0u) << "Start starts the idle timer";
    // Level 1 of the LOD clamp sits on the overwrite segment.
    char options[4096] = {};
    TC_Open_Segment_By_Key(view_->GetOverwriteKey());
    TC_Show_Rendering_Options(options);
    TC_Close_Segment();
    EXPECT_NE(std::string(options).find("clamp"), std::string::npos) << options;
    view_->ForceUpdate();  // drawn by Watch
    EXPECT_GT(count(kRed), 200);

    // The timer's messages reach Tick through the pump: after 0.3 s of
    // idleness the picture is refined to full detail.
    view_->ResetIdleTime();
    float const start = TC_Show_Time();
    while (TC_Show_Time() - start < 1.0f) {
        platform::ui::Message msg;
        while (platform::ui::peek_message(msg))
            platform::ui::dispatch_message(msg);
        platform::ui::wait_message(20);
    }
    EXPECT_EQ(control->GetSimpLevel(), 0);
    EXPECT_EQ(control->GetDetailLevel(), 0);

    control->Stop();
    EXPECT_FALSE(control->GetActive());
    EXPECT_EQ(control->GetTimer(), 0u);
    TC_Open_Segment_By_Key(view_->GetOverwriteKey());
    EXPECT_EQ(TC_Show_Existence("rendering options"), 0) << "Stop removes the simplifications";
    TC_Close_Segment();
}

} // namespace
