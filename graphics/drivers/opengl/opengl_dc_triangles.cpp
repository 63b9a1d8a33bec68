/*
 * opengl_dc_triangles.cpp - device-coordinate triangles and the window
 * rectangle drawn by GL.
 */
#include "opengl/opengl_internal.h"

#include "update/driver_actions.h"

void opengl_draw_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    standard_driver_actions().draw_dc_polytriangle(rendition, count, points);
}

void opengl_draw_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                           const uint32_t *colors, int32_t single)
{
    standard_driver_actions().draw_dc_colorized_polytriangle(rendition, count, points, colors, single);
}

void opengl_draw_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                         const uint32_t *colors)
{
    standard_driver_actions().draw_dc_gouraud_polytriangle(rendition, count, points, colors);
}

void opengl_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                  int32_t top)
{
    standard_driver_actions().fill_window_rectangle(rendition, left, right, bottom, top);
}
