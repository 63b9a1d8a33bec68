/*
 * polygon_3d.h - the standard draw_3d_polygon action: one polygon record in
 * object coordinates taken to device coordinates and handed to the
 * device-coordinate face, polygon and polyline actions (or the routines
 * bound to their callback points).
 *
 * Every other filled 3D primitive that has no polygon support of its own
 * (conics, grids, images drawn as quadrilaterals, area lights, polygons
 * with holes, outline text on displays that outline polygons themselves)
 * builds a polygon record and sends it through the draw_3d_polygon slot,
 * so this routine carries most filled 3D geometry.
 *
 * On its way the polygon is tested for facing (back faces culled, or drawn
 * in the back colour and material), its rendition prepared for edges (the
 * edge part as line part, its device weight resolved) and for screen-door
 * transparency (an 8 x 8 stipple of transparent cells from an ordered
 * dither table), its points mapped by the transform part, cut at the near
 * limit under a perspective camera, and clipped against a guard band of
 * GUARD_BAND_MARGIN pixels around the window: drivers receive coordinates
 * up to that far outside the window rather than exactly clipped ones, so
 * most edges stay whole. Pieces of a polygon that leave the band are
 * joined again along the band by the guard-band reassembly
 * (draw/guard_band).
 *
 * Relies on the net rendition, the face triangles of update/dc_primitive_batch,
 * the device-coordinate defaults of draw/dc_polygons and the window mapping
 * of update/device_projection. Polygons of up to POLYGON_STACK_POINTS points
 * work in stack buffers; larger ones take pool blocks for the call.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_polygon;
struct tt_dc_point;

/* Polygons of at most this many points use no pool memory. */
constexpr int32_t POLYGON_STACK_POINTS = 32;

/* The standard draw_3d_polygon (see above). A polygon of fewer than 2
 * points draws nothing; neither does a back face under back-face culling
 * nor an outline wholly outside the band that does not enclose the window.
 * Face drawing mode 1 fills only, 2 outlines only in the edge part's
 * attributes, any other value fills and outlines. */
void default_draw_3d_polygon(tt_net_rendition *rendition, tt_polygon *polygon);

/* The edge code of a device point against the guard band of `rendition`:
 * GUARD_SIDE_LEFT when x is left of it, else GUARD_SIDE_RIGHT, else
 * GUARD_SIDE_BOTTOM, else GUARD_SIDE_TOP, else 0 (inside); one code only,
 * tested in that order. */
int32_t guard_edge_code(const tt_net_rendition *rendition, const tt_dc_point &point);

/* For a segment from `inside` (in the band) to `outside`: writes to `out`
 * the point where it leaves the band (depth interpolated, clamped to
 * [0, maximum depth] under the depth clamp, 0 for projection modes without
 * depth) and answers the side crossed (GUARD_SIDE_); 0, with `out` the end
 * point, when the end is inside. */
int32_t clip_segment_to_guard_band(const tt_net_rendition *rendition, tt_dc_point *out, const tt_dc_point &inside,
                                   const tt_dc_point &outside);

/* For a segment whose ends both lie outside the band on different sides:
 * when it passes through the band (its entry parameter is at most its exit
 * parameter and at most 0.99), writes the entry and exit points with their
 * sides and answers -1; else 0 and nothing written. */
int32_t clip_outside_segment_to_guard_band(const tt_net_rendition *rendition, const tt_dc_point &start,
                                           const tt_dc_point &end, tt_dc_point *entry, int32_t *entry_side,
                                           tt_dc_point *exit, int32_t *exit_side);

/* Fills the window rectangle of the extent part, (x0, y0), (x0, y1),
 * (x1, y1), (x1, y0), as one device polygon whose depths lie in the
 * polygon's plane (0 for projection modes without depth). */
void fill_window_with_polygon_plane(tt_net_rendition *rendition, tt_polygon *polygon);

/* The 8 x 8 screen-door cells of an opacity, row by row: 1 where the cell
 * is transparent (the opacity as a 16-bit fraction is below the cell's
 * ordered-dither threshold), else 0. Answers the transparent-cell count,
 * 64 - trunc(opacity x 64). */
int32_t screen_door_cells(float opacity, uint8_t *cells);

/* Screen door on the rendition's face part (made private first): the
 * cells of `opacity` become the user face pattern, drawn where clear,
 * and both sides take one opaque copy of the front material (opacity 1,
 * no transmission colour). A face part without a front material is left
 * as it is. */
void apply_screen_door(tt_net_rendition *r, float opacity);
