/*
 * driver_window.cpp - location events and subscreen resizing shared by
 * the window drivers.
 */
#include "common/driver_window.h"

void record_location_event(tt_display *, int32_t, int32_t, int32_t) {}

void subscreen_resized(tt_display *, int32_t, int32_t) {}
