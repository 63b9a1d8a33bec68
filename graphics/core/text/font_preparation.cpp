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
#include "text/outline_catalogue.h"
#include "text/outline_fonts.h"
#include "update/display.h"
#include "update/driver_actions.h"

namespace {

constexpr const char *DEFAULT_STROKED_FONT = "Dorudad";

int32_t renderer_kind_of(const tt_display_font *font)
{
    const int32_t kind = font->family ? font->family->renderer_kind : FONT_RENDERER_DRIVER;
    return kind >= 0 && kind < FONT_RENDERER_KINDS ? kind : -1;
}

/* The name a font is loaded under: its own, else its family's. */
const char *load_name(const tt_display_font *font)
{
    if (font->entry.name.length > 0)
        return font->entry.name.text;
    return font->family && font->family->entry.name.text ? font->family->entry.name.text : "";
}

/* The name an outline font loads: the font file recorded for it, its
 * base font's or its family's first font's, else its load name. */
const char *outline_load_name(const tt_display_font *font)
{
    const tt_display_font *first = font->family ? font->family->variants : nullptr;
    for (const tt_display_font *f : {font, static_cast<const tt_display_font *>(font->base_font), first})
        if (f && f->renderer_name.text && f->renderer_name.length > 1)
            return f->renderer_name.text;
    return load_name(font);
}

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

/* Loads through the renderer: the driver's record of the font, the live
 * font definition of a defined family, or null. */
void *load_through_renderer(tt_display *display, tt_display_font *font, int32_t kind)
{
    switch (kind) {
    case FONT_RENDERER_DRIVER: {
        auto load = display->own_actions.load_driver_font;
        if (action_is_absent(load))
            return nullptr;
        void *data = load(display, load_name(font), nullptr);
        font->driver_data = data;
        return data;
    }
    case FONT_RENDERER_DEFINED: {
        tt_font *definition = font->family->defined_font;
        return live(reinterpret_cast<tt_object_header *>(definition)) ? definition : nullptr;
    }
    case FONT_RENDERER_OUTLINE:
        return load_outline_font(display, outline_load_name(font), font);
    default:
        return nullptr;
    }
}

void unload_through_renderer(tt_display *display, tt_display_font *font, int32_t kind)
{
    if (kind == FONT_RENDERER_OUTLINE && font->loaded_data)
        unload_outline_font(display, font);
    if (kind == FONT_RENDERER_DRIVER && font->loaded_data) {
        auto unload = display->own_actions.free_driver_font;
        if (!action_is_absent(unload))
            unload(display, static_cast<tt_driver_font *>(font->loaded_data));
        font->driver_data = nullptr;
    }
    font->loaded_data = nullptr;
}

} // namespace

tt_display_fonts *display_fonts(tt_display *display) { return &display->fonts; }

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
    name[size - 1] = '\0';
    return -1;
}

void define_default_stroked_font(tt_display *display)
{
    tt_display_fonts *table = display_fonts(display);
    if (table->stroked_font_defined)
        return;
    table->stroked_font_defined = -1;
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
    clear_character_cache(font);
    while (table->loaded_count[kind] >= LOADED_FONT_LIMIT && purge_oldest_font(display, kind))
        ;
    for (;;) {
        void *data = load_through_renderer(display, font, kind);
        if (data) {
            font->loaded_data = data;
            if (font->character_size < 0 || font->body_size < 0) {
                unload_through_renderer(display, font, kind);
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
    free_character_cache(font);
    font->unusable = -1;
    return 0;
}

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
        --table->loaded_count[kind];
    }
    font->next_loaded = nullptr;
    unload_through_renderer(display, font, kind);
    free_character_cache(font);
    font->prepared = 0;
}

void release_font_family_of_display(tt_display *display, tt_font_family *family)
{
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
    purge_font_caches(display);
    release_display_font_table(display_fonts(display));
}
