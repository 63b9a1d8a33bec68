/*
 * outline_faces.h - filled faces with their edges, drawn as polygons for a
 * display that fills and outlines device polygons itself.
 *
 * A face set in the shell face-list convention (a positive count opens a
 * face and lists its point indices; a negative count adds a hole to the
 * face before it), over points in the rendition's object space, is drawn
 * through the draw_3d_polygon slot of the table in use: so each face is
 * mapped, cut at the near limit and clipped like any polygon, and reaches
 * the device as one draw_dc_face call (fill and outline together) when it
 * has no holes. A face with holes cannot be one device polygon: its area
 * is cut into triangles by the face triangulator and filled triangle by
 * triangle, and each of its loops is outlined on its own.
 *
 * Outline text uses it for glyphs when the display's draw_dc_face is its
 * own (text/outline_text). Relies on the face triangulator, the pool and
 * the standard 3D polygon.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;

/* True when the display of `rendition` draws filled and outlined device
 * polygons itself: its table in use holds a draw_dc_face that is neither
 * the standard action nor an absent value. */
bool display_draws_outlined_polygons(const tt_net_rendition *rendition);

/* Draws the faces of `face_list` (`face_list_length` integers) over
 * `points` (`point_count` points of three floats) in `rendition`, filled
 * and outlined whatever the face part's drawing mode says (see above).
 * Entries whose counts or indices leave the arrays end the list; faces of
 * fewer than 3 points are skipped. */
void draw_outline_faces(const int32_t *face_list, int32_t face_list_length, tt_net_rendition *rendition,
                        const float *points, int32_t point_count);
