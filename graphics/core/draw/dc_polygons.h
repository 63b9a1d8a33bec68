/*
 * dc_polygons.h - the standard device-coordinate polygon actions: a filled
 * polygon in the face colour, a filled polygon in one given colour, and a
 * face (filled, then outlined in the edge part's colour and weight).
 *
 * A driver that fills polygons itself overrides draw_dc_polygon and
 * draw_dc_colorized_polygon; a driver that only draws triangles inherits
 * these, which cut the polygon into triangles with the face triangulator
 * and hand each triangle on, in this order of preference, to the routine
 * bound to "draw dc polytriangle" ("draw dc colorized polytriangle"), to
 * the routine bound to "draw dc triangle" ("draw dc colorized triangle")
 * through the fan-out, or to draw_dc_polytriangle
 * (draw_dc_colorized_polytriangle) of the display's table in use.
 *
 * Relies on the face triangulator (geometry/face_triangulator), the
 * fan-outs (update/fan_out) and the net rendition. Polygons of up to 15
 * points are worked on in stack buffers; larger ones take two blocks of
 * the world's pool for the time of the call. One three-point array is
 * built per triangle; nothing is accumulated.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Polygons of at most this many points use no pool memory. */
constexpr int32_t DC_POLYGON_STACK_POINTS = 15;

/* The standard draw_dc_polygon: fills the implicitly closed polygon of
 * `count` device points in the face colour. Fewer than 3 points draw
 * nothing. The triangles keep the caller's points exactly; a vertex the
 * triangulator makes where edges cross gets its depth interpolated. */
void default_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* The standard draw_dc_colorized_polygon: the same in the one packed
 * colour `color` (every triangle goes out with that colour and the
 * single-colour flag -1). */
void default_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       uint32_t color);

/* The standard draw_dc_face: `points` is a closed outline (the last of the
 * `count` points repeats the first). Fills the first count - 1 points
 * through the routine bound to "draw dc face" or draw_dc_polygon of the
 * table in use, then draws all `count` points as a polyline in a
 * rendition whose line part is the edge part (the rendition itself when
 * they already are one part, else a clone released before returning),
 * through the routine bound to "draw dc polyline", the "draw dc line"
 * fan-out or draw_dc_polyline of the table in use. */
void default_draw_dc_face(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* A rendition whose line part is `rendition`'s edge part, for drawing
 * outlines of faces: `rendition` with one more reference when its line
 * part is already the edge part, else a clone (count 1) with the edge part
 * in the line slot. The caller releases it with free_net_rendition. */
tt_net_rendition *edge_outline_rendition(tt_net_rendition *rendition);

/* Draws an open polyline of `count` device points the way a user may
 * intercept it: the routine bound to "draw dc polyline", else one call per
 * segment to the routine bound to "draw dc line", else draw_dc_polyline of
 * the display's table in use. Fewer than 2 points draw nothing. */
void draw_dc_polyline_or_callback(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* Fills a device polygon the way a user may intercept it: the routine
 * bound to "draw dc face", else draw_dc_polygon of the table in use. */
void fill_dc_polygon_or_callback(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
