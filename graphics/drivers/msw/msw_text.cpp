/*
 * msw_text.cpp - text in the GDI driver: strings drawn with TextOutW in a
 * font of the font cache, and the driver-font slots, answered through the
 * GDI font layer (text/gdi_fonts.h): the default and enumerated fonts,
 * fonts defined by name, loading and freeing a driver font, measuring one
 * character, glyph bitmaps for the glyph cache and the name a text font
 * request maps to.
 *
 * A driver font (text/driver_font.h) holds the GDI font record the layer
 * made for it; the font cache's handles are made from that record's
 * logical font at the size, escapement and width scale a string asks for.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/driver_glyphs.h"
#include "database/name_utils.h"
#include "msw/msw_drawing.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "text/driver_font.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
using platform::Handle;
using platform::kNullHandle;

namespace {

/* The world's list of enumerated GDI fonts. */
tt_gdi_font_entry **world_fonts() { return &system_specific_record()->enumerated_fonts; }

/* The driver font of the text part's font, or null. */
tt_driver_font *text_driver_font(const tt_net_rendition *rendition)
{
    const tt_text_rendition *text = rendition->text;
    const tt_display_font *font = text ? text->cached_font : nullptr;
    // The checks run from the outside in, and the renderer kind must be tested before loaded_data
    // is used, because the cast below holds only for a font of the driver renderer.
    if (!font || !font->family || font->family->renderer_kind != FONT_RENDERER_DRIVER || !font->prepared)
        return nullptr;
    return static_cast<tt_driver_font *>(font->loaded_data);
}

/* The pixel size the text part's font is drawn at. */
float text_pixel_size(const tt_net_rendition *rendition, const tt_driver_font *driver_font)
{
    const tt_text_rendition *text = rendition->text;
    const tt_display_font *font = text ? text->cached_font : nullptr;
    // The first positive size wins: current size, then character size, then the size the GDI
    // record was requested with. An answer of 0 makes cached_font give a null handle.
    if (font && font->current_size > 0.0f)
        return font->current_size;
    if (font && font->character_size > 0.0f)
        return font->character_size;
    return driver_font && driver_font->gdi_font ? driver_font->gdi_font->requested_size : 0.0f;
}

// GDI counts escapement in tenths of a degree, so 90 degrees gives 900; a finer fraction is cut
// off, as in 30.27 giving 302.
int32_t tenths_of_degrees(float rotation) { return static_cast<int32_t>(rotation * 10.0f); }

/* The GDI handle of a driver font at a size, escapement and width scale
 * (the font cache's). */
Handle cached_font(tt_msw_data *msw, const tt_driver_font *font, int32_t pixel_size, int32_t escapement,
                   float width_scale, float aspect)
{
    // A size below one pixel truncates to 0 in the callers and ends here, so callers must be ready
    // for a null handle.
    if (!font || !font->gdi_font || pixel_size <= 0)
        return kNullHandle;
    return msw_find_font(msw, &font->gdi_font->defined, pixel_size, escapement, width_scale, aspect);
}

/* ---- draw_dc_text ---- */

void msw_draw_dc_text(tt_net_rendition *rendition, const tt_dc_point *position, int32_t count,
                      const char16_t *string)
{
    tt_msw_data *msw = rendition && rendition->display ? msw_data(rendition->display) : nullptr;
    if (!msw || !msw->drawing_dc || !position || !string || count <= 0)
        return;
    const Handle dc = msw->drawing_dc;
    // Batched polylines have to reach the DC before the clip changes below; drawn later they would
    // get the text's clip and cover the text.
    msw_flush_batch(msw, true);
    msw_prepare_text_clip(rendition, msw);
    const tt_text_rendition *text = rendition->text;
    // Font, colour and background mode are set up once per text part. Code that selects another
    // font into the drawing DC must set cached_state_id to -1, or the next string of the same part
    // keeps the wrong font.
    if (text && text->serial != msw->cached_state_id) {
        gdi::set_text_align(dc, gdi::kAlignBaseline | gdi::kAlignLeft);
        tt_driver_font *font = text_driver_font(rendition);
        const float width_scale = text->width_scale != 0.0f ? text->width_scale : 1.0f;
        const Handle handle =
            cached_font(msw, font, static_cast<int32_t>(text_pixel_size(rendition, font)),
                        tenths_of_degrees(text->rotation), width_scale,
                        font && font->gdi_font && font->gdi_font->width_ratio > 0.0f ? font->gdi_font->width_ratio
                                                                                     : 1.0f);
        gdi::set_text_align(dc, gdi::kAlignBaseline | gdi::kAlignLeft);
        if (msw->cached_text_color != static_cast<int32_t>(text->color))
            msw->text_color_function(msw, text->color);
        // Text is drawn over what is there: no segment asks for an opaque
        // text background.
        if (msw->cached_background_mode != gdi::kTransparent) {
            gdi::set_background_mode(dc, gdi::kTransparent);
            msw->cached_background_mode = gdi::kTransparent;
        }
        // With no handle the string is still drawn, in whatever font the DC has selected.
        if (handle != kNullHandle) {
            gdi::select_object(dc, handle);
            // The font just selected may be rotated or scaled. Clearing the record makes
            // msw_measure_driver_character select its own upright font again instead of trusting
            // an old match.
            msw->selected_font = kNullHandle;
        }
        msw->cached_edge_id = -1;
        msw->cached_state_id = text->serial;
    }
    // The small addition keeps a coordinate just under a whole pixel from being truncated to the
    // one before. With last_line 479, a y of 99.997 becomes 100 and the baseline lands on row 379,
    // as GDI counts rows downwards.
    gdi::text_out(dc, static_cast<int32_t>(position->x + 0.005f),
                  msw->last_line - static_cast<int32_t>(position->y + 0.005f), string, static_cast<size_t>(count));
}

/* ---- the driver-font slots ---- */

void msw_define_default_driver_fonts(tt_display *display)
{
    if (tt_msw_data *msw = msw_data(display))
        define_default_gdi_fonts(*world_fonts(), &msw->fonts);
}

void msw_enumerate_driver_fonts(tt_display *display)
{
    // The list is handed over by address here, so that the layer can change its head; the other
    // slots pass the head itself.
    if (tt_msw_data *msw = msw_data(display))
        enumerate_gdi_fonts(world_fonts(), &msw->fonts);
}

int32_t msw_define_driver_font(tt_display *display, const char *name)
{
    tt_msw_data *msw = msw_data(display);
    return msw && name ? define_gdi_font(&msw->fonts, name, *world_fonts()) : 0;
}

/* A driver font of a name the world's or the display's list holds, or
 * null. */
tt_driver_font *load_named_font(tt_msw_data *msw, const char *name, const tt_font_request *request)
{
    // The world's list is searched before the display's own, so an entry in the world's list hides
    // one of the same name defined for the display.
    tt_gdi_font_entry *entry = find_gdi_font_entry(*world_fonts(), name);
    if (!entry)
        entry = find_gdi_font_entry(msw->fonts.defined, name);
    if (!entry)
        return nullptr;
    float size = 0.0f;
    if (request)
        size = request->explicit_pixel_size != 0.0f ? request->explicit_pixel_size : request->raster_size;
    // The size has to be stored before find_gdi_font runs, since that call gets no size argument.
    // A request without a size leaves the earlier text_size standing.
    if (size > 0.0f)
        msw->fonts.text_size = size;
    tt_gdi_display_font *record = find_gdi_font(name, &msw->fonts, *world_fonts());
    if (!record)
        return nullptr;
    // A temporary on the stack lets cached_font work before the real driver font exists. The pool
    // allocation waits until the measuring has succeeded, so the failure paths have just the GDI
    // record to free.
    tt_driver_font probe{};
    probe.gdi_font = record;
    const Handle handle = cached_font(msw, &probe, record->created_size, 0, 1.0f, 1.0f);
    const Handle dc = msw->information_dc;
    if (handle == kNullHandle || !dc) {
        free_gdi_font(record);
        return nullptr;
    }
    // The font is selected just long enough to read its metrics; the previous one goes back so
    // that the information DC is left as it was found.
    const Handle old = gdi::select_object(dc, handle);
    gdi::TextMetrics metrics;
    const bool measured = gdi::text_metrics(dc, metrics);
    if (old != kNullHandle)
        gdi::select_object(dc, old);
    // The information DC can be the drawing DC itself. Its cached text state is then dropped, and
    // the next string sets its font up again.
    if (dc == msw->drawing_dc)
        msw->cached_state_id = -1;
    if (!measured) {
        free_gdi_font(record);
        return nullptr;
    }
    auto *font = static_cast<tt_driver_font *>(pool_alloc_zeroed(sizeof(tt_driver_font)));
    std::memcpy(font->face_name, record->defined.face, sizeof font->face_name);
    font->face_name[sizeof font->face_name - 1] = '\0';
    // Kept as the width msw_measure_driver_character falls back on when GDI answers none of its
    // queries.
    font->max_char_width = metrics.max_char_width;
    font->definition_flags = entry->flags;
    // From here the driver font owns the record, and msw_free_driver_font releases both.
    font->gdi_font = record;
    return font;
}

tt_driver_font *msw_load_driver_font(tt_display *display, const char *name, tt_font_request *request)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw || !name)
        return nullptr;
    // Remembers whether this call fetched the DC, so that a DC that was kept, or not obtained, is
    // not given back below.
    const bool fetched = !msw->keep_dc && msw_fetch_information_dc(msw);
    tt_driver_font *font = load_named_font(msw, name, request);
    // The fallback font gets one try, and none when it is the very name that just failed. If it
    // fails too, the caller receives null.
    if (!font && !names_equal_folded(name, DRIVER_FALLBACK_FONT))
        font = load_named_font(msw, DRIVER_FALLBACK_FONT, request);
    if (fetched)
        msw_give_back_information_dc(msw);
    return font;
}

void msw_free_driver_font(tt_display *, tt_driver_font *font)
{
    if (!font)
        return;
    // The record goes first, because its pointer is lost with the driver font. The size passed to
    // pool_free matches the one allocated in load_named_font.
    if (font->gdi_font)
        free_gdi_font(font->gdi_font);
    pool_free(sizeof(tt_driver_font), font);
}

/* The four width queries for one character in the font selected into
 * `dc`: answers 2 with the ABC widths, 1 with a plain width, 0 when none
 * answers. */
int32_t character_width(Handle dc, uint32_t code, float *width)
{
    gdi::AbcWidth abc;
    // The advance is the sum of the three parts, whose outer two may be negative: 1 + 6 - 1 gives
    // 6. The middle part is cast so that the sum stays signed.
    if (gdi::char_abc_widths(dc, code, code, &abc)) {
        *width = static_cast<float>(abc.a + static_cast<int32_t>(abc.b) + abc.c);
        return 2;
    }
    int32_t plain = 0;
    if (gdi::char_widths(dc, code, code, &plain)) {
        *width = static_cast<float>(plain);
        return 1;
    }
    // The narrow queries take single-byte codes, hence the limit of 256 here and below.
    if (code < 256 && gdi::char_abc_widths_narrow(dc, code, code, &abc)) {
        *width = static_cast<float>(abc.a + static_cast<int32_t>(abc.b) + abc.c);
        return 2;
    }
    if (code < 256 && gdi::char_widths_narrow(dc, code, code, &plain)) {
        *width = static_cast<float>(plain);
        return 1;
    }
    return 0;
}

int32_t msw_measure_driver_character(tt_display *display, tt_font_request *request, int32_t character,
                                     float *width, int32_t *missing, int32_t *measured)
{
    float unused_width = 0.0f;
    int32_t unused_missing = 0, unused_measured = 0;
    if (!width)
        width = &unused_width;
    if (!missing)
        missing = &unused_missing;
    if (!measured)
        measured = &unused_measured;
    *width = 0.0f;
    *missing = -1;
    tt_msw_data *msw = msw_data(display);
    const tt_display_font *display_font = request ? request->font : nullptr;
    auto *font = display_font ? static_cast<tt_driver_font *>(display_font->loaded_data) : nullptr;
    if (!msw || !font || character < 0)
        return -1;
    const int32_t pixel_size = static_cast<int32_t>(
        request->explicit_pixel_size != 0.0f ? request->explicit_pixel_size : request->raster_size);
    const Handle handle = cached_font(msw, font, pixel_size, 0, 1.0f, 1.0f);
    const Handle dc = msw->drawing_dc ? msw->drawing_dc : msw->information_dc;
    if (handle == kNullHandle || !dc)
        return -1;
    // selected_font describes the drawing DC alone. For the information DC the font is selected on
    // each call and the record is cleared.
    if (msw->selected_font != handle || dc != msw->drawing_dc) {
        gdi::select_object(dc, handle);
        msw->selected_font = dc == msw->drawing_dc ? handle : kNullHandle;
    }
    // The DC now holds the measuring font, so the next drawn string must select its own again,
    // even for an unchanged text part.
    msw->cached_state_id = -1;
    const auto code = static_cast<uint32_t>(character);
    int32_t kind = character_width(dc, code, width);
    // A second try on the window's own DC, which may answer where the first DC did not. The old
    // font is put back before the DC is released.
    if (!kind && msw->window) {
        const Handle window_dc = gdi::get_dc(msw->window);
        if (window_dc) {
            const Handle old = gdi::select_object(window_dc, handle);
            kind = character_width(window_dc, code, width);
            gdi::select_object(window_dc, old);
            gdi::release_dc(msw->window, window_dc);
        }
    }
    if (!kind)
        *width = static_cast<float>(font->max_char_width);
    if (kind == 2 && code <= 0xFFFF) {
        const char16_t one = static_cast<char16_t>(code);
        // Starts at 1 so that a call that leaves it untouched is not taken for glyph 0, the index
        // of the missing glyph in TrueType fonts. The test needs a code that fits one UTF-16 unit.
        uint16_t glyph = 1;
        if (gdi::character_placement(dc, &one, 1, &glyph) != 0 && glyph == 0) {
            *width = 0.0f;
            *missing = -1;
            *measured = 0;
            return -1;
        }
    }
    *missing = 0;
    *measured = 1;
    return -1;
}

void msw_draw_driver_font_text(tt_net_rendition *rendition, tt_driver_font *, const tt_dc_point *position,
                               int32_t count, const char16_t *characters, const float *)
{
    if (!rendition || !rendition->display)
        return;
    // Going through the action table, not straight to msw_draw_dc_text, respects a display whose
    // draw_dc_text slot has been replaced.
    auto draw = rendition->display->actions->draw_dc_text;
    if (!action_is_absent(draw))
        draw(rendition, position, count, characters);
}

int32_t msw_choose_driver_font_name(tt_net_rendition *rendition, char *name, tt_font_request *)
{
    if (!name)
        return 0;
    // A length equal to the buffer size means no terminator was found within it. Such a name, like
    // an empty one, is left alone and answered with 0.
    const size_t length = strnlen(name, DRIVER_FONT_NAME_SIZE);
    if (length == 0 || length >= static_cast<size_t>(DRIVER_FONT_NAME_SIZE))
        return 0;
    // A name of the GDI grammar already names a driver font.
    tt_gdi_font_name parsed{};
    if (parse_gdi_font_name(name, length, &parsed) && (parsed.words & GDI_WORD_GDI))
        return 0;
    const tt_text_rendition *text = rendition ? rendition->text : nullptr;
    const std::string chosen = gdi_font_request_name(name, text && text->italic, text && text->bold);
    // The name is rewritten in place, so the new one must fit with its terminator; a result that
    // is too long leaves the old name untouched.
    if (chosen.size() >= static_cast<size_t>(DRIVER_FONT_NAME_SIZE))
        return 0;
    std::memcpy(name, chosen.c_str(), chosen.size() + 1);
    return -1;
}

int32_t msw_render_driver_glyph(tt_net_rendition *rendition, int32_t character, tt_driver_font *font,
                                tt_glyph_bitmap *glyph)
{
    if (!rendition || !font || !font->gdi_font)
        return 0;
    float size = text_pixel_size(rendition, font);
    // With no size from the text part or the request, the glyph is made at the size the GDI record
    // was created with.
    if (size <= 0.0f)
        size = static_cast<float>(font->gdi_font->created_size);
    return render_driver_glyph_with_gdi(rendition, character, font, static_cast<int32_t>(size), glyph);
}

} // namespace

void msw_install_text_actions(tt_driver_actions *actions)
{
    actions->draw_dc_text = msw_draw_dc_text;
    actions->define_default_driver_fonts = msw_define_default_driver_fonts;
    actions->enumerate_driver_fonts = msw_enumerate_driver_fonts;
    actions->define_driver_font = msw_define_driver_font;
    actions->load_driver_font = msw_load_driver_font;
    actions->free_driver_font = msw_free_driver_font;
    actions->measure_driver_character = msw_measure_driver_character;
    actions->draw_driver_font_text = msw_draw_driver_font_text;
    actions->choose_driver_font_name = msw_choose_driver_font_name;
    actions->render_driver_glyph = msw_render_driver_glyph;
}

// Gives callers outside this file the same answer as the choose_driver_font_name slot, whose
// function is local to the file.
int32_t msw_choose_font_name(tt_net_rendition *rendition, char *name, tt_font_request *request)
{
    return msw_choose_driver_font_name(rendition, name, request);
}
