/*
 * font_preparation.h - what the font matching asks of the renderers: the
 * once-per-display discovery of fonts (the built-in stroked font, the
 * driver's fonts, the outline fonts the driver enumerates) and the
 * preparation of a font for drawing (loading it through its renderer,
 * its character cache, least-recently-used unloading).
 *
 * A font's renderer kind is its family's: driver fonts load through the
 * display's driver-font actions, defined fonts through their font
 * definition, outline fonts through the outline renderer
 * (outline_fonts.h) by the font file recorded for them.
 * At most LOADED_FONT_LIMIT fonts of one kind stay loaded per display.
 */
#pragma once

#include <cstdint>

#include "update/font_table.h"

struct tt_display;
struct tt_net_rendition;
struct tt_font_name;
struct tt_dc_point;

/* What a driver's font actions are handed for a font: the font record and
 * the sizes it is measured or drawn at (the explicit pixel size when not
 * 0, else the raster size). */
struct tt_font_request {
    tt_display_font *font;
    float raster_size;
    float explicit_pixel_size;
};

/* What a raster glyph is made for. */
struct tt_raster_glyph_request {
    int32_t glyph_index;
    int32_t pixel_size;
    float embolden;      // outline widening in pixels, 0 for none
    float slant;         // degrees
    float rotation;      // degrees
    float width_scale;
    int32_t anti_alias;  // non-zero for grey levels
};

/* The routines of a renderer kind, installed in a font record when it is
 * prepared. Each takes the display or the rendition first and the font
 * record next; a null slot does nothing (load: loads nothing, the font is
 * unusable; measure: the character is missing; character index: the code
 * itself; prepare size: compute_font_draw_size).
 *   load          the renderer's data for the font named `name`, or null
 *   unload        releases what load answered (the record's loaded data)
 *   measure       adds the advance of `code` at the font's explicit pixel
 *                 size (when not 0) or raster size to *width; sets
 *                 *missing to -1 when the font lacks the character and
 *                 *found to 1 when it was measured; answers -1
 *   draw_string   draws `count` codes at `position` with the per-axis
 *                 `scales`
 *   char_index    the renderer's index of `code` (0: none)
 *   prepare_size  sets the font's raster size and raster scale for the
 *                 rendition
 *   raster_glyph  the renderer's raster glyph record for the request (the
 *                 caller owns it), or null */
struct tt_font_routines {
    void *(*load)(tt_display *display, const char *name, tt_display_font *font);
    void (*unload)(tt_display *display, tt_display_font *font);
    int32_t (*measure)(tt_net_rendition *rendition, tt_display_font *font, int32_t code, float *width,
                       int32_t *missing, int32_t *found);
    void (*draw_string)(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                        int32_t count, const char16_t *codes, const float *scales);
    int32_t (*char_index)(tt_net_rendition *rendition, tt_display_font *font, int32_t code);
    void (*prepare_size)(tt_net_rendition *rendition, tt_display_font *font);
    void *(*raster_glyph)(tt_net_rendition *rendition, tt_display_font *font, const tt_raster_glyph_request *request);
};

/* The routines of a renderer kind (FONT_RENDERER_), never null. Driver
 * fonts go through the display's driver-font actions, defined fonts
 * through their font definition, outline fonts through the outline
 * renderer, which installs its own (outline_fonts.h). */
const tt_font_routines *font_renderer_routines(int32_t renderer_kind);

/* Installs the routines of a renderer kind (null: the built-in ones) for
 * fonts prepared from now on; answers the routines they replace. A kind
 * outside 0..2 changes nothing and answers null. */
const tt_font_routines *set_font_renderer_routines(int32_t renderer_kind, const tt_font_routines *routines);

/* Whether a font name may be used as a file name within a font directory:
 * not empty, no "/" or "\" and no "..". Font names come from documents,
 * and a name that could leave the directory is never joined with one. */
bool font_file_name_is_plain(const char *name);

/* One entry of a prepared font's character cache (indexed by the low byte
 * of the character code, one code at a time). The measuring code fills
 * it. */
struct tt_char_cache_entry {
    int32_t found_marker;
    tt_display_font *fallback_font;
    int32_t valid;
    float width;
    float *size_widths;        // CHAR_CACHE_SIZE_SAMPLES floats, or null
    float widths_size;
    char16_t code;
    char16_t fallback_code;
};
constexpr int32_t CHAR_CACHE_ENTRIES = 256;
constexpr int32_t CHAR_CACHE_SIZE_SAMPLES = 32;

/* The font table of a display record. */
tt_display_fonts *display_fonts(tt_display *display);

/* What the font matching reads of a display: its resolution in pixels per
 * centimetre (vertical), its screen height in pixels, and its default
 * font-name list (the "fallback font" driver option; null when none). */
float display_pixels_per_cm(const tt_display *display);
float display_screen_height(const tt_display *display);
const tt_font_name *display_default_font_names(const tt_display *display);

/* Asks the display's driver to register a font of that name
 * (define_driver_font): non-zero when it did. */
int32_t define_driver_font_by_name(tt_display *display, const char *name);

/* Lets the driver map a font name for its own fonts
 * (choose_driver_font_name): non-zero when `name` (a buffer of `size`
 * bytes holding the name) now holds another name. */
int32_t map_driver_font_name(tt_net_rendition *rendition, char *name, int32_t size);

/* Once per display: registers the scalable family "Dorudad" (encoding
 * unicode, character size 0, body size 1.5), links it to the font
 * definition "Dorudad", adds it to the "stroked" category and gives it the
 * capabilities FONT_CAPABILITIES_FULL. */
void define_default_stroked_font(tt_display *display);

/* Once per display: makes sure of the default stroked font, then lets the
 * driver register its default fonts (define_default_driver_fonts). */
void find_driver_fonts_once(tt_display *display);

/* Once per display: makes sure of the two steps above, registers the
 * font files of the font directories and defines their names on the
 * display (scan_font_directories, outline_catalogue.h), then lets the
 * driver enumerate the device's font families (enumerate_driver_fonts). */
void find_outline_fonts_once(tt_display *display);

/* Makes a font ready for drawing on the display: -1 when it is (loaded
 * now or before; it becomes the most recently used of its kind), 0 when
 * its renderer cannot load it (it is then marked unusable and never tried
 * again). Loading installs the renderer's routines and a cleared
 * character cache, and loads under the font's own name, else its family's
 * name or, when the family's first font records a font file, that file's
 * name; an outline font whose name could leave a font directory
 * (font_file_name_is_plain) is not loaded. Settles nothing else: a font
 * whose character or body size is still negative after loading is
 * unusable. */
int32_t prepare_font_for_display(tt_display *display, tt_display_font *font);

/* Unloads the least recently used loaded font of a renderer kind: -1, or 0
 * when none is loaded. */
int32_t purge_oldest_font(tt_display *display, int32_t renderer_kind);

/* Unloads one font when it is loaded (its renderer's data and its
 * character cache go; the record stays). */
void unload_display_font(tt_display *display, tt_display_font *font);

/* Unloads the variants of a family and releases it from the display's
 * table (a defined family whose definition was deleted). */
void release_font_family_of_display(tt_display *display, tt_font_family *family);

/* Unloads every loaded font of the display, kinds in the order defined,
 * driver, outline. */
void purge_font_caches(tt_display *display);

/* Unloads every font and frees the display's whole font table. */
void release_display_fonts(tt_display *display);
