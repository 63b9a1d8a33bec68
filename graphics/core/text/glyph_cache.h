/*
 * glyph_cache.h - the world's glyph caches: characters rasterised once per
 * font, size and style and kept for the next drawing.
 *
 * A cache is keyed by the font record, the quantized size
 * (quantize_glyph_size, font_matching.h), the emboldening, slant, rotation
 * and width scale (floats compared exactly) and the anti-alias flag. The
 * world keeps its caches in one list, most recently used first; a cache
 * holds its glyphs in 256 chains by the low byte of the character code.
 * Neither the number of caches nor of glyphs is bounded: a font's caches
 * go when the font is unloaded (purge_font_glyphs), all of them when the
 * system resets (free_all_glyph_caches).
 *
 * Caches and glyphs come from the memory pool. The list is changed without
 * a lock: updates run under their display's lock, and a font is unloaded
 * by the thread that updates its display.
 */
#pragma once

#include <cstdint>

struct tt_display_font;

/* A renderer's record shared by the glyphs made from it, counted; `free`
 * releases it when the last glyph lets go. */
struct tt_glyph_source {
    uint32_t reference_count;
    void (*free)(tt_glyph_source *source);
};

/* Bitmap formats of a cached glyph. */
constexpr int32_t GLYPH_FORMAT_BITS = 1;      // one bit per pixel, most significant bit first
constexpr int32_t GLYPH_FORMAT_COVERAGE = 8;  // one coverage byte per pixel

/* One cached character. The bitmap has bytes_per_row x height bytes, rows
 * top first; the run form (built when first drawn) has run_length bytes. */
struct tt_cached_glyph {
    tt_cached_glyph *next;         // next in its chain
    uint8_t *bitmap;               // pool, or null
    tt_glyph_source *source;       // counted, or null
    uint8_t *runs;                 // pool, or null
    int32_t run_length;
    int32_t width, height;         // pixels
    int32_t advance_x, advance_y;
    int32_t origin_x;
    int32_t metrics[2];            // the baseline lies metrics[1] - metrics[0] below the top
    int32_t bytes_per_row;
    int32_t format;                // GLYPH_FORMAT_
    uint16_t code;
};

constexpr int32_t GLYPH_CACHE_CHAINS = 256;

struct tt_glyph_cache {
    tt_glyph_cache *next;
    tt_cached_glyph *chains[GLYPH_CACHE_CHAINS];
    tt_display_font *font;
    int32_t size;
    int32_t emboldening;
    float slant, rotation, width_scale;
    int32_t anti_alias;
};

/* The cache of that key, made empty at the head of the world's list when
 * there is none; an existing one becomes the head. Starts nothing: the
 * world must exist. */
tt_glyph_cache *find_glyph_cache(tt_display_font *font, int32_t size, int32_t emboldening, float slant,
                                 float rotation, float width_scale, int32_t anti_alias);

/* The glyph of `code` (its low 16 bits) in the cache, or null. */
tt_cached_glyph *lookup_glyph(int32_t code, const tt_glyph_cache *cache);

/* Puts a glyph (pool, zeroed then filled by its renderer) at the head of
 * its chain; the cache owns it from then on. */
void add_glyph(tt_glyph_cache *cache, tt_cached_glyph *glyph);

/* Frees a glyph with its bitmap and run form, and lets go of its source
 * (freed when that was the last reference, under the world's
 * reference-count section). Null does nothing. */
void free_glyph_cache_entry(tt_cached_glyph *glyph);

/* Frees every glyph of the cache and forgets its font; the cache stays. */
void clear_glyph_cache(tt_glyph_cache *cache);

/* Frees every cache of the world with its glyphs and empties the list (the
 * reset's last word on text; nothing without a world). */
void free_all_glyph_caches();

/* Frees every cache made for `font` with its glyphs (the font is being
 * unloaded); the other caches keep their order. */
void purge_font_glyphs(const tt_display_font *font);
