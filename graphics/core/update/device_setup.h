/*
 * device_setup.h - what follows, for every driver alike, from the device
 * information a driver reports and the driver options in force: the
 * window's place and size in pixels and centimetres, how the colour map is
 * shared between fixed colours and a colour cube, and the colour cube
 * itself.
 *
 * The device defaults (device_defaults.h) run first; the routines here
 * run when a window is (re)created, when colour options change, and when
 * a display stops with its window open. Drivers that start build their
 * halftone patterns with fill_patterns.h.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Places the display's window and allots its colours, from the device
 * information and the display's driver options:
 *  - physical size: the option "physical size" when set, else the
 *    device's; pixels per centimetre from it (x and y of the device
 *    exchanged when "landscape orientation" is on and the device turns its
 *    pages);
 *  - the subscreen is reset to the full device (reset_subscreen) when it
 *    is reversed, or leaves -1..1 on a device outside a windowing system;
 *  - window extents (geometry.extents) from the device extents and the
 *    subscreen, snapped to whole pixels (minima floored, maxima floored
 *    + 0.99); pixel aspect ratio;
 *  - colour allotment: direct colour 16777216 colours; grey scale none;
 *    colour-mapped the option "number of colors" (at most the device's
 *    maximum) or the device's count, the fixed colours placed from the
 *    option "first color" (never below the device's first usable index)
 *    so that they fit the colour map: the count shrinks for a "first
 *    color" set alone, otherwise the first fixed colour moves down; a
 *    "first color" so high that the count would fall below 1 moves the
 *    fixed colours down instead. The cube request is the option "fixed
 *    colors" (-1: automatic);
 *  - get_physical_info fills the window insets (left, right, bottom, top),
 *    which then shrink the window; "force black-and-white" allots 2
 *    colours; a window smaller than 4 frame widths + 1 pixels is widened
 *    (to the right and upwards where the device leaves room);
 *  - a cube request of 0 or more is settled by choose_cube_size, and the
 *    options take the cube chosen when it differs;
 *  - the window's pixel origin and size and its size in centimetres.
 * Null does nothing. */
void compute_window_extents(tt_display *display);

/* Picks the colour cube for `requested` colours out of the display's
 * allotted colour count d, with `sizes` (red, green, blue levels) in and
 * out. A negative request means d / 2 (raised to 8 when d allows), one
 * above d means d. Sizes given (all at least 2) with a request of 0 to d
 * are kept and the request answered; otherwise the largest of 6, 5, 4, 3
 * and 2 levels per channel whose cube fits the request is chosen (0 and
 * sizes 0: no cube). Answers the cube's entry count. */
int32_t choose_cube_size(const tt_display *display, int32_t sizes[3], int32_t requested);

/* Sets up the colour cube in the device colour map. Direct colour takes
 * the device's cube preset. Otherwise an automatic request on a display
 * whose instance segment asks for no special drawing gives no cube; any
 * other request is settled by choose_cube_size, the cube entries are
 * written through set_color_map_entry (intensities through the gamma
 * square root when "gamma correction" is on and the device allows it)
 * and the colour table takes their colours. The colour index array and
 * the colour table are made anew (the colour-table plan with them), the
 * table large enough for every index the allotment reaches, every entry
 * unset (-1); strides and highest level indices follow the cube. Null
 * does nothing. */
void setup_color_cube(tt_display *display);

/* Sets the display's subscreen option to the full device: -1, 1, -1, 1.
 * Null does nothing. */
void reset_subscreen(tt_display *display);
