/*
 * outline_fonts.h - the outline renderer: the font routines of display
 * fonts whose family is an outline family (renderer kind 1, "truetype"):
 * loading a face with its character map, measuring characters, glyph
 * indices, the raster size a rendition draws at, and raster glyphs.
 *
 * A face is opened once per file and face index and shared, counted, by
 * every display font that loads it. Sizes of outline fonts are the height
 * of a reference character ("X", or "o" for the family "FBTol"): a font
 * record's scale (its reference scale) turns its size into the pixel size
 * the face is set to. 26.6 values stay FT_Pos (64-bit) throughout.
 *
 * Without the engine (outline_catalogue.h) loads answer none and the other
 * routines do nothing. Everything runs on the thread that updates the
 * display or measures text, under the world's font section.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_display_font;
struct tt_net_rendition;
struct tt_outline_globals;
struct tt_raster_glyph_request;
struct FT_FaceRec_;
struct tt_outline_cache;

/* Load flags: no embedded bitmaps, forced auto-hinting (0x28), and for
 * the faces whose advances must not come from the global table, the same
 * ignoring the global advance width (0x208). */
constexpr int32_t OUTLINE_LOAD_FLAGS = 0x28;
constexpr int32_t OUTLINE_LOAD_FLAGS_OWN_ADVANCES = 0x208;

/* Reference characters and the code offset of the symbol family "FBTol". */
constexpr int32_t OUTLINE_REFERENCE_CHARACTER = 88;         // "X"
constexpr int32_t OUTLINE_REFERENCE_CHARACTER_FBTOL = 111;  // "o"
constexpr int32_t OUTLINE_SYMBOL_CODE_OFFSET = 0xF000;

/* The pixel sizes the reference character is measured at. */
constexpr int32_t REFERENCE_PIXELS_LEAST = 32;
constexpr int32_t REFERENCE_PIXELS_MOST = 5000;

/* Raster sizes of text drawn as geometry. */
constexpr float OUTLINE_GEOMETRY_SIZE_LEAST = 24.0f;
constexpr float OUTLINE_GEOMETRY_SIZE_MOST = 256.0f;

/* A loaded face (what load_outline_font answers; pool). */
struct tt_outline_font {
    tt_outline_font *next;        // the engine's open faces
    char *path;                   // pool copy of the file's path
    int32_t face_index;
    int32_t use_count;            // loads not yet unloaded
    FT_FaceRec_ *face;
    int32_t load_flags;           // OUTLINE_LOAD_FLAGS or OUTLINE_LOAD_FLAGS_OWN_ADVANCES
    int32_t code_offset;          // added to a code before the character-map lookup
    int32_t reference_character;
    int64_t current_size;         // the character size last set on the face, 26.6
    tt_outline_cache *outline_cache; // glyph outlines drawn as geometry (outline_text.h), or null
};

/* Sets the face's character size (26.6, at least one pixel) unless it is
 * the size set last. */
void set_outline_character_size(tt_outline_font *outline, int64_t size);

/* Bitmap format code of a raster glyph. */
constexpr int32_t RASTER_GLYPH_FORMAT = 3;

/* A rasterised glyph (pool; free_outline_raster_glyph), the raster
 * glyph record of outline fonts. Rows are top first, `pitch` bytes each. */
struct tt_outline_raster_glyph {
    uint8_t *bitmap;              // pitch x rows bytes
    int32_t width, rows, pitch;
    int32_t bits_per_pixel;       // 1 or 8
    int32_t format;               // RASTER_GLYPH_FORMAT
    int32_t glyph_index;
    int32_t advance_x, advance_y; // pixels
    int32_t offset_x, offset_y;   // pixels
};

/* The routines below are the font routines of outline fonts
 * (tt_font_routines, font_preparation.h), installed for renderer kind 1
 * when this unit is part of the program; drawing a string is the outline
 * text drawing's draw_outline_string (outline_text.h). */

/* Loads the face of a display font for drawing: the file is the first
 * catalogue entry of that name (file, full, PostScript or family name, or
 * alias) whose file opens, else the name in a font directory; the face is
 * the font's face index (its renderer value). Sets the font's scale (its
 * reference scale) for its character size. The face is shared with every
 * font loading the same file and face (one more use). Null when the
 * engine cannot start, no file is found, or FreeType cannot open it. */
tt_outline_font *load_outline_font(tt_display *display, const char *name, tt_display_font *font);

/* The loaded face of a font, when the outline engine runs and holds it;
 * otherwise null. */
tt_outline_font *loaded_face(const tt_display_font *font);

/* Lets go of the font's face (font->loaded_data): its glyph caches are
 * freed, and the face is closed when no other font uses it. */
void unload_outline_font(tt_display *display, tt_display_font *font);

/* Adds the advance of `code` in pixels to *width, at the font's explicit
 * pixel size when set, else at its scale x character size; *missing = -1
 * and the width unchanged when the face has no glyph for it, else *found
 * = 1. Answers -1. */
int32_t measure_outline_char(tt_net_rendition *rendition, tt_display_font *font, int32_t code, float *width,
                             int32_t *missing, int32_t *found);

/* The face's glyph index of (code mod 65536) + the code offset; 0 when it
 * has none or the font is not loaded. */
int32_t outline_char_index(tt_net_rendition *rendition, tt_display_font *font, int32_t code);

/* The scale from a size to the pixel size the face is set to: the face is
 * set to p = 10 x size pixels (32 to 5000), and the answer is p over the
 * grid-fitted height of the reference character (1 when that is 0). The
 * face keeps that size. */
float reference_scale(tt_outline_font *outline, float size);

/* Whether the rendition draws the font's text as outlines (geometry)
 * rather than raster glyphs: the outline decoration, an outline
 * preference (the display's text preference settling "default"), or full
 * transforms without text anti-aliasing ask for geometry. */
bool draw_outline_as_geometry(tt_net_rendition *rendition, tt_display_font *font);

/* Sets the font's raster size (current_size) and raster scale
 * (draw_scale) for the rendition: text drawn as geometry with full
 * transforms rasterises at its wanted size held to 24..256 pixels; other
 * text at the sizes compute_font_draw_size gives. The raster size is at
 * least 1. */
void prepare_outline_size(tt_net_rendition *rendition, tt_display_font *font);

/* Rasterises the request's glyph at its pixel size (held to 4096),
 * emboldened by its widening in pixels, slanted by its slant and rotated
 * by its rotation (degrees), its width scaled by its width scale;
 * anti-aliased glyphs have 8 bits per pixel, others 1. A glyph without
 * ink (a space) is a 1 x 1 empty bitmap with its advance. The caller owns
 * the glyph. Null when the font is not loaded. */
tt_outline_raster_glyph *make_outline_raster_glyph(tt_net_rendition *rendition, tt_display_font *font,
                                                   const tt_raster_glyph_request *request);

/* Frees a raster glyph with its bitmap; null does nothing. */
void free_outline_raster_glyph(tt_outline_raster_glyph *glyph);

/* Closes every face still open (the engine stops). */
void close_all_outline_faces(tt_outline_globals *globals);
