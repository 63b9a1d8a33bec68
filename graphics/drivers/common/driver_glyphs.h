/*
 * driver_glyphs.h - a character of a driver font rendered by the GDI font
 * layer into a glyph-cache entry, as both window drivers (GDI and OpenGL)
 * offer it to the glyph cache.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_driver_font;
struct tt_glyph_bitmap;

/* Renders `character` of the driver font at `size` pixels with the text
 * part's rotation, width scale and slant (smoothed when the rendition's
 * anti-aliasing asks for text) and fills the cache entry: its bitmap (pool
 * memory), sizes, advance and the origin column and baseline row.
 * Answers -1 when rendered, 0 when the font has no GDI font, the
 * character is negative or the face cannot render it. */
int32_t render_driver_glyph_with_gdi(tt_net_rendition *rendition, int32_t character, tt_driver_font *font,
                                     int32_t size, tt_glyph_bitmap *glyph);
