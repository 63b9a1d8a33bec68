/*
 * shell_edges.h - the edge table of a shell: the list of its unique edges,
 * bucketed by lower vertex, that numbers the per-edge attribute arrays and
 * tells whether the surface is closed and manifold.
 *
 * Layout (on tt_shell): edge_buckets holds point count + 1 positions into
 * edge_other_vertex; the edges whose lower vertex is v are the entries from
 * edge_buckets[v] up to edge_buckets[v + 1], each the higher vertex, in
 * ascending order. Edge numbers follow that order. edge_face_pairs, when
 * present, holds (first face, second face) per edge: second face -1 for an
 * edge on one face only, -2 for an edge on more than two faces.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Second-face values of the face-pair array. */
constexpr int32_t EDGE_ONE_FACE = -1;
constexpr int32_t EDGE_MANY_FACES = -2;

/* Builds the edge table of a shell from its face list, or from its strip
 * chain when it has no face list, releasing any table it had first. With
 * `face_pairs` the face-pair array is filled too. Sets SHELL_CLOSED_KNOWN
 * and SHELL_MANIFOLD_KNOWN, and SHELL_CLOSED / SHELL_MANIFOLD unless an
 * edge lies on one face only / on more than two faces. Shells only. */
void shell_build_edge_table(tt_shell *shell, bool face_pairs);

/* Releases the three edge-table arrays and sets the edge count to -1; the
 * per-edge attribute arrays are left alone. */
void shell_release_edge_table(tt_shell *shell);

/* The number of the edge between vertices a and b (either order) of a
 * shell whose table is built, or -1. */
int32_t shell_find_edge(const tt_shell *shell, int32_t a, int32_t b);

/* The open stack's edge query: builds the table on first need and answers
 * the edge number of (low, high), or -1. */
int32_t shell_edge_query(tt_object_header *shell, int32_t low, int32_t high);

/* After the faces of a shell changed: rebuilds the table (with face pairs
 * when it had them) and carries the per-edge attributes of edges that
 * survive over to their new numbers; new edges get zeroed attributes;
 * edges that went away give back their local pattern names. A shell
 * without per-edge flags just loses its table (edge count -1). */
void shell_rebuild_edge_attributes(tt_shell *shell);
