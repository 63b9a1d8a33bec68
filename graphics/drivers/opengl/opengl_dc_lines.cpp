/*
 * opengl_dc_lines.cpp - device-coordinate polylines drawn by GL.
 */
#include "opengl/opengl_internal.h"

#include "update/driver_actions.h"

void opengl_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    standard_driver_actions().draw_dc_polyline(rendition, count, points);
}

void opengl_draw_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    standard_driver_actions().draw_dc_gouraud_polyline(rendition, count, points, colors);
}
