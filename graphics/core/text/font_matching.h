/*
 * font_matching.h - choosing a font from a display's font table: by name,
 * by generic category, and for the text part of a rendition; and the
 * size a chosen font draws at.
 *
 * Sizes handed to the searches are pixels: the largest, smallest and
 * nearest integer sizes wanted and the exact float size; the body flag
 * says the size is a body height (text sized in points) rather than a
 * character height. A font is chosen only for text whose encoding it can
 * draw (encoding_compatibility), never when its renderer could not
 * prepare it, and driver fonts never below 2 pixels.
 *
 * A name no source could supply is remembered in the display's unfound
 * font names and not asked for again on that display.
 */
#pragma once

#include <cstdint>

#include "update/font_table.h"
#include "attributes/text_font.h"

struct tt_display;
struct tt_net_rendition;
struct tt_font_name;

/* Transforms modes of a text part. */
constexpr uint8_t TEXT_TRANSFORMS_ON = 1;
constexpr uint8_t TEXT_TRANSFORMS_OFF = 2;
constexpr uint8_t TEXT_TRANSFORMS_POSITION_ONLY = 3;

/* The sizes a search asks for. */
struct tt_font_size_request {
    int32_t largest;    // pixels
    int32_t smallest;
    int32_t nearest;
    float size;         // exact; 0 asks for any size
    bool body;          // sizes are body heights
};

/* Registers the font definition of that name as a scalable defined family
 * (encoding of the definition, body ratio 1.5, capabilities
 * FONT_CAPABILITIES_DEFINED) and searches again: the font, or null when no
 * definition of that name can draw text of `encoding`, or when the name is
 * registered already. */
tt_display_font *load_defined_font(tt_display *display, const char *name, tt_text_encoding encoding,
                                   const tt_font_size_request &request);

/* The font of a name that best fits the request: a font of that own name,
 * or the variant of that family (a scalable family: the variant of exactly
 * the size, else its scalable base; a family of fixed sizes: the usable
 * variant between the smallest and the largest size nearest to the
 * nearest size, the larger on a tie). A name the table lacks is asked of
 * the driver (define_driver_font) and of the font files
 * (find_outline_font_on_demand) once, then of the font definitions.
 * Null when nothing fits. */
tt_display_font *find_display_font(tt_display *display, const char *name, tt_text_encoding encoding,
                                   const tt_font_size_request &request);

/* The font of a generic category (2 to 6) that best fits the request,
 * preferring fonts that draw the encoding unchanged; null when none. */
tt_display_font *find_category_font(tt_display *display, int32_t category, tt_text_encoding encoding,
                                    const tt_font_size_request &request);

/* Chooses the font of the rendition's text part from the name list (a
 * name, or a generic category, per entry) for text of `encoding`, by the
 * size, rotation, slant, width scale, transforms mode and renderer the
 * text part asks for. Leaves in the text part: the chosen font (null when
 * none), its position in the list, and the fallback flag (-1 when nothing
 * of the list fitted and a "stroked" font stands in). The font's current
 * size becomes its character size. A font still cached in the text part
 * that fits the encoding is kept. */
void select_text_font(tt_net_rendition *rendition, const tt_font_name *names, tt_text_encoding encoding);

/* The font the text part has chosen, or null. */
tt_display_font *selected_text_font(const tt_net_rendition *rendition);

/* Sets the size the font draws at for the rendition: with transforms on,
 * the pixel size its character size takes through the modelling matrix
 * and the camera, on the glyph cache's sizes, and the draw scale from that
 * size to the true one; otherwise its character size in whole pixels, at
 * least 1, and draw scale 1. */
void compute_font_draw_size(tt_net_rendition *rendition, tt_display_font *font);

/* Maps a raster size onto the sizes the glyph cache keeps: 2 for sizes up
 * to 2; coarse: sizes up to 32 unchanged, then 62, 126 and 254 for sizes
 * up to each; otherwise sizes below 127 unchanged and larger ones 254. */
int32_t quantize_glyph_size(int32_t size, int32_t coarse);
