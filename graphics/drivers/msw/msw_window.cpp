/*
 * msw_window.cpp - the GDI driver's windows, window geometry, palettes and
 * back buffer.
 */
#include "msw/msw_internal.h"

void msw_measure_window(tt_display *, tt_msw_data *) {}
void msw_synchronise_palette(tt_display *, tt_msw_data *) {}
int32_t msw_realize_palette(tt_display *, tt_msw_data *, bool, bool, bool) { return 0; }
void msw_grow_back_buffer(tt_display *, tt_msw_data *, int32_t, int32_t) {}
