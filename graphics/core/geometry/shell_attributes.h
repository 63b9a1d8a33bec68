/*
 * shell_attributes.h - the per-edge and per-face attribute arrays of
 * shells and meshes and the release of every attribute array of a shell.
 * The per-vertex arrays, the polycylinder vertex colours, the local name
 * tables and the vertex-split maps are attributes/shell_element_attributes.h
 * (included here).
 *
 * Each kind lives in its own array, made zeroed on first use; an element's
 * flags word names the kinds it carries and each kind counts its elements,
 * so drawing tests a count against the element count (none, all, some).
 * Per-vertex arrays hold point count + split-vertex count entries, per-edge
 * arrays edge count entries, per-face arrays face count entries.
 */
#pragma once

#include <cstdint>

#include "attributes/shell_element_attributes.h"
#include "database/geometry_records.h"


/* Makes the per-edge arrays named by `bits` (EDGE_ bits) on a shell or
 * mesh. The arrays follow the edge table: a shell whose table is not built
 * yet (edge count -1) has it built first, and edge count 0 makes nothing. Existing
 * edge flags have the given bits cleared. */
void shell_edge_attributes_prepare(tt_shell *shell, uint32_t bits);

/* Makes the per-face arrays named by `bits` (FACE_ bits); face planes go in
 * an aligned block of face count + 1 entries. Existing face flags have the
 * given bits cleared. Nothing with face count 0. */
void shell_face_attributes_prepare(tt_shell *shell, uint32_t bits);

/* Frees every attribute array, both name tables and the split maps of a
 * shell or mesh (arrays shared between colour-index kinds once). */
void release_shell_attributes(tt_shell *shell);
