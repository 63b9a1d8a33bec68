/*
 * polyhedron_edges.h - the standard actions that draw chosen edges of a
 * shell or mesh, and the action that draws a polyedge set.
 *
 * The polyhedron drawing hands an edge action the polyhedron's edge runs
 * (a tt_polyedge whose drawing cache names the polyhedron). The action
 * classifies the faces by the side of their plane the view point lies on
 * (compute_face_codes), picks the edges whose two faces qualify, chains
 * them into runs and hands them to the table's draw_3d_polyedge slot in
 * sets of at most EDGE_BATCH_POINTS points:
 *   - draw_3d_polyhedron_edges (slot draw_3d_silhouette_edges): interior
 *     silhouettes, edges between a face turned towards the viewer and one
 *     turned away; with "silhouette cleanup" it also draws the smooth
 *     silhouette curves across the faces of a shell with vertex planes;
 *   - draw_3d_nonculled_polyedge (slot draw_3d_nonculled_edges): edges
 *     with a face the viewer sees or that culling would not remove.
 * draw_3d_polyedge_set takes a set's runs to device coordinates and draws
 * them with the edge part as the line part, as connected polylines; the
 * standard action of draw_3d_polyedge is default_draw_3d_polyedge
 * (draw/polyedge_drawing.h), which draws every edge as its own segment.
 *
 * Face codes are computed once per drawing cache (one draw of the
 * polyhedron) and kept in its face flag bytes; the silhouette marks once
 * per cache. Everything runs on the drawing thread;
 * derived data of the polyhedron (face planes, edge table, strips) is
 * built inside the world's derived-data section.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_polyedge;
struct tt_polyhedron_cache;
struct tt_polyline;
struct tt_dc_point;

/* Points per set handed to the driver by the edge actions. */
constexpr int32_t EDGE_BATCH_POINTS = 64;

/* Values at or below this magnitude count as zero when the smooth
 * silhouette marks and crossings are worked out. */
constexpr float SILHOUETTE_EPSILON = 0.00001f;

/* Fills the cache's face codes (its face flag bytes) when it has none yet
 * (kept for the rest of the draw): the polyhedron's face planes are computed first when
 * missing; a face with a non-zero normal gets the negative-side code when
 * its plane evaluated at the rendition's view point (object space) is
 * below 0, else the positive-side code. The codes are FACE_CODE_POSITIVE
 * and FACE_CODE_NEGATIVE unless `culling` is set and the transform part
 * culls back faces: then a left-handed polygon handedness makes the
 * positive side FACE_CODE_CULLED, a right-handed one the negative side.
 * A face with a zero normal takes FACE_CODE_UNKNOWN and, on a shell, the
 * code of a neighbour across an edge, pass after pass while passes still
 * change something. Nothing for a cache without an item or faces, or
 * whose face count is not the item's. */
void compute_face_codes(tt_net_rendition *rendition, tt_polyhedron_cache *arrays, bool culling);

/* The interior silhouette edges of `edges` (see the banner): an edge
 * qualifies when it has two faces whose codes differ and neither face is
 * invisible; with smooth silhouettes drawn in this call an edge whose two
 * vertices are both marked is left out. Edges without two faces never
 * qualify. A set without a drawing cache naming its polyhedron draws
 * nothing. */
void draw_3d_polyhedron_edges(tt_net_rendition *rendition, tt_polyedge *edges);

/* The nonculled edges of `edges`: an edge qualifies when one of its faces
 * (one or two; a border edge keeps its one face) has a code other than
 * FACE_CODE_POSITIVE and is not invisible. */
void draw_3d_nonculled_polyedge(tt_net_rendition *rendition, tt_polyedge *edges);

/* Draws every run of a polyedge set: the run's points (from the set's own
 * run points, its own vertex data, or its polyhedron's points; vertex
 * indices out of range end the run there) taken to device coordinates by
 * the transform part's complete matrix and handed to draw_dc_polyline of
 * the table in use with the edge part as the line part, through the
 * clipping of the cutting planes and clip regions when the transform part
 * has them. A set with nothing to take points from draws nothing. */
void draw_3d_polyedge_set(tt_net_rendition *rendition, tt_polyedge *edges);

/* draw_3d_polyedge_set for a set that carries its run points
 * (POLYEDGE_RUN_POINTS). */
void draw_3d_polyedge_set_own_data(tt_net_rendition *rendition, tt_polyedge *edges);

/* ---- smooth silhouettes ---- */

/* Vertex-to-face lists of the polyhedron: `offsets` (point count + 1
 * entries) and `faces` (offsets[point count] entries), both pool arrays
 * the caller frees with release_vertex_face_lists. Faces of a shell are
 * numbered as its face list (holes belong to their face) or, without one,
 * triangle by triangle of its strips; faces of a mesh as its triangles. */
struct tt_vertex_face_lists {
    int32_t point_count;
    int32_t *offsets;
    int32_t *faces;
    int32_t face_count;
    int32_t *face_offsets;   // face_count + 1 entries into face_vertices
    int32_t *face_vertices;
};
void invert_vertex_face_lists(const tt_polyhedron_cache *arrays, tt_vertex_face_lists *lists);
void release_vertex_face_lists(tt_vertex_face_lists *lists);

/* Marks the points near a smooth silhouette: a point with at least two
 * neighbours (points sharing a face with it) more than SILHOUETTE_EPSILON
 * above its tangent plane and two below it. Stores the marks and their
 * number in the arrays. */
void mark_silhouette_vertices(tt_net_rendition *rendition, tt_polyhedron_cache *arrays);

/* One value per point: the point's plane dotted with the rendition's view
 * point (object space). `values` holds the polyhedron's point count. */
void compute_vertex_view_values(tt_net_rendition *rendition, tt_polyhedron_cache *arrays, float *values);

/* The point where a value changes sign between p1 (value v1) and p2 (v2):
 * p1 + t (p2 - p1) with t = v1 / (v1 - v2), or p1 when |v1 - v2| is at
 * most SILHOUETTE_EPSILON. */
void interpolate_zero_crossing(const float *p1, const float *p2, float v1, float v2, float *out);

/* Where the values change sign along the sides of a triangle (points
 * three floats each): when two sides have a crossing, stores both points
 * into `line` (two points) and answers true. */
bool triangle_silhouette_segment(const float *values, const float *const *points, tt_polyline *line);
