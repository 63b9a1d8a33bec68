/*
 * mesh_strips.h - a mesh's triangle strips, laid along its rows (or down
 * its columns when it is much taller than wide) and broken where face
 * attributes change, and the polymarker sets of the vertex markers of
 * shells and meshes.
 *
 * Mesh faces: quad q = r x (columns - 1) + c holds face 2q, corners
 * (r, c), (r + 1, c), (r, c + 1), and face 2q + 1, corners (r, c + 1),
 * (r + 1, c), (r + 1, c + 1).
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Builds the strip sets of a mesh into its strip chain (which the caller
 * has emptied). Vertex normals first when `normals` is set; nothing more
 * with `requested` 0. Without face flags one set holds every strip; with
 * them the strips break where face attributes change and are grouped into
 * one set per attribute group. */
void mesh_build_tristrips(tt_shell *mesh, uint16_t requested, bool normals);

/* Rebuilds the polymarker sets of a shell or mesh: the old sets are
 * released and `requested` is added to the marker preparation word. With
 * vertex flags the vertices are cut into runs of equal visibility, marker
 * size and marker symbol and grouped by them; without, one set lists every
 * vertex from the last to the first. Runs inside the world's derived-data
 * section (drivers call it while drawing under the shared lock). */
void shell_prepare_markers(tt_shell *shell, uint32_t requested);
