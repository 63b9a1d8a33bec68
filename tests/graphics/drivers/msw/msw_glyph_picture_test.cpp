// Cached glyph bitmaps drawn by the standard draw_dc_glyph_bitmap on the
// GDI driver's memory bitmap: a 1-bit "T" becomes exactly its set pixels
// in the text colour, at its size and at twice its size, and a window
// edge cuts it. Pixels are read back and written as PNGs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msw_draw_fixture.h"
#include "runtime/memory_pool.h"
#include "text/glyph_bitmaps.h"
#include "text/glyph_cache.h"

namespace mswtest {
namespace {

using GlyphPictureTest = MswDrawTest;

const std::vector<std::string> T_ROWS = {
    "#######",
    "#######",
    "...#...",
    "...#...",
    "...#...",
    "...#...",
    "...#...",
    "..###..",
};

tt_glyph_bitmap *t_glyph()
{
    auto *glyph = static_cast<tt_glyph_bitmap *>(pool_alloc_zeroed(sizeof(tt_glyph_bitmap)));
    glyph->format = GLYPH_FORMAT_BITS;
    glyph->width = 7;
    glyph->height = 8;
    glyph->bytes_per_row = 1;
    glyph->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(8));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 7; ++x)
            if (T_ROWS[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#')
                glyph->bitmap[y] |= static_cast<uint8_t>(0x80 >> x);
    return glyph;
}

int set_pixels()
{
    int n = 0;
    for (const std::string &row : T_ROWS)
        for (char c : row)
            n += c == '#';
    return n;
}

void text_color(test_display &d, uint32_t color)
{
    d.rendition = modify_text_rendition(d.rendition);
    d.rendition->text->color = color;
    d.rendition->text->serial = next_rendition_serial(d.display);
}

TEST_F(GlyphPictureTest, AOneBitGlyphPaintsExactlyItsSetPixelsInTheTextColour)
{
    test_display &d = open(64, 64);
    text_color(d, kDeviceRed);
    tt_glyph_bitmap *glyph = t_glyph();
    // Top-left pixel at device (20, 37): rows run down to y = 30.
    const tt_dc_point corners[4] = {{20, 30, 0}, {20, 37, 0}, {26, 30, 0}, {26, 37, 0}};
    d.actions().draw_dc_glyph_bitmap(d.rendition, corners, glyph);
    msw_flush_batch(d.msw, true);
    d.save_png("msw_glyph_t");

    EXPECT_EQ(d.pixels_of(kRed).size(), static_cast<size_t>(set_pixels()));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            const bool ink = T_ROWS[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#';
            EXPECT_EQ(d.pixel(20 + x, 37 - y), ink ? kRed : kWhite) << "glyph pixel " << x << ", " << y;
        }
    free_glyph_cache_entry(glyph);
}

TEST_F(GlyphPictureTest, TwiceTheSizeGivesFourPixelsPerGlyphPixelAndTheWindowEdgeCutsIt)
{
    test_display &d = open(64, 64);
    text_color(d, kDeviceBlue);
    tt_glyph_bitmap *glyph = t_glyph();
    const tt_dc_point corners[4] = {{10, 10, 0}, {10, 25, 0}, {23, 10, 0}, {23, 25, 0}};
    d.actions().draw_dc_glyph_bitmap(d.rendition, corners, glyph);
    msw_flush_batch(d.msw, true);
    d.save_png("msw_glyph_t_twice");
    EXPECT_EQ(d.pixels_of(kBlue).size(), static_cast<size_t>(4 * set_pixels()));
    EXPECT_EQ(d.pixel(10, 25), kBlue);
    EXPECT_EQ(d.pixel(11, 24), kBlue);
    EXPECT_EQ(d.pixel(10, 21), kWhite) << "third glyph row, first column";

    // A clip rectangle ending at x = 16 keeps the T's left half only.
    d.clear(kWhite);
    d.clip(0, 16, 0, 63);
    d.actions().draw_dc_glyph_bitmap(d.rendition, corners, glyph);
    msw_flush_batch(d.msw, true);
    for (const Point &p : d.pixels_of(kBlue))
        EXPECT_LE(p.x, 16);
    EXPECT_FALSE(d.pixels_of(kBlue).empty());
    free_glyph_cache_entry(glyph);
}

} // namespace
} // namespace mswtest
