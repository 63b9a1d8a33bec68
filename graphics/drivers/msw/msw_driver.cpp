/*
 * msw_driver.cpp - the GDI driver "MSW": its entry function and action
 * filler, the choice of output kind, the capability probe, the device
 * information it reports, and the start and stop of the device.
 */
#include "msw/msw_internal.h"

#include "update/display.h"

tt_msw_data *msw_data(const tt_display *display)
{
    return display ? static_cast<tt_msw_data *>(display->driver_private) : nullptr;
}

int32_t msw_debug_word(const tt_display *display) { return display ? display->options.first_debug_word : 0; }

tt_msw_cache_set *msw_shared_caches()
{
    static tt_msw_cache_set shared;
    return &shared;
}

tt_driver_actions *msw_fill_actions(tt_driver_actions *actions)
{
    msw_install_drawing_actions(actions);
    return actions;
}

int32_t msw_driver_entry(tt_driver *driver, int32_t request)
{
    return request == 4 ? create_display_record(driver, msw_fill_actions) : 0;
}

bool msw_fetch_information_dc(tt_msw_data *) { return false; }
void msw_give_back_information_dc(tt_msw_data *) {}
void msw_printer_begin_picture(tt_msw_data *) {}
void msw_printer_end_page(tt_msw_data *) {}
