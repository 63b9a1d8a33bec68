/*
 * translucent_pixels.cpp - the translucency count of image pixels (see
 * translucent_pixels.h).
 */
#include "geometry/translucent_pixels.h"

// Turns the format into the alpha byte's offset once, then tests that byte in a single pass over
// the pixels.
int32_t count_translucent_pixels(int32_t count, const uint8_t *pixels, int32_t format)
{
    if (!pixels || count < 1)
        return 0;
    int alpha;
    switch (format) {
    case TRANSLUCENCY_FORMAT_ALPHA_FIRST:
        alpha = 0;
        break;
    case TRANSLUCENCY_FORMAT_RGBA:
    case TRANSLUCENCY_FORMAT_BGRA:
        alpha = 3;
        break;
    default:
        return 0;
    }
    int32_t translucent = 0;
    // The index is widened before multiplying because at i = 536870912 the offset 4 * i is
    // 2147483648, past int32_t.
    for (int32_t i = 0; i < count; ++i)
        if (pixels[4 * static_cast<int64_t>(i) + alpha] != 255)
            ++translucent;
    return translucent;
}
