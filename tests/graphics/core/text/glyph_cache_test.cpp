// The world's glyph caches: keys, the most-recently-used order, look-ups
// by code, and freeing a font's caches or all of them with their glyphs
// and the renderer records the glyphs hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/glyph_cache.h"
#include "tolvar.h"

namespace {

// Calls to free_source since SetUp last cleared the count. Tests read it to tell a source that
// merely lost a reference from one that was destroyed.
int g_sources_freed = 0;

// Set as a source's free callback. It gives the record back to the pool with the size used at
// allocation, so after it a test may read the counter but no longer the source.
void free_source(tt_glyph_source *source)
{
    ++g_sources_freed;
    pool_free(sizeof(tt_glyph_source), source);
}

// The glyph holds one reference to its source, counted here by hand; a null source is allowed.
// Bitmap and runs come from the pool because freeing the glyph gives them back too.
tt_cached_glyph *make_glyph(uint16_t code, tt_glyph_source *source)
{
    auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    glyph->code = code;
    glyph->width = glyph->height = 3;
    // One byte per row times three rows makes the 3 bytes allocated next, so the size fields and
    // the block must change together.
    glyph->bytes_per_row = 1;
    glyph->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(3));
    glyph->run_length = 7;
    glyph->runs = static_cast<uint8_t *>(pool_alloc_zeroed(7));
    glyph->source = source;
    if (source)
        ++source->reference_count;
    return glyph;
}

int cache_count()
{
    int n = 0;
    for (tt_glyph_cache *c = _TOLVAR->glyph_caches; c; c = c->next)
        ++n;
    return n;
}

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Glyph_Cache_Test");
        // Cleared after the reset, since the reset can itself free the sources of leftover caches
        // and raise the count.
        g_sources_freed = 0;
    }
    void TearDown() override { TC_Reset_System(); }

    // Two font records stand for two fonts: the caches only compare them.
    tt_display_font *font_a = reinterpret_cast<tt_display_font *>(&storage_[0]);
    tt_display_font *font_b = reinterpret_cast<tt_display_font *>(&storage_[1]);

private:
    double storage_[2] = {};
};

TEST_F(GlyphCacheTest, EveryKeyValueTellsCachesApartAndAFoundCacheMovesToTheHead)
{
    tt_glyph_cache *base = find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    // Each look-up changes one part of base's key. A part left out of the comparison would return
    // base and fail the loop; 1.0001f does the same for a comparison with too wide a tolerance.
    const tt_glyph_cache *others[] = {
        find_glyph_cache(font_b, 20, 0, 0.0f, 0.0f, 1.0f, 0), find_glyph_cache(font_a, 21, 0, 0.0f, 0.0f, 1.0f, 0),
        find_glyph_cache(font_a, 20, 1, 0.0f, 0.0f, 1.0f, 0), find_glyph_cache(font_a, 20, 0, 10.0f, 0.0f, 1.0f, 0),
        find_glyph_cache(font_a, 20, 0, 0.0f, 0.5f, 1.0f, 0), find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0001f, 0),
        find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, -1)};
    for (const tt_glyph_cache *other : others)
        EXPECT_NE(other, base);
    EXPECT_EQ(cache_count(), 8);
    // A new cache goes in at the head, so the last variant leads here and the look-up of base
    // below has to move it forward.
    EXPECT_NE(_TOLVAR->glyph_caches, base);
    EXPECT_EQ(find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0), base);
    EXPECT_EQ(_TOLVAR->glyph_caches, base);
    EXPECT_EQ(cache_count(), 8);
}

TEST_F(GlyphCacheTest, GlyphsAreFoundByTheLow16BitsOfTheirCode)
{
    tt_glyph_cache *cache = find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    tt_cached_glyph *a = make_glyph(65, nullptr);
    tt_cached_glyph *l = make_glyph(321, nullptr);  // same chain as 65
    add_glyph(cache, a);
    add_glyph(cache, l);
    EXPECT_EQ(lookup_glyph(65, cache), a);
    EXPECT_EQ(lookup_glyph(321, cache), l);
    EXPECT_EQ(lookup_glyph(65 + 0x10000, cache), a);
    EXPECT_EQ(lookup_glyph(66, cache), nullptr);
    // 577 is 65 + 2 x 256, so like 321 it differs from 65 by a multiple of 256. It was not added,
    // and a match on the low byte alone would wrongly return a glyph.
    EXPECT_EQ(lookup_glyph(577, cache), nullptr);
}

TEST_F(GlyphCacheTest, PurgingAFontFreesItsCachesAndLetsGoOfTheirSources)
{
    auto *source = static_cast<tt_glyph_source *>(pool_alloc_zeroed(sizeof(tt_glyph_source)));
    source->free = free_source;
    tt_glyph_cache *a1 = find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    tt_glyph_cache *b = find_glyph_cache(font_b, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    // Made in the order a1, b, a2, the caches stand in the list as a2, b, a1. The purge of font_a
    // therefore has to unlink both the head and the tail and keep the one between.
    tt_glyph_cache *a2 = find_glyph_cache(font_a, 40, 0, 0.0f, 0.0f, 1.0f, 0);
    add_glyph(a1, make_glyph('x', source));
    add_glyph(a2, make_glyph('y', source));
    add_glyph(b, make_glyph('z', source));
    EXPECT_EQ(source->reference_count, 3u);

    purge_font_glyphs(font_a);
    EXPECT_EQ(cache_count(), 1);
    EXPECT_EQ(_TOLVAR->glyph_caches, b);
    // Two of the three glyphs are gone, 3 - 2 = 1; the glyph in b still holds the source, so its
    // callback has not run.
    EXPECT_EQ(source->reference_count, 1u);
    EXPECT_EQ(g_sources_freed, 0);

    free_all_glyph_caches();
    EXPECT_EQ(_TOLVAR->glyph_caches, nullptr);
    EXPECT_EQ(g_sources_freed, 1);
}

TEST_F(GlyphCacheTest, TheResetFreesEveryCache)
{
    add_glyph(find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0), make_glyph('q', nullptr));
    auto *source = static_cast<tt_glyph_source *>(pool_alloc_zeroed(sizeof(tt_glyph_source)));
    source->free = free_source;
    add_glyph(find_glyph_cache(font_b, 20, 0, 0.0f, 0.0f, 1.0f, 0), make_glyph('r', source));
    // TearDown resets again after this, so a reset must also work on a world whose caches are
    // already gone.
    TC_Reset_System();
    EXPECT_EQ(g_sources_freed, 1);
}

} // namespace

/* ---- copies and run forms ---- */

namespace {

/* A glyph of the given format from rows of characters: '#' a set bit, or
 * a digit for a coverage value (0-9 -> 0, 10, ... 90; 'f' 255). */
tt_cached_glyph *glyph_from_rows(int32_t format, const std::vector<std::string> &rows)
{
    auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    glyph->format = format;
    glyph->width = static_cast<int32_t>(rows[0].size());
    glyph->height = static_cast<int32_t>(rows.size());
    // A 1-bit row is padded to whole bytes: 6 pixels take 1 byte, 250 take 32. Coverage takes a
    // byte per pixel.
    glyph->bytes_per_row = format == GLYPH_FORMAT_BITS ? (glyph->width + 7) / 8 : glyph->width;
    glyph->bitmap = static_cast<uint8_t *>(
        pool_alloc_zeroed(static_cast<size_t>(glyph->bytes_per_row) * static_cast<size_t>(glyph->height)));
    for (int32_t y = 0; y < glyph->height; ++y)
        for (int32_t x = 0; x < glyph->width; ++x) {
            const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            uint8_t *row = glyph->bitmap + y * glyph->bytes_per_row;
            // The leftmost pixel is the highest bit: x = 0 sets 0x80 of byte 0, x = 9 sets 0x40 of
            // byte 1.
            if (format == GLYPH_FORMAT_BITS && c == '#')
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            else if (format == GLYPH_FORMAT_COVERAGE)
                row[x] = c == 'f' ? 255 : static_cast<uint8_t>((c - '0') * 10);
        }
    return glyph;
}

std::vector<int> runs_of(const tt_cached_glyph *glyph)
{
    return std::vector<int>(glyph->runs, glyph->runs + glyph->run_length);
}

} // namespace

TEST_F(GlyphCacheTest, BitRunsNameTheirRowColumnAndLength)
{
    tt_cached_glyph *glyph = glyph_from_rows(GLYPH_FORMAT_BITS, {"..##.#", "......", "######"});
    encode_glyph_runs(glyph);
    // After the leading 255 come triples of column, row and length: (2, 0, 2) and (5, 0, 1) for
    // the first row, (0, 2, 6) for the last. The blank middle row gives no triple.
    EXPECT_EQ(runs_of(glyph), (std::vector<int>{255, 2, 0, 2, 5, 0, 1, 0, 2, 6}));
    free_glyph_cache_entry(glyph);

    // A row of 250 set pixels (any run stays below 256: a glyph that wide
    // has no run form at all).
    tt_cached_glyph *wide = glyph_from_rows(GLYPH_FORMAT_BITS, {std::string(250, '#')});
    encode_glyph_runs(wide);
    EXPECT_EQ(runs_of(wide), (std::vector<int>{255, 0, 0, 250}));
    free_glyph_cache_entry(wide);

    tt_cached_glyph *too_wide = glyph_from_rows(GLYPH_FORMAT_BITS, {std::string(300, '#')});
    encode_glyph_runs(too_wide);
    EXPECT_EQ(too_wide->runs, nullptr);
    EXPECT_EQ(too_wide->run_length, 0);
    free_glyph_cache_entry(too_wide);
}

TEST_F(GlyphCacheTest, CoverageRunsGroupPixelsByValueMostFrequentFirst)
{
    // 20: three pixels, 10 and 'f' (255): two each (the lower value first),
    // 0: never listed.
    tt_cached_glyph *glyph = glyph_from_rows(GLYPH_FORMAT_COVERAGE, {"2f1", "20f", "012"});
    encode_glyph_runs(glyph);
    // After the leading 0, each group is a value, a pixel count and that many column and row
    // pairs: 20 three times at (0, 0), (0, 1) and (2, 2), then 10 twice, then 255 twice.
    EXPECT_EQ(runs_of(glyph), (std::vector<int>{0, 20, 3, 0, 0, 0, 1, 2, 2, 10, 2, 2, 0, 1, 2, 255, 2, 1, 0, 2, 1}));
    free_glyph_cache_entry(glyph);

    // 300 pixels of one value go in two groups of 255 and 45.
    tt_cached_glyph *many = glyph_from_rows(GLYPH_FORMAT_COVERAGE, std::vector<std::string>(3, std::string(100, '5')));
    encode_glyph_runs(many);
    // 1 + 512 + 92 = 605 bytes. This must hold before the indices below are read, the highest
    // being 516.
    ASSERT_EQ(many->run_length, 1 + 2 + 255 * 2 + 2 + 45 * 2);
    EXPECT_EQ(many->runs[1], 50);
    EXPECT_EQ(many->runs[2], 255);
    EXPECT_EQ(many->runs[3 + 255 * 2], 50);
    EXPECT_EQ(many->runs[4 + 255 * 2], 45);
    // The second group starts at pixel 255: column 55 of row 2.
    EXPECT_EQ(many->runs[5 + 255 * 2], 55);
    EXPECT_EQ(many->runs[6 + 255 * 2], 2);
    free_glyph_cache_entry(many);
}

TEST_F(GlyphCacheTest, ACopyOwnsItsBitmapAndRunsAndCountsTheSourceOnceMore)
{
    auto *source = static_cast<tt_glyph_source *>(pool_alloc_zeroed(sizeof(tt_glyph_source)));
    source->free = free_source;
    tt_cached_glyph *glyph = make_glyph(65, source);
    glyph->bitmap[1] = 0x5A;
    glyph->runs[6] = 9;
    tt_cached_glyph *copy = copy_glyph_cache_entry(glyph);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->bitmap, glyph->bitmap);
    EXPECT_NE(copy->runs, glyph->runs);
    EXPECT_EQ(copy->bitmap[1], 0x5A);
    EXPECT_EQ(copy->runs[6], 9);
    EXPECT_EQ(copy->code, 65);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(source->reference_count, 2u);
    // The original goes first, which shows that the copy's own reference keeps the source alive
    // until the copy is freed.
    free_glyph_cache_entry(glyph);
    EXPECT_EQ(g_sources_freed, 0);
    free_glyph_cache_entry(copy);
    EXPECT_EQ(g_sources_freed, 1);

    // A null glyph gives a blank new one, not null, and the caller has to free it like any other.
    tt_cached_glyph *blank = copy_glyph_cache_entry(nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->bitmap, nullptr);
    EXPECT_EQ(blank->width, 0);
    free_glyph_cache_entry(blank);
}
