/*
 * shell_attributes.cpp - per-edge and per-face attribute arrays of shells
 * and meshes, and the release of all of a shell's attribute arrays (see
 * shell_attributes.h).
 *
 * Arrays are made only when some element first carries the kind, so most
 * shells have none; sizes are computed in size_t from the element counts.
 */
#include "geometry/shell_attributes.h"

#include <cstring>

#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell_edges.h"
#include "runtime/memory_pool.h"

using shell_arrays::release;
using shell_arrays::vertex_total;

// Takes the edge count first, building the table for a shell that has none, and sizes each array
// from it. When the count is still not positive the arrays stay as they were, so edge.flags may be
// null afterwards and callers test it.
void shell_edge_attributes_prepare(tt_shell *shell, uint32_t bits)
{
    uint8_t type = shell->geometry.header.type;
    if (type == TYPE_SHELL && shell->edge_count < 0)
        shell_build_edge_table(shell, false);
    if ((type != TYPE_SHELL && type != TYPE_MESH) || shell->edge_count <= 0)
        return;
    size_t n = static_cast<size_t>(shell->edge_count);
    tt_edge_attributes &e = shell->edge;
    if (e.flags) {
        // Clearing the bits pairs with the counts set to 0 below: an edge flagged for a kind must
        // also be counted in it, so both start again together.
        for (size_t i = 0; i < n; ++i)
            e.flags[i] = static_cast<uint16_t>(e.flags[i] & ~bits);
    } else {
        // The flags are made even when bits is 0. line_polycylinder_to_shell relies on this to
        // mark edges invisible without making any attribute array.
        e.flags = pool_array<uint16_t>(n);
    }
    if (bits & EDGE_COLOR) {
        e.colors = pool_array<float>(3 * n);
        e.color_count = 0;
    }
    if (bits & EDGE_INDEX) {
        e.indices = pool_array<float>(n);
        e.index_count = 0;
    }
    if (bits & EDGE_PATTERN) {
        e.patterns = pool_array<uint8_t>(n);
        e.pattern_count = 0;
    }
    if (bits & EDGE_WEIGHT) {
        e.weights = pool_array<float>(n);
        e.weight_count = 0;
    }
    if (bits & EDGE_NORMAL) {
        e.normals = pool_array<float>(3 * n);
        e.normal_count = 0;
    }
}

void shell_face_attributes_prepare(tt_shell *shell, uint32_t bits)
{
    if (shell->face_count <= 0)
        return;
    size_t n = static_cast<size_t>(shell->face_count);
    tt_face_attributes &f = shell->face;
    if (f.flags) {
        for (size_t i = 0; i < n; ++i)
            f.flags[i] = static_cast<uint16_t>(f.flags[i] & ~bits);
    } else {
        f.flags = pool_array<uint16_t>(n);
    }
    if (bits & FACE_COLOR) {
        f.colors = pool_array<float>(3 * n);
        f.color_count = 0;
    }
    if (bits & FACE_INDEX) {
        f.indices = pool_array<float>(n);
        f.index_count = 0;
    }
    if (bits & FACE_PATTERN) {
        f.patterns = pool_array<uint8_t>(n);
        f.pattern_count = 0;
    }
    if (bits & FACE_NORMAL) {
        // Four floats per face from the aligned allocator, so the release has to use
        // free_aligned_block with the same count and entry size, not the pool release of the other
        // arrays.
        f.normals = static_cast<float *>(new_aligned_block(n, 4 * sizeof(float)));
        f.normal_count = 0;
    }
}

void release_shell_attributes(tt_shell *shell)
{
    // Sizes here are recomputed from the current counts and widths, so these must still be what
    // they were when the arrays were made. Reset a count only after this call.
    size_t n = vertex_total(shell);
    tt_vertex_attributes &v = shell->vertex;
    release(v.flags, n);
    if (v.split_table) {
        // A split list is a count word followed by that many pairs: a first word of 3 means 1 + 2
        // * 3 = 7 integers, 28 bytes. The lists go before the table, which holds the only pointers
        // used to reach them.
        for (int32_t i = 0; i < shell->point_count; ++i)
            if (int32_t *list = v.split_table[i])
                pool_free((1 + 2 * static_cast<size_t>(list[0])) * sizeof(int32_t), list);
        release(v.split_table, static_cast<size_t>(shell->point_count > 0 ? shell->point_count : 0));
    }
    release(v.split_map, static_cast<size_t>(shell->split_vertex_count > 0 ? shell->split_vertex_count : 0));
    release(v.marker_colors, 3 * n);
    release(v.edge_colors, 3 * n);
    release(v.face_colors, 3 * n);
    // Two or three colour-index kinds may share one array: free it once.
    if (v.edge_indices == v.marker_indices)
        v.edge_indices = nullptr;
    // When all three kinds share one array, the edge pointer is already null here and the
    // comparison with the marker array catches the face pointer. The second comparison covers edge
    // and face sharing without the marker.
    if (v.face_indices == v.marker_indices || v.face_indices == v.edge_indices)
        v.face_indices = nullptr;
    release(v.marker_indices, n);
    release(v.edge_indices, n);
    release(v.face_indices, n);
    release(v.marker_sizes, n);
    release(v.marker_symbols, n);
    release_local_names(&v.marker_symbol_names);
    release(v.normals, 3 * n);
    release(v.parameters, n * static_cast<size_t>(v.parameter_width > 0 ? v.parameter_width : 0));
    release(v.extra_words, 8 * n);
    release(v.second_values, n * static_cast<size_t>(v.second_width > 0 ? v.second_width : 0));

    // An unbuilt edge table has count -1, which would turn into a huge size_t without this clamp.
    size_t e = shell->edge_count > 0 ? static_cast<size_t>(shell->edge_count) : 0;
    tt_edge_attributes &ed = shell->edge;
    release(ed.flags, e);
    release(ed.colors, 3 * e);
    release(ed.indices, e);
    release(ed.patterns, e);
    release_local_names(&ed.pattern_names);
    release(ed.weights, e);
    release(ed.normals, 3 * e);

    size_t f = shell->face_count > 0 ? static_cast<size_t>(shell->face_count) : 0;
    tt_face_attributes &fa = shell->face;
    release(fa.flags, f);
    release(fa.colors, 3 * f);
    release(fa.indices, f);
    release(fa.patterns, f);
    free_aligned_block(fa.normals, f, 4 * sizeof(float));
    fa.normals = nullptr;
    release(fa.regions, f);
}
