/*
 * opengl_polyedges.h - the OpenGL driver's edge actions for shells and
 * meshes (opengl_polyedges.cpp): draw_3d_polyedge draws a polyedge set's
 * runs as GL lines, draw_3d_fast_edges outlines a shell's faces from its
 * triangle strips with polygons in line mode.
 *
 * Both share one line set-up through the display's state cache: window
 * and transform, anti-aliasing and line smoothing, the depth mode of lines,
 * depth writes, blending, lit lines or the flat edge colour, the stipple,
 * the width (a negative weight converted from its size and units, rounded
 * to whole pixels, never below 1) and the shade model. What GL lines cannot
 * show goes to the standard polyedge action.
 */
#pragma once

#include <cstdint>

#include "database/geometry_words.h"
#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_polyedge;
struct tt_object_header;

/* The draw_3d_polyedge action. A set carrying a ready GL list
 * (RECORD_DATA_READY_LIST with tt_polyedge::ready_list) only calls that
 * list, once per cutting-plane set, under the edge part's line state.
 * Other sets use the display's list cache when lists are allowed
 * (opengl_display_list_cache.h; no minimum size) and normals need no
 * turning in software; with RECORD_DATA_POINTS_AFTER_LINES the vertices
 * follow the lines as GL points. */
void draw_opengl_polyedge(tt_net_rendition *rendition, tt_polyedge *edges);

/* The draw_3d_fast_edges action: `item` is a shell or mesh; its strip
 * chain is outlined with GL_POLYGON_MODE lines: strips without face
 * numbers as GL_TRIANGLES (every triangle edge shows), with face numbers
 * one GL_POLYGON per run of triangles of one face. Other items draw
 * nothing. */
void draw_opengl_tristrip_edges(tt_net_rendition *rendition, tt_object_header *item);

/* Puts the two actions into the table. */
void opengl_install_polyedge_actions(tt_driver_actions *actions);
