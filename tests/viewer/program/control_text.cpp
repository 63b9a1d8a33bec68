// A text as the window's controls draw it (see control_text.h).
#include "tests/viewer/program/control_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace {

// Both the drawn text and the grabbed window are judged here, so the two agree on what ink is. A
// position outside the image counts as not inked.
bool inked_at(platform::image::Image const &image, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= image.height)
        return false;
    uint8_t const *p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
    // The sum must stay under 330: a grey of 109 in each channel (327) is ink, one of 110 is not,
    // and pure red (255) is.
    return p[0] + p[1] + p[2] < 3 * kInkedBelow;
}

} // namespace

platform::image::Image control_text_picture(std::u16string const &text, bool bold)
{
    namespace gdi = platform::gdi;
    // Room is set aside by character count, not measured: "OK" gets 2 * 12 + 8 = 32 pixels by 24.
    int32_t const width = 12 * static_cast<int32_t>(text.size()) + 8, height = 24;
    platform::image::Image out;
    platform::Handle const dc = gdi::create_memory_dc(platform::kNullHandle);
    platform::Handle const bitmap = dc != platform::kNullHandle ? gdi::create_compatible_bitmap(dc, width, height)
                                                                : platform::kNullHandle;
    // The height set below comes to (768 + 36) / 72 = 11 in whole numbers, negated to -11; the 36
    // rounds to the nearest pixel.
    gdi::FontSpec spec;
    // The controls' rounding of points at 96 pixels per inch.
    spec.height = -((8 * 96 + 36) / 72);
    spec.face = "DejaVu Sans";
    platform::Handle const font = gdi::create_font(spec);
    if (bitmap != platform::kNullHandle && font != platform::kNullHandle) {
        platform::Handle const old_bitmap = gdi::select_object(dc, bitmap);
        platform::Handle const old_font = gdi::select_object(dc, font);
        gdi::fill_rect(dc, platform::Rect{0, 0, width, height}, gdi::stock_object(gdi::Stock::WhiteBrush));
        gdi::set_background_mode(dc, gdi::kTransparent);
        gdi::set_text_color(dc, platform::make_colorref(0, 0, 0));
        gdi::text_out(dc, 4, 4, text.data(), text.size());
        // The controls' bold: the text struck again a pixel to the right.
        if (bold)
            gdi::text_out(dc, 5, 4, text.data(), text.size());
        // The size is filled in only once the bitmap and the font exist, so a width of 0 tells the
        // caller that the drawing failed.
        out.width = uint32_t(width);
        out.height = uint32_t(height);
        out.rgba.assign(size_t(width) * height * 4, 255);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                platform::ColorRef const c = gdi::get_pixel(dc, x, y);
                int const sum = platform::colorref_red(c) + platform::colorref_green(c) + platform::colorref_blue(c);
                uint8_t *o = &out.rgba[(size_t(y) * width + x) * 4];
                // Smoothed edges become plain black or stay white by the same threshold inked_at
                // uses.
                if (sum < 3 * kInkedBelow)
                    o[0] = o[1] = o[2] = 0;
            }
        // The dc gets its former font and bitmap back before the ones made here are deleted.
        gdi::select_object(dc, old_font);
        gdi::select_object(dc, old_bitmap);
    }
    if (font != platform::kNullHandle)
        gdi::delete_object(font);
    if (bitmap != platform::kNullHandle)
        gdi::delete_object(bitmap);
    if (dc != platform::kNullHandle)
        gdi::delete_dc(dc);
    return out;
}

platform::Point find_control_text(platform::image::Image const &image, platform::image::Image const &text,
                                  platform::Rect box)
{
    // The box of the text's ink.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (int y = 0; y < int(text.height); ++y)
        for (int x = 0; x < int(text.width); ++x)
            if (inked_at(text, x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // A text without ink, such as an empty one or spaces, is found nowhere instead of matching
    // everywhere.
    if (right < 0)
        return platform::Point{-1, -1};
    int const w = right - left + 1, h = bottom - top + 1;
    // Missing and surplus ink count alike against this: a 20 x 9 box allows 180 / 40 = 4 wrong
    // pixels, a box under 40 pixels none.
    int const allowed = w * h / 40;
    // The right and bottom of box are exclusive, and the ink must fit wholly inside both box and
    // image. Rows are tried from the top, each from the left, and the first match wins.
    for (int y = std::max(0, box.top); y + h <= std::min<int>(box.bottom, int(image.height)); ++y)
        for (int x = std::max(0, box.left); x + w <= std::min<int>(box.right, int(image.width)); ++x) {
            int wrong = 0;
            for (int ty = 0; ty < h && wrong <= allowed; ++ty)
                for (int tx = 0; tx < w && wrong <= allowed; ++tx)
                    if (inked_at(text, left + tx, top + ty) != inked_at(image, x + tx, y + ty))
                        ++wrong;
            if (wrong <= allowed)
                return platform::Point{x, y};
        }
    return platform::Point{-1, -1};
}

bool control_text_shows(platform::image::Image const &picture, std::u16string const &text)
{
    // Only the regular weight is looked for.
    platform::image::Image const wanted = control_text_picture(text);
    if (wanted.width == 0 || picture.width == 0)
        return false;
    platform::Rect const whole{0, 0, int32_t(picture.width), int32_t(picture.height)};
    return find_control_text(picture, wanted, whole).x >= 0;
}
