/*
 * edge_flags.h - the edge kinds an edge visibility asks for (perimeters,
 * edges of the counted faces, mesh quad sides, hard edges) marked in the
 * per-edge flags of shells and meshes, and the polyedge sets the edges
 * are drawn from: runs of edges that follow each other from vertex to
 * vertex with equal attributes, grouped by those attributes.
 *
 * Counted faces: when some face carries FACE_INVISIBLE, faces with it are
 * left out of the perimeter, adjacent and hard passes; otherwise every
 * face counts.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Serves an edge request of the drawing code (EDGES_ bits) with the "hard
 * edge angle" in degrees: the current polyedge sets are released, the
 * requested bits not yet served are added to the edge preparation word
 * and their passes run (perimeters, adjacent edges, mesh quad sides, hard
 * edges, colour tags; hard edges again when the angle differs from the one
 * stored on the record), then new polyedge sets are strung. Nothing for a
 * record without edges. */
void shell_compute_edge_flags(tt_shell *shell, uint16_t requested, float hard_angle);

/* Sets (or, with `toggle`, toggles) `bit` in the flags of the edge between
 * vertices a and b of a shell whose edge table and edge flags exist. A
 * pair that is no edge of the table, and a = b, change nothing. */
void edge_flag_mark(tt_shell *shell, int32_t a, int32_t b, uint16_t bit, bool toggle);
