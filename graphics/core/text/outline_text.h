/*
 * outline_text.h - outline fonts drawn as geometry: each glyph's outline,
 * built once per size and emboldening and kept in its face's outline
 * cache, is filled (triangle strips or device triangles) or, with the
 * outline decoration, drawn as closed polylines; and the outline of a
 * string for the text-outline computation.
 *
 * The cache is direct-mapped: glyph index g lives in entry g mod 256, and
 * an entry that holds another glyph is freed and rebuilt.
 */
#pragma once

#include <cstdint>

struct tt_display_font;
struct tt_dc_point;
struct tt_net_rendition;
struct tt_outline_font;
struct tt_tristrip;

constexpr int32_t OUTLINE_CACHE_ENTRIES = 256;

/* Italic text leans this many degrees more than its slant. */
constexpr float ITALIC_EXTRA_SLANT = 10.0f;

/* One glyph's polygons: points in pixels from the glyph origin, a face
 * list of faces and holes, the advance, and its triangle strips once a
 * filled 3D drawing needed them. */
struct tt_outline_cache_entry {
    float *points;                 // pool, 3 floats each
    int32_t *face_list;            // pool
    int32_t point_count;
    int32_t face_list_length;
    float advance_x, advance_y;
    tt_tristrip *strips;           // counted chain, or null
    uint16_t glyph_index;
};

/* The outline cache of a loaded face: the size and emboldening its
 * entries were built for. */
struct tt_outline_cache {
    tt_outline_cache_entry *entries[OUTLINE_CACHE_ENTRIES];
    int32_t size;
    int32_t emboldening;
};

/* The slant outline text is drawn with: the text slant, plus
 * ITALIC_EXTRA_SLANT when italic. */
float outline_text_slant(float slant, int32_t italic);

/* The emboldening in pixels of text drawn at `size` pixels: trunc(size /
 * 32) + 1 when bold and the size is above 12, else 0. */
int32_t outline_text_emboldening(int32_t bold, int32_t size);

/* The face's cache for that emboldening and size: made when missing,
 * emptied and rekeyed when either changed. */
tt_outline_cache *ensure_outline_cache(int32_t emboldening, tt_outline_font *outline, int32_t size);

/* Frees every entry with its points, face list and strips (with any
 * display-side copy of the strips released through its driver) and the
 * cache itself. Null does nothing. */
void free_outline_cache(tt_outline_cache *cache);

/* The cache entry of a glyph index, built when empty or holding another
 * glyph: the glyph's outline at the cache's size and emboldening, its
 * contours sorted into faces and holes by winding. */
tt_outline_cache_entry *outline_cache_glyph(tt_outline_font *outline, tt_outline_cache *cache, int32_t glyph_index);

/* The outline font's draw-string routine: draw_outline_text when the
 * rendition draws the font as geometry (draw_outline_as_geometry), else
 * draw_glyphs_through_cache with the same arguments. */
void draw_outline_string(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                         int32_t count, const char16_t *characters, const float *scales);

/* Draws `count` characters of a loaded outline font at `position` as
 * geometry, scaled per axis by `scales` (null: 1, 1, 1), in the text's
 * colour and material. Nothing without the outline engine or a loaded
 * face. */
void draw_outline_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                       int32_t count, const char16_t *characters, const float *scales);

/* One triangle of a device-space glyph fill: skipped when its three
 * vertices share an outside clip bit (any bit but 0x20), else handed to
 * draw_dc_polytriangle. */
void outline_triangle_callback(tt_net_rendition *rendition, const tt_dc_point *a, const tt_dc_point *b,
                               const tt_dc_point *c, uint32_t code_a, uint32_t code_b, uint32_t code_c);

/* The outline of a string for the text-outline computation: points and
 * face list of `count` characters at b = trunc(raster scale x size), at
 * least 24, pixels, with the text's slant, rotation and width scale.
 * *point_count and *face_list_length receive the sizes; when both
 * capacities suffice (non-null arrays) the points, scaled by (raster scale
 * / b, raster scale / b, 1), and the face list are copied out. Answers
 * false when the font has no loaded face (nothing written). */
bool compute_string_outline(tt_net_rendition *rendition, tt_display_font *font, int32_t count,
                            const char16_t *characters, float *points, int32_t point_capacity, int32_t *face_list,
                            int32_t face_list_capacity, int32_t *point_count, int32_t *face_list_length);
