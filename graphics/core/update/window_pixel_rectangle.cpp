/*
 * window_pixel_rectangle.cpp - the window pixel rectangle of a drawing
 * pass (see window_pixel_rectangle.h).
 *
 * Relies on the net rendition's extent and transform parts and on the
 * display's window drawing state. Called once per window and per quick
 * move, so it favours clarity over speed.
 */
#include "update/window_pixel_rectangle.h"

#include <algorithm>
#include <cmath>

#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* floor() into an int32, clamped so that far-off bounds stay defined. */
int32_t floor_to_pixel(double value)
{
    const double f = std::floor(value);
    if (!(f > -2147483647.0))
        return -2147483647;
    if (f > 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(f);
}

} // namespace

tt_net_rendition *compute_window_pixel_rectangle(tt_net_rendition *rendition, const tt_window_bounds *bounds)
{
    if (!rendition || !rendition->extent || !rendition->transform)
        return rendition;
    const tt_extent_rendition *extent = rendition->extent;
    // The window: its pixel extents clipped by every enclosing window.
    const int32_t whole[4] = {
        std::max(extent->pixel_extents[0], extent->visible_pixel_extents[0]),
        std::min(extent->pixel_extents[1], extent->visible_pixel_extents[1]),
        std::max(extent->pixel_extents[2], extent->visible_pixel_extents[2]),
        std::min(extent->pixel_extents[3], extent->visible_pixel_extents[3]),
    };
    const bool whole_window = rendition->display && rendition->display->windows.whole_window_drawing;

    rendition = modify_transform_rendition(rendition);
    tt_transform_rendition *transform = rendition->transform;
    int32_t result[4];
    if (whole_window || (transform->flags & TRANSFORM_ALL_OF_WINDOW)) {
        std::copy(whole, whole + 4, result);
        transform->flags |= TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW;
    } else if (bounds) {
        const float *e = extent->extents;
        const double half_width = (static_cast<double>(e[1]) - e[0]) / 2;
        const double half_height = (static_cast<double>(e[3]) - e[2]) / 2;
        const double cx = (static_cast<double>(e[0]) + e[1]) / 2;
        const double cy = (static_cast<double>(e[2]) + e[3]) / 2;
        result[0] = floor_to_pixel(cx + half_width * bounds->left + 0.499);
        result[1] = floor_to_pixel(cx + half_width * bounds->right - 0.5);
        result[2] = floor_to_pixel(cy + half_height * bounds->bottom + 0.499);
        result[3] = floor_to_pixel(cy + half_height * bounds->top - 0.5);
        result[0] = std::max(result[0], whole[0]);
        result[1] = std::min(result[1], whole[1]);
        result[2] = std::max(result[2], whole[2]);
        result[3] = std::min(result[3], whole[3]);
        transform->flags |= TRANSFORM_SOME_OF_WINDOW;
    } else {
        const int32_t *current = transform->pixel_rectangle;
        result[0] = std::max(current[0], whole[0]);
        result[1] = std::min(current[1], whole[1]);
        result[2] = std::max(current[2], whole[2]);
        result[3] = std::min(current[3], whole[3]);
        if (pixel_rectangle_empty(result))
            transform->flags &= ~TRANSFORM_SOME_OF_WINDOW;
        else if (std::equal(result, result + 4, whole))
            transform->flags |= TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW;
    }
    std::copy(result, result + 4, transform->pixel_rectangle);
    std::copy(result, result + 4, transform->unframed_rectangle);
    return rendition;
}
