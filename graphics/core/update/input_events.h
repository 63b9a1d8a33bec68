/*
 * input_events.h - a driver's keyboard and locater input turned into
 * events: keys become button events and, while string events are enabled
 * on the driver, edit its input string (echoed into a text item through
 * its echo cursor) with a history of earlier strings and hexadecimal
 * entry of 16-bit characters; Enter makes the string a string event.
 * Locater moves and button changes become location events and, for a
 * selection target that accepts the kind, selection events.
 *
 * Location events are settled in one place, here: a driver's locater
 * report reaches a selection target that tracks the locater as request
 * 24 (DRIVER_REQUEST_TARGET_LOCATER) with a tt_locater_report payload,
 * and everything else a driver needs of the locater travels in the queued
 * location event (kind, driver, x, y, buttons). There is no separate
 * per-segment location callback.
 *
 * The drivers call queue_keyboard_event and queue_location_event from
 * their window handling on the thread that handles the driver's input,
 * under the caller's lock.
 */
#pragma once

#include <cstdint>

#include "runtime/events.h"

struct tt_driver;

/* Special keys of the input editing. */
constexpr int32_t KEY_BACKSPACE = 8;
constexpr int32_t KEY_ENTER = 13;
constexpr int32_t KEY_DELETE_TO_START = 21;  // control-U
constexpr int32_t KEY_DELETE = 127;
constexpr int32_t KEY_LEFT = 0x8001;
constexpr int32_t KEY_UP = 0x8002;
constexpr int32_t KEY_RIGHT = 0x8003;
constexpr int32_t KEY_DOWN = 0x8004;

/* Selection event, type 83: a point of the locater as a box, its kind and
 * buttons, the driver whose selection request fills the hit list. The
 * selection entries (queries/selection_entries.cpp) make the same record
 * for a point or an area of a display; the hit list and its heap are
 * kept by queries/selection_hits.h. */
struct tt_selection_hit;
struct tt_selection_heap;
struct tt_segment;
struct tt_selection_event {
    tt_event event;
    tt_driver *driver;             // the driver the locater belongs to (one reference), or null
    float x_range[2];              // (x, x)
    float y_range[2];              // (y, y)
    float z_range[2];              // (-1e30, 1e30)
    uint32_t kind;                 // one LOCATION_ bit: the action code the selection runs under (1, 2, 4, 8)
    int32_t buttons;
    tt_driver *target;             // the display that runs the selection (one reference), or null
    tt_selection_hit *hits;        // ordered best first, or null
    // ---- the selection run ----
    int32_t downward;              // 1 when the action asked for was 2 or 8
    tt_segment *start_segment;     // the segment below which to select (one reference), or null
    tt_selection_heap *hit_heap;   // the sorted hits while the selection runs, or null
    int32_t region_kind;           // SELECTION_REGION_ bits (selection_hits.h); 1 for the locater's point
};

/* Frees a selection event's hit list and heap on behalf of the event
 * being freed (queries/selection_hits). */
struct tt_release_list;
void release_selection_hits(tt_selection_event *event, tt_release_list *pending);

/* The payload of request 24: where the locater is. */
struct tt_locater_report {
    float x, y;
    int32_t buttons;
    uint32_t kind;
};

/* Location kinds a driver reports: a button is down, or none is. */
constexpr uint32_t LOCATER_BUTTON_HELD = LOCATION_STILL_DOWN;
constexpr uint32_t LOCATER_NO_BUTTON = LOCATION_MOTION;

/* Queues a button event for `key` (when the key is enabled on the driver,
 * or is a 16-bit character) and, while string events are enabled, applies
 * the key to the input string; a string event the key made is referred to
 * by the button event. */
void queue_keyboard_event(tt_driver *driver, int32_t key, int32_t modifiers);

/* Applies one key, given in `key_encoding`, to the driver's input string;
 * answers the string event it queued (Enter), else null. */
tt_object_header *process_keyboard_input(tt_driver *driver, int32_t key, int32_t key_encoding);

/* Replaces `delete_count` characters at `position` of the input string by
 * `insert_count` characters, in the echo text too when there is an echo
 * cursor (which moves to `new_position`); the input position becomes
 * `new_position`, which is answered. Out-of-range counts are held to the
 * string. */
int32_t edit_input_string(tt_driver *driver, int32_t position, int32_t delete_count, int32_t insert_count,
                          const char16_t *characters, int32_t new_position);

/* Reports the locater at (x, y) (-1..1) with `buttons`: kind
 * LOCATER_BUTTON_HELD while a button is down, else LOCATER_NO_BUTTON. A
 * report equal to the last changes nothing. A change of the button state
 * becomes a press or release (with the held or free kind as companion);
 * a tracking selection target hears of it (request 24); a location event
 * of the kind, or else the companion, is queued when the driver wants it;
 * a selection event is made for a selection target that accepts the kind,
 * and kept (and referred to by the location event) when its selection
 * request found something. */
void queue_location_event(uint32_t kind, tt_driver *driver, float x, float y, int32_t buttons);
