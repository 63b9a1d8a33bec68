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

/* Puts the driver's 3D line and polygon actions into its table. */
void opengl_install_3d_line_actions(tt_driver_actions *actions);
