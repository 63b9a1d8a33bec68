/*
 * mesh.h - meshes: rows x columns points joined by two triangles per cell,
 * sharing the layout of tt_shell (rows and columns stand where a shell
 * keeps its face list), and the invalidation of cached display lists that
 * point and colour edits of shells and meshes use. Entries are declared in
 * tolvar.h.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* One mesh insertion (on the entry's stack). */
struct tt_mesh_args {
    int32_t rows;
    int32_t columns;
    const float *points;
    int32_t borrow;
    int32_t planar;                // -1 when every z is 0, else 0
    int32_t edge_count;            // 3 x point count
    int32_t triangle_count;        // 2 x (columns - 1) x (rows - 1), 0 below one row or column
    int32_t point_count;
    tt_object_header *last_made;
    int32_t made;
};

/* Fills the derived counts and the planar flag; false for negative rows
 * or columns, or counts that do not fit in 32 bits. */
bool check_mesh_args(tt_mesh_args *args);

/* Makes and links one mesh (an item the target refuses is released and
 * not counted). */
void build_mesh(tt_mesh_args *args, tt_object_header *target);

/* Marks every cached driver display list of the strip, edge and marker
 * chains of a shell or mesh invalid (validity word -1), so that the driver
 * rebuilds it at the next draw. */
void invalidate_cached_display_lists(tt_shell *shell);

/* A cached driver display list as the geometry code sees it: the counted
 * header the driver's record starts with and its validity word. */
struct tt_display_list_head {
    tt_object_header header;
    int32_t validity;              // -1: rebuild at the next draw
};
