/*
 * quiet_driver.h - a display driver for tests that run threads: it records
 * nothing, so any thread may use it while others do.
 *
 * Its device-level and device-coordinate slots (those the recording
 * driver's device filler records) do nothing: the device starts, the
 * window is 1, colours are direct; every other slot keeps its standard
 * action, so the standard update, walk, selection and font listing run on
 * it. A test may watch the device's start through quiet_start_probe,
 * called on the starting thread.
 */
#pragma once

#include <atomic>
#include <type_traits>

#include "recording_driver.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"

namespace quiet_driver_support {

/* Called by the start of every quiet display, when set. */
inline std::atomic<void (*)(tt_display *)> quiet_start_probe{nullptr};

template <typename Action>
struct silent_slot;
template <typename Result, typename... Args>
struct silent_slot<Result (*)(Args...)> {
    static Result call(Args...)
    {
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
};

inline tt_driver_actions *quiet_filler(tt_driver_actions *actions)
{
#define TT_QUIET_SLOT(name, result, parameters)                                                                     \
    if (recorded_by_device_filler(#name))                                                                           \
        actions->name = &silent_slot<driver_action_types::name##_action>::call;
    TT_DRIVER_ACTION_SLOTS(TT_QUIET_SLOT)
#undef TT_QUIET_SLOT
    actions->start_device = [](tt_display *display) -> int32_t {
        if (auto probe = quiet_start_probe.load())
            probe(display);
        return -1;
    };
    actions->create_window = [](tt_display *) -> tt_window_handle { return 1; };
    actions->get_device_info = [](tt_display *display) { display->device.color_mode = 1; };
    return actions;
}

} // namespace quiet_driver_support

/* The driver function to hand to TC_Set_Driver. */
inline int32_t quiet_driver(tt_driver *driver, int32_t request)
{
    return request == DRIVER_REQUEST_MADE ? create_display_record(driver, quiet_driver_support::quiet_filler) : 0;
}

/* Sets the quiet driver on the segment `path` (opened, set, closed). */
inline void set_quiet_driver_on(const char *path)
{
    TC_Open_Segment(path);
    TC_Set_Driver(quiet_driver);
    TC_Close_Segment();
}
