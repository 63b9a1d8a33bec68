/*
 * font_text_drawing.cpp - drawing a string through a display font and the
 * standard sizing of driver fonts (see font_text_drawing.h).
 */
#include "text/font_text_drawing.h"

#include "update/drawn_text.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "runtime/hooks.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

// Each failed check answers 0 before any drawing. A count of 0 passes even with null characters,
// so an empty string still prepares the font and reaches its draw routine.
int32_t default_draw_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                                  int32_t count, const char16_t *characters, const void *records)
{
    (void)records;
    if (!rendition || !font || !anchor || count < 0 || (count > 0 && !characters))
        return 0;
    // Preparation comes before the routine check because an unprepared font may not have its
    // routine table yet.
    if (!font->prepared && !prepare_font_for_display(rendition->display, font))
        return 0;
    if (!font->routines || !font->routines->draw_string)
        return 0;
    static const float unit_scales[3] = {1.0f, 1.0f, 1.0f};
    font->routines->draw_string(rendition, font, anchor, count, characters, unit_scales);
    return -1;
}

void default_draw_font_text(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    if (!text)
        return;
    default_draw_text_by_font(rendition, text->font, &text->position, text->count, text->characters,
                              text->per_character);
}

tt_display_font *display_font_of_driver_font(tt_net_rendition *rendition, const tt_driver_font *driver_font)
{
    if (!rendition || !rendition->display || !driver_font)
        return nullptr;
    // The selected font is tried first, which spares the walk over the loaded driver fonts in the
    // usual case.
    tt_display_font *font = selected_text_font(rendition);
    if (font && font->driver_data == driver_font)
        return font;
    for (tt_display_font *f = display_fonts(rendition->display)->loaded[FONT_RENDERER_DRIVER]; f; f = f->next_loaded)
        if (f->driver_data == driver_font)
            return f;
    return nullptr;
}

void default_draw_driver_font_text(tt_net_rendition *rendition, tt_driver_font *font, const tt_dc_point *position,
                                   int32_t count, const char16_t *characters, const float *scales)
{
    if (!rendition || !rendition->display || !position || !characters || count <= 0)
        return;
    // The device's own table tells whether it renders glyphs, while the fallback below calls
    // through the table in use.
    const tt_driver_actions *own = &rendition->display->own_actions;
    const bool renders_glyphs = font && !action_is_absent(own->render_driver_glyph);
    const bool full_transforms = rendition->text && rendition->text->transforms_mode == TEXT_TRANSFORMS_ON;
    if (full_transforms || renders_glyphs) {
        // A null driver font, or one that no display font holds, finds nothing here and falls
        // through to the device's text call, so the string is still passed on for drawing.
        if (tt_display_font *display_font = display_font_of_driver_font(rendition, font)) {
            draw_glyphs_through_cache(position, display_font, rendition, count, characters, scales);
            return;
        }
    }
    rendition->display->actions->draw_dc_text(rendition, position, count, characters);
}

void default_size_driver_font(tt_net_rendition *rendition, tt_display_font *font)
{
    // The size computation needs both the text and the transform part, so a rendition lacking
    // either leaves the font as it was.
    if (!rendition || !rendition->text || !rendition->transform || !font)
        return;
    compute_font_draw_size(rendition, font);
}

namespace {

// The constructor of the one static instance fills the three action slots and the update hook
// during static initialization, so no explicit setup call is needed.
struct font_text_registration {
    font_text_registration()
    {
        set_standard_action(&tt_driver_actions::draw_font_text, &default_draw_font_text);
        set_standard_action(&tt_driver_actions::draw_driver_font_text, &default_draw_driver_font_text);
        set_standard_action(&tt_driver_actions::size_driver_font, &default_size_driver_font);
        core_hooks.update_draw.draw_text_by_font = default_draw_text_by_font;
    }
} const font_text_registration_instance;

} // namespace
