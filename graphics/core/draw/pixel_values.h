/*
 * pixel_values.h - pixel values of colours and images on the draw side:
 * an RGB colour mapped into the colour cube of a colour-mapped display,
 * undithered or as an ordered dither among up to four neighbouring cube
 * corners; and, from the image floor, the count of an image's pixels that
 * are not fully opaque (geometry/translucent_pixels.h).
 *
 * The colour mapping runs per primitive on colour-mapped displays and uses
 * integer arithmetic only.
 */
#pragma once

#include <cstdint>

#include "geometry/translucent_pixels.h"  // the translucency count of image pixels

/* The colour cube of a colour-mapped display: the number of levels of red,
 * green and blue, the pixel stride of each channel and the pixel value of
 * the cube's black corner. */
struct tt_color_cube {
    int32_t levels[3];
    uint16_t strides[3];
    uint16_t base_pixel;
};

/* First pattern index of the dither patterns: a further pixel of a dither
 * is drawn with pattern DITHER_PATTERN_BASE + fraction / 4 (17 to 80), the
 * halftone pattern that covers that fraction of a cell. */
constexpr int32_t DITHER_PATTERN_BASE = 17;

/* Largest number of pixel values map_rgb_to_cube writes. */
constexpr int32_t DITHER_PIXEL_LIMIT = 4;

/* Maps the colour `rgb` (three bytes red, green, blue) into the cube and
 * answers the number of pixel values written to `pixels` (1 to 4).
 * Undithered: one pixel, base + sum over the channels of
 * ((value x levels) >> 8) x stride. Dithered: the first pixel is the cube
 * corner below the colour; each further pixel adds the stride of a channel
 * whose fraction within its cell is large enough, taken in order of
 * decreasing fraction, and its pattern index (DITHER_PATTERN_BASE +
 * fraction / 4) goes to the same position of `patterns`; position 0 of
 * `patterns` is written 0 (the first pixel fills the whole area). A channel
 * whose fraction gives the same pattern index as the channel before it
 * adds its stride to that channel's pixel instead of making a new one.
 * Both arrays must hold DITHER_PIXEL_LIMIT entries. */
int32_t map_rgb_to_cube(const uint8_t *rgb, const tt_color_cube &cube, bool dithered, uint32_t *pixels,
                        int32_t *patterns);
