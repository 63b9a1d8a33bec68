/*
 * display_driver_options.h - applying a driver options record to the
 * options a display keeps in force (tt_display_options).
 */
#pragma once

#include "attributes/driver_options.h"

struct tt_display;

/* Copies one driver options record into the display's options in force,
 * while the display's ancestor_folding flag is set (otherwise it does
 * nothing at all). Every option and switch the record names takes the
 * record's value when it is on and its unset value when it is off (the
 * device's first colour and colour count for those two); the rest keep
 * theirs. Texts, the debug list and the font list are copied (the
 * display's previous ones freed). Then the quick-move method is chosen
 * again from the record's preferences against the methods the display's
 * device supports. The update engine knows this routine as
 * apply_segment_flags_to_rendition: the per-segment attribute fold calls
 * it for each live driver options record. A null display or record does
 * nothing. */
void apply_driver_options_to_display(tt_display *display, const tt_driver_options *record);
