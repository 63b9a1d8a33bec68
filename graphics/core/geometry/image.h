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
#include "runtime/word_checks.h"

/* Image flags (tt_image::image_flags). */
#define TT_IMAGE_FLAGS(X)                                                \
    X(IMAGE_NOT_OPAQUE, 0x1)     /* some pixel is not opaque */           \
    X(IMAGE_POWER_OF_TWO, 0x2)   /* width and height both powers of two */ \
    X(IMAGE_ROWS_SET, 0x80)      /* the row table is filled */           \
    X(IMAGE_SOFTWARE, 0x100)     /* a window image made in software */    \
    /* Bits of the device images derived for textures (update/driver_images.h). \
     * IMAGE_NOT_OPAQUE is also what makes an image "counted": each derived  \
     * copy of one raises the world's count of such images. */            \
    X(IMAGE_BORDER, 0x4)           /* one-pixel border around the picture */ \
    X(IMAGE_KEEP_ALPHA, 0x10)      /* alpha kept after upload; refills apply */ \
    X(IMAGE_MIPMAPS_3, 0x20)       /* mipmap source for decimation filter 3 */ \
    X(IMAGE_CHANNEL_MAPPING, 0x40) /* the channel-mapping block is present */ \
    X(IMAGE_PIXELS_RELEASED, 0x200) /* pixels freed after upload */        \
    X(IMAGE_DEVICE_IMAGE, 0x400)   /* in use as a definition's device image */ \
    X(IMAGE_GREY, 0x1000)          /* grey copy */                          \
    X(IMAGE_PADDED, 0x2000)        /* padded to the wanted size */          \
    X(IMAGE_MIPMAPS_7, 0x4000)     /* mipmap source for decimation filter 7 */ \
    X(IMAGE_PLAIN_DEVICE_IMAGE, 0x8000) /* chosen without mipmap flags */
#define TT_DEFINE_IMAGE_FLAG(name, value) constexpr uint32_t name = value;
TT_IMAGE_FLAGS(TT_DEFINE_IMAGE_FLAG)
#undef TT_DEFINE_IMAGE_FLAG

/* Pixel formats: code and bytes per pixel. Codes 6 to 9 come only from
 * the drivers' and textures' own calls. An alpha byte of 255 is opaque. */
#define TT_IMAGE_FORMATS(X)                                                      \
    X(IMAGE_MAPPED, 1, 1)      /* a colour-map index */                           \
    X(IMAGE_MAPPED_16, 2, 2)   /* a 16-bit colour-map index */                   \
    X(IMAGE_RGB, 3, 3)         /* R, G, B */                                      \
    X(IMAGE_ARGB, 4, 4)        /* A, R, G, B */                                   \
    X(IMAGE_RGBA, 5, 4)        /* R, G, B, A */                                   \
    X(IMAGE_NO_PIXELS, 6, 0)   /* a record without pixel data */                  \
    X(IMAGE_BGRA, 7, 4)        /* B, G, R, A: the device colour word */           \
    X(IMAGE_GREY_16, 8, 2)     /* a 16-bit grey value */                          \
    X(IMAGE_BYTES, 9, 1)       /* one byte a pixel */
#define TT_DEFINE_IMAGE_FORMAT(name, code, bytes) constexpr int32_t name = code;
TT_IMAGE_FORMATS(TT_DEFINE_IMAGE_FORMAT)
#undef TT_DEFINE_IMAGE_FORMAT

/* How the constructor takes pixels. */
#define TT_IMAGE_CREATION_MODES(X)                                                       \
    X(IMAGE_CREATE_COPY, 0)        /* copy (converting) into an owned block, or clear it */ \
    X(IMAGE_CREATE_BORROW, 3)      /* the rows are the caller's memory */                 \
    X(IMAGE_CREATE_CLEAR, 4)       /* a cleared owned block in the source format */        \
    X(IMAGE_CREATE_UNFILLED, 6)    /* an owned block left unfilled */
#define TT_DEFINE_IMAGE_MODE(name, code) constexpr int32_t name = code;
TT_IMAGE_CREATION_MODES(TT_DEFINE_IMAGE_MODE)
#undef TT_DEFINE_IMAGE_MODE

/* Unit codes of the "size" option, with the names the show text writes
 * (IMAGE_SIZE_BARE: a number written without a unit). 0 is "not given". */
#define TT_IMAGE_SIZE_UNITS(X)               \
    X(IMAGE_SIZE_OBJECT, 1, "oru")           \
    X(IMAGE_SIZE_SUBSCREEN, 2, "sru")        \
    X(IMAGE_SIZE_WINDOW, 3, "wru")           \
    X(IMAGE_SIZE_PIXELS, 4, "pixels")        \
    X(IMAGE_SIZE_POINTS, 5, "points")        \
    X(IMAGE_SIZE_PERCENT, 6, "%")            \
    X(IMAGE_SIZE_BARE, 7, "")                \
    X(IMAGE_SIZE_WORLD, 8, "wsu")
#define TT_DEFINE_IMAGE_SIZE_UNIT(name, code, text) constexpr uint8_t name = code;
TT_IMAGE_SIZE_UNITS(TT_DEFINE_IMAGE_SIZE_UNIT)
#undef TT_DEFINE_IMAGE_SIZE_UNIT

namespace image_words_check {
#define TT_IMAGE_WORD_VALUE(name, value) value,
constexpr uint32_t flags[] = {TT_IMAGE_FLAGS(TT_IMAGE_WORD_VALUE)};
#undef TT_IMAGE_WORD_VALUE
static_assert(word_checks::single_distinct_bits(flags), "each image flag is one bit with one name");
} // namespace image_words_check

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
