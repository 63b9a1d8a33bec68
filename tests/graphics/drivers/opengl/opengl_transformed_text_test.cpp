// A "+" of the outline font DejaVu Sans laid out with full text transforms
// ("transforms") in a 300 x 200 image, under cameras of several shapes:
// as outline geometry (the default of transformed text) and through the
// glyph cache (anti-aliased text, glyph bitmaps on 3D quadrilaterals).
// The face's "+" is square (its bars 1282 and 1284 of its 2048 units
// long), so both arms must come out equally long in pixels, whatever the
// camera's aspect; the picture is read back from the image and written as
// a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "opengl_image_fixture.h"
#include "tolvar.h"

namespace {

using namespace gltest;

struct aspect_case {
    const char *png;
    bool glyph_cache;
    float half_width, half_height;  // of the orthographic camera's field
};

class OpenGLTransformedTextTest : public OpenGLImageTest, public ::testing::WithParamInterface<aspect_case> {};

/* The length of the longest run of dark pixels along the row (or column)
 * that holds the most of them: the arm of the "+" across (or up). */
struct arms {
    int32_t across = 0, up = 0, ink = 0;
};

arms measure_plus(const image_display &d)
{
    auto dark = [&](int32_t x, int32_t y) {
        const uint32_t c = d.pixel(x, y);
        return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128;
    };
    arms a;
    int32_t best_row = -1, best_row_count = 0, best_column = -1, best_column_count = 0;
    for (int32_t y = 0; y < d.height; ++y) {
        int32_t count = 0;
        for (int32_t x = 0; x < d.width; ++x)
            count += dark(x, y) ? 1 : 0;
        a.ink += count;
        if (count > best_row_count) {
            best_row_count = count;
            best_row = y;
        }
    }
    for (int32_t x = 0; x < d.width; ++x) {
        int32_t count = 0;
        for (int32_t y = 0; y < d.height; ++y)
            count += dark(x, y) ? 1 : 0;
        if (count > best_column_count) {
            best_column_count = count;
            best_column = x;
        }
    }
    if (best_row < 0 || best_column < 0)
        return a;
    int32_t first = d.width, last = -1;
    for (int32_t x = 0; x < d.width; ++x)
        if (dark(x, best_row)) {
            first = std::min(first, x);
            last = std::max(last, x);
        }
    a.across = last - first + 1;
    first = d.height;
    last = -1;
    for (int32_t y = 0; y < d.height; ++y)
        if (dark(best_column, y)) {
            first = std::min(first, y);
            last = std::max(last, y);
        }
    a.up = last - first + 1;
    return a;
}

TEST_P(OpenGLTransformedTextTest, ThePlusKeepsEqualArmsUnderTheCamerasAspect)
{
    const aspect_case &c = GetParam();
    image_display &d = open(300, 200);
    TC_Open_Segment(d.segment.c_str());
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=white, text=black");
    TC_Set_Camera_By_Volume("orthographic", -c.half_width, c.half_width, -c.half_height, c.half_height);
    TC_Set_Text_Font("name = 'DejaVu Sans', size = 0.5 oru, transforms");
    TC_Set_Text_Alignment("**");
    TC_Set_Visibility("text=on");
    if (c.glyph_cache)
        TC_Set_Rendering_Options("anti-alias = text");
    TC_Insert_Text(0.0, 0.0, 0.0, "+");
    TC_Close_Segment();
    TC_Update_Display();
    d.save_png(std::string("opengl_transformed_text_") + c.png);

    const arms a = measure_plus(d);
    ASSERT_GT(a.ink, 50) << "no ink";
    ASSERT_GT(a.across, 10);
    EXPECT_NEAR(static_cast<float>(a.across), static_cast<float>(a.up), 1.0f)
        << "across " << a.across << ", up " << a.up;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, OpenGLTransformedTextTest,
    ::testing::Values(aspect_case{"outline_square", false, 1.0f, 1.0f},
                      aspect_case{"outline_wide", false, 2.0f, 1.0f},
                      aspect_case{"outline_tall", false, 1.0f, 2.0f},
                      aspect_case{"glyph_cache_square", true, 1.0f, 1.0f},
                      aspect_case{"glyph_cache_wide", true, 2.0f, 1.0f},
                      aspect_case{"glyph_cache_tall", true, 1.0f, 2.0f}),
    [](const ::testing::TestParamInfo<aspect_case> &info) { return std::string(info.param.png); });

} // namespace
