/*
 * text_measuring.cpp - string widths through a font's character cache,
 * fallback fonts, and the measuring of defined fonts (see
 * text_measuring.h).
 *
 * Relies on the font preparation (routines, character cache), the font
 * choice of the text part (font_matching.h), the encodings and the font
 * definitions. Measuring is frequent and strings are short: a character's
 * width is measured once per font and code, and at most two samples are
 * measured for a raster size the font is not drawn at. Scratch space for
 * converted codes is on the stack up to SCRATCH_CODES codes.
 */
#include "text/text_measuring.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "database/definitions.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "text/stroked_text.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

const float char_width_sample_sizes[CHAR_WIDTH_SAMPLES] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    18, 20, 22, 24, 26, 28, 30, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
};
static_assert(CHAR_WIDTH_SAMPLES == CHAR_CACHE_SIZE_SAMPLES, "one cached width per sample size");

namespace {

constexpr int32_t SCRATCH_CODES = 1024;

/* A width not measured yet. */
const float UNKNOWN_WIDTH = std::numeric_limits<float>::quiet_NaN();

tt_display *display_of(const tt_net_rendition *rendition) { return rendition->display; }

const tt_font_routines &routines_of(const tt_display_font *font)
{
    return font->routines ? *font->routines : *font_renderer_routines(-1);
}

/* One measurement through the font's renderer: the advance and whether
 * the character is missing. */
float measure_one(tt_net_rendition *rendition, tt_display_font *font, int32_t code, bool *missing_out)
{
    float width = 0.0f;
    int32_t missing = 0, found = 0;
    const tt_font_routines &r = routines_of(font);
    if (r.measure)
        r.measure(rendition, font, code, &width, &missing, &found);
    else
        missing = -1;
    if (missing_out)
        *missing_out = missing != 0;
    return width;
}

/* `code` of text encoding `from` as a code of the font's encoding; false
 * when the font cannot draw it. */
bool code_for_font(int32_t code, tt_text_encoding from, const tt_display_font *font, int32_t *out)
{
    const int32_t compatibility = encoding_compatibility(from, font->encoding);
    if (compatibility == 0)
        return false;
    char16_t c = static_cast<char16_t>(code);
    if (compatibility == 2 && from != font->encoding && !convert_character_codes(&c, &c, from, 1, font->encoding))
        return false;
    *out = c;
    return true;
}

/* Makes a font ready to measure for the rendition: loaded, its size
 * prepared. */
bool ready(tt_net_rendition *rendition, tt_display_font *font)
{
    if (!font || !prepare_font_for_display(display_of(rendition), font))
        return false;
    const tt_font_routines &r = routines_of(font);
    if (r.prepare_size)
        r.prepare_size(rendition, font);
    else
        compute_font_draw_size(rendition, font);
    return true;
}

/* The text font names the text part selects from. */
const tt_font_name *text_part_names(const tt_net_rendition *rendition)
{
    const tt_object_header *attribute = rendition->text->font;
    if (!attribute || attribute->type != TYPE_TEXT_FONT)
        return nullptr;
    return reinterpret_cast<const tt_text_font *>(attribute)->names;
}

/* The width of one cached character at the font's raster size `raster`,
 * from the widths sampled around it. */
float width_between_samples(tt_net_rendition *rendition, tt_char_cache_entry *entry, tt_display_font *measuring,
                            int32_t code, float raster)
{
    if (entry->size_widths && entry->widths_size != raster)
        for (int32_t i = 0; i < CHAR_WIDTH_SAMPLES; ++i)
            entry->size_widths[i] = UNKNOWN_WIDTH;
    if (!entry->size_widths) {
        entry->size_widths = static_cast<float *>(pool_alloc(sizeof(float) * CHAR_CACHE_SIZE_SAMPLES));
        for (int32_t i = 0; i < CHAR_WIDTH_SAMPLES; ++i)
            entry->size_widths[i] = UNKNOWN_WIDTH;
    }
    entry->widths_size = raster;
    int32_t i = 0;
    while (i < CHAR_WIDTH_SAMPLES && char_width_sample_sizes[i] < raster)
        ++i;
    auto sampled = [&](int32_t at) {
        float &w = entry->size_widths[at];
        if (std::isnan(w)) {
            measuring->explicit_pixel_size = char_width_sample_sizes[at];
            w = measure_one(rendition, measuring, code, nullptr);
            measuring->explicit_pixel_size = 0.0f;
        }
        return w;
    };
    if (i == CHAR_WIDTH_SAMPLES) {
        // Beyond the largest sample widths grow in proportion to the size.
        const float largest = char_width_sample_sizes[CHAR_WIDTH_SAMPLES - 1];
        return sampled(CHAR_WIDTH_SAMPLES - 1) * raster / largest;
    }
    if (i == 0)
        return sampled(0) * raster;
    const float below = sampled(i - 1), above = sampled(i);
    const float s0 = char_width_sample_sizes[i - 1], s1 = char_width_sample_sizes[i];
    return below + (above - below) * (1.0f - (s1 - raster) / (s1 - s0));
}

/* Fills a cache entry for `code`: its width in the font, or in a fallback
 * font when the font lacks it. */
void measure_into_entry(tt_net_rendition *rendition, tt_display_font *font, tt_char_cache_entry *entry, int32_t code)
{
    if (entry->size_widths)
        for (int32_t i = 0; i < CHAR_WIDTH_SAMPLES; ++i)
            entry->size_widths[i] = UNKNOWN_WIDTH;
    entry->widths_size = 0.0f;
    entry->fallback_font = nullptr;
    entry->fallback_code = 0;
    font->explicit_pixel_size = 0.0f;
    float width = 0.0f;
    int32_t missing = 0, found = 0;
    const tt_font_routines &r = routines_of(font);
    if (r.measure)
        r.measure(rendition, font, code, &width, &missing, &found);
    else
        missing = -1;
    entry->width = width;
    entry->found_marker = found;
    entry->code = static_cast<char16_t>(code);
    entry->valid = 1;
    if (!missing)
        return;
    int32_t fallback_code = 0;
    tt_display_font *fallback = find_fallback_font(rendition, font, code, &fallback_code);
    if (!fallback)
        return;
    entry->width = measure_one(rendition, fallback, fallback_code, nullptr);
    entry->fallback_font = fallback;
    entry->fallback_code = static_cast<char16_t>(fallback_code);
}

/* A rendition whose text part may be changed for a search of its own. */
tt_net_rendition *text_search_rendition(tt_net_rendition *rendition)
{
    tt_net_rendition *copy = modify_text_rendition(clone_net_rendition(rendition));
    copy->text->cached_font = nullptr;
    copy->text->cached_font_data = 0;
    return copy;
}

} // namespace

int32_t measure_defined_char(tt_net_rendition *, tt_display_font *font, int32_t code, float *width,
                             int32_t *missing, int32_t *found)
{
    const tt_font *definition = font->family ? font->family->defined_font : nullptr;
    if (!definition || !definition->data || definition->data_length < GLYPH_DATA_HEADER ||
        definition->data[1] == 0) {
        *missing = -1;
        return -1;
    }
    const uint8_t *header = definition->data;
    const bool one_byte = definition->encoding == ENCODING_LATIN1;
    const uint8_t *glyph = find_stroked_character(definition, code, nullptr);
    if (!glyph) {
        *missing = -1;
        return -1;
    }
    const auto advance = static_cast<int8_t>(glyph[one_byte ? 1 : 2]);
    const float size = font->explicit_pixel_size != 0.0f ? font->explicit_pixel_size : font->current_size;
    *width += (static_cast<float>(header[3]) + static_cast<float>(advance)) / static_cast<float>(header[1]) *
              definition->start_scale * size;
    *found = 1;
    return -1;
}

tt_display_font *find_fallback_font(tt_net_rendition *rendition, tt_display_font *font, int32_t code,
                                    int32_t *fallback_code)
{
    *fallback_code = 0;
    // The next font of the text part's names that has the character.
    {
        tt_net_rendition *search = text_search_rendition(rendition);
        select_text_font(search, text_part_names(rendition), font->encoding);
        tt_display_font *other = selected_text_font(search);
        int32_t converted = 0;
        bool missing = true;
        if (other && other->family != font->family && ready(search, other) &&
            code_for_font(code, font->encoding, other, &converted))
            measure_one(search, other, converted, &missing);
        free_net_rendition(search);
        if (other && !missing && other->family != font->family) {
            *fallback_code = converted;
            return other;
        }
    }
    // The stroked font at the font's size.
    tt_net_rendition *search = text_search_rendition(rendition);
    tt_text_rendition *text = search->text;
    text->transforms_mode = TEXT_TRANSFORMS_OFF;
    text->size = font->character_size;
    text->size_units = SIZE_UNIT_PIXELS;
    text->size_tolerance = 0.0f;
    text->size_tolerance_units = SIZE_UNIT_PERCENT;
    text->name_index = 0;
    tt_font_name stroked{};
    stroked.kind = FONT_NAME_STROKED;
    select_text_font(search, &stroked, ENCODING_UNICODE);
    tt_display_font *chosen = selected_text_font(search);
    if (chosen && chosen->family != font->family && ready(search, chosen)) {
        int32_t converted = 0;
        bool missing = true;
        if (code_for_font(code, font->encoding, chosen, &converted))
            measure_one(search, chosen, converted, &missing);
        *fallback_code = missing ? 0 : converted;
    } else if (chosen && chosen->family == font->family) {
        chosen = font;  // nothing better: draw nothing in the font itself
    } else {
        chosen = nullptr;
    }
    free_net_rendition(search);
    return chosen;
}

int32_t measure_text_width(tt_net_rendition *rendition, int32_t count, const char16_t *codes,
                           tt_text_encoding encoding, float *width)
{
    *width = 0.0f;
    if (!rendition || !codes || count <= 0)
        return 0;
    tt_display_font *font = selected_text_font(rendition);
    if (!font || !prepare_font_for_display(display_of(rendition), font) || !font->character_cache)
        return 0;

    // Codes of a convertible encoding are converted to the font's.
    char16_t stack_codes[SCRATCH_CODES];
    char16_t *converted = nullptr;
    const char16_t *text = codes;
    if (encoding != font->encoding && encoding_compatibility(encoding, font->encoding) == 2) {
        converted = count <= SCRATCH_CODES
                        ? stack_codes
                        : static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * static_cast<size_t>(count)));
        if (convert_character_codes(converted, codes, encoding, count, font->encoding))
            text = converted;
    }

    auto *cache = static_cast<tt_char_cache_entry *>(font->character_cache);
    int32_t fallback_used = 0;
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = font->encoding == ENCODING_LATIN1 ? (text[i] & 0xff) : text[i];
        tt_char_cache_entry *entry = &cache[code & 0xff];
        if (!entry->valid || entry->code != code)
            measure_into_entry(rendition, font, entry, code);
        tt_display_font *measuring = entry->fallback_font ? entry->fallback_font : font;
        const int32_t measured_code = entry->fallback_font ? entry->fallback_code : code;
        if (entry->fallback_font)
            fallback_used = -1;
        const float raster = font->current_size;
        const float w = raster == font->character_size
                            ? entry->width
                            : width_between_samples(rendition, entry, measuring, measured_code, raster);
        total += w * measuring->draw_scale;
    }
    if (converted && converted != stack_codes)
        pool_free(sizeof(char16_t) * static_cast<size_t>(count), converted);
    *width = total;
    return fallback_used;
}

namespace {

/* The depth-sort capture measures the font text it sets aside. */
struct text_measuring_registration {
    text_measuring_registration() { core_hooks.update_draw.measure_text_width = measure_text_width; }
} const text_measuring_registration_instance;

} // namespace
