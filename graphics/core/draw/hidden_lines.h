/*
 * hidden_lines.h - "hidden line" drawing: the capture of device-space
 * primitives into a display's hidden-line state, and the removal pass that
 * works out which parts of lines, markers and text lie behind the
 * captured faces and draws what is left.
 *
 * Capture: the hidden pass makes the display's state (new_hidden_line_state)
 * and draws the tree through a derived table whose device-coordinate slots
 * hold the capture actions (install_hidden_line_actions). Triangles become
 * occluder groups (faces are not drawn, they only hide), polylines become
 * segment lists, markers and text single records. Edges of polyhedra are
 * captured apart and chained into long polylines.
 *
 * Removal (finish_hidden_lines): a loose quadtree over the triangles'
 * screen boxes, threaded so that a query walks it without recursion or a
 * stack; each segment keeps its visible parameter range and an ordered
 * list of hidden intervals inside it; markers and strings get a visible
 * flag. Then the hidden parts are drawn dimmed (when asked for), the text
 * faces, the visible parts, the markers and the strings.
 *
 * A state can be kept with a segment and drawn again by a later update
 * without recomputation; every record holds counted references to what it
 * draws later (its rendition, its geometry item and segment), so a kept
 * state never outlives them. Everything runs on the updating thread.
 *
 * Coordinates are device coordinates: x and y in pixels, z the device
 * depth, larger z farther from the viewer.
 */
#pragma once

#include <cstdint>

#include "update/depth_sort_capture.h"
#include "update/driver_actions.h"
#include "update/hidden_line_state.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_display_font;
struct tt_drawn_text;

/* ---- capture ---- */

/* Makes an empty state for `display` (window extents from the display's
 * root rendition when it has one), stores it on the display (freeing a
 * state the display still held) and answers it. Also known as
 * new_hidden_line_result. */
tt_hidden_line_state *new_hidden_line_state(tt_display *display);

/* Puts the hidden-line capture actions into a derived table: the device
 * polytriangles, polylines, the polymarker, the image, text drawn through
 * a font (draw_font_text), the polyhedron slots; the phong and textured triangle and polyline slots and
 * draw_dc_text become the no-op; the polygon and face slots get their
 * standard actions (which triangulate into the captured triangles). Dots
 * keep the table's actions and are never hidden. */
void install_hidden_line_actions(tt_driver_actions *table);

/* The capture actions (each with the signature of its slot). Every one
 * does nothing when the rendition's display holds no state. An image
 * placed in 3D is captured at the place and size the window drawing
 * services give it, and nothing when they cannot place it. */
void hlr_capture_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void hlr_capture_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                           const uint32_t *colors, int32_t single);
void hlr_capture_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                         const uint32_t *colors);
void hlr_capture_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void hlr_capture_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single);
void hlr_capture_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors);
void hlr_capture_dc_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                               const float *rotations, const float *sizes);
void hlr_capture_dc_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                          int32_t row_offset, int32_t format, int32_t row_stride, const void *const *rows,
                          const void *extra1, const void *extra2, const void *extra3);
void hlr_capture_3d_image(tt_net_rendition *rendition, tt_object_header *item);
void hlr_draw_polyhedron(tt_net_rendition *rendition, tt_object_header *item);

/* Captures text drawn through `font` at `anchor`: the characters are
 * copied, and `sizes` (two floats per character: width and height in
 * pixels, or null) with them. */
void hlr_capture_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const float *anchor,
                              int32_t count, const char16_t *characters, const float *sizes);

/* The hidden-line capture action of the draw_font_text slot: the
 * record's string through hlr_capture_text_by_font at its position, each
 * character's box its width measured in the rendition's text font and
 * the pixel size the record's font draws at as its height. A null record does nothing. */
void hlr_capture_font_text(tt_net_rendition *rendition, const tt_drawn_text *text);

/* Captures `count` triangles in the polytriangle count form; with
 * `centroids` each triangle also keeps its centroid. */
void hlr_capture_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points, bool centroids);

/* Captures one polyline of `count` points (at least 2) as segments, with
 * a pair of packed colours per segment taken one colour per point when
 * `colors` is given. */
void hlr_capture_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                          const uint32_t *colors);

/* Hatches one triangle with the face part's pattern into two-point
 * polylines (see the banner of hidden_line_capture.cpp). */
void hlr_hatch_triangle(tt_net_rendition *rendition, const tt_dc_point *p0, const tt_dc_point *p1,
                        const tt_dc_point *p2);

/* The action put into draw_3d_silhouette_edges while a polyhedron's edges
 * are captured apart. */
void hlr_capture_polyedge(tt_net_rendition *rendition, tt_polyedge *edges);

/* Joins the polylines of `pending` (a list the caller hands over) end to
 * end where their ends meet within 0.1 pixel (and the depth tolerance)
 * and their line parts and colours agree; with `cleanup` small loops are
 * cut out of each result. Every result goes to the state's polyline list. */
void hlr_chain_edges(tt_hidden_line_state *state, tt_hlr_polyline *pending, bool cleanup);

/* Cuts out small loops: a segment that crosses one of the next two
 * segments inside both visible ranges ends there, the later one starts
 * there and the segments between are freed. */
void hlr_remove_small_loops(tt_hlr_polyline *line);

/* ---- removal ---- */

/* The finish routine of the hidden-line pass (also known as
 * finish_hidden_line): unless the display's update was abandoned,
 * computes visibility once (kept in the records) and draws; a state that
 * did not complete its computation is freed and the display's pointer
 * cleared, a processed state stays on the display for the caller to keep. */
void finish_hidden_lines(tt_display *display);

/* Frees a state and everything it holds (cells, triangle groups, polylines
 * with their segments and intervals, images, markers, text), releasing
 * every counted reference. Null does nothing. Also the release slot of a
 * segment's cached drawing data. */
void free_hidden_surface_lists(tt_hidden_line_state *state);

/* Whether triangle `index` (the index of its first point; -1 for every
 * triangle of the group except `excluded`) of `group` hides `point`: the
 * point lies strictly inside the triangle in x and y and at least
 * `threshold` behind its plane. */
bool point_hidden_by_triangle(const tt_hlr_triangle_group *group, int32_t index, const float *point,
                              int32_t excluded, float threshold);

/* Hides [a, b] of a segment's parameter range (tolerance 1e-4): trims the
 * visible range at either end, or inserts or merges a hidden interval. */
void hide_segment_interval(tt_hlr_segment *segment, float a, float b);

/* Clips one segment against one triangle (points three floats each). */
void clip_segment_by_triangle(tt_hlr_segment *segment, const float *p0, const float *p1, const float *p2,
                              float threshold);
