/*
 * tristrip_builder.h - the triangle-strip generator: turns a face list
 * into strip sets (tt_tristrip) whose faces share their attributes, so
 * that each set draws with one set of attributes. Faces are cut into
 * triangles (convex quadrilaterals stay whole), joined through an edge hash
 * (or, for a large face list in no spatial order, a sort of their edges)
 * into an adjacency graph, and strips are grown from the heaviest shared
 * edges first in both directions while the faces on the way agree.
 *
 * The same pass computes a shell's vertex normals when asked, since it
 * already holds the adjacency the consistent-normals walk needs.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Builds the strips of a face list over `points` and pushes the new sets
 * at the head of `*output`. `shell` may be null (a bare face list: no face
 * attributes, no normals, no memory released); with a shell, zero face
 * planes are repaired from neighbours and, with `requested` non-zero and
 * "conserve memory = face list", the face list and edge table go once the
 * strips stand. With `normals`, the shell's vertex normals are computed
 * too (summed, or walked consistently under "generate consistent
 * normals"); a shell whose every vertex has an explicit normal, or that is
 * given without a face list, builds nothing. */
void build_tristrips(tt_shell *shell, int32_t point_count, const float *points, int32_t face_list_length,
                     const int32_t *face_list, uint16_t requested, bool normals, tt_tristrip **output);

/* How build_tristrips finds a face list's edges: by entering them into a
 * hash, or by sorting them (tristrip_builder.cpp), as it chooses
 * (automatic: sorting for a large face list whose consecutive faces mostly
 * share no vertex) or always one way. The strips are the same either way;
 * the choice is the calling thread's, and tests force each. */
enum class tristrip_edge_finding { automatic, hashed, sorted };
void set_tristrip_edge_finding(tristrip_edge_finding way);

/* build_tristrips on the shell's own points and face list, into its strip
 * chain. */
void shell_build_tristrips(tt_shell *shell, uint16_t requested, bool normals);
