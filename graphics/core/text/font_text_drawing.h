/*
 * font_text_drawing.h - the standard drawing of a string through a font
 * of the display (the font's own draw routine), used wherever text kept
 * aside for later drawing is finally drawn.
 *
 * Relies on the font preparation (font_preparation.h) for loading the
 * font and its routine table.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_display_font;
struct tt_dc_point;

/* Prepares the font for the rendition's display when it is not ready and
 * draws `count` characters at `anchor` through its draw routine with
 * scales 1.0, 1.0, 1.0 (`records`, per-character records, are not used by
 * the routine). Answers -1 when drawn, 0 when there is no font, it cannot
 * be prepared, or it has no draw routine. */
int32_t default_draw_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                                  int32_t count, const char16_t *characters, const void *records);
