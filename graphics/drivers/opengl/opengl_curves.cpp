/*
 * opengl_curves.cpp - the OpenGL driver's NURBS curves (see
 * opengl_solids.h).
 *
 * A curve whose tessellation does not depend on the view is drawn as a GL
 * line strip through the polyline kept on the item (made on the first
 * draw and reused until the curve changes), ended by its last point as a
 * GL point, as every 3D polyline of the driver is. With view-dependent
 * curves GLU's NURBS renderer samples the curve against the view itself.
 * Trimmed curves, high degrees, styled, wide or anti-aliased lines and too
 * many cutting planes go to the standard action.
 */
#include <GL/glu.h>

#include <vector>

#include "attributes/attribute_words.h"
#include "database/geometry_records.h"
#include "draw/bezier_forms.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_solids.h"
#include "update/display.h"

namespace {

/* GL draws curves up to this degree; higher ones go to the standard action. */
constexpr int32_t LARGEST_GL_DEGREE = 6;

bool view_dependent(const tt_net_rendition *rendition)
{
    return rendition->geometry && rendition->geometry->nurbs_view_dependent;
}

bool antialiasing_asked(const tt_net_rendition *rendition)
{
    return rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES);
}

/* Whether GL draws the curve; `sets` takes the cutting-plane sets. */
bool drawn_by_gl(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_nurbs_curve *curve,
                 const tt_plane_list **sets)
{
    if (curve->degree > LARGEST_GL_DEGREE || curve->start > 0.0f || curve->end < 1.0f || antialiasing_asked(rendition))
        return false;
    const tt_line_rendition *line = rendition->line;
    if (!line || !opengl_line_style_drawable(gl, line))
        return false;
    // The width, the caps and joins of wide lines, as for 3D polylines.
    if (!opengl_3d_line_drawable(gl, rendition, line, opengl_line_pixels(rendition, line)))
        return false;
    return opengl_route_primitive(gl, rendition, sets) == opengl_route::draw;
}

/* The line state of 3D polylines, without anti-aliasing (anti-aliased
 * curves never reach GL). */
void prepare_line_state(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    opengl_prepare_lighting(gl);
    gl->line_identity = -1;
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));
    gl->functions.set_line_state(gl, rendition, rendition->line);
    gl->face_identity = -1;
    if (gl->line_smoothing) {
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
}

void draw_tessellation(tt_opengl_data *gl, tt_net_rendition *rendition, tt_nurbs_curve *curve,
                       const tt_plane_list *sets)
{
    tt_polyline polyline;
    if (!nurbs_curve_polyline(rendition, curve, &polyline))
        return;  // nothing to draw
    opengl_plane_passes(gl, sets, false, [&] {
        opengl_count(rendition, STATISTIC_3D_LINES, polyline.point_count);
        glBegin(GL_LINE_STRIP);
        for (int32_t i = 0; i < polyline.point_count; ++i)
            glVertex3fv(polyline.points + 3 * i);
        glEnd();
        glBegin(GL_POINTS);
        glVertex3fv(polyline.points + 3 * (polyline.point_count - 1));
        glEnd();
    });
    release_nurbs_curve_polyline(&polyline);
}

void draw_through_glu(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_nurbs_curve *curve,
                      const tt_plane_list *sets)
{
    const int32_t count = curve->control_point_count;
    const int32_t order = curve->degree + 1;
    // GLU needs more control points than the degree and a curve of one
    // span at least; such a curve has no points to draw.
    if (!gl->nurbs || !curve->control_points || curve->degree < 1 || count < order)
        return;
    const int32_t knot_count = count + order;
    std::vector<float> knots;
    if (curve->knots) {
        knots.assign(curve->knots, curve->knots + knot_count);
    } else {
        knots.resize(static_cast<size_t>(knot_count));
        for (int32_t i = 0; i < knot_count; ++i)
            knots[static_cast<size_t>(i)] = static_cast<float>(i);
    }
    for (int32_t i = 1; i < knot_count; ++i)
        if (knots[static_cast<size_t>(i)] < knots[static_cast<size_t>(i - 1)])
            return;  // knots out of order: no curve
    std::vector<float> points;
    int32_t stride = 3;
    GLenum type = GL_MAP1_VERTEX_3;
    if (curve->weights) {
        stride = 4;
        type = GL_MAP1_VERTEX_4;
        points.resize(static_cast<size_t>(count) * 4);
        for (int32_t i = 0; i < count; ++i) {
            const float w = curve->weights[i];
            for (int32_t c = 0; c < 3; ++c)
                points[static_cast<size_t>(4 * i + c)] = curve->control_points[3 * i + c] * w;
            points[static_cast<size_t>(4 * i + 3)] = w;
        }
    } else {
        points.assign(curve->control_points, curve->control_points + 3 * count);
    }
    opengl_plane_passes(gl, sets, false, [&] {
        opengl_count(rendition, STATISTIC_ANALYTICS, 1);
        gluBeginCurve(gl->nurbs);
        gluNurbsCurve(gl->nurbs, knot_count, knots.data(), stride, points.data(), order, type);
        gluEndCurve(gl->nurbs);
    });
}

} // namespace

void opengl_draw_3d_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !item)
        return;
    if (item->type != TYPE_NURBS_CURVE) {
        standard_driver_actions().draw_3d_nurbs_curve(rendition, item);
        return;
    }
    auto *curve = reinterpret_cast<tt_nurbs_curve *>(item);
    if (curve->control_point_count <= 0)
        return;
    const tt_plane_list *sets = nullptr;
    if (!gl->compiling_line_list) {
        if (!drawn_by_gl(gl, rendition, curve, &sets)) {
            standard_driver_actions().draw_3d_nurbs_curve(rendition, item);
            return;
        }
        prepare_line_state(gl, rendition);
    }
    if (view_dependent(rendition))
        draw_through_glu(gl, rendition, curve, sets);
    else
        draw_tessellation(gl, rendition, curve, sets);
}
