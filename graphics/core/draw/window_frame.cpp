/*
 * window_frame.cpp - the window frame: its margins and its two lines (see
 * window_frame.h).
 *
 * The outer line is drawn first with a private clone; a driver may keep
 * that clone (a batching driver holds a reference until it flushes), so
 * before the inner line changes the colour the clone is made writable
 * again: cloned once more when shared, and parts changed in place take a
 * new identity, so that a driver caching state by identity sees the
 * change.
 */
#include "draw/window_frame.h"

#include <algorithm>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "attributes/reconcile.h"
#include "attributes/size_units.h"
#include "draw/window_background.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The pattern code of the solid line. */
constexpr uint16_t SOLID_LINE_PATTERN = 0;

/* A frame line around the rectangle x0..x1, y0..y1, closed, at depth 0. */
void draw_frame_line(tt_net_rendition *r, float x0, float x1, float y0, float y1)
{
    const auto draw = r->display->actions->draw_dc_polyline;
    if (!draw)
        return;
    const tt_dc_point points[5] = {{x0, y0, 0.0f}, {x0, y1, 0.0f}, {x1, y1, 0.0f}, {x1, y0, 0.0f}, {x0, y0, 0.0f}};
    draw(r, 5, points);
}

/* Gives the clone `c` (one holder) a line part of its own for the frame:
 * the window colour, the solid style, F pixels wide. */
void own_frame_line(tt_net_rendition *c, int32_t width)
{
    tt_line_rendition *line = clone_line_rendition(c, c->line);
    release_line_rendition(c->line);
    c->line = line;
    line->color = c->extent->window_color;
    tt_line_style_rendition *styles = c->line_styles;
    tt_line_style *solid =
        styles->solid ? styles->solid : find_line_style_by_name("-", styles->styles, styles->entry_count);
    if (line->style != solid) {
        if (solid)
            retain_line_style(solid);
        free_line_style(line->style);
        line->style = solid;
    }
    line->pattern = SOLID_LINE_PATTERN;
    line->pixel_weight = width;
    line->weight = static_cast<float>(width);
    line->weight_units = SIZE_UNIT_PIXELS;
}

/* The clone made writable again after a driver may have kept it, with its
 * line colour changed to `color`. Answers the rendition to use. */
tt_net_rendition *recolor_frame_line(tt_net_rendition *c, uint32_t color)
{
    tt_display *display = c->display;
    if (c->reference_count > 1) {
        tt_net_rendition *copy = clone_net_rendition(c);
        free_net_rendition(c);
        c = copy;
    } else {
        c->serial = next_rendition_serial(display);
    }
    tt_line_rendition *line = c->line;
    if (line->reference_count > 1) {
        tt_line_rendition *copy = clone_line_rendition(c, line);
        release_line_rendition(line);
        c->line = line = copy;
    } else {
        line->serial = next_rendition_serial(display);
        // The derived parts cached on the line part follow its colour.
        release_face_rendition(line->cached_face);
        line->cached_face = nullptr;
        for (tt_line_rendition *&cached : line->cached_lines) {
            release_line_rendition(cached);
            cached = nullptr;
        }
    }
    line->color = color;
    return c;
}

} // namespace

void default_draw_window_frame(tt_net_rendition *rendition, const tt_pixel_rectangle *area, int32_t *margins,
                               int32_t measure_only)
{
    if (!rendition || !rendition->display || !area || !margins)
        return;
    if (window_drawing_interrupted(rendition->display))
        return;
    const int32_t f = window_frame_line_width(rendition->display);
    std::fill(margins, margins + 4, 2 * f);
    if (measure_only)
        return;

    const int32_t widen = 3 * f;
    const int32_t *clip = rendition->transform->unframed_rectangle;
    const float x0 = static_cast<float>(std::max(area->left, clip[0] - widen));
    const float x1 = static_cast<float>(std::min(area->right, clip[1] + widen));
    const float y0 = static_cast<float>(std::max(area->bottom, clip[2] - widen));
    const float y1 = static_cast<float>(std::min(area->top, clip[3] + widen));

    tt_net_rendition *c = clone_net_rendition(rendition);
    own_frame_line(c, f);
    if (c->options->anti_alias & ANTI_ALIAS_LINES) {
        // Smoothed frame lines would blur into the window beside them.
        c = modify_options_rendition(c);  // one holder: the part is cloned in place
        c->options->anti_alias = static_cast<uint16_t>(c->options->anti_alias & ~ANTI_ALIAS_LINES);
    }
    if (rendition->extent->pattern != WINDOW_PATTERN_CLEAR)
        draw_frame_line(c, x0, x1, y0, y1);
    c = recolor_frame_line(c, rendition->extent->window_contrast_color);
    const float inset = static_cast<float>(f);
    draw_frame_line(c, x0 + inset, x1 - inset, y0 + inset, y1 - inset);
    free_net_rendition(c);
}

namespace {

/* The standard action of the frame slot. */
struct window_frame_registration {
    window_frame_registration()
    {
        set_standard_action(&tt_driver_actions::draw_window_frame, &default_draw_window_frame);
    }
} const window_frame_registration_instance;

} // namespace
