// The "/" hatch (face pattern 6) in the GDI driver, read back by pixels:
// a hatched face through the driver's pattern brush (a memory bitmap and
// a whole scene on the own window) and an image row patterned in software
// (the default image routine handing its rows to the driver). Every path
// must draw strokes that rise to the right; a mirrored column or row order
// makes them fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "msw_draw_fixture.h"
#include "msw_window_picture.h"
#include "geometry/image.h"
#include "update/halftone_patterns.h"

namespace {

constexpr int32_t SLASH_PATTERN = 6;

/* The strokes of a hatch picture: of the pixels `inked` says are pattern
 * pixels inside the box (left, right, bottom, top, y counted upwards) whose
 * neighbours up-right and up-left lie inside too, how many continue up to
 * the right and how many up to the left. */
struct strokes {
    int32_t inked = 0, rising = 0, falling = 0;
};

strokes count_strokes(int32_t left, int32_t right, int32_t bottom, int32_t top,
                      const std::function<bool(int32_t, int32_t)> &inked)
{
    strokes s;
    for (int32_t y = bottom; y < top; ++y)
        for (int32_t x = left + 1; x < right; ++x) {
            if (!inked(x, y))
                continue;
            ++s.inked;
            s.rising += inked(x + 1, y + 1) ? 1 : 0;
            s.falling += inked(x - 1, y + 1) ? 1 : 0;
        }
    return s;
}

/* The 8 x 8 "/" rows from the top are 01 02 04 08 10 20 40 80, the first
 * column the high bit: pattern row r sets column 7 - r. A brush is laid
 * from the bitmap's top-left pixel, so GDI pixel (gx, gy) is set when
 * gx + gy = 7 (mod 8); on a 64-pixel-high bitmap with y counted upwards
 * (gy = 63 - y) that is x = y (mod 8). The image rows read the same table
 * with the display's flip flag: pattern row 7 - (y mod 8), which sets the
 * same pixels. */
bool slash_pixel(int32_t x, int32_t y)
{
    return ((x - y) % 8 + 8) % 8 == 0;
}

class MswHatchTest : public mswtest::MswDrawTest {};

TEST_F(MswHatchTest, AHatchedFaceAndAPatternedImageRowRiseToTheRight)
{
    using namespace mswtest;
    test_display &d = open(64, 64);
    build_fill_patterns_8(d.display);  // as the driver's start does

    // The brush: the hatch bits in the contrast colour (green), the rest in
    // the face colour (blue), as the GL stipple pass and the printers' hatch
    // lines lay them.
    d.rendition = modify_face_rendition(d.rendition);
    d.rendition->face->front_color = kDeviceBlue;
    d.rendition->face->contrast_color = kDeviceGreen;
    d.rendition->face->pattern = SLASH_PATTERN;
    d.rendition->face->serial = next_rendition_serial(d.display);
    const tt_dc_point quad[4] = {{0, 0, 0}, {31, 0, 0}, {31, 63, 0}, {0, 63, 0}};
    d.actions().draw_dc_polygon(d.rendition, 4, quad);
    msw_flush_batch(d.msw, true);

    // The image rows: a white block, the pattern laid over it in red.
    std::vector<uint32_t> white(32, 0xFFFFFFFFu);
    std::vector<const void *> rows(64, white.data());
    const uint32_t red = 0xFFFF0000u;  // bytes blue, green, red, alpha
    const tt_dc_point upper_left{32, 63, 0}, lower_right{63, 0, 0};
    d.display->actions->draw_dc_image(d.rendition, &upper_left, &lower_right, 0, IMAGE_BGRA, 32 * 4, rows.data(),
                                      reinterpret_cast<const void *>(intptr_t{SLASH_PATTERN}), &red, nullptr);
    d.save_png("msw_slash_hatch");

    // The face's inside (GDI leaves a polygon's right and bottom edge
    // out) and the whole image.
    int32_t wrong = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            if (x < 32 && (x == 0 || x >= 31 || y == 0 || y == 63))
                continue;
            const ColorRef set = x < 32 ? kGreen : kRed, clear = x < 32 ? kBlue : kWhite;
            if (d.pixel(x, y) != (slash_pixel(x, y) ? set : clear) && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << d.pixel(x, y);
        }
    EXPECT_EQ(wrong, 0);
    const strokes brush = count_strokes(1, 30, 1, 62, [&](int32_t x, int32_t y) { return d.pixel(x, y) == kGreen; });
    const strokes image = count_strokes(32, 63, 0, 63, [&](int32_t x, int32_t y) { return d.pixel(x, y) == kRed; });
    for (const strokes &s : {brush, image}) {
        EXPECT_GT(s.inked, 100);
        EXPECT_EQ(s.rising, s.inked);
        EXPECT_EQ(s.falling, 0);
    }
}

class MswHatchWindowTest : public MswPictureTest {};

TEST_F(MswHatchWindowTest, AFaceWithTheSlashPatternRisesToTheRightOnTheWindow)
{
    const char *segment = "?driver/msw/slash";
    open_picture_window(segment);
    TC_Set_Color("window=black, faces=blue, face contrast=green");
    TC_Set_Visibility("faces=on, edges=off, lines=off, markers=off");
    TC_Set_Face_Pattern("/");
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    const float square[12] = {-0.8f, -0.8f, 0, 0.8f, -0.8f, 0, 0.8f, 0.8f, 0, -0.8f, 0.8f, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    const picture p = updated_window(segment, "msw_slash_hatch_window.png");
    ASSERT_GT(p.width, 0);
    const ink_box box = ink_of(p);
    ASSERT_GT(box.count, 1000);
    // Inside the square, one pixel in from its edges: the picture's rows
    // run from the top, so a stroke rising to the right goes on at
    // (x + 1, row - 1).
    // The hatch is drawn in the contrast colour over the face colour.
    auto green = [&](int32_t x, int32_t row) { return p.at(x, row) == 0x00FF00u; };
    int32_t inked = 0, rising = 0, falling = 0, wrong = 0;
    for (int32_t row = box.top + 2; row < box.bottom; ++row)
        for (int32_t x = box.left + 1; x < box.right; ++x) {
            // The brush is laid from the window's top-left pixel: pixel
            // (x, row) is a hatch pixel when x + row = 7 (mod 8).
            if (p.at(x, row) != ((x + row) % 8 == 7 ? 0x00FF00u : 0x0000FFu) && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << x << ", " << row;
            if (!green(x, row))
                continue;
            ++inked;
            rising += green(x + 1, row - 1) ? 1 : 0;
            falling += green(x - 1, row - 1) ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 500);
    EXPECT_EQ(rising, inked);
    EXPECT_EQ(falling, 0);
}

} // namespace
