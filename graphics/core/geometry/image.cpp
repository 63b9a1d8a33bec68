/*
 * image.cpp - the image constructor and the release of images.
 *
 * Sizes come from callers and are checked against the limits before any
 * allocation; the pixel block comes from the pool.
 */
#include "geometry/image.h"

#include <cstring>

#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

void free_image(tt_object_header *object, tt_release_list *pending)
{
    auto *image = reinterpret_cast<tt_image *>(object);
    for (tt_object_header *a = image->geometry.attributes, *next; a; a = next) {
        next = a->next;
        a->back = nullptr;
        release_held(pending, a);
    }
    if (image->pixels)
        pool_free(static_cast<size_t>(image->stride) * static_cast<size_t>(image->height), image->pixels);
    free_counted_text(&image->name);
    release_held(pending, image->texture);
    pool_free(sizeof(tt_image), object);
}
const tt_release_registration image_release(TYPE_IMAGE, free_image);

bool power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

} // namespace

int32_t image_format_bytes(int32_t format)
{
    switch (format) {
    case IMAGE_MAPPED: return 1;
    case IMAGE_MAPPED_16: return 2;
    case IMAGE_RGB: return 3;
    case IMAGE_ARGB:
    case IMAGE_RGBA: return 4;
    default: return 0;
    }
}

tt_image *new_image_record(int32_t width, int32_t height, int32_t format, const void *pixels,
                           tt_object_header *owner)
{
    const int32_t source_bytes = image_format_bytes(format);
    if (!source_bytes || width <= 0 || height <= 0 || width > IMAGE_SIDE_LIMIT || height > IMAGE_SIDE_LIMIT ||
        static_cast<int64_t>(width) * height > IMAGE_PIXEL_LIMIT)
        return nullptr;
    const int32_t stored = (format == IMAGE_RGB || format == IMAGE_ARGB) ? IMAGE_RGBA : format;
    const int32_t bytes = image_format_bytes(stored);
    auto *image = reinterpret_cast<tt_image *>(
        new_object(sizeof(tt_image), TYPE_IMAGE, owner ? owner : reinterpret_cast<tt_object_header *>(_TOLVAR)));
    image->geometry.header.change_flags = 268698;
    image->format = stored;
    image->source_format = static_cast<uint8_t>(format);
    image->bytes_per_pixel = static_cast<uint8_t>(bytes);
    image->width = width;
    image->height = height;
    image->stride = width * bytes;
    const size_t size = static_cast<size_t>(image->stride) * static_cast<size_t>(height);
    image->pixels = static_cast<uint8_t *>(pool_alloc_zeroed(size));
    if (pixels) {
        const auto *in = static_cast<const uint8_t *>(pixels);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (format == IMAGE_RGB) {
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(image->pixels + 4 * i, in + 3 * i, 3);
                image->pixels[4 * i + 3] = 255;
            }
        } else if (format == IMAGE_ARGB) {
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(image->pixels + 4 * i, in + 4 * i + 1, 3);
                image->pixels[4 * i + 3] = in[4 * i];
            }
        } else {
            std::memcpy(image->pixels, in, size);
        }
    }
    if (stored == IMAGE_RGBA) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i)
            if (image->pixels[4 * i + 3] != 255)
                ++image->non_opaque_count;
    }
    if (image->non_opaque_count)
        image->image_flags |= IMAGE_NOT_OPAQUE;
    if (power_of_two(width) && power_of_two(height))
        image->image_flags |= IMAGE_POWER_OF_TWO;
    return image;
}
