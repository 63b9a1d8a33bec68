/*
 * polyline_3d.h - the standard 3D polyline action: lines, polylines,
 * tessellated curves and shell edges in object space carried to device
 * coordinates, cut where they cross the near plane so that nothing behind
 * the eye is drawn, and handed to the device-coordinate polyline actions
 * (or, with fog, coloured per vertex and handed to the gouraud polyline).
 *
 * Relies on the point transforms and culling (draw/cull_tests), the size
 * units (update/device_units), the fan-outs (update/fan_out), the device
 * projection (update/device_projection) and the compute_lit_color action.
 * Point arrays come from the world's pool for the time of one call.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_dc_point;

/* The standard draw_3d_polyline: `line` is a polyline record
 * (tt_polyline). Fewer than 2 points, or all points beyond one clip edge,
 * draw nothing. A line part whose pixel weight is still unknown (below 0)
 * gets it once, rounded from its weight and unit, on a private copy. Each
 * run of points in front of the near plane goes out on its own, starting
 * or ending at its crossing with the plane: the "draw dc polyline"
 * routine when bound, else the "draw dc line" fan-out when bound, else
 * draw_dc_polyline; with atmospheric attenuation through
 * draw_fogged_dc_polyline. */
void default_draw_3d_polyline(tt_net_rendition *rendition, tt_object_header *line);

/* Colours each of `count` device points by the lit-colour action (no
 * lights, the line part's material) at the world point it comes from, and
 * draws them as a gouraud polyline: the "draw dc gouraud polyline"
 * routine when bound, else the "draw dc gouraud line" fan-out when bound,
 * else draw_dc_gouraud_polyline. Nothing without a camera. */
void draw_fogged_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
