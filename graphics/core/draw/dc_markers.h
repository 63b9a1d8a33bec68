/*
 * dc_markers.h - the standard device-coordinate marker actions and the
 * glyph interpreter behind them.
 *
 * A marker is drawn by running the marker symbol's glyph program (bytes
 * of dots, polylines, arcs, ellipses, filled polygons and colour changes
 * on a signed byte grid, attributes/glyph_definitions.h) scaled to the
 * marker's half sizes, mirrored and rotated per marker, at each device
 * point. The shapes go to the plain device-coordinate actions of the
 * table in use (draw_dc_dots, draw_dc_polyline, draw_dc_polygon,
 * draw_dc_ellipse, draw_dc_outline_ellipse). Styled polylines draw their
 * glyph decorations through default_draw_dc_polymarker too.
 *
 * Shapes are collected per colour and drawn at the end, each colour's
 * dots, then ellipses, then polylines and polygons, in as few calls as
 * possible; a glyph holding the order operation (-12) draws each shape at
 * once, in program order.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Points one marker may collect for one fill polygon (the vertices and
 * the closing point) or one polyline or arc. A fill polygon stops taking
 * vertices at MARKER_VERTEX_LIMIT - 1 and is drawn with those. */
constexpr int32_t MARKER_VERTEX_LIMIT = 1024;

/* Markers whose half sizes (times their size factor) are both below this
 * are one dot. */
constexpr float MARKER_DOT_LIMIT = 0.1f;

/* The standard draw_dc_polymarker: a marker of the rendition's marker
 * part (glyph, colour, half sizes, mirror flag) at each of `count` device
 * points; `rotations` (degrees) and `sizes` (factors) hold one value per
 * marker, or are null. The markers are stroked with a solid line of the
 * device's unit weight in the marker colour (the stroke part, made once
 * and cached in the marker part) and filled in the same colour. */
void default_draw_dc_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                const float *rotations, const float *sizes);

/* The standard draw_dc_colorized_polymarker: the same with a colour word
 * per marker (blue, green, red, alpha bytes), or one for all when
 * `single` is non-zero; the stroke is 1 pixel wide. */
void default_draw_dc_colorized_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                          const uint32_t *colors, int32_t single, const float *rotations,
                                          const float *sizes);

/* Interprets the marker glyph at each point with the rendition as given
 * (the polymarker defaults prepare it). `colors` null draws in the line
 * colour of the rendition. A colour-map index (operation -11) at or
 * beyond the entries of the colour map in force, or above 127, is
 * reported ("The current color map has only %d entries; offset %d was
 * requested.") and the colour in use is kept. */
void draw_dc_marker_glyphs(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                           const uint32_t *colors, int32_t single, const float *rotations, const float *sizes);
