/*
 * open_stack.h - each thread's stack of open items: segments, geometry
 * items, faces, edges, vertices, regions and levels of detail.
 *
 * Most entry points act on the item the calling thread opened last and has
 * not closed. Entries are tt_open_list records (world.h) pushed before the
 * top of the thread context's stack; the bottom entry lives in the context
 * and is never freed. Each entry holds one reference of what it opens, so
 * an opened item stays readable when another routine deletes it.
 *
 * Faces, edges and vertices are numbered by the geometry that holds them;
 * the geometry unit answers the shape queries below.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/hooks.h"

struct tt_open_list;
struct tt_segment;
struct tt_thread_context;

/* The top entry of the calling thread's stack (the bottom entry when
 * nothing is open). */
tt_open_list *open_top(tt_thread_context *context);

/* The innermost open segment: the segment of the top entry when that entry
 * opens a segment, else null. */
tt_segment *innermost_open_segment(tt_thread_context *context);

/* As innermost_open_segment, but null also when the system opened the
 * segment by itself (the implicit "?picture"). */
tt_segment *explicitly_open_segment(tt_thread_context *context);

/* Pushes a segment entry for `segment`: the entry holds the segment and
 * its insertion target (the segment, or for a segment in streaming mode
 * its current streaming segment), one reference each. Answers the entry. */
tt_open_list *push_open_segment(tt_thread_context *context, tt_segment *segment);

/* Where insertions into `segment` go: the segment itself, or for a
 * segment in streaming mode its current streaming segment (what a segment
 * entry pushed for it holds as its insertion target). */
tt_object_header *segment_insertion_target(tt_segment *segment);

/* Pushes an entry of another kind (OPEN_GEOMETRY ...) opening `object`
 * (one reference) with `index`. Answers the entry. */
tt_open_list *push_open_entry(tt_thread_context *context, uint32_t kind, tt_object_header *object, int32_t index);

/* Pops the top entry and releases it (nothing when only the bottom entry
 * is left). */
void pop_open_entry(tt_thread_context *context);

/* Whether `segment`, or a geometry item of a segment at or below it, is
 * open in any thread (the check made before a segment is deleted). */
bool segment_open_in_any_thread(const tt_segment *segment);

/* ---- shape queries of geometry ---- */

/* What the open stack needs to know of a shell, mesh or polycylinder. */
struct tt_geometry_shape {
    int32_t point_count;
    int32_t face_count;  // shells
    int32_t rows;        // meshes
    int32_t columns;     // meshes
};

/* Answers the shape of a shell, mesh or polycylinder item; false for any
 * other item. */

/* Answers the index of the edge between two vertices of a shell (building
 * the shell's edge table when it has none), or -1 when there is none. */

/* Installs the geometry unit's shape queries. Until they are installed,
 * faces, edges, vertices, regions and levels of detail of geometry cannot
 * be opened. */
void set_geometry_shape_queries(tt_geometry_shape_query shape, tt_shell_edge_query shell_edge);

/* The face number stored for `face` on a shell, mesh or polycylinder, or
 * -1 when the number names no face (mesh faces follow the "legacy mesh face
 * numbering" system option). */
int32_t open_face_index(int type, const tt_geometry_shape &shape, int32_t face, bool legacy_mesh_numbering);

/* The edge index of a mesh of `columns` columns between two vertices, or
 * -1 when they are not joined by an edge. */
int32_t mesh_edge_index(const tt_geometry_shape &shape, int32_t first, int32_t second);
