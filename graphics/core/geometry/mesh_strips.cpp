/*
 * mesh_strips.cpp - mesh strips and polymarker sets (see mesh_strips.h).
 *
 * A mesh's strips come from its grid, so no adjacency is built: one pass
 * over the faces in strip order. Working records are plain arrays freed
 * at the end of the call.
 */
#include "geometry/mesh_strips.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_groups.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* One strip of a mesh while it is built. */
struct mesh_strip {
    // Links for group_insert and group_walk: the tree holds one head per group, and group_next
    // chains the strips of that group.
    mesh_strip *left, *right, *parent, *group_next;
    // The two vertices that open the strip; they complete no triangle yet, so they carry no face.
    int32_t first_start;
    int32_t second_start;
    std::vector<int32_t> pairs;    // (vertex, face) per face of the strip
    tt_face_key key;
};

// Makes a zeroed set with one reference. The points argument is the total of vertex entries over
// its strips, and face_numbers runs parallel to vertex_indices, so both get that size.
tt_tristrip *new_set(int32_t strips, int32_t points)
{
    auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
    set->reference_count = 1;
    set->strip_count = strips;
    set->vertex_entry_count = points;
    set->lengths = pool_array<int32_t>(static_cast<size_t>(strips));
    set->vertex_indices = pool_array<int32_t>(static_cast<size_t>(points));
    set->face_numbers = pool_array<int32_t>(static_cast<size_t>(points));
    set->lengths_capacity = strips;
    set->indices_capacity = set->face_numbers_capacity = points;
    return set;
}

/* Every strip in one set, without face attributes. */
tt_tristrip *plain_mesh_strips(const tt_shell *mesh, bool columns)
{
    int32_t rows = mesh->rows, k = mesh->columns;
    auto vertex = [k](int32_t r, int32_t c) { return r * k + c; };
    // Cells are numbered row by row with two faces each. With 4 columns a row has 3 cells, so cell
    // (1, 2) holds faces 2 x (3 + 2) = 10 and 11.
    auto face = [k](int32_t r, int32_t c, int32_t half) { return 2 * (r * (k - 1) + c) + half; };
    tt_tristrip *set;
    int32_t s = 0, at = 0;
    // Opens a strip at the current position. The first two entries get face number 0 because a
    // triangle is complete only from the third vertex on. It leaves the position alone, so the
    // caller must advance it by the same length, and set must be assigned before the first call.
    auto begin = [&](int32_t length) {
        set->lengths[s++] = length;
        set->face_numbers[at] = set->face_numbers[at + 1] = 0;
    };
    if (!columns) {
        set = new_set(rows - 1, (rows - 1) * 2 * k);
        for (int32_t r = 0; r + 1 < rows; ++r) {
            begin(2 * k);
            // Zigzags between row r and the row below. In the first row of a mesh with 4 columns
            // the vertices are 0, 4, 1, 5, 2, 6, 3, 7, which make faces 0 to 5.
            for (int32_t c = 0; c < k; ++c) {
                set->vertex_indices[at + 2 * c] = vertex(r, c);
                set->vertex_indices[at + 2 * c + 1] = vertex(r + 1, c);
            }
            for (int32_t t = 0; t < 2 * (k - 1); ++t)
                set->face_numbers[at + 2 + t] = face(r, t / 2, t % 2);
            at += 2 * k;
        }
        return set;
    }
    // Each column of cells takes a long strip of 2 x rows - 1 vertices and a short one of 3,
    // together 2 x rows + 2. With 13 rows and 2 columns that is 25 + 3 = 28 entries in 2 strips.
    set = new_set(2 * (k - 1), (k - 1) * (2 * rows + 2));
    for (int32_t c = 0; c + 1 < k; ++c) {
        begin(2 * rows - 1);
        // Starting at (0, c + 1) and going on to (1, c) gives the triangles the same winding as
        // the row strips. The price is that face 0 of the top cell is not covered; the loop after
        // this one adds it.
        set->vertex_indices[at] = vertex(0, c + 1);
        for (int32_t r = 1; r < rows; ++r) {
            set->vertex_indices[at + 2 * r - 1] = vertex(r, c);
            set->vertex_indices[at + 2 * r] = vertex(r, c + 1);
        }
        // Triangle j of the column: face 2q + 1 of quad (j / 2, c) for even
        // j, face 2q of quad ((j + 1) / 2, c) for odd j.
        for (int32_t j = 0; j < 2 * rows - 3; ++j)
            set->face_numbers[at + 2 + j] = j % 2 == 0 ? face(j / 2, c, 1) : face((j + 1) / 2, c, 0);
        at += 2 * rows - 1;
    }
    // Adds the top face each long strip left out as a strip of its own, with its vertices in
    // matching winding. These strips follow all the long ones, so the lengths array holds the k -
    // 1 long lengths first and then the threes.
    for (int32_t c = 0; c + 1 < k; ++c) {
        begin(3);
        set->vertex_indices[at] = vertex(0, c + 1);
        set->vertex_indices[at + 1] = vertex(0, c);
        set->vertex_indices[at + 2] = vertex(1, c);
        set->face_numbers[at + 2] = face(0, c, 0);
        at += 3;
    }
    return set;
}

// Gives the group tree its two tests: face_key_joins decides whether a strip belongs with a
// group's head, and face_key_less orders the keys.
void group_mesh_strip(mesh_strip *&root, mesh_strip *strip, bool region_tristrips)
{
    group_insert(
        root, strip,
        [region_tristrips](const mesh_strip &s, const mesh_strip &head) {
            return face_key_joins(s.key, head.key, region_tristrips);
        },
        [](const mesh_strip &s, const mesh_strip &head) { return face_key_less(s.key, head.key); });
}

/* The strips of a mesh with face flags, broken where attributes change. */
void attributed_mesh_strips(tt_shell *mesh, bool columns)
{
    int32_t rows = mesh->rows, k = mesh->columns;
    auto vertex = [k](int32_t r, int32_t c) { return r * k + c; };
    auto face = [k](int32_t r, int32_t c, int32_t half) { return 2 * (r * (k - 1) + c) + half; };
    bool region_tristrips = region_tristrips_on();
    // The group tree links strips by address. A deque keeps its elements in place as it grows, and
    // it has to live until group_walk has finished.
    std::deque<mesh_strip> strips;
    mesh_strip *root = nullptr;
    auto add = [&](int32_t a, int32_t b) -> mesh_strip & {
        strips.emplace_back();
        mesh_strip &s = strips.back();
        s.first_start = a;
        s.second_start = b;
        return s;
    };
    if (!columns) {
        for (int32_t r = 0; r + 1 < rows; ++r) {
            int32_t faces = 2 * (k - 1);
            // Each pass starts a strip at face t and stretches it while the keys stay equal. With
            // 4 columns, if only face 3 of the first row differs, the strips are 0, 4, 1, 5, 2,
            // then 2, 5, 6 for face 3, then 2, 6, 3, 7.
            for (int32_t t = 0; t < faces;) {
                int32_t c = t / 2;
                int32_t f = face(r, c, t % 2);
                mesh_strip &s = t % 2 == 0 ? add(vertex(r, c), vertex(r + 1, c)) : add(vertex(r, c + 1), vertex(r + 1, c));
                s.key = face_key_of(mesh, f);
                // A strip opened on an odd face ends after it: its last two vertices are both in
                // the lower row, while the next face shares the edge between (r, c + 1) and (r +
                // 1, c + 1). It stays alone even if the next face has the same key.
                if (t % 2 == 1) {
                    s.pairs = {vertex(r + 1, c + 1), f};
                    ++t;
                } else {
                    // Face t of the row adds (r, t/2 + 1) when even, (r + 1, (t+1)/2) when odd.
                    do {
                        int32_t ft = face(r, t / 2, t % 2);
                        int32_t v = t % 2 == 0 ? vertex(r, t / 2 + 1) : vertex(r + 1, (t + 1) / 2);
                        s.pairs.push_back(v);
                        s.pairs.push_back(ft);
                        ++t;
                    } while (t < faces && face_keys_equal(s.key, face_key_of(mesh, face(r, t / 2, t % 2))));
                }
            }
        }
    } else {
        for (int32_t c = k - 2; c >= 0; --c) {
            // The top face of the column gets its own strip here too, whatever its key, because
            // the long run begins with face 1 of that cell.
            mesh_strip &first = add(vertex(0, c + 1), vertex(0, c));
            first.key = face_key_of(mesh, face(0, c, 0));
            first.pairs = {vertex(1, c), face(0, c, 0)};
            // Face j of the column: 2q + 1 of quad (j / 2, c) for even j,
            // 2q of quad ((j + 1) / 2, c) for odd j.
            int32_t faces = 2 * rows - 3;
            auto column_face = [&](int32_t j) { return j % 2 == 0 ? face(j / 2, c, 1) : face((j + 1) / 2, c, 0); };
            for (int32_t j = 0; j < faces;) {
                int32_t f = column_face(j);
                // As in the row case, a strip that opens on an odd j cannot be continued: it ends
                // on the edge from (r, c) to (r + 1, c), which the next face does not have.
                if (j % 2 == 1) {
                    int32_t r = (j + 1) / 2;
                    mesh_strip &s = add(vertex(r, c + 1), vertex(r, c));
                    s.key = face_key_of(mesh, f);
                    s.pairs = {vertex(r + 1, c), f};
                    ++j;
                    continue;
                }
                int32_t r = j / 2;
                mesh_strip &s = add(vertex(r, c + 1), vertex(r + 1, c));
                s.key = face_key_of(mesh, f);
                do {
                    // Vertices alternate between column c + 1 and column c, moving down: j = 0
                    // adds (1, c + 1), j = 1 adds (2, c) and j = 2 adds (2, c + 1).
                    int32_t v = j % 2 == 0 ? vertex(j / 2 + 1, c + 1) : vertex((j + 1) / 2 + 1, c);
                    s.pairs.push_back(v);
                    s.pairs.push_back(column_face(j));
                    ++j;
                } while (j < faces && face_keys_equal(s.key, face_key_of(mesh, column_face(j))));
            }
        }
    }
    for (mesh_strip &s : strips)
        group_mesh_strip(root, &s, region_tristrips);
    group_walk(root, [&](mesh_strip *head) {
        // Within a group the longest strips come first.
        std::vector<mesh_strip *> members;
        // Strips of different regions can share a group, in which case the set is given region -1
        // instead of one strip's region.
        bool mixed = false;
        int32_t points = 0;
        for (mesh_strip *m = head; m; m = m->group_next) {
            members.push_back(m);
            points += 2 + static_cast<int32_t>(m->pairs.size() / 2);
            mixed = mixed || m->key.region != head->key.region;
        }
        // The sort is stable, so strips of equal length keep their order in the group. The set's
        // attributes are then read from the longest strip, not from the head.
        std::stable_sort(members.begin(), members.end(),
                         [](const mesh_strip *a, const mesh_strip *b) { return a->pairs.size() > b->pairs.size(); });
        tt_tristrip *set = new_set(static_cast<int32_t>(members.size()), points);
        const tt_face_key &key = members.front()->key;
        std::memcpy(set->color, key.color, sizeof set->color);
        set->color_index = key.color_index;
        set->pattern = key.pattern;
        set->face_flags = key.flags;
        set->region = mixed ? -1 : key.region;
        int32_t s = 0, at = 0;
        for (const mesh_strip *m : members) {
            int32_t n = 2 + static_cast<int32_t>(m->pairs.size() / 2);
            set->lengths[s++] = n;
            set->vertex_indices[at] = m->first_start;
            set->vertex_indices[at + 1] = m->second_start;
            set->face_numbers[at] = set->face_numbers[at + 1] = 0;
            for (int32_t p = 2; p < n; ++p) {
                set->vertex_indices[at + p] = m->pairs[2 * static_cast<size_t>(p - 2)];
                set->face_numbers[at + p] = m->pairs[2 * static_cast<size_t>(p - 2) + 1];
            }
            at += n;
        }
        // Sets are put at the front, so the chain ends up in the reverse of the walk order, ahead
        // of sets that were there before.
        set->next = mesh->strip_chain;
        mesh->strip_chain = set;
    });
}

/* ---- polymarkers ---- */

struct vertex_run {
    // The same group links as in mesh_strip, here joining runs of consecutive vertices.
    vertex_run *left, *right, *parent, *group_next;
    int32_t first;
    int32_t count;
    uint32_t flags;
    float size;
    uint8_t symbol;
};

// Masking with these bits keeps other vertex flags from splitting a run.
constexpr uint32_t MARKER_RUN_BITS = VERTEX_VISIBLE | VERTEX_INVISIBLE | VERTEX_MARKER_SIZE | VERTEX_MARKER_SYMBOL;
static_assert(MARKER_RUN_BITS == 0x303, "the vertex bits that cut marker runs");

} // namespace

// Normals are computed first and independently of the strips, so they are made even when no strips
// are requested or the mesh has no cells. Here requested counts only as zero or non-zero.
void mesh_build_tristrips(tt_shell *mesh, uint16_t requested, bool normals)
{
    if (normals)
        mesh_vertex_normals(mesh);
    if (!requested || mesh->rows < 2 || mesh->columns < 2)
        return;
    // Strips run down the columns only when there are over 10 more rows than columns: a mesh of 5
    // columns still uses row strips at 15 rows and switches at 16.
    bool columns = mesh->columns + 10 < mesh->rows;
    if (!mesh->face.flags) {
        tt_tristrip *set = plain_mesh_strips(mesh, columns);
        set->next = mesh->strip_chain;
        mesh->strip_chain = set;
        return;
    }
    attributed_mesh_strips(mesh, columns);
}

// Rebuilds the marker chain from nothing, under the derived data section for the whole call. The
// old sets are released and the chain cleared before the count is tested, so a shell without
// points ends with an empty chain but still records the request as prepared.
void shell_prepare_markers(tt_shell *shell, uint32_t requested)
{
    tt_world_section section(&tt_world::derived_data_section);
    release_polymarker_sets(shell->marker_chain);
    shell->marker_chain = nullptr;
    shell->marker_prepared |= requested;
    int32_t n = shell->point_count;
    if (n <= 0)
        return;
    const tt_vertex_attributes &va = shell->vertex;
    if (!va.flags) {
        tt_polymarker *set = new_polymarker_set(n);
        // Without vertex flags one set holds every vertex in descending order, such as 3, 2, 1, 0
        // for four points.
        for (int32_t k = 0; k < n; ++k)
            set->vertex_indices[k] = n - 1 - k;
        shell->marker_chain = set;
        return;
    }
    auto flags_of = [&](int32_t v) { return static_cast<uint32_t>(va.flags[v]) & MARKER_RUN_BITS; };
    auto size_of = [&](int32_t v) { return va.marker_sizes ? va.marker_sizes[v] : 0.0f; };
    auto symbol_of = [&](int32_t v) { return va.marker_symbols ? va.marker_symbols[v] : uint8_t{0}; };
    std::vector<vertex_run> runs;
    // Cuts the vertices into the longest stretches with equal flags, size and symbol. If of five
    // vertices only number 2 differs, the runs are 0 to 1, 2, and 3 to 4, and the first and last
    // can meet again in one group.
    for (int32_t i = 0; i < n;) {
        int32_t j = i + 1;
        while (j < n && flags_of(j) == flags_of(i) && size_of(j) == size_of(i) && symbol_of(j) == symbol_of(i))
            ++j;
        runs.push_back(vertex_run{nullptr, nullptr, nullptr, nullptr, i, j - i, flags_of(i), size_of(i), symbol_of(i)});
        i = j;
    }
    vertex_run *root = nullptr;
    // Starts only once runs is complete, because the tree keeps pointers to its elements and a
    // growing vector would move them.
    for (vertex_run &run : runs)
        group_insert(
            root, &run,
            [](const vertex_run &r, const vertex_run &h) {
                // Size and symbol count only where the matching flag bit is set; without the bit a
                // difference in them does not keep runs apart.
                return r.flags == h.flags && (!(r.flags & VERTEX_MARKER_SIZE) || r.size == h.size) &&
                       (!(r.flags & VERTEX_MARKER_SYMBOL) || r.symbol == h.symbol);
            },
            [](const vertex_run &r, const vertex_run &h) {
                return r.flags < h.flags || (r.flags == h.flags && h.size > r.size) ||
                       (r.flags == h.flags && h.size == r.size && r.symbol < h.symbol);
            });
    group_walk(root, [&](vertex_run *head) {
        int32_t count = 0;
        // Adds up the group first, since the set is allocated for its exact number of vertices
        // before they are written.
        for (vertex_run *r = head; r; r = r->group_next)
            count += r->count;
        tt_polymarker *set = new_polymarker_set(count);
        int32_t at = 0;
        for (vertex_run *r = head; r; r = r->group_next)
            for (int32_t v = r->first; v < r->first + r->count; ++v)
                set->vertex_indices[at++] = v;
        size_t v = static_cast<size_t>(head->first);
        if (va.marker_colors)
            std::memcpy(set->color, va.marker_colors + 3 * v, sizeof set->color);
        if (va.marker_indices)
            set->color_index = va.marker_indices[v];
        set->marker_size = head->size;
        set->marker_symbol = head->symbol;
        set->vertex_flags = head->flags;
        set->next = shell->marker_chain;
        shell->marker_chain = set;
    });
}
