/*
 * font_information.h - what a display answers about its fonts: the font
 * listing of request 32 and the font information, text extent and
 * character widths of request 33 (draw/display_queries.h routes both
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
 * next listing or its end (release_font_listing).
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Request 32 (the routine draw/display_queries installs): fills the
 * tt_font_list_request at `argument`. -1, also for an empty listing (count
 * 0); 0 without an argument. */
int32_t answer_font_listing(tt_display *display, void *argument);

/* Frees the display's last listing. */
void release_font_listing(tt_display *display);
