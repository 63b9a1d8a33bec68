/*
 * font_information.h - what a display answers about its fonts: the font
 * listing of request 32 and the font information, text extent and
 * character widths of request 33 (update/display_queries.h routes both
 * requests here; update/display_query_payloads.h holds their argument
 * records).
 *
 * The listing answers, in this order, the generic names the display has
 * ("roman", "sans serif", "stroked", "system default", "typewriter", each
 * once and only when its category holds a font), then the families of the
 * display's font table, oldest first. A family registered again under
 * another name for the same face and file (an alias) is listed once, under
 * its first name. With alternative names asked for, each family is
 * followed by the names of its size variants that have names of their
 * own; without them, only families that were defined (by name, or by a
 * font definition) or that have such alternative names are listed.
 *
 * The names stay the display's: they live in its font-name list until its
 * next listing or its end (release_font_listing); the array that points
 * at them is the asker's.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Request 32 (the routine update/display_queries installs): fills the
 * tt_font_list_request at `argument`. -1, also for an empty listing (count
 * 0); 0 without an argument. */
int32_t answer_font_listing(tt_display *display, void *argument);

/* Request 33 (the routine update/display_queries installs): the argument's
 * first word is its item. Item 8 (tt_text_extent_request) measures a text
 * in the net text attributes of a segment: the widest line and the lines'
 * height, in window units (2 across the window) turned by the text's
 * rotation; a window without pixels answers 1 by 1, and a text of
 * newlines only is 0 wide. Item 14 (tt_character_widths_request) gives
 * the widths of a text's characters in an outline font (0 for other
 * fonts). The other items (tt_font_info_request) answer a text about a
 * named font or a generic family. -1 when answered, 0 otherwise. */
int32_t answer_text_information(tt_display *display, void *argument);

/* Frees the names of the display's last listing. */
void release_font_listing(tt_display *display);
