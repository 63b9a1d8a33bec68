// What the window drivers share: location events from window pixels and
// the subscreen kept in step with a resized window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../opengl/opengl_image_fixture.h"
#include "common/driver_window.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "update/input_events.h"

namespace {

TEST(DriverWindowLocations, AWindowOnePixelLongAnswersTheMiddleOfThatAxis)
{
    TC_Reset_System();
    enter_routine("Driver_Window_Test");
    tt_display display{};
    tt_driver driver{};
    display.driver = &driver;
    struct row {
        int32_t width, height, x, y;
        float wx, wy;
    };
    const row rows[] = {
        {1, 1, 0, 0, 0.0f, 0.0f},
        {1, 481, 0, 480, 0.0f, 1.0f},
        {641, 1, 0, 0, -1.0f, 0.0f},
        {641, 481, 640, 0, 1.0f, -1.0f},  // 2.0001 - 1 clamped
        {0, 0, 3, 3, 0.0f, 0.0f},
    };
    for (const row &r : rows) {
        display.geometry.pixel_size[0] = r.width;
        display.geometry.pixel_size[1] = r.height;
        record_location_event(&display, 1, r.x, r.y);
        EXPECT_FALSE(std::isnan(driver.locater_x)) << r.width;
        EXPECT_FALSE(std::isnan(driver.locater_y)) << r.height;
        EXPECT_FLOAT_EQ(driver.locater_x, r.wx) << r.width << " x " << r.height;
        EXPECT_FLOAT_EQ(driver.locater_y, r.wy) << r.width << " x " << r.height;
        EXPECT_EQ(driver.locater_kind, LOCATION_STILL_DOWN);
    }
    TC_Reset_System();
}

class DriverWindowResizeTest : public gltest::OpenGLImageTest {};

/* The driver options text of a display's segment. */
std::string driver_options_of(const std::string &segment)
{
    char options[1024] = {};
    TC_Open_Segment(segment.c_str());
    TC_Show_Driver_Options(options);
    TC_Close_Segment();
    return options;
}

TEST_F(DriverWindowResizeTest, AResizeThatMovesNoSubscreenValueSetsNoOptionButMarksTheSegment)
{
    gltest::image_display &d = open(64, 48);
    ASSERT_NE(d.display, nullptr);
    tt_display *display = d.display;
    const std::string before = driver_options_of(d.segment);
    ASSERT_EQ(before.find("subscreen="), std::string::npos) << before;

    // A screen of 100001 pixels: one pixel more moves an edge by 2e-5.
    tt_device_info &device = display->device;
    device.extents[0] = device.extents[2] = 0.0f;
    device.extents[1] = device.extents[3] = 100000.0f;
    device.pixels[0] = device.pixels[1] = 100001;
    std::memset(display->window_insets, 0, sizeof display->window_insets);
    tt_window_geometry &g = display->geometry;
    g.extents[0] = g.extents[2] = 1000.0f;
    const int32_t width = g.pixel_size[0], height = g.pixel_size[1];
    ASSERT_GT(width, 1);
    // The subscreen the display has: its window at the old size.
    const float nudge = 0.1f / 100001.0f;
    auto edge = [&](float pixel) { return pixel * 2.0f / 100000.0f - 1.0f + nudge; };
    display->options.subscreen[0] = edge(1000.0f);
    display->options.subscreen[1] = edge(1000.0f + static_cast<float>(width - 1));
    display->options.subscreen[2] = edge(1000.0f);
    display->options.subscreen[3] = edge(1000.0f + static_cast<float>(height - 1));

    // The update counts as running, so the marks stay to be seen.
    display->driver->state |= DRIVER_UPDATING;
    display->driver_segment->header.change_flags = 0;
    subscreen_resized(display, width, height);  // one pixel wider and higher
    const uint32_t marks = display->driver_segment->header.change_flags;
    display->driver->state &= ~DRIVER_UPDATING;
    EXPECT_EQ(marks & 0x10001010u, 0x10001010u);
    EXPECT_EQ(driver_options_of(d.segment), before);

    // Ten pixels more moves the right edge by 2e-4: the option is written.
    display->driver->state |= DRIVER_UPDATING;
    subscreen_resized(display, width + 9, height - 1);
    display->driver->state &= ~DRIVER_UPDATING;
    EXPECT_NE(driver_options_of(d.segment).find("subscreen="), std::string::npos);
    display->repeat_update[0] = display->repeat_update[1] = 0;
}

} // namespace
