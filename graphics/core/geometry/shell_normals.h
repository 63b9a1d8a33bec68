/*
 * shell_normals.h - face planes, vertex normals and edge normals of shells
 * and meshes, derived on demand from the points and the face list (or the
 * triangle strips) and cached on the record. Normals the user gave (per-face
 * FACE_NORMAL, per-vertex VERTEX_NORMAL, per-edge EDGE_NORMAL) always win.
 *
 * A face whose vertices run counter-clockwise as seen by a viewer gets a
 * normal pointing away from that viewer (SHELL_REVERSED negates it).
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

struct tt_strip_edge;

/* Computes every face plane (a, b, c, d) of a shell or mesh into the
 * per-face plane block (made when missing): explicit faces keep (a, b, c)
 * and get d again; a shell face's normal is its Newell sum (a face whose
 * sum vanishes against the model's size takes the plane of its first proper
 * hole); a face that has none is (0, 0, 0). Sets SHELL_FACE_PLANES and
 * SHELL_FACE_PLANES_ALL. Nothing without faces. */
void compute_shell_normals(tt_shell *shell);

/* Vertex normals of a shell by summing, per corner, the plane normals of
 * the faces that use each vertex, then normalising; explicit vertex normals
 * stay. Face planes are computed first when missing (and released again
 * afterwards under "conserve memory = facings"). Sets SHELL_NORMALS_DONE. */
void shell_sum_vertex_normals(tt_shell *shell);

/* Vertex normals with one orientation across each connected piece, walked
 * around each vertex through the strip generator's `count` ordered edge
 * records (whose marks start at 0). Sets SHELL_NORMALS_DONE. */
void shell_consistent_normals(tt_shell *shell, tt_strip_edge *const *edges, int32_t count);

/* Vertex normals of a mesh: the normalised sum of the normals of the mesh
 * triangles at each vertex; explicit ones stay. Sets SHELL_NORMALS_DONE. */
void mesh_vertex_normals(tt_shell *mesh);

/* Edge normals of a shell or mesh (also known as
 * compute_shell_edge_normals): the normalised sum of the normals of the two
 * faces beside an edge, or the one face's normal on a border. Explicit edge
 * normals stay. A shell's edge table is rebuilt with face pairs when it
 * lacks them. Sets SHELL_EDGE_NORMALS. */
void shell_edge_normals(tt_shell *shell);
