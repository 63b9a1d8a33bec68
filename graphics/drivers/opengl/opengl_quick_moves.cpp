/*
 * opengl_quick_moves.cpp - the OpenGL driver's quick moves, device-
 * coordinate dots and the depth clear of a pixel rectangle.
 *
 * Quick moves are drawn and erased by XOR: GL's colour logic operation
 * XORs every fragment into the picture, and the driver XORs every colour
 * it sets with the window colour, so that drawing the same items a second
 * time gives the picture back exactly. The display offers XOR only: the
 * overlay and accumulation-buffer methods need window-system overlays and
 * an accumulation buffer the off-screen surfaces here do not have; with
 * any other method the standard actions run unchanged.
 */
#include "database/driver_configs.h"
#include "draw/clipped_drawing.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"

namespace {

/* The debug bit that has the primitive actions draw nothing. */
constexpr int32_t DEBUG_NO_PRIMITIVES = 0x8000000;

/* Runs the standard action of `Slot` with GL XORing into the picture. */
template <void (*tt_driver_actions::*Slot)(tt_net_rendition *)>
void xor_standard(tt_net_rendition *rendition, tt_opengl_data *gl)
{
    tt_display *display = rendition->display;
    glLogicOp(GL_XOR);
    glEnable(GL_COLOR_LOGIC_OP);
    gl->xor_mode = 1;
    gl->colour = OPENGL_UNKNOWN;
    const bool both = gl->double_buffered && driver_config_bit(gl->config, XBIT_UNDRAW_OVERLAY_FRONT_AND_BACK);
    if (both)
        glDrawBuffer(GL_FRONT_AND_BACK);
    if (auto standard = standard_driver_actions().*Slot)
        standard(rendition);
    if (both)
        glDrawBuffer(GL_BACK);
    if ((gl = opengl_data(display)) == nullptr)
        return;
    glDisable(GL_COLOR_LOGIC_OP);
    gl->xor_mode = 0;
}

/* Steps 4 to 8 of the dots: state, colour and count. */
void prepare_dots(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t count)
{
    opengl_prepare_lighting(gl);
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition) && !gl->depth_peeling_pass);
    gl->functions.set_line_state(gl, rendition, rendition->line);
    gl->face_identity = -1;
    if (gl->line_smoothing) {
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
    opengl_count(rendition, STATISTIC_DC_DOTS, count);
}

/* The record to draw dots with, or null (then nothing is drawn). */
tt_opengl_data *dots_ready(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || count <= 0 || !points || (opengl_debug_word(rendition->display) & DEBUG_NO_PRIMITIVES))
        return nullptr;
    return gl;
}

} // namespace

void opengl_draw_quick_moves(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || rendition->display->quick_moves.method != 1) {
        if (auto standard = standard_driver_actions().draw_quick_moves)
            standard(rendition);
        return;
    }
    tt_display *display = rendition->display;
    xor_standard<&tt_driver_actions::draw_quick_moves>(rendition, gl);
    if ((gl = opengl_data(display)) == nullptr)
        return;
    gl->transform_identity = -1;
    gl->modelling_identity = -1;
    gl->colour = OPENGL_UNKNOWN;
    gl->quick_moves_drawn = 1;
}

void opengl_undraw_quick_moves(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || rendition->display->quick_moves.method != 1) {
        if (auto standard = standard_driver_actions().undraw_quick_moves)
            standard(rendition);
        return;
    }
    if (!gl->quick_moves_drawn)
        return;
    gl->quick_moves_drawn = 0;
    tt_display *display = rendition->display;
    xor_standard<&tt_driver_actions::undraw_quick_moves>(rendition, gl);
    if ((gl = opengl_data(display)) == nullptr)
        return;
    gl->transform_identity = -1;
    gl->colour = OPENGL_UNKNOWN;
}

void opengl_draw_dc_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_opengl_data *gl = dots_ready(rendition, count, points);
    if (!gl)
        return;
    const tt_plane_list *sets = nullptr;
    switch (opengl_route_primitive(gl, rendition, &sets)) {
    case opengl_route::clip_region:
        clip_draw_dots(rendition, count, points, nullptr, CLIP_REGION);
        return;
    case opengl_route::too_many_planes:
        clip_draw_dots(rendition, count, points, nullptr, CLIP_CUTTING_PLANES);
        return;
    case opengl_route::draw:
        break;
    }
    prepare_dots(gl, rendition, count);
    opengl_plane_passes(gl, sets, true, [&] {
        glBegin(GL_POINTS);
        for (int32_t i = 0; i < count; ++i)
            opengl_dc_vertex(points[i]);
        glEnd();
    });
}

void opengl_draw_dc_colorized_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const uint32_t *colors, int32_t single)
{
    tt_opengl_data *gl = dots_ready(rendition, count, points);
    if (!gl || !colors)
        return;
    const uint32_t colour_mode = single ? 0u : CLIP_COLOR_PER_VERTEX;
    const tt_plane_list *sets = nullptr;
    switch (opengl_route_primitive(gl, rendition, &sets)) {
    case opengl_route::clip_region:
        clip_draw_dots(rendition, count, points, colors, CLIP_REGION | colour_mode);
        return;
    case opengl_route::too_many_planes:
        clip_draw_dots(rendition, count, points, colors, CLIP_CUTTING_PLANES | colour_mode);
        return;
    case opengl_route::draw:
        break;
    }
    prepare_dots(gl, rendition, count);
    opengl_plane_passes(gl, sets, true, [&] {
        glBegin(GL_POINTS);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t colour = colors[single ? 0 : i];
            if (i == 0 || colour != colors[single ? 0 : i - 1])
                opengl_vertex_colour(colour);
            opengl_dc_vertex(points[i]);
        }
        glEnd();
    });
    gl->front_diffuse[0] = gl->front_diffuse[1] = gl->front_diffuse[2] = -1.0f;
    opengl_record_colour(gl, OPENGL_UNKNOWN);
}

/* Clears the depth buffer inside a pixel rectangle: the hidden-surface
 * pass starts every picture (and every segment with a depth range of its
 * own) from a cleared depth buffer, else what an earlier picture or
 * segment left keeps the new faces from passing the depth test. */
void opengl_clear_depth_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                  int32_t top)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || right < left || top < bottom)
        return;
    if (!gl->scissor_enabled) {
        for (int32_t &word : gl->scissor)
            word = OPENGL_UNKNOWN_INT;
        opengl_scissor_enable(gl, true);
    }
    opengl_scissor(gl, left, bottom, right - left + 1, top - bottom + 1);
    const int32_t selector = opengl_draw_buffer_selector(rendition->transform);
    if (selector != gl->draw_buffer_selector) {
        gl->draw_buffer_selector = selector;
        glDrawBuffer(opengl_draw_buffer_for(gl, selector));
    }
    gl->transform_identity = -1;
    gl->modelling_identity = -1;
    if (gl->depth_writes != 1) {
        glDepthMask(GL_TRUE);
        gl->depth_writes = 1;
    }
    glClear(GL_DEPTH_BUFFER_BIT);
}
