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

/* Acts on a damage report: nothing with "update control" off. The
 * driver's pending request payload is cleared. A display whose update
 * request is in progress (its driver's DRIVER_UPDATING) gets both
 * repeat-update flags set and every thread's update interrupt flag
 * raised, so that the running update notices and repeats. Otherwise the
 * display update runs under this routine's name; when the calling thread
 * is already running an update, that call only asks the running update to
 * restart (the update engine's rule for a nested call). */
void handle_redraw_request(tt_display *display);
