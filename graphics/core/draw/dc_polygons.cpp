/*
 * dc_polygons.cpp - the standard device-coordinate polygon and face actions
 * (see dc_polygons.h).
 *
 * The triangulator works on a copy of the points whose depth is scaled by
 * k = the display's vertical pixel count / the transform part's depth
 * scale, so that depth counts about as much as x and y when it chooses
 * among near-degenerate triangles. A triangle's corner that is one of the
 * caller's points is handed on as the caller gave it; only a vertex the
 * triangulator makes at a crossing has its depth scaled back.
 */
#include "draw/dc_polygons.h"

#include <cstring>

#include "update/fan_out.h"
#include "geometry/face_triangulator.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_DC_POLYTRIANGLE = 55;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_POLYTRIANGLE = 56;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

/* The single-colour flag every colorized triangle goes out with. */
constexpr int32_t ONE_COLOR_FOR_ALL = -1;

using tt_dc_points_routine = void (*)(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
using tt_dc_colorized_points_routine = void (*)(tt_net_rendition *rendition, int32_t count,
                                                const tt_dc_point *points, const uint32_t *colors, int32_t single);

template <typename Routine>
Routine bound(const tt_net_rendition *rendition, int32_t point)
{
    return reinterpret_cast<Routine>(bound_single_primitive(rendition, point));
}

/* What the per-triangle routine needs. */
struct tt_triangulation_context {
    tt_net_rendition *rendition;
    const tt_dc_point *points;  // the caller's points
    int32_t count;
    const uint32_t *color;      // colorized form only, else null
    float inverse_depth_factor;
};

/* A corner of a triangle: the caller's point, or a made vertex with its
 * depth scaled back. */
tt_dc_point corner(const tt_triangulation_context &c, const tt_sweep_vertex *v)
{
    if (v->index >= 0 && v->index < c.count)
        return c.points[v->index];
    return tt_dc_point{v->x, v->y, v->z * c.inverse_depth_factor};
}

void emit_triangle(void *data, int32_t, const tt_sweep_vertex *a, const tt_sweep_vertex *b, const tt_sweep_vertex *c,
                   int32_t, int32_t, int32_t, const tt_sweep_origin *, const tt_sweep_origin *,
                   const tt_sweep_origin *)
{
    const auto &context = *static_cast<const tt_triangulation_context *>(data);
    const tt_dc_point triangle[3] = {corner(context, a), corner(context, b), corner(context, c)};
    tt_net_rendition *r = context.rendition;
    if (context.color) {
        if (auto routine = bound<tt_dc_colorized_points_routine>(r, CALLBACK_DRAW_DC_COLORIZED_POLYTRIANGLE))
            routine(r, 3, triangle, context.color, ONE_COLOR_FOR_ALL);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_COLORIZED_TRIANGLE))
            fan_out_3d_colorized_polytriangle(r, 3, triangle, context.color, ONE_COLOR_FOR_ALL);
        else if (r->display && r->display->actions)
            r->display->actions->draw_dc_colorized_polytriangle(r, 3, triangle, context.color, ONE_COLOR_FOR_ALL);
        return;
    }
    if (auto routine = bound<tt_dc_points_routine>(r, CALLBACK_DRAW_DC_POLYTRIANGLE))
        routine(r, 3, triangle);
    else if (bound_single_primitive(r, CALLBACK_DRAW_DC_TRIANGLE))
        fan_out_3d_polytriangle(r, 3, triangle);
    else if (r->display && r->display->actions)
        r->display->actions->draw_dc_polytriangle(r, 3, triangle);
}

/* The depth factor of the rendition: the display's vertical pixel count
 * over the transform part's depth scale; 1 when either is not positive. */
float depth_factor(const tt_net_rendition *rendition)
{
    const tt_display *display = rendition->display;
    const tt_transform_rendition *t = rendition->transform;
    const float pixels = display ? static_cast<float>(display->device.pixels[1]) : 0.0f;
    const float scale = t ? t->depth_scale : 0.0f;
    if (!(pixels > 0.0f) || !(scale > 0.0f))
        return 1.0f;
    return pixels / scale;
}

/* Working memory of one polygon: on the stack for small ones, from the
 * pool above DC_POLYGON_STACK_POINTS, given back on every way out. */
class polygon_scratch {
public:
    explicit polygon_scratch(int32_t count) : count_(count)
    {
        if (count <= DC_POLYGON_STACK_POINTS) {
            points_ = stack_points_;
            faces_ = stack_faces_;
        } else {
            points_ = static_cast<float *>(pool_alloc(point_bytes()));
            faces_ = static_cast<int32_t *>(pool_alloc(face_bytes()));
        }
    }
    ~polygon_scratch()
    {
        if (points_ != stack_points_) {
            pool_free(point_bytes(), points_);
            pool_free(face_bytes(), faces_);
        }
    }
    polygon_scratch(const polygon_scratch &) = delete;
    polygon_scratch &operator=(const polygon_scratch &) = delete;

    float *points() { return points_; }
    int32_t *faces() { return faces_; }

private:
    size_t point_bytes() const { return static_cast<size_t>(count_) * 3 * sizeof(float); }
    size_t face_bytes() const { return (static_cast<size_t>(count_) + 1) * sizeof(int32_t); }

    int32_t count_;
    float *points_ = nullptr;
    int32_t *faces_ = nullptr;
    float stack_points_[DC_POLYGON_STACK_POINTS * 3];
    int32_t stack_faces_[DC_POLYGON_STACK_POINTS + 1];
};

void triangulate_and_draw(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                          const uint32_t *color)
{
    if (!rendition || !points || count < 3)
        return;
    const float k = depth_factor(rendition);
    polygon_scratch scratch(count);
    float *scaled = scratch.points();
    int32_t *face = scratch.faces();
    face[0] = count;
    for (int32_t i = 0; i < count; ++i) {
        scaled[3 * i] = points[i].x;
        scaled[3 * i + 1] = points[i].y;
        scaled[3 * i + 2] = points[i].z * k;
        face[i + 1] = i;
    }
    tt_triangulation_context context{rendition, points, count, color, 1.0f / k};
    triangulate_face(face, scaled, nullptr, face + count + 1, emit_triangle, &context);
}

} // namespace

void default_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    triangulate_and_draw(rendition, count, points, nullptr);
}

void default_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       uint32_t color)
{
    triangulate_and_draw(rendition, count, points, &color);
}

tt_net_rendition *edge_outline_rendition(tt_net_rendition *rendition)
{
    if (rendition->line == rendition->edge) {
        ++rendition->reference_count;
        return rendition;
    }
    tt_net_rendition *outline = clone_net_rendition(rendition);
    ++outline->edge->reference_count;
    release_line_rendition(outline->line);
    outline->line = outline->edge;
    return outline;
}

void draw_dc_polyline_or_callback(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!rendition || !points || count < 2)
        return;
    if (auto routine = bound<tt_dc_points_routine>(rendition, CALLBACK_DRAW_DC_POLYLINE))
        routine(rendition, count, points);
    else if (bound_single_primitive(rendition, CALLBACK_DRAW_DC_LINE))
        fan_out_3d_polyline(rendition, count, points);
    else if (rendition->display && rendition->display->actions)
        rendition->display->actions->draw_dc_polyline(rendition, count, points);
}

void fill_dc_polygon_or_callback(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!rendition || !points)
        return;
    if (auto routine = bound<tt_dc_points_routine>(rendition, CALLBACK_DRAW_DC_FACE))
        routine(rendition, count, points);
    else if (rendition->display && rendition->display->actions)
        rendition->display->actions->draw_dc_polygon(rendition, count, points);
}

void default_draw_dc_face(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!rendition || !points || count < 1)
        return;
    fill_dc_polygon_or_callback(rendition, count - 1, points);
    tt_net_rendition *outline = edge_outline_rendition(rendition);
    draw_dc_polyline_or_callback(outline, count, points);
    free_net_rendition(outline);
}

namespace {

/* The standard actions of the device-coordinate polygon slots. */
struct dc_polygon_registration {
    dc_polygon_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_polygon, &default_draw_dc_polygon);
        set_standard_action(&tt_driver_actions::draw_dc_colorized_polygon, &default_draw_dc_colorized_polygon);
        set_standard_action(&tt_driver_actions::draw_dc_face, &default_draw_dc_face);
    }
} const dc_polygon_registration_instance;

} // namespace
