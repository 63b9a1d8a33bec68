// A display record for the font tests, made in a unit of its own (the
// display record and the driver-options header are not included
// together).
#pragma once

#include <cstdint>

struct tt_display;

namespace font_testing {

/* A zeroed display with the standard actions, `pixels_per_cm` in both
 * directions and a screen of 1280 x 1024 pixels. Its define_driver_font
 * action records the names asked for and answers 0; a name "Late" is
 * registered (sizes 9 and 11) and answered -1 once allowed. */
tt_display *make_font_display(float pixels_per_cm);
void free_font_display(tt_display *display);
void allow_late_font(tt_display *display);

/* The names the display's driver was asked for, joined by commas. */
const char *driver_font_asks();
void clear_driver_font_asks();

} // namespace font_testing
