/*
 * shell_prepare.h - what a draw asks of a shell or mesh before it draws
 * its faces: triangle strips grouped by face attributes, their colour
 * tags and vertex normals, each done once and recorded in the record's
 * preparation words until the record changes; and the per-vertex planes
 * the drawing side keeps for lighting.
 *
 * Derived data is built on demand while the shared side of the database
 * lock admits several readers, so every build runs inside the world's
 * derived-data section and re-reads the preparation words there.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Prepares the faces of a shell or mesh for drawing: the strip bits of
 * `requested` not yet prepared (STRIPS_ bits) and, with `normals`, the
 * vertex normals. A shell given by strips keeps its strips (regrouped when
 * it has face flags); any other record's strips are rebuilt. */
void shell_prepare_for_drawing(tt_shell *shell, uint16_t requested, bool normals);

/* A drawing-side record that names a shell or mesh and a vertex count and
 * owns one plane per vertex (four floats: the vertex normal and the offset
 * through the vertex). */
struct tt_vertex_plane_holder {
    tt_shell *shell;
    int32_t vertex_count;
    float *planes;                 // vertex_count x 4 floats, made on first need
};

/* Fills the holder's planes from the shell's vertex normals (computed
 * first when not done), carried by `modelling_adjoint`, the adjoint of the
 * modelling matrix (null when it is the identity). */
void shell_vertex_planes(tt_vertex_plane_holder *holder, const float *modelling_adjoint);

/* Frees the holder's plane array. */
void release_vertex_planes(tt_vertex_plane_holder *holder);
