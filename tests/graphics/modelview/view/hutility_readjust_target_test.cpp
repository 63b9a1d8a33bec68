/*
 * Tests of HUtility::ReadjustTarget on a view that draws (through the
 * OpenGL driver into an image): the camera target moves along the line of
 * sight to the depth of what the view shows at its centre, or anywhere in
 * its window when the centre is empty, and stays where it was when the
 * view shows nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HUtility.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

constexpr int kSide = 64;

class ReadjustTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        std::vector<uint8_t> white(size_t(kSide) * kSide * 4, 255);
        TC_Open_Segment("/readjust test images");
        image_ = TC_KInsert_Image(0, 0, 0, "rgba", kSide, kSide, white.data());
        TC_Close_Segment();
        model_ = std::make_unique<HBaseModel>();
        void *window = reinterpret_cast<void *>(static_cast<intptr_t>(image_));
        view_ = std::make_unique<HBaseView>(model_.get(), nullptr, "opengl", "readjust", window);
        view_->Init();
        TC_Open_Segment_By_Key(view_->GetViewKey());
        TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
        TC_Close_Segment();
        ASSERT_NE(find_started_driver(view_->GetDriverPath()), nullptr);
    }

    void TearDown() override
    {
        view_.reset();
        model_.reset();
        TC_Reset_System();
    }

    /* A square face in the model with corners a and c, spanning the two
     * axes on which they differ. */
    void insert_square(HPoint const &a, HPoint const &c) const
    {
        // The axis on which the corners agree is the square's normal.
        HPoint b = a, d = c;
        if (a.x == c.x) {
            b.y = c.y;
            d.y = a.y;
        } else {
            b.x = c.x;
            d.x = a.x;
        }
        float const points[] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
        int32_t const faces[] = {4, 0, 1, 2, 3};
        TC_Open_Segment_By_Key(model_->GetModelKey());
        TC_Insert_Shell(4, points, 5, faces);
        TC_Close_Segment();
    }

    TC_Key image_ = -1;
    std::unique_ptr<HBaseModel> model_;
    std::unique_ptr<HBaseView> view_;
};

void expect_point(HPoint const &got, HPoint const &want, std::string const &what)
{
    EXPECT_NEAR(got.x, want.x, 2e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 2e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 2e-3f) << what;
}

float distance(HPoint const &a, HPoint const &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(ReadjustTargetTest, TheTargetMovesAlongTheLineOfSightToWhatTheViewShows)
{
    struct Case {
        char const *what;
        HPoint position, target, up;
        HPoint corner_a, corner_c; // the one square of the model
        HPoint expected;           // worked out by hand: the target at the square's depth
    };
    Case const cases[] = {
        // Looking down +z from z = -5 at a square in the plane z = 2 that
        // fills the centre: the target goes from depth 5 to depth 7.
        {"a square behind the target", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {-1, -1, 2}, {1, 1, 2}, {0, 0, 2}},
        // The same square in front of the target: depth 5 to depth 4.
        {"a square before the target", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {-1, -1, -1}, {1, 1, -1}, {0, 0, -1}},
        // A line of sight beside the axis: the target keeps its x and y.
        {"a line of sight off the axis", {0.5f, -0.5f, -5}, {0.5f, -0.5f, 0}, {0, 1, 0}, {-2, -2, 3}, {2, 2, 3},
         {0.5f, -0.5f, 3}},
        // Looking down -x from x = 6 at a square in the plane x = -1.
        {"a camera on the x axis", {6, 0, 0}, {0, 0, 0}, {0, 1, 0}, {-1, -1, -1}, {-1, 1, 1}, {-1, 0, 0}},
        // Only a square near the window's corner (window x and y about
        // 0.8 under a field of 4): outside the centre's area, so the
        // whole window is searched; the target stays on its line of sight.
        {"only the corner shows something", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {1.4f, 1.4f, 1}, {1.8f, 1.8f, 1},
         {0, 0, 1}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        TC_Open_Segment_By_Key(model_->GetModelKey());
        TC_Flush_Contents(".", "geometry");
        TC_Close_Segment();
        insert_square(c.corner_a, c.corner_c);
        view_->SetCamera(c.position, c.target, c.up, 4, 4, "perspective");
        view_->ForceUpdate();

        HUtility::ReadjustTarget(view_.get());
        HCamera after;
        view_->GetCamera(&after);
        expect_point(after.target, c.expected, "the target");
        expect_point(after.position, c.position, "the position stays");
        expect_point(after.up_vector, c.up, "the up vector stays");
        // The angle of view stays, so the picture does not change: the
        // field grows with the distance to the target.
        float const scale = distance(c.expected, c.position) / distance(c.target, c.position);
        EXPECT_NEAR(after.field_width, 4 * scale, 1e-3f);
        EXPECT_NEAR(after.field_height, 4 * scale, 1e-3f);
        EXPECT_STREQ(after.projection, "perspective");
    }
}

TEST_F(ReadjustTargetTest, NothingToSelectLeavesTheCameraAsItWas)
{
    // The view's window space is not the scene: what lies there is not
    // looked at.
    TC_Open_Segment_By_Key(view_->GetViewKey());
    TC_Open_Segment("windowspace");
    float const across[] = {-1, 0, 0, 1, 0, 0};
    TC_Insert_Polyline(2, across);
    TC_Close_Segment();
    TC_Close_Segment();
    view_->SetCamera(HPoint(0, 0, -5), HPoint(0.25f, 0, 0), HPoint(0, 1, 0), 4, 4, "perspective");
    view_->ForceUpdate();
    HUtility::ReadjustTarget(view_.get());
    HCamera after;
    view_->GetCamera(&after);
    expect_point(after.target, HPoint(0.25f, 0, 0), "the target");
    expect_point(after.position, HPoint(0, 0, -5), "the position");

    // Nor does a view without a driver segment change anything.
    HUtility::ReadjustTarget(nullptr);
}

} // namespace
