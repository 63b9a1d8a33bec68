/*
 * opengl_dc_textured.h - the OpenGL driver's draw_dc_textured_polytriangle.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_internal.h"

/* Triangles of a count: n - 2 for a strip of n >= 3 points, -count / 3
 * for separate triangles (count <= 0), 0 otherwise. */
int32_t opengl_textured_dc_triangle_count(int32_t count);

/* (rendition, count, device points, normals as four floats a vertex or
 * null, colours as four floats a vertex or null, texture coordinates,
 * coordinates a vertex, flags for the strip drawer). */
void opengl_draw_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                          const float *normals, const float *colors, const float *parameters,
                                          int32_t width, intptr_t flags);
