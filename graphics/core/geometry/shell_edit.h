/*
 * shell_edit.h - editing a shell in place: appending faces, replacing,
 * inserting and deleting points, deleting faces, and keeping every
 * per-vertex, per-edge and per-face array in step. What an edit makes
 * stale (strips, edge and marker chains, normals, face pairs) is dropped
 * and rebuilt on demand.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Change marks of shell edits. */
constexpr uint32_t MARK_SHELL_FACES_ADDED = 0x194919A;
constexpr uint32_t MARK_SHELL_FACES_DELETED = 0x194939B;
constexpr uint32_t MARK_SHELL_POINTS_MOVED = 0x1B4919A;    // no point deleted
constexpr uint32_t MARK_SHELL_POINTS_DELETED = 0x1B4939B;

/* Deletes `count` faces (numbers in 0 .. face count - 1) with their holes
 * and per-face entries; kept faces are renumbered in order. A number out
 * of range cancels the whole call; a deleted shell, count <= 0 or a
 * strips-only shell changes nothing. */
void shell_delete_faces(tt_shell *shell, int32_t count, const int32_t *faces);

/* shell_delete_faces on every face some loop of which uses a point in
 * offset .. offset + count - 1. */
void shell_delete_faces_using_points(tt_shell *shell, int32_t offset, int32_t count);

/* Per-vertex arrays after deleting `deleted` and inserting `inserted`
 * vertices at `offset` (deleted != inserted): entries move, inserted
 * vertices get zeroed entries, the per-kind counts lose the deleted
 * vertices (marker-symbol names are given back). Split vertices are
 * dropped with their table and map: the arrays then hold the points only. */
void shell_edit_vertex_attributes(tt_shell *shell, int32_t offset, int32_t deleted, int32_t inserted);

/* The edge table's bucket index after the same edit: inserted points get
 * empty buckets, deleted points' buckets go. The other-vertex entries are
 * renumbered by the caller. */
void shell_edit_edge_buckets(tt_shell *shell, int32_t offset, int32_t deleted, int32_t inserted);

/* Inserts `count` zeroed entries at face number `position` in the region
 * array and every per-face array present. */
void shell_insert_face_attributes(tt_shell *shell, int32_t position, int32_t count);
