/*
 * translucent_pixels.h - the count of an image's pixels that are not fully
 * opaque, which an image keeps so that drawing knows whether it must blend.
 *
 * The count runs once per row when an image's pixels are filled; it reads
 * only the alpha byte of each four-byte pixel.
 */
#pragma once

#include <cstdint>

/* Image pixel formats whose opacity count_translucent_pixels reads: four
 * bytes alpha first, four bytes alpha last (red, green, blue, alpha), and
 * the drivers' four bytes blue, green, red, alpha. */
constexpr int32_t TRANSLUCENCY_FORMAT_ALPHA_FIRST = 4;
constexpr int32_t TRANSLUCENCY_FORMAT_RGBA = 5;
constexpr int32_t TRANSLUCENCY_FORMAT_BGRA = 7;

/* The number of the `count` pixels (four bytes each) whose alpha byte is
 * not 255: the first byte for format 4, the fourth for formats 5 and 7;
 * 0 for any other format, for a null array or a count below 1. */
int32_t count_translucent_pixels(int32_t count, const uint8_t *pixels, int32_t format);
