/*
 * display_queries.h - the answers a started display gives to the query
 * requests of the request handler: one device-information keyword
 * (request 29), the listing of its fonts (32), a font-information item or
 * the extent of a text (33), the window geometry of a segment (34) and the
 * screen extent of a segment (37); and the preparation without drawing
 * that the text extent (33) and the selection set-up (35) rely on.
 *
 * The request handler (draw/default_requests) owns the frame of each
 * request: it takes the display's section, refreshes the device
 * information, opens the picture and, for the font listing, makes a
 * temporary window. The routines here answer inside that frame. Each
 * answer is computed by the unit that owns the query's argument record:
 * the show and search queries install the device information, window
 * geometry and screen extent answers, the text unit the font listing and
 * the text information, and the default update action the preparation.
 * Every routine receives the display and the request's argument (the
 * driver's payload, whose record belongs to the query that sent it).
 *
 * An answer that is not installed answers 0: "not known" for the
 * information requests, "could not be prepared" for the preparation.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* The answering routines, installed by their owners. */
struct tt_display_query_routines {
    // Request 29: one device-information keyword; 0 for a keyword no row
    // knows, -1 for a recognised one.
    int32_t (*device_information)(tt_display *display, void *argument);
    // Request 32: the display's font names; -1 (also for an empty list).
    int32_t (*font_listing)(tt_display *display, void *argument);
    // Request 33: a font-information item, a text extent or character
    // widths, as the argument asks.
    int32_t (*text_information)(tt_display *display, void *argument);
    // Request 34: the pixel rectangle and resolution of a segment's window.
    int32_t (*window_geometry)(tt_display *display, void *argument);
    // Request 37: a segment's extent on the screen; -1 when it overlaps the
    // window, else 0.
    int32_t (*screen_extent)(tt_display *display, void *argument);
    // Prepares the display's root rendition without drawing (with the
    // selection set-up when `with_selection` is non-zero); -1 when done.
    int32_t (*prepare_without_drawing)(tt_display *display, int32_t with_selection);
};

/* Installs the routines (null empties every slot); answers the ones they
 * replace. Owners fill their own slots and keep the others. */
tt_display_query_routines set_display_query_routines(const tt_display_query_routines *routines);

/* The routines in force. */
const tt_display_query_routines *display_query_routines();

/* The answers, each through its installed routine (0 when none is
 * installed or the display is null). The request handler calls them with
 * the device information already refreshed. */
int32_t show_device_information(tt_display *display, void *argument);
int32_t list_display_fonts(tt_display *display, void *argument);
int32_t show_text_information(tt_display *display, void *argument);
int32_t show_window_geometry(tt_display *display, void *argument);
int32_t show_screen_extent(tt_display *display, void *argument);
int32_t prepare_display_without_drawing(tt_display *display, int32_t with_selection);

/* Kinds of a text-information argument (its first 32-bit word) that need
 * the display's root rendition prepared before they are answered when no
 * window is open: the text extent, the character widths of a text, and
 * whether a font draws outlines. */
constexpr int32_t TEXT_QUERY_EXTENT = 8;
constexpr int32_t TEXT_QUERY_CHARACTER_WIDTHS = 14;
constexpr int32_t TEXT_QUERY_OUTLINEABLE = 15;

/* The argument of request 29: the keyword, counted, and the answer slot the
 * display fills (a terminated text; "" when the row's condition is not
 * met). The asker owns the record. */
constexpr int32_t DEVICE_INFO_ANSWER_SIZE = 256;
struct tt_device_info_request {
    int32_t length;                         // characters of the keyword
    const char *keyword;
    char answer[DEVICE_INFO_ANSWER_SIZE];
    bool update_count;                      // answer the display's update requests, not the keyword
};

/* The display's statistics counters and the keywords that report them:
 * draw/statistics_overlay.h. */
