/*
 * polygon_merging.h - the loop merger: triangles that share edges are
 * grown into simple polygons (boundary loops of vertex indices), and
 * polygons that share exactly one edge are joined.
 *
 * The face triangulator hands out triangles one at a time; the callers
 * (the filling of polygons with holes, the hidden-surface finishing pass)
 * want as few simple polygons as edge sharing allows. A triangle joins a
 * polygon across an edge that the polygon runs in the opposite direction,
 * so both keep their orientation. The merger never splits a polygon and
 * never makes one with a hole: a triangle that would touch a polygon on
 * two or three vertices without one shared edge starts a polygon of its
 * own.
 *
 * A polygon list is a tt_item_list of tt_merged_polygon records (pool
 * memory); free_merged_polygons gives them back with the list. Every
 * routine here is iterative; the work grows with the polygon count times
 * the polygon sizes, which stays small for the faces of one primitive.
 */
#pragma once

#include <cstdint>

struct tt_item_list;

/* One polygon of the merger: vertex_count indices into the caller's
 * point array (pool memory, vertex_count * 4 bytes). */
struct tt_merged_polygon {
    int32_t vertex_count;
    int32_t *vertices;
};

/* A new empty polygon list. */
tt_item_list *new_merged_polygon_list();

/* Frees every polygon of the list with its index array, then the list.
 * Null does nothing. */
void free_merged_polygons(tt_item_list *list);

/* Replaces the polygon's index array by one entry longer with `vertex`
 * at position + 1 (position from 0 to vertex_count - 1; at the end when
 * position is the last). */
void polygon_insert_vertex(int32_t position, tt_merged_polygon *polygon, int32_t vertex);

/* Adds the triangle (a, b, c) to the list (known elsewhere as
 * merge_triangle_into_loops): the first polygon, in list order, that
 * holds exactly two of the three vertices as consecutive positions
 * running against the triangle's edge takes the third vertex between
 * them; when none does, the polygon (a, b, c) is pushed at the front. A
 * triangle that names one vertex twice (no area; the triangulator reports
 * made vertices by a nearby original one) is dropped. */
void add_triangle_to_polygons(tt_item_list *list, int32_t a, int32_t b, int32_t c);

/* The face triangulator's per-triangle routine over a polygon list (data:
 * the tt_item_list); the flag word is ignored. */
void collect_triangle(void *data, int32_t flag, int32_t a, int32_t b, int32_t c);

/* Joins polygons that share exactly one edge, run in opposite directions
 * (known elsewhere as finish_merged_loops): polygons are taken off the
 * front one by one; the first later polygon that shares exactly two
 * vertices with it, forming that edge, absorbs it. Polygons sharing three
 * or more vertices are never joined. The list then holds the result. */
void merge_polygons_on_shared_edges(tt_item_list *list);
