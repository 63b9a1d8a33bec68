/*
 * font_preparation.cpp - discovery of a display's fonts and preparation
 * of a font for drawing (see font_preparation.h).
 *
 * Relies on the display record (its font table and its own driver
 * actions) and on the font definitions of the database. Preparation runs
 * on the thread that updates the display.
 */
#include "text/font_preparation.h"

#include <cstring>

#include "database/definitions.h"
#include "runtime/memory_pool.h"
#include "text/font_matching.h"
#include "text/outline_catalogue.h"
#include "text/stroked_text.h"
#include "text/text_measuring.h"
#include "update/display.h"
#include "update/driver_actions.h"

namespace {

// Loads, tracks and unloads a display's fonts, and runs the steps that discover them. A font's
// renderer kind selects a table of routines; prepare_font_for_display calls its load, keeps the
// result in the font record and puts the font at the head of that kind's list. The list runs from
// most to least recently used, so purge_oldest_font takes its tail when room is needed. Discovery
// is a chain of stroked, driver and outline fonts, each step guarded by a flag. Displays share the
// routine tables, while lists, counts and flags belong to one display's font table.
constexpr const char *DEFAULT_STROKED_FONT = "Dorudad";

// A font without a family counts as a driver font. A kind out of range becomes -1, which callers
// must test before indexing the per-kind arrays.
int32_t renderer_kind_of(const tt_display_font *font)
{
    const int32_t kind = font->family ? font->family->renderer_kind : FONT_RENDERER_DRIVER;
    return kind >= 0 && kind < FONT_RENDERER_KINDS ? kind : -1;
}

/* The name a font is loaded under: its own, else its family's, or the
 * font file recorded with the family's first font. */
const char *load_name(const tt_display_font *font)
{
    if (font->entry.name.length > 0)
        return font->entry.name.text;
    const tt_font_family *family = font->family;
    if (!family)
        return "";
    // A recorded renderer name of length 0 or 1 counts as none, and the family name is used
    // instead.
    if (family->variants && family->variants->renderer_name.length > 1 && family->variants->renderer_name.text)
        return family->variants->renderer_name.text;
    return family->entry.name.text ? family->entry.name.text : "";
}

// The width samples go before the array, because the array holds the only pointers to them used
// here. The pool is told each block's size, so these sizes must match the ones allocated.
void free_character_cache(tt_display_font *font)
{
    auto *cache = static_cast<tt_char_cache_entry *>(font->character_cache);
    if (!cache)
        return;
    for (int32_t i = 0; i < CHAR_CACHE_ENTRIES; ++i)
        if (cache[i].size_widths)
            pool_free(sizeof(float) * CHAR_CACHE_SIZE_SAMPLES, cache[i].size_widths);
    pool_free(sizeof(tt_char_cache_entry) * CHAR_CACHE_ENTRIES, cache);
    font->character_cache = nullptr;
}

// Leaves the font with an empty cache: a new zeroed array when it has none, else the old one
// reused. The width samples are freed before the memset, which would otherwise wipe the pointers
// to them.
void clear_character_cache(tt_display_font *font)
{
    auto *cache = static_cast<tt_char_cache_entry *>(font->character_cache);
    if (!cache) {
        font->character_cache = pool_alloc_zeroed(sizeof(tt_char_cache_entry) * CHAR_CACHE_ENTRIES);
        return;
    }
    for (int32_t i = 0; i < CHAR_CACHE_ENTRIES; ++i)
        if (cache[i].size_widths)
            pool_free(sizeof(float) * CHAR_CACHE_SIZE_SAMPLES, cache[i].size_widths);
    std::memset(cache, 0, sizeof(tt_char_cache_entry) * CHAR_CACHE_ENTRIES);
}

/* ---- driver fonts: the display's driver-font actions ---- */

tt_font_request request_of(tt_display_font *font)
{
    // The sizes are copied at the time of the call, so a later change to the font record does not
    // reach a request already built.
    return tt_font_request{font, font->current_size, font->explicit_pixel_size};
}

void *load_driver_font(tt_display *display, const char *name, tt_display_font *font)
{
    auto load = display->own_actions.load_driver_font;
    if (action_is_absent(load))
        return nullptr;
    tt_font_request request = request_of(font);
    void *data = load(display, name, &request);
    font->driver_data = data;
    return data;
}

// Frees what loaded_data holds, so it has to run before unload_through_renderer clears that field.
// Nothing is freed when the font has no loaded data.
void unload_driver_font(tt_display *display, tt_display_font *font)
{
    auto unload = display->own_actions.free_driver_font;
    if (font->loaded_data && !action_is_absent(unload))
        unload(display, static_cast<tt_driver_font *>(font->loaded_data));
    font->driver_data = nullptr;
}

int32_t measure_driver_char(tt_net_rendition *rendition, tt_display_font *font, int32_t code, float *width,
                            int32_t *missing, int32_t *found)
{
    tt_display *display = rendition_display(rendition);
    auto measure = display ? display->own_actions.measure_driver_character : nullptr;
    // Without a measuring action the character is reported missing and the width is left as it
    // was, yet the answer is still -1.
    if (action_is_absent(measure)) {
        *missing = -1;
        return -1;
    }
    tt_font_request request = request_of(font);
    // Starts at zero so that an action that sets no advance adds nothing to the running width.
    float advance = 0.0f;
    measure(display, &request, code, &advance, missing, found);
    *width += advance;
    return -1;
}

void draw_driver_string(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *position,
                        int32_t count, const char16_t *codes, const float *scales)
{
    tt_display *display = rendition_display(rendition);
    auto draw = display ? display->actions->draw_driver_font_text : nullptr;
    if (!action_is_absent(draw))
        draw(rendition, static_cast<tt_driver_font *>(font->loaded_data), position, count, codes, scales);
}

int32_t driver_char_index(tt_net_rendition *rendition, tt_display_font *, int32_t code)
{
    tt_display *display = rendition_display(rendition);
    auto map = display ? display->actions->map_driver_character : nullptr;
    return action_is_absent(map) ? code : map(rendition, code);
}

/* A driver font is sized by the display's own size_driver_font action, so
 * that a device whose fonts come in sizes of its own can choose them. */
void size_driver_font(tt_net_rendition *rendition, tt_display_font *font)
{
    tt_display *display = rendition_display(rendition);
    auto size = display ? display->own_actions.size_driver_font : nullptr;
    if (action_is_absent(size))
        compute_font_draw_size(rendition, font);
    else
        size(rendition, font);
}

// The entries are positional and must follow the member order of tt_font_routines. The last one is
// null, so driver fonts offer no raster glyphs.
const tt_font_routines driver_font_routines = {
    load_driver_font, unload_driver_font, measure_driver_char, draw_driver_string, driver_char_index,
    size_driver_font, nullptr,
};

/* ---- defined fonts: the font definition ---- */

/* The live definition of a defined family, when its glyph data has a
 * header whose em height (byte 1) can scale its advances. */
void *load_defined_font_data(tt_display *, const char *, tt_display_font *font)
{
    tt_font *definition = font->family ? font->family->defined_font : nullptr;
    if (!definition || !live(&definition->header))
        return nullptr;
    // The length is checked before byte 1 is read, and a zero there is refused because it could
    // not serve as a divisor when advances are scaled.
    if (!definition->data || definition->data_length < GLYPH_DATA_HEADER || definition->data[1] == 0)
        return nullptr;
    // The definition itself serves as the loaded data. It is not a copy, so the unload slot of
    // this kind is null and unloading leaves the definition alone.
    return definition;
}

const tt_font_routines defined_font_routines = {
    load_defined_font_data, nullptr, measure_defined_char, draw_stroked_text, nullptr, nullptr, nullptr,
};

const tt_font_routines no_font_routines = {};

// Starts equal to the built-in table and is changed by set_font_renderer_routines for the whole
// program. The middle kind loads nothing until a renderer installs its routines there.
const tt_font_routines *installed_routines[FONT_RENDERER_KINDS] = {
    &driver_font_routines, &no_font_routines, &defined_font_routines,
};
const tt_font_routines *const builtin_routines[FONT_RENDERER_KINDS] = {
    &driver_font_routines, &no_font_routines, &defined_font_routines,
};

void *load_through_renderer(tt_display *display, tt_display_font *font, int32_t kind)
{
    // The record keeps the table it was loaded with, so a later unload reaches the same routines
    // even if others have since been installed for the kind. A replaced table must therefore
    // outlive the fonts loaded through it.
    font->routines = font_renderer_routines(kind);
    font->explicit_pixel_size = 0.0f;
    return font->routines->load ? font->routines->load(display, load_name(font), font) : nullptr;
}

void unload_through_renderer(tt_display *display, tt_display_font *font)
{
    if (font->routines && font->routines->unload)
        font->routines->unload(display, font);
    font->loaded_data = nullptr;
}

} // namespace

tt_display_fonts *display_fonts(tt_display *display) { return &display->fonts; }

const tt_font_routines *font_renderer_routines(int32_t kind)
{
    return kind >= 0 && kind < FONT_RENDERER_KINDS ? installed_routines[kind] : &no_font_routines;
}

// The answered table can be passed back later to restore it. Fonts already prepared keep the
// routines stored in their records.
const tt_font_routines *set_font_renderer_routines(int32_t kind, const tt_font_routines *routines)
{
    if (kind < 0 || kind >= FONT_RENDERER_KINDS)
        return nullptr;
    const tt_font_routines *old = installed_routines[kind];
    installed_routines[kind] = routines ? routines : builtin_routines[kind];
    return old;
}

bool font_file_name_is_plain(const char *name)
{
    if (!name || !*name)
        return false;
    // The test for two dots covers the whole name, so "a..b" is refused although it holds no
    // separator, while "sans.ttf" passes.
    return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

float display_pixels_per_cm(const tt_display *display) { return display->geometry.pixels_per_cm[1]; }

float display_screen_height(const tt_display *display) { return static_cast<float>(display->device.pixels[1]); }

const tt_font_name *display_default_font_names(const tt_display *display)
{
    // The driver options keep the "fallback font" list in this form.
    return display->options.fallback_fonts;
}

int32_t define_driver_font_by_name(tt_display *display, const char *name)
{
    auto define = display->own_actions.define_driver_font;
    return action_is_absent(define) ? 0 : define(display, name);
}

int32_t map_driver_font_name(tt_net_rendition *rendition, char *name, int32_t size)
{
    tt_display *display = rendition_display(rendition);
    auto map = display ? display->own_actions.choose_driver_font_name : nullptr;
    if (action_is_absent(map) || !map(rendition, name, nullptr))
        return 0;
    // Ends the string within the buffer whatever length the driver wrote, so size must be at least
    // 1. When the driver maps nothing, the buffer is not touched here.
    name[size - 1] = '\0';
    return -1;
}

void define_default_stroked_font(tt_display *display)
{
    tt_display_fonts *table = display_fonts(display);
    if (table->stroked_font_defined)
        return;
    table->stroked_font_defined = -1;
    // Registration comes first because the linking, category and capability calls below refer to
    // the family by this name.
    register_font(nullptr, DEFAULT_STROKED_FONT, table, ENCODING_UNICODE, FONT_SIZE_SCALABLE,
                  DEFINED_FONT_BODY_RATIO);
    tt_object_header *definition =
        *find_font_name(DEFAULT_STROKED_FONT, static_cast<int32_t>(std::strlen(DEFAULT_STROKED_FONT)));
    link_defined_font(DEFAULT_STROKED_FONT, reinterpret_cast<tt_font *>(definition), table);
    add_font_name_to_category(FONT_CATEGORY_STROKED, table, DEFAULT_STROKED_FONT);
    set_font_capabilities(DEFAULT_STROKED_FONT, FONT_CAPABILITIES_FULL, table);
}

void find_driver_fonts_once(tt_display *display)
{
    tt_display_fonts *table = display_fonts(display);
    if (table->driver_fonts_found)
        return;
    define_default_stroked_font(display);
    // Set before the driver is called, so a driver action that leads back here returns at once
    // instead of starting the discovery again.
    table->driver_fonts_found = -1;
    auto define_defaults = display->own_actions.define_default_driver_fonts;
    if (!action_is_absent(define_defaults))
        define_defaults(display);
}

void find_outline_fonts_once(tt_display *display)
{
    tt_display_fonts *table = display_fonts(display);
    if (table->outline_fonts_found)
        return;
    // The earlier steps run first, so the stroked and driver fonts are registered before font
    // files and enumerated families are added.
    find_driver_fonts_once(display);
    table->outline_fonts_found = -1;
    scan_font_directories(display);
    auto enumerate = display->own_actions.enumerate_driver_fonts;
    if (!action_is_absent(enumerate))
        enumerate(display);
}

int32_t prepare_font_for_display(tt_display *display, tt_display_font *font)
{
    tt_display_fonts *table = display_fonts(display);
    const int32_t kind = renderer_kind_of(font);
    // Moving a font to the front leaves the count alone. With a list A, B, C, preparing C gives C,
    // A, B, and the next purge then unloads B.
    if (font->prepared) {
        // Most recently used first.
        tt_display_font **link = &table->loaded[kind];
        while (*link && *link != font)
            link = &(*link)->next_loaded;
        if (*link) {
            *link = font->next_loaded;
            font->next_loaded = table->loaded[kind];
            table->loaded[kind] = font;
        }
        return -1;
    }
    if (font->unusable || kind < 0) {
        font->unusable = -1;
        return 0;
    }
    // An outline font is loaded from a file in a font directory: a name
    // that could lead out of the directory is never used.
    if (kind == FONT_RENDERER_OUTLINE && !font_file_name_is_plain(load_name(font))) {
        font->unusable = -1;
        return 0;
    }
    clear_character_cache(font);
    // Makes room before loading, so that adding one font keeps the count within LOADED_FONT_LIMIT.
    // The loop also ends when nothing is left to purge.
    while (table->loaded_count[kind] >= LOADED_FONT_LIMIT && purge_oldest_font(display, kind))
        ;
    for (;;) {
        void *data = load_through_renderer(display, font, kind);
        if (data) {
            font->loaded_data = data;
            // The sizes can be judged only after loading, since a loader may fill them in. The
            // font is not yet marked prepared or listed, so it is unloaded directly;
            // unload_display_font would return without doing anything.
            if (font->character_size < 0 || font->body_size < 0) {
                unload_through_renderer(display, font);
                break;
            }
            font->prepared = -1;
            font->next_loaded = table->loaded[kind];
            table->loaded[kind] = font;
            ++table->loaded_count[kind];
            return -1;
        }
        // A renderer may refuse for want of room: free the oldest and try
        // again while that frees something.
        if (!purge_oldest_font(display, kind))
            break;
    }
    // Reached when loading failed with nothing left to purge, or when a size stayed negative. The
    // cache made above is given back, and the unusable mark makes later calls answer 0 without
    // another attempt.
    free_character_cache(font);
    font->unusable = -1;
    return 0;
}

// Walks to the tail, which is the font used longest ago. Each success shortens the list by one, so
// callers can loop until the answer is 0.
int32_t purge_oldest_font(tt_display *display, int32_t kind)
{
    if (kind < 0 || kind >= FONT_RENDERER_KINDS)
        return 0;
    tt_display_font *oldest = display_fonts(display)->loaded[kind];
    if (!oldest)
        return 0;
    while (oldest->next_loaded)
        oldest = oldest->next_loaded;
    unload_display_font(display, oldest);
    return -1;
}

// Does nothing for a font that is not prepared, so a repeated call is harmless. The record itself
// survives and can be prepared again, as it is not marked unusable.
void unload_display_font(tt_display *display, tt_display_font *font)
{
    const int32_t kind = renderer_kind_of(font);
    if (!font->prepared || kind < 0)
        return;
    tt_display_fonts *table = display_fonts(display);
    tt_display_font **link = &table->loaded[kind];
    while (*link && *link != font)
        link = &(*link)->next_loaded;
    if (*link) {
        *link = font->next_loaded;
        // Counted down only when the font was found in the list, which keeps the count equal to
        // the list's length.
        --table->loaded_count[kind];
    }
    font->next_loaded = nullptr;
    unload_through_renderer(display, font);
    free_character_cache(font);
    font->prepared = 0;
}

void release_font_family_of_display(tt_display *display, tt_font_family *family)
{
    // Variants are unloaded while the family still exists, because unloading reads the renderer
    // kind from it. The family is released only after the walk has finished.
    for (tt_display_font *v = family->variants; v; v = v->next_variant)
        unload_display_font(display, v);
    release_font_family(display_fonts(display), family);
}

void purge_font_caches(tt_display *display)
{
    for (int32_t kind : {FONT_RENDERER_DEFINED, FONT_RENDERER_DRIVER, FONT_RENDERER_OUTLINE})
        while (purge_oldest_font(display, kind))
            ;
}

void release_display_fonts(tt_display *display)
{
    // Unloading comes first, since it needs the font records and lists that the release of the
    // table then frees.
    purge_font_caches(display);
    release_display_font_table(display_fonts(display));
}
