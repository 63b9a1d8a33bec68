/*
 * glyph_cache.h - the world's glyph caches: characters rasterised once per
 * font, size and style and kept for the next drawing.
 *
 * A cache is keyed by the font record, the quantized size
 * (quantize_glyph_size, font_matching.h), the emboldening, slant, rotation
 * and width scale (floats compared exactly) and the anti-alias flag. The
 * world keeps its caches in one list, most recently used first; a cache
 * holds its glyphs in 256 chains by the low byte of the character code.
 * At most GLYPH_CACHE_LIMIT caches live at once: the keys compare rotation,
 * slant and width scale exactly, so text turning in an animation asks for
 * a new cache at nearly every angle, and the cache made beyond the limit
 * frees the least recently used one (the list's tail) with its glyphs.
 * The glyphs of one cache are not bounded (a font has at most 65536
 * codes). A font's caches also go when the font is unloaded
 * (purge_font_glyphs), all of them when the system resets
 * (free_all_glyph_caches).
 *
 * Caches and glyphs come from the memory pool. The list is changed without
 * a lock: updates run under their display's lock, and a font is unloaded
 * by the thread that updates its display.
 */
#pragma once

#include <cstdint>

struct tt_display_font;
struct tt_dc_point;
struct tt_net_rendition;
struct tt_texture;

/* A renderer's record shared by the glyphs made from it, counted; `free`
 * releases it when the last glyph lets go. */
struct tt_glyph_source {
    uint32_t reference_count;
    void (*free)(tt_glyph_source *source);
};

/* Bitmap formats of a cached glyph. */
constexpr int32_t GLYPH_FORMAT_BITS = 1;      // one bit per pixel, most significant bit first
constexpr int32_t GLYPH_FORMAT_COVERAGE = 8;  // one coverage byte per pixel

/* One cached character, the glyph bitmap the driver's glyph slots draw
 * (draw_dc_glyph_bitmap, draw_3d_glyph_bitmap, render_driver_glyph). The
 * bitmap has bytes_per_row x height bytes, rows top first; the run form
 * (built when first drawn) has run_length bytes. */
struct tt_glyph_bitmap {
    tt_glyph_bitmap *next;         // next in its chain
    uint8_t *bitmap;               // pool, or null
    tt_glyph_source *source;       // counted, or null
    uint8_t *runs;                 // pool, or null
    int32_t run_length;
    int32_t width, height;         // pixels
    int32_t advance_x, advance_y;
    int32_t origin_x;              // the column of the character's origin, counted from the left column
    int32_t metrics[2];            // the bottom row lies metrics[1] - metrics[0] above the baseline (below
                                   // it when negative): a bitmap whose baseline is row b from the top
                                   // has metrics {height - 1, b}
    int32_t bytes_per_row;
    int32_t format;                // GLYPH_FORMAT_
    uint16_t code;
    tt_texture *texture;           // the alpha texture of its 3D quads (one reference), or null until drawn in 3D
};
using tt_cached_glyph = tt_glyph_bitmap;

constexpr int32_t GLYPH_CACHE_CHAINS = 256;
/* The most glyph caches the world keeps (tt_world::glyph_caches). */
constexpr int32_t GLYPH_CACHE_LIMIT = 64;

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
 * there is none; an existing one becomes the head. Making the cache beyond
 * GLYPH_CACHE_LIMIT frees the least recently used one first (never the
 * head, so a caller drawing from the cache it found last keeps it while a
 * fallback font draws through another). Starts nothing: the world must
 * exist. */
tt_glyph_cache *find_glyph_cache(tt_display_font *font, int32_t size, int32_t emboldening, float slant,
                                 float rotation, float width_scale, int32_t anti_alias);

/* The glyph of `code` (its low 16 bits) in the cache, or null. */
tt_cached_glyph *lookup_glyph(int32_t code, const tt_glyph_cache *cache);

/* Puts a glyph (pool, zeroed then filled by its renderer) at the head of
 * its chain; the cache owns it from then on. */
void add_glyph(tt_glyph_cache *cache, tt_cached_glyph *glyph);

/* Frees a glyph with its bitmap, run form and texture, and lets go of its
 * source (freed when that was the last reference, under the world's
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

/* A copy of a glyph (pool, next cleared) with its own bitmap and run form
 * and one more reference on its source (under the world's reference-count
 * section) and on its texture; without a source glyph, a zeroed entry. */
tt_cached_glyph *copy_glyph_cache_entry(const tt_cached_glyph *glyph);

/* Fills the glyph caches' slots: the reset's purge of every cache
 * (core_hooks.startup.purge_glyph_cache) and the draw side's release of
 * one entry a deferred glyph item holds (free_glyph_cache_entry of
 * update/cache_release.h); the other draw-side slots are kept. Run once by
 * a static registration in the glyph-cache code. */
void init_glyph_cache_hooks();

/* Run form markers: the first byte of the run form of each format. */
constexpr uint8_t GLYPH_RUNS_BITS = 255;
constexpr uint8_t GLYPH_RUNS_COVERAGE = 0;

/* Builds and stores the glyph's run form, replacing any earlier one;
 * nothing for a glyph of 256 or more pixels in width or height (or none).
 *   bits:     255, then triples (x, y, n): n set pixels from column x of
 *             row y (row 0 at the top); a run longer than 255 pixels
 *             continues as a new triple;
 *   coverage: 0, then groups: value v (1..255), count k (1..255), k pairs
 *             (x, y); values in order of decreasing pixel count (ties: the
 *             lower value first), a value of more than 255 pixels in
 *             several groups. */
void encode_glyph_runs(tt_cached_glyph *glyph);

/* Draws `count` characters of a display font through the glyph cache,
 * starting at `position` and scaled by `scales` (two floats, null for 1,
 * 1) with full text transforms: each glyph is found in, or rendered into,
 * the cache of the font's key (quantized size, emboldening, slant plus
 * italic, rotation, width scale, anti-alias) and handed to
 * draw_3d_glyph_bitmap (full transforms) or draw_dc_glyph_bitmap at its
 * four corners (left bottom, left top, right bottom, right top); the pen
 * moves by its advance. A font without a glyph renderer, and a character
 * its renderer cannot render, go to draw_text_with_fallback_font (the pen
 * then stays). */
void draw_glyphs_through_cache(const tt_dc_point *position, tt_display_font *font, tt_net_rendition *rendition,
                               int32_t count, const char16_t *characters, const float *scales);

/* Draws a string in the display's generic "stroked" font, chosen for a
 * private copy of the text part, through that font's draw-string routine
 * (scales null: 1, 1, 1). Nothing when no such font can be prepared. */
void draw_text_with_fallback_font(tt_net_rendition *rendition, const tt_dc_point *position, int32_t count,
                                  const char16_t *characters, const float *scales);
