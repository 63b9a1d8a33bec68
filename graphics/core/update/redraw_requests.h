/*
 * redraw_requests.h - the entries through which a display driver reports
 * that part or all of its window was damaged (exposed, resized, drawn
 * over): the report becomes a change mark on the display's segment and,
 * when possible, an update at once.
 *
 * Called by the window procedures of the drivers. Relies on the change
 * marks (database/change_marks.h: mark_changed_and_update and
 * mark_region_changed), the display record and its driver, and the
 * display update the update engine installs (the continuous-update
 * routine of the hook table).
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"

struct tt_display;

/* The mark a damaged window applies to its display's segment: redraw the
 * overdrawn area (the region, or the whole window), heuristics included. */
constexpr uint32_t MARK_WINDOW_DAMAGED =
    CHANGED_OVERDRAWN | CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_HEURISTIC;
static_assert(MARK_WINDOW_DAMAGED == 0x11194, "the damage mark of a display");

/* The whole window of the display was damaged: unless the display's
 * segment or its driver is deleted, marks the segment with
 * MARK_WINDOW_DAMAGED (unless it already holds every bit) and handles the
 * request. */
void request_window_redraw(tt_display *display);

/* The pixels left..right, bottom..top of the display's window were
 * damaged. Unless the segment or the driver is deleted, the rectangle
 * becomes window coordinates (x = left / width * 2 - 1 and, for the right
 * edge, (right + 0.999) / width * 2 - 1; y likewise with the height in
 * pixels), clamped to -1..1; an inverted result (right < left or top <
 * bottom) is ignored. Otherwise the region marks the segment with
 * MARK_WINDOW_DAMAGED (mark_region_changed: the whole-window bit stays
 * only when the region covers the window) and the request is handled. A
 * display without a size in pixels is ignored. */
void request_area_redraw(tt_display *display, int32_t left, int32_t right, int32_t bottom, int32_t top);

/* ---- a window that took a new size ----
 * A window driver keeps the display's "subscreen" driver option in step
 * with its window, so that the next update places the window where the
 * user left it. While the display's own update has its picture open the
 * option cannot be written (the run reads the database): the subscreen is
 * held for the display instead. The display takes it at once, its root
 * rendition is built again with it while it is held (the fold of the
 * driver options would bring back the old one), and the update engine
 * writes it on the display's segment when the run has left the database
 * lock. */

/* Writes "subscreen=(left,right,bottom,top)" as a driver option on the
 * display's segment, as the internal routine "Subscreen Moving & Resizing
 * (internal)", and forgets a subscreen held for the display. A display
 * whose segment or driver is deleted is left alone. Runs where the calling
 * thread may change the database. */
void set_display_subscreen(tt_display *display, const float subscreen[4]);

/* Holds `subscreen` (left, right, bottom, top, -1..1 of the screen) for
 * the display while its picture is open and puts it in the display's
 * options at once. A later hold replaces an earlier one. */
void hold_display_subscreen(tt_display *display, const float subscreen[4]);

/* Whether a subscreen is held for the display; when one is and `out` is
 * given, the four values are copied there. */
bool held_display_subscreen(const tt_display *display, float out[4]);

/* Forgets the subscreen held for a display that goes (its record is
 * freed). */
void forget_display_subscreen(const tt_display *display);

/* Writes every held subscreen (set_display_subscreen) under the exclusive
 * side of the database lock, with the continuous update held off until
 * the writing is done. The update engine calls it after a run has left
 * the lock; nothing when no subscreen is held, or when the calling thread
 * holds the shared side. */
void write_held_subscreens();

/* Acts on a damage report: nothing with "update control" off. The
 * driver's pending request payload is cleared. A display whose update
 * request is in progress (its driver's DRIVER_UPDATING) gets both
 * repeat-update flags set and every thread's update interrupt flag
 * raised, so that the running update notices and repeats. Otherwise the
 * display update runs under this routine's name; when the calling thread
 * is already running an update, that call only asks the running update to
 * restart (the update engine's rule for a nested call). */
void handle_redraw_request(tt_display *display);
