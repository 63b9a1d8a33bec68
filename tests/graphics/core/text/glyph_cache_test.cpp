// The world's glyph caches: keys, the most-recently-used order, look-ups
// by code, and freeing a font's caches or all of them with their glyphs
// and the renderer records the glyphs hold.
#include <gtest/gtest.h>

#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/glyph_cache.h"
#include "tolvar.h"

namespace {

int g_sources_freed = 0;

void free_source(tt_glyph_source *source)
{
    ++g_sources_freed;
    pool_free(sizeof(tt_glyph_source), source);
}

tt_cached_glyph *make_glyph(uint16_t code, tt_glyph_source *source)
{
    auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    glyph->code = code;
    glyph->width = glyph->height = 3;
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
    const tt_glyph_cache *others[] = {
        find_glyph_cache(font_b, 20, 0, 0.0f, 0.0f, 1.0f, 0), find_glyph_cache(font_a, 21, 0, 0.0f, 0.0f, 1.0f, 0),
        find_glyph_cache(font_a, 20, 1, 0.0f, 0.0f, 1.0f, 0), find_glyph_cache(font_a, 20, 0, 10.0f, 0.0f, 1.0f, 0),
        find_glyph_cache(font_a, 20, 0, 0.0f, 0.5f, 1.0f, 0), find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0001f, 0),
        find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, -1)};
    for (const tt_glyph_cache *other : others)
        EXPECT_NE(other, base);
    EXPECT_EQ(cache_count(), 8);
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
    EXPECT_EQ(lookup_glyph(577, cache), nullptr);
}

TEST_F(GlyphCacheTest, PurgingAFontFreesItsCachesAndLetsGoOfTheirSources)
{
    auto *source = static_cast<tt_glyph_source *>(pool_alloc_zeroed(sizeof(tt_glyph_source)));
    source->free = free_source;
    tt_glyph_cache *a1 = find_glyph_cache(font_a, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    tt_glyph_cache *b = find_glyph_cache(font_b, 20, 0, 0.0f, 0.0f, 1.0f, 0);
    tt_glyph_cache *a2 = find_glyph_cache(font_a, 40, 0, 0.0f, 0.0f, 1.0f, 0);
    add_glyph(a1, make_glyph('x', source));
    add_glyph(a2, make_glyph('y', source));
    add_glyph(b, make_glyph('z', source));
    EXPECT_EQ(source->reference_count, 3u);

    purge_font_glyphs(font_a);
    EXPECT_EQ(cache_count(), 1);
    EXPECT_EQ(_TOLVAR->glyph_caches, b);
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
    TC_Reset_System();
    EXPECT_EQ(g_sources_freed, 1);
}

} // namespace
