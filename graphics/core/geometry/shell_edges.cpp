/*
 * shell_edges.cpp - building the edge table of a shell and carrying the
 * per-edge attributes over a rebuild (see shell_edges.h).
 *
 * While building, each edge is a node in the singly linked bucket of its
 * lower vertex, kept in ascending order of the higher vertex; the nodes
 * live in one vector private to the call. Buckets are short (a vertex's
 * valence), so the ordered insert costs little.
 */
#include "geometry/shell_edges.h"

#include <algorithm>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "runtime/memory_pool.h"

using shell_arrays::release;

namespace {

// Finds the distinct edges of a shell and stores them as a table sorted by lower, then higher
// vertex. Building runs in two stages: the faces, or the strips when there is no face list, are
// fed edge by edge into linked buckets, which are then flattened into the shell's arrays while the
// closed and manifold flags are worked out. Lookups rely on that sort order for a binary search,
// and the attribute rebuild relies on it to walk the old and new tables side by side. An edge
// count of -1 means no table, 0 a table without edges.
struct edge_node {
    // Index into the node vector, or -1 at the end; indices stay valid when the vector grows,
    // pointers would not.
    int32_t next;
    int32_t high;
    int32_t first_face;
    // EDGE_ONE_FACE until the edge is met again, then a face number, then EDGE_MANY_FACES.
    int32_t second_face;
};

struct edge_builder {
    std::vector<int32_t> heads;    // per lower vertex: first node or -1
    // In order of discovery; the final edge numbers are given out when the buckets are flattened.
    std::vector<edge_node> nodes;
};

/* Adds the edge (a, b) of `face`: 1 for a new edge, 0 for a repeated one
 * (its second face becomes the face, or EDGE_MANY_FACES after two) or for
 * a = b. */
int32_t edge_table_add(int32_t a, int32_t b, int32_t face, edge_builder &builder)
{
    if (a == b)
        return 0;
    // Direction is dropped, so (5, 2) and (2, 5) meet in bucket 2. The lower vertex indexes heads
    // directly and must be a valid point index.
    int32_t low = std::min(a, b), high = std::max(a, b);
    int32_t previous = -1, at = builder.heads[static_cast<size_t>(low)];
    while (at >= 0 && builder.nodes[static_cast<size_t>(at)].high < high) {
        previous = at;
        at = builder.nodes[static_cast<size_t>(at)].next;
    }
    if (at >= 0 && builder.nodes[static_cast<size_t>(at)].high == high) {
        edge_node &node = builder.nodes[static_cast<size_t>(at)];
        // Uses by faces 0, 4 and 7 leave first_face 0 and second_face 4, then EDGE_MANY_FACES.
        // Uses are counted, not distinct faces: a loop of two vertices adds its edge twice and so
        // names its own face as the second.
        node.second_face = node.second_face == EDGE_ONE_FACE ? face : EDGE_MANY_FACES;
        return 0;
    }
    int32_t index = static_cast<int32_t>(builder.nodes.size());
    // The new node takes over `at` as its successor, which keeps the bucket ascending; with no
    // predecessor it becomes the head.
    builder.nodes.push_back(edge_node{at, high, face, EDGE_ONE_FACE});
    if (previous < 0)
        builder.heads[static_cast<size_t>(low)] = index;
    else
        builder.nodes[static_cast<size_t>(previous)].next = index;
    return 1;
}

/* Adds the edges of the face list. */
int64_t add_face_list_edges(const tt_shell *shell, edge_builder &builder)
{
    int64_t count = 0;
    int32_t face = -1;
    const int32_t *list = shell->face_list;
    for (int32_t at = 0; at < shell->face_list_length;) {
        int32_t n = list[at];
        // A negative count is a further loop of the current face, so the face number stays. In {4,
        // 0, 1, 2, 3, -3, 4, 5, 6} both loops belong to face 0, and `at` goes 0, 5, 9. A count of
        // 0 still uses up a face number.
        if (n >= 0)
            ++face;
        else
            n = -n;
        const int32_t *loop = list + at + 1;
        if (n >= 2)
            for (int32_t i = 0; i < n; ++i)
                count += edge_table_add(loop[i], loop[(i + 1) % n], face, builder);
        at += 1 + n;
    }
    return count;
}

/* Adds the edges of the strip chain's triangles. */
int64_t add_strip_edges(const tt_shell *shell, edge_builder &builder)
{
    int64_t count = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        int32_t counter = -1;
        const int32_t *v = set->vertex_indices;
        int32_t start = 0;
        for (int32_t s = 0; s < set->strip_count; ++s) {
            int32_t length = set->lengths[s];
            // The sign picks the kind: length 5 gives triangles (0,1,2), (1,2,3), (2,3,4), while
            // -5 gives (0,1,2), (0,2,3), (0,3,4), counted from `start`. Winding does not matter,
            // as edges have no direction.
            bool fan = length < 0;
            int32_t n = fan ? -length : length;
            for (int32_t p = 2; p < n; ++p) {
                // A given face number is read at the triangle's last vertex. The counter advances
                // before the degenerate test, so skipped triangles keep their number.
                int32_t face = set->face_numbers ? set->face_numbers[start + p] : ++counter;
                int32_t a = fan ? v[start] : v[start + p - 2];
                int32_t b = v[start + p - 1], c = v[start + p];
                // A triangle with a repeated vertex would add its remaining edge twice and make it
                // look shared by two faces.
                if (a == b || a == c || b == c)
                    continue;
                count += edge_table_add(a, b, face, builder);
                count += edge_table_add(a, c, face, builder);
                count += edge_table_add(b, c, face, builder);
            }
            start += n;
        }
    }
    return count;
}

} // namespace

// Array sizes come from the current edge and point counts, so call this before changing either.
// The attribute arrays in shell->edge are not touched.
void shell_release_edge_table(tt_shell *shell)
{
    size_t edges = shell->edge_count > 0 ? static_cast<size_t>(shell->edge_count) : 0;
    release(shell->edge_other_vertex, edges);
    release(shell->edge_face_pairs, 2 * edges);
    release(shell->edge_buckets, static_cast<size_t>(shell->point_count > 0 ? shell->point_count : 0) + 1);
    shell->edge_count = -1;
}

// Replaces the table without carrying over edge attributes, whose arrays follow the old numbering;
// shell_rebuild_edge_attributes does that.
void shell_build_edge_table(tt_shell *shell, bool face_pairs)
{
    shell_release_edge_table(shell);
    size_t points = static_cast<size_t>(shell->point_count > 0 ? shell->point_count : 0);
    edge_builder builder;
    builder.heads.assign(points + 1, -1);
    int64_t count = shell->face_list ? add_face_list_edges(shell, builder) : add_strip_edges(shell, builder);
    // Every edge is a node; an edge count past the per-edge arrays' index
    // range cannot be numbered.
    count = std::min<int64_t>(count, INT32_MAX);

    shell->edge_count = static_cast<int32_t>(count);
    shell->edge_buckets = pool_array<int32_t>(points + 1);
    if (count > 0) {
        shell->edge_other_vertex = pool_array<int32_t>(static_cast<size_t>(count));
        if (face_pairs)
            shell->edge_face_pairs = pool_array<int32_t>(2 * static_cast<size_t>(count));
    }
    // Both properties are assumed and then disproved: an edge with one face clears closed, one
    // with more than two clears manifold. A shell without edges keeps both.
    shell->shell_flags |= SHELL_CLOSED | SHELL_CLOSED_KNOWN | SHELL_MANIFOLD | SHELL_MANIFOLD_KNOWN;
    int32_t edge = 0;
    for (size_t v = 0; v < points; ++v) {
        // The edges of vertex v are buckets[v] up to, not including, buckets[v + 1]. A single
        // triangle 0, 1, 2 gives buckets {0, 2, 3, 3} and higher vertices {1, 2, 2}.
        shell->edge_buckets[v] = edge;
        for (int32_t at = builder.heads[v]; at >= 0 && edge < count; at = builder.nodes[static_cast<size_t>(at)].next) {
            const edge_node &node = builder.nodes[static_cast<size_t>(at)];
            shell->edge_other_vertex[edge] = node.high;
            if (shell->edge_face_pairs) {
                shell->edge_face_pairs[2 * edge] = node.first_face;
                shell->edge_face_pairs[2 * edge + 1] = node.second_face;
            }
            if (node.second_face == EDGE_ONE_FACE)
                shell->shell_flags &= ~SHELL_CLOSED;
            else if (node.second_face == EDGE_MANY_FACES)
                shell->shell_flags &= ~SHELL_MANIFOLD;
            ++edge;
        }
    }
    // The extra entry closes the range of the last vertex, so that v + 1 can be read for it too.
    shell->edge_buckets[points] = edge;
}

// Answers the edge number, or -1 for an absent edge, a vertex out of range or no table. In the
// table of triangle 0, 1, 2, the pair (2, 0) searches entries 0 to 1 and finds edge 1.
int32_t shell_find_edge(const tt_shell *shell, int32_t a, int32_t b)
{
    int32_t low = std::min(a, b), high = std::max(a, b);
    if (shell->edge_count <= 0 || !shell->edge_buckets || low < 0 || high >= shell->point_count)
        return -1;
    const int32_t *first = shell->edge_other_vertex + shell->edge_buckets[low];
    const int32_t *last = shell->edge_other_vertex + shell->edge_buckets[low + 1];
    const int32_t *at = std::lower_bound(first, last, high);
    return at != last && *at == high ? static_cast<int32_t>(at - shell->edge_other_vertex) : -1;
}

int32_t shell_edge_query(tt_object_header *object, int32_t low, int32_t high)
{
    if (!object || object->type != TYPE_SHELL)
        return -1;
    auto *shell = reinterpret_cast<tt_shell *>(object);
    // The first query builds the table and so changes the shell, including its closed and manifold
    // flags. A count of 0 does not trigger another build.
    if (shell->edge_count < 0)
        shell_build_edge_table(shell, false);
    return shell_find_edge(shell, low, high);
}

// Meant for changed faces over the same points: the old table must still be in place, and the
// point count must be the one it was built with, since both bucket arrays are read to that length.
void shell_rebuild_edge_attributes(tt_shell *shell)
{
    size_t old_count = shell->edge_count > 0 ? static_cast<size_t>(shell->edge_count) : 0;
    bool pairs = shell->edge_face_pairs != nullptr;
    release(shell->edge_face_pairs, 2 * old_count);
    if (shell->edge_count < 0)
        return;
    // The flags say which attributes an edge has, so without them there is nothing to carry; the
    // table is dropped and left for the next query to build.
    if (!shell->edge.flags) {
        shell_release_edge_table(shell);
        return;
    }
    // Set the old table and arrays aside.
    size_t points = static_cast<size_t>(shell->point_count > 0 ? shell->point_count : 0);
    int32_t *old_buckets = shell->edge_buckets;
    int32_t *old_other = shell->edge_other_vertex;
    tt_edge_attributes old = shell->edge;
    // Detached so that the release inside shell_build_edge_table does not free the old arrays,
    // which are still needed below.
    shell->edge_buckets = shell->edge_other_vertex = nullptr;
    shell->edge_count = -1;
    tt_edge_attributes &e = shell->edge;
    e = tt_edge_attributes{};
    // The name table stays with the shell, because carried patterns still refer to it and dropped
    // ones give back their references through it.
    e.pattern_names = old.pattern_names;

    shell_build_edge_table(shell, pairs);
    size_t count = static_cast<size_t>(shell->edge_count);
    if (count > 0) {
        e.flags = pool_array<uint16_t>(count);
        if (old.colors)
            e.colors = pool_array<float>(3 * count);
        if (old.indices)
            e.indices = pool_array<float>(count);
        if (old.patterns)
            e.patterns = pool_array<uint8_t>(count);
        if (old.weights)
            e.weights = pool_array<float>(count);
        if (old.normals)
            e.normals = pool_array<float>(3 * count);
    }
    // For an edge that is gone: drops its reference to a named pattern, and the name itself with
    // the last one. A carried pattern keeps its reference, so its count does not change.
    auto give_back_pattern = [&](size_t edge) {
        if (!(old.flags[edge] & EDGE_PATTERN) || !old.patterns)
            return;
        if (tt_local_name *name = find_edge_pattern_name(shell, old.patterns[edge]))
            if (--name->reference_count <= 0)
                release_edge_pattern_name(shell, name);
    };
    for (size_t v = 0; v < points; ++v) {
        int32_t o = old_buckets[v], o_end = old_buckets[v + 1];
        int32_t n = shell->edge_buckets[v], n_end = shell->edge_buckets[v + 1];
        // Both buckets ascend by higher vertex, so one pass pairs them. With old {5, 8} and new
        // {5, 6, 9}, 5 is carried, 8 skips past 6, meets 9 and is dropped, and 6 and 9 receive
        // nothing.
        while (o < o_end) {
            while (n < n_end && shell->edge_other_vertex[n] < old_other[o])
                ++n;
            size_t from = static_cast<size_t>(o);
            if (n >= n_end || shell->edge_other_vertex[n] != old_other[o]) {
                give_back_pattern(from);
                ++o;
                continue;
            }
            size_t to = static_cast<size_t>(n);
            uint16_t flags = old.flags[from];
            e.flags[to] = flags;
            // The totals started at zero with the fresh record, so they count carried edges and
            // leave out dropped ones.
            e.visible_count += (flags & EDGE_VISIBLE) != 0;
            e.invisible_count += (flags & EDGE_INVISIBLE) != 0;
            if ((flags & EDGE_COLOR) && e.colors) {
                std::copy_n(old.colors + 3 * from, 3, e.colors + 3 * to);
                ++e.color_count;
            }
            if ((flags & EDGE_INDEX) && e.indices) {
                e.indices[to] = old.indices[from];
                ++e.index_count;
            }
            if ((flags & EDGE_PATTERN) && e.patterns) {
                e.patterns[to] = old.patterns[from];
                ++e.pattern_count;
            }
            if ((flags & EDGE_WEIGHT) && e.weights) {
                e.weights[to] = old.weights[from];
                ++e.weight_count;
            }
            if ((flags & EDGE_NORMAL) && e.normals) {
                std::copy_n(old.normals + 3 * from, 3, e.normals + 3 * to);
                ++e.normal_count;
            }
            ++o;
            ++n;
        }
    }
    // Freed only after the walk, which reads them, and with the old edge count, since
    // shell->edge_count now describes the new table.
    release(old_buckets, points + 1);
    release(old_other, old_count);
    release(old.flags, old_count);
    release(old.colors, 3 * old_count);
    release(old.indices, old_count);
    release(old.patterns, old_count);
    release(old.weights, old_count);
    release(old.normals, 3 * old_count);
}
