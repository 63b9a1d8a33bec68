/*
 * window_pixel_rectangle.h - the part of a window that one drawing pass
 * covers, in whole pixels.
 *
 * The transform part of a net rendition carries the window pixel
 * rectangle (left, right, bottom, top, edges included) that the pass
 * draws, in two copies: the drawing rectangle and the clipping rectangle
 * kept from before a window frame narrowed the first. Two transform flags
 * say how much of the window is drawn: TRANSFORM_SOME_OF_WINDOW (the
 * rectangle is not empty) and TRANSFORM_ALL_OF_WINDOW (it is the whole
 * window).
 *
 * Relies on the extent part of the rendition (the window's float extents,
 * pixel extents and visible pixel extents) and on the display's request
 * for whole-window drawing. Runs on the thread that draws the display.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;

/* A rectangle in the window units of the parent window (-1 .. 1 across
 * it): left, right, bottom, top. */
struct tt_window_bounds {
    float left, right, bottom, top;
};

/* Sets the window pixel rectangle of the rendition's transform part and
 * answers the rendition to use from then on, as the modifiers do
 * (update/net_rendition.h): the rendition itself when its count is 1,
 * else a clone the caller owns beside it; the transform part of the
 * answer is writable.
 * W is the extent part's pixel extents clipped to its visible pixel
 * extents. When the display asks for whole-window drawing, or the
 * transform flags already have TRANSFORM_ALL_OF_WINDOW, the rectangle is W
 * and both window flags are set. Else, with `bounds`, each edge is mapped
 * through the extent part's float extents (left and bottom to
 * floor(x + 0.499), right and top to floor(x - 0.5)), clipped into W, and
 * TRANSFORM_SOME_OF_WINDOW is set. Without bounds, the rectangle the
 * rendition already carries is clipped into W: an empty result clears
 * TRANSFORM_SOME_OF_WINDOW, a result equal to W sets both flags. Both
 * copies of the rectangle receive the result. Null answers null. */
tt_net_rendition *compute_window_pixel_rectangle(tt_net_rendition *rendition, const tt_window_bounds *bounds);

/* Whether a pixel rectangle (left, right, bottom, top) is empty: right
 * below left or top below bottom. */
inline bool pixel_rectangle_empty(const int32_t *rectangle)
{
    return rectangle[1] < rectangle[0] || rectangle[3] < rectangle[2];
}
