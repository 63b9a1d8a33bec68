/*
 * glyph_bitmaps.h - the standard actions that put one cached glyph bitmap
 * (text/glyph_cache.h) on the device: as dots at device coordinates
 * (draw_dc_glyph_bitmap), and as a textured quadrilateral in 3D
 * (draw_3d_glyph_bitmap), whose alpha texture is made once and kept with
 * the glyph.
 *
 * Relies on the table in use for the dots and triangles, on the depth-sort
 * capture (update/depth_sort_capture.h) to sort glyph quads with the
 * transparent geometry, and on the text part's cached line part
 * (text_line_part, stroked_text.h) for the colour of 1-bit glyphs.
 * Workload: a glyph is a few hundred pixels; up to GLYPH_DOT_BATCH dots
 * go in one call without allocation.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;
struct tt_glyph_bitmap;

/* Dots sent to the device in one call at most. */
constexpr int32_t GLYPH_DOT_BATCH = 4096;

/* Draws a glyph as dots into the box of the four corners (left bottom,
 * left top, right bottom, right top, device coordinates): W = trunc(right
 * - left + 1.49) by H = trunc(top - bottom + 1.49) pixels, the top-left
 * pixel at (trunc(left top x), trunc(left top y)), at depth trunc(z);
 * nothing when W or H is below 1. Pixels outside the transform part's
 * pixel rectangle are left out. A glyph drawn at its own size in an
 * upright box is read from its run form (built here when missing and the
 * glyph is under 256 pixels both ways); any other box samples the nearest
 * glyph pixel. 1-bit glyphs go to draw_dc_dots in the text colour (the
 * text part's line part); coverage glyphs to draw_dc_colorized_dots, each
 * dot the text colour with the coverage as alpha. */
void default_draw_dc_glyph_bitmap(tt_net_rendition *rendition, const tt_dc_point *corners,
                                  const tt_glyph_bitmap *glyph);

/* The side of a glyph's square texture: the smallest power of two that is
 * at least 4, at least width + 2 and at least height + 2 (a pixel of
 * margin on each side keeps filtering from wrapping ink). */
int32_t glyph_texture_size(int32_t width, int32_t height);

/* Builds the glyph's alpha texture and attaches it (one reference, the
 * glyph's): an S x S RGBA image, white with alpha 0 except the glyph's
 * pixels (alpha 255 for a set bit, the coverage byte otherwise); glyph row
 * r is image row S - height - 1 + r, glyph column c image column c. The
 * texture clamps, filters by anisotropic decimation and, unless `smooth`,
 * has no interpolation filter. Nothing for a glyph without pixels or one
 * that already has a texture. */
void make_glyph_texture(tt_glyph_bitmap *glyph, int32_t smooth);

/* Draws a glyph as a quadrilateral in 3D: the four corners (text-space
 * points, in the order of default_draw_dc_glyph_bitmap) are carried to
 * device coordinates and drawn as one textured strip of four vertices,
 * the face material the text colour modulated by the glyph's texture
 * (made on first use, smooth when text anti-aliasing is on), never lit,
 * blended. Outside the replay of sorted transparent items the strip is
 * captured to be sorted with the transparent geometry; during the replay
 * it goes to draw_dc_textured_polytriangle of the table in use. Nothing
 * when a corner lies behind the camera's near limit. */
void default_draw_3d_glyph_bitmap(tt_net_rendition *rendition, const tt_dc_point *corners,
                                  const tt_glyph_bitmap *glyph);

/* The texture flags word handed with a glyph quad. */
constexpr intptr_t GLYPH_QUAD_TEXTURE_FLAGS = 0x13;
