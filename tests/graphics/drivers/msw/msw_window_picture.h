// Reading an own window's picture back in the GDI driver's tests: the
// client surface as 0xRRGGBB values and a PNG of it for a look; the
// fixture and the window of the picture tests (a 300 x 200 own window
// on the headless backend in true colour).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

/* The client surface of a window as 0xRRGGBB values, top row first. */
struct picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

/* The window's client surface now; an empty picture when it has none. */
inline picture read_window(platform::Handle window)
{
    picture p;
    std::shared_ptr<platform::ui::Surface> surface = platform::ui::client_surface(window, 4);
    if (!surface)
        return p;
    p.width = surface->width;
    p.height = surface->height;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t *px = surface->pixels.data() + static_cast<size_t>(y) * surface->stride + 4 * x;
            p.pixels.push_back(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]);
        }
    return p;
}

/* Writes the picture as a PNG named `name` in the current folder. */
inline void save_png(const picture &p, const std::string &name)
{
    platform::image::Image image;
    image.width = static_cast<uint32_t>(p.width);
    image.height = static_cast<uint32_t>(p.height);
    for (uint32_t c : p.pixels) {
        image.rgba.push_back(static_cast<uint8_t>(c >> 16));
        image.rgba.push_back(static_cast<uint8_t>(c >> 8));
        image.rgba.push_back(static_cast<uint8_t>(c));
        image.rgba.push_back(255);
    }
    platform::image::save_file(image, platform::image::Format::Png, name);
}

/* The box of the pixels that are not the background colour. */
struct ink_box {
    int32_t count = 0;
    int32_t left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

inline ink_box ink_of(const picture &p, uint32_t background = 0x000000)
{
    ink_box box;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.at(x, y) != background) {
                ++box.count;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

/* A picture test: the headless backend in true colour, the system reset
 * before and after. `Base` is ::testing::Test or a parameterised test. */
template <class Base = ::testing::Test>
class MswPictureFixture : public Base {
protected:
    void SetUp() override
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        platform::gdi::set_display_mode(platform::gdi::DisplayMode::TrueColor);
        TC_Reset_System();
    }
    void TearDown() override { TC_Reset_System(); }
};
using MswPictureTest = MswPictureFixture<>;

/* Opens the driver segment of a 300 x 200 own window without frame,
 * border, control area or double buffering; the caller fills and closes
 * it. */
inline void open_picture_window(const char *segment)
{
    TC_Open_Segment(segment);
    TC_Set_Driver_Options("no border, no control area, no update interrupts, no double-buffering, "
                          "subscreen=(-0.2929688,0.2929688,-0.2604167,0.2604167)");
    TC_Set_Window_Frame("off");
}

/* Updates the display of the (closed) segment and answers its window's
 * picture, also written as `png`; an empty picture, a failure said, where
 * there is no display. */
inline picture updated_window(const char *segment, const char *png)
{
    tt_driver *driver = find_started_driver(segment);
    EXPECT_NE(driver, nullptr);
    if (!driver || !driver->display)
        return picture{};
    TC_Update_Display();
    tt_msw_data *msw = msw_data(driver->display);
    EXPECT_NE(msw, nullptr);
    if (!msw)
        return picture{};
    const picture p = read_window(msw->window);
    save_png(p, png);
    return p;
}
