/*
 * pixel_values.cpp - colours mapped into a display's colour cube, with or
 * without ordered dithering.
 *
 * The dither works in 8.8 fixed point per channel: t = value x (levels - 1)
 * x 256 puts the cube cell in the bits above 16 and the fraction within
 * the cell in the next eight. Fractions of 3 or less are not worth a
 * pattern (a pattern index steps every four fraction units).
 */
#include "draw/pixel_values.h"

namespace {

/* A channel's fraction at or below this draws no pattern. */
constexpr int32_t fraction_floor = 3;

} // namespace

int32_t map_rgb_to_cube(const uint8_t *rgb, const tt_color_cube &cube, bool dithered, uint32_t *pixels,
                        int32_t *patterns)
{
    patterns[0] = 0;
    if (!dithered) {
        uint32_t pixel = cube.base_pixel;
        for (int c = 0; c < 3; ++c)
            pixel += static_cast<uint32_t>(((rgb[c] * cube.levels[c]) >> 8) * cube.strides[c]);
        pixels[0] = pixel;
        return 1;
    }

    int32_t fraction[3];
    uint32_t pixel = cube.base_pixel;
    for (int c = 0; c < 3; ++c) {
        int32_t const steps = cube.levels[c] > 1 ? cube.levels[c] - 1 : 0;
        int32_t const t = rgb[c] * steps * 256;
        pixel += static_cast<uint32_t>((t >> 16) * cube.strides[c]);
        fraction[c] = (t >> 8) & 0xFF;
    }
    pixels[0] = pixel;

    // The channels in order of decreasing fraction; equal fractions keep red, green, blue order.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && fraction[order[j]] > fraction[order[j - 1]]; --j) {
            int const k = order[j];
            order[j] = order[j - 1];
            order[j - 1] = k;
        }

    if (fraction[order[0]] <= fraction_floor)
        return 1;
    int32_t written = 1;
    pixels[1] = pixel + cube.strides[order[0]];
    patterns[1] = DITHER_PATTERN_BASE + fraction[order[0]] / 4;
    written = 2;
    for (int k = 1; k < 3; ++k) {
        int32_t const f = fraction[order[k]];
        if (f <= fraction_floor)
            break;
        if (f / 4 == fraction[order[k - 1]] / 4) {
            // Same pattern as the channel before: both step together in that pixel.
            pixels[written - 1] += cube.strides[order[k]];
            continue;
        }
        pixels[written] = pixels[written - 1] + cube.strides[order[k]];
        patterns[written] = DITHER_PATTERN_BASE + f / 4;
        ++written;
    }
    return written;
}
