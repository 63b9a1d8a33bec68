/*
 * image_items.cpp - image items: the format text, the builder, the
 * insert, show and move entries (see image_items.h and tolvar.h), and the
 * copy rule of an image item.
 *
 * Relies on the option parser, the insert and show frames
 * (insert_frame.h), the image constructor (image.h), texture definitions
 * (define_image_texture) and the change marks.
 */
#include "geometry/image_items.h"

#include <cstring>
#include <string>
#include <vector>

#include "attributes/textures.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/options.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/image.h"
#include "geometry/insert_frame.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Codes of the format text's rows that are not pixel formats. */
constexpr int32_t IMAGE_OPTION_NAME = 20;
constexpr int32_t IMAGE_OPTION_DATA = 21;
constexpr int32_t IMAGE_OPTION_LOCAL = 22;
constexpr int32_t IMAGE_OPTION_TEXTURE = 23;
constexpr int32_t IMAGE_OPTION_SIZE = 24;

const tt_option_keyword size_unit_rows[] = {
    option_row(IMAGE_SIZE_OBJECT, "oru", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_SUBSCREEN, "sru", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_WINDOW, "wru", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_WORLD, "wsu", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_WORLD, "world", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_PIXELS, "pixels", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_PIXELS, "pixel", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_PIXELS, "pxl", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_PIXELS, "px", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_POINTS, "points", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_POINTS, "point", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_POINTS, "pts", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_POINTS, "pt", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_PERCENT, "%", OPTION_NONE, 0, 0),
    option_row(IMAGE_SIZE_BARE, "", OPTION_NONE, 0, 0),  // a number without a unit
};
const tt_option_keyword_table size_units = {sizeof size_unit_rows / sizeof size_unit_rows[0], size_unit_rows};

const tt_option_keyword format_rows[] = {
    option_row(IMAGE_MAPPED, "mapped", OPTION_NONE, 0, 0),
    option_row(IMAGE_MAPPED, "mapped 8", OPTION_NONE, 0, 0),
    option_row(IMAGE_MAPPED_16, "mapped 16", OPTION_NONE, 0, 0),
    option_row(IMAGE_RGB, "rgb", OPTION_NONE, 0, 0),
    option_row(IMAGE_RGBA, "rgba", OPTION_NONE, 0, 0),
    option_row(IMAGE_ARGB, "argb", OPTION_NONE, 0, 0),
    option_row(IMAGE_OPTION_NAME, "name", OPTION_NAME, 1, 1),
    option_row(IMAGE_OPTION_DATA, "data", OPTION_NONE, 0, 1),
    option_row(IMAGE_OPTION_LOCAL, "local", OPTION_NONE, 0, 1),
    option_row(IMAGE_OPTION_TEXTURE, "texture", OPTION_NONE, 0, 1),
    option_row(IMAGE_OPTION_SIZE, "size", OPTION_UNITS, -2, 0, &size_units),
};
constexpr int32_t FORMAT_ROW_COUNT = sizeof format_rows / sizeof format_rows[0];
static_assert(FORMAT_ROW_COUNT == 11, "the format text's rows");

const char *const TEXTURE_OPTIONS_WORDS = "texture options";

/* The first place of `words` in text[0, length), letters compared
 * without case; -1 when absent. */
int32_t find_without_case(const char *text, int32_t length, const char *words)
{
    const auto n = static_cast<int32_t>(std::strlen(words));
    for (int32_t at = 0; at + n <= length; ++at) {
        int32_t i = 0;
        while (i < n && fold_char(text[at + i]) == words[i])
            ++i;
        if (i == n)
            return at;
    }
    return -1;
}

/* The remaining text cleaned of the comma the cut left over: leading
 * blanks skipped, a leading comma, an empty item's comma and a final
 * comma become blanks. */
std::string clean_remaining(std::string text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && text[i] == ',')
        text[i] = ' ';
    for (; i < text.size(); ++i) {
        if (text[i] != ',')
            continue;
        size_t j = i + 1;
        while (j < text.size() && text[j] == ' ')
            ++j;
        if (j == text.size()) {
            text[i] = ' ';
            break;
        }
        if (text[j] == ',') {
            text[j] = ' ';
            i = j;  // the scan goes on after the blanked comma
        }
    }
    return text;
}

/* Value text of one size: "%f", then " unit" when a unit is set (the bare
 * unit writes its blank and nothing after it). */
char *write_size_value(char *out, char *end, float value, uint8_t unit)
{
    if (!out)
        return nullptr;
    out = core_formatter(out, end, "%f", &value);
    if (!out || unit == 0)
        return out;
    const char *name = "";
    switch (unit) {
#define TT_IMAGE_UNIT_NAME(symbol, code, text) \
    case code:                                 \
        name = text;                           \
        break;
        TT_IMAGE_SIZE_UNITS(TT_IMAGE_UNIT_NAME)
#undef TT_IMAGE_UNIT_NAME
    default:
        break;
    }
    return core_formatter(out, end, " %s", name);
}

/* Converts one stored pixel to the source format's order. */
void pixel_to_source(uint8_t *out, const uint8_t *in, int32_t stored, int32_t source)
{
    uint8_t r, g, b, a;
    switch (stored) {
    case IMAGE_BGRA:
        b = in[0], g = in[1], r = in[2], a = in[3];
        break;
    case IMAGE_ARGB:
        a = in[0], r = in[1], g = in[2], b = in[3];
        break;
    case IMAGE_RGB:
        r = in[0], g = in[1], b = in[2], a = 255;
        break;
    default:  // IMAGE_RGBA
        r = in[0], g = in[1], b = in[2], a = in[3];
        break;
    }
    switch (source) {
    case IMAGE_ARGB:
        out[0] = a, out[1] = r, out[2] = g, out[3] = b;
        break;
    case IMAGE_RGB:
        out[0] = r, out[1] = g, out[2] = b;
        break;
    case IMAGE_BGRA:
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
        break;
    default:  // IMAGE_RGBA
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
        break;
    }
}

/* Copies `count` pixels of row `y` from column `x` in the source format to
 * `out`; answers the position after them. */
uint8_t *copy_row_out(const tt_image *image, int32_t y, int32_t x, int32_t count, uint8_t *out)
{
    const int32_t source_bytes = image->source_bytes_per_pixel;
    const uint8_t *row = image->rows ? image->rows[y] : nullptr;
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(source_bytes);
    if (!row || bytes == 0)
        return out + bytes;
    if (image->format == IMAGE_MAPPED || image->format == IMAGE_MAPPED_16 ||
        image->format == image->source_format) {
        std::memcpy(out, row + static_cast<size_t>(x) * static_cast<size_t>(source_bytes), bytes);
        return out + bytes;
    }
    const int32_t stored_bytes = image->bytes_per_pixel;
    const uint8_t *in = row + static_cast<size_t>(x) * static_cast<size_t>(stored_bytes);
    for (int32_t i = 0; i < count; ++i, in += stored_bytes, out += source_bytes)
        pixel_to_source(out, in, image->format, image->source_format);
    return out;
}

/* The segment a "local" texture is defined on: the target itself, or the
 * segment an open-segment entry opens; null for any other target. */
tt_segment *local_texture_segment(tt_object_header *target)
{
    if (!target)
        return nullptr;
    if (target->type == TYPE_SEGMENT)
        return reinterpret_cast<tt_segment *>(target);
    if (target->type == TYPE_OPEN_LIST && target->open_kind == OPEN_SEGMENT) {
        tt_object_header *segment = reinterpret_cast<tt_open_list *>(target)->segment;
        return segment && segment->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(segment) : nullptr;
    }
    return nullptr;
}

/* Copies an image item for a copied segment: the record, its name and
 * pixels of its own (shared rows when the source borrows them), no display
 * lists. A source that defines a texture makes the copy refer to the
 * texture of its name that the copy's segment defines itself (its copied
 * texture definitions, which the copy code makes before the geometry),
 * with one reference; a texture defined elsewhere is not referred to.
 * That copied definition, which still holds the source image, takes the
 * copy instead: a copied segment draws its textures from its own images,
 * whatever later happens to the source (a definition made from an image
 * that lies outside the copied tree keeps sharing it, by count). A pixel
 * block that cannot be had leaves the image out of the copy. */
tt_object_header *copy_image_item(const tt_object_header *source, tt_object_header *owner)
{
    const auto *from = reinterpret_cast<const tt_image *>(source);
    auto *copy = static_cast<tt_image *>(pool_copy(source, sizeof(tt_image)));
    copy->texture = nullptr;
    copy->name = tt_counted_text{nullptr, 0};
    if (!copy_image_pixels(from, copy)) {
        pool_free(sizeof(tt_image), copy);
        return nullptr;
    }
    copy->name = make_counted_text(from->name.text, from->name.length);
    if (copy->image_flags & IMAGE_NOT_OPAQUE)
        _TOLVAR->non_opaque_images += 1;
    if (from->texture && owner && owner->type == TYPE_SEGMENT)
        if (tt_texture *t = find_texture_name(reinterpret_cast<tt_segment *>(owner), copy->name.text,
                                              copy->name.length)) {
            add_reference(&t->header);
            copy->texture = &t->header;
            if (t->image == from) {
                t->image = copy;
                hold_new_copy();
                // The definition's hold on the source, taken when it was
                // copied; the source's segment still holds it.
                release_reference(const_cast<tt_object_header *>(&from->geometry.header));
            }
        }
    return &copy->geometry.header;
}

const tt_geometry_copy_registration image_copy(TYPE_IMAGE, copy_image_item);

TC_Key insert_image(const char *routine, double x, double y, double z, const char *text, int32_t width,
                    int32_t height, const void *pixels)
{
    tt_thread_context *context = enter_routine(routine);
    if (width <= 0 || height <= 0)
        return NO_KEY;
    tt_image_args args{};
    split_texture_options(&args, text);
    const char *remaining = args.split ? (args.remaining.text ? args.remaining.text : "") : text;
    if (!parse_image_format(&args.options, remaining)) {
        free_image_insert_texts(&args);
        return NO_KEY;
    }
    args.position[0] = static_cast<float>(x);
    args.position[1] = static_cast<float>(y);
    args.position[2] = static_cast<float>(z);
    args.width = width;
    args.height = height;
    args.pixels = args.options.data == 0 ? nullptr : pixels;
    args.mode = IMAGE_CREATE_COPY;
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (tt_object_header *target = insert_target(context))
            build_image_item(&args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args.made ? args.last_made->internal_key : NO_KEY;
    }
    free_image_insert_texts(&args);
    return key;
}

void show_image(const char *routine, TC_Key key, float *x, float *y, float *z, char *format, int32_t *width,
                int32_t *height, void *pixels)
{
    enter_routine(routine);
    tt_shared_database_section lock;
    const auto *image = reinterpret_cast<const tt_image *>(find_item_of_type(key, TYPE_IMAGE));
    if (!image)
        return;
    if (x)
        *x = image->position[0];
    if (y)
        *y = image->position[1];
    if (z)
        *z = image->position[2];
    if (width)
        *width = image->width;
    if (height)
        *height = image->height;
    if (format)
        format_image_text(image, format);
    if (pixels) {
        auto *out = static_cast<uint8_t *>(pixels);
        for (int32_t row = 0; row < image->height; ++row)
            out = copy_row_out(image, row, 0, image->width, out);
    }
}

} // namespace

void split_texture_options(tt_image_args *args, const char *text)
{
    free_counted_text(&args->texture_options);
    free_counted_text(&args->remaining);
    args->split = false;
    if (!text)
        return;
    const auto length = static_cast<int32_t>(std::strlen(text));
    const int32_t words = find_without_case(text, length, TEXTURE_OPTIONS_WORDS);
    if (words < 0)
        return;
    const char *open = std::strchr(text + words, '(');
    if (!open)
        return;
    int32_t depth = 0;
    const char *close = nullptr;
    for (const char *p = open; *p; ++p) {
        if (*p == '(')
            ++depth;
        else if (*p == ')' && --depth == 0) {
            close = p;
            break;
        }
    }
    if (!close)
        return;
    args->texture_options = make_counted_text(open + 1, static_cast<int32_t>(close - open - 1));
    std::string rest(text, static_cast<size_t>(words));
    rest.append(close + 1);
    rest = clean_remaining(std::move(rest));
    args->remaining = make_counted_text(rest.data(), static_cast<int32_t>(rest.size()));
    args->split = true;
}

int32_t parse_image_format(tt_image_options *options, const char *text)
{
    free_counted_text(&options->name);
    *options = tt_image_options{};
    options->data = -1;
    options->texture = -1;
    tt_image_args own{};
    split_texture_options(&own, text);
    const char *remaining = own.split ? (own.remaining.text ? own.remaining.text : "") : (text ? text : "");
    tt_option_list *list = nullptr;
    const bool parsed = option_parser(remaining, keyword_table(format_rows, FORMAT_ROW_COUNT), &list, 0) != 0;
    free_image_insert_texts(&own);
    if (!parsed)
        return 0;
    for (const tt_option_list *item = list; item; item = item->next) {
        const int32_t code = item->row->code;
        switch (code) {
        case IMAGE_OPTION_NAME:
            free_counted_text(&options->name);
            if (!item->negated && item->value_count > 0 && item->values) {
                const auto *name = static_cast<const tt_counted_text *>(item->values);
                options->name = make_counted_text(name->text, name->length);
            }
            break;
        case IMAGE_OPTION_DATA:
            options->data = item->negated ? 0 : 1;
            break;
        case IMAGE_OPTION_LOCAL:
            options->local = item->negated ? 0 : 1;
            break;
        case IMAGE_OPTION_TEXTURE:
            options->texture = item->negated ? 0 : 1;
            break;
        case IMAGE_OPTION_SIZE: {
            const auto *sizes = static_cast<const tt_option_units *>(item->values);
            if (!sizes || item->value_count < 1)
                break;
            const int second = item->value_count > 1 ? 1 : 0;
            for (int i = 0; i < 2; ++i) {
                const tt_option_units &u = sizes[i == 0 ? 0 : second];
                options->size_values[i] = u.value;
                options->size_units[i] = static_cast<uint8_t>(u.units);
            }
            break;
        }
        default:
            options->format = static_cast<uint8_t>(code);  // a format word: the last one counts
            break;
        }
    }
    free_option_list(list);
    return options->format;
}

void free_image_insert_texts(tt_image_args *args)
{
    free_counted_text(&args->texture_options);
    free_counted_text(&args->remaining);
    free_counted_text(&args->options.name);
    args->split = false;
}

void build_image_item(tt_image_args *args, tt_object_header *target)
{
    tt_image *image = new_image_record(nullptr, args->position[0], args->position[1], args->position[2], args->width,
                                       args->height, args->options.format, 0, args->mode, args->pixels);
    if (!image)
        return;
    for (int i = 0; i < 2; ++i)
        if (args->options.size_units[i] != 0) {
            image->size_values[i] = args->options.size_values[i];
            image->size_units[i] = args->options.size_units[i];
        }
    tt_object_header *linked =
        link_new_geometry(target, &image->geometry.header, args->position[2] == 0.0f ? -1 : 0, MARK_OWNER_LINES);
    if (!linked) {
        release_reference(&image->geometry.header);
        return;
    }
    args->last_made = linked;
    args->made += 1;
    if (args->options.name.length <= 0 || args->options.texture == 0)
        return;
    image->name = make_counted_text(args->options.name.text, args->options.name.length);
    tt_segment *segment = args->options.local ? local_texture_segment(target) : _TOLVAR->root;
    if (segment)
        define_image_texture(image, segment, args->texture_options.text ? args->texture_options.text : "");
}

void format_image_text(const tt_image *image, char *out)
{
    // Room for the name written with quotes and escapes, and the sizes.
    std::vector<char> text(static_cast<size_t>(image->name.length > 0 ? image->name.length : 0) * 2 + 256);
    char *buffer = text.data();
    char *end = buffer + text.size() - 1;
    char *p = buffer;
    // Every format an image can be inserted in has its word: a text that
    // names the format can be given back to TC_Insert_Image (and to the
    // stream writer, which refuses an image whose text has no format word).
    if (image->source_format == IMAGE_MAPPED)
        p = core_formatter(p, end, "mapped 8", nullptr);
    else if (image->source_format == IMAGE_MAPPED_16)
        p = core_formatter(p, end, "mapped 16", nullptr);
    else if (image->source_format == IMAGE_RGB)
        p = core_formatter(p, end, "rgb", nullptr);
    else if (image->source_format == IMAGE_RGBA)
        p = core_formatter(p, end, "rgba", nullptr);
    else if (image->source_format == IMAGE_ARGB)
        p = core_formatter(p, end, "argb", nullptr);
    if (p && image->name.length > 0)
        p = core_formatter(p, end, ",name=%qn", &image->name);
    const uint8_t u1 = image->size_units[0], u2 = image->size_units[1];
    if (p && (u1 != 0 || u2 != 0)) {
        if (u1 == u2 && image->size_values[0] == image->size_values[1]) {
            p = core_formatter(p, end, ",size=", nullptr);
            p = write_size_value(p, end, image->size_values[0], u1);
        } else {
            if (u1 != 0) {
                p = core_formatter(p, end, ",size=(", nullptr);
                p = write_size_value(p, end, image->size_values[0], u1);
            }
            if (p && u2 != 0) {
                p = core_formatter(p, end, ",", nullptr);
                p = write_size_value(p, end, image->size_values[1], u2);
                if (p)
                    p = core_formatter(p, end, ")", nullptr);
            }
        }
    }
    if (!p)
        p = buffer;  // a text that cannot be written is answered empty
    *p = '\0';
    copy_result_string(out, buffer, static_cast<int32_t>(p - buffer), -1);
}

/* ---- entry points ---- */

TC_API void TC_Insert_Image(double x, double y, double z, const char *format, int32_t width, int32_t height,
                            const void *pixels)
{
    insert_image("Insert_Image", x, y, z, format, width, height, pixels);
}

TC_API TC_Key TC_KInsert_Image(double x, double y, double z, const char *format, int32_t width, int32_t height,
                               const void *pixels)
{
    return insert_image("KInsert_Image", x, y, z, format, width, height, pixels);
}

TC_API void TC_Show_Image(TC_Key key, float *x, float *y, float *z, char *format, int32_t *width, int32_t *height,
                          void *pixels)
{
    show_image("Show_Image", key, x, y, z, format, width, height, pixels);
}

TC_API void TC_Show_Image_Size(TC_Key key, float *x, float *y, float *z, char *format, int32_t *width,
                               int32_t *height)
{
    show_image("Show_Image_Size", key, x, y, z, format, width, height, nullptr);
}

TC_API void TC_Show_Partial_Image(TC_Key key, int32_t x0, int32_t y0, int32_t nx, int32_t ny, void *pixels)
{
    enter_routine("Show_Partial_Image");
    if (nx <= 0 || ny <= 0)
        return;
    tt_shared_database_section lock;
    const auto *image = reinterpret_cast<const tt_image *>(find_item_of_type(key, TYPE_IMAGE));
    // The rectangle is checked in 64 bits: x0 + nx must not wrap round.
    if (!image || !pixels || x0 < 0 || y0 < 0 || int64_t{x0} + nx > image->width ||
        int64_t{y0} + ny > image->height)
        return;
    auto *out = static_cast<uint8_t *>(pixels);
    for (int32_t row = y0; row < y0 + ny; ++row)
        out = copy_row_out(image, row, x0, nx, out);
}

TC_API void TC_Move_Image(TC_Key key, double x, double y, double z)
{
    enter_routine("Move_Image");
    tt_geometry_insert_section section;
    if (section.refused())
        return;
    auto *image = reinterpret_cast<tt_image *>(find_item_of_type(key, TYPE_IMAGE));
    if (!image)
        return;
    const float to[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    if (image->position[0] == to[0] && image->position[1] == to[1] && image->position[2] == to[2])
        return;
    tt_object_header *item = &image->geometry.header;
    item->change_flags |= CHANGED_POINTS_EDITED;
    std::memcpy(image->position, to, sizeof to);
    tt_object_header *owner = item->owner;
    tt_segment *segment = owner && owner->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(owner) : nullptr;
    if (!(item->flags & GEOMETRY_OUT_OF_PLANE) && to[2] != 0.0f) {
        item->flags |= GEOMETRY_OUT_OF_PLANE;
        if (segment && !(segment->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(segment, CONTAINS_OUT_OF_PLANE);
    }
    if (owner && (owner->change_flags & IMAGE_MARK_OWNER_MOVED) != IMAGE_MARK_OWNER_MOVED)
        mark_changed_and_update(owner, IMAGE_MARK_OWNER_MOVED);
}
