/*
 * driver.h - the driver attribute (type 12): the record that makes a
 * segment a display, its registration in the world's driver lists, and
 * TC_Set_Driver.
 *
 * Every exchange between the core and a display goes through the two
 * functions of the record, called with (record, request): the driver's
 * own entry function, and the request handler in force (the entry until
 * the display record exists, then the display's handler). A request's
 * further argument travels in the record's payload. The world keeps two
 * lists of records, linked through the records' own driver links (their
 * header links place them in their segment's attribute list): the main
 * list in registration order, and the list of isolated displays.
 *
 * The driver framework adds its fields (displays, input settings, string
 * history) after the ones below.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/hooks.h"
#include "runtime/object.h"

struct tt_display;

/* Bits of the driver state word, from one list. */
#define TT_DRIVER_STATE_BITS(X)                                                               \
    X(DRIVER_STARTED, 0x1)          /* request 0 succeeded */                                 \
    X(DRIVER_DEAD, 0x2)             /* failed, stopped or freed: never started again */       \
    X(DRIVER_INPUT, 0x4)            /* location events or the keyboard in force */            \
    X(DRIVER_SETTINGS_PENDING, 0x8) /* requested input settings to apply */                   \
    X(DRIVER_CLASS_MARK, 0x20)      /* with DRIVER_STARTED: the record of a driver class */  \
    X(DRIVER_LOCATER_FOR_OTHERS, 0x40)                                                        \
    X(DRIVER_LOCATER_FOR_SELF, 0x80)                                                          \
    X(DRIVER_LOCATION_REAPPLY, 0x100)                                                         \
    X(DRIVER_KEYBOARD_REAPPLY, 0x200)                                                         \
    X(DRIVER_ACTIVE, 0x800)                                                                   \
    X(DRIVER_KEY_TABLE_COPY, 0x1000)                                                          \
    X(DRIVER_ASKS_PENDING, 0x4000)                                                            \
    X(DRIVER_UPDATING, 0x8000)
#define TT_DEFINE_DRIVER_STATE(name, value) constexpr uint32_t name = value;
TT_DRIVER_STATE_BITS(TT_DEFINE_DRIVER_STATE)
#undef TT_DEFINE_DRIVER_STATE

/* The state word of a new record: every optional service is assumed until
 * the driver declines it. */
constexpr uint32_t DRIVER_REGISTERED_STATE = DRIVER_ASKS_PENDING | DRIVER_ACTIVE | 0x400 | DRIVER_KEYBOARD_REAPPLY |
                                             DRIVER_LOCATION_REAPPLY | DRIVER_LOCATER_FOR_SELF |
                                             DRIVER_LOCATER_FOR_OTHERS | DRIVER_CLASS_MARK | 0x10;
static_assert(DRIVER_REGISTERED_STATE == 0x4FF0, "the state word of a registered driver");

/* The state word of a driver-class segment's record (Part of start-up:
 * the root driver keeps the class's entry function in its payload). */
constexpr uint32_t DRIVER_CLASS_STATE = DRIVER_STARTED | DRIVER_CLASS_MARK;

/* Driver requests, named for meaning. */
#define TT_DRIVER_REQUESTS(X)                                                               \
    X(DRIVER_REQUEST_START, 0)                /* open the output */                         \
    X(DRIVER_REQUEST_STOP, 1)                 /* close it */                                \
    X(DRIVER_REQUEST_START_INSTANCES, 2)      /* the optional after-start service */        \
    X(DRIVER_REQUEST_UPDATE, 3)               /* payload: the change bits */                \
    X(DRIVER_REQUEST_MADE, 4)                 /* make the display record */                 \
    X(DRIVER_REQUEST_FREE, 5)                 /* free the display record */                 \
    X(DRIVER_REQUEST_POLL_KEYBOARD, 6)                                                      \
    X(DRIVER_REQUEST_POLL_LOCATION, 7)                                                      \
    X(DRIVER_REQUEST_HOOK_1, 8)                                                             \
    X(DRIVER_REQUEST_SELECT, 9)               /* payload: the selection event */            \
    X(DRIVER_REQUEST_BUTTON_UP_ON, 10)                                                      \
    X(DRIVER_REQUEST_BUTTON_UP_OFF, 11)                                                     \
    X(DRIVER_REQUEST_BUTTON_DOWN_ON, 12)                                                    \
    X(DRIVER_REQUEST_BUTTON_DOWN_OFF, 13)                                                   \
    X(DRIVER_REQUEST_MOTION_ON, 14)                                                         \
    X(DRIVER_REQUEST_MOTION_OFF, 15)                                                        \
    X(DRIVER_REQUEST_STILL_DOWN_ON, 16)                                                     \
    X(DRIVER_REQUEST_STILL_DOWN_OFF, 17)                                                    \
    X(DRIVER_REQUEST_KEYBOARD_ON, 18)                                                       \
    X(DRIVER_REQUEST_KEYBOARD_OFF, 19)                                                      \
    X(DRIVER_REQUEST_HOOK_2, 20)                                                            \
    X(DRIVER_REQUEST_HOOK_3, 21)                                                            \
    X(DRIVER_REQUEST_SOURCE_GAINED, 22)                                                     \
    X(DRIVER_REQUEST_SOURCE_LOST, 23)                                                       \
    X(DRIVER_REQUEST_TARGET_LOCATER, 24)                                                    \
    X(DRIVER_REQUEST_OWN_SOURCE_ON, 25)                                                     \
    X(DRIVER_REQUEST_OWN_SOURCE_OFF, 26)                                                    \
    X(DRIVER_REQUEST_HOOK_1_PRESENT, 27)                                                    \
    X(DRIVER_REQUEST_KEY_TABLE_CHANGED, 28)                                                 \
    X(DRIVER_REQUEST_DEVICE_INFO, 29)                                                       \
    X(DRIVER_REQUEST_FLUSH_EVENTS, 30)                                                      \
    X(DRIVER_REQUEST_UPDATE_PENDING, 31)      /* is an update pending at the device? */     \
    X(DRIVER_REQUEST_FONT_SEARCH, 32)                                                       \
    X(DRIVER_REQUEST_TEXT_EXTENT, 33)                                                       \
    X(DRIVER_REQUEST_WINDOW_INFO, 34)                                                       \
    X(DRIVER_REQUEST_PREPARE_SELECTION, 35)                                                 \
    X(DRIVER_REQUEST_FREE_DISPLAY_LIST, 36)   /* payload: the driver's list handle */       \
    X(DRIVER_REQUEST_SCREEN_EXTENT, 37)                                                     \
    X(DRIVER_REQUEST_FREE_OCCLUSION_QUERY, 38) /* payload: the query */
#define TT_DEFINE_DRIVER_REQUEST(name, value) constexpr int32_t name = value;
TT_DRIVER_REQUESTS(TT_DEFINE_DRIVER_REQUEST)
#undef TT_DEFINE_DRIVER_REQUEST
constexpr int32_t DRIVER_REQUEST_LAST = DRIVER_REQUEST_FREE_OCCLUSION_QUERY;

/* What the event code asks a driver to do with its input, and, as a
 * second copy, what was last applied to it. */
constexpr int DRIVER_KEY_COUNT = 512;
struct tt_driver_input_settings {
    intptr_t carried[4];           // carried along unchanged; their meaning is the event code's
    tt_driver *selection_target;   // where selection requests go (counted), or null
    int32_t selection_enables;     // count of selection enables
    intptr_t further;              // carried along unchanged
    int32_t *key_enables;          // DRIVER_KEY_COUNT counts, or null
    int32_t key_enables_total;
    int32_t string_enables;        // count of string-event enables
    tt_object_header *echo_cursor; // a string cursor (counted), or null
    int32_t echo_enables;
};

/* The keyboard input being typed at a driver, with its history. */
struct tt_driver_keyboard_input {
    int32_t position;
    char16_t *text;                // pool, capacity + 1 characters
    int32_t length;
    int32_t capacity;
    void *history;                 // newest first; the event code owns the entries
    int32_t recalled;              // the history entry being recalled, -1 when none
    int32_t hex_digits;            // pending hexadecimal digits
    int32_t hex_value;
};

/* The driver record. */
struct tt_driver {
    tt_object_header header;       // type 12; owner: the display segment
    // DRIVER_ bits. Atomic: the updating thread changes bits of it (the
    // display being updated, asking to be polled, refusing) while it draws
    // under the shared side of the database lock, when look-ups, searches
    // and selections of other threads read it under that side too.
    std::atomic<uint32_t> state;
    tt_driver *next_driver;        // in the world list that holds it
    tt_driver **driver_back;       // the link that points to it; null when on no list
    tt_driver_function entry;      // the driver's own function
    tt_driver_function handler;    // where requests go
    tt_display *display;           // made by request 4; null before and after request 5
    void *payload;                 // the argument of the request in progress
    int32_t update_stamp;          // the update count when the engine last went past it
    tt_driver_input_settings requested;
    tt_driver_input_settings in_force;  // its key enables point at own_key_enables when copied
    int32_t *own_key_enables;      // DRIVER_KEY_COUNT counts of the record's own, or null
    tt_driver_keyboard_input keyboard;
    int32_t keyboard_in_force;     // -1 while keyboard events are enabled at the driver
    uint32_t location_enables;     // location-event kinds wanted by the event code
    uint32_t selection_mask;       // selection-action bits the display accepts
    uint32_t location_in_force;    // location-event kinds enabled at the driver
    int32_t location_state;        // reset whenever the target or the enabled kinds change
    int32_t second_change_words;   // non-zero: updates fold the segments' second change word
    uint8_t registration_byte;     // 8 at registration
    float extent[4];               // x min, x max, y min, y max of the window
    int32_t locater_kind;          // last locater event: kind, position, buttons
    float locater_x;
    float locater_y;
    int32_t locater_buttons;
    int32_t window_state;          // changed by the display whenever its window changes
    tt_driver *depends_on;         // the display whose window this one follows, or null (not counted:
                                   // followed only while that driver is on a list)
};

/* The shared driver function that refuses every request (answers 0). */
int32_t null_driver_function(tt_driver *driver, int32_t request);

/* Sends `request` to the record's handler and answers its answer (0 for a
 * record without handler). */
int32_t send_driver_request(tt_driver *driver, int32_t request);

/* Registers a new record: state DRIVER_REGISTERED_STATE, appended to the
 * world's main driver list, extent -1..1, registration byte 8, then
 * request 4 (make the display record) to its handler, whose answer is
 * returned. */
int32_t register_driver(tt_driver *driver);

/* Takes a record out of the driver list that holds it (nothing when it is
 * on none). */
void unlink_driver(tt_driver *driver);

/* Moves a record between the lists: isolated records go to the head of
 * the second list, others to the end of the main list. */
void relink_driver(tt_driver *driver, bool isolated);

/* The attribute builder of type 12: a new record whose entry and handler
 * are the function `data` points to (a tt_driver_function), registered at
 * once. The old record is not read. */
tt_object_header *new_tt_driver(tt_segment *segment, tt_object_header *old, const void *data);

/* ---- driver classes (driver_classes.cpp) ----
 * At start-up every driver known by name gets a segment below "?driver"
 * whose driver record has the root driver as its function and keeps the
 * named driver's entry function in a one-word block at its payload. */

/* The root driver: request 0 answers -1; 2 starts the class segment's
 * instance subsegments with the stored entry function (through the driver
 * framework's hook); 4 takes the one-word payload block from the pool; 5
 * frees it, clears the payload and marks the record dead; each of those
 * answers -1. Any other request answers 0 and changes nothing. */
int32_t root_driver(tt_driver *driver, int32_t request);

/* The one entry function of every driver this build has no device for:
 * it answers each request through the driver framework's report that the
 * driver is not available (0 for every request: no display is made and
 * the driver never starts), naming the driver by absent_driver_name. */
int32_t absent_driver(tt_driver *driver, int32_t request);

/* The name an absent driver goes by: the name of the nearest driver-class
 * segment above the driver's segment, spelled as the class table spells
 * it ("?driver/hpgl/plotter" gives "HPGL"), or the segment's own name when
 * no class segment is above it; empty for a driver without a segment. */
std::string absent_driver_name(const tt_driver *driver);

/* The entry function a class record keeps, or null. */
tt_driver_function driver_class_entry(const tt_driver *driver);

/* Makes the segment `name` (opened like TC_KOpen_Segment, so relative to
 * the open segment) a driver class of `entry`: a root-driver record with
 * state DRIVER_CLASS_STATE and `entry` in its payload block. Nothing
 * happens when the segment cannot be opened. */
void define_driver_class_segment(const char *name, tt_driver_function entry);

/* The "Drivers' Start" step of start-up: "/driver" itself (with the null
 * driver function), "Null" (a plain null driver) and the 17 named driver
 * classes, then the device defaults of the hard-copy drivers: their
 * heuristics, and their driver options through the start-up hook of the
 * driver options once it is filled. */
void register_driver_classes();

/* Number of driver classes registered by name, and their names in order. */
constexpr int DRIVER_CLASS_COUNT = 17;
extern const char *const driver_class_names[DRIVER_CLASS_COUNT];
