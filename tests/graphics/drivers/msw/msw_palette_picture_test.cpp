// A GDI display on an 8-bit palette screen: its window placed and its
// colours allotted from the device, its colour cube loaded into the
// palette at the device's intensities, and a picture whose colours come
// through the palette the colour plan loads.
#include <cmath>
#include <string>

#include "msw_window_picture.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

class MswPaletteTest : public MswPictureTest {
protected:
    void SetUp() override
    {
        MswPictureTest::SetUp();
        gdi::set_display_mode(gdi::DisplayMode::Palette8);
    }
    void TearDown() override
    {
        TC_Reset_System();
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
    }

    /* Opens the 300 x 200 picture window at `segment` with the driver
     * options, a face and a window colour and a square in the middle,
     * updates it once as the program's focused window and answers its
     * display. */
    static tt_display *focused_display(const char *segment, const char *options)
    {
        open_picture_window(segment);
        TC_Set_Driver_Options(options);
        TC_Set_Color_By_Value("faces", "RGB", 0.6, 0.4, 0.2);
        TC_Set_Color_By_Value("windows", "RGB", 0.2, 0.4, 0.8);
        const float square[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        TC_Insert_Polygon(4, square);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(segment);
        if (!driver || !driver->display)
            return nullptr;
        TC_Update_Display();
        tt_msw_data *msw = msw_data(driver->display);
        if (!msw || !msw->window)
            return nullptr;
        // A palette realized in the foreground gets its own entries of
        // the system palette; in the background its colours fall to the
        // nearest entries already there. The focused window's palette is
        // realized in the foreground when the picture is drawn again.
        ui::set_focus(msw->window);
        TC_Open_Segment(segment);
        TC_Set_Color_By_Value("windows", "RGB", 0.2, 0.4, 0.8);
        TC_Close_Segment();
        TC_Update_Display();
        return driver->display;
    }
};

/* The window's 1-byte client surface as 0xRRGGBB values through the
 * colours of its indices. */
picture read_palette_window(platform::Handle window)
{
    picture p;
    std::shared_ptr<ui::Surface> surface = ui::client_surface(window, 1);
    if (!surface)
        return p;
    p.width = surface->width;
    p.height = surface->height;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            p.pixels.push_back(surface->index_colors[surface->pixels[static_cast<size_t>(y) * surface->stride + x]] &
                               0xFFFFFFu);
    return p;
}

bool same_entry(const gdi::PaletteEntry &e, int32_t red, int32_t green, int32_t blue)
{
    return e.red == red && e.green == green && e.blue == blue;
}

TEST_F(MswPaletteTest, TheWindowIsPlacedAndTheColoursAllottedFromTheDevice)
{
    tt_display *display = focused_display("?driver/msw/allotted", "fixed colors=216, no gamma correction");
    ASSERT_NE(display, nullptr);
    const tt_window_geometry &g = display->geometry;
    // The palette screen: 256 entries of which 20 are the system's static
    // colours, 10 at each end; the device's colours are the 236 between.
    EXPECT_EQ(display->device.color_count, 236);
    EXPECT_EQ(display->device.first_color_index, 10);
    EXPECT_EQ(g.allotted_colors, 236);
    EXPECT_EQ(g.first_fixed_color, 10);
    // 216 fixed colours: a 6 x 6 x 6 cube above the 20 left to the colour
    // plan, from index 10 + 20 = 30.
    EXPECT_EQ(g.cube_entries, 216);
    EXPECT_EQ(g.cube_start, 30);
    for (int32_t size : g.cube_sizes)
        EXPECT_EQ(size, 6);
    EXPECT_EQ(g.cube_strides[0], 36);
    EXPECT_EQ(g.cube_strides[1], 6);
    EXPECT_EQ(g.cube_strides[2], 1);
    EXPECT_NE(display->color_cube_allocated, 0);

    // The window: the subscreen's part of the device's pixels (the
    // desktop), minima floored, maxima floored + 0.99.
    const platform::Rect desktop = ui::desktop_rect();
    ASSERT_EQ(display->device.pixels[0], desktop.width());
    ASSERT_EQ(display->device.pixels[1], desktop.height());
    const double span_x = desktop.width() - 0.001, span_y = desktop.height() - 0.001;
    const double left = std::floor(span_x * (1 - 0.2929688) / 2), right = std::floor(span_x * (1 + 0.2929688) / 2);
    const double bottom = std::floor(span_y * (1 - 0.2604167) / 2), top = std::floor(span_y * (1 + 0.2604167) / 2);
    EXPECT_FLOAT_EQ(g.extents[0], static_cast<float>(left));
    EXPECT_FLOAT_EQ(g.extents[1], static_cast<float>(right + 0.99));
    EXPECT_FLOAT_EQ(g.extents[2], static_cast<float>(bottom));
    EXPECT_FLOAT_EQ(g.extents[3], static_cast<float>(top + 0.99));
    EXPECT_EQ(g.pixel_size[0], static_cast<int32_t>(right - left) + 1);
    EXPECT_EQ(g.pixel_size[1], static_cast<int32_t>(top - bottom) + 1);
}

TEST_F(MswPaletteTest, TheColourCubeIsInThePaletteAtTheDeviceIntensities)
{
    // Level i of 6 has the fraction i / 5 and the intensity of the
    // fraction x 255.99, truncated; with gamma correction the square root
    // of the fraction: sqrt(0.2) x 255.99 = 114.5, sqrt(0.4) x 255.99 =
    // 161.9, sqrt(0.6) x 255.99 = 198.3, sqrt(0.8) x 255.99 = 229.0.
    struct row {
        const char *options;
        int32_t levels[6];
    };
    const row rows[] = {
        {"fixed colors=216, no gamma correction", {0, 51, 102, 153, 204, 255}},
        {"fixed colors=216, gamma correction", {0, 114, 161, 198, 228, 255}},
    };
    int n = 0;
    for (const row &r : rows) {
        const std::string segment = "?driver/msw/cube" + std::to_string(n++);
        tt_display *display = focused_display(segment.c_str(), r.options);
        ASSERT_NE(display, nullptr) << r.options;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw->logical_palette, nullptr);
        ASSERT_EQ(display->geometry.cube_start, 30);
        // The palette the window draws with, as the picture's palette
        // synchronisation left it.
        gdi::PaletteEntry drawn[256] = {};
        ASSERT_EQ(gdi::get_palette_entries(msw->palette, 0, 256, drawn), 256u);
        int32_t wrong = 0;
        for (int32_t red = 0; red < 6; ++red)
            for (int32_t green = 0; green < 6; ++green)
                for (int32_t blue = 0; blue < 6; ++blue) {
                    const int32_t index = 30 + (red * 6 + green) * 6 + blue;
                    const int32_t R = r.levels[red], G = r.levels[green], B = r.levels[blue];
                    if (!same_entry(msw->logical_palette[index], R, G, B) || !same_entry(drawn[index], R, G, B))
                        ++wrong;
                }
        EXPECT_EQ(wrong, 0) << r.options;
        // Two entries spelled out: index 31 is blue level 1, index 66 red
        // level 1.
        EXPECT_TRUE(same_entry(drawn[31], 0, 0, r.levels[1])) << r.options;
        EXPECT_TRUE(same_entry(drawn[66], r.levels[1], 0, 0)) << r.options;
        TC_Delete_Segment(segment.c_str());
    }
}

TEST_F(MswPaletteTest, ThePictureShowsThePlannedColours)
{
    // The colour plan loads the face and window colours into palette
    // entries of their own; without gamma correction they are the
    // colours' own bytes: 0.6, 0.4, 0.2 -> 153, 102, 51 and 0.2, 0.4, 0.8
    // -> 51, 102, 204.
    for (const char *options : {"no gamma correction", "fixed colors=216, no gamma correction"}) {
        const std::string segment = std::string("?driver/msw/planned") + (options[0] == 'f' ? "cube" : "");
        tt_display *display = focused_display(segment.c_str(), options);
        ASSERT_NE(display, nullptr) << options;
        const picture p = read_palette_window(msw_data(display)->window);
        ASSERT_GT(p.width, 20);
        save_png(p, segment.substr(12) + "_palette.png");
        EXPECT_EQ(p.at(p.width / 2, p.height / 2), 0x996633u) << options;
        // The square spans half the window's height each way, 100 pixels.
        EXPECT_EQ(p.at(p.width / 2 + 40, p.height / 2 - 40), 0x996633u) << options;
        EXPECT_EQ(p.at(p.width / 2 + 60, p.height / 2), 0x3366CCu) << options;
        EXPECT_EQ(p.at(3, 3), 0x3366CCu) << options;
        EXPECT_EQ(p.at(p.width - 4, p.height - 4), 0x3366CCu) << options;
        TC_Delete_Segment(segment.c_str());
    }
}

} // namespace
