// Generic device set-up: window extents and the subscreen, the colour
// allotment of a colour-mapped device with "first color" and "number of
// colors", the colour cube and its colour map entries, and the halftone
// fill patterns. Displays are made and started by the recording driver;
// its get_device_info describes the device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "../recording_driver.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/device_defaults.h"
#include "update/device_setup.h"
#include "update/display.h"
#include "update/halftone_patterns.h"

namespace {

struct device_description {
    int32_t color_mode = 0;  // colour-mapped
    int32_t colors = 256;
    int32_t first_usable = 0;
    int32_t pixels[2] = {640, 480};
    int32_t windowing_system = 0;
};

class DeviceSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Device_Setup_Test");
        rec_ = std::make_unique<recording_driver>();
    }
    void TearDown() override
    {
        rec_.reset();
        TC_Reset_System();
    }

    // A display on "/dev" with the driver options `options`, started,
    // its device described by `device`, the window placed.
    tt_display *start(const char *options, const device_description &device = {})
    {
        rec_->intercept(&tt_driver_actions::get_device_info, std::function<void(tt_display *)>([device](tt_display *d) {
                            d->device.color_mode = device.color_mode;
                            d->device.color_count = device.colors;
                            d->device.maximum_color_count = device.colors;
                            d->device.first_color_index = device.first_usable;
                            d->device.pixels[0] = device.pixels[0];
                            d->device.pixels[1] = device.pixels[1];
                            d->device.physical_size[0] = 32.0f;
                            d->device.physical_size[1] = 24.0f;
                            d->device.windowing_system = device.windowing_system;
                        }));
        tt_driver *driver = rec_->set_on("/dev");
        if (!driver || !driver->display)
            return nullptr;
        tt_display *display = driver->display;
        reset_device_defaults(display);
        if (options)
            TC_QSet_Driver_Options("/dev", options);
        if (send_driver_request(driver, DRIVER_REQUEST_START) != -1)
            return nullptr;
        compute_window_extents(display);
        return display;
    }

    std::unique_ptr<recording_driver> rec_;
};

TEST_F(DeviceSetupTest, AReversedSubscreenResetsToTheFullWindow)
{
    tt_display *display = start("subscreen=(0.5, 0.2, -1, 1)");
    ASSERT_NE(display, nullptr);
    const float full[4] = {-1, 1, -1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(display->options.subscreen[i], full[i]) << i;
    const tt_window_geometry &g = display->geometry;
    EXPECT_EQ(g.pixel_origin[0], 0);
    EXPECT_EQ(g.pixel_origin[1], 0);
    EXPECT_EQ(g.pixel_size[0], 640);
    EXPECT_EQ(g.pixel_size[1], 480);
    EXPECT_FLOAT_EQ(g.pixels_per_cm[0], 20.0f);
    EXPECT_FLOAT_EQ(g.size_cm[0], 32.0f);
    EXPECT_FLOAT_EQ(g.pixel_aspect_ratio, 1.0f);
}

TEST_F(DeviceSetupTest, ASubscreenPlacesTheWindowAndTheDriverInsetsShrinkIt)
{
    rec_->intercept(&tt_driver_actions::get_physical_info, std::function<void(tt_display *)>([](tt_display *d) {
                        d->window_insets[0] = 2;  // left
                        d->window_insets[1] = 3;  // right
                        d->window_insets[2] = 4;  // bottom
                        d->window_insets[3] = 5;  // top
                    }));
    tt_display *display = start("subscreen=(0, 1, -1, 0)");
    ASSERT_NE(display, nullptr);
    const tt_window_geometry &g = display->geometry;
    // The right half of the width and the lower half of the height, each
    // made smaller by the insets.
    EXPECT_EQ(g.pixel_origin[0], 319 + 2);
    EXPECT_EQ(g.pixel_origin[1], 0 + 4);
    EXPECT_EQ(g.pixel_size[0], 639 - 3 - (319 + 2) + 1);
    EXPECT_EQ(g.pixel_size[1], 239 - 5 - 4 + 1);

    // A subscreen beyond the device is kept only inside a windowing system.
    rec_.reset();
    TC_Reset_System();
    rec_ = std::make_unique<recording_driver>();
    display = start("subscreen=(-2, 1, -1, 1)");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->options.subscreen[0], -1.0f);
}

TEST_F(DeviceSetupTest, ColourAllotmentOfAColourMappedDevice)
{
    struct Case {
        const char *options;
        int32_t first_usable;
        int32_t first_fixed;
        int32_t colors;
    } cases[] = {
        {nullptr, 0, 0, 256},
        {"first color=200", 0, 200, 56},
        {"first color=255", 0, 255, 1},
        {"first color=256", 0, 0, 256},   // no colour left for it: the fixed colours move down
        {"first color=1000", 0, 0, 256},
        {"first color=2147483647", 0, 0, 256},
        {"first color=10", 16, 16, 240},  // never below the device's first usable index
        {"number of colors=64", 0, 0, 64},    // fits as it is
        {"number of colors=64, first color=250", 0, 192, 64},
        {"number of colors=1000", 0, 0, 256},
    };
    for (const Case &c : cases) {
        device_description device;
        device.first_usable = c.first_usable;
        device.colors = c.first_usable ? 240 : 256;
        tt_display *display = start(c.options, device);
        ASSERT_NE(display, nullptr) << (c.options ? c.options : "");
        EXPECT_EQ(display->geometry.first_fixed_color, c.first_fixed) << (c.options ? c.options : "");
        EXPECT_EQ(display->geometry.allotted_colors, c.colors) << (c.options ? c.options : "");
        rec_.reset();
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>();
    }
}

TEST_F(DeviceSetupTest, CubeChoice)
{
    tt_display *display = start(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->geometry.allotted_colors, 256);
    struct Case {
        int32_t sizes[3];
        int32_t request;
        int32_t count;
        int32_t levels[3];
    } cases[] = {
        {{0, 0, 0}, -1, 125, {5, 5, 5}},   // automatic: half the colours
        {{0, 0, 0}, 0, 0, {0, 0, 0}},      // no cube
        {{2, 2, 2}, 8, 8, {2, 2, 2}},
        {{4, 4, 2}, 32, 32, {4, 4, 2}},
        {{1, 4, 4}, 16, 8, {2, 2, 2}},     // a size below 2: a cube for the count
        {{0, 0, 0}, 300, 216, {6, 6, 6}},  // more than there are: what there is
        {{0, 0, 0}, 7, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        int32_t sizes[3] = {c.sizes[0], c.sizes[1], c.sizes[2]};
        EXPECT_EQ(choose_cube_size(display, sizes, c.request), c.count) << c.request;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sizes[i], c.levels[i]) << c.request << " channel " << i;
    }
    // A small map still gets the smallest cube.
    display->geometry.allotted_colors = 10;
    int32_t sizes[3] = {0, 0, 0};
    EXPECT_EQ(choose_cube_size(display, sizes, -1), 8);
}

TEST_F(DeviceSetupTest, ColourCubeFillsTheMapAndTheColourTable)
{
    tt_display *display = start(nullptr);
    ASSERT_NE(display, nullptr);
    // An automatic request makes a cube only for a segment that asks for one.
    rec_->clear();
    setup_color_cube(display);
    EXPECT_EQ(display->geometry.cube_entries, 0);
    EXPECT_EQ(display->color_cube_allocated, 0);
    EXPECT_TRUE(rec_->calls("set_color_map_entry").empty());

    display->driver_segment->contains |= CONTAINS_SPECIAL_DRAWING;
    setup_color_cube(display);
    const tt_window_geometry &g = display->geometry;
    EXPECT_EQ(g.cube_entries, 125);
    EXPECT_EQ(display->color_cube_allocated, -1);
    EXPECT_EQ(g.cube_start, 256 - 125);
    EXPECT_EQ(g.cube_strides[0], 25);
    EXPECT_EQ(g.cube_strides[1], 5);
    EXPECT_EQ(g.cube_strides[2], 1);
    EXPECT_EQ(g.cube_highest[0], 4);
    const auto entries = rec_->calls("set_color_map_entry");
    ASSERT_EQ(entries.size(), 125u);
    // Highest levels first; every cube index once.
    EXPECT_EQ(entries.front().i(3), 255);
    EXPECT_EQ(entries.front().f(0), 255.0);
    EXPECT_EQ(entries.back().i(3), 131);
    EXPECT_EQ(entries.back().f(0), 0.0);
    std::set<intptr_t> indices;
    for (const recorded_call &e : entries)
        indices.insert(e.i(3));
    EXPECT_EQ(indices.size(), 125u);
    // The colour table holds the cube's colours; the rest is unset.
    ASSERT_GE(display->color_table_count, 256);
    const float *mid = display->color_table + 3 * (131 + 2 * 25 + 1 * 5 + 4);
    EXPECT_FLOAT_EQ(mid[0], 0.5f);
    EXPECT_FLOAT_EQ(mid[1], 0.25f);
    EXPECT_FLOAT_EQ(mid[2], 1.0f);
    EXPECT_EQ(display->color_table[3 * 10], -1.0f);

    // "fixed colors" of 2, 2, 2: eight entries.
    TC_QSet_Driver_Options("/dev", "fixed colors=(2,2,2)");
    ASSERT_EQ(send_driver_request(display->driver, DRIVER_REQUEST_START), -1);
    compute_window_extents(display);
    rec_->clear();
    setup_color_cube(display);
    EXPECT_EQ(display->geometry.cube_entries, 8);
    EXPECT_EQ(rec_->calls("set_color_map_entry").size(), 8u);
}

TEST_F(DeviceSetupTest, FixedColoursPlacedHighKeepTheCubeInsideTheColourTable)
{
    // The cube lies above the first fixed colour: the table reaches it
    // (checked by the sanitizer as the entries are written).
    for (const char *options : {"first color=200", "first color=1000", "first color=240, fixed colors=(2,2,2)"}) {
        tt_display *display = start(options);
        ASSERT_NE(display, nullptr) << options;
        display->driver_segment->contains |= CONTAINS_SPECIAL_DRAWING;
        setup_color_cube(display);
        const tt_window_geometry &g = display->geometry;
        EXPECT_GT(g.cube_entries, 0) << options;
        EXPECT_LE(g.cube_start + g.cube_entries, display->color_table_count) << options;
        EXPECT_LE(g.cube_start + g.cube_entries, 256) << options;
        rec_.reset();
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>();
    }
}

TEST_F(DeviceSetupTest, HalftonePatterns)
{
    tt_display *display = start(nullptr);
    ASSERT_NE(display, nullptr);
    for (int form : {16, 8}) {
        if (form == 16)
            build_fill_patterns_16(display);
        else
            build_fill_patterns_8(display);
        EXPECT_EQ(display->fill_pattern_size, form);
        EXPECT_EQ(display->fill_pattern_row_width, form == 16 ? 1 : 0);
        const int bytes = form == 16 ? 32 : 8;
        auto level = [&](int l) { return static_cast<const uint8_t *>(display->fill_patterns[HALFTONE_FIRST_SLOT + l]); };
        auto count_bits = [&](const uint8_t *p) {
            int n = 0;
            for (int i = 0; i < bytes; ++i)
                n += __builtin_popcount(p[i]);
            return n;
        };
        for (int i = 0; i < bytes; ++i) {
            EXPECT_EQ(level(0)[i], 0x00) << form;
            EXPECT_EQ(level(64)[i], 0xFF) << form;
        }
        // Each level sets one more pixel of every 8 x 8 cell.
        for (int l = 0; l <= 64; ++l)
            EXPECT_EQ(count_bits(level(l)), l * form * form / 64) << form << " level " << l;
        // Level 1 sets the cell's first pixel: the first column is the
        // row's high bit.
        EXPECT_EQ(level(1)[0], 0x80);
        if (form == 16) {
            EXPECT_EQ(level(1)[1], 0x80);  // 0x8080: the first pixel of both cells of the row
        }
        // Named patterns: level 0 stands in for the last one.
        EXPECT_EQ(display->fill_patterns[16], display->fill_patterns[HALFTONE_FIRST_SLOT]);
        const auto *diagonal = static_cast<const uint8_t *>(display->fill_patterns[5]);
        if (form == 16) {
            EXPECT_EQ(diagonal[0], 0x03);  // 0x0003, low byte first
            EXPECT_EQ(diagonal[1], 0x00);
            EXPECT_EQ(diagonal[31], 0x80);  // 0x8001
        } else {
            EXPECT_EQ(diagonal[0], 0x80);
            EXPECT_EQ(diagonal[7], 0x01);
        }
    }
}

TEST_F(DeviceSetupTest, StoppingAnOpenWindowPlacesItOnceMore)
{
    tt_display *display = start("subscreen=(0.5, 0.2, -1, 1)");
    ASSERT_NE(display, nullptr);
    display->window_open = -1;
    display->options.subscreen[0] = 0.5f;  // reversed again
    display->options.subscreen[1] = 0.2f;
    display->geometry.pixel_size[0] = 0;
    ASSERT_EQ(send_driver_request(display->driver, DRIVER_REQUEST_STOP), -1);
    EXPECT_EQ(display->options.subscreen[1], 1.0f);
    EXPECT_EQ(display->geometry.pixel_size[0], 640);
}

} // namespace
