/*
 * selection_handoff.h - the device-coordinate line and triangle actions of
 * the visual and detailed selection table.
 *
 * Selection walks the scene through a derived table whose 3D actions keep
 * their standard routines, so every primitive is transformed, clipped and
 * tessellated as for drawing; the device-coordinate actions below take
 * the place of the table's line and triangle slots. They draw nothing:
 * each leaves the primitive it receives (vertices, colour, kind words) in
 * the selection primitive record of the enclosing window's deferral record
 * (update/quick_moves.h), where the selection pass reads it. Under local
 * cutting planes the primitive first goes through the clip-and-draw
 * routines, which cut it and hand the pieces back through the table.
 *
 * The record keeps copies of the vertices and colours it points at: the
 * arrays handed to an action (and the rectangle's corners) live only
 * during the call.
 *
 * Counts follow the device-coordinate conventions: lines, n > 0 a strip of
 * n points, n <= 0 -n/2 separate segments; triangles, n > 0 a strip of n
 * points, n <= 0 -n/3 separate triangles. Only the last primitive of a
 * call stays in the record.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;
struct tt_driver_actions;

void select_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void select_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
/* Every triangle writes its vertices and its colour in turn (one colour per
 * triangle, or the first colour for all with `single`). */
void select_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const uint32_t *colors, int32_t single);
/* The last triangle's vertices and their three colours (one per vertex). */
void select_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                    const uint32_t *colors);
/* The phong and textured forms record the plain triangles. */
void select_dc_phong_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *first, const float *second);
void select_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const float *first, const float *second, const float *parameters,
                                     int32_t width, intptr_t extra);

/* A window's rectangle, called by the selection pass directly: corners
 * (x0, y0), (x0, y1), (x1, y1), (x1, y0) at the transform part's maximum
 * depth in vertices 0 to 3, the face part's front colour, shading kind 0. */
void select_window_rectangle(tt_net_rendition *rendition, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

/* Puts the hand-off actions into a derived table: the polyline slot and
 * the four triangle slots above (phong and textured included), and the
 * colorized and gouraud polyline slots as actions that do nothing. */
void install_selection_handoff(tt_driver_actions *table);
