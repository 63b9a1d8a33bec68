// One rule for face patterns on every path that draws them, read back by
// pixels: the GDI driver's brushes, the OpenGL driver's polygon stipples
// and the image rows patterned in software (the default image routine
// handing its rows to either driver). A pattern's set pixels take the
// contrast colour over the face colour; a user pattern (code 127) lies in
// tiles from the device's bottom-left pixel with its rows running from the
// top of a tile down (from the bottom up when flipped), and its modes draw
// only its set pixels (1) or only its clear ones (2). The user pattern is
// asymmetric both ways, so a path that mirrors its rows or columns, or lays
// its tiles from another corner, draws other pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../msw/msw_draw_fixture.h"
#include "../opengl/opengl_image_fixture.h"
#include "geometry/image.h"
#include "update/halftone_patterns.h"

namespace {

constexpr int32_t SLASH_PATTERN = 6;
constexpr int32_t USER_PATTERN = 127;

/* The user pattern, its rows from the top: an L in the top-left corner and
 * one pixel in the bottom-right one. */
constexpr int32_t kSide = 4;
const uint8_t kBits[kSide * kSide] = {
    1, 1, 0, 0,  //
    1, 0, 0, 0,  //
    0, 0, 0, 0,  //
    0, 0, 0, 1,  //
};

/* Whether the user pattern sets device pixel (x, y), y counted upwards:
 * tiles from the bottom-left pixel, so the top row of a tile is the one at
 * y = 3 (mod 4). */
bool user_set(int32_t x, int32_t y, bool flipped)
{
    const int32_t from_bottom = ((y % kSide) + kSide) % kSide;
    const int32_t row = flipped ? from_bottom : kSide - 1 - from_bottom;
    return kBits[row * kSide + ((x % kSide) + kSide) % kSide] != 0;
}

struct pattern_case {
    const char *name;
    int32_t pattern;  // SLASH_PATTERN or USER_PATTERN
    int32_t mode;     // the user pattern's mode
    bool flipped;
};

const pattern_case kCases[] = {
    {"slash", SLASH_PATTERN, 0, false},
    {"user", USER_PATTERN, 0, false},
    {"user_flipped", USER_PATTERN, 0, true},
    {"user_set_only", USER_PATTERN, 1, false},
    {"user_clear_only", USER_PATTERN, 2, true},
};

/* What a pixel of a patterned area must be: the contrast colour on set
 * pixels, the face colour on clear ones, or what lay there before where
 * the mode leaves a pixel undrawn. */
enum class expect { contrast, face, untouched };

expect expected(const pattern_case &c, bool set)
{
    if (c.pattern == USER_PATTERN && c.mode == 1 && !set)
        return expect::untouched;
    if (c.pattern == USER_PATTERN && c.mode == 2 && set)
        return expect::untouched;
    return set ? expect::contrast : expect::face;
}

/* Gives the rendition's face part the case's pattern, the face colour and
 * the contrast colour. */
void set_pattern(tt_net_rendition *&rendition, tt_display *display, const pattern_case &c, uint32_t face,
                 uint32_t contrast)
{
    rendition = modify_face_rendition(rendition);
    tt_face_rendition *part = rendition->face;
    part->front_color = face;
    part->contrast_color = contrast;
    part->pattern = c.pattern;
    release_pixel_block(part->user_pattern);
    part->user_pattern = nullptr;
    if (c.pattern == USER_PATTERN) {
        part->user_pattern = new_pixel_block(kSide, kSide);
        std::memcpy(part->user_pattern->data, kBits, sizeof kBits);
        part->user_pattern_mode = c.mode;
        part->user_pattern_flipped = c.flipped ? 1 : 0;
        part->user_pattern_level = 0;
    }
    part->serial = next_rendition_serial(display);
}

/* Checks every pixel of the box (y counted upwards) against the case,
 * `set` saying which pixels the pattern sets; names the first wrong ones. */
void expect_pattern(const char *where, const pattern_case &c, int32_t left, int32_t right, int32_t bottom,
                    int32_t top, const std::function<bool(int32_t, int32_t)> &set,
                    const std::function<uint32_t(int32_t, int32_t)> &pixel, uint32_t contrast, uint32_t face,
                    uint32_t untouched)
{
    int32_t wrong = 0, contrasts = 0, faces = 0;
    for (int32_t y = bottom; y <= top; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const expect e = expected(c, set(x, y));
            const uint32_t want = e == expect::contrast ? contrast : e == expect::face ? face : untouched;
            const uint32_t got = pixel(x, y);
            contrasts += got == contrast ? 1 : 0;
            faces += got == face ? 1 : 0;
            if (got != want && ++wrong <= 4)
                ADD_FAILURE() << where << " " << c.name << ": pixel " << x << ", " << y << " is " << std::hex << got
                              << ", not " << want;
        }
    EXPECT_EQ(wrong, 0) << where << " " << c.name;
    // Both colours of the case show, so a picture of one colour cannot pass.
    if (!(c.pattern == USER_PATTERN && c.mode == 2))
        EXPECT_GT(contrasts, 0) << where << " " << c.name;
    if (!(c.pattern == USER_PATTERN && c.mode == 1))
        EXPECT_GT(faces, 0) << where << " " << c.name;
}

/* Draws the case on a 64 x 64 display: the face over the left half
 * (blue, its pattern green), then the image rows over the right half (blue
 * pixels, the pattern in green); `between` runs in between. The colours
 * are device words (bytes blue, green, red, alpha). */
void draw_case(tt_net_rendition *&rendition, tt_display *display, const pattern_case &c, uint32_t blue,
               uint32_t green, const std::function<void()> &between)
{
    set_pattern(rendition, display, c, blue, green);
    const tt_dc_point quad[4] = {{0, 0, 0}, {31, 0, 0}, {31, 63, 0}, {0, 63, 0}};
    display->own_actions.draw_dc_polygon(rendition, 4, quad);
    between();
    std::vector<uint32_t> pixels(32, blue);
    std::vector<const void *> rows(64, pixels.data());
    const tt_dc_point upper_left{32, 63, 0}, lower_right{63, 0, 0};
    display->actions->draw_dc_image(rendition, &upper_left, &lower_right, 0, IMAGE_BGRA, 32 * 4, rows.data(),
                                    reinterpret_cast<const void *>(intptr_t{c.pattern}), &green, nullptr);
}

/* ---- the GDI driver ---- */

class MswFillPatternTest : public mswtest::MswDrawTest {};

TEST_F(MswFillPatternTest, BrushesAndImageRowsFollowTheOneRule)
{
    using namespace mswtest;
    for (const pattern_case &c : kCases) {
        SCOPED_TRACE(c.name);
        test_display &d = open(64, 64);
        build_fill_patterns_8(d.display);  // as the driver's start does
        d.clear(kWhite);
        draw_case(d.rendition, d.display, c, 0xFF0000FFu, 0xFF00FF00u, [&] { msw_flush_batch(d.msw, true); });
        d.save_png(std::string("msw_fill_pattern_") + c.name);

        // The GDI 8 x 8 "/" hatch from the bitmap's top: x = y (mod 8) on
        // a 64-pixel-high bitmap, on the brush and the image rows alike.
        auto set = [&](int32_t x, int32_t y) {
            return c.pattern == USER_PATTERN ? user_set(x, y, c.flipped) : ((x - y) % 8 + 8) % 8 == 0;
        };
        auto pixel = [&](int32_t x, int32_t y) { return uint32_t{d.pixel(x, y)}; };
        // GDI leaves a polygon's right and bottom edge out.
        expect_pattern("GDI brush", c, 1, 30, 1, 62, set, pixel, kGreen, kBlue, kWhite);
        expect_pattern("image rows on GDI", c, 32, 63, 0, 63, set, pixel, kGreen, kBlue, kWhite);
    }
}

/* ---- the OpenGL driver ---- */

class OpenGLFillPatternTest : public gltest::OpenGLImageTest {};

TEST_F(OpenGLFillPatternTest, StipplesAndImageRowsFollowTheOneRule)
{
    using namespace gltest;
    for (const pattern_case &c : kCases) {
        SCOPED_TRACE(c.name);
        image_display &d = open(64, 64);
        d.begin();
        image_display::clear_white();
        draw_case(d.rendition, d.display, c, kDeviceBlue, kDeviceGreen, [] {});
        d.finish();
        d.save_png(std::string("opengl_fill_pattern_") + c.name);

        // The GL 16 x 16 "/" hatch from the window's bottom: y - x = 0 or
        // 1 (mod 16), on the stipple and the image rows alike.
        auto set = [&](int32_t x, int32_t y) {
            return c.pattern == USER_PATTERN ? user_set(x, y, c.flipped) : ((y - x) % 16 + 16) % 16 <= 1;
        };
        auto pixel = [&](int32_t x, int32_t y) { return d.pixel(x, y); };
        expect_pattern("GL stipple", c, 1, 30, 1, 62, set, pixel, kGreen, kBlue, kWhite);
        expect_pattern("image rows on GL", c, 32, 63, 0, 63, set, pixel, kGreen, kBlue, kWhite);
    }
}

} // namespace
