/*
 * image.h - the image record as a pixel container: its pixel formats and
 * row tables, and the constructor that image insertion, textures and the
 * drivers make their images with.
 *
 * An image is an object of type 56 holding width x height pixels, row 0
 * first, reached through a row table. Its pixels are either an owned block
 * (copied from the caller, converted to the stored format, cleared or left
 * unfilled) or the caller's own memory (borrowed: header flag
 * OBJECT_COMPACT, never copied or freed). It may be held by textures and
 * drivers without being linked in any segment; its reference count then
 * says who holds it.
 *
 * Sizes come from callers: they are computed in 64 bits and checked
 * against the limits below before anything is allocated; the pixel block
 * comes from a may-fail allocation, and an image whose block cannot be had
 * is not made.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "database/image_words.h"
#include "runtime/word_checks.h"

/* Change word of a new image (that of every new geometry item). */
constexpr uint32_t IMAGE_CHANGED_NEW = CHANGED_NEW_GEOMETRY;
/* The owner's mark after an image moved: it draws again with its faces,
 * region, occlusion index and rendition. */
constexpr uint32_t IMAGE_MARK_OWNER_MOVED = CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW |
                                            CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS |
                                            CHANGED_BELOW | CHANGED_SPECIAL_DRAWING | CHANGED_OCCLUSION_INDEX |
                                            CHANGED_RENDITION;
static_assert(IMAGE_CHANGED_NEW == 0x4199A && IMAGE_MARK_OWNER_MOVED == 0xA4139B, "image change words");

/* Limits of one image: each side, the pixels, and the bytes of its block
 * (stride x height). Larger images are refused before any allocation. */
constexpr int32_t IMAGE_SIDE_LIMIT = 1 << 16;
constexpr int64_t IMAGE_PIXEL_LIMIT = int64_t{1} << 28;
constexpr int64_t IMAGE_BYTE_LIMIT = int64_t{1} << 30;

/* Bytes per pixel of a format (1 to 9); 0 for any other (and for 6). */
int32_t image_format_bytes(int32_t format);

/* Makes an unlinked image: reference count 1, its own internal key, owned
 * by the world, at (x, y, z), of width x height pixels of `format`.
 * `stride`: bytes from one stored row to the next; 0 for width x bytes per
 * pixel (the source's when borrowing, the stored format's otherwise).
 * `mode` (IMAGE_CREATE_): a mode other than IMAGE_CREATE_CLEAR without
 * pixels acts as IMAGE_CREATE_COPY. Copying converts RGB, ARGB and BGRA to
 * RGBA; the source rows are packed (width x source bytes apart). Without
 * pixels the block is cleared (mapped and byte formats, and
 * IMAGE_CREATE_CLEAR) or made opaque black; IMAGE_CREATE_UNFILLED leaves
 * it as allocated. Copied pixels that are not opaque are counted (flag
 * IMAGE_NOT_OPAQUE). Null, and nothing made, for a format outside 1..9, a
 * side not positive, a size beyond the limits, a stride too small for a
 * row, or a block that cannot be allocated. The image also goes to *out
 * when `out` is not null. */
tt_image *new_image_record(tt_image **out, float x, float y, float z, int32_t width, int32_t height, int32_t format,
                           int32_t stride, int32_t mode, const void *pixels);

/* The short form textures use: at the origin, stride 0, copied (or
 * cleared), owned by `owner` or the world. */
tt_image *new_image_record(int32_t width, int32_t height, int32_t format, const void *pixels,
                           tt_object_header *owner = nullptr);

/* Gives `copy`, a byte copy of `source`'s record, rows of its own: an
 * owned pixel block is duplicated (one block of stride x height bytes,
 * from the may-fail allocation) with a row table into it; borrowed pixels
 * (header flag OBJECT_COMPACT) stay shared and only the row table is
 * duplicated. The bottom-up table is not copied (it is made again on
 * first need); nor are the derived images, the drivers' usage records
 * and the device-image marks. False, with the copy's pixel fields cleared and nothing
 * kept, when the block cannot be had. */
bool copy_image_pixels(const tt_image *source, tt_image *copy);

/* The image's rows bottom-up (row height - 1 first), made on first call
 * and kept with the image. Drivers that draw bottom-up rasters ask for it.
 * (Other parts of the design call it make_reversed_row_table.) */
uint8_t **image_flipped_row_table(tt_image *image);
