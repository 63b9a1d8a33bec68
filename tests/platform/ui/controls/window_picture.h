// The picture of a window as the screen shows it: its client area with the
// shown windows inside it drawn over it, read back pixel by pixel from each
// window's DC. Shared by the tests that write the pictures of controls and
// dialogs beside the test program; with them, the encoded pictures such
// tests give controls as resources.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"

namespace ctltest {

using namespace platform;
using namespace platform::ui;

/* Copies the client pixels of window and of every shown window inside it
 * into img, whose top left is the screen point origin; a window inside
 * another is drawn after it, so over it. */
inline void compose(Handle window, Point origin, image::Image &img)
{
    if (!is_window_visible(window))
        return;
    Rect r;
    get_client_rect(window, r);
    Point at{0, 0};
    client_to_screen(window, at);
    Handle dc = gdi::get_dc(window);
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x) {
            int32_t ix = at.x - origin.x + x, iy = at.y - origin.y + y;
            if (ix < 0 || iy < 0 || ix >= int32_t(img.width) || iy >= int32_t(img.height))
                continue;
            ColorRef c = gdi::get_pixel(dc, x, y);
            uint8_t *p = &img.rgba[(size_t(iy) * img.width + size_t(ix)) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    gdi::release_dc(window, dc);
    for (Handle c : get_children(window))
        compose(c, origin, img);
}

/* The picture of window's client area with the windows inside it, as they
 * are painted now (the caller pumps the pending paints first); pixels no
 * shown window covers stay transparent black. */
inline image::Image window_picture(Handle window)
{
    Rect r;
    get_client_rect(window, r);
    image::Image img;
    img.width = uint32_t(r.width());
    img.height = uint32_t(r.height());
    img.rgba.assign(size_t(img.width) * img.height * 4, 0);
    Point origin{0, 0};
    client_to_screen(window, origin);
    compose(window, origin, img);
    return img;
}

/* An encoded PNG of w x h pixels, each from colour(x, y) (0x00BBGGRR;
 * alpha 255). */
inline std::vector<uint8_t> encoded_png(int w, int h, const std::function<ColorRef(int, int)> &colour)
{
    image::Image img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ColorRef c = colour(x, y);
            uint8_t *p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    std::vector<uint8_t> out;
    image::encode(img, image::Format::Png, out);
    return out;
}

} // namespace ctltest
