// Text in the built-in stroked font on the GDI own window, white on black,
// left and bottom aligned at the middle of the window: each glyph's ink
// stands on the baseline side the text's box lies on, between the
// baseline and the font size above it, at the height its strokes give
// it, and inside the box the text extent measures for the string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
 * baseline (the font size is 21 units of the Hershey grid, the height of
 * a capital). */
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
    // Between the baseline and the cap height (the font size), at the rows
    // the strokes give.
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

// Rows above the baseline of the Hershey Roman simplex glyphs (9 - y, y
// down): "+": 0 to 18; "-": 9; "H": 0 to 21; "v": 0 to 14.
INSTANTIATE_TEST_SUITE_P(Glyphs, MswStrokedTextPictureTest,
                         ::testing::Values(glyph_case{"+", "plus", 0.0f, 18.0f / 21.0f},
                                           glyph_case{"-", "minus", 9.0f / 21.0f, 9.0f / 21.0f},
                                           glyph_case{"H", "capital_h", 0.0f, 1.0f},
                                           glyph_case{"v", "small_v", 0.0f, 14.0f / 21.0f}),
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
    float em_pixels;       // the font size (the glyph grid's 21 units), in window pixels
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
    // The bar of the Hershey "+" (margins -13 and 13) runs up from grid
    // row 0 to row 18 above the baseline, the cross stroke from grid
    // column 4 to column 22, on row 9; the built-in font's x scale
    // narrows its columns.
    const float column = em / 21.0f * BUILTIN_FONT_X_SCALE;
    EXPECT_NEAR(static_cast<float>(ink.bottom), baseline, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.top), baseline - em * 18.0f / 21.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.left), left + column * 4.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.right), left + column * 22.0f, 2.0f);
    // The bar 18 rows high, the cross stroke 18 columns wide.
    EXPECT_NEAR(static_cast<float>(ink.bottom - ink.top), em * 18.0f / 21.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.right - ink.left), column * 18.0f, 2.0f);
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

namespace {

/* "Hello, World 123" in the built-in stroked font "Dorudad" at 24 pixels,
 * white on black, left and bottom aligned near the left edge of the
 * window. Every character of it has strokes: each character's cell (from
 * the measured width of the text before it to that of the text up to it)
 * holds ink, the spaces' cells hold none, and the blank between two words
 * is the space's advance and the side bearings of the glyphs beside it,
 * nothing more. The width measured grows with each character by the
 * character's advance. */
constexpr const char *HELLO = "Hello, World 123";
constexpr float HELLO_SIZE = 24.0f;

/* Advances (right minus left margin) of the characters of HELLO in the
 * Hershey Roman simplex set, in grid units of the em height 21. */
const int HELLO_ADVANCES[] = {22, 18, 8, 8, 19, 10, 16, 24, 19, 13, 8, 19, 16, 20, 20, 20};

/* One grid unit across, in pixels, at HELLO_SIZE. */
constexpr float HELLO_COLUMN = HELLO_SIZE / 21.0f * 0.8666667f;

using MswStrokedHelloPictureTest = MswPictureTest;

TEST_F(MswStrokedHelloPictureTest, EveryCharacterHasInkInItsCellAndTheWordsStandOneSpaceApart)
{
    const char *segment = "?driver/msw/stroked_hello";
    open_picture_window(segment);
    TC_Set_Color("window=black, text=white");
    TC_Set_Text_Font("name = Dorudad, size = 24 pixels, transforms = off");
    TC_Set_Text_Alignment("<v");
    TC_Set_Visibility("text=on");
    TC_Insert_Text(-1.4, 0.0, 0.0, HELLO);
    TC_Close_Segment();
    const picture p = updated_window(segment, "msw_stroked_text_hello.png");
    ASSERT_GT(p.width, 280);
    ASSERT_GT(p.height, 100);

    // The measured width of each beginning of the string, in pixels:
    // window units are half the window's width.
    const std::string text = HELLO;
    const size_t n = text.size();
    ASSERT_EQ(n, std::size(HELLO_ADVANCES));
    std::vector<float> edge{0.0f};
    float advanced = 0.0f;
    for (size_t i = 1; i <= n; ++i) {
        float extent_x = 0.0f, extent_y = 0.0f;
        TC_Compute_Text_Extent(segment, text.substr(0, i).c_str(), &extent_x, &extent_y);
        edge.push_back(extent_x * static_cast<float>(p.width) / 2.0f);
        advanced += static_cast<float>(HELLO_ADVANCES[i - 1]) * HELLO_COLUMN;
        // The extent is measured in whole pixels, rounded up.
        EXPECT_GT(edge[i], edge[i - 1]) << "the width grows with \"" << text.substr(0, i) << "\"";
        EXPECT_GE(edge[i], advanced - 0.01f) << "\"" << text.substr(0, i) << "\"";
        EXPECT_LT(edge[i], advanced + 1.0f) << "\"" << text.substr(0, i) << "\"";
    }

    // The camera's field of 2 x 2 fills the window's 201 rows, 100 pixels
    // a unit from the middle: the text's position, x = -1.4, lies 140
    // pixels left of it, and the baseline on the middle row (rows counted
    // from the top).
    const float left = static_cast<float>(p.width - 1) / 2.0f - 1.4f * static_cast<float>(p.height - 1) / 2.0f;
    const float baseline = static_cast<float>(p.height - 1) / 2.0f;
    auto ink_in_columns = [&](float from, float to) {
        int32_t count = 0;
        for (int32_t x = static_cast<int32_t>(std::ceil(from)); x <= static_cast<int32_t>(std::floor(to)); ++x)
            for (int32_t y = 0; y < p.height; ++y)
                if (x >= 0 && x < p.width && p.at(x, y) != 0)
                    ++count;
        return count;
    };
    for (size_t i = 0; i < n; ++i) {
        // The cell without a pixel at each side, which a neighbour's
        // rounding may touch.
        const float from = left + edge[i] + 1.0f, to = left + edge[i + 1] - 1.0f;
        if (text[i] == ' ')
            EXPECT_EQ(ink_in_columns(from, to), 0) << "ink in the space at " << i;
        else
            EXPECT_GT(ink_in_columns(from, to), 2) << "no ink for '" << text[i] << "' at " << i;
    }

    // Blank runs of columns between the first and the last ink.
    const ink_box ink = ink_of(p);
    ASSERT_GT(ink.count, 100);
    EXPECT_NEAR(static_cast<float>(ink.bottom), baseline + 4.0f * HELLO_SIZE / 21.0f, 2.0f) << "the comma's tail";
    EXPECT_NEAR(static_cast<float>(ink.top), baseline - HELLO_SIZE, 2.0f) << "the capitals' top";
    EXPECT_LE(static_cast<float>(ink.right), left + edge[n] + 1.0f);
    std::vector<std::pair<int32_t, int32_t>> blanks;  // first column, width
    for (int32_t x = ink.left; x <= ink.right; ++x) {
        if (ink_in_columns(static_cast<float>(x), static_cast<float>(x)) != 0)
            continue;
        if (!blanks.empty() && blanks.back().first + blanks.back().second == x)
            ++blanks.back().second;
        else
            blanks.push_back({x, 1});
    }
    // Between the words: the comma's right bearing (4 units), the space
    // (16) and the W's left bearing (2); the d's right bearing (4), the
    // space and the 1's left bearing (6). Within the words no blank comes
    // near a space's width.
    const float space = 16.0f * HELLO_COLUMN;
    std::vector<int32_t> wide;
    for (const auto &b : blanks)
        if (static_cast<float>(b.second) >= space * 0.75f)
            wide.push_back(b.second);
    ASSERT_EQ(wide.size(), 2u) << "one blank per space";
    EXPECT_NEAR(static_cast<float>(wide[0]), 22.0f * HELLO_COLUMN, 2.0f);
    EXPECT_NEAR(static_cast<float>(wide[1]), 26.0f * HELLO_COLUMN, 2.0f);
}

} // namespace
