// The "/" hatch (face pattern 6) in the OpenGL driver, read back by
// pixels from an image target: a hatched face of a scene (the display's
// polygon stipple) and an image row patterned in software (the default
// image routine handing its rows to the driver). Both must draw strokes
// that rise to the right, on the same pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/image.h"
#include "opengl_image_fixture.h"

namespace {

using namespace gltest;

constexpr int32_t SLASH_PATTERN = 6;

/* The 16 x 16 "/" rows, from the bottom of the pattern up, the first column
 * the high bit, are 8001 C000 6000 3000 ... 0006 0003: row r sets columns
 * r - 1 and r (mod 16). Stipple row r lies r rows above the window's
 * bottom and the image rows read table row y mod 16 at device y, so
 * pixel (x, y), y counted upwards, is a hatch pixel when y - x is 0 or 1
 * (mod 16). */
bool slash_pixel(int32_t x, int32_t y)
{
    return ((y - x) % 16 + 16) % 16 <= 1;
}

/* Checks that within the box (y counted upwards) the pixels of colour
 * `set` are exactly the hatch pixels and the others have colour `clear`,
 * and that every hatch pixel goes on up to the right, none up to the
 * left. */
void expect_slash(const image_display &d, int32_t left, int32_t right, int32_t bottom, int32_t top, uint32_t set,
                  uint32_t clear)
{
    int32_t wrong = 0, inked = 0, rising = 0, falling = 0;
    for (int32_t y = bottom; y <= top; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const uint32_t c = d.pixel(x, y);
            if (c != (slash_pixel(x, y) ? set : clear) && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << c;
            if (c != set || y == top || x == left || x == right)
                continue;
            ++inked;
            rising += d.pixel(x + 1, y + 1) == set ? 1 : 0;
            falling += d.pixel(x - 1, y + 1) == set ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 100);
    EXPECT_EQ(rising, inked);
    EXPECT_EQ(falling, 0);
}

class OpenGLHatchTest : public OpenGLImageTest {};

TEST_F(OpenGLHatchTest, AFaceWithTheSlashPatternIsStippledRisingToTheRight)
{
    image_display &d = open(128, 128);
    TC_Open_Segment(d.segment.c_str());
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=white, faces=blue, face contrast=red");
    TC_Set_Visibility("faces=on, edges=off, lines=off, markers=off");
    TC_Set_Face_Pattern("/");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    const float square[12] = {-0.75f, -0.75f, 0, 0.75f, -0.75f, 0, 0.75f, 0.75f, 0, -0.75f, 0.75f, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    TC_Update_Display();
    d.save_png("opengl_slash_hatch");
    // The square covers pixels 16 to 111; its inside two pixels in. The
    // background pass lays the face colour, the pattern pass the contrast
    // colour on the stipple's bits.
    expect_slash(d, 18, 109, 18, 109, kRed, kBlue);
}

TEST_F(OpenGLHatchTest, AnImageRowPatternedInSoftwareRisesToTheRightOnTheStipplesPixels)
{
    image_display &d = open(64, 64);
    d.begin();
    image_display::clear_white();
    std::vector<uint32_t> white(48, kDeviceWhite);
    std::vector<const void *> rows(48, white.data());
    const uint32_t red = kDeviceRed;
    const tt_dc_point upper_left{8, 55, 0}, lower_right{55, 8, 0};
    d.display->actions->draw_dc_image(d.rendition, &upper_left, &lower_right, 0, IMAGE_BGRA, 48 * 4, rows.data(),
                                      reinterpret_cast<const void *>(intptr_t{SLASH_PATTERN}), &red, nullptr);
    d.finish();
    d.save_png("opengl_slash_image_rows");
    expect_slash(d, 8, 55, 8, 55, kRed, kWhite);
    EXPECT_EQ(d.pixel(7, 7), kWhite);
    EXPECT_EQ(d.pixel(56, 56), kWhite);
}

} // namespace
