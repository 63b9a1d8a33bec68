/*
 * opengl_dc_lines.cpp - the OpenGL driver's device-coordinate polylines:
 * thin solid or simply patterned lines drawn as GL lines, everything GL
 * lines cannot reproduce (wide lines, caps and joins, complex patterns, or
 * anti-aliased lines the device cannot smooth) handed unchanged to the
 * standard actions, which come back with triangles and thin pieces.
 *
 * GL line rasterisation leaves out the last pixel of a line; every
 * polyline therefore ends with its last point drawn as a GL point, so a
 * line from x0 to x1 sets |x1 - x0| + 1 pixels and a one-point polyline
 * sets exactly one.
 */
#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/driver_configs.h"
#include "draw/clipped_drawing.h"
#include "draw/statistics_overlay.h"
#include "draw/styled_polyline.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"

namespace {

/* Style flags GL line stipples cannot reproduce. */
constexpr uint32_t STYLE_NOT_FOR_GL = 0x62BFF8;
constexpr uint32_t LINE_MODIFIERS =
    LINE_MODIFIER_START_CAP | LINE_MODIFIER_END_CAP | LINE_MODIFIER_JOIN | LINE_MODIFIER_DASH_CAP;

/* Whether GL draws the line part at this weight (gates 1 to 3). */
bool gl_draws_line(const tt_opengl_data *gl, const tt_line_rendition *line, int32_t weight)
{
    const tt_line_style *style = line->style;
    if (style && !(style->flags & LINE_STYLE_SOLID) &&
        (driver_config_bit(gl->config, XBIT_BAD_PATTERNED_LINES) || !(style->flags & LINE_STYLE_MASK_16) ||
         (style->flags & STYLE_NOT_FOR_GL)))
        return false;
    if (weight > gl->largest_dc_line_width)
        return false;
    return !(weight >= 2 && (line->pattern & LINE_MODIFIERS));
}

bool antialiased_lines_asked(const tt_net_rendition *rendition)
{
    return rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
}

void line_smoothing(tt_opengl_data *gl, bool on)
{
    if (on && !gl->line_smoothing) {
        glEnable(GL_LINE_SMOOTH);
        gl->line_smoothing = 1;
    } else if (!on && gl->line_smoothing) {
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
}

/* Steps 3 to 8 of the preparation and the line state. */
void prepare_lines(tt_opengl_data *gl, tt_net_rendition *rendition, bool antialiased)
{
    opengl_prepare_lighting(gl);
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition) || antialiased);
    gl->functions.set_line_state(gl, rendition, rendition->line);
    // The line's colour is in force now, not the face part's.
    gl->face_identity = -1;
}

/* The end points GL leaves out, smoothed like the line. */
template <typename Points>
void end_points(bool antialiased, Points &&points)
{
    if (antialiased) {
        glEnable(GL_POINT_SMOOTH);
        glPointSize(1.0f);
    }
    glBegin(GL_POINTS);
    points();
    glEnd();
    if (antialiased)
        glDisable(GL_POINT_SMOOTH);
}

} // namespace

void opengl_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || (count != 0 && !points))
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = opengl_line_pixels(rendition, line);
    const bool asked = antialiased_lines_asked(rendition);
    if (!line || !gl_draws_line(gl, line, weight) ||
        (asked && weight == 1 && rendition->display->device.anti_alias == 0)) {
        standard_driver_actions().draw_dc_polyline(rendition, count, points);
        return;
    }
    const tt_plane_list *sets = nullptr;
    switch (opengl_route_primitive(gl, rendition, &sets)) {
    case opengl_route::clip_region:
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_REGION);
        return;
    case opengl_route::too_many_planes:
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_CUTTING_PLANES);
        return;
    case opengl_route::draw:
        break;
    }
    const bool antialiased = asked && weight == 1;
    prepare_lines(gl, rendition, antialiased);
    line_smoothing(gl, antialiased);

    opengl_plane_passes(gl, sets, true, [&] {
        if (count > 0) {
            opengl_count(rendition, STATISTIC_DC_LINES, count);
            glBegin(GL_LINE_STRIP);
            for (int32_t i = 0; i < count; ++i)
                opengl_dc_vertex(points[i]);
            glEnd();
            end_points(antialiased, [&] { opengl_dc_vertex(points[count - 1]); });
        } else {
            const int32_t segments = -count / 2;
            opengl_count(rendition, STATISTIC_DC_LINES, segments);
            glBegin(GL_LINES);
            for (int32_t i = 0; i < 2 * segments; ++i)
                opengl_dc_vertex(points[i]);
            glEnd();
            end_points(antialiased, [&] {
                for (int32_t i = 0; i < segments; ++i)
                    opengl_dc_vertex(points[2 * i + 1]);
            });
        }
    });
}

void opengl_draw_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || (count != 0 && (!points || !colors)))
        return;
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = opengl_line_pixels(rendition, line);
    if (!line || !gl_draws_line(gl, line, weight)) {
        standard_driver_actions().draw_dc_gouraud_polyline(rendition, count, points, colors);
        return;
    }
    const tt_plane_list *sets = nullptr;
    switch (opengl_route_primitive(gl, rendition, &sets)) {
    case opengl_route::clip_region:
        clip_draw_lines(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                        CLIP_REGION | CLIP_COLOR_PER_VERTEX);
        return;
    case opengl_route::too_many_planes:
        clip_draw_lines(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                        CLIP_CUTTING_PLANES | CLIP_COLOR_PER_VERTEX);
        return;
    case opengl_route::draw:
        break;
    }
    const bool antialiased = antialiased_lines_asked(rendition) && weight == 1;
    prepare_lines(gl, rendition, antialiased);
    opengl_shade_model(gl, GL_SMOOTH);
    line_smoothing(gl, antialiased);

    opengl_plane_passes(gl, sets, true, [&] {
        if (count > 0) {
            opengl_count(rendition, STATISTIC_DC_LINES, count);
            glBegin(GL_LINE_STRIP);
            for (int32_t i = 0; i < count; ++i) {
                opengl_vertex_colour(colors[i]);
                opengl_dc_vertex(points[i]);
            }
            glEnd();
            glBegin(GL_POINTS);
            opengl_dc_vertex(points[count - 1]);  // in the last colour, still current
            glEnd();
        } else {
            const int32_t segments = -count / 2;
            opengl_count(rendition, STATISTIC_DC_LINES, segments);
            glBegin(GL_LINES);
            for (int32_t i = 0; i < 2 * segments; ++i) {
                opengl_vertex_colour(colors[i]);
                opengl_dc_vertex(points[i]);
            }
            glEnd();
        }
    });
    opengl_record_colour(gl, OPENGL_UNKNOWN);
}
