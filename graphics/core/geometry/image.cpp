/*
 * image.cpp - the image constructor, its row tables, the duplication of
 * its pixels for a copy, and the release of images.
 *
 * Every size is computed in 64 bits and checked against the limits of
 * image.h before anything is allocated. The pixel block comes from the
 * pool's may-fail allocation (the heap asked without the pool's fatal
 * report): a block the heap refuses refuses the image instead of ending
 * the program, and a reset still frees it with the pool. Row tables come
 * from the pool.
 */
#include "geometry/image.h"

#include <cstring>

#include "database/options.h"
#include "geometry/translucent_pixels.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

// The table is handed back with the byte count it was allocated with, so `height` must still be
// the height the image had when the table was made.
void free_row_table(uint8_t **rows, int32_t height)
{
    if (rows)
        pool_free(sizeof(uint8_t *) * static_cast<size_t>(height), rows);
}

// Undoes an image in dependency order: derived chain, usage records, attributes, pixel block, row
// tables, name, texture reference, and the record last because every earlier step reads it. Held
// objects go through release_held with the caller's `pending` list.
void free_image(tt_object_header *object, tt_release_list *pending)
{
    auto *image = reinterpret_cast<tt_image *>(object);
    // The chain of images derived from this one: a derived image leaves
    // it; the image heading it drops the chain's reference to each other.
    if (image->previous_derived) {
        // A derived image only joins its two neighbours; for a chain A, B, C, freeing B leaves A
        // linked to C. No reference is dropped here, unlike in the branch for the heading image.
        image->previous_derived->next_derived = image->next_derived;
        if (image->next_derived)
            image->next_derived->previous_derived = image->previous_derived;
    } else {
        // `next` is read before the links are cleared and the hold released, since `d` may not be
        // usable afterwards. With both links null, a derived image freed later does not reach back
        // into this chain.
        for (tt_image *d = image->next_derived, *next; d; d = next) {
            next = d->next_derived;
            d->previous_derived = d->next_derived = nullptr;
            release_held(pending, &d->geometry.header);
        }
    }
    image->previous_derived = image->next_derived = nullptr;
    // The drivers' usage records: handed back to their drivers when the
    // display-list code is present, else simply dropped.
    if (core_hooks.deletion.release_item_display_lists)
        core_hooks.deletion.release_item_display_lists(object, nullptr);
    // Whatever is still listed after the hook ran is let go here. The back pointer is cleared
    // because a record held elsewhere can outlive this image.
    for (tt_object_header *u = image->usage, *next; u; u = next) {
        next = u->next;
        u->back = nullptr;
        release_held(pending, u);
    }
    image->usage = nullptr;
    for (tt_object_header *a = image->geometry.attributes, *next; a; a = next) {
        next = a->next;
        a->back = nullptr;
        release_held(pending, a);
    }
    // stride x height is the size both new_image_record and copy_image_pixels allocate, so neither
    // field may change while the block lives. Borrowed pixels are reached through the rows alone,
    // and only the row tables are freed for them.
    if (image->pixels)
        pool_free(static_cast<size_t>(image->stride) * static_cast<size_t>(image->height), image->pixels);
    free_row_table(image->rows, image->height);
    free_row_table(image->flipped_rows, image->height);
    free_counted_text(&image->name);
    release_held(pending, image->texture);
    pool_free(sizeof(tt_image), object);
}
const tt_release_registration image_release(TYPE_IMAGE, free_image);

// A power of two has one bit set, which n & (n - 1) clears: 64 & 63 is 0, while 96 & 95 is 64. The
// n > 0 test keeps 0 out.
bool power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

/* The stored format of a source format taken in `mode`. */
int32_t stored_format(int32_t format, int32_t mode)
{
    // Borrowed rows are the caller's own bytes and cannot be rearranged, so their format has to
    // stay as given; a cleared image also keeps the format asked for.
    if (mode == IMAGE_CREATE_BORROW || mode == IMAGE_CREATE_CLEAR)
        return format;
    if (format == IMAGE_RGB || format == IMAGE_ARGB || format == IMAGE_BGRA)
        return IMAGE_RGBA;
    return format;
}

/* Opaque black in a stored format. */
void fill_opaque_black(uint8_t *row, int32_t width, int32_t format)
{
    // Writes four bytes per pixel, so the row must hold width x 4 bytes. Only the place of the 255
    // alpha byte depends on the format.
    for (int32_t i = 0; i < width; ++i, row += 4) {
        if (format == IMAGE_ARGB) {
            row[0] = 255;
            row[1] = row[2] = row[3] = 0;
        } else {
            row[0] = row[1] = row[2] = 0;
            row[3] = 255;
        }
    }
}

/* One source row converted to RGBA. */
void convert_row(uint8_t *out, const uint8_t *in, int32_t width, int32_t source)
{
    // `out` moves four bytes per pixel and `in` three or four, so the two rows must not overlap.
    // BGRA bytes 10, 20, 30, 40 come out as 30, 20, 10, 40; RGB gains an alpha of 255.
    for (int32_t i = 0; i < width; ++i, out += 4) {
        switch (source) {
        case IMAGE_RGB:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            in += 3;
            break;
        case IMAGE_ARGB:
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
            out[3] = in[0];
            in += 4;
            break;
        default:  // IMAGE_BGRA
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
            in += 4;
            break;
        }
    }
}

// Gives the hook a plain four-argument function: a function pointer cannot carry the default
// `owner` of the short constructor.
tt_image *make_stand_in_image(int32_t width, int32_t height, int32_t format, const void *pixels)
{
    return new_image_record(width, height, format, pixels);
}

/* The textures that stand in for a missing source make their image here. */
struct image_registration {
    image_registration() { core_hooks.image_maker = make_stand_in_image; }
} const image_registration_instance;

} // namespace

int32_t image_format_bytes(int32_t format)
{
    switch (format) {
#define TT_IMAGE_FORMAT_BYTES(name, code, bytes) \
    case code:                                   \
        return bytes;
        TT_IMAGE_FORMATS(TT_IMAGE_FORMAT_BYTES)
#undef TT_IMAGE_FORMAT_BYTES
    default:
        return 0;
    }
}

tt_image *new_image_record(tt_image **out, float x, float y, float z, int32_t width, int32_t height, int32_t format,
                           int32_t stride, int32_t mode, const void *pixels)
{
    if (out)
        *out = nullptr;
    // The product is widened before multiplying, as 65536 x 65536 does not fit in 32 bits. The
    // limits are inclusive: 65536 x 4096 is exactly 2^28 pixels and passes, one more row is
    // refused.
    if (format < IMAGE_MAPPED || format > IMAGE_BYTES || width <= 0 || height <= 0 || width > IMAGE_SIDE_LIMIT ||
        height > IMAGE_SIDE_LIMIT || static_cast<int64_t>(width) * height > IMAGE_PIXEL_LIMIT || stride < 0)
        return nullptr;
    // Borrowing needs memory for the rows to point at, so without pixels it becomes an owned
    // block. This has to be settled before stored_format, whose answer depends on the mode.
    if (mode != IMAGE_CREATE_CLEAR && !pixels)
        mode = IMAGE_CREATE_COPY;
    if (mode != IMAGE_CREATE_BORROW && mode != IMAGE_CREATE_CLEAR && mode != IMAGE_CREATE_UNFILLED)
        mode = IMAGE_CREATE_COPY;
    const int32_t stored = stored_format(format, mode);
    const int32_t source_bytes = image_format_bytes(format);
    const int32_t stored_bytes = image_format_bytes(stored);
    const bool borrowed = mode == IMAGE_CREATE_BORROW;
    // Ten RGB pixels need 30 bytes a row when borrowed but 40 when copied, because the copy is
    // stored as RGBA. A stride of 32 is therefore accepted for the first and refused for the
    // second.
    const int64_t row_bytes = static_cast<int64_t>(width) * (borrowed ? source_bytes : stored_bytes);
    const int64_t pitch = stride ? stride : row_bytes;
    if (pitch < row_bytes || pitch * height > IMAGE_BYTE_LIMIT)
        return nullptr;

    uint8_t *block = nullptr;
    const auto block_size = static_cast<size_t>(pitch * height);
    // The block is obtained before the record exists, so a refusal can return at once with nothing
    // to undo. A size of 0 leaves `block` null, and the row table is then filled with nulls.
    if (!borrowed && block_size > 0) {
        block = static_cast<uint8_t *>(pool_alloc_may_fail(block_size));
        if (!block)
            return nullptr;
    }

    auto *image = reinterpret_cast<tt_image *>(
        new_object(sizeof(tt_image), TYPE_IMAGE, reinterpret_cast<tt_object_header *>(_TOLVAR)));
    image->geometry.header.change_flags = IMAGE_CHANGED_NEW;
    image->position[0] = x;
    image->position[1] = y;
    image->position[2] = z;
    image->width = width;
    image->height = height;
    image->format = stored;
    // The caller's format is kept beside the stored one so that the show entries can convert
    // pixels back to the order they were given in.
    image->source_format = static_cast<uint8_t>(format);
    image->bytes_per_pixel = static_cast<uint8_t>(stored_bytes);
    image->source_bytes_per_pixel = static_cast<uint8_t>(source_bytes);
    image->stride = static_cast<int32_t>(pitch);
    if (power_of_two(width) && power_of_two(height))
        image->image_flags |= IMAGE_POWER_OF_TWO;
    image->rows = static_cast<uint8_t **>(pool_alloc(sizeof(uint8_t *) * static_cast<size_t>(height)));
    image->image_flags |= IMAGE_ROWS_SET;
    image->last_alpha = -1;

    const auto *in = static_cast<const uint8_t *>(pixels);
    // The rows point straight into the caller's memory, `pitch` bytes apart, so that memory must
    // outlive the image. The early return also skips the count of translucent pixels.
    if (borrowed) {
        image->geometry.header.flags |= OBJECT_COMPACT;
        for (int32_t i = 0; i < height; ++i)
            image->rows[i] = const_cast<uint8_t *>(in) + static_cast<size_t>(i) * static_cast<size_t>(pitch);
        if (out)
            *out = image;
        return image;
    }

    image->pixels = block;
    for (int32_t i = 0; i < height; ++i)
        image->rows[i] = block ? block + static_cast<size_t>(i) * static_cast<size_t>(pitch) : nullptr;
    // `stride` spaces the stored rows only. Ten RGB pixels copied with a stride of 64 advance the
    // source by 30 bytes and the block by 64; the padding after each copied row stays as
    // allocated.
    const size_t source_row = static_cast<size_t>(width) * static_cast<size_t>(source_bytes);
    if (!in) {
        if (mode == IMAGE_CREATE_UNFILLED || !block)
            ;  // left as allocated
        else if (mode == IMAGE_CREATE_CLEAR || stored_bytes != 4)
            std::memset(block, 0, block_size);
        else
            for (int32_t i = 0; i < height; ++i)
                fill_opaque_black(image->rows[i], width, stored);
    } else if (stored != format && stored != IMAGE_MAPPED && stored != IMAGE_MAPPED_16) {
        // Counting follows the conversion, so the alpha is looked for where the stored format has
        // it.
        for (int32_t i = 0; i < height; ++i) {
            convert_row(image->rows[i], in + static_cast<size_t>(i) * source_row, width, format);
            image->non_opaque_count += count_translucent_pixels(width, image->rows[i], stored);
        }
    } else {
        for (int32_t i = 0; i < height; ++i) {
            std::memcpy(image->rows[i], in + static_cast<size_t>(i) * source_row, source_row);
            image->non_opaque_count += count_translucent_pixels(width, image->rows[i], stored);
        }
    }
    // The world's total grows by one per image, however many of its pixels are translucent;
    // copy_image_item does the same for a copy.
    if (image->non_opaque_count > 0) {
        image->image_flags |= IMAGE_NOT_OPAQUE;
        _TOLVAR->non_opaque_images += 1;
    }
    if (out)
        *out = image;
    return image;
}

tt_image *new_image_record(int32_t width, int32_t height, int32_t format, const void *pixels,
                           tt_object_header *owner)
{
    // Narrower than the long form, which accepts formats up to IMAGE_BYTES.
    if (format < IMAGE_MAPPED || format > IMAGE_RGBA)
        return nullptr;
    tt_image *image = new_image_record(nullptr, 0.0f, 0.0f, 0.0f, width, height, format, 0, IMAGE_CREATE_COPY,
                                       pixels);
    if (image && owner)
        image->geometry.header.owner = owner;
    return image;
}

// `copy` arrives with the source's pointers in it. They are cleared before the first return, so
// that freeing the copy can never free or unlink what belongs to the source.
bool copy_image_pixels(const tt_image *source, tt_image *copy)
{
    copy->pixels = nullptr;
    copy->rows = nullptr;
    copy->flipped_rows = nullptr;
    // Derived images, drivers' usage records and the device-image marks
    // belong to the source alone.
    copy->usage = nullptr;
    copy->next_derived = copy->previous_derived = nullptr;
    copy->last_alpha = -1;
    copy->image_flags &= ~(IMAGE_DEVICE_IMAGE | IMAGE_PIXELS_RELEASED | IMAGE_PLAIN_DEVICE_IMAGE);
    // A source without rows has nothing to duplicate, which counts as success and leaves the copy
    // without rows as well.
    if (!source->rows || source->height <= 0)
        return true;
    const auto height = static_cast<size_t>(source->height);
    uint8_t *block = nullptr;
    if (source->pixels) {
        const size_t block_size = static_cast<size_t>(source->stride) * height;
        block = static_cast<uint8_t *>(pool_alloc_may_fail(block_size));
        if (!block)
            return false;
        std::memcpy(block, source->pixels, block_size);
    }
    copy->rows = static_cast<uint8_t **>(pool_alloc(sizeof(uint8_t *) * height));
    copy->pixels = block;
    // An owned block gets rows at the same stride inside the new block; otherwise the source's row
    // pointers are taken over, and both images read the same memory.
    for (size_t i = 0; i < height; ++i)
        copy->rows[i] = block ? block + i * static_cast<size_t>(source->stride) : source->rows[i];
    return true;
}

// Builds a second table over the same pixels, none of which move: with height 3 the entries are
// rows 2, 1, 0. It is built once from the rows as they then stand, and free_image frees it, so
// callers must not.
uint8_t **image_flipped_row_table(tt_image *image)
{
    if (!image || !image->rows || image->height <= 0)
        return nullptr;
    if (!image->flipped_rows) {
        image->flipped_rows = static_cast<uint8_t **>(pool_alloc(sizeof(uint8_t *) * static_cast<size_t>(image->height)));
        for (int32_t i = 0; i < image->height; ++i)
            image->flipped_rows[i] = image->rows[image->height - 1 - i];
    }
    return image->flipped_rows;
}
