// Sizes in device units for each unit kind, and the whole-pixel window
// rectangle fitted into a display area.
#include <cmath>

#include "attributes/cameras.h"
#include "attributes/size_units.h"
#include "database/pathnames.h"
#include "update/device_units.h"
#include "draw_context_fixture.h"

namespace {

// Sizes go straight through size_to_device_units and come back as a float plus a success flag,
// while windows go in as extents and come back as changes to the display and context records. Both
// fixtures build on DrawContextTest, whose SetUp must run first because it creates the display and
// context they fill in. A service may answer a different context, so each answer goes through
// take(), and context_ must be read again afterwards. The expected numbers follow from the
// geometry each fixture sets by hand.
class DeviceUnitsTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        // The two densities differ so that a result shows which axis was used: points scale by the
        // vertical 40.
        display_->geometry.pixels_per_cm[0] = 30.0f;
        display_->geometry.pixels_per_cm[1] = 40.0f;
        display_->geometry.pixel_size[1] = 480;
        display_->geometry.pixel_aspect_ratio = 1.0f;
        // A window of 200 by 100 pixels.
        take(modify_extent_rendition(context_));
        // Pixel extents include both ends, so 0 to 199 is 200 pixels and 0 to 99 is 100; the
        // aspect below is 100 / 200.
        int32_t pixels[4] = {0, 199, 0, 99};
        std::copy(pixels, pixels + 4, context_->extent->pixel_extents);
        context_->extent->pixel_aspect = 0.5f;
    }

    float size(int32_t kind, double value, float reference = 0, int32_t half = 0, int32_t *ok = nullptr)
    {
        return size_to_device_units(context_, kind, value, reference, half, ok);
    }

    /* Puts a camera of the given field and projection into the context
     * for the test's duration (the part's own camera is put back). */
    void use_camera(float width, float height, int32_t projection)
    {
        // The transform part is modified first, so the camera pointer is swapped in the part
        // context_ holds afterwards. Call this once per test: a second call would save &camera_ as
        // the camera to put back.
        take(modify_transform_rendition(context_));
        camera_ = tt_camera{};
        camera_.field_width = width;
        camera_.field_height = height;
        camera_.aspect = height / width;
        camera_.projection = projection;
        saved_ = context_->transform->camera;
        context_->transform->camera = &camera_;
    }

    // camera_ is a member of the fixture, so the context must let go of it before the base class
    // frees the context. The test on the pointer matters because saved_ stays null when use_camera
    // was not called.
    void TearDown() override
    {
        if (context_->transform->camera == &camera_)
            context_->transform->camera = saved_;
        DrawContextTest::TearDown();
    }

    tt_camera camera_{};
    tt_camera *saved_ = nullptr;
};

TEST_F(DeviceUnitsTest, EachKindScalesItsOwnWay)
{
    int32_t ok = 0;
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_PIXELS, 7, 0, 0, &ok), 7.0f);
    EXPECT_EQ(ok, -1);
    // 12 points at 40 pixels per cm give about 16.9 pixels.
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_POINTS, 12), 12 * 40 * 0.035281304f);
    // Half of the display's 480 pixel height; the window kind below takes half of the window's 100
    // instead.
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_SUBSCREEN, 0.5), 240.0f);
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WINDOW, 0.5), 50.0f);
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_PERCENT, 50, 8), 4.0f);
    EXPECT_FLOAT_EQ(size(SIZE_KIND_REFERENCE, 1.5, 8), 12.0f);
}

TEST_F(DeviceUnitsTest, KindsOutsideTheTableAnswerTen)
{
    for (int32_t kind : {0, 9, -1, 100}) {
        // Starts at the success value, so reading 0 proves that the call wrote it.
        int32_t ok = -1;
        EXPECT_EQ(size(kind, 3, 5, 0, &ok), 10.0f) << kind;
        EXPECT_EQ(ok, 0) << kind;
    }
    EXPECT_EQ(size(9, 3), 10.0f);  // ok may be absent
}

TEST_F(DeviceUnitsTest, CameraRelativeSizesFollowTheField)
{
    // The 200 x 100 window is wide (aspect 0.5) against a square camera.
    use_camera(4, 4, PROJECTION_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WORLD, 1), 25.0f);   // 1 / 4 of 100 pixels high
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_OBJECT, 2), 50.0f);
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WORLD, 1, 0, 1), 50.0f);  // half size: 0.5 of the height

    // A tall window: the width decides, unless the camera is stretched.
    std::copy_n(std::array<int32_t, 4>{0, 99, 0, 199}.data(), 4, context_->extent->pixel_extents);
    // Kept in step with the extents by hand: 200 / 100.
    context_->extent->pixel_aspect = 2.0f;
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WORLD, 1), 25.0f);   // 1 / 4 of 100 pixels wide
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WORLD, 1, 0, 1), 50.0f);
    camera_.projection = PROJECTION_STRETCHED;
    // Stretching makes the height decide even in a tall window.
    EXPECT_FLOAT_EQ(size(SIZE_UNIT_WORLD, 1), 50.0f);   // 1 / 4 of 200 pixels high

    // The camera is still stretched here, so the field height is the divisor; a zero height gives
    // size 0 and a cleared flag.
    int32_t ok = -1;
    camera_.field_height = 0;
    EXPECT_EQ(size(SIZE_UNIT_WORLD, 1, 0, 0, &ok), 0.0f);
    EXPECT_EQ(ok, 0);
}

class WindowExtentTest : public DrawContextTest {
protected:
    // Takes left, right, bottom, top. The fit writes its result into the same array, so
    // rectangle() gives the area before fit() and the fitted window after it.
    void area(float x0, float x1, float y0, float y1)
    {
        float e[4] = {x0, x1, y0, y1};
        std::copy(e, e + 4, display_->geometry.extents);
        display_->geometry.pixel_aspect_ratio = 1.0f;
        display_->geometry.pixels_per_cm[0] = display_->geometry.pixels_per_cm[1] = 10.0f;
    }
    void window(float left, float right, float bottom, float top)
    {
        take(modify_extent_rendition(context_));
        float e[4] = {left, right, bottom, top};
        std::copy(e, e + 4, context_->extent->extents);
    }
    void fit() { take(compute_window_pixel_extent(context_)); }
    const float *rectangle() const { return display_->geometry.extents; }
};

TEST_F(WindowExtentTest, EdgesEndInPointNineNineAndWidthsCountBoth)
{
    area(0, 100, 0, 100);
    window(-1, 1, -1, 1);
    display_->geometry.origin_fixed = 1;
    fit();
    EXPECT_EQ(rectangle()[0], 0.0f);
    EXPECT_FLOAT_EQ(rectangle()[1], 100.99f);
    EXPECT_FLOAT_EQ(rectangle()[3], 100.99f);
    // 100.99 - 0 + 1 is 101.99, cut to 101 pixels; at 10 pixels per cm that makes 10.1 cm.
    EXPECT_EQ(display_->geometry.pixel_size[0], static_cast<int32_t>(rectangle()[1] - rectangle()[0] + 1));
    EXPECT_EQ(display_->geometry.pixel_size[0], 101);
    EXPECT_FLOAT_EQ(display_->geometry.size_cm[0], 10.1f);
    EXPECT_EQ(context_->extent->pixel_extents[1], 100);
    EXPECT_EQ(context_->extent->visible_pixel_extents[3], 100);
}

TEST_F(WindowExtentTest, SquareAreaKeepsTheWindowsProportions)
{
    // Window coordinates run from -1 to 1 across the area, so -0.5 falls at a quarter, 25, and 0.5
    // at 75, plus the 0.99.
    area(0, 100, 0, 100);
    window(-0.5f, 0.5f, -0.5f, 0.5f);
    display_->geometry.origin_fixed = 1;
    fit();
    EXPECT_EQ(rectangle()[0], 25.0f);
    EXPECT_FLOAT_EQ(rectangle()[1], 75.99f);
    EXPECT_EQ(rectangle()[2], 25.0f);
    EXPECT_FLOAT_EQ(rectangle()[3], 75.99f);
}

TEST_F(WindowExtentTest, WideAreaStretchesTheWindowAcross)
{
    area(0, 200, 0, 100);
    window(-1, 1, -1, 1);
    display_->geometry.origin_fixed = 1;
    fit();
    EXPECT_EQ(rectangle()[0], 0.0f);
    EXPECT_FLOAT_EQ(rectangle()[1], 200.99f);
    EXPECT_EQ(rectangle()[2], 0.0f);
    EXPECT_FLOAT_EQ(rectangle()[3], 100.99f);
    EXPECT_FLOAT_EQ(context_->extent->pixel_aspect, 100.0f / 200.0f);
}

TEST_F(WindowExtentTest, OversizeWindowIsScaledToTouchTheArea)
{
    area(0, 100, 0, 100);
    // Four units wide where two fit: both axes are halved, leaving -1 to 1 across and -0.5 to 0.5
    // up, hence 25 to 75.
    window(-2, 2, -1, 1);
    display_->geometry.origin_fixed = 1;
    fit();
    EXPECT_EQ(rectangle()[0], 0.0f);            // touches the left
    EXPECT_FLOAT_EQ(rectangle()[1], 100.99f);   // and the right edge, never beyond
    EXPECT_EQ(rectangle()[2], 25.0f);
    EXPECT_FLOAT_EQ(rectangle()[3], 75.99f);
}

// Here origin_fixed keeps the zero of the pool record. The bottom edge lies a quarter up the area,
// 20 + 25 = 45, and moves into pixel_origin, while the context's extents count from 0.
TEST_F(WindowExtentTest, OriginIsRecordedAndExtentsStartAtZero)
{
    area(10, 110, 20, 120);
    window(-1, 1, -0.5f, 0.5f);
    display_->geometry.pixel_aspect_ratio = 2.0f;
    fit();
    EXPECT_EQ(display_->geometry.pixel_origin[0], 10);
    EXPECT_EQ(display_->geometry.pixel_origin[1], 45);
    EXPECT_EQ(context_->extent->extents[0], 0.0f);
    EXPECT_FLOAT_EQ(context_->extent->extents[1], 100.99f);
    EXPECT_EQ(context_->extent->pixel_extents[3], 50);
    // 50 high by 100 wide, times the display's pixel ratio of 2, gives 1.
    EXPECT_FLOAT_EQ(context_->extent->pixel_aspect, 50.0f / 100.0f * 2.0f);
    EXPECT_EQ(context_->extent->flags & (EXTENT_FRAMED | EXTENT_OUTSIDE_PARENT), 0u);
}

TEST_F(WindowExtentTest, DriverSegmentWindowsGetFrameExtents)
{
    area(0, 100, 0, 100);
    window(-1, 1, -1, 1);
    display_->driver_segment = find_one_segment("/scene");
    fit();
    // The visible extents reach one frame width, 4, beyond the 0 to 100 pixels on either side.
    EXPECT_EQ(context_->extent->visible_extents[0], -4.0f);
    EXPECT_EQ(context_->extent->visible_extents[1], 104.0f);
    EXPECT_EQ(display_->geometry.frame_width, 4.0f);
    display_->driver_segment = nullptr;
}

} // namespace
