/*
 * font_text_drawing.cpp - drawing a string through a display font (see
 * font_text_drawing.h).
 */
#include "text/font_text_drawing.h"

#include "text/font_preparation.h"
#include "text/font_table.h"
#include "update/net_rendition.h"

int32_t default_draw_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                                  int32_t count, const char16_t *characters, const void *records)
{
    (void)records;
    if (!rendition || !font || !anchor || count < 0 || (count > 0 && !characters))
        return 0;
    if (!font->prepared && !prepare_font_for_display(rendition->display, font))
        return 0;
    if (!font->routines || !font->routines->draw_string)
        return 0;
    static const float unit_scales[3] = {1.0f, 1.0f, 1.0f};
    font->routines->draw_string(rendition, font, anchor, count, characters, unit_scales);
    return -1;
}
