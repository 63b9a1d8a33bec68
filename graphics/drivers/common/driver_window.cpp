/*
 * driver_window.cpp - location events and subscreen resizing shared by
 * the window drivers.
 *
 * Both run on the thread that owns the display's window: from its window
 * procedure, or from the driver's update actions. The subscreen is kept as
 * a driver option on the display's own segment, so that the next update
 * places the window where the user left it; while the display's own update
 * has its picture open, the subscreen and the segment's mark are held
 * until the update run is over (a change of the scene from inside its
 * update would need the exclusive database lock the update is reading
 * under; update/redraw_requests.h), and the update is asked to repeat.
 */
#include "common/driver_window.h"

#include <algorithm>
#include <cmath>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/input_events.h"
#include "update/redraw_requests.h"
#include "update/update_engine.h"

namespace {

/* The mark a resized window puts on its display's segment. */
constexpr uint32_t MARK_SUBSCREEN_RESIZED = 0x10001010u;
constexpr float SUBSCREEN_TOLERANCE = 0.0001f;

bool deleted(const tt_object_header *object) { return object && (object->flags & OBJECT_DELETED); }

/* One edge of the subscreen: where `pixel` lies on the screen from `low`
 * over `span`, nudged a tenth of a pixel inwards of its pixel. */
float subscreen_edge(float pixel, float low, float span, int32_t pixels)
{
    if (span <= 0.0f)
        return -1.0f;
    return (pixel - low) * 2.0f / span - 1.0f + 0.1f / static_cast<float>(pixels > 0 ? pixels : 1);
}

} // namespace

float window_coordinate(int32_t pixel, int32_t size)
{
    // A window one pixel wide (or high) has no span to divide by: its one
    // pixel is the middle of the axis.
    if (size < 2)
        return 0.0f;
    const float value = static_cast<float>(pixel) / static_cast<float>(size - 1) * 2.0001f - 1.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

void record_location_event(tt_display *display, int32_t buttons, int32_t x, int32_t y)
{
    if (!display || !display->driver)
        return;
    const float wx = window_coordinate(x, display->geometry.pixel_size[0]);
    const float wy = window_coordinate(y, display->geometry.pixel_size[1]);
    const uint32_t kind = (buttons & 0xFF) ? LOCATION_STILL_DOWN : LOCATION_MOTION;
    queue_location_event(kind, display->driver, wx, wy, buttons);
}

void subscreen_resized(tt_display *display, int32_t right, int32_t top)
{
    if (!display || !display->driver || !display->driver_segment)
        return;
    if (deleted(&display->driver->header) || deleted(&display->driver_segment->header))
        return;
    const int32_t width = right + 1, height = top + 1;
    tt_window_geometry &g = display->geometry;
    if (width < 1 || height < 1 || (width == g.pixel_size[0] && height == g.pixel_size[1]))
        return;

    // The window keeps its lower left corner and takes the new client
    // size; the insets the driver reported stay around it.
    const int32_t *inset = display->window_insets;  // left, right, bottom, top
    const float left = g.extents[0] - static_cast<float>(inset[0]);
    const float bottom = g.extents[2] - static_cast<float>(inset[2]);
    const float new_right = left + static_cast<float>(inset[0] + width - 1 + inset[1]);
    const float new_top = bottom + static_cast<float>(inset[2] + height - 1 + inset[3]);
    const tt_device_info &device = display->device;
    const float x_low = device.extents[0], x_span = device.extents[1] - device.extents[0];
    const float y_low = device.extents[2], y_span = device.extents[3] - device.extents[2];
    float s[4] = {subscreen_edge(left, x_low, x_span, device.pixels[0]),
                  subscreen_edge(new_right, x_low, x_span, device.pixels[0]),
                  subscreen_edge(bottom, y_low, y_span, device.pixels[1]),
                  subscreen_edge(new_top, y_low, y_span, device.pixels[1])};
    if (s[1] < s[0])
        std::swap(s[0], s[1]);
    if (s[3] < s[2])
        std::swap(s[2], s[3]);

    float *current = display->options.subscreen;
    bool moved = false;
    for (int i = 0; i < 4; ++i)
        moved = moved || std::fabs(s[i] - current[i]) > SUBSCREEN_TOLERANCE;
    tt_segment *segment = display->driver_segment;
    if (display->picture_open) {
        // Inside the display's own update, which reads the database: the
        // subscreen is held until the run is over, and so is the mark.
        if (moved)
            hold_display_subscreen(display, s);
        hold_change_marks(&segment->header, MARK_SUBSCREEN_RESIZED, nullptr, 0);
    } else {
        if (moved)
            set_display_subscreen(display, s);
        if ((segment->header.change_flags & MARK_SUBSCREEN_RESIZED) != MARK_SUBSCREEN_RESIZED)
            mark_changed_and_update(&segment->header, MARK_SUBSCREEN_RESIZED);
    }
    handle_redraw_request(display);
}
