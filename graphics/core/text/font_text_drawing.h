/*
 * font_text_drawing.h - the standard drawing of a string through a font
 * of the display (the font's own draw routine), used wherever text kept
 * aside for later drawing is finally drawn, and the standard sizing of a
 * driver font.
 *
 * Relies on the font preparation (font_preparation.h) for loading the
 * font and its routine table.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_display_font;
struct tt_dc_point;
struct tt_drawn_text;
struct tt_driver_font;

/* Prepares the font for the rendition's display when it is not ready and
 * draws `count` characters at `anchor` through its draw routine with
 * scales 1.0, 1.0, 1.0 (`records`, per-character records, are not used by
 * the routine). Answers -1 when drawn, 0 when there is no font, it cannot
 * be prepared, or it has no draw routine. */
int32_t default_draw_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                                  int32_t count, const char16_t *characters, const void *records);

/* The standard action of the draw_font_text slot: the record's string
 * through default_draw_text_by_font (its font, position, count,
 * characters and per-character records). A null record does nothing. */
void default_draw_font_text(tt_net_rendition *rendition, const tt_drawn_text *text);

/* The display font a driver font record was loaded for: the text part's
 * font when it holds the record, else the display's loaded driver font
 * that does; null when none. */
tt_display_font *display_font_of_driver_font(tt_net_rendition *rendition, const tt_driver_font *driver_font);

/* The standard action of the draw_driver_font_text slot: through the glyph
 * cache (draw_glyphs_through_cache, with the display font that holds
 * `font`) when the text part transforms text in 3D or the device renders
 * glyphs (render_driver_glyph is not absent); otherwise the device's own
 * text call, draw_dc_text of the table in use, at `position` (the scales
 * are then not used). */
void default_draw_driver_font_text(tt_net_rendition *rendition, tt_driver_font *font, const tt_dc_point *position,
                                   int32_t count, const char16_t *characters, const float *scales);

/* The standard action of the size_driver_font slot: the default size
 * preparation of a font (compute_font_draw_size) for the rendition, which
 * sets the font's current size in whole pixels and its draw scale. A null
 * rendition, text or transform part, or a null font, changes nothing. */
void default_size_driver_font(tt_net_rendition *rendition, tt_display_font *font);
