/*
 * im_callback_access.cpp - draw-time access for routines bound to callback
 * points: the few parts of a rendition that callbacks of the layers above
 * change or read (the window's pixel rectangle, the hidden-surface code,
 * the line weight, the display's resolution) and the device polyline
 * action, behind C entry points so that the rendition stays opaque above
 * the core.
 *
 * Writes go through the intermediate-mode interface's writable parts
 * (IM_TRANSFORM_PART, IM_LINE_PART), so the caller must own the rendition
 * (a clone), as for every writable-part code.
 */
#include <algorithm>
#include <cmath>

#include "attributes/size_units.h"
#include "draw/device_units.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/im_interface.h"
#include "update/net_rendition.h"

namespace {

template <typename Part>
Part *writable_part(tt_net_rendition *r, int32_t code)
{
    return reinterpret_cast<Part *>(im_interface_dispatch(r, code, nullptr, 0, 0, IM_INTERFACE_VERSION));
}

} // namespace

extern "C" void im_set_window_pixels(tt_net_rendition *clone, const int32_t rectangle[4])
{
    if (!clone || !rectangle || !clone->transform)
        return;
    tt_transform_rendition *t = writable_part<tt_transform_rendition>(clone, IM_TRANSFORM_PART);
    if (!t)
        return;
    // Points are no longer known to lie inside the window: the drawing
    // must clip them to the new rectangle.
    t->flags &= ~static_cast<uint32_t>(TRANSFORM_NO_CLIPPING_NEEDED);
    std::copy(rectangle, rectangle + 4, t->pixel_rectangle);
}

extern "C" int32_t im_show_window_pixels(tt_net_rendition *rendition, int32_t rectangle[4])
{
    if (!rendition || !rectangle || !rendition->transform)
        return 0;
    std::copy(rendition->transform->pixel_rectangle, rendition->transform->pixel_rectangle + 4, rectangle);
    return 1;
}

extern "C" int32_t im_hidden_surface_code(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->options)
        return 0;
    return rendition->options->hsr_algorithm;
}

extern "C" int32_t im_show_line_pixel_weight(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->line)
        return 0;
    const tt_line_rendition *line = rendition->line;
    if (line->pixel_weight >= 0)
        return std::max(line->pixel_weight, 1);
    const int32_t kind = line->weight_units >= SIZE_UNIT_OBJECT ? line->weight_units : SIZE_UNIT_PIXELS;
    return std::max(static_cast<int32_t>(size_to_device_units(rendition, kind, line->weight, 1.0f, 0, nullptr) + 0.5f),
                    1);
}

extern "C" void im_set_line_pixel_weight(tt_net_rendition *clone, int32_t weight)
{
    if (!clone || !clone->line)
        return;
    if (tt_line_rendition *line = writable_part<tt_line_rendition>(clone, IM_LINE_PART))
        line->pixel_weight = std::max(weight, 0);
}

extern "C" float im_display_pixels_per_inch(tt_net_rendition *rendition)
{
    if (!rendition || !rendition->display)
        return 0.0f;
    return rendition->display->geometry.pixels_per_cm[1] * 2.54f;
}

extern "C" void im_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const float *points)
{
    if (!rendition || !points || count < 2 || !rendition->display || !rendition->display->actions ||
        !rendition->display->actions->draw_dc_polyline)
        return;
    static_assert(sizeof(tt_dc_point) == 3 * sizeof(float), "device points are three packed floats");
    rendition->display->actions->draw_dc_polyline(rendition, count, reinterpret_cast<const tt_dc_point *>(points));
}
