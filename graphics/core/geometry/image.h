/*
 * image.h - the image record as a pixel container: the constructor that
 * textures (and later the drivers and image insertion) make their images
 * with, and what an image's pixels tell about opacity.
 *
 * An image is an object of type 56 that holds its pixels in an owned
 * block, row 0 first. It may be held by textures without being linked in
 * any segment; its reference count then says who holds it.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Image flags. */
constexpr uint32_t IMAGE_NOT_OPAQUE = 0x1;     // some pixel is not opaque
constexpr uint32_t IMAGE_POWER_OF_TWO = 0x2;   // width and height both powers of two

/* Pixel formats the constructor takes. */
constexpr int32_t IMAGE_MAPPED = 1;
constexpr int32_t IMAGE_MAPPED_16 = 2;
constexpr int32_t IMAGE_RGB = 3;
constexpr int32_t IMAGE_ARGB = 4;
constexpr int32_t IMAGE_RGBA = 5;

/* Largest width or height, and largest pixel count, of one image. */
constexpr int32_t IMAGE_SIDE_LIMIT = 1 << 16;
constexpr int64_t IMAGE_PIXEL_LIMIT = int64_t{1} << 28;

/* Bytes per pixel of a caller's format (1 to 5); 0 for any other. */
int32_t image_format_bytes(int32_t format);

/* Makes an unlinked image (reference count 1, owner `owner` or the world)
 * of width x height pixels of `format` (1 to 5), copying `pixels` (rows of
 * width x bytes, row 0 first) or clearing the block when pixels is null.
 * RGB and ARGB pixels are stored as RGBA. Counts the pixels that are not
 * opaque. Null for a format outside 1..5 or a size beyond the limits. */
tt_image *new_image_record(int32_t width, int32_t height, int32_t format, const void *pixels,
                           tt_object_header *owner = nullptr);
