/*
 * statistics_overlay.cpp - the "display stats" overlay: the display's
 * counters written as text lines on a white box at the window's top left.
 *
 * Relies on the text font choice and measurement (text/font_matching.h,
 * text/text_measuring.h), the device colours (update/device_colors.h) and
 * the table in use for the box and the text. Runs once per update, after
 * the tree; a handful of short lines, so nothing here is cached.
 */
#include "draw/statistics_overlay.h"

#include <cstdio>
#include <vector>

#include "attributes/size_units.h"
#include "database/encodings.h"
#include "update/drawn_text.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "text/text_measuring.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Width of the box over the widest line, and line pitch over the size. */
constexpr float BOX_WIDTH_MARGIN = 1.1f;
constexpr float LINE_PITCH = 1.5f;
constexpr float FIRST_BASELINE = 1.25f;
/* Pixels between the window's left edge and the text. */
constexpr float TEXT_INDENT = 5.0f;

const char *const g_formats[] = {
#define TT_STATISTIC_FORMAT(name, value, text, word) text,
    TT_DISPLAY_STATISTICS(TT_STATISTIC_FORMAT)
#undef TT_STATISTIC_FORMAT
};

/* One line of the overlay in the font's 8-bit codes. */
std::vector<char16_t> format_line(int32_t index, int32_t value)
{
    char text[48];
    const int n = std::snprintf(text, sizeof text, g_formats[index], value);
    std::vector<char16_t> codes;
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i)
        codes.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    return codes;
}

/* The overlay's rendition: 12-pixel text at a fixed alignment in the
 * display's default fonts, black text and lines, white faces. The caller
 * owns the answer. */
tt_net_rendition *overlay_rendition(tt_net_rendition *rendition)
{
    const float black[3] = {0.0f, 0.0f, 0.0f};
    const float white[3] = {1.0f, 1.0f, 1.0f};
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = replace_rendition(r, modify_text_rendition(r));
    tt_text_rendition *text = r->text;
    text->size = STATISTICS_TEXT_SIZE;
    text->size_units = SIZE_UNIT_PIXELS;
    text->alignment[0] = 0;
    text->alignment[1] = 0;
    text->rotation = 0.0f;
    text->slant = 0.0f;
    text->width_scale = 1.0f;
    text->cached_font = nullptr;
    text->cached_font_data = 0;
    text->color = find_device_color(r, black);
    r = replace_rendition(r, modify_line_rendition(r));
    r->line->color = find_device_color(r, black);
    r = replace_rendition(r, modify_face_rendition(r));
    r->face->front_color = find_device_color(r, white);
    r->face->back_color = r->face->front_color;
    return r;
}

} // namespace

void draw_statistics_overlay(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display)
        return;
    std::vector<std::vector<char16_t>> lines;
    for (int32_t i = 0; i < DISPLAY_STATISTICS; ++i)
        if (display->statistics[i] != 0)
            lines.push_back(format_line(i, display->statistics[i]));
    if (lines.empty())
        return;

    tt_net_rendition *r = overlay_rendition(rendition);
    tt_display_font *font = nullptr;
    {
        tt_world_section hold(&tt_world::font_info_section);
        select_text_font(r, nullptr, ENCODING_LATIN1);
        font = selected_text_font(r);
        if (font && !prepare_font_for_display(display, font))
            font = nullptr;
    }
    if (!font) {
        free_net_rendition(r);
        return;
    }
    compute_font_draw_size(r, font);

    // The widest line sets the box; of equal widths the last one measured wins.
    float widest = 0.0f;
    for (const std::vector<char16_t> &line : lines) {
        float width = 0.0f;
        measure_text_width(r, static_cast<int32_t>(line.size()), line.data(), ENCODING_LATIN1, &width);
        if (width >= widest)
            widest = width;
    }
    float &height = display->statistics_box[0];
    float &width = display->statistics_box[1];
    if (BOX_WIDTH_MARGIN * widest > width)
        width = BOX_WIDTH_MARGIN * widest;
    const float lines_height = LINE_PITCH * STATISTICS_TEXT_SIZE * static_cast<float>(lines.size());
    if (lines_height > height)
        height = lines_height;

    const float left = static_cast<float>(r->extent->pixel_extents[0]);
    const float top = static_cast<float>(r->extent->pixel_extents[3]);
    tt_driver_actions *actions = display->actions;
    if (width > 0.0f && height > 0.0f) {
        const tt_dc_point box[4] = {
            {left, top - height, 0.0f},
            {left + width, top - height, 0.0f},
            {left, top, 0.0f},
            {left + width, top, 0.0f},
        };
        actions->draw_dc_polytriangle(r, 4, box);
    }
    float y = top - FIRST_BASELINE * STATISTICS_TEXT_SIZE;
    for (const std::vector<char16_t> &line : lines) {
        tt_drawn_text text{};
        text.font = font;
        text.position = {left + TEXT_INDENT, y, 0.0f};
        text.count = static_cast<int32_t>(line.size());
        text.characters = line.data();
        actions->draw_font_text(r, &text);
        y -= LINE_PITCH * STATISTICS_TEXT_SIZE;
    }
    free_net_rendition(r);
}
