/*
 * update_engine.h - bringing the displays up to date with the scene.
 *
 * TC_Update_Display decides which displays must redraw and sends each its
 * update request (3) through its driver record; the display's request
 * handler does the drawing. Afterwards the engine settles the change marks
 * of the tree (cleared after a finished run, kept for the next run after
 * an aborted one), hands on the special events and change marks that were
 * held back while it ran, and starts displays that were set up meanwhile.
 *
 * The engine can be re-entered: a request handler, a callback or an input
 * handler may ask for an update while one runs on the same thread. The
 * nested call answers 0 at once and the running update starts its pass
 * again (displays it already handled in this run are not sent request 3
 * twice), or, with special events held back, ends the run as aborted.
 *
 * Threading: in threading mode 2 an update holds the shared side of the
 * database lock for its whole run, every driver request included. The
 * state of a run is per thread; several threads may update under the
 * shared lock at once.
 *
 * Relies on the driver records and their lists (attributes/driver.h), the
 * driver lookup (update/driver_lookup.h), the change marks
 * (database/change_marks.h), the memory purge (runtime/purge.h) and the
 * event queue (runtime/events.h).
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "runtime/object.h"

struct tt_driver;
struct tt_segment;
struct tt_thread_context;

/* States of a thread's update run, from one list. */
#define TT_UPDATE_STATES(X)     \
    X(UPDATE_IDLE, 0)           \
    X(UPDATE_RUNNING, 1)        \
    X(UPDATE_RESTART, 2) /* a nested call asked for the pass to start again */ \
    X(UPDATE_ABORT, 3)   /* leave at the next display boundary, keep the marks */
#define TT_DEFINE_UPDATE_STATE(name, value) constexpr int32_t name = value;
TT_UPDATE_STATES(TT_DEFINE_UPDATE_STATE)
#undef TT_DEFINE_UPDATE_STATE

/* Change bits an ancestor hands down to every display below it when it
 * has CHANGED_FACES or CHANGED_DRAW_AGAIN (0x1 to 0x200). */
constexpr uint32_t CHANGED_INHERITED_BITS = 0x3ff;
/* Or-ed into a display segment's change word when its display starts, and
 * the mark its owner takes. */
constexpr uint32_t DISPLAY_STARTED_MARK = CHANGED_BELOW | CHANGED_WHOLE_WINDOW | CHANGED_REGION | CHANGED_REDRAW |
                                          CHANGED_FACES | CHANGED_DAMAGE;
constexpr uint32_t DISPLAY_OWNER_MARK = CHANGED_BELOW | CHANGED_REDRAW;
static_assert(DISPLAY_STARTED_MARK == 0x1591 && DISPLAY_OWNER_MARK == 0x1010, "the marks of a started display");

/* Driver state bits the engine tests together. */
constexpr uint32_t DRIVER_UPDATABLE = 0x801;   // started and active
constexpr uint32_t DRIVER_POLLED = 0x4801;     // started, active and asking to be polled

/* The update state of one thread (the thread context's `update`). */
struct tt_update_state {
    int32_t state;            // UPDATE_...
    int32_t interrupt_ticks;  // interrupt periods counted in the running update
    int64_t start_time;       // elapsed milliseconds at the start of the run
};

/* The update state of a thread context, made (pool, zeroed) on first use. */
tt_update_state *update_state_of(tt_thread_context *context);

/* A special event held back while an update runs, delivered in order when
 * the update ends (the two texts are pool copies). */
struct tt_held_event {
    tt_held_event *next;
    tt_counted_text type;
    tt_counted_text value;
};

/* Change marks held back while an update runs: up to two objects (each
 * counted while held) with the bits they must be marked with. */
struct tt_held_marks {
    tt_held_marks *next;
    tt_object_header *first;
    uint32_t first_bits;
    tt_object_header *second;
    uint32_t second_bits;
};

/* ---- the engine ---- */

/* The run behind TC_Update_Display on the calling thread: 1 when it ran
 * and nothing is pending afterwards; 0 when changes arrived meanwhile,
 * when it was aborted, when updates are held off (update_suppression above
 * 0: nothing is touched), when an update already runs on this thread
 * (which is told to restart) or when the thread holds only the shared side
 * of the database lock (a query cannot clear marks; nothing is touched);
 * -1 when no display needed an update. In threading mode 2 runs of several
 * threads follow one another (the world's update section): each draws
 * under the shared side and clears the marks, releasing what was deleted,
 * under the exclusive side it upgrades to, so that every deleted item is
 * released once and no change is cleared before it was drawn. A pass that
 * has displays to start leaves the shared side for the exclusive one while
 * it starts them, and takes the shared side again to draw. */
int32_t update_displays();

/* The run behind TC_Update_One_Display: the started driver of the driver
 * segment `pathname` (found, and started when it must be, with
 * hold_started_driver before the run takes its lock) is sent request 3
 * when its change bits ask for a redraw, and the marks of its segment's
 * subtree are cleared (or kept after an abort). 1 after such a run; 0 when
 * no started driver is found, the display does not qualify (dead, deleted
 * or inactive), the run was aborted, updates are held off, or an update
 * already runs on this thread (which is then told to restart, as with
 * update_displays), or the thread holds only the shared side of the lock.
 * It takes the locks as update_displays does. It does not poll or restart,
 * leaves the world's pending-changes flag alone and delivers no held
 * events. */
int32_t update_one_display(const char *pathname);

/* Starts every display of the world's main driver list that was neither
 * started nor refused, when the root has something below it changed:
 * request 0, then for a started one the optional request 2; a refused one
 * gets exactly DRIVER_DEAD and is never asked again. Then every live
 * display that still asks for request 2 and whose segment has something
 * changed below it gets request 2 (answer 0: it stops asking).
 * A start changes the database, so in threading mode 2 it runs under the
 * exclusive side: taken here by a thread that holds no side, at once for
 * one that holds it; a thread that reads the database starts nothing
 * (its displays start with the next update). */
void start_pending_displays();
/* The start of an update pass: start_pending_displays, then the start of
 * the working drivers' instances it made. The caller holds the exclusive
 * side (the update engine takes it for this step) or uses no lock. */
void start_displays_for_update();

/* Starts one display driver the way start_pending_displays starts each of
 * the main list, wherever the driver is listed, under the exclusive side
 * as it does (a reader starts nothing and answers what it finds): a driver
 * isolated before its first start is started through this when it is
 * asked for by name (the driver lookups, TC_Update_One_Display), since the
 * updates of every display pass over the isolated list. Answers whether
 * the driver is started afterwards; a dead, deleted or null driver answers
 * false and is not asked. The caller holds the record. */
bool start_display_driver(tt_driver *driver);

/* The change bits of a display for one update (the payload of request 3):
 * its driver segment's change word (with the second word when the driver
 * asks for it), plus the inherited bits 0x1 to 0x200 of its ancestors when
 * an ancestor has CHANGED_FACES or CHANGED_DRAW_AGAIN. */
uint32_t display_change_bits(const tt_driver *driver);

/* After an aborted update: in the segment's subtree, wherever something
 * changed below, every CHANGED_NEW becomes CHANGED_DAMAGE (on segments,
 * attributes, geometry, includes), so the next update sees the changes as
 * made before an aborted update. Needs no recursion. */
void keep_change_flags(tt_segment *segment);

/* For every started driver that must refresh its dependent state
 * (DRIVER_SETTINGS_PENDING) and follows another driver, takes over that
 * driver's window state; clears the world's dependent-drivers flag. */
void refresh_dependent_drivers();

/* Asks the update running on the calling thread to stop at the next
 * display boundary and keep its marks. Nothing when none runs. */
void abort_running_update();

/* Holds a special event back until the running update ends (texts are
 * copied; null reads as ""). */
void hold_special_event(const char *type, const char *value);

/* Holds change marks back until the running update ends: each non-null
 * object gains a reference and is marked (mark_changed_and_update) with
 * its bits afterwards, unless it was deleted or already holds them. */
void hold_change_marks(tt_object_header *first, uint32_t first_bits, tt_object_header *second,
                       uint32_t second_bits);
