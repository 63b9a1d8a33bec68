// The window coordinates of a pick: a selection event's point runs from -1
// to 1 across the window's pixels, while a camera's field maps onto the
// window through the aspect-corrected device scale. Tests that place picks
// by the field (where the geometry is drawn) or by pixels turn them into
// window coordinates here.
#pragma once

#include "update/device_projection.h"
#include "update/net_rendition.h"

namespace selection_test {

/* Pixel (px, py) of the rendition's window in window coordinates. */
inline void window_point_of_pixel(const tt_net_rendition *r, float px, float py, float *wx, float *wy)
{
    const int32_t *e = r->extent->pixel_extents;
    const float hx = static_cast<float>(e[1] - e[0]) * 0.5f, hy = static_cast<float>(e[3] - e[2]) * 0.5f;
    const float cx = static_cast<float>(e[0] + e[1]) * 0.5f, cy = static_cast<float>(e[2] + e[3]) * 0.5f;
    *wx = hx != 0.0f ? (px - cx) / hx : 0.0f;
    *wy = hy != 0.0f ? (py - cy) / hy : 0.0f;
}

/* Point (fx, fy) of the camera's field (-1..1 about its centre) in window
 * coordinates. */
inline void window_point_of_field(const tt_net_rendition *r, float fx, float fy, float *wx, float *wy)
{
    float scale[3], centre[3];
    window_pixel_scale(r, scale, centre);
    window_point_of_pixel(r, centre[0] + scale[0] * fx, centre[1] + scale[1] * fy, wx, wy);
}

} // namespace selection_test
