/*
 * device_units.h - sizes in pixels for the current rendition, and the
 * whole-pixel rectangle of a display's window.
 *
 * Sizes come with a unit kind (the size unit codes of
 * attributes/size_units.h, with kind 7 for a size relative to a reference
 * size). The window rectangle is fixed when a display's picture starts:
 * the root rendition's window (-1..1 on each axis) is fitted into the
 * display area and rounded outwards to whole pixels.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;

/* Unit kind of a size that is a multiple of the reference size. */
constexpr int32_t SIZE_KIND_REFERENCE = 7;

/* Points per centimetre as a factor: a point is 1/72 inch, 0.035281304 cm. */
constexpr float CENTIMETRES_PER_POINT = 0.035281304f;

/* The size `value` of unit `kind` in pixels for the rendition:
 *   1 "oru" and 8 "wsu": relative to the camera's field: in half-size
 *     mode value x 0.5 x the window's width (a window taller than the
 *     camera's aspect) or height; otherwise value / field height x window
 *     height, or value / field width x window width for a tall window under
 *     a camera that is not stretched;
 *   2 "sru": value x the display's window height in pixels;
 *   3 "wru": value x the current window's height in pixels;
 *   4 pixels: value;
 *   5 points: value x the display's vertical pixels per centimetre x
 *     CENTIMETRES_PER_POINT;
 *   6 "%": value x 0.01 x reference; 7: value x reference.
 * `ok` (may be null) is set to -1, or to 0 for a kind outside 1..8 (the
 * answer is then 10.0) and for a camera-relative size under a camera
 * whose field is 0 (the answer is then 0). A rendition without a camera is
 * taken as under the default camera (field 2 by 2, orthographic). */
float size_to_device_units(const tt_net_rendition *rendition, int32_t kind, double value, float reference,
                           int32_t half_size, int32_t *ok);

/* Fits the root rendition's window extents (-1..1 window space) into the
 * display area (its window rectangle in pixels): the extents are
 * corrected for the area's aspect, scaled to touch the area from inside,
 * and rounded outwards to whole pixels, the right and top edges ending in
 * .99 so that width = x1 - x0 + 1. Writes the display's window rectangle,
 * pixel size, size in centimetres and (unless its origin is fixed) pixel
 * origin, and the extent part's extents (shifted to start at 0 when the
 * origin is recorded), pixel and visible pixel extents, pixel aspect and
 * flags; a driver segment's window also gets frame extents 4 pixels out.
 * Answers the rendition to go on with: the root itself when it is not
 * shared, else a clone whose extent part could be written. */
tt_net_rendition *compute_window_pixel_extent(tt_net_rendition *root);
