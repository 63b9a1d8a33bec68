/*
 * device_defaults.h - the device information every display starts from:
 * the defaults a driver may leave alone, the driver's own get_device_info,
 * and the values that follow from them, computed once for all drivers.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Clears the display's device information block, sets the defaults
 * (1280 x 1024 pixels and 25.4 x 20.32 cm when the driver reports none,
 * colour-mapped, 256 intensity levels, display, locater and keyboard
 * present, "frame buffer" with a "mouse" ...), runs the display's
 * get_device_info, then derives the rest: driver type "unknown" when still
 * unset, the maximum colour count raised to the colour count, the device
 * extents, the default cube size of a colour-mapped device, the intensity
 * table, the z maximum; and clears the window insets. Null does nothing. */
void reset_device_defaults(tt_display *display);

/* Fills the display's intensity table: entry i = i without gamma; with
 * gamma, the integer part of (n - 1) sqrt(i / (n - 1)), n being the
 * intensity levels (at most 256). */
void build_intensity_table(tt_display *display, bool gamma_on);

/* The device information a request needs: reset_device_defaults when the
 * driver type is still unset, then pixels per centimetre (pixels / physical
 * size, per axis) and the pixel aspect ratio (x / y). Null does nothing. */
void refresh_device_information(tt_display *display);
