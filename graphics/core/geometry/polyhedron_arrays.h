/*
 * polyhedron_arrays.h - the drawing arrays of a shell or mesh: what the
 * drawing side derives from a polyhedron for one kind of draw and keeps
 * between draws, beside the polyhedron itself.
 *
 * The record names its polyhedron (one counted reference) and holds the
 * per-face facing codes of the edge actions, the per-vertex planes and the
 * marks of vertices near a smooth silhouette. Each array is made by the
 * first routine that needs it and kept until the record goes; the record
 * is released when the drawing code no longer needs it, by whichever
 * holder drops the last count (polyedge sets made from it hold one).
 *
 * Records belong to the thread that draws; they are never shared between
 * displays.
 */
#pragma once

#include <cstdint>

#include "geometry/shell_prepare.h"

struct tt_shell;

/* Values of the per-face code array. */
#define TT_FACE_CODES(X)                                                             \
    X(FACE_CODE_NEGATIVE, 0)  /* the view point lies on the negative side */          \
    X(FACE_CODE_POSITIVE, 1)  /* on the positive side */                              \
    X(FACE_CODE_UNKNOWN, 2)   /* a zero normal not yet resolved from its neighbours */ \
    X(FACE_CODE_CULLED, 3)    /* the side that backplane culling removes */

#define TT_FACE_CODE_DEFINE(name, value) constexpr uint8_t name = value;
TT_FACE_CODES(TT_FACE_CODE_DEFINE)
#undef TT_FACE_CODE_DEFINE

struct tt_polyhedron_arrays {
    tt_shell *polyhedron;             // shell (39) or mesh (40), one reference held
    uint8_t *face_codes;              // FACE_CODE_ per face, or null until computed
    int32_t face_code_count;          // entries of face_codes
    tt_vertex_plane_holder vertex_planes;  // per-vertex planes, made on first need
    uint8_t *silhouette_marks;        // one byte per point: 1 near a smooth silhouette
    int32_t silhouette_mark_count;    // points marked; -1 until computed
    int32_t silhouette_point_count;   // entries of silhouette_marks
    int32_t reference_count;
};

/* A new record for `polyhedron` (a shell or mesh; one reference taken)
 * with count 1 and no arrays. */
tt_polyhedron_arrays *new_polyhedron_arrays(tt_shell *polyhedron);

/* Adds one holder. Null does nothing. */
void retain_polyhedron_arrays(tt_polyhedron_arrays *arrays);

/* Drops one holder; at 0 frees every array, drops the polyhedron's
 * reference and frees the record. Null does nothing. */
void release_polyhedron_arrays(tt_polyhedron_arrays *arrays);

/* The per-face flag words of the polyhedron (FACE_ bits), or null when it
 * has none. */
const uint16_t *polyhedron_face_flags(const tt_polyhedron_arrays *arrays);
