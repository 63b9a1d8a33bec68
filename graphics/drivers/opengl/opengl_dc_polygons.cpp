/*
 * opengl_dc_polygons.cpp - device-coordinate polygons and the user
 * stipple drawn by GL.
 */
#include "opengl/opengl_internal.h"

#include "update/driver_actions.h"

void opengl_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    standard_driver_actions().draw_dc_polygon(rendition, count, points);
}

void opengl_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      uint32_t color)
{
    standard_driver_actions().draw_dc_colorized_polygon(rendition, count, points, color);
}
