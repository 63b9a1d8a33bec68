/*
 * shell_element_attributes.h - the per-vertex attribute arrays of shells
 * and meshes, the vertex colours of polycylinders, the shells' two local
 * name tables (edge patterns, marker symbols) and the vertex-split maps.
 *
 * Each kind lives in its own array, made zeroed on first use; an element's
 * flags word names the kinds it carries and each kind counts its elements.
 * Per-vertex arrays hold point count + split-vertex count entries. The
 * per-edge and per-face arrays are the geometry code's
 * (geometry/shell_attributes.h): the attribute code asks for them through
 * prepare_shell_edge_arrays and prepare_shell_face_arrays below.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"

/* Helpers for the attribute array code of both floors (these per-vertex
 * arrays and the geometry code's per-edge and per-face arrays). */
namespace shell_arrays {

/* Entries of a per-vertex array: point count + split-vertex count, 0 when
 * that is not positive. */
inline size_t vertex_total(const tt_shell *shell)
{
    int64_t n = static_cast<int64_t>(shell->point_count) + shell->split_vertex_count;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

/* Frees a pool array of `count` entries made by pool_array, and nulls it. */
template <typename T>
void release(T *&array, size_t count)
{
    if (array)
        pool_free(count * sizeof(T), array);
    array = nullptr;
}

} // namespace shell_arrays

/* Makes the per-vertex arrays named by `bits` (VERTEX_ bits) on a shell or
 * mesh: the flags array when missing, then for each colour, size, symbol
 * and normal bit a new zeroed array with its count 0 (callers ask only for
 * arrays they lack); VERTEX_PARAMETERS widens the parameters to `width`
 * (narrower requests change nothing), VERTEX_SECOND_VALUES remakes the
 * second array at `width`. Nothing for a shell without vertices. */
void shell_vertex_attributes_prepare(tt_shell *shell, uint16_t bits, int32_t width);

/* Polycylinder vertex colours: the block reached from a polycylinder. */
struct tt_polycylinder_colors {
    uint8_t *flags;                // POLYCYLINDER_ bits per point
    float *face_colors;            // three floats per point
    float *edge_colors;
    float *face_indices;           // one float per point
    float *edge_indices;
    int32_t face_color_count;
    int32_t face_index_count;
    int32_t edge_color_count;
    int32_t edge_index_count;
};

/* Polycylinder point flags. */
constexpr uint8_t POLYCYLINDER_EDGE_COLOR = 0x1;
constexpr uint8_t POLYCYLINDER_EDGE_INDEX = 0x2;
constexpr uint8_t POLYCYLINDER_FACE_COLOR = 0x4;
constexpr uint8_t POLYCYLINDER_FACE_INDEX = 0x8;

/* Makes the colour block of a polycylinder and its flags when missing,
 * then a zeroed array with count 0 for each POLYCYLINDER_ bit; answers the
 * block, or null for a polycylinder without points. */
tt_polycylinder_colors *polycylinder_vertex_attributes_prepare(tt_polycylinder *polycylinder, uint32_t bits);

/* Frees a polycylinder colour block made for `point_count` points. */
void free_polycylinder_colors(tt_polycylinder_colors *block, int32_t point_count);

/* ---- local name tables ----
 * The entry of the name (existing or new at the smallest free index 1 to
 * 254, reference count 0, at the front of the list), or null when every
 * index is taken. The edge-pattern form is also known as
 * add_edge_pattern_name, the marker-symbol form as add_marker_symbol_name. */
tt_local_name *intern_edge_pattern_name(const tt_counted_text &name, tt_shell *shell);
tt_local_name *intern_marker_symbol_name(const tt_counted_text &name, tt_shell *shell);

/* The entry with that index, or null. */
tt_local_name *find_edge_pattern_name(tt_shell *shell, int32_t index);
tt_local_name *find_marker_symbol_name(tt_shell *shell, int32_t index);

/* Unlinks an entry and frees it with its text. */
void release_edge_pattern_name(tt_shell *shell, tt_local_name *entry);
void release_marker_symbol_name(tt_shell *shell, tt_local_name *entry);

/* Frees every entry of a local name table and leaves it empty. */
void release_local_names(tt_local_name **list);

/* The hash of a name: (length & 0xFF) | (sum of its bytes as signed values
 * << 8); 0 for an empty name. */
int32_t local_name_hash(const tt_counted_text &name);

/* ---- vertex splits ---- */

/* The vertex that stands for `vertex` in `face`: the vertex itself without
 * a shell, split table or list for the vertex; the split vertex of the
 * pair for that face; -1 when the list has no such face. */
int32_t vertex_split_lookup(int32_t vertex, const tt_shell *shell, int32_t face);

/* The source point of a vertex index: split vertices (index >= point
 * count) map through the split-vertex map. */
int32_t shell_map_vertex_index(int32_t index, const tt_shell *shell);

/* ---- the arrays the geometry code makes ----
 * The per-edge and per-face arrays of a shell or mesh, made by the
 * geometry code's prepare routines (their contracts in
 * geometry/shell_attributes.h). Without the geometry code nothing is made
 * and callers find the arrays still missing. */
inline void prepare_shell_edge_arrays(tt_shell *shell, uint32_t bits)
{
    if (core_hooks.shell_geometry.prepare_edges)
        core_hooks.shell_geometry.prepare_edges(shell, bits);
}

inline void prepare_shell_face_arrays(tt_shell *shell, uint32_t bits)
{
    if (core_hooks.shell_geometry.prepare_faces)
        core_hooks.shell_geometry.prepare_faces(shell, bits);
}
