/*
 * shell_element_attributes.cpp - per-vertex attribute arrays of shells and
 * meshes, polycylinder vertex colours, the local name tables and the
 * vertex-split maps (see shell_element_attributes.h).
 *
 * Arrays are made only when some element first carries the kind, so most
 * shells have none; sizes are computed in size_t from the element counts.
 */
#include "attributes/shell_element_attributes.h"

#include <cstring>

#include "database/geometry_words.h"
#include "runtime/memory_pool.h"

using shell_arrays::release;
using shell_arrays::vertex_total;

namespace {

// Returns the entry already holding this name, or puts a new one at the head of the list with the
// lowest free index. Indices run from 1 to 254; with all of them taken the answer is null, which
// callers must expect.
tt_local_name *intern(tt_local_name **list, const tt_counted_text &name)
{
    int32_t hash = local_name_hash(name);
    bool used[256] = {};
    for (tt_local_name *e = *list; e; e = e->next) {
        // Different names can share a hash, "ab" and "ba" for one, so the bytes decide. An empty
        // name skips memcmp because its entry has no text.
        if (e->hash == hash && e->name.length == name.length &&
            (name.length == 0 || std::memcmp(e->name.text, name.text, static_cast<size_t>(name.length)) == 0))
            return e;
        used[e->index] = true;
    }
    // Indices freed by release_name are used again: with 1 and 3 in the list, the next new name
    // gets 2.
    int32_t index = 1;
    while (index <= 254 && used[index])
        ++index;
    if (index > 254)
        return nullptr;
    auto *entry = static_cast<tt_local_name *>(pool_alloc_zeroed(sizeof(tt_local_name)));
    if (name.length > 0) {
        entry->name.text = static_cast<char *>(pool_alloc(static_cast<size_t>(name.length) + 1));
        std::memcpy(entry->name.text, name.text, static_cast<size_t>(name.length));
        entry->name.text[name.length] = '\0';
        entry->name.length = name.length;
    }
    entry->hash = hash;
    entry->index = static_cast<uint8_t>(index);
    entry->next = *list;
    *list = entry;
    return entry;
}

tt_local_name *find(tt_local_name *list, int32_t index)
{
    for (; list; list = list->next)
        if (list->index == index)
            return list;
    return nullptr;
}

void release_name(tt_local_name **list, tt_local_name *entry)
{
    // Walking the links rather than the entries lets the head be removed like any other; an entry
    // not in the list is left alone.
    for (tt_local_name **cell = list; *cell; cell = &(*cell)->next)
        if (*cell == entry) {
            *cell = entry->next;
            if (entry->name.length > 0)
                pool_free(static_cast<size_t>(entry->name.length) + 1, entry->name.text);
            pool_free(sizeof(tt_local_name), entry);
            return;
        }
}

} // namespace

// Puts the low byte of the length in the low 8 bits and the sum of the characters above them: "ab"
// gives 195 * 256 + 2 = 49922. The signed char cast keeps the result equal where plain char is
// unsigned, and the shift is done unsigned because the sum can be negative.
int32_t local_name_hash(const tt_counted_text &name)
{
    if (name.length <= 0)
        return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < name.length; ++i)
        sum += static_cast<signed char>(name.text[i]);
    return (name.length & 0xFF) | static_cast<int32_t>(static_cast<uint32_t>(sum) << 8);
}

void shell_vertex_attributes_prepare(tt_shell *shell, uint16_t bits, int32_t width)
{
    size_t n = vertex_total(shell);
    if (n == 0)
        return;
    tt_vertex_attributes &v = shell->vertex;
    if (!v.flags)
        v.flags = pool_array<int32_t>(n);
    struct kind {
        uint32_t bit;
        void **array;
        size_t element;
        int32_t *count;
    };
    const kind kinds[] = {
        {VERTEX_MARKER_COLOR, reinterpret_cast<void **>(&v.marker_colors), 3 * sizeof(float), &v.marker_color_count},
        {VERTEX_MARKER_INDEX, reinterpret_cast<void **>(&v.marker_indices), sizeof(float), &v.marker_index_count},
        {VERTEX_EDGE_COLOR, reinterpret_cast<void **>(&v.edge_colors), 3 * sizeof(float), &v.edge_color_count},
        {VERTEX_EDGE_INDEX, reinterpret_cast<void **>(&v.edge_indices), sizeof(float), &v.edge_index_count},
        {VERTEX_FACE_COLOR, reinterpret_cast<void **>(&v.face_colors), 3 * sizeof(float), &v.face_color_count},
        {VERTEX_FACE_INDEX, reinterpret_cast<void **>(&v.face_indices), sizeof(float), &v.face_index_count},
        {VERTEX_MARKER_SIZE, reinterpret_cast<void **>(&v.marker_sizes), sizeof(float), &v.marker_size_count},
        {VERTEX_MARKER_SYMBOL, reinterpret_cast<void **>(&v.marker_symbols), 1, &v.marker_symbol_count},
        {VERTEX_NORMAL, reinterpret_cast<void **>(&v.normals), 3 * sizeof(float), &v.normal_count},
    };
    // Each requested kind gets a fresh array and its count restarts at 0. The former pointer isn't
    // released here, so a bit is meant for a kind that has no array yet.
    for (const kind &k : kinds)
        if (bits & k.bit) {
            *k.array = pool_alloc_array(n, k.element);
            *k.count = 0;
        }
    // Parameters only grow wider. Going from width 2 to 3 moves the values of vertex i from offset
    // 2i to 3i, so they are copied vertex by vertex; the count is kept, because the same vertices
    // still carry values.
    if ((bits & VERTEX_PARAMETERS) && width > v.parameter_width) {
        size_t w = static_cast<size_t>(width);
        float *wide = pool_array<float>(n * w);
        if (v.parameters) {
            size_t old = static_cast<size_t>(v.parameter_width);
            for (size_t i = 0; i < n; ++i)
                std::memcpy(wide + i * w, v.parameters + i * old, old * sizeof(float));
            pool_free(n * old * sizeof(float), v.parameters);
        } else {
            v.parameter_count = 0;
        }
        v.parameters = wide;
        v.parameter_width = width;
    }
    // Unlike the parameters, these values aren't carried over: the count restarts even at an equal
    // width, and a new width replaces the array. The release needs the old width, so second_width
    // changes last.
    if ((bits & VERTEX_SECOND_VALUES) && width >= 0) {
        v.second_count = 0;
        if (width != v.second_width) {
            release(v.second_values, n * static_cast<size_t>(v.second_width));
            v.second_values = pool_array<float>(n * static_cast<size_t>(width));
            v.second_width = width;
        }
    }
}

void release_local_names(tt_local_name **list)
{
    // release_name moves *list on to the next entry each time, so the loop ends with the list
    // empty.
    while (*list)
        release_name(list, *list);
}

tt_polycylinder_colors *polycylinder_vertex_attributes_prepare(tt_polycylinder *polycylinder, uint32_t bits)
{
    if (polycylinder->point_count <= 0)
        return nullptr;
    size_t n = static_cast<size_t>(polycylinder->point_count);
    tt_polycylinder_colors *&c = polycylinder->vertex_colors;
    if (!c)
        c = static_cast<tt_polycylinder_colors *>(pool_alloc_zeroed(sizeof(tt_polycylinder_colors)));
    if (!c->flags)
        c->flags = pool_array<uint8_t>(n);
    if (bits & POLYCYLINDER_EDGE_COLOR) {
        c->edge_colors = pool_array<float>(3 * n);
        c->edge_color_count = 0;
    }
    if (bits & POLYCYLINDER_EDGE_INDEX) {
        c->edge_indices = pool_array<float>(n);
        c->edge_index_count = 0;
    }
    if (bits & POLYCYLINDER_FACE_COLOR) {
        c->face_colors = pool_array<float>(3 * n);
        c->face_color_count = 0;
    }
    if (bits & POLYCYLINDER_FACE_INDEX) {
        c->face_indices = pool_array<float>(n);
        c->face_index_count = 0;
    }
    return c;
}

// point_count must be the one the arrays were made with, since the freed sizes are computed from
// it.
void free_polycylinder_colors(tt_polycylinder_colors *c, int32_t point_count)
{
    if (!c)
        return;
    size_t n = point_count > 0 ? static_cast<size_t>(point_count) : 0;
    release(c->flags, n);
    release(c->edge_colors, 3 * n);
    release(c->edge_indices, n);
    release(c->face_colors, 3 * n);
    release(c->face_indices, n);
    pool_free(sizeof(tt_polycylinder_colors), c);
}

tt_local_name *intern_edge_pattern_name(const tt_counted_text &name, tt_shell *shell)
{
    return intern(&shell->edge.pattern_names, name);
}

tt_local_name *intern_marker_symbol_name(const tt_counted_text &name, tt_shell *shell)
{
    return intern(&shell->vertex.marker_symbol_names, name);
}

tt_local_name *find_edge_pattern_name(tt_shell *shell, int32_t index) { return find(shell->edge.pattern_names, index); }

tt_local_name *find_marker_symbol_name(tt_shell *shell, int32_t index)
{
    return find(shell->vertex.marker_symbol_names, index);
}

void release_edge_pattern_name(tt_shell *shell, tt_local_name *entry) { release_name(&shell->edge.pattern_names, entry); }

void release_marker_symbol_name(tt_shell *shell, tt_local_name *entry)
{
    release_name(&shell->vertex.marker_symbol_names, entry);
}

// The list of a vertex starts with a pair count, followed by pairs of face and replacement vertex.
// With {2, 4, 10, 9, 11}, face 9 gives 11 and face 5 gives -1. A vertex without a list, or out of
// range, comes back unchanged, so for a valid vertex -1 means that its list doesn't name the face.
int32_t vertex_split_lookup(int32_t vertex, const tt_shell *shell, int32_t face)
{
    if (!shell || !shell->vertex.split_table || vertex < 0 || vertex >= shell->point_count)
        return vertex;
    const int32_t *list = shell->vertex.split_table[vertex];
    if (!list)
        return vertex;
    for (int32_t i = 0; i < list[0]; ++i)
        if (list[1 + 2 * i] == face)
            return list[2 + 2 * i];
    return -1;
}

// Indices from point_count on refer into split_map: with 8 points and 3 split vertices, 9 reads
// split_map[1]. Ordinary points and indices past the map, such as 11, are returned as given.
int32_t shell_map_vertex_index(int32_t index, const tt_shell *shell)
{
    if (index >= shell->point_count && shell->vertex.split_map && index - shell->point_count < shell->split_vertex_count)
        return shell->vertex.split_map[index - shell->point_count];
    return index;
}
