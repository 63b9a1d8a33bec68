/*
 * device_units.cpp - sizes in pixels and the window's pixel rectangle
 * (see device_units.h).
 */
#include "update/device_units.h"

#include <cmath>

#include "attributes/cameras.h"
#include "attributes/size_units.h"
#include "database/segments.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* The failure answer of a kind outside 1..8. */
constexpr float UNKNOWN_KIND_SIZE = 10.0f;

/* Pixels a driver segment's window keeps around it for its frame. */
constexpr float DRIVER_FRAME_WIDTH = 4.0f;

/* Whole-pixel rounding keeps a little slack below the next pixel. */
constexpr float PIXEL_SLACK = 0.001f;
// Truncating a maximum that ends in .99 yields the last pixel's index, so 799.99 stands for pixel
// 799.
constexpr float LAST_PIXEL_FRACTION = 0.99f;

/* The window's width and height in pixels (extent part). */
void window_pixels(const tt_net_rendition *rendition, float *width, float *height)
{
    // Pixel extents name the first and last pixel inclusively, hence the added one: 0 to 799 is
    // 800 pixels.
    const tt_extent_rendition *extent = rendition->extent;
    *width = static_cast<float>(extent->pixel_extents[1] - extent->pixel_extents[0] + 1);
    *height = static_cast<float>(extent->pixel_extents[3] - extent->pixel_extents[2] + 1);
}

// Converts a length in camera field units by the window side that limits the view. In a 400 by 800
// window with square pixels and no camera, the width limits, so 0.5 of the field width 2 becomes
// 100 pixels. The extent part must be present, while the transform part may be null.
float camera_relative(const tt_net_rendition *rendition, double value, int32_t half_size, int32_t *ok)
{
    float w = 0, h = 0;
    window_pixels(rendition, &w, &h);
    const tt_camera *camera = rendition->transform ? rendition->transform->camera : nullptr;
    const float field_width = camera ? camera->field_width : 2.0f;
    const float field_height = camera ? camera->field_height : 2.0f;
    const int32_t projection = camera ? camera->projection : PROJECTION_ORTHOGRAPHIC;
    const float camera_aspect = camera ? camera->aspect : 1.0f;
    // True when the window is taller in proportion than the camera's field, which makes the width
    // the limiting side.
    const bool tall = rendition->extent->pixel_aspect > camera_aspect;
    // Measures against half the limiting side without reading the field size, so this path has no
    // failure case.
    if (half_size)
        return static_cast<float>(value * 0.5 * (tall ? w : h));
    // A stretched projection fills both axes, so its sizes are measured by height even in a tall
    // window.
    if (tall && projection != PROJECTION_STRETCHED) {
        if (field_width == 0.0f) {
            *ok = 0;
            return 0.0f;
        }
        return static_cast<float>(value / field_width * w);
    }
    if (field_height == 0.0f) {
        *ok = 0;
        return 0.0f;
    }
    return static_cast<float>(value / field_height * h);
}

} // namespace

// ok may be null; otherwise it receives -1 on success and 0 on failure. The reference is read only
// for the percent and reference kinds.
float size_to_device_units(const tt_net_rendition *rendition, int32_t kind, double value, float reference,
                           int32_t half_size, int32_t *ok)
{
    int32_t status = -1;
    float size = UNKNOWN_KIND_SIZE;
    switch (kind) {
    case SIZE_UNIT_OBJECT:
    case SIZE_UNIT_WORLD:
        size = camera_relative(rendition, value, half_size, &status);
        break;
    case SIZE_UNIT_SUBSCREEN:
        // Measured against the height of the display's whole window, whereas the window kind below
        // uses the height in this rendition's own extent part.
        size = static_cast<float>(value * rendition->display->geometry.pixel_size[1]);
        break;
    case SIZE_UNIT_WINDOW: {
        float w = 0, h = 0;
        window_pixels(rendition, &w, &h);
        size = static_cast<float>(value * h);
        break;
    }
    case SIZE_UNIT_PIXELS:
        size = static_cast<float>(value);
        break;
    case SIZE_UNIT_POINTS:
        // Points go to centimetres and then to pixels through the vertical resolution.
        size = static_cast<float>(value * rendition->display->geometry.pixels_per_cm[1] * CENTIMETRES_PER_POINT);
        break;
    case SIZE_UNIT_PERCENT:
        // 50 percent of a reference of 20 gives 10; the reference kind below reaches the same size
        // with a value of 0.5.
        size = static_cast<float>(value * 0.01 * reference);
        break;
    case SIZE_KIND_REFERENCE:
        size = static_cast<float>(value * reference);
        break;
    default:
        // The size keeps its preset 10 here, so a caller that ignores ok still gets a usable
        // number.
        status = 0;
        break;
    }
    if (ok)
        *ok = status;
    return size;
}

// Fits the root window's extents into the display area and stores the result in pixels. On entry
// the extent part must hold window units, because the pixel rectangle replaces them, and the
// geometry's extents are likewise overwritten by the fitted area. Callers go on with the returned
// rendition, since that is the one written to.
tt_net_rendition *compute_window_pixel_extent(tt_net_rendition *root)
{
    tt_net_rendition *rendition = modify_extent_rendition(root);
    tt_display *display = rendition->display;
    tt_window_geometry &geometry = display->geometry;
    tt_extent_rendition *extent = rendition->extent;

    const float x0 = geometry.extents[0], x1 = geometry.extents[1];
    const float y0 = geometry.extents[2], y1 = geometry.extents[3];
    float left = extent->extents[0], right = extent->extents[1];
    float bottom = extent->extents[2], top = extent->extents[3];

    const float hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
    const float cx = x0 + hw, cy = y0 + hh;
    // Pixels per window unit, taken from the shorter half. In an area of 800 by 400 this is 200;
    // left and right of -1 and 1 are doubled below, so they still reach the full width.
    float s = hw < hh ? hw : hh;

    // One window unit is as long on both axes: the longer side of the
    // area stretches the window's extents along it.
    if (hw > hh) {
        if (hh > 0) {
            left *= hw / hh;
            right *= hw / hh;
        }
    } else if (hw > 0) {
        bottom *= hh / hw;
        top *= hh / hw;
    }

    // A window reaching past the area is scaled down to touch it.
    if (cx + s * left < x0 && left != 0)
        s = (x0 - cx) / left;
    // Every test uses the scale as already reduced, and a smaller scale pulls all edges towards
    // the centre, so an edge that fits stays fitted. With a half width of 400, a right edge of 3
    // brings the scale down to about 133.
    if (cx + s * right > x1 && right != 0)
        s = (x1 - cx) / right;
    if (cy + s * bottom < y0 && bottom != 0)
        s = (y0 - cy) / bottom;
    if (cy + s * top > y1 && top != 0)
        s = (y1 - cy) / top;

    // The slack stops rounding error from losing a pixel: 99.9995 floors to 100 instead of 99.
    const float new_x0 = std::floor(cx + s * left + PIXEL_SLACK);
    const float new_x1 = std::floor(cx + s * right + PIXEL_SLACK) + LAST_PIXEL_FRACTION;
    const float new_y0 = std::floor(cy + s * bottom + PIXEL_SLACK);
    const float new_y1 = std::floor(cy + s * top + PIXEL_SLACK) + LAST_PIXEL_FRACTION;
    geometry.extents[0] = new_x0;
    geometry.extents[1] = new_x1;
    geometry.extents[2] = new_y0;
    geometry.extents[3] = new_y1;

    geometry.pixel_size[0] = static_cast<int32_t>(new_x1 - new_x0 + 1);
    geometry.pixel_size[1] = static_cast<int32_t>(new_y1 - new_y0 + 1);
    // No resolution known: no size in centimetres either.
    geometry.size_cm[0] = geometry.pixels_per_cm[0] > 0 ? geometry.pixel_size[0] / geometry.pixels_per_cm[0] : 0.0f;
    geometry.size_cm[1] = geometry.pixels_per_cm[1] > 0 ? geometry.pixel_size[1] / geometry.pixels_per_cm[1] : 0.0f;

    float e[4] = {new_x0, new_x1, new_y0, new_y1};
    // With a free origin, the position goes into pixel_origin and the extents restart at 0. With a
    // fixed origin, pixel_origin is left alone and the extents keep their place on the device.
    if (!geometry.origin_fixed) {
        geometry.pixel_origin[0] = static_cast<int32_t>(std::floor(new_x0));
        geometry.pixel_origin[1] = static_cast<int32_t>(std::floor(new_y0));
        e[0] = 0;
        e[1] = new_x1 - new_x0;
        e[2] = 0;
        e[3] = new_y1 - new_y0;
    }
    for (int i = 0; i < 4; ++i) {
        extent->extents[i] = e[i];
        // Truncation turns the .99 maximum into the inclusive last pixel that window_pixels
        // expects.
        extent->pixel_extents[i] = static_cast<int32_t>(e[i]);
        extent->visible_pixel_extents[i] = extent->pixel_extents[i];
    }
    extent->flags &= ~(EXTENT_FRAMED | EXTENT_OUTSIDE_PARENT);
    // These are distances between the first and last pixel, one less than the pixel counts, so a
    // window one pixel wide gives 0 and would divide by zero below.
    const int32_t across = extent->pixel_extents[1] - extent->pixel_extents[0];
    const int32_t up = extent->pixel_extents[3] - extent->pixel_extents[2];
    // A window one pixel wide keeps the display's own pixel aspect.
    extent->pixel_aspect = across > 0 ? static_cast<float>(up) / static_cast<float>(across) * geometry.pixel_aspect_ratio
                                      : geometry.pixel_aspect_ratio;

    // The visible extents grow by the frame on all four sides, while the pixel extents stay as
    // computed; without such a segment, both the visible extents and the frame width keep their
    // earlier values.
    if (display->driver_segment && display->driver_segment->header.type == TYPE_SEGMENT) {
        extent->visible_extents[0] = static_cast<float>(extent->pixel_extents[0]) - DRIVER_FRAME_WIDTH;
        extent->visible_extents[1] = static_cast<float>(extent->pixel_extents[1]) + DRIVER_FRAME_WIDTH;
        extent->visible_extents[2] = static_cast<float>(extent->pixel_extents[2]) - DRIVER_FRAME_WIDTH;
        extent->visible_extents[3] = static_cast<float>(extent->pixel_extents[3]) + DRIVER_FRAME_WIDTH;
        geometry.frame_width = DRIVER_FRAME_WIDTH;
    }
    return rendition;
}
