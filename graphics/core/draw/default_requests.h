/*
 * default_requests.h - the default driver request handler: how a display
 * answers the requests the rest of the system sends its driver.
 *
 * After its creation request a display's driver answers through this
 * handler. It maps each request to the device-level actions of the
 * display's own action table, keeps the display's state words and answers
 * -1 (done), 0 (refused or not available), or the value of the action the
 * request delegates to.
 */
#pragma once

#include <cstdint>

struct tt_driver;
struct tt_display;
struct tt_net_rendition;

/* The callback point "driver shutdown": an application routine bound there
 * is called with the display's root rendition when the display stops. */
constexpr int32_t CALLBACK_DRIVER_SHUTDOWN = 43;
using tt_driver_shutdown_routine = void (*)(tt_net_rendition *rendition);

/* Answers `request` for the display of `driver` (which may have none:
 * before request 4 and after request 5). While the system runs threaded
 * the display's critical section is held for the whole request. Codes:
 *   0 start: names the display after its instance segment, applies the
 *     driver options in force there, runs start_device; a device that
 *     cannot start leaves no display (request 5 is sent) and answers 0;
 *   1 stop: releases what the display holds, calls the root rendition's
 *     "driver shutdown" routine, closes the window (with a last picture
 *     for the font caches), releases the per-segment drawing state, the
 *     fonts, captured items and the triangle batch, and runs stop_device;
 *   2 answers 0 (only the root driver starts instances);
 *   3 update: clears the statistics and answers the update action;
 *   4 answers -1; 5 frees the display record (the driver is then dead
 *     whether it had a display or not);
 *   6 and 7 queue the device's pending keyboard events and one location
 *     event, 30 fetches and drops pending input: only while the window is
 *     open and input is not disabled; -1;
 *   8, 20, 21 the optional hooks (0 when absent); 9 select (payload: the
 *     selection event); 10/12/14/16 and 18/28 whether the device offers
 *     location and keyboard input; 11, 13, 15, 17, 19, 25, 26 -1; 22 to 24
 *     0; 27 whether the first optional hook is present;
 *   29, 34 and 37 refresh the device information and answer the device
 *     information, window geometry and screen extent queries
 *     (update/display_queries.h; payload: the query's argument);
 *   31 whether an update is pending at the device: 0 for a device outside
 *     a windowing system; otherwise, with the window open, no picture open
 *     and input not disabled for all, the device is prepared and released
 *     once and -1 answers;
 *   32 lists the fonts with the device prepared, in a window made for the
 *     listing when the display has none; 33 answers a text query with the
 *     device prepared, preparing the root rendition first when no window
 *     is open and the query needs it (0 when that fails);
 *   35 prepares the root rendition with the selection set-up: -1, or 0
 *     when it cannot;
 *   36 and 38 free a display list or an occlusion query (payload), inside
 *     a picture of their own unless one is open;
 *   codes below 0 or above 38 answer 0 and change nothing.
 * Without a display every request that needs one answers -1 and does
 * nothing; 5 then only marks the driver dead again. */
int32_t default_driver_request_handler(tt_driver *driver, int32_t request);
