/*
 * display_query_payloads.h - what travels with the driver requests by which
 * the queries ask a display about itself: the size of a text drawn on it
 * (DRIVER_REQUEST_TEXT_EXTENT, 33) and the pixel geometry of a segment's
 * window (DRIVER_REQUEST_WINDOW_INFO, 34); and the one routine through
 * which every request with a payload is sent (send_driver_request_with).
 *
 * The asking side fills the input fields and sends the request with the
 * record as its payload; the display writes the answer fields and answers
 * non-zero, or answers 0 and leaves them as they were. A segment is named either directly or by the
 * entries of a key path (attributes/net_lookup.h, key_path_to_segments:
 * outermost first, the last one possibly a geometry item); the path, when
 * given, wins. The records live on the asker's stack for the request only.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/encodings.h"

struct tt_driver;
struct tt_object_header;
struct tt_segment;

/* Sends `request` to the driver with `payload` as the record's payload,
 * and puts back the payload it had. The payload is the record's one slot:
 * in the threading modes above 0 the whole exchange runs inside the
 * display's critical section (which the request handler enters again), so
 * that requests of several threads to one display take turns and none
 * reads another's argument. A driver without a display takes no section.
 * Answers the request's answer. The caller keeps the display from being
 * freed meanwhile (it holds a side of the database lock, or the display's
 * section) and takes the lock before the section, never the other way
 * round: the updating thread takes the section under the shared side.
 * (update/display.cpp) */
int32_t send_driver_request_with(tt_driver *driver, int32_t request, void *payload);

/* Request 33: how large a text would be drawn in the net text attributes
 * of the segment, in the units the display answers its text sizes in. */
struct tt_text_extent_request {
    int32_t kind = 8;                    // the item of request 33: 8, the text extent (TEXT_QUERY_EXTENT)
    tt_segment *segment;                 // the segment asked about, or null with a path
    tt_object_header *const *path;       // key-path entries, or null
    int32_t path_count;
    const tt_internal_text *text;        // the text in the core's 16-bit codes (may be empty)
    tt_text_encoding encoding;           // the encoding the text was given in
    // Answer.
    float width, height;
    float x_addition, y_addition;
};

/* Request 34: the window of the segment on the display. Pixels are counted
 * from the bottom left of the outermost window. */
struct tt_window_info_request {
    tt_segment *segment;                 // the segment asked about, or null with a path
    tt_object_header *const *path;       // key-path entries, or null
    int32_t path_count;
    // Answer.
    int32_t outer_width, outer_height;   // W and H of the outermost window in pixels
    int32_t left, right, bottom, top;    // the segment's window, edges included
    float size_x, size_y;                // the display's size figures (pixels per centimetre)
};

/* One name of a font listing: `length` bytes at `text` (no terminator
 * needed). */
struct tt_font_list_name {
    const char *text;
    size_t length;
};

/* Request 32: the names of the fonts the display offers. The array of
 * names is a pool block of `count` entries that the asker frees
 * (free_font_list_answer); the texts stay the display's (they live until
 * its next listing or its end), so the asker copies what it keeps before
 * it lets go of the display's critical section. */
struct tt_font_list_request {
    int32_t generic;                     // non-zero: the generic names the display has
    int32_t defined;                     // non-zero: the display's font records
    int32_t alternatives;                // non-zero: with their alternative names
    // Answer.
    const tt_font_list_name *names;
    int32_t count;
};

/* Gives the answer's array of names back to the pool and empties it. */
void free_font_list_answer(tt_font_list_request *request);

/* Request 33 for one font-information item (every item but 8, the text
 * extent, and 14, the character widths of a text): about a named font or
 * a generic family, answered as a terminated text. */
constexpr int32_t FONT_INFO_ANSWER_SIZE = 256;
struct tt_font_info_request {
    int32_t kind;                        // the item: 0 "exist" ... 15 "outlineable"
    const char *name;                    // a named font, or null for the family
    int32_t family;                      // a generic family 2 to 6 (FONT_CATEGORY_) when no name is given
    float size;                          // item 7: the size asked for in pixels
    // Answer.
    char answer[FONT_INFO_ANSWER_SIZE];
};

/* Request 33, item 14: the width of each character of a text in the net
 * text attributes of a segment (outline fonts only). */
struct tt_character_widths_request {
    int32_t kind = 14;                   // TEXT_QUERY_CHARACTER_WIDTHS
    tt_segment *segment;                 // the segment asked about
    const tt_internal_text *text;
    tt_text_encoding encoding;
    // Answer: text->length widths in pixels.
    float *widths;
};
