/*
 * marker_3d.h - the standard 3D marker action: one marker item carried
 * to device coordinates, tested against the near limit and the cutting
 * planes, its size resolved in pixels, and handed on as a one-point
 * device-coordinate marker run (draw_dc_polymarker, or
 * draw_dc_colorized_polymarker when its colour is computed per marker).
 *
 * Runs of markers without callbacks are batched by the segment drawing
 * into draw_3d_polymarker; with marker callbacks bound the segment drawing
 * calls this routine for each marker, so that the callbacks see single
 * markers.
 */
#pragma once

struct tt_net_rendition;
struct tt_object_header;

/* The standard draw_3d_marker: `item` is a marker record (tt_marker).
 * Nothing is drawn when the marker lies behind the near limit (w below
 * it; w equal to it is drawn) or the cutting planes cut it away. A marker
 * part whose half size is still unknown (below 0) gets it from its size
 * (half the size in pixels; horizontally times the display's pixel aspect
 * ratio), on a private copy when the part is shared; symbol 8 shrinks
 * with distance under a perspective camera. Plain colour: the "draw dc
 * polymarker" routine when bound, else the "draw dc marker" fan-out when
 * bound, else draw_dc_polymarker. With atmospheric attenuation (or the
 * one-colour face triangles) the colour comes from compute_lit_color at
 * the marker's world position, through the display's gamma table when
 * gamma correction is on (alpha never), and goes to the "draw dc
 * colorized polymarker" routine, the "draw dc colorized marker" routine
 * or draw_dc_colorized_polymarker. */
void default_draw_3d_marker(tt_net_rendition *rendition, tt_object_header *item);
