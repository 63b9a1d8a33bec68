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

/* Answers `request` for the display of `driver` (which may have none:
 * before request 4 and after request 5). While the system runs threaded
 * the display's critical section is held for the whole request. Codes:
 *   0 start: names the display after its instance segment, applies the
 *     driver options in force there, runs start_device; a device that
 *     cannot start leaves no display (request 5 is sent) and answers 0;
 *   1 stop: releases what the display holds, closes the window (with a
 *     last picture for the font caches), frees captured items and the
 *     triangle batch, and runs stop_device;
 *   2 answers 0 (only the root driver starts instances);
 *   3 update: clears the statistics and answers the update action;
 *   4 answers -1; 5 frees the display record (the driver is then dead
 *     whether it had a display or not);
 *   8, 20, 21 the optional hooks (0 when absent); 9 select (payload: the
 *     selection event); 10/12/14/16 and 18/28 whether the device offers
 *     location and keyboard input; 11, 13, 15, 17, 19, 25, 26 -1; 22 to 24
 *     0; 27 whether the first optional hook is present;
 *   31 whether an update is pending at the device: 0 for a device outside
 *     a windowing system; otherwise, with the window open, no picture open
 *     and input not disabled for all, the device is prepared and released
 *     once and -1 answers;
 *   36 and 38 free a display list or an occlusion query (payload), inside
 *     a picture of their own unless one is open; -1 without a display;
 *   any other code answers 0 and changes nothing. */
int32_t default_driver_request_handler(tt_driver *driver, int32_t request);
