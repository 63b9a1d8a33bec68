/*
 * driver_images.h - image records for drivers and the device images of
 * texture definitions.
 *
 * Two services on image records (tt_image, geometry/image.h):
 *
 * - The standard actions of the three image slots of the action table
 *   (create_image, draw_image_rows, release_image). The core uses them
 *   for images that belong to a display (window background images, saved
 *   window images made in software); a driver that keeps images of its own
 *   replaces them and falls back on these for every other case.
 * - Device images of texture definitions. A definition's source image may
 *   be of any format and size; a device wants 4-byte RGBA of a size it
 *   accepts, perhaps with a border, in grey, with its alpha kept or ready
 *   for mipmaps. prepare_device_image finds such an image among those
 *   derived before or derives a new one step by step, and records it as
 *   the definition's device image (tt_texture::device_image);
 *   release_device_image_copies frees what is no longer needed once the
 *   device holds the texture; fill_image_alpha sets the alpha of every
 *   pixel. The texture loaders of the drivers are the callers.
 *
 * The images derived from a source image hang in a doubly linked chain
 * (next_derived, previous_derived) that the source heads; each derived
 * image is linked in directly after the image it was made from, and the
 * chain holds one reference to each image after the head. Derived images
 * stay in the chain and serve later requests with the same wants, so a
 * texture is converted once.
 *
 * Sizes are computed in 64 bits and every new image goes through
 * new_image_record, which refuses sizes beyond the image limits; a builder
 * that cannot have its image answers null and nothing is linked.
 * Reference counts change under the world's reference-count section;
 * everything else runs under the database lock of the calling entry.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_net_rendition;
struct tt_dc_point;
struct tt_image;
struct tt_texture;

/* Request flags of prepare_device_image, chosen by the caller. */
#define TT_DEVICE_IMAGE_REQUESTS(X)                                                              \
    X(DEVICE_IMAGE_POWER_OF_TWO, 0x2)  /* power-of-two sizes (a square) */                       \
    X(DEVICE_IMAGE_BORDER, 0x4)        /* a one-pixel border */                                  \
    X(DEVICE_IMAGE_MIRRORED, 0x8)      /* the device mirrors: twice the size fits as well */     \
    X(DEVICE_IMAGE_KEEP_ALPHA, 0x10)   /* keep the alpha channel */                              \
    X(DEVICE_IMAGE_MIPMAPS_3, 0x20)    /* mipmaps for decimation filter 3 */                     \
    X(DEVICE_IMAGE_PIXELLESS, 0x80)    /* the image may live on the device without pixels */     \
    X(DEVICE_IMAGE_OWN_MIPMAPS, 0x800) /* the caller builds mipmaps (no pixel-less reuse) */     \
    X(DEVICE_IMAGE_GREY, 0x1000)       /* grey */                                                \
    X(DEVICE_IMAGE_PAD, 0x2000)        /* pad instead of scaling */                              \
    X(DEVICE_IMAGE_MIPMAPS_7, 0x4000)  /* mipmaps for decimation filter 7 */
#define TT_DEFINE_DEVICE_IMAGE_REQUEST(name, value) constexpr uint32_t name = value;
TT_DEVICE_IMAGE_REQUESTS(TT_DEFINE_DEVICE_IMAGE_REQUEST)
#undef TT_DEFINE_DEVICE_IMAGE_REQUEST

namespace driver_images_words_check {
#define TT_DEVICE_IMAGE_VALUE(name, value) value,
constexpr uint32_t requests[] = {TT_DEVICE_IMAGE_REQUESTS(TT_DEVICE_IMAGE_VALUE)};
#undef TT_DEVICE_IMAGE_VALUE
static_assert(word_checks::single_distinct_bits(requests), "each device-image request is one bit with one name");
} // namespace driver_images_words_check

/* Resize filters of resize_image. */
constexpr int32_t RESIZE_NEAREST = 1;
constexpr int32_t RESIZE_CUBIC = 2;

/* ---- the standard image actions ---- */

/* The standard create_image: a new image of width x height pixels in
 * `format` as given (no promotion to RGBA), its row length width x bytes
 * per pixel, its pixels owned (cleared), with its bottom-up row table
 * made; *image := the image (one reference, the caller's), *handle := 0.
 * Answers -1; 0 with *image null when the sizes are below 1 or beyond the
 * image limits, the format has no pixels, or the block cannot be had. */
int32_t default_create_image(tt_net_rendition *rendition, int32_t width, int32_t height, int32_t format,
                             tt_image **image, intptr_t *handle);

/* The standard draw_image_rows: draw_dc_image of the table in use with
 * (rendition, first, second, source_x, the image's format, its row
 * length, its row table from row source_y on, 0, 0, the image). Nothing
 * is drawn for a null image or a source row outside it. The handle is
 * not used. */
void default_draw_image_rows(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                             tt_image *image, int32_t source_x, int32_t source_y, intptr_t handle);

/* The standard release_image: drops one reference to the image (freed at
 * 0). The handle is not used. */
void default_release_image(tt_net_rendition *rendition, tt_image *image, intptr_t handle);

/* ---- device images of textures ---- */

/* Sets texture->device_image to an RGBA image derived from the
 * definition's source image that meets `request` (DEVICE_IMAGE_ bits)
 * within the limits (0: none), found in the source's chain or built
 * there; the old device image loses its reference. Nothing changes when
 * the definition has no source image or the image cannot be built (then
 * the device image stays as it was, or none). */
void prepare_device_image(int32_t width_limit, const tt_net_rendition *rendition, tt_texture *texture,
                          uint32_t request, int32_t height_limit);

/* After the device took the texture: the images of the source's chain
 * that are no device image leave the chain (their chain reference
 * dropped); device images whose own pixels live on the rendition's
 * display (a usage record for its driver) and need no alpha refills give
 * their pixels and row tables up (IMAGE_PIXELS_RELEASED). */
void release_device_image_copies(tt_texture *texture, const tt_net_rendition *rendition);

/* Sets the alpha byte of every pixel of an RGBA image to `alpha`, when the
 * image keeps its alpha (IMAGE_KEEP_ALPHA) and `alpha` differs from the
 * last value filled. */
void fill_image_alpha(tt_image *image, uint8_t alpha);

/* ---- builders ----
 * Each makes a new unlinked RGBA image (format 5, pixels owned, reference
 * count 1, the caller's) from `source`, ORs the source's image flags into
 * its own (all but the power-of-two flag, which follows its own size, and
 * the device-image and released-pixels marks) and raises the world's count
 * of counted images when the source is counted (IMAGE_NOT_OPAQUE). All but
 * grey_image_copy and pad_image copy the channel-mapping block. Null, and
 * nothing made, when the source has no rows, the new size is below 1 or
 * beyond the image limits, or the block cannot be had. */

/* Same size. RGB (alpha 255), RGBA (copied), BGRA (reordered; alpha kept
 * when the source is counted, else 255), ARGB (reordered), 16-bit grey
 * (the value shifted right by 4) and one-byte grey. Mapped formats take
 * their colours from the rendition's colour map (alpha 255); null when
 * there is no rendition or colour map, or an index lies beyond the map. */
tt_image *convert_image_to_rgba(const tt_image *source, const tt_net_rendition *rendition);

/* Same size, IMAGE_GREY added: red, green and blue := trunc(0.3125 red +
 * 0.5 green + 0.1875 blue); alpha copied. */
tt_image *grey_image_copy(const tt_image *source);

/* Same size, rows copied. */
tt_image *copy_image(const tt_image *source);

/* width x height, IMAGE_PADDED added: source row i goes to row height -
 * source height + i (rows that fall outside are dropped), the first
 * min(source row length, new row length) bytes of each; every other byte
 * is 0. */
tt_image *pad_image(const tt_image *source, int32_t height, int32_t width);

/* width x height by RESIZE_NEAREST or RESIZE_CUBIC (twice the Catmull-Rom
 * weights, a quarter of the sum, clamped; with cubic, source edges whose
 * alpha is 0 stay transparent on the output's edges up to the first
 * opaque edge pixel). */
tt_image *resize_image(const tt_image *source, int32_t height, int32_t width, int32_t filter);

/* (w + 2) x (h + 2), IMAGE_BORDER added: the picture from (1, 1), the
 * outer ring repeating the edge pixels (corners included). */
tt_image *add_image_border(const tt_image *source);

/* Links `image` into the chain directly after `after`. */
void link_derived_image(tt_image *after, tt_image *image);
