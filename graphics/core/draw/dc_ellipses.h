/*
 * dc_ellipses.h - the standard device-coordinate ellipse actions: a filled
 * ellipse, an ellipse outline and an elliptical arc, all axis-aligned in
 * device coordinates.
 *
 * Each approximates the ellipse by points and hands them to the table in
 * use: draw_dc_polygon (filled), draw_dc_polyline (outline and arc) or
 * draw_dc_dots (too small to draw). A driver that draws ellipses itself
 * overrides the slots; marker glyphs and selection call the filled and
 * outline forms directly.
 *
 * The points are built on the stack: at most 4 x 100 + 1 for an ellipse,
 * at most 256 for an arc. Nothing is allocated unless the rendition has to
 * be cloned (a line style with middle glyphs or joins, or a transform
 * part that says no clipping is needed).
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Largest number of points per quadrant of an ellipse, and of an arc. */
constexpr int32_t DC_ELLIPSE_QUADRANT_LIMIT = 100;
constexpr int32_t DC_ARC_POINT_LIMIT = 256;


/* Draws the ellipse of `centre` (x, y, z) and radii (`radii` x and y in
 * pixels; z unused) as points: e = trunc(sqrt(max(rx, ry)) + 0.5), at most
 * 100, points per quadrant. e = 0 draws one dot at the centre for an
 * outline and nothing for a filled ellipse. Filled: draw_dc_polygon with
 * 4e points; outline: draw_dc_polyline with 4e + 1 points (closed). A line
 * style with middle glyphs or joins is drawn without start, end and
 * middle glyphs (a closed curve has none); the points are never clipped
 * away by a transform part that claims no clipping is needed. */
void draw_dc_ellipse_points(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii,
                            bool filled);

/* The standard draw_dc_ellipse (filled) and draw_dc_outline_ellipse. */
void default_draw_dc_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii);
void default_draw_dc_outline_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre,
                                     const tt_dc_point *radii);

/* The standard draw_dc_elliptical_arc: an open polyline along the ellipse
 * from the start fraction `start` to the end fraction `end` of a full
 * turn (counter-clockwise; an end below the start goes round through 0).
 * max(rx, ry) <= 1 draws one dot at the centre. The points are not
 * rounded; n = 4 sqrt(max(rx, ry)) (at most 255) steps make a full turn,
 * and the polyline always ends exactly at the end angle. A style with
 * middle glyphs or joins keeps its start and end glyphs but loses the
 * middle ones. */
void default_draw_dc_elliptical_arc(tt_net_rendition *rendition, const tt_dc_point *centre,
                                    const tt_dc_point *radii, float start, float end);
