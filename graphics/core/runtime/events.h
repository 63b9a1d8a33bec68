/*
 * events.h - the world's event queue, wakeups, time since start-up and
 * the update interrupt check.
 *
 * Drivers queue button, location, selection and string events; the
 * program queues special events and timers queue wakeup events. Every
 * event is an object (type 81 to 86) owned by the system record, queued
 * in arrival order from event_head to event_tail; the queue holds one
 * extra reference to its tail, and the event being answered (the current
 * event) holds one of its own. TC_Check_For_Events polls the drivers at
 * most once per EVENT_POLL_INTERVAL milliseconds and keeps only the
 * events that are still wanted; that side of the queue, which reads the
 * driver records, is attributes/driver_events.h.
 *
 * While an update that accepts interrupts runs, the update interrupt
 * thread (system_services.h) raises every thread context's
 * update_interrupt flag every 41 milliseconds; check_update_interruption
 * reads the clock only for a time-limited update and looks at the queue
 * only after the flag was raised.
 *
 * Event queues and settings belong to the thread that calls the event
 * entry points; reference counts change under the reference section.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_driver;

/* Drivers are polled at most once per this many milliseconds. */
constexpr int64_t EVENT_POLL_INTERVAL = 41;

/* Entries of a driver's enabled-key table: one word per key code. */
constexpr int32_t KEY_TABLE_SIZE = 512;  // the driver record's DRIVER_KEY_COUNT

/* Location event kinds (bits of a driver's location kind words). */
#define TT_LOCATION_KINDS(X)                       \
    X(LOCATION_BUTTON_UP, 0x1)   /* "^" */          \
    X(LOCATION_BUTTON_DOWN, 0x2) /* "v" */          \
    X(LOCATION_MOTION, 0x4)      /* "o" */          \
    X(LOCATION_STILL_DOWN, 0x8)  /* "*" */
#define TT_DEFINE_LOCATION_KIND(name, value) constexpr uint32_t name = value;
TT_LOCATION_KINDS(TT_DEFINE_LOCATION_KIND)
#undef TT_DEFINE_LOCATION_KIND

/* The kinds that interrupt an update (button up and down). */
constexpr uint32_t INTERRUPTING_LOCATION_KINDS = LOCATION_BUTTON_UP | LOCATION_BUTTON_DOWN;

/* The driver requests of the event code, named for meaning. */
#define TT_EVENT_REQUESTS(X)                                                  \
    X(EVENT_REQUEST_FETCH_KEYBOARD, 6)   /* queue pending keyboard events */  \
    X(EVENT_REQUEST_FETCH_LOCATION, 7)   /* queue pending location events */  \
    X(EVENT_REQUEST_BUTTON_UP_ON, 10)                                         \
    X(EVENT_REQUEST_BUTTON_UP_OFF, 11)                                        \
    X(EVENT_REQUEST_BUTTON_DOWN_ON, 12)                                       \
    X(EVENT_REQUEST_BUTTON_DOWN_OFF, 13)                                      \
    X(EVENT_REQUEST_MOTION_ON, 14)                                            \
    X(EVENT_REQUEST_MOTION_OFF, 15)                                           \
    X(EVENT_REQUEST_STILL_DOWN_ON, 16)                                        \
    X(EVENT_REQUEST_STILL_DOWN_OFF, 17)                                       \
    X(EVENT_REQUEST_KEYBOARD_ON, 18)                                          \
    X(EVENT_REQUEST_KEYBOARD_OFF, 19)                                         \
    X(EVENT_REQUEST_SOURCE_GAINED, 22)   /* another driver takes its locater */ \
    X(EVENT_REQUEST_SOURCE_LOST, 23)                                          \
    X(EVENT_REQUEST_OWN_SOURCE_ON, 25)                                        \
    X(EVENT_REQUEST_OWN_SOURCE_OFF, 26)                                       \
    X(EVENT_REQUEST_KEY_TABLE_CHANGED, 28)                                    \
    X(EVENT_REQUEST_DISCARD_INPUT, 30)                                        \
    X(EVENT_REQUEST_UPDATE_PENDING, 31)  /* is an update pending at the device? */
#define TT_DEFINE_EVENT_REQUEST(name, value) constexpr int32_t name = value;
TT_EVENT_REQUESTS(TT_DEFINE_EVENT_REQUEST)
#undef TT_DEFINE_EVENT_REQUEST

/* The fields every event starts with. */
struct tt_event {
    tt_object_header header;  // type 81..86, owner the system record, count 1 when made
    int64_t time;             // elapsed milliseconds when queued
};

/* Button (keyboard) event, type 81. */
struct tt_button_event {
    tt_event event;
    tt_driver *driver;                // the driver that queued it (one reference)
    int32_t key;                      // key code; 0x80nn looks up entry 0x100 + nn of the key table
    int32_t modifiers;
    tt_object_header *string_event;   // the string event this key made (one reference), or null
};

/* Location (mouse) event, type 82. */
struct tt_location_event {
    tt_event event;
    tt_driver *driver;                // one reference
    float x, y;                       // -1..1
    int32_t buttons;
    uint32_t kind;                    // one LOCATION_ bit
    tt_object_header *selection_event;  // made with it (one reference), or null
};

/* String event, type 85. */
struct tt_string_event {
    tt_event event;
    tt_driver *driver;                // one reference
    tt_counted_wide_text text;        // the input string
    int32_t encoding;                 // of the echo text; 0 without a cursor
};

/* Special event, type 84: two texts the program chose. */
struct tt_special_event {
    tt_event event;
    tt_counted_text type;
    tt_counted_text value;
};

/* Wakeup definition, type 74 ("wakeup"): a timer; the world keeps the
 * definitions in `wakeups` ordered by due time. */
struct tt_wakeup {
    tt_object_header header;
    int32_t active;     // non-zero while it fires; an inactive one is dropped at its next pass
    int32_t interval;   // milliseconds
    int64_t due;        // elapsed milliseconds of the next firing
    int32_t queued;     // its events still in the queue
};

/* Wakeup event, type 86. */
struct tt_wakeup_event {
    tt_event event;
    tt_wakeup *wakeup;  // one reference
};

/* A typed string kept in a driver's history (the driver's keyboard
 * history points at the newest), newest first. */
struct tt_string_history_entry {
    tt_string_history_entry *next;
    tt_counted_wide_text text;
};

/* The update-interruption words of a display. */
struct tt_display_interruption {
    int32_t interrupted;           // -1 once the running update must stop
    int32_t interrupted_by_input;  // -1 when input stopped it
    int32_t accepts_input[2];      // input interrupts the update only when both are set
};

/* Milliseconds since the system started (0 before the start tick exists). */
int64_t elapsed_milliseconds();

/* Appends an event made by the caller (header initialised, one holder:
 * the queue) to the world's queue, stamping its time. The queue's extra
 * reference moves to it as the new tail. */
void queue_event(tt_event *event);

/* The current event when it is a selection event, else null. */
tt_object_header *current_selection_event();

/* Fires every wakeup that is due at `now` (elapsed milliseconds): queues
 * one wakeup event for it unless two are already queued, advances its due
 * time by whole intervals past `now` and keeps the list ordered; inactive
 * wakeups are unlinked and released. */
void fire_due_wakeups(int64_t now);

/* Links a wakeup definition (one holder: the list) into the world's list
 * before the first wakeup due at the same time or later. */
void link_wakeup(tt_wakeup *wakeup);

/* True when, after checking for events, the queue holds input that should
 * interrupt an update: a location event of kind button up or down, a
 * selection event with such a hit, or any event other than location,
 * selection and wakeup events. */
bool input_pending();

/* Called by a running update (update/display.h's check_update_interrupt
 * passes a display's words): -1 when the update must stop (its time limit
 * was reached, or input arrived while the words accept input interrupts),
 * else the interrupted word (0 to go on); with `interrupts_off` set it
 * answers 0 at once. Reads the clock only when the calling thread's update
 * is time-limited, and the event queue only after the update interrupt
 * thread raised the thread's flag (which is cleared again when no input
 * interrupts). */
int32_t check_update_interruption(tt_display_interruption *words, bool interrupts_off);
