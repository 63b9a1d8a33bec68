/*
 * text_drawing.h - the standard draw_text action: one laid-out line of
 * text (a tt_drawn_text of update/drawn_text.h) drawn with the text part's
 * font, whole when the font can draw the string as it stands, otherwise
 * character by character; and the two routines it places characters
 * with: draw_text_character (a character at a text-space position) and
 * draw_depth_cued_text (a string in a colour faded toward the window
 * colour by its distance, for fog).
 *
 * Relies on the font matching and preparation (font_matching.h,
 * font_preparation.h), the measuring (text_measuring.h) and the table in
 * use's draw_font_text. Font choice runs under the world's font section
 * (font_info_section).
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_drawn_text;
struct tt_display_font;
struct tt_dc_point;

/* Whether a string can go to `font` whole, as far as the rotation goes:
 * unrotated text with a width scale of 1 always can; rotated text when no
 * software depth-buffer pass is in force, the font does not need the
 * transforms flag, the characters do not each follow the path, and the
 * font rotates freely or the rotation lies within 0.25 degrees of a
 * multiple of 90 and the font rotates by quarters. */
bool text_rotation_fits_font(const tt_net_rendition *rendition, const tt_display_font *font);

/* The standard action of the draw_text slot. Chooses the font (the text
 * part's when it can draw the record's encoding, else the first of the
 * text part's font names that can be prepared; none: nothing drawn),
 * converts the characters to the font's encoding when they must be, then
 * draws the line in one call of draw_font_text (or draw_depth_cued_text
 * under fog) when spacing, transforms, rotation, slant and offsets let
 * the font draw it unchanged; otherwise one character at a time: at the
 * per-character records' drawing positions when the record has them
 * (characters flagged not drawn keep their place only), else stepping as
 * the record's spacing fields say. A character its font has no entry for
 * is skipped; one measured in a substitute font is drawn in that font. */
void default_draw_text(tt_net_rendition *rendition, const tt_drawn_text *layout);

/* Draws one character of a line at `position`. With full transforms the
 * font's draw routine takes the text-space position (a position of a
 * layout with a source text is first carried back from the layout's
 * space: less the reference start, times the inverse scales, plus the
 * text's position); otherwise the
 * position is carried to device coordinates (nothing when it lies behind
 * the near limit, outside the window widened by the font size, or cut
 * away by the cutting planes) and drawn with draw_font_text or, under
 * fog, draw_depth_cued_text. `record` is the character's per-character
 * record or null. */
void draw_text_character(const tt_drawn_text *layout, tt_net_rendition *rendition, const tt_dc_point *position,
                         char16_t character, const void *record);

/* draw_font_text of the table in use in the text colour faded by fog:
 * v = 1 at or before the fog start, 0 at or beyond its end, linear
 * between, by the distance from the camera to `position` carried by the
 * modelling matrix; each channel v x text + (1 - v) x window colour. */
void draw_depth_cued_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                          int32_t count, const char16_t *characters, const void *records);
