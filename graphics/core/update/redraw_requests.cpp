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
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "tolvar.h"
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

namespace {

/* Subscreens held while pictures were open, one per display. Few displays
 * resize during one update: a short list searched in order. */
struct tt_held_subscreen {
    tt_display *display;
    float subscreen[4];
};
std::mutex g_held_lock;
std::vector<tt_held_subscreen> g_held_subscreens;

bool held_display_subscreen_any()
{
    std::lock_guard<std::mutex> hold(g_held_lock);
    return !g_held_subscreens.empty();
}

} // namespace

void set_display_subscreen(tt_display *display, const float subscreen[4])
{
    if (!display || !subscreen)
        return;
    forget_display_subscreen(display);
    tt_segment *segment = live_display_segment(display);
    tt_thread_context *context = current_context();
    if (!segment || !context)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "subscreen=(%f,%f,%f,%f)", static_cast<double>(subscreen[0]),
                  static_cast<double>(subscreen[1]), static_cast<double>(subscreen[2]),
                  static_cast<double>(subscreen[3]));
    push_routine_name(context);
    set_routine_name(context, "Subscreen Moving & Resizing (internal)");
    push_open_segment(context, segment);
    TC_Set_Driver_Options(text);
    pop_open_entry(context);
    pop_routine_name(context);
}

void hold_display_subscreen(tt_display *display, const float subscreen[4])
{
    if (!display || !subscreen)
        return;
    std::memcpy(display->options.subscreen, subscreen, sizeof display->options.subscreen);
    std::lock_guard<std::mutex> hold(g_held_lock);
    for (tt_held_subscreen &h : g_held_subscreens)
        if (h.display == display) {
            std::memcpy(h.subscreen, subscreen, sizeof h.subscreen);
            return;
        }
    tt_held_subscreen h{display, {}};
    std::memcpy(h.subscreen, subscreen, sizeof h.subscreen);
    g_held_subscreens.push_back(h);
}

bool held_display_subscreen(const tt_display *display, float out[4])
{
    std::lock_guard<std::mutex> hold(g_held_lock);
    for (const tt_held_subscreen &h : g_held_subscreens)
        if (h.display == display) {
            if (out)
                std::memcpy(out, h.subscreen, sizeof h.subscreen);
            return true;
        }
    return false;
}

void forget_display_subscreen(const tt_display *display)
{
    std::lock_guard<std::mutex> hold(g_held_lock);
    std::erase_if(g_held_subscreens, [display](const tt_held_subscreen &h) { return h.display == display; });
}

void write_held_subscreens()
{
    tt_world *world = _TOLVAR;
    if (!world || database_change_refused() || !held_display_subscreen_any())
        return;
    {
        tt_exclusive_database_section lock;
        if (lock.refused())
            return;
        std::vector<tt_held_subscreen> held;
        {
            std::lock_guard<std::mutex> hold(g_held_lock);
            held.swap(g_held_subscreens);
        }
        ++world->update_suppression;
        // Each display is written once; one whose segment went lets its
        // subscreen go.
        for (const tt_held_subscreen &h : held)
            set_display_subscreen(h.display, h.subscreen);
        --world->update_suppression;
    }
    run_continuous_update_if_due();
}
