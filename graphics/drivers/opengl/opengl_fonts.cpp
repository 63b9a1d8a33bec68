/*
 * opengl_fonts.cpp - the OpenGL driver's device fonts, forwarded to the
 * GDI font layer with the display's font list and the world's enumerated
 * list. Text in these fonts is drawn by the core through the glyph cache,
 * whose bitmaps render_gdi_glyph makes.
 *
 * The per-display state of the layer (tt_gdi_font_display) is kept here,
 * keyed by the display record, from the first font action until
 * stop_device releases it.
 */
#include "opengl/opengl_fonts.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/driver_glyphs.h"
#include "msw/msw_drawing.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "text/driver_font.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

std::mutex g_fonts_lock;
std::map<const tt_display *, std::unique_ptr<tt_gdi_font_display>> g_fonts;

tt_gdi_font_entry **world_fonts() { return &system_specific_record()->enumerated_fonts; }

/* The layer's record of the display, made on first use. */
tt_gdi_font_display *fonts_of(tt_display *display)
{
    if (!display)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_fonts_lock);
    std::unique_ptr<tt_gdi_font_display> &slot = g_fonts[display];
    if (!slot) {
        slot = std::make_unique<tt_gdi_font_display>();
        slot->table = &display->fonts;
        slot->height_correction = 1.0f;
    }
    return slot.get();
}

void define_defaults(tt_display *display)
{
    if (tt_gdi_font_display *fonts = fonts_of(display))
        define_default_gdi_fonts(*world_fonts(), fonts);
}

void enumerate(tt_display *display)
{
    if (tt_gdi_font_display *fonts = fonts_of(display))
        enumerate_gdi_fonts(world_fonts(), fonts);
}

int32_t define_font(tt_display *display, const char *name)
{
    tt_gdi_font_display *fonts = fonts_of(display);
    return fonts && name ? define_gdi_font(fonts, name, *world_fonts()) : 0;
}

tt_driver_font *load_font(tt_display *display, const char *name, tt_font_request *request)
{
    tt_gdi_font_display *fonts = fonts_of(display);
    if (!fonts || !name)
        return nullptr;
    if (request) {
        const float size = request->explicit_pixel_size != 0.0f ? request->explicit_pixel_size : request->raster_size;
        if (size > 0.0f)
            fonts->text_size = size;
    }
    tt_gdi_display_font *record = find_gdi_font(name, fonts, *world_fonts());
    if (!record)
        return nullptr;
    tt_gdi_font_entry *entry = find_gdi_font_entry(*world_fonts(), name);
    if (!entry)
        entry = find_gdi_font_entry(fonts->defined, name);
    auto *font = static_cast<tt_driver_font *>(pool_alloc_zeroed(sizeof(tt_driver_font)));
    std::memcpy(font->face_name, record->defined.face, sizeof font->face_name);
    font->face_name[sizeof font->face_name - 1] = '\0';
    font->max_char_width = record->max_width;
    font->definition_flags = entry ? entry->flags : 0;
    font->gdi_font = record;
    return font;
}

void free_font(tt_display *, tt_driver_font *font)
{
    if (!font)
        return;
    if (font->gdi_font)
        free_gdi_font(font->gdi_font);
    pool_free(sizeof(tt_driver_font), font);
}

/* The pixel size a driver font is made at over the size asked of it.
 * Text sized by a character height (a height in the scene's units, pixels)
 * asks for the height of the capitals: the font is made so that its "A"
 * stands that high. Text sized by its body (points) asks for the em, the
 * font's own size: the variant made for such text carries a body size,
 * one made for a character height none (the family has no body ratio). */
float capital_factor(const tt_display_font *asked, const tt_gdi_display_font *font)
{
    if (asked && asked->body_size > 0.0f)
        return 1.0f;
    return font && font->capital_correction > 0.0f ? font->capital_correction : 1.0f;
}

int32_t measure_character(tt_display *display, tt_font_request *request, int32_t character, float *width,
                          int32_t *missing, int32_t *measured)
{
    tt_gdi_font_display *fonts = fonts_of(display);
    const tt_display_font *display_font = request ? request->font : nullptr;
    auto *font = display_font ? static_cast<tt_driver_font *>(display_font->loaded_data) : nullptr;
    tt_gdi_glyph_width out{0.0f, -1, 0};
    if (fonts && font && font->gdi_font && character >= 0) {
        float const capital = capital_factor(display_font, font->gdi_font);
        // The pixel size the glyph is drawn at (render_glyph), so that the
        // room the layout gives a character is the room its glyph takes.
        float const asked = request->explicit_pixel_size != 0.0f ? request->explicit_pixel_size : request->raster_size;
        float const drawn = std::round(asked * capital);
        gdi_glyph_width(font->gdi_font, static_cast<uint32_t>(character), drawn > 0.0f ? drawn : asked * capital,
                        request->raster_size, capital, &out);
    }
    if (width)
        *width = out.width;
    if (missing)
        *missing = out.missing;
    if (measured)
        *measured = out.found;
    return -1;
}

int32_t render_glyph(tt_net_rendition *rendition, int32_t character, tt_driver_font *font, tt_glyph_bitmap *glyph)
{
    if (!rendition || !font || !font->gdi_font)
        return 0;
    const tt_display_font *drawn = rendition->text ? rendition->text->cached_font : nullptr;
    float const capital = capital_factor(drawn, font->gdi_font);
    int32_t size = drawn && drawn->current_size > 0.0f
                       ? static_cast<int32_t>(std::lround(drawn->current_size * capital))
                       : font->gdi_font->created_size;
    return render_driver_glyph_with_gdi(rendition, character, font, size, glyph);
}

} // namespace

void opengl_install_font_actions(tt_driver_actions *actions)
{
    actions->define_default_driver_fonts = define_defaults;
    actions->enumerate_driver_fonts = enumerate;
    actions->define_driver_font = define_font;
    actions->load_driver_font = load_font;
    actions->free_driver_font = free_font;
    actions->measure_driver_character = measure_character;
    actions->choose_driver_font_name = msw_choose_font_name;
    actions->render_driver_glyph = render_glyph;
}

void opengl_release_fonts(tt_display *display)
{
    std::unique_ptr<tt_gdi_font_display> fonts;
    {
        std::lock_guard<std::mutex> hold(g_fonts_lock);
        auto found = g_fonts.find(display);
        if (found == g_fonts.end())
            return;
        fonts = std::move(found->second);
        g_fonts.erase(found);
    }
    free_gdi_font_list(&fonts->defined);
}
