/*
 * Tests of the draw side's pixel values: colours mapped into a colour cube,
 * undithered and as ordered dithers of one to four pixels, and the count
 * of image pixels that are not fully opaque.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "draw/pixel_values.h"

namespace {

// Five levels per channel: a cell is a quarter of the range, so a value of
// 64 lies exactly on a corner and 96 half way into the second cell.
const tt_color_cube five_levels = {{5, 5, 5}, {25, 5, 1}, 10};

struct DitherCase {
    uint8_t rgb[3];
    std::vector<uint32_t> pixels;
    std::vector<int32_t> patterns;  // from position 1
};

TEST(MapRgbToCube, BlackIsTheBasePixelAlone)
{
    uint32_t pixels[DITHER_PIXEL_LIMIT];
    int32_t patterns[DITHER_PIXEL_LIMIT];
    const uint8_t black[3] = {0, 0, 0};
    for (bool dithered : {false, true}) {
        ASSERT_EQ(map_rgb_to_cube(black, five_levels, dithered, pixels, patterns), 1);
        EXPECT_EQ(pixels[0], 10u);
    }
}

TEST(MapRgbToCube, UnditheredAddsEachChannelsLevelTimesItsStride)
{
    // A 6 x 6 x 6 cube from pixel 16: white takes level (255 * 6) >> 8 = 5 per channel.
    const tt_color_cube cube = {{6, 6, 6}, {36, 6, 1}, 16};
    uint32_t pixels[DITHER_PIXEL_LIMIT];
    int32_t patterns[DITHER_PIXEL_LIMIT];
    const uint8_t white[3] = {255, 255, 255};
    ASSERT_EQ(map_rgb_to_cube(white, cube, false, pixels, patterns), 1);
    EXPECT_EQ(pixels[0], 16u + 5 * 36 + 5 * 6 + 5);
    const uint8_t mixed[3] = {128, 43, 0};  // levels 3 and 1
    ASSERT_EQ(map_rgb_to_cube(mixed, cube, false, pixels, patterns), 1);
    EXPECT_EQ(pixels[0], 16u + 3 * 36 + 1 * 6);
}

TEST(MapRgbToCube, DitherStepsTowardsTheNeighbouringCorners)
{
    // Fractions within a cell (t = value * 4 * 256): 64 -> 0, 96 -> 128
    // (pattern 17 + 32), 80 -> 64 (pattern 33), 70 -> 24 (pattern 23), 65 -> 4 (pattern 18).
    const DitherCase cases[] = {
        {{64, 64, 64}, {10 + 25 + 5 + 1}, {}},                       // on a corner
        {{96, 0, 0}, {35, 60}, {49}},                                // one channel between corners
        {{96, 96, 0}, {40, 70}, {49}},                               // same pattern: one step for both
        {{96, 80, 0}, {40, 65, 70}, {49, 33}},                       // two patterns
        {{96, 80, 70}, {41, 66, 71, 72}, {49, 33, 23}},              // four pixels
        {{70, 96, 80}, {41, 46, 47, 72}, {49, 33, 23}},              // ordered by fraction, not by channel
        {{65, 0, 0}, {35, 60}, {18}},                                // fraction 4 is worth a pattern
    };
    for (const DitherCase &c : cases) {
        uint32_t pixels[DITHER_PIXEL_LIMIT];
        int32_t patterns[DITHER_PIXEL_LIMIT];
        int32_t const n = map_rgb_to_cube(c.rgb, five_levels, true, pixels, patterns);
        SCOPED_TRACE(testing::Message() << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]));
        ASSERT_EQ(n, static_cast<int32_t>(c.pixels.size()));
        EXPECT_EQ(patterns[0], 0);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(pixels[i], c.pixels[i]) << "pixel " << i;
        for (int32_t i = 1; i < n; ++i)
            EXPECT_EQ(patterns[i], c.patterns[i - 1]) << "pattern " << i;
    }
}

TEST(MapRgbToCube, SmallFractionsGiveOnePixel)
{
    // 64 + 1 gives fraction 4 * 256 / 256 = 4; 64 + 0 gives 0; a fraction of 3
    // needs levels where one step is 3/256 of a cell: 2 levels, t = v * 256.
    const tt_color_cube two_levels = {{2, 2, 2}, {4, 2, 1}, 0};
    uint32_t pixels[DITHER_PIXEL_LIMIT];
    int32_t patterns[DITHER_PIXEL_LIMIT];
    const uint8_t faint[3] = {3, 2, 1};
    EXPECT_EQ(map_rgb_to_cube(faint, two_levels, true, pixels, patterns), 1);
    EXPECT_EQ(pixels[0], 0u);
    const uint8_t second_faint[3] = {200, 3, 0};  // red 200 draws, green 3 does not
    ASSERT_EQ(map_rgb_to_cube(second_faint, two_levels, true, pixels, patterns), 2);
    EXPECT_EQ(pixels[1], 4u);
    EXPECT_EQ(patterns[1], DITHER_PATTERN_BASE + 200 / 4);
}

TEST(CountTranslucentPixels, ReadsTheAlphaByteOfEachFormat)
{
    // Pixel bytes: {255, 0, 0, 10}, {9, 1, 2, 255}, {255, 3, 4, 255}.
    const uint8_t pixels[12] = {255, 0, 0, 10, 9, 1, 2, 255, 255, 3, 4, 255};
    EXPECT_EQ(count_translucent_pixels(3, pixels, TRANSLUCENCY_FORMAT_ALPHA_FIRST), 1);
    EXPECT_EQ(count_translucent_pixels(3, pixels, TRANSLUCENCY_FORMAT_RGBA), 1);
    EXPECT_EQ(count_translucent_pixels(3, pixels, TRANSLUCENCY_FORMAT_BGRA), 1);
    EXPECT_EQ(count_translucent_pixels(2, pixels + 4, TRANSLUCENCY_FORMAT_ALPHA_FIRST), 1);
    EXPECT_EQ(count_translucent_pixels(2, pixels + 4, TRANSLUCENCY_FORMAT_RGBA), 0);
    for (int32_t format : {0, 1, 2, 3, 6, 8})
        EXPECT_EQ(count_translucent_pixels(3, pixels, format), 0) << format;
    EXPECT_EQ(count_translucent_pixels(0, pixels, TRANSLUCENCY_FORMAT_RGBA), 0);
    EXPECT_EQ(count_translucent_pixels(3, nullptr, TRANSLUCENCY_FORMAT_RGBA), 0);
}

} // namespace
