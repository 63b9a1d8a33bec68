/*
 * driver_images.cpp - the standard image actions of the action table and
 * the device images of texture definitions: the builders that derive RGBA
 * images, the chain of derived images a source heads, the search for a
 * finished image and the release of pixel copies a device no longer needs.
 *
 * Workload: a texture is prepared once per device and then found again in
 * its chain on every later draw, so the search runs far more often than
 * the builders; the builders touch every pixel once and keep no state.
 */
#include "update/driver_images.h"

#include <algorithm>
#include <cstring>

#include "attributes/textures.h"
#include "geometry/image.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// The cast holds only while an image record begins with its object header, so nothing may be
// placed ahead of it in the record.
tt_object_header *header_of(tt_image *image) { return reinterpret_cast<tt_object_header *>(image); }

// The row table stands for the pixels as a whole: release_device_image_copies clears rows and
// pixels together, so a record whose pixels were freed fails this test.
bool has_pixels(const tt_image *image) { return image->rows != nullptr; }

/* Flags a builder takes over from its source: all but the ones that
 * describe the source record itself (its own size, its role as a device
 * image, its released pixels). */
constexpr uint32_t NOT_INHERITED = IMAGE_POWER_OF_TWO | IMAGE_DEVICE_IMAGE | IMAGE_PIXELS_RELEASED;

/* A new cleared RGBA image of width x height, or null. */
tt_image *new_rgba_image(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return nullptr;
    return new_image_record(nullptr, 0.0f, 0.0f, 0.0f, width, height, IMAGE_RGBA, 0, IMAGE_CREATE_CLEAR, nullptr);
}

/* What every builder does to the image it made: the source's flags, the
 * count of counted images, and (unless `mapping` is false) the
 * channel-mapping block. */
tt_image *finish_built(const tt_image *source, tt_image *image, bool mapping)
{
    if (!image)
        return nullptr;
    // Everything outside NOT_INHERITED passes on, mipmap, grey and border flags included. A caller
    // that wants a copy without one of them has to clear it afterwards, as prepare_device_image
    // does with the mipmap flags.
    uint32_t inherited = source->image_flags & ~NOT_INHERITED;
    if (mapping) {
        if (source->image_flags & IMAGE_CHANNEL_MAPPING) {
            std::memcpy(image->channel_map, source->channel_map, sizeof image->channel_map);
            std::memcpy(image->channel_values, source->channel_values, sizeof image->channel_values);
        }
    } else {
        // The channel block was not copied in this case, so the flag must go too; otherwise the
        // new image would claim a mapping it does not hold.
        inherited &= ~IMAGE_CHANNEL_MAPPING;
    }
    image->image_flags |= inherited;
    if ((source->image_flags & IMAGE_NOT_OPAQUE) && _TOLVAR)
        _TOLVAR->non_opaque_images += 1;
    return image;
}

/* A builder's source: RGBA with rows. */
bool rgba_source(const tt_image *source)
{
    return source && source->format == IMAGE_RGBA && has_pixels(source) && source->width > 0 && source->height > 0;
}

const uint8_t *pixel_at(const tt_image *image, int32_t row, int32_t column)
{
    // The column is widened before the multiplication so that the byte offset is not computed in
    // 32 bits. Going through the row table means no assumption that rows lie next to each other in
    // memory.
    return image->rows[row] + static_cast<size_t>(column) * 4;
}

/* The largest power of two not above n (n >= 1). */
int32_t floor_power_of_two(int32_t n)
{
    int32_t p = 1;
    // Comparing with n / 2 instead of doubling first keeps p from overflowing near the top of the
    // range. For n = 100, p reaches 32, passes 32 <= 50, becomes 64 and stops.
    while (p <= n / 2)
        p *= 2;
    return p;
}

/* The smallest power of two not below n, from 4 up; capped at the side
 * limit. */
int32_t ceil_power_of_two(int32_t n)
{
    int32_t p = 4;
    // 3 gives 4 and 100 gives 128. Once p has reached the side limit the doubling ends, so for an
    // n beyond the limit the result is smaller than n.
    while (p < n && p < IMAGE_SIDE_LIMIT)
        p *= 2;
    return p;
}

/* A limit brought down to a power of two, not below 4. */
int32_t power_of_two_limit(int32_t limit) { return std::max(4, floor_power_of_two(limit)); }

/* Whether an image of w x h fits the wanted W x H with the request's
 * border and mirroring. */
bool size_fits(int32_t w, int32_t h, int32_t W, int32_t H, uint32_t request)
{
    // The border adds one pixel on each side, after any mirrored doubling. A wanted 64 x 64 with
    // both bits set is met by 66 x 66 or 130 x 130, but not by 130 x 66, since both sides must be
    // doubled together.
    const int64_t b = (request & DEVICE_IMAGE_BORDER) ? 2 : 0;
    if (w == W + b && h == H + b)
        return true;
    return (request & DEVICE_IMAGE_MIRRORED) && w == 2 * int64_t{W} + b && h == 2 * int64_t{H} + b;
}

/* The wants of a request that an image must carry as its own flags. */
constexpr uint32_t CARRIED_WANTS =
    DEVICE_IMAGE_KEEP_ALPHA | DEVICE_IMAGE_GREY | DEVICE_IMAGE_PAD | DEVICE_IMAGE_MIPMAPS_3 | DEVICE_IMAGE_MIPMAPS_7;
// prepare_device_image masks request bits directly against image flags, without translating them,
// so the search would match wrong images if the two sets drifted apart.
static_assert(DEVICE_IMAGE_KEEP_ALPHA == IMAGE_KEEP_ALPHA && DEVICE_IMAGE_GREY == IMAGE_GREY &&
                  DEVICE_IMAGE_PAD == IMAGE_PADDED && DEVICE_IMAGE_MIPMAPS_3 == IMAGE_MIPMAPS_3 &&
                  DEVICE_IMAGE_MIPMAPS_7 == IMAGE_MIPMAPS_7 && DEVICE_IMAGE_BORDER == IMAGE_BORDER,
              "a request bit and the image flag it asks for are the same bit");

/* Flags an image may carry only when the request has them. */
constexpr uint32_t ONLY_WHEN_WANTED = IMAGE_MIPMAPS_3 | IMAGE_MIPMAPS_7 | IMAGE_KEEP_ALPHA;

/* Images that never serve as a fresh candidate: grey, padded, released,
 * bordered, alpha-keeping, channel-mapped (and bit 0x8). */
constexpr uint32_t NOT_A_CANDIDATE = 0x3200 | 0x5C;

TC_Key driver_key_of(const tt_net_rendition *rendition)
{
    // Without a driver the key is -1, and the usage searches then match only records that carry
    // that same key.
    if (!rendition || !rendition->display || !rendition->display->driver)
        return -1;
    return reinterpret_cast<const tt_object_header *>(rendition->display->driver)->internal_key;
}

/* Unlinks the usage records of `image` for the rendition's driver that
 * hold no cache entry; answers whether one with a cache entry remains. */
bool keep_live_usage(tt_image *image, const tt_net_rendition *rendition)
{
    const TC_Key key = driver_key_of(rendition);
    bool live_entry = false;
    for (tt_object_header *o = image->usage, *next; o; o = next) {
        // The successor is read first because release_display_list may take the record out of the
        // list. Records of other types or other drivers are passed over untouched.
        next = o->next;
        if (o->type != TYPE_DISPLAY_LIST)
            continue;
        auto *record = reinterpret_cast<tt_display_list *>(o);
        if (record->driver_key != key)
            continue;
        if (record->handle)
            live_entry = true;
        else
            release_display_list(record);
    }
    return live_entry;
}

// Unlike keep_live_usage this changes nothing, and it accepts a record for the driver whether or
// not it holds a cache entry.
bool used_by_display(const tt_image *image, const tt_net_rendition *rendition)
{
    const TC_Key key = driver_key_of(rendition);
    for (const tt_object_header *o = image->usage; o; o = o->next)
        if (o->type == TYPE_DISPLAY_LIST && reinterpret_cast<const tt_display_list *>(o)->driver_key == key)
            return true;
    return false;
}

void unlink_derived(tt_image *image)
{
    // Only the links are mended here. The chain's reference is not dropped, so the caller has to
    // release it after unlinking.
    if (image->previous_derived)
        image->previous_derived->next_derived = image->next_derived;
    if (image->next_derived)
        image->next_derived->previous_derived = image->previous_derived;
    image->previous_derived = image->next_derived = nullptr;
}

/* Cubic weights (twice Catmull-Rom) of the taps d - 1 .. d + 2. */
void cubic_weights(float f, float w[4])
{
    // The four weights add up to 2 for every f, so a row and column product adds up to 4, which
    // resize_image divides out. At f = 0 they are 0, 2, 0, 0; at f = 0.5 they are -0.125, 1.125,
    // 1.125, -0.125.
    const float f2 = f * f, f3 = f2 * f;
    w[0] = -f3 + 2.0f * f2 - f;
    w[1] = 3.0f * f3 - 5.0f * f2 + 2.0f;
    w[2] = -3.0f * f3 + 4.0f * f2 + f;
    w[3] = f3 - f2;
}

/* The taps and weights of output position i of n over a source of m. */
void cubic_taps(int32_t i, int32_t n, int32_t m, int32_t taps[4], float weights[4])
{
    // Pixel centres are mapped onto pixel centres. Scaling 4 to 8, output 0 lands at -0.25, giving
    // d = 0, f = -0.25 and taps 0, 0, 1, 2; output 7 lands at 3.25, giving taps 2, 3, 3, 3.
    const double y = (i + 0.5) * static_cast<double>(m) / n - 0.5;
    const auto d = static_cast<int32_t>(y);  // toward zero
    const auto f = static_cast<float>(y - d);
    taps[0] = std::max(d - 1, 0);
    // No clamp is needed for this tap: the position is above -0.5 and below m - 0.5, and rounding
    // toward zero puts d between 0 and m - 1. The outer taps can leave the source and repeat its
    // edge pixel.
    taps[1] = d;
    taps[2] = std::min(d + 1, m - 1);
    taps[3] = std::min(d + 2, m - 1);
    cubic_weights(f, weights);
}

/* The source index nearest to output index i of n over m, with the ends
 * matched to the ends. */
int32_t nearest_index(int32_t i, int32_t n, int32_t m)
{
    // Plain scaling would miss the far end: with n = 4 and m = 10, index 3 would give 7, while
    // this returns 9.
    if (i == n - 1)
        return m - 1;
    return static_cast<int32_t>(static_cast<int64_t>(i) * m / n);
}

} // namespace

/* ---- the standard image actions ---- */

int32_t default_create_image(tt_net_rendition *, int32_t width, int32_t height, int32_t format, tt_image **image,
                             intptr_t *handle)
{
    // Both outputs are reset before any check, so a caller that gets 0 back finds a null image and
    // a zero handle. Success returns -1, and the handle stays 0 even then.
    if (handle)
        *handle = 0;
    if (image)
        *image = nullptr;
    if (!image || width < 1 || height < 1 || image_format_bytes(format) == 0)
        return 0;
    tt_image *made =
        new_image_record(nullptr, 0.0f, 0.0f, 0.0f, width, height, format, 0, IMAGE_CREATE_CLEAR, nullptr);
    if (!made)
        return 0;
    image_flipped_row_table(made);
    *image = made;
    return -1;
}

void default_draw_image_rows(tt_net_rendition *rendition, const tt_dc_point *first, const tt_dc_point *second,
                             tt_image *image, int32_t source_x, int32_t source_y, intptr_t)
{
    // source_y is checked because it offsets the row table: draw_dc_image receives a table that
    // starts at that row, while source_x is handed over as a separate argument.
    if (!rendition || !rendition->display || !image || !image->rows || source_y < 0 || source_y >= image->height)
        return;
    const tt_driver_actions *actions = rendition->display->actions;
    if (!actions || !actions->draw_dc_image)
        return;
    actions->draw_dc_image(rendition, first, second, source_x, image->format, image->stride,
                           reinterpret_cast<const void *const *>(image->rows + source_y), nullptr, nullptr, image);
}

void default_release_image(tt_net_rendition *, tt_image *image, intptr_t)
{
    // default_create_image hands out no handle, so dropping one reference to the image is all the
    // cleanup there is.
    if (image)
        release_reference(header_of(image));
}

/* ---- builders ---- */

tt_image *convert_image_to_rgba(const tt_image *source, const tt_net_rendition *rendition)
{
    if (!source || !has_pixels(source))
        return nullptr;
    const int32_t w = source->width, h = source->height;
    const int32_t format = source->format;
    const tt_color_map_rendition *map = nullptr;
    // Only the two mapped formats need the rendition, for its color map and display; the other
    // formats convert with a null rendition as well.
    if (format == IMAGE_MAPPED || format == IMAGE_MAPPED_16) {
        if (!rendition || !rendition->display || !rendition->window || !rendition->window->color_map)
            return nullptr;
        map = rendition->window->color_map;
        if (!map->entries || map->entry_count <= 0)
            return nullptr;
        // Every index must name an entry before anything is made.
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j) {
                const uint32_t index = format == IMAGE_MAPPED
                                           ? source->rows[i][j]
                                           : reinterpret_cast<const uint16_t *>(source->rows[i])[j];
                // The fill loop below looks up map entries without a range check and relies on
                // this pass. One bad index refuses the whole image while there is still nothing to
                // free.
                if (index >= static_cast<uint32_t>(map->entry_count))
                    return nullptr;
            }
    } else if (format != IMAGE_RGB && format != IMAGE_RGBA && format != IMAGE_BGRA && format != IMAGE_ARGB &&
               format != IMAGE_GREY_16 && format != IMAGE_BYTES) {
        return nullptr;
    }
    tt_image *image = new_rgba_image(w, h);
    if (!image)
        return nullptr;
    // This decides only the BGRA case. RGBA and ARGB sources pass their alpha on as stored, and
    // formats without alpha get 255.
    const bool keep_alpha = (source->image_flags & IMAGE_NOT_OPAQUE) != 0;
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t *in = source->rows[i];
        uint8_t *out = image->rows[i];
        for (int32_t j = 0; j < w; ++j, out += 4) {
            switch (format) {
            case IMAGE_RGB:
                out[0] = in[3 * j];
                out[1] = in[3 * j + 1];
                out[2] = in[3 * j + 2];
                out[3] = 255;
                break;
            case IMAGE_RGBA: std::memcpy(out, in + 4 * j, 4); break;
            case IMAGE_BGRA:
                out[0] = in[4 * j + 2];
                out[1] = in[4 * j + 1];
                out[2] = in[4 * j];
                out[3] = keep_alpha ? in[4 * j + 3] : 255;
                break;
            case IMAGE_ARGB:
                out[0] = in[4 * j + 1];
                out[1] = in[4 * j + 2];
                out[2] = in[4 * j + 3];
                out[3] = in[4 * j];
                break;
            case IMAGE_GREY_16: {
                uint16_t v;
                std::memcpy(&v, in + 2 * j, 2);
                // Dropping the low four bits maps 0 to 4095 onto 0 to 255: 0x0ABC becomes 0xAB.
                // Bits above the twelfth are cut off by the cast.
                out[0] = out[1] = out[2] = static_cast<uint8_t>(v >> 4);
                out[3] = 255;
                break;
            }
            case IMAGE_BYTES:
                out[0] = out[1] = out[2] = in[j];
                out[3] = 255;
                break;
            default: {  // mapped
                const uint32_t index =
                    format == IMAGE_MAPPED ? in[j] : reinterpret_cast<const uint16_t *>(in)[j];
                float rgb[3];
                device_color_to_rgb(rendition->display, map->entries[index], rgb);
                // The factor just under 256 lets 1.0 reach 255 without running over, and 0.5
                // becomes 127. The clamp is needed because a float outside the byte range has no
                // defined conversion.
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<uint8_t>(std::clamp(rgb[k], 0.0f, 1.0f) * 255.99f);
                out[3] = 255;
                break;
            }
            }
        }
    }
    return finish_built(source, image, true);
}

tt_image *grey_image_copy(const tt_image *source)
{
    if (!rgba_source(source))
        return nullptr;
    tt_image *image = new_rgba_image(source->width, source->height);
    if (!image)
        return nullptr;
    for (int32_t i = 0; i < source->height; ++i)
        for (int32_t j = 0; j < source->width; ++j) {
            const uint8_t *p = pixel_at(source, i, j);
            uint8_t *q = image->rows[i] + 4 * static_cast<size_t>(j);
            // The weights add up to exactly 1, so white stays 255, and the fraction is cut off:
            // pure red 255 gives 79.6875 and is stored as 79.
            const auto g = static_cast<uint8_t>(0.3125f * p[0] + 0.5f * p[1] + 0.1875f * p[2]);
            q[0] = q[1] = q[2] = g;
            q[3] = p[3];
        }
    finish_built(source, image, false);
    image->image_flags |= IMAGE_GREY;
    return image;
}

tt_image *copy_image(const tt_image *source)
{
    if (!rgba_source(source))
        return nullptr;
    tt_image *image = new_rgba_image(source->width, source->height);
    if (!image)
        return nullptr;
    // Rows are copied one by one through both row tables, so the two images may differ in stride
    // or row order.
    for (int32_t i = 0; i < source->height; ++i)
        std::memcpy(image->rows[i], source->rows[i], 4 * static_cast<size_t>(source->width));
    return finish_built(source, image, true);
}

tt_image *pad_image(const tt_image *source, int32_t height, int32_t width)
{
    if (!rgba_source(source))
        return nullptr;
    // Height comes before width in this function's parameters and in those of resize_image, but
    // new_rgba_image takes width first.
    tt_image *image = new_rgba_image(width, height);  // cleared: the padding reads 0
    if (!image)
        return nullptr;
    const size_t bytes = 4 * static_cast<size_t>(std::min(source->width, width));
    for (int32_t i = 0; i < source->height; ++i) {
        // The source is aligned to the last row and the first column. Three rows padded to eight
        // land in rows 5 to 7; ten rows cut to eight give rows -2 and -1 for the first two, which
        // are skipped.
        const int64_t row = int64_t{height} - source->height + i;
        if (row >= 0 && row < height)
            std::memcpy(image->rows[row], source->rows[i], bytes);
    }
    finish_built(source, image, false);
    image->image_flags |= IMAGE_PADDED;
    return image;
}

tt_image *resize_image(const tt_image *source, int32_t height, int32_t width, int32_t filter)
{
    if (!rgba_source(source) || (filter != RESIZE_NEAREST && filter != RESIZE_CUBIC))
        return nullptr;
    tt_image *image = new_rgba_image(width, height);
    if (!image)
        return nullptr;
    const int32_t w = source->width, h = source->height;
    if (filter == RESIZE_NEAREST) {
        for (int32_t i = 0; i < height; ++i) {
            // Since i is below height, the result stays below h. Ten rows reduced to four read
            // rows 0, 2, 5 and 7; the last row is not forced to the source's end here, as
            // nearest_index would do.
            const auto si = static_cast<int32_t>(static_cast<int64_t>(i) * h / height);
            for (int32_t j = 0; j < width; ++j) {
                const auto sj = static_cast<int32_t>(static_cast<int64_t>(j) * w / width);
                std::memcpy(image->rows[i] + 4 * static_cast<size_t>(j), pixel_at(source, si, sj), 4);
            }
        }
        return finish_built(source, image, true);
    }

    // Cubic filtering mixes inner alpha into the outermost pixels. While every edge pixel met so
    // far has a fully transparent counterpart in the source, its alpha is forced to 0. The first
    // one that is not transparent ends this for the rest of the image, and pixels already forced
    // keep their 0.
    bool transparent_edges = true;
    int32_t column_taps[4];
    float column_weights[4];
    for (int32_t i = 0; i < height; ++i) {
        int32_t row_taps[4];
        float row_weights[4];
        cubic_taps(i, height, h, row_taps, row_weights);
        for (int32_t j = 0; j < width; ++j) {
            cubic_taps(j, width, w, column_taps, column_weights);
            uint8_t *out = image->rows[i] + 4 * static_cast<size_t>(j);
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b)
                        sum += row_weights[a] * column_weights[b] *
                               pixel_at(source, row_taps[a], column_taps[b])[c];
                // The quarter undoes the weight total of 4, and the added 0.5 rounds to nearest.
                // Negative weights can push the sum below 0 or above 255 next to sharp edges,
                // hence the clamp before the cast.
                const float value = std::clamp(0.5f + 0.25f * sum, 0.0f, 255.0f);
                out[c] = static_cast<uint8_t>(value);
            }
            if (transparent_edges && (i == 0 || i == height - 1 || j == 0 || j == width - 1)) {
                // The nearest source pixel on the same edge.
                const int32_t si = i == 0 ? 0 : i == height - 1 ? h - 1 : nearest_index(i, height, h);
                const int32_t sj = j == 0 ? 0 : j == width - 1 ? w - 1 : nearest_index(j, width, w);
                if (pixel_at(source, si, sj)[3] == 0)
                    out[3] = 0;
                else
                    transparent_edges = false;
            }
        }
    }
    return finish_built(source, image, true);
}

tt_image *add_image_border(const tt_image *source)
{
    if (!rgba_source(source))
        return nullptr;
    const int32_t w = source->width, h = source->height;
    // Both sides grow by two, so a source within two pixels of the side limit is refused.
    if (w > IMAGE_SIDE_LIMIT - 2 || h > IMAGE_SIDE_LIMIT - 2)
        return nullptr;
    tt_image *image = new_rgba_image(w + 2, h + 2);
    if (!image)
        return nullptr;
    const size_t row_bytes = 4 * static_cast<size_t>(w);
    for (int32_t i = 0; i < h; ++i) {
        uint8_t *out = image->rows[i + 1];
        std::memcpy(out + 4, source->rows[i], row_bytes);
        std::memcpy(out, source->rows[i], 4);
        std::memcpy(out + 4 * static_cast<size_t>(w + 1), source->rows[i] + row_bytes - 4, 4);
    }
    const size_t full = 4 * static_cast<size_t>(w + 2);
    // The outer rows are copied from finished rows, whose left and right border pixels are already
    // set. That fills the corners as well, so this must come after the loop.
    std::memcpy(image->rows[0], image->rows[1], full);
    std::memcpy(image->rows[h + 1], image->rows[h], full);
    finish_built(source, image, true);
    image->image_flags |= IMAGE_BORDER;
    return image;
}

void link_derived_image(tt_image *after, tt_image *image)
{
    if (!after || !image)
        return;
    // The image's old links are overwritten, so it must not be in a chain already. No reference is
    // added: the chain takes over the one the image has, and release_device_image_copies drops it
    // on unlinking.
    image->previous_derived = after;
    image->next_derived = after->next_derived;
    if (after->next_derived)
        after->next_derived->previous_derived = image;
    after->next_derived = image;
}

/* ---- device images ---- */

void fill_image_alpha(tt_image *image, uint8_t alpha)
{
    // Remembering the last value makes a repeated call with the same alpha cost nothing. Images
    // without the keep-alpha flag are left alone because their alpha may be real picture data.
    if (!image || !(image->image_flags & IMAGE_KEEP_ALPHA) || image->last_alpha == alpha)
        return;
    image->last_alpha = alpha;
    if (image->format != IMAGE_RGBA || !has_pixels(image))
        return;
    for (int32_t i = 0; i < image->height; ++i)
        for (int32_t j = 0; j < image->width; ++j)
            image->rows[i][4 * static_cast<size_t>(j) + 3] = alpha;
}

void release_device_image_copies(tt_texture *texture, const tt_net_rendition *rendition)
{
    if (!texture || !texture->image)
        return;
    // The walk starts behind the source, so the texture's own image keeps its pixels and its
    // place. The successor is saved because releasing an image may free its record.
    for (tt_image *x = texture->image->next_derived, *next; x; x = next) {
        next = x->next_derived;
        if (!(x->image_flags & IMAGE_DEVICE_IMAGE)) {
            unlink_derived(x);
            release_reference(header_of(x));
            continue;
        }
        // Keep-alpha images hold on to their pixels because fill_image_alpha rewrites them later.
        // An image with no usage record at all keeps them too, as no display has recorded a use of
        // it.
        if (!x->usage || !x->pixels || (x->geometry.header.flags & OBJECT_COMPACT) ||
            (x->image_flags & IMAGE_KEEP_ALPHA))
            continue;
        if (!used_by_display(x, rendition) || int64_t{x->width} * x->height <= 0)
            continue;
        // pool_free is given the block sizes, so they are worked out from stride and height before
        // anything in the record changes.
        pool_free(static_cast<size_t>(x->stride) * static_cast<size_t>(x->height), x->pixels);
        pool_free(sizeof(uint8_t *) * static_cast<size_t>(x->height), x->rows);
        if (x->flipped_rows)
            pool_free(sizeof(uint8_t *) * static_cast<size_t>(x->height), x->flipped_rows);
        x->pixels = nullptr;
        x->rows = nullptr;
        x->flipped_rows = nullptr;
        // The record stays in the chain with its size and flags. A later prepare_device_image can
        // still match it while the driver holds a cache entry, but the released flag keeps it from
        // being built from.
        x->image_flags = (x->image_flags & ~IMAGE_ROWS_SET) | IMAGE_PIXELS_RELEASED;
    }
}

void prepare_device_image(int32_t width_limit, const tt_net_rendition *rendition, tt_texture *texture,
                          uint32_t request, int32_t height_limit)
{
    if (!texture || !texture->image)
        return;
    tt_image *const source = texture->image;
    const uint32_t F = request;

    // Limits (0: none), brought down to powers of two when asked.
    int32_t Lw = std::max(width_limit, 0), Lh = std::max(height_limit, 0);
    if (F & DEVICE_IMAGE_POWER_OF_TWO) {
        // A limit of 0 means none and has to skip this step, since power_of_two_limit would turn
        // it into 4. A limit of 100 becomes 64.
        if (Lw > 0)
            Lw = power_of_two_limit(Lw);
        if (Lh > 0 && (Lw == 0 || ceil_power_of_two(Lh) > Lw))
            Lh = power_of_two_limit(Lh);
    }

    // The wanted size.
    int32_t W, H;
    if (F & (DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_MIPMAPS_3 | DEVICE_IMAGE_MIPMAPS_7)) {
        // The wanted size is square, taken from the longer side: 100 x 30 gives 128 x 128. The
        // limits are applied per side afterwards, so a width limit of 64 makes that 64 x 128.
        W = H = std::max(ceil_power_of_two(source->width), ceil_power_of_two(source->height));
    } else {
        W = std::max(source->width, 4);
        H = std::max(source->height, 4);
    }
    if (Lw > 0)
        W = std::min(W, Lw);
    if (Lh > 0)
        H = std::min(H, Lh);

    // A finished image in the chain, or the best image to build from.
    tt_image *answer = nullptr, *candidate = nullptr;
    for (tt_image *x = source; x && !answer; x = x->next_derived) {
        const uint32_t flags = x->image_flags;
        // The border must agree in both directions, and an image with mipmap or keep-alpha flags
        // is passed over unless the request has the same bits. A record without pixels is looked
        // at only if it has usage records or the request does not allow pixelless images.
        if (x->format != IMAGE_RGBA || !(has_pixels(x) || x->usage || !(F & DEVICE_IMAGE_PIXELLESS)) ||
            (flags & IMAGE_BORDER) != (F & DEVICE_IMAGE_BORDER) || (flags & ONLY_WHEN_WANTED & ~F))
            continue;
        const bool released = (flags & IMAGE_PIXELS_RELEASED) != 0;
        if (size_fits(x->width, x->height, W, H, F)) {
            // The size is right but a wanted property is missing, so the image can only be built
            // on.
            if (F & CARRIED_WANTS & ~flags) {
                if (!released)
                    candidate = x;
            } else if ((F & DEVICE_IMAGE_OWN_MIPMAPS) || !(F & DEVICE_IMAGE_PIXELLESS) || has_pixels(x)) {
                if (!released)
                    answer = x;
            } else if (keep_live_usage(x, rendition)) {
                answer = x;
            }
        } else if (!(flags & IMAGE_BORDER) && !released) {
            // A match in one dimension replaces any earlier candidate, so the last such image in
            // the chain wins. Sharing only the source's width merely fills an empty place.
            if (x->width == W || x->height == H)
                candidate = x;
            else if (!candidate && x->width == source->width)
                candidate = x;
        }
    }

    bool release_copies = false;
    if (!answer) {
        if (!candidate) {
            // The second pass drops the border comparison, so a request with a border can start
            // from an image without one, which the first pass skipped.
            for (tt_image *x = source; x; x = x->next_derived) {
                if (x->format != IMAGE_RGBA || !(has_pixels(x) || !(F & DEVICE_IMAGE_PIXELLESS)) ||
                    (x->image_flags & NOT_A_CANDIDATE))
                    continue;
                if (x->width == W || x->height == H)
                    candidate = x;
                else if (!candidate && x->width == source->width)
                    candidate = x;
            }
        }
        // A candidate may have been accepted without pixels; the builders need them, so the work
        // then starts from the source.
        tt_image *q = candidate && has_pixels(candidate) ? candidate : source;
        bool made = false, q_took_flag = false;
        // Each new image goes into the chain after the one it was made
        // from and is built on in turn; a builder that fails leaves the
        // device image as it was.
        auto step = [&](tt_image *built) {
            // Images linked by earlier steps stay in the chain when a later step fails. They lack
            // the device-image flag, so a later release_device_image_copies unlinks them.
            if (!built)
                return false;
            link_derived_image(q, built);
            q = built;
            made = true;
            return true;
        };
        const bool border = (F & DEVICE_IMAGE_BORDER) != 0;
        // Conversion comes first because the other builders refuse anything but RGBA.
        if (q->format != IMAGE_RGBA && !step(convert_image_to_rgba(q, rendition)))
            return;
        if ((F & DEVICE_IMAGE_GREY) && !step(grey_image_copy(q)))
            return;
        // An image that already has the wanted size (with its border)
        // is neither padded, scaled nor given a second border.
        const bool sized = (q->image_flags & IMAGE_BORDER) == (F & DEVICE_IMAGE_BORDER) &&
                           size_fits(q->width, q->height, W, H, F);
        if (!sized) {
            // Padding already yields W x H, so the resize after it is skipped. The border comes
            // last so that it repeats the final edge pixels. A 100 x 30 source wanted as a power
            // of two with border becomes 128 x 128, then 130 x 130, which size_fits accepts on the
            // next call.
            if ((F & DEVICE_IMAGE_PAD) && (q->width != W || q->height != H) && !step(pad_image(q, H, W)))
                return;
            if ((q->width != W || q->height != H) &&
                !step(resize_image(q, H, W, texture->interpolation ? RESIZE_CUBIC : RESIZE_NEAREST)))
                return;
            if (border && !step(add_image_border(q)))
                return;
        }
        if ((F & DEVICE_IMAGE_KEEP_ALPHA) && !(q->image_flags & IMAGE_KEEP_ALPHA)) {
            // fill_image_alpha overwrites alpha in place, so the flag goes on a separate copy and
            // the image it came from keeps its own alpha.
            if (!step(copy_image(q)))
                return;
            q->image_flags |= IMAGE_KEEP_ALPHA;
        }
        const struct {
            uint32_t want, other;
        } mipmaps[] = {{IMAGE_MIPMAPS_3, IMAGE_MIPMAPS_7}, {IMAGE_MIPMAPS_7, IMAGE_MIPMAPS_3}};
        for (const auto &m : mipmaps) {
            if (!(F & m.want))
                continue;
            // An image made in this call can take the flag directly. An existing one takes it only
            // if it carries neither the other mipmap flag nor the plain mark; otherwise a copy
            // gets the flag, so earlier uses are not changed.
            if (made) {
                q->image_flags |= m.want;
            } else if (!(q->image_flags & (m.other | IMAGE_PLAIN_DEVICE_IMAGE))) {
                q->image_flags |= m.want;
                q_took_flag = true;
                break;
            } else {
                if (!step(copy_image(q)))
                    return;
                q->image_flags |= m.want;
            }
        }
        if (!q_took_flag && !(F & (DEVICE_IMAGE_MIPMAPS_3 | DEVICE_IMAGE_MIPMAPS_7)) &&
            (q->image_flags & (IMAGE_MIPMAPS_3 | IMAGE_MIPMAPS_7))) {
            if (!step(copy_image(q)))
                return;
            // The copy inherited the mipmap flags through finish_built, so they are cleared here,
            // on the copy alone.
            q->image_flags &= ~(IMAGE_MIPMAPS_3 | IMAGE_MIPMAPS_7);
        }
        answer = q;
        // Copies are released only after a build pass that did not just flag an existing image.
        // When the search found a finished image, this stays false and the chain is not walked
        // again.
        release_copies = !q_took_flag;
    }

    // The mark records use without mipmaps, and later requests for mipmaps then copy this image
    // instead of flagging it.
    if (!(answer->image_flags & (IMAGE_MIPMAPS_3 | IMAGE_MIPMAPS_7)))
        answer->image_flags |= IMAGE_PLAIN_DEVICE_IMAGE;
    // The new reference is taken before the old one is dropped because both may be the same image,
    // which could otherwise be freed in between.
    add_reference(header_of(answer));
    if (texture->device_image)
        release_reference(header_of(texture->device_image));
    texture->device_image = answer;
    // The flag must be set before the release pass below, which unlinks every derived image that
    // lacks it and would take the new device image as well.
    answer->image_flags |= IMAGE_DEVICE_IMAGE;
    if (release_copies)
        release_device_image_copies(texture, rendition);
}

namespace {

struct driver_images_registration {
    // The constructor runs during static initialization, in no fixed order relative to other
    // source files, so set_standard_action cannot count on objects that another file constructs at
    // run time.
    driver_images_registration()
    {
        set_standard_action(&tt_driver_actions::create_image, &default_create_image);
        set_standard_action(&tt_driver_actions::draw_image_rows, &default_draw_image_rows);
        set_standard_action(&tt_driver_actions::release_image, &default_release_image);
    }
} const driver_images_registration_instance;

} // namespace
