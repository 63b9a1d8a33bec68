/*
 * fonts.cpp - stroked fonts: defining them from glyph data, checking the
 * data, the font-name table and the built-in font of start-up.
 *
 * Relies on the option parser for the font options, callback names
 * (definitions.cpp) and deletion. Glyph data comes from callers: every
 * command is checked against the end of the data before it is read, and
 * the glyph table is sized from a first, counting pass. The built-in
 * font's data is generated at build time (builtin_stroked_font.h).
 *
 * Glyph data: a 4-byte header whose first byte is the format number 3,
 * then glyphs up to the end of the data: the character code (1 byte for
 * encoding 1, else 2 bytes, high byte first), 5 bytes of metrics, then
 * stroke commands, each starting with a signed byte c: c > 0 a polyline of
 * c points of 2 bytes; 0 the end of the glyph; -1, -2, -3 one byte with no
 * operands; -4 four operand bytes x1 y1 x2 y2 (x1 != x2 and y1 != y2); -5
 * six operand bytes, three distinct points; anything lower is invalid.
 */
#include "database/definitions.h"

#include <cstring>
#include <vector>

#include "database/builtin_stroked_font.h"
#include "database/delete.h"
#include "database/encodings.h"
#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

const tt_option_keyword encoding_rows[] = {
    option_row(ENCODING_LATIN1, "iso latin one", OPTION_NONE, 0, 0),
    option_row(ENCODING_ISO_LATIN, "iso latin", OPTION_NONE, 0, 0),
    option_row(ENCODING_JEC, "jec", OPTION_NONE, 0, 0),
    option_row(ENCODING_EUC, "euc", OPTION_NONE, 0, 0),
    option_row(ENCODING_16, "16", OPTION_NONE, 0, 0),
    option_row(ENCODING_UNICODE, "unicode", OPTION_NONE, 0, 0),
    option_row(ENCODING_LATIN1, "ascii", OPTION_NONE, 0, 0),
};
const tt_option_keyword_table encodings{static_cast<int32_t>(sizeof encoding_rows / sizeof encoding_rows[0]),
                                        encoding_rows};

constexpr int32_t FONT_OPTION_ENCODING = 1;
constexpr int32_t FONT_OPTION_LOOKUP = 2;
const tt_option_keyword font_rows[] = {
    option_row(FONT_OPTION_ENCODING, "encoding", OPTION_NESTED, 1, 0, &encodings),
    option_row(FONT_OPTION_LOOKUP, "lookup", OPTION_NAME, 1, 1),
};

void free_font(tt_object_header *object, tt_release_list *pending)
{
    auto *font = reinterpret_cast<tt_font *>(object);
    free_counted_text(&font->name);
    if (font->data && !(font->header.flags & OBJECT_COMPACT))
        pool_free(static_cast<size_t>(font->data_length), const_cast<uint8_t *>(font->data));
    if (font->glyphs)
        pool_free(sizeof(const uint8_t *) * static_cast<size_t>(font->glyph_count), font->glyphs);
    release_held(pending, font->lookup);
    pool_free(sizeof(tt_font), font);
}
const tt_release_registration font_release(TYPE_FONT, free_font);

tt_font_table *font_table()
{
    tt_world *world = _TOLVAR;
    if (!world->fonts)
        world->fonts = static_cast<tt_font_table *>(pool_alloc_zeroed(sizeof(tt_font_table)));
    return world->fonts;
}

bool names_equal_without_case(const char *a, const char *b, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        if (fold_char(a[i]) != fold_char(b[i]))
            return false;
    return true;
}

/* Glyph code of the glyph at `glyph`. */
uint32_t glyph_code(const uint8_t *glyph, int32_t encoding)
{
    return encoding == ENCODING_LATIN1 ? glyph[0] : (static_cast<uint32_t>(glyph[0]) << 8) | glyph[1];
}

} // namespace

tt_object_header **find_font_name(const char *name, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(fold_char(name[i]));
    tt_object_header **link = &font_table()->buckets[sum & (FONT_BUCKETS - 1)];
    for (; *link; link = &(*link)->next) {
        auto *font = reinterpret_cast<tt_font *>(*link);
        if (font->name.length == length && names_equal_without_case(font->name.text, name, length))
            return link;
    }
    return link;
}

bool check_glyph_data(const uint8_t *data, int32_t length, int32_t encoding, const uint8_t **glyphs,
                      int32_t capacity, int32_t *count)
{
    if (count)
        *count = 0;
    if (!data || length < GLYPH_DATA_HEADER || data[0] != GLYPH_DATA_FORMAT)
        return false;
    const int32_t code_bytes = encoding == ENCODING_LATIN1 ? 1 : 2;
    int32_t at = GLYPH_DATA_HEADER;
    int32_t n = 0;
    while (at < length) {
        const uint8_t *glyph = data + at;
        if (length - at < code_bytes + GLYPH_METRICS)
            return false;
        at += code_bytes + GLYPH_METRICS;
        for (;;) {
            if (at >= length)
                return false;  // the glyph runs past the end
            const int8_t c = static_cast<int8_t>(data[at++]);
            if (c == 0)
                break;
            int32_t operands = 0;
            if (c > 0)
                operands = 2 * c;
            else if (c >= -3)
                operands = 0;
            else if (c == -4)
                operands = 4;
            else if (c == -5)
                operands = 6;
            else
                return false;
            if (length - at < operands)
                return false;
            const uint8_t *o = data + at;
            if (c == -4 && (o[0] == o[2] || o[1] == o[3]))
                return false;
            if (c == -5 && ((o[0] == o[2] && o[1] == o[3]) || (o[0] == o[4] && o[1] == o[5]) ||
                            (o[2] == o[4] && o[3] == o[5])))
                return false;
            at += operands;
        }
        if (glyphs) {
            const uint32_t code = glyph_code(glyph, encoding);
            if (encoding == ENCODING_LATIN1) {
                if (code < static_cast<uint32_t>(capacity))
                    glyphs[code] = glyph;  // a later glyph of a code replaces an earlier one
            } else if (n < capacity) {
                int32_t i = n;
                while (i > 0 && glyph_code(glyphs[i - 1], encoding) > code) {
                    glyphs[i] = glyphs[i - 1];
                    --i;
                }
                glyphs[i] = glyph;
            }
        }
        ++n;
    }
    if (count)
        *count = n;
    return true;
}

tt_font *define_font(const char *name, const char *options, int32_t length, const void *data, int32_t copy)
{
    tt_option_list *list = nullptr;
    tt_option_table *table = keyword_table(font_rows, static_cast<int32_t>(sizeof font_rows / sizeof font_rows[0]));
    if (!option_parser(options ? options : "", table, &list, 0))
        return nullptr;
    int32_t encoding = ENCODING_LATIN1;
    tt_object_header *lookup = nullptr;
    for (const tt_option_list *item = list; item; item = item->next) {
        if (item->row->code == FONT_OPTION_ENCODING) {
            if (item->value_count > 0 && item->values)
                encoding = static_cast<const tt_option_list *>(item->values)->row->code;
        } else if (item->row->code == FONT_OPTION_LOOKUP) {
            release_reference(lookup);
            lookup = nullptr;
            if (item->negated || item->value_count == 0)
                continue;
            const auto *text = static_cast<const tt_counted_text *>(item->values);
            tt_object_header *found = text->length > 0 ? *find_callback_name(text->text, text->length) : nullptr;
            if (!found) {
                free_option_list(list);
                return nullptr;
            }
            add_reference(found);
            lookup = found;
        }
    }
    free_option_list(list);

    tt_counted_text canonical{};
    if (name)
        scan_name_token(name, &canonical, 0);
    const auto *bytes = static_cast<const uint8_t *>(data);
    int32_t glyph_count = 0;
    const bool valid = canonical.length > 0 && bytes && length >= GLYPH_DATA_HEADER &&
                       bytes[0] == GLYPH_DATA_FORMAT &&
                       (lookup || check_glyph_data(bytes, length, encoding, nullptr, 0, &glyph_count));
    if (!valid) {
        free_counted_text(&canonical);
        release_reference(lookup);
        return nullptr;
    }

    auto *font = reinterpret_cast<tt_font *>(
        new_object(sizeof(tt_font), TYPE_FONT, reinterpret_cast<tt_object_header *>(_TOLVAR)));
    font->name = canonical;
    font->encoding = static_cast<uint8_t>(encoding);
    font->lookup = lookup;
    font->data_length = length;
    font->start_field = 0;
    font->start_scale = 1.0f;
    if (copy) {
        auto *owned = static_cast<uint8_t *>(pool_alloc(static_cast<size_t>(length)));
        std::memcpy(owned, bytes, static_cast<size_t>(length));
        font->data = owned;
    } else {
        font->data = bytes;
        font->header.flags |= OBJECT_COMPACT;
    }
    if (!lookup) {
        font->glyph_count = encoding == ENCODING_LATIN1 ? 256 : glyph_count;
        if (font->glyph_count > 0) {
            font->glyphs = static_cast<const uint8_t **>(
                pool_alloc_zeroed(sizeof(const uint8_t *) * static_cast<size_t>(font->glyph_count)));
            int32_t filled = 0;
            if (!check_glyph_data(font->data, length, encoding, font->glyphs, font->glyph_count, &filled)) {
                release_reference(&font->header);
                return nullptr;
            }
        }
    }

    tt_exclusive_database_section lock;
    tt_object_header **link = find_font_name(font->name.text, font->name.length);
    if (*link) {
        delete_object(*link);
        link = find_font_name(font->name.text, font->name.length);
    }
    link_object_at(link, &font->header);
    return font;
}

void define_builtin_fonts()
{
    tt_font *font =
        define_font("Dorudad", "encoding=unicode", builtin_stroked_font_length, builtin_stroked_font_data, 0);
    if (font) {
        font->start_field = -1;
        font->start_scale = 0.8666667f;
    }
}

TC_API void TC_Define_Font(const char *name, const char *options, int32_t length, const void *data)
{
    enter_routine("Define_Font");
    if (length <= 0)
        return;
    define_font(name, options, length, data, 1);
}
