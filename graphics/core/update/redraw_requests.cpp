/*
 * redraw_requests.cpp - damage reports of display drivers turned into
 * change marks and updates (see redraw_requests.h).
 *
 * A report may arrive while the display is inside its own update (a
 * window procedure run by the driver's drawing): it then must not start a
 * second update, only make the running one notice and repeat.
 */
#include "update/redraw_requests.h"

#include <algorithm>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "update/display.h"

namespace {

/* The display's segment when neither it nor the display's driver is
 * deleted, else null. */
tt_segment *live_display_segment(const tt_display *display)
{
    if (!display || !display->driver || !display->driver_segment)
        return nullptr;
    if ((display->driver->header.flags & OBJECT_DELETED) || (display->driver_segment->header.flags & OBJECT_DELETED))
        return nullptr;
    return display->driver_segment;
}

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

} // namespace

void request_window_redraw(tt_display *display)
{
    tt_segment *segment = live_display_segment(display);
    if (!segment)
        return;
    if ((segment->header.change_flags & MARK_WINDOW_DAMAGED) != MARK_WINDOW_DAMAGED)
        mark_changed_and_update(&segment->header, MARK_WINDOW_DAMAGED);
    handle_redraw_request(display);
}

void request_area_redraw(tt_display *display, int32_t left, int32_t right, int32_t bottom, int32_t top)
{
    tt_segment *segment = live_display_segment(display);
    if (!segment)
        return;
    const float width = static_cast<float>(display->geometry.pixel_size[0]);
    const float height = static_cast<float>(display->geometry.pixel_size[1]);
    if (width <= 0 || height <= 0)
        return;
    // A pixel covers [p, p + 1); the right and top edges take the far side
    // of their pixel, short of the next one.
    tt_window_region region;
    region.left = clamp_unit(static_cast<float>(left) / width * 2.0f - 1.0f);
    region.right = clamp_unit((static_cast<float>(right) + 0.999f) / width * 2.0f - 1.0f);
    region.bottom = clamp_unit(static_cast<float>(bottom) / height * 2.0f - 1.0f);
    region.top = clamp_unit((static_cast<float>(top) + 0.999f) / height * 2.0f - 1.0f);
    if (region.right < region.left || region.top < region.bottom)
        return;
    mark_region_changed(region, MARK_WINDOW_DAMAGED, segment);
    handle_redraw_request(display);
}

void handle_redraw_request(tt_display *display)
{
    tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags & SYSTEM_UPDATE_CONTROL) || !display)
        return;
    tt_driver *driver = display->driver;
    if (driver)
        driver->payload = nullptr;
    if (driver && (driver->state & DRIVER_UPDATING)) {
        raise_update_interrupts();
        display->repeat_update[0] = -1;
        display->repeat_update[1] = -1;
        return;
    }
    // An update already running on this thread is not started again: the
    // update routine, entered again on the same thread, asks the running
    // pass to restart (the thread's update state becomes 2) and returns.
    if (!core_hooks.display_update_routine)
        return;
    push_routine_name();
    core_hooks.display_update_routine();
    pop_routine_name();
}
