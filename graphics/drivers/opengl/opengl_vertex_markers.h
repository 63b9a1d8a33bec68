/*
 * opengl_vertex_markers.h - the OpenGL driver's draw_3d_polymarker action
 * (opengl_vertex_markers.cpp): the vertex markers of shells and meshes,
 * and runs of marker items, drawn as GL points whenever the symbol is one
 * a point can show (a dot, a circular dot or a square) and the size fits;
 * markers sized in world units shrink with distance, through GL's point
 * attenuation or sized one by one. Everything else goes to the standard
 * action, whole or one marker at a time.
 */
#pragma once

#include <cstdint>

#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_polymarker;
struct tt_counted_text;
struct tt_bounding;

/* Point styles of marker symbols. */
constexpr int32_t MARKER_POINT_PLAIN = 1;     // "."
constexpr int32_t MARKER_POINT_CIRCULAR = 2;  // "@", "(*)"
constexpr int32_t MARKER_POINT_SQUARE = 3;    // "[*]"

/* 1 with the point style in *style when a GL point can show the symbol,
 * else 0 (a null or empty symbol included). */
int32_t parse_marker_symbol_for_points(const tt_counted_text *symbol, int32_t *style);

/* The smallest depth, under column 2 of `matrix` (16 floats, row vectors;
 * divided by column 3 when that is not 0), of the eight corners of a
 * cuboid bound; -1 when the bound is missing or not a cuboid. */
float nearest_bounding_depth(const tt_bounding *bounding, const float *matrix);

/* Draws marker `point` of the set alone through the standard action: a
 * copy with one marker at that point, every per-vertex array advanced to
 * it, no index list, no drawing cache and no display lists. */
void draw_single_marker_by_default(tt_polymarker *markers, int32_t point, tt_net_rendition *rendition);

/* The draw_3d_polymarker action. */
void draw_opengl_polymarker(tt_net_rendition *rendition, tt_polymarker *markers);

/* Puts the action into the table. */
void opengl_install_marker_actions(tt_driver_actions *actions);
