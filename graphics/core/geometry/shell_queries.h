/*
 * shell_queries.h - the internal steps of reading shells back: the face
 * list stitched from a shell's strips, the public sizes of a strip chain
 * and the shell a show entry reads. The entries are declared in tolvar.h.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Builds and stores the face list of a shell given by strips. A chain
 * whose first set has no face numbers gives one face (3, a, b, c) per
 * triangle, oriented like its strip. Otherwise every face of the shell is
 * stitched from the triangles numbered with it into one loop; triangles
 * that join no loop are dropped, a face none of whose triangles stands
 * reads as a face without points, and face numbers the shell's face count
 * cannot hold are ignored. A set without face numbers in such a chain
 * numbers its triangles on from the faces before it. Nothing when the
 * shell has a face list or no strips. */
void shell_face_list_from_strips(tt_shell *shell);

/* The public sizes of a strip chain: strip-list length (an L entry plus
 * |L| indices per strip) and face-number count (|L| - 2 per strip); either
 * output may be null. */
void tristrip_array_sizes(const tt_tristrip *chain, int32_t *strip_list_length, int32_t *face_number_count);

/* The shell a show entry reads for `key`, after the open level of detail
 * has its say; null when that is no live shell. A cylinder, polycylinder
 * or sphere (named by the key, or the open geometry item) is read through
 * its tessellation: *temporary then holds that converted shell, which the
 * caller releases with release_converted_shell before leaving the lock;
 * otherwise *temporary is null. Called inside the shared side of the
 * database lock. */
tt_shell *resolve_shell_for_show(TC_Key key, tt_shell **temporary);
