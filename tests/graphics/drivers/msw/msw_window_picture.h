// Reading an own window's picture back in the GDI driver's tests: the
// client surface as 0xRRGGBB values and a PNG of it for a look.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"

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
