/*
 * image_words.h - the named words of image records: their flags, pixel
 * formats, creation modes and the unit codes of the "size" option.
 *
 * Kept below the image code so that the attribute code (textures) reads
 * an image's flags and names its formats without the image constructor.
 */
#pragma once

#include <cstdint>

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
