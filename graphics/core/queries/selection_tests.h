/*
 * selection_tests.h - the hit tests of points, point lists, curves and
 * polygons, and the device-coordinate catchers of the detailed pass.
 *
 * The selection walk hands every selectable item to the test of its kind.
 * A test measures the item against the selection context of the display
 *, decides whether it lies within the
 * proximity of the selection point, inside the search box and the depth
 * range and on the kept side of the cutting planes, and reports it through
 * record_selection_hit with the vertex, edge and face it found.
 *
 * Proximity is a squared distance in square centimetres on the display:
 * pixel differences divided by the display's pixels per centimetre.
 *
 * Every test takes the net rendition in force at the item and the item
 * itself; the tests of kinds whose faces may be selectable take a further
 * flag, -1 when faces are selectable and 0 when only edges are. No test
 * reports errors or keeps anything between calls.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_display;
struct tt_dc_point;

/* Hit kinds: the selectability bits of what was hit. */
constexpr uint32_t SELECTION_HIT_FACES = 0x1;
constexpr uint32_t SELECTION_HIT_EDGES = 0x3F0002;
constexpr uint32_t SELECTION_HIT_LINES = 0x4;
constexpr uint32_t SELECTION_HIT_MARKERS = 0x8;
constexpr uint32_t SELECTION_HIT_VERTICES = 0x10;
constexpr uint32_t SELECTION_HIT_IMAGES = 0x20;
constexpr uint32_t SELECTION_HIT_TEXT = 0x40;
constexpr uint32_t SELECTION_HIT_STRING_CURSORS = 0x80;
constexpr uint32_t SELECTION_HIT_LIGHTS = 0x1C00;

/* Heuristic bits of the transform part that the tests read. */
constexpr uint32_t SELECTION_HEURISTIC_SORTING = 0x20000;
constexpr uint32_t SELECTION_HEURISTIC_CULLING = 0x40000;
constexpr uint32_t SELECTION_HEURISTIC_VISUAL = 0x100000;
constexpr uint32_t SELECTION_HEURISTIC_DETAIL = 0x800000;

/* Lines (51), polylines (52) and area lights (38, faces flag ignored) as
 * open lists, polygons (46) as closed lists, filled when faces_selectable
 * is non-zero. While a text-selection record is active the findings go to
 * that record instead of the hit list (stroked glyph outlines). */
void select_polyline_or_polygon(tt_net_rendition *rendition, tt_object_header *item, int32_t faces_selectable);

/* Circles (47), circular chords (48), circular wedges (49) and ellipses
 * (50): the tessellated outline, closed, filled when faces_selectable. */
void select_circle_family(tt_net_rendition *rendition, tt_object_header *item, int32_t faces_selectable);

/* Circular arcs (54) and elliptical arcs (55): the tessellation as an open
 * list; a circular arc on a line (its three points) as a two-segment list. */
void select_arc(tt_net_rendition *rendition, tt_object_header *item);

/* NURBS curves (53): the tessellation, cached on the curve, as an open
 * list; offset 1 is the control point nearest to the vertex hit. */
void select_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item);

/* One point of an item (object coordinates) tested in the reference order
 * (transform, proximity box and radius, search box, depth, cutting planes,
 * visibility) and recorded with offsets 0, 0, 0 and the given kind. */
void select_point_position(tt_net_rendition *rendition, tt_object_header *item, uint32_t kind, const float point[3]);

/* The point-list engine. `count` points of three floats; `closed` adds the
 * edge from the last point back to the first (its end reported as vertex
 * 0); `filled` makes a point inside a closed list a hit of proximity 0.
 * On entry *proximity is ignored (the engine starts from the context's
 * squared proximity radius); on a hit vertex, edge, proximity and depth are
 * the nearest segment's. Answer: whether a hit was found. */
bool point_list_proximity(tt_net_rendition *rendition, tt_object_header *item, int32_t count, const float *points,
                          bool closed, bool filled, int32_t *vertex, int32_t *edge, float *proximity, float *depth);
/* The same after the visibility check of visual selection (false when the
 * list is hidden). */
bool visible_point_list_proximity(tt_net_rendition *rendition, tt_display *display, tt_object_header *item,
                                  int32_t count, const float *points, bool closed, bool filled, int32_t *vertex,
                                  int32_t *edge, float *proximity, float *depth);
/* The same for points already in device coordinates (x, y in pixels, z in
 * device depth units); while a detailed-pass item is set it writes the
 * pass's best vertex, depth and proximity into the context. */
bool dc_point_list_proximity(tt_net_rendition *rendition, int32_t count, const float *points, bool closed,
                             bool filled, int32_t *vertex, int32_t *edge, float *proximity, float *depth);

/* The detailed pass's catchers, installed in the "detailed selection"
 * table as draw_dc_polyline (offset 208) and draw_dc_polytriangle (offset
 * 188). Lines: count > 0 one polyline, count < 0 -count/2 separate
 * segments. Triangles: count > 0 a strip of count - 2, count <= 0 -count/3
 * separate triangles. */
void detailed_selection_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void detailed_selection_dc_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* ---- shared with the marker, image, text and grid tests ---- */

struct tt_proximity_frame;
struct tt_plane_set_arrays;
struct tt_driver_actions;

/* Fills a measuring frame from the selection context of the rendition's
 * display; `object_space` adds the transform part's complete matrix.
 * `planes` holds the gathered cutting-plane sets the frame points into.
 * False when no selection runs. */
bool fill_selection_frame(const tt_net_rendition *rendition, bool object_space, tt_proximity_frame *frame,
                          tt_plane_set_arrays *planes);

/* The visibility check of visual selection: true outside visual
 * selection; else `draw` draws the piece under test through the table it
 * is given (the table below the topmost derived one) and the piece is
 * visible when samples (or capture pixels) were counted. */
bool selection_visibility_check(tt_net_rendition *rendition,
                                void (*draw)(tt_net_rendition *, const tt_driver_actions *, void *), void *data);
