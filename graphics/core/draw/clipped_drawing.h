/*
 * clipped_drawing.h - cutting device-coordinate primitives against the
 * window rectangle, the draw context's clip regions and its cutting planes,
 * and handing what is left to the display's device-coordinate actions.
 *
 * Every driver (and the standard device-coordinate actions, and selection)
 * calls these when the draw context still asks for clipping the device
 * cannot do itself. Each call works on a private clone of the context that
 * records what was done (window planes in force, regions removed, cutting
 * planes cleared), so an action that receives a piece and calls a clip
 * routine again does no second cut. Pieces inside several cutting-plane
 * sets are drawn once per set; the disjoint sets (asked for by transparent
 * contexts) make the sets exclusive.
 *
 * Points are device coordinates (tt_dc_point). Packed colours are 32-bit
 * words of four bytes; an interpolated colour is interpolated byte by
 * byte.
 */
#pragma once

#include <cstdint>

#include "update/clip_requests.h"

struct tt_net_rendition;
struct tt_dc_point;
struct tt_plane_node;
struct tt_draw_clip_region;

/* Dots: each kept dot goes alone to draw_dc_colorized_dots with its colour
 * (the colours advance per dot with CLIP_COLOR_PER_VERTEX or
 * CLIP_COLOR_PER_PRIMITIVE), or to draw_dc_dots without colours. A dot is
 * dropped at the first plane that has it outside. */
void clip_draw_dots(tt_net_rendition *context, int32_t count, const tt_dc_point *points, const uint32_t *colors,
                    uint32_t request);

/* Lines: n > 0 is a polyline of n points, n <= 0 is -n points taken in
 * pairs. Colours advance per vertex (CLIP_COLOR_PER_VERTEX), per segment
 * (CLIP_COLOR_PER_PRIMITIVE) or not at all; quadruples (four floats) and
 * parameters (`width` floats) per vertex. Each segment goes through
 * clip_segment_and_draw. */
void clip_draw_lines(tt_net_rendition *context, int32_t n, const tt_dc_point *points, const uint32_t *colors,
                     const float *first_quads, const float *second_quads, const float *parameters, int32_t width,
                     intptr_t extra, uint32_t request);

/* Triangles: n > 0 is a strip of n points (n - 2 triangles), n <= 0 is -n
 * points taken in threes. Each triangle goes through clip_polygon_and_draw
 * (a per-primitive colour counting as the one colour of its triangle);
 * colours advance per vertex, per triangle or not at all. */
void clip_draw_triangles(tt_net_rendition *context, int32_t n, const tt_dc_point *points, const uint32_t *colors,
                         const float *first_quads, const float *second_quads, const float *parameters, int32_t width,
                         intptr_t extra, uint32_t request);

/* A polygon of one colour (or none): clipped whole, or, when its outline
 * turns both ways (a concave outline cannot be drawn as one strip),
 * triangulated first with each triangle clipped on its own. */
void clip_draw_polygon(tt_net_rendition *context, int32_t count, const tt_dc_point *points, const uint32_t *colors,
                       uint32_t request);

/* The four window-rectangle planes (tagged CLIP_PLANE_WINDOW) as a pool
 * node list in the order left, right, bottom, top; freed with
 * free_clip_plane_nodes (update/net_rendition.h). */
tt_plane_node *window_clip_planes(int32_t left, int32_t right, int32_t bottom, int32_t top);

/* The edge planes of a draw-side clip region (tagged CLIP_PLANE_REGION),
 * built from its points on first use and kept with the region (which
 * frees them); answers them. A region of fewer than three points has none
 * and cuts everything away. */
tt_plane_node *build_clip_region_edges(tt_draw_clip_region *region);
