/*
 * opengl_polylines.h - the OpenGL driver's 3D line, polyline and polygon
 * actions (opengl_polylines.cpp, opengl_polygons.cpp).
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_data.h"
#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_line_rendition;
struct tt_polygon;

/* The draw_3d_polyline action (line and polyline items). With the record's
 * segment_run set, the item and every following item of its kind. */
void opengl_draw_3d_polyline(tt_net_rendition *rendition, tt_object_header *item);

/* Whether GL reproduces the line style (solid, or a plain 16-bit mask the
 * configuration allows). */
bool opengl_line_style_drawable(const tt_opengl_data *gl, const tt_line_rendition *line);

/* Whether GL draws a 3D line of this part at `weight` pixels: style, a
 * weight of at most 2 (without caps and joins at 2), and anti-aliasing the
 * device can do when asked. */
bool opengl_3d_line_drawable(const tt_opengl_data *gl, const tt_net_rendition *rendition,
                             const tt_line_rendition *line, int32_t weight);

/* The draw_3d_polygon action, with the polygon's edges; with the record's
 * segment_run set, the polygon and every following polygon. Drawing mode
 * FACE_DRAW_FACES draws the faces only, FACE_DRAW_NONE the edge loops
 * only; "3d polygons" grows by 1 per cutting-plane pass. */
void opengl_draw_3d_polygon(tt_net_rendition *rendition, tt_polygon *polygon);

/* The screen-door stipple of an opacity: 32 rows of 32 bits, bit c of row
 * r set where trunc(opacity x 65535) reaches the 8 x 8 dither threshold. */
void opengl_screen_door_stipple(float opacity, uint32_t rows[32]);

/* Quick moves by XOR, dots and the depth clear (opengl_quick_moves.cpp):
 * the draw_quick_moves, undraw_quick_moves, draw_dc_dots,
 * draw_dc_colorized_dots and clear_depth_rectangle actions. */
void opengl_draw_quick_moves(tt_net_rendition *rendition);
void opengl_undraw_quick_moves(tt_net_rendition *rendition);
struct tt_dc_point;
void opengl_draw_dc_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void opengl_draw_dc_colorized_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                   const uint32_t *colors, int32_t single);
void opengl_clear_depth_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                  int32_t top);

/* Puts the driver's 3D line and polygon actions into its table. */
void opengl_install_3d_line_actions(tt_driver_actions *actions);
