/*
 * grid_drawing.h - the standard draw_3d_grid action: quadrilateral grids
 * (lines along two reference vectors) and radial grids (rings and spokes
 * around an origin), infinite or bounded by their counts.
 *
 * Only what the window shows is drawn: the window's corners are carried
 * back onto the grid's plane to find the lattice range under the window,
 * with margins, and with fallbacks when the plane is seen edge-on or lies
 * behind the eye. The grid then goes out piece by piece: the filled area
 * as one temporary polygon (draw_3d_polygon), each line or spoke as a
 * two-point edge record (draw_3d_polyedge), each ring as a temporary
 * elliptical arc (draw_3d_elliptical_arc) and the lattice points as
 * marker records (draw_3d_polymarker). The work is bounded by the window,
 * not by the grid's extent.
 *
 * Counts: c > 0 limits an index to 0 .. c, c < 0 to c .. -c, 0 leaves it
 * unlimited. Lattice point (u, v) of a quadrilateral grid is O + u R1 +
 * v R2; the point at ring t and angle f of a radial grid is
 * O + t (cos f R1 + sin f R2), its spokes S to a full turn.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_grid;

/* Larger ranges draw only the filled area. */
constexpr int32_t GRID_LINE_RANGE_LIMIT = 20000;
constexpr int32_t GRID_SPOKE_RANGE_LIMIT = 1000;
/* Room for the filled sector of a radial grid: its centre and a point
 * each 5 degrees. */
constexpr int32_t RADIAL_GRID_FILL_POINTS = 76;

/* The standard draw_3d_grid (see above): grids of another kind draw
 * nothing. Faces are filled whatever the face drawing mode. */
void default_draw_3d_grid(tt_net_rendition *rendition, tt_object_header *grid);

/* The point of the grid's plane under the device pixel (x, y): -1 with
 * `point` filled, 0 when there is none (the plane seen edge-on, or the
 * point behind the eye under a perspective camera). */
int32_t grid_screen_point(const tt_net_rendition *rendition, const tt_grid *grid, float x, float y, float *point);

/* The lattice coordinates (u, v) of the plane point under pixel (x, y):
 * -1, or 0 when there is no such point. */
int32_t grid_point_to_uv(const tt_grid *grid, const tt_net_rendition *rendition, float x, float y, float *u,
                         float *v);

/* The ring (distance over |R1|) and angle (in spoke steps, negative below
 * R1 unless the second count is positive) of a plane point of a radial
 * grid. Answers -1. */
int32_t radial_grid_point_coordinates(const float *point, float *angle, const tt_grid *grid, float *ring);

/* Find the visible range of a grid and draw it. */
void draw_quad_grid(tt_net_rendition *rendition, const tt_grid *grid);
void draw_radial_grid(tt_net_rendition *rendition, const tt_grid *grid);

/* Draw the given part: lattice indices u_lo .. u_hi by v_lo .. v_hi, or
 * rings out to `rings` with the spoke range lo .. hi. */
void draw_quad_grid_range(const tt_grid *grid, tt_net_rendition *rendition, int32_t u_lo, int32_t u_hi, int32_t v_lo,
                          int32_t v_hi);
void draw_radial_grid_range(const tt_grid *grid, tt_net_rendition *rendition, int32_t rings, int32_t lo,
                            int32_t hi);
