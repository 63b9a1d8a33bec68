/*
 * opengl_polylines.cpp - the OpenGL driver's 3D lines and polylines:
 * vertices go to GL in world coordinates under the 3D state. When segment
 * drawing sets the run flag of tt_opengl_data, one call draws the given
 * item and every item of the same kind after it in the segment's list, so
 * that a segment of many polylines costs one preparation. What GL lines
 * cannot reproduce goes to the standard action, item by item.
 *
 * GL leaves out the last pixel of a line: every polyline (and every line)
 * ends with its last point drawn as a GL point.
 */
#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "draw/styled_polyline.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"

namespace {

/* Style flags GL line stipples cannot reproduce. */
constexpr uint32_t STYLE_NOT_FOR_GL = 0x62BFF8;
constexpr uint32_t LINE_MODIFIERS =
    LINE_MODIFIER_START_CAP | LINE_MODIFIER_END_CAP | LINE_MODIFIER_JOIN | LINE_MODIFIER_DASH_CAP;

/* Calls `each` for `item` and, when segment drawing asked for runs, for
 * every live item of the same kind following it in the list. */
template <typename Each>
void for_each_of_run(const tt_opengl_data *gl, tt_object_header *item, Each &&each)
{
    const uint8_t kind = item->type;
    for (tt_object_header *at = item; at && at->type == kind; at = at->next) {
        if (!(at->flags & OBJECT_DELETED))
            each(at);
        if (!gl->segment_run)
            break;
    }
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

void end_point_smoothing(bool antialiased, bool before)
{
    if (!antialiased)
        return;
    if (before) {
        glEnable(GL_POINT_SMOOTH);
        glPointSize(1.0f);
    } else {
        glDisable(GL_POINT_SMOOTH);
    }
}

/* The GL blocks of a line or polyline run: lines as one GL_LINES block
 * and their second points as one GL_POINTS block; each polyline as a
 * GL_LINE_STRIP and its last point as GL_POINTS (GL leaves the last pixel
 * of a line out). */
void record_line_vertices(const tt_opengl_data *gl, tt_object_header *item, bool antialiased)
{
    if (item->type == TYPE_LINE) {
        glBegin(GL_LINES);
        for_each_of_run(gl, item, [&](tt_object_header *at) {
            const auto *polyline = reinterpret_cast<const tt_polyline *>(at);
            if (polyline->point_count >= 2 && polyline->points) {
                glVertex3fv(polyline->points);
                glVertex3fv(polyline->points + 3);
            }
        });
        glEnd();
        end_point_smoothing(antialiased, true);
        glBegin(GL_POINTS);
        for_each_of_run(gl, item, [&](tt_object_header *at) {
            const auto *polyline = reinterpret_cast<const tt_polyline *>(at);
            if (polyline->point_count >= 2 && polyline->points)
                glVertex3fv(polyline->points + 3);
        });
        glEnd();
        end_point_smoothing(antialiased, false);
        return;
    }
    for_each_of_run(gl, item, [&](tt_object_header *at) {
        const auto *polyline = reinterpret_cast<const tt_polyline *>(at);
        if (polyline->point_count <= 0 || !polyline->points)
            return;
        glBegin(GL_LINE_STRIP);
        for (int32_t i = 0; i < polyline->point_count; ++i)
            glVertex3fv(polyline->points + 3 * i);
        glEnd();
        end_point_smoothing(antialiased, true);
        glBegin(GL_POINTS);
        glVertex3fv(polyline->points + 3 * (polyline->point_count - 1));
        glEnd();
        end_point_smoothing(antialiased, false);
    });
}

} // namespace

bool opengl_line_style_drawable(const tt_opengl_data *gl, const tt_line_rendition *line)
{
    const tt_line_style *style = line ? line->style : nullptr;
    return !(style && !(style->flags & LINE_STYLE_SOLID) &&
             (driver_config_bit(gl->config, XBIT_BAD_PATTERNED_LINES) || !(style->flags & LINE_STYLE_MASK_16) ||
              (style->flags & STYLE_NOT_FOR_GL)));
}

bool opengl_3d_line_drawable(const tt_opengl_data *gl, const tt_net_rendition *rendition,
                             const tt_line_rendition *line, int32_t weight)
{
    if (!line || !opengl_line_style_drawable(gl, line) || weight > 2)
        return false;
    if (weight >= 2 && (line->pattern & LINE_MODIFIERS))
        return false;
    const bool asked = rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
    return !(asked && weight == 1 && rendition->display->device.anti_alias == 0);
}

void opengl_draw_3d_polyline(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !item)
        return;
    if (item->type != TYPE_LINE && item->type != TYPE_POLYLINE) {
        standard_driver_actions().draw_3d_polyline(rendition, item);
        return;
    }
    if (gl->compiling_line_list) {
        // A segment's line list records the vertices alone: the state,
        // the clip planes and the counts come with each replay.
        record_line_vertices(gl, item, false);
        return;
    }
    const tt_line_rendition *line = rendition->line;
    const int32_t weight = opengl_line_pixels(rendition, line);
    const tt_plane_list *sets = nullptr;
    if (!opengl_3d_line_drawable(gl, rendition, line, weight) ||
        opengl_route_primitive(gl, rendition, &sets) != opengl_route::draw) {
        for_each_of_run(gl, item, [&](tt_object_header *at) { standard_driver_actions().draw_3d_polyline(rendition, at); });
        return;
    }

    const bool antialiased =
        rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES) && weight == 1;
    opengl_prepare_lighting(gl);
    gl->line_identity = -1;
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition) || antialiased);
    gl->functions.set_line_state(gl, rendition, rendition->line);
    gl->face_identity = -1;
    line_smoothing(gl, antialiased);

    for_each_of_run(gl, item, [&](tt_object_header *at) {
        const auto *polyline = reinterpret_cast<const tt_polyline *>(at);
        if (polyline->point_count > 0)
            opengl_count(rendition, STATISTIC_3D_LINES, polyline->point_count - 1);
    });

    opengl_plane_passes(gl, sets, false, [&] { record_line_vertices(gl, item, antialiased); });
}

void opengl_install_3d_line_actions(tt_driver_actions *actions)
{
    actions->draw_3d_polyline = opengl_draw_3d_polyline;
    actions->draw_3d_polygon = opengl_draw_3d_polygon;
    actions->draw_quick_moves = opengl_draw_quick_moves;
    actions->undraw_quick_moves = opengl_undraw_quick_moves;
    actions->draw_dc_dots = opengl_draw_dc_dots;
    actions->draw_dc_colorized_dots = opengl_draw_dc_colorized_dots;
    actions->clear_depth_rectangle = opengl_clear_depth_rectangle;
}
