/*
 * dc_line_primitives.cpp - the standard colorized and gouraud polylines,
 * dots and colorized dots (see dc_line_primitives.h).
 *
 * Relies on the net rendition, rgb_to_pixel, the clip-region edges of
 * draw/clipped_drawing and the line style records. Each segment or point
 * costs one clone of the rendition at most; the gathered points of the
 * clipped colorized dots are a vector of the call.
 */
#include "draw/dc_line_primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "attributes/line_styles.h"
#include "attributes/size_units.h"
#include "draw/clipped_drawing.h"
#include "update/device_units.h"
#include "draw/draw_services.h"
#include "draw/pixel_values.h"
#include "geometry/image.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// The values of device.color_mode that matter to display_color. Mapped and grey displays need the
// colour word converted; a word for any other mode, direct colour included, is passed on
// unchanged.
constexpr int32_t COLOR_MODE_MAPPED = 0;
constexpr int32_t COLOR_MODE_DIRECT = 1;
constexpr int32_t COLOR_MODE_GREY = 2;

/* The luminance weights of the grey levels: blue, green, red. */
constexpr float LUMINANCE_BLUE = 0.1875f, LUMINANCE_GREEN = 0.5f, LUMINANCE_RED = 0.3125f;
// 1/255 as a float, so that a channel byte of 255 becomes an intensity of about 1.0.
constexpr float BYTE_SCALE = 0.003921608f;

// Shifts 0, 8, 16 and 24 pick the blue, green, red and alpha bytes, so a colour word reads
// 0xAARRGGBB.
uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 0xff; }

// Dereferences without checking, so the rendition must have passed usable first.
const tt_driver_actions *table_of(const tt_net_rendition *r) { return r->display->actions; }

// The entry test of the public actions in this file. It covers the line part as well as the table,
// because the weight, style and colour are read from it further down without another test.
bool usable(const tt_net_rendition *r) { return r && r->display && r->display->actions && r->line; }

/* The line colour a colour word becomes on the display. */
uint32_t display_color(const tt_net_rendition *r, uint32_t color, int32_t mode)
{
    if (mode == COLOR_MODE_MAPPED) {
        // rgb_to_pixel takes its bytes in the order red, green, blue, the reverse of their order
        // by shift in the word.
        const uint8_t rgb[3] = {static_cast<uint8_t>(channel(color, 16)), static_cast<uint8_t>(channel(color, 8)),
                                static_cast<uint8_t>(channel(color, 0))};
        uint32_t pixels[DITHER_PIXEL_LIMIT];
        int32_t patterns[DITHER_PIXEL_LIMIT];
        rgb_to_pixel(rgb, r, pixels, patterns);
        // The call may fill several pixels with dither patterns, but a line carries one colour
        // value, so the first pixel stands for the whole mix.
        return pixels[0];
    }
    if (mode == COLOR_MODE_GREY) {
        // The three weights add up to 1, so white gives a luminance of about 1 and black gives 0.
        const float luminance = (LUMINANCE_BLUE * static_cast<float>(channel(color, 0)) * BYTE_SCALE +
                                 LUMINANCE_GREEN * static_cast<float>(channel(color, 8)) * BYTE_SCALE +
                                 LUMINANCE_RED * static_cast<float>(channel(color, 16)) * BYTE_SCALE);
        const auto levels = static_cast<float>(r->display->device.intensity_levels);
        // Taking 0.01 off keeps white within the range of levels: with 16 levels, white gives
        // 15.99 and is cut to 15, and pure red gives 0.3125 x 15.99 = 4.997, cut to 4. The lower
        // bound of 0 covers a level count of 0, where the product would be negative and could not
        // be converted to an unsigned value.
        return static_cast<uint32_t>(std::max(0.0f, luminance * (levels - 0.01f)));
    }
    return color;
}

/* A clone of `r` whose transform part has no clip region. */
tt_net_rendition *without_clip_region(tt_net_rendition *r)
{
    // The clone lets an action that has done its own clipping hand the result back to the table.
    // If the slot holds the standard action, that action then finds no region and does not clip
    // and hand on again without end. The caller's rendition keeps its region, and the caller frees
    // the clone.
    tt_net_rendition *c = clone_net_rendition(r);
    c = modify_transform_rendition(c);
    release_draw_clip_region(c->transform->clip_region);
    c->transform->clip_region = nullptr;
    return c;
}

bool inside_edges(const tt_plane_node *edges, const tt_dc_point &p)
{
    // A positive plane value means outside. A point exactly on an edge counts as inside, and an
    // empty edge list accepts every point.
    for (const tt_plane_node *e = edges; e; e = e->next)
        if (e->plane[0] * p.x + e->plane[1] * p.y + e->plane[2] * p.z + e->plane[3] > 0.0f)
            return false;
    return true;
}

/* The colour at parameter t of the way from c0 to c1 (alpha of c0). */
uint32_t color_at(uint32_t c0, uint32_t c1, float t)
{
    uint32_t out = c0 & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const auto from = static_cast<float>(channel(c0, shift));
        const float delta = static_cast<float>(channel(c1, shift)) - from;
        // The fraction is cut off, not rounded: halfway from 0 to 255 gives 127, and a quarter of
        // the way from 200 to 100 gives 175. The clamp below keeps a value from spilling into the
        // neighbouring channel.
        const auto value = static_cast<int32_t>(from + t * delta);
        out |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << shift;
    }
    return out;
}

/* The line weight of the rendition in pixels. */
int32_t line_weight(const tt_net_rendition *r)
{
    const tt_line_rendition *line = r->line;
    // A pixel weight of 0 or more takes precedence; a negative one means that the weight has to be
    // worked out from the value and its units.
    if (line->pixel_weight >= 0)
        return line->pixel_weight;
    // Units below SIZE_UNIT_OBJECT are treated as plain pixels. The result is rounded to the
    // nearest pixel, so 2.6 becomes 3.
    const int32_t kind = line->weight_units >= SIZE_UNIT_OBJECT ? line->weight_units : SIZE_UNIT_PIXELS;
    return static_cast<int32_t>(size_to_device_units(r, kind, line->weight, 1.0f, 0, nullptr) + 0.5f);
}

/* The gouraud clone: the line part with the solid style and weight 1 and,
 * for wide lines, a face part filled in the line colour at the line's
 * depth. */
tt_net_rendition *gouraud_rendition(tt_net_rendition *r, bool wide)
{
    // gouraud_segment cuts the dashes and builds the width itself, so the clone must carry
    // neither: a patterned style would break up each dash again, and a weight above 1 would send a
    // thin piece back through the wide path.
    tt_net_rendition *c = clone_net_rendition(r);
    c = modify_line_rendition(c);
    tt_line_style *solid = nullptr;
    // The solid style of the style table is preferred, then a lookup by the name "-". If neither
    // gives one, the line is left with a null style, which dash_lengths also treats as solid.
    if (const tt_line_style_rendition *styles = c->line_styles)
        solid = styles->solid ? styles->solid : find_line_style_by_name("-", styles->styles, styles->entry_count);
    // The new style is retained before the old one is given up, because both may be the same
    // record.
    if (solid)
        retain_line_style(solid);
    free_line_style(c->line->style);
    c->line->style = solid;
    c->line->pixel_weight = 1;
    c->line->weight = 1.0f;
    c->line->weight_units = SIZE_UNIT_PIXELS;
    if (wide) {
        // A wide segment is drawn as triangles, so it is the face part, not the line part, that
        // decides how it looks.
        c = modify_face_rendition(c);
        c->face->front_color = c->face->back_color = c->line->color;
        c->face->second_front_color = c->face->second_back_color = c->line->color;
        c->face->pattern = 0;
        c->face->drawing_mode = FACE_DRAW_FACES;
        c = modify_transform_rendition(c);
        c->transform->face_displacement = 0.0f;
    }
    return c;
}

/* The "on" lengths and gaps of a patterned style's first element, in
 * whole pixels of at least 1 (empty for a solid style). */
std::vector<float> dash_lengths(const tt_net_rendition *r)
{
    std::vector<float> lengths;
    const tt_line_style *style = r->line->style;
    if (!style || (style->flags & LINE_STYLE_SOLID) || !style->elements)
        return lengths;
    const tt_line_style_element *e = style->elements;
    // The display's pattern scale applies unless the style has absolute lengths or the scale is
    // not positive.
    const float scale = (style->flags & LINE_STYLE_ABSOLUTE_LENGTH) || r->display->device.line_pattern_scale <= 0.0f
                            ? 1.0f
                            : r->display->device.line_pattern_scale;
    // Negative entries are skipped. The others are scaled and cut to whole pixels: 3 at a scale of
    // 1.5 gives 4, and 0 gives 1. The minimum of 1 also guarantees that the walk in
    // gouraud_segment moves forward at every step.
    for (int32_t k = 0; k < e->sequence_count; ++k)
        if (e->sequence[k] >= 0)
            lengths.push_back(std::max(std::trunc(static_cast<float>(e->sequence[k]) * scale), 1.0f));
    return lengths;
}

/* A quad of width 2 hw from a to b, the colours of each end on its
 * corners, as two gouraud triangles. */
void gouraud_quad(tt_net_rendition *r, const tt_dc_point &a, const tt_dc_point &b, uint32_t ca, uint32_t cb,
                  float hw)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::hypot(dx, dy);
    // Without a length there is no direction to set the width across, so a wide segment with equal
    // ends draws nothing.
    if (length == 0.0f)
        return;
    // The direction turned by 90 degrees and scaled to half the width. From (0,0) to (10,0) with
    // hw 2 it is (0,2), so the corners lie at y = 2 and y = -2.
    const float nx = -dy / length * hw, ny = dx / length * hw;
    const tt_dc_point corners[6] = {
        {a.x + nx, a.y + ny, a.z}, {a.x - nx, a.y - ny, a.z}, {b.x - nx, b.y - ny, b.z},
        {a.x + nx, a.y + ny, a.z}, {b.x - nx, b.y - ny, b.z}, {b.x + nx, b.y + ny, b.z},
    };
    // The colours follow the corner order: both triangles share the diagonal from a's first corner
    // to b's second, and each corner takes the colour of the end it belongs to.
    const uint32_t colors[6] = {ca, ca, cb, ca, cb, cb};
    table_of(r)->draw_dc_gouraud_polytriangle(r, -6, corners, colors);
}

/* A thin solid gouraud segment: cut to the clip region and handed on. */
void thin_solid_segment(tt_net_rendition *r, const tt_dc_point *p, const uint32_t *colors)
{
    const tt_driver_actions *table = table_of(r);
    tt_draw_clip_region *region = r->transform->clip_region;
    if (!region) {
        // Calling the standard action from here would lead through gouraud_segment straight back
        // to this point, so the segment is handed on only when the table holds a different
        // routine.
        if (table->draw_dc_gouraud_polyline != &default_draw_dc_gouraud_polyline)
            table->draw_dc_gouraud_polyline(r, 2, p, colors);
        return;
    }
    // The bounds are ordered x low, x high, y low, y high. A segment with both ends beyond the
    // same side is dropped before any edge list is built.
    const float *box = region->bounds;
    const tt_dc_point &s = p[0], &e = p[1];
    if ((s.x < box[0] && e.x < box[0]) || (s.x > box[1] && e.x > box[1]) || (s.y < box[2] && e.y < box[2]) ||
        (s.y > box[3] && e.y > box[3]))
        return;
    // The visible part is kept as a range of the segment's parameter, and each edge can only
    // narrow it. With fs = 2 and fe = -6 the start is outside and t0 rises to 2/8 = 0.25; with fs
    // = -3 and fe = 1 the end is outside and t1 falls to 0.75. The signs differ in both cases, so
    // the divisor is not 0.
    float t0 = 0.0f, t1 = 1.0f;
    for (const tt_plane_node *edge = build_clip_region_edges(region); edge; edge = edge->next) {
        const float *f = edge->plane;
        const float fs = f[0] * s.x + f[1] * s.y + f[2] * s.z + f[3];
        const float fe = f[0] * e.x + f[1] * e.y + f[2] * e.z + f[3];
        if (fs > 0.0f && fe > 0.0f)
            return;
        if (fs > 0.0f)
            t0 = std::max(t0, fs / (fs - fe));
        else if (fe > 0.0f)
            t1 = std::min(t1, fs / (fs - fe));
        if (t0 >= t1)
            return;
    }
    auto at = [&](float t) {
        return tt_dc_point{s.x + t * (e.x - s.x), s.y + t * (e.y - s.y), s.z + t * (e.z - s.z)};
    };
    const tt_dc_point cut[2] = {at(t0), at(t1)};
    // The colours are taken at the same parameters as the points, so clipping does not shift the
    // gradient along the line.
    const uint32_t cut_colors[2] = {color_at(colors[0], colors[1], t0), color_at(colors[0], colors[1], t1)};
    tt_net_rendition *c = without_clip_region(r);
    table_of(c)->draw_dc_gouraud_polyline(c, 2, cut, cut_colors);
    free_net_rendition(c);
}

/* One gouraud segment from p[0] to p[1] with colours c[0], c[1]. */
void gouraud_segment(tt_net_rendition *rendition, const tt_dc_point *p, const uint32_t *c)
{
    // Weight and dashes are read from the caller's rendition, since the clone has already been set
    // to weight 1 and a solid style.
    const int32_t weight = line_weight(rendition);
    const bool wide = weight >= 2;
    tt_net_rendition *r = gouraud_rendition(rendition, wide);
    const std::vector<float> dashes = dash_lengths(rendition);
    const tt_dc_point &s = p[0], &e = p[1];
    const float length = std::hypot(e.x - s.x, e.y - s.y);
    const float hw = static_cast<float>(weight) / 2.0f;
    if (dashes.empty()) {
        if (wide)
            gouraud_quad(r, s, e, c[0], c[1], hw);
        else
            thin_solid_segment(r, p, c);
        free_net_rendition(r);
        return;
    }
    auto point_at = [&](float u) {
        const float t = length > 0.0f ? u / length : 0.0f;
        return tt_dc_point{s.x + t * (e.x - s.x), s.y + t * (e.y - s.y), s.z + t * (e.z - s.z)};
    };
    auto color_at_u = [&](float u) { return color_at(c[0], c[1], length > 0.0f ? u / length : 0.0f); };
    float u = 0.0f;
    // Even entries are drawn and odd ones are gaps. A length of 10 with dashes 4 and 2 draws 0 to
    // 4, skips to 6 and draws 6 to 10. The walk starts at 0 for each segment, so the pattern
    // begins afresh at every vertex of a polyline. A segment of length 0 gets one pass, which lets
    // a thin line still hand on its point.
    for (size_t k = 0; u < length || (length == 0.0f && k == 0); k = (k + 1) % dashes.size()) {
        const float end = u + dashes[k];
        if (k % 2 == 0) {
            // A dash that reaches or passes the end is cut there, using the exact end point and
            // colour instead of interpolated ones.
            const bool last = end >= length;
            const tt_dc_point ends[2] = {point_at(u), last ? e : point_at(end)};
            const uint32_t colors[2] = {color_at_u(u), last ? c[1] : color_at_u(end)};
            if (wide)
                gouraud_quad(r, ends[0], ends[1], colors[0], colors[1], hw);
            else
                table_of(r)->draw_dc_gouraud_polyline(r, 2, ends, colors);
        }
        u = end;
        if (length == 0.0f)
            break;
    }
    free_net_rendition(r);
}

} // namespace

void default_draw_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                        const uint32_t *colors, int32_t single)
{
    if (!usable(rendition) || !points || !colors)
        return;
    tt_display *display = rendition->display;
    const int32_t mode = display->device.color_mode;
    // A positive count is a connected chain, so 5 points make 4 segments. A negative one gives
    // separate pairs, so -6 makes 3 segments, and an odd point left over is ignored. Counts of 0
    // and 1 draw nothing.
    const bool separate = count <= 0;
    const int32_t segments = separate ? -count / 2 : count - 1;
    for (int32_t i = 0; i < segments; ++i) {
        const tt_dc_point *pair = separate ? points + 2 * i : points + i;
        // There is one colour per segment, not per point; a nonzero `single` uses the first colour
        // for all of them.
        const uint32_t color = colors[single ? 0 : i];
        // Each segment gets its own clone to hold its colour, which leaves the caller's line part
        // untouched.
        tt_net_rendition *c = clone_net_rendition(rendition);
        c = modify_line_rendition(c);
        c->line->color = display_color(c, color, mode);
        table_of(c)->draw_dc_polyline(c, 2, pair);
        free_net_rendition(c);
    }
}

void default_draw_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const uint32_t *colors)
{
    if (!usable(rendition) || !points || !colors)
        return;
    if (count == 2) {
        gouraud_segment(rendition, points, colors);
        return;
    }
    if (count > 2) {
        // Colours here belong to points, so neighbouring segments share the colour at their common
        // vertex and the gradient runs on across it.
        for (int32_t i = 0; i + 1 < count; ++i)
            default_draw_dc_gouraud_polyline(rendition, 2, points + i, colors + i);
        return;
    }
    // Separate pairs step through points and colours two at a time; counts of 0 and 1 give no
    // passes.
    for (int32_t i = 0; i < -count / 2; ++i)
        default_draw_dc_gouraud_polyline(rendition, 2, points + 2 * i, colors + 2 * i);
}

void default_draw_dc_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!usable(rendition) || !points || count <= 0)
        return;
    tt_draw_clip_region *region = rendition->transform->clip_region;
    if (!region) {
        for (int32_t i = 0; i < count; ++i) {
            // A dot is a polyline whose two ends coincide, so it takes its look from the line part
            // of the rendition.
            const tt_dc_point dot[2] = {points[i], points[i]};
            table_of(rendition)->draw_dc_polyline(rendition, 2, dot);
        }
        return;
    }
    const tt_plane_node *edges = build_clip_region_edges(region);
    // Points that pass go back to the table one by one without a region; the standard action then
    // takes the unclipped branch above.
    tt_net_rendition *c = without_clip_region(rendition);
    for (int32_t i = 0; i < count; ++i)
        if (inside_edges(edges, points[i]))
            table_of(c)->draw_dc_dots(c, 1, points + i);
    free_net_rendition(c);
}

void default_draw_dc_colorized_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                    const uint32_t *colors, int32_t single)
{
    if (!usable(rendition) || !points || !colors || count <= 0)
        return;
    tt_draw_clip_region *region = rendition->transform->clip_region;
    if (!region) {
        for (int32_t i = 0; i < count; ++i) {
            // Each dot becomes an image of one pixel, with the same point as both corners. The row
            // is the address of this local word, so it is valid only during the call.
            const uint32_t pixel = colors[single ? 0 : i];
            const void *row = &pixel;
            table_of(rendition)->draw_dc_image(rendition, points + i, points + i, 0, IMAGE_BGRA,
                                               static_cast<int32_t>(sizeof pixel), &row, nullptr, nullptr, nullptr);
        }
        return;
    }
    const tt_plane_node *edges = build_clip_region_edges(region);
    // Points and colours are gathered side by side so that their indices still match after points
    // are dropped. With `single` the colour list stays empty and the caller's own array is passed
    // on.
    std::vector<tt_dc_point> inside;
    std::vector<uint32_t> inside_colors;
    for (int32_t i = 0; i < count; ++i) {
        if (!inside_edges(edges, points[i]))
            continue;
        inside.push_back(points[i]);
        if (!single)
            inside_colors.push_back(colors[i]);
    }
    // Returning here saves the clone when every point was clipped away.
    if (inside.empty())
        return;
    tt_net_rendition *c = without_clip_region(rendition);
    table_of(c)->draw_dc_colorized_dots(c, static_cast<int32_t>(inside.size()), inside.data(),
                                        single ? colors : inside_colors.data(), single);
    free_net_rendition(c);
}

namespace {

/* The standard actions of the colorized, gouraud and dotted slots. */
struct dc_line_primitive_registration {
    // The constructor of the constant below runs during static initialisation, so
    // set_standard_action must not depend on objects that another source file constructs in that
    // phase, whose order is not fixed.
    dc_line_primitive_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_colorized_polyline, &default_draw_dc_colorized_polyline);
        set_standard_action(&tt_driver_actions::draw_dc_gouraud_polyline, &default_draw_dc_gouraud_polyline);
        set_standard_action(&tt_driver_actions::draw_dc_dots, &default_draw_dc_dots);
        set_standard_action(&tt_driver_actions::draw_dc_colorized_dots, &default_draw_dc_colorized_dots);
    }
} const dc_line_primitive_registration_instance;

} // namespace
