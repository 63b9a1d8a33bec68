/*
 * driver_window.h - what the window drivers (GDI and OpenGL) share about
 * their windows: turning a pointer position into a location event, and
 * keeping a display's "subscreen" driver option in step with a window the
 * user moved or resized.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Queues a location event on the display's driver for the pointer at
 * (x, y) in window pixels, y counted upwards, with the button state
 * (buttons in the low 8 bits). With the display's subscreen-relative word
 * set, the window's screen position (left, bottom) is taken off first.
 * The position becomes window coordinates x / (width - 1) x 2.0001 - 1
 * (the same for y), clamped to -1..1; the event kind is 8 when a button
 * bit is set, else 4. In an axis only one pixel (or no pixel) long the
 * coordinate is 0. A null display, or one without a driver, does
 * nothing. */
/* The window coordinate of pixel `pixel` in an axis `size` pixels long:
 * pixel / (size - 1) x 2.0001 - 1, clamped to -1..1; 0 when the axis is
 * shorter than 2 pixels. */
float window_coordinate(int32_t pixel, int32_t size);

void record_location_event(tt_display *display, int32_t buttons, int32_t x, int32_t y);

/* Runs when a driver window's client area changed: `right` and `top` are
 * the largest pixel coordinates of the new client area (width - 1,
 * height - 1). Places the display's pixel rectangle in the new area as its
 * resize policy says, rewrites the display's "subscreen" driver option on
 * its driver segment when the subscreen moved by more than 0.0001 (as the
 * internal routine "Subscreen Moving & Resizing (internal)"), marks the
 * driver segment changed, and asks for a redraw: flags the running update,
 * or runs TC_Update_Display when none runs. While the display's picture is
 * open (the call comes from inside its update) the new subscreen takes
 * effect at once but the option and the mark are held until the update
 * run has left the database (update/redraw_requests.h). A display whose
 * driver or driver segment is deleted is left alone. */
void subscreen_resized(tt_display *display, int32_t right, int32_t top);
