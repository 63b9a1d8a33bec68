// Text in the built-in stroked font on the GDI own window, white on black,
// left and bottom aligned at the middle of the window: each glyph's ink
// stands on the baseline side the text's box lies on, between the
// baseline and the font size above it, at the height its strokes give
// it, and inside the box the text extent measures for the string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace {

constexpr float SIZE = 48.0f;  // pixels

/* One glyph of the font: where its strokes lie, in font sizes above the
 * baseline (the glyph grid is 12 units high). */
struct glyph_case {
    const char *text;
    const char *png;
    float lowest, highest;
};

class MswStrokedTextPictureTest : public MswPictureFixture<::testing::TestWithParam<glyph_case>> {};

TEST_P(MswStrokedTextPictureTest, TheGlyphStandsOnTheBaselineInsideTheMeasuredBox)
{
    const glyph_case &c = GetParam();
    const std::string segment = std::string("?driver/msw/stroked_") + c.png;
    open_picture_window(segment.c_str());
    TC_Set_Color("window=black, text=white");
    TC_Set_Text_Font("name = stroked, size = 48 pixels, transforms = off");
    TC_Set_Text_Alignment("<v");
    TC_Set_Visibility("text=on");
    TC_Insert_Text(0.0, 0.0, 0.0, c.text);
    TC_Close_Segment();
    const picture p = updated_window(segment.c_str(), (std::string("msw_stroked_text_") + c.png + ".png").c_str());
    ASSERT_GT(p.width, 100);
    ASSERT_GT(p.height, 100);

    // The text's box as measured: from its position (the middle of the
    // window, the baseline on the middle row, rows counted from the top)
    // right by the string's width and up by its height.
    float extent_x = 0.0f, extent_y = 0.0f;
    TC_Compute_Text_Extent(segment.c_str(), c.text, &extent_x, &extent_y);
    const float box_width = extent_x * static_cast<float>(p.width) / 2.0f;
    const float box_height = extent_y * static_cast<float>(p.height) / 2.0f;
    EXPECT_NEAR(box_height, SIZE, 1.5f);
    const float left = static_cast<float>(p.width - 1) / 2.0f;
    const float baseline = static_cast<float>(p.height - 1) / 2.0f;

    const ink_box ink = ink_of(p);
    ASSERT_GT(ink.count, 5);
    // Between the baseline and the cap height (the font size, the height
    // of the bar), at the rows the strokes give.
    EXPECT_LE(static_cast<float>(ink.bottom), baseline + 1.0f) << "ink below the baseline";
    EXPECT_GE(static_cast<float>(ink.top), baseline - SIZE - 1.0f) << "ink above the cap height";
    EXPECT_NEAR(static_cast<float>(ink.bottom), baseline - c.lowest * SIZE, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.top), baseline - c.highest * SIZE, 2.0f);
    // Inside the measured box.
    EXPECT_GE(static_cast<float>(ink.left), left - 1.0f);
    EXPECT_LE(static_cast<float>(ink.right), left + box_width + 1.0f);
    EXPECT_GE(static_cast<float>(ink.top), baseline - box_height - 1.0f);
    EXPECT_LE(static_cast<float>(ink.bottom), baseline + 1.0f);
}

// "+": strokes at grid rows 3 to 9; "-": row 6; "|": rows 0 to 12.
INSTANTIATE_TEST_SUITE_P(Glyphs, MswStrokedTextPictureTest,
                         ::testing::Values(glyph_case{"+", "plus", 0.25f, 0.75f},
                                           glyph_case{"-", "minus", 0.5f, 0.5f},
                                           glyph_case{"|", "bar", 0.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<glyph_case> &info) { return std::string(info.param.png); });

} // namespace

namespace {

/* A "+" drawn with full text transforms: the glyph is laid out and drawn
 * in the text's own space, at the size its font size has there, and
 * reaches the window through the modelling matrix and the camera. The
 * camera is orthographic, `half_field` high above and below its target;
 * the window is 201 rows high, so one unit of the camera's field covers
 * 100 rows. A size in pixels is a size in the window's half-height of
 * the field (one unit of the text's space per 100 pixels here), so the
 * camera and the modelling scale enlarge it on screen; a size in "oru"
 * is that many units of the text's own space. */
/* The x scale start-up gives the built-in stroked font. */
constexpr float BUILTIN_FONT_X_SCALE = 0.8666667f;

struct transformed_case {
    const char *png;
    const char *font;
    float half_field;      // of the orthographic camera
    float model_scale;     // of the text's segment
    float em_pixels;       // the glyph grid's 12 units, in window pixels
};

class MswTransformedStrokedTextPictureTest : public MswPictureFixture<::testing::TestWithParam<transformed_case>> {};

TEST_P(MswTransformedStrokedTextPictureTest, ThePlusHasTheSizeItsFontSizeGivesInTheTextsSpace)
{
    const transformed_case &c = GetParam();
    const std::string segment = std::string("?driver/msw/stroked_transformed_") + c.png;
    open_picture_window(segment.c_str());
    TC_Set_Color("window=black, text=white");
    TC_Set_Camera_By_Volume("orthographic", -c.half_field, c.half_field, -c.half_field, c.half_field);
    TC_Open_Segment("text");
    TC_Set_Text_Font(c.font);
    TC_Set_Text_Alignment("<v");
    TC_Set_Visibility("text=on");
    if (c.model_scale != 1.0f)
        TC_Scale_Object(c.model_scale, c.model_scale, c.model_scale);
    TC_Insert_Text(0.0, 0.0, 0.0, "+");
    TC_Close_Segment();
    TC_Close_Segment();
    const picture p = updated_window(segment.c_str(), (std::string("msw_stroked_text_transformed_") + c.png + ".png").c_str());
    ASSERT_EQ(p.height, 201);
    ASSERT_GT(p.width, 200);

    // The text position is the camera's target, the middle of the window;
    // rows count from the top.
    const float left = static_cast<float>(p.width - 1) / 2.0f;
    const float baseline = static_cast<float>(p.height - 1) / 2.0f;
    const float em = c.em_pixels;
    const ink_box ink = ink_of(p);
    ASSERT_GT(ink.count, 5) << "no ink";
    // The bar of the "+" runs up from grid row 3 to row 9, the cross
    // stroke from grid column 1 to column 7, on row 6; the built-in
    // font's x scale narrows its columns.
    const float column = em / 12.0f * BUILTIN_FONT_X_SCALE;
    EXPECT_NEAR(static_cast<float>(ink.bottom), baseline - em * 3.0f / 12.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.top), baseline - em * 9.0f / 12.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.left), left + column * 1.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.right), left + column * 7.0f, 2.0f);
    // The bar half the font size high, the cross stroke six columns wide.
    EXPECT_NEAR(static_cast<float>(ink.bottom - ink.top), em / 2.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.right - ink.left), column * 6.0f, 2.0f);
}

// em with transforms: pixels: size x scale / half field; "oru": size x
// scale x 100 rows per unit of the field / half field.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MswTransformedStrokedTextPictureTest,
    ::testing::Values(
        transformed_case{"pixels", "name = stroked, size = 48 pixels, transforms", 1.0f, 1.0f, 48.0f},
        transformed_case{"pixels_wide_camera", "name = stroked, size = 48 pixels, transforms", 2.0f, 1.0f, 24.0f},
        transformed_case{"pixels_scaled", "name = stroked, size = 48 pixels, transforms", 1.0f, 1.5f, 72.0f},
        transformed_case{"oru_wide_camera", "name = stroked, size = 1 oru, transforms", 2.0f, 1.0f, 50.0f},
        transformed_case{"oru_scaled", "name = stroked, size = 0.25 oru, transforms", 1.0f, 2.0f, 50.0f},
        // Without transforms a size in "oru" is the field's share of the
        // window's 201 rows, the modelling scale aside.
        transformed_case{"oru_untransformed", "name = stroked, size = 0.5 oru, transforms = off", 2.0f, 2.0f,
                         25.125f}),
    [](const ::testing::TestParamInfo<transformed_case> &info) { return std::string(info.param.png); });

} // namespace
