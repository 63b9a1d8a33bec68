/*
 * edge_flags.cpp - edge flags and polyedge sets of shells and meshes (see
 * edge_flags.h).
 *
 * A shell's edges are those of its edge table (bucketed by lower vertex,
 * shell_edges.h); a mesh's are three slots per vertex: 3v to (r, c + 1),
 * 3v + 1 to (r + 1, c), 3v + 2 to (r + 1, c - 1), slots that would leave
 * the mesh being no edges. Every pass is linear in the edges; stringing
 * a shell's polyedges scans each bucket from its start, and buckets hold
 * a handful of edges.
 */
#include "geometry/edge_flags.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "database/name_utils.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_groups.h"
#include "geometry/strip_regroup.h"
#include "runtime/world.h"

namespace {

/* The edge-flag bits a polyedge run is keyed by. */
constexpr uint16_t POLYEDGE_KEY_BITS = 0x37FF;

bool is_mesh(const tt_shell *shell) { return shell->geometry.header.type == TYPE_MESH; }

/* True when face flags decide which faces count, and face `f` is left out. */
struct counted_faces {
    // Built by counting(). With filter false left_out() answers false without reading the flags
    // array, which may then be null.
    const tt_shell *shell;
    bool filter;
    bool left_out(int32_t f) const
    {
        // A face index outside the table counts as not left out; callers that need a real face
        // must check the range themselves.
        return filter && f >= 0 && f < shell->face_count && (shell->face.flags[f] & FACE_INVISIBLE);
    }
};

counted_faces counting(const tt_shell *shell)
{
    return counted_faces{shell, shell->face.flags && shell->face.invisible_count > 0};
}

bool every_face_left_out(const tt_shell *shell)
{
    return shell->face.flags && shell->face.invisible_count > 0 && shell->face.invisible_count >= shell->face_count;
}

// The attribute arrays are made on first use. The flags can still be null afterwards, which is why
// the passes test them again after this call.
void ensure_edge_flags(tt_shell *shell)
{
    if (!shell->edge.flags)
        shell_edge_attributes_prepare(shell, 0);
}

bool mesh_slot_valid(const tt_shell *mesh, int32_t slot)
{
    int32_t k = mesh->columns, rows = mesh->rows;
    // The range test comes first because callers pass slots worked out by plain arithmetic, which
    // may be negative or past the end.
    if (slot < 0 || slot >= 3 * rows * k)
        return false;
    // With 4 columns, slot 17 is vertex 5, at row 1, column 1, and 17 % 3 = 2 makes it the
    // down-left diagonal to vertex 8; it exists if there is a row 2.
    int32_t v = slot / 3, r = v / k, c = v % k;
    switch (slot % 3) {
    case 0:
        return c + 1 < k;
    case 1:
        return r + 1 < rows;
    default:
        return r + 1 < rows && c > 0;
    }
}

int32_t mesh_slot_other(const tt_shell *mesh, int32_t slot)
{
    // Expects a slot that mesh_slot_valid accepts; no bounds are tested here.
    int32_t v = slot / 3, k = mesh->columns;
    return slot % 3 == 0 ? v + 1 : slot % 3 == 1 ? v + k : v + k - 1;
}

/* Calls fn(a, b) or fn_slot(slot) for every edge of every counted face,
 * as the perimeter pass toggles them: face loops and holes of a face
 * list, the three edges of every strip triangle, the sides of mesh faces
 * (a mesh whose faces all count gives each quad's four sides only). */
template <typename Pair, typename Slot>
void for_each_counted_edge(const tt_shell *shell, Pair pair, Slot slot)
{
    counted_faces counted = counting(shell);
    if (is_mesh(shell)) {
        int32_t rows = shell->rows, k = shell->columns;
        for (int32_t r = 0; r + 1 < rows; ++r)
            for (int32_t c = 0; c + 1 < k; ++c) {
                // Quad q is split by the diagonal from v + 1 to v + k. Face 2q holds its top and
                // left sides, face 2q + 1 its right and bottom sides.
                int32_t v = r * k + c, q = r * (k - 1) + c;
                // Toggling the diagonal twice would cancel out, so the perimeter result is the
                // same without it. For the adjacent pass, which sets bits instead, it means that
                // diagonals are marked only when the face filter is on.
                if (!counted.filter) {
                    slot(3 * v);
                    slot(3 * v + 1);
                    slot(3 * (v + 1) + 1);
                    slot(3 * (v + k));
                    continue;
                }
                if (!counted.left_out(2 * q)) {
                    slot(3 * v);
                    slot(3 * v + 1);
                    slot(3 * (v + 1) + 2);
                }
                if (!counted.left_out(2 * q + 1)) {
                    slot(3 * (v + 1) + 1);
                    slot(3 * (v + 1) + 2);
                    slot(3 * (v + k));
                }
            }
        return;
    }
    if (shell->face_list) {
        for_each_face_loop(shell->face_list, shell->face_list_length,
                           [&](int32_t face, const int32_t *loop, int32_t count) {
                               if (!counted.left_out(face))
                                   for (int32_t i = 0; i < count; ++i)
                                       pair(loop[i], loop[(i + 1) % count]);
                           });
        return;
    }
    // Numbers the triangles across all strips of all sets, to match the face flags. It must
    // advance for left-out triangles too, or later ones would be tested against the wrong flag.
    int32_t triangle = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        const int32_t *v = set->vertex_indices;
        for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
            // A negative length marks a fan: -5 is a fan of 5 points whose 3 triangles share
            // v[at]. In a strip each triangle takes the last three points. The alternating winding
            // is ignored, as edge_flag_mark orders the two ends itself.
            bool fan = set->lengths[s] < 0;
            int32_t n = fan ? -set->lengths[s] : set->lengths[s];
            for (int32_t p = 2; p < n; ++p, ++triangle) {
                if (counted.left_out(triangle))
                    continue;
                int32_t a = fan ? v[at] : v[at + p - 2], b = v[at + p - 1], c = v[at + p];
                pair(a, b);
                pair(b, c);
                pair(c, a);
            }
            at += n;
        }
    }
}

// The mesh counterpart of edge_flag_mark: toggle flips the bit, otherwise it is set. Slots that
// would leave the mesh are skipped.
void flag_slot(tt_shell *mesh, int32_t slot, uint16_t bit, bool toggle)
{
    if (!mesh_slot_valid(mesh, slot))
        return;
    uint16_t &f = mesh->edge.flags[slot];
    f = static_cast<uint16_t>(toggle ? f ^ bit : f | bit);
}

void clear_bit(tt_shell *shell, uint16_t bit)
{
    for (int32_t e = 0; e < shell->edge_count; ++e)
        shell->edge.flags[e] = static_cast<uint16_t>(shell->edge.flags[e] & ~bit);
}

// Finds border edges by parity. The bit flips once per counted face side, so an edge of one face
// ends set and an edge shared by two ends clear. Triangles 0-1-2 and 0-2-3 flip edge 0-2 twice,
// leaving the four outer edges marked.
void edge_flags_perimeter(tt_shell *shell)
{
    ensure_edge_flags(shell);
    if (!shell->edge.flags)
        return;
    // Toggling needs a zero start. Clearing before the early return below also removes marks left
    // from an earlier pass.
    clear_bit(shell, EDGE_PERIMETER);
    if ((shell->shell_flags & (SHELL_CLOSED | SHELL_CLOSED_KNOWN)) == (SHELL_CLOSED | SHELL_CLOSED_KNOWN) ||
        every_face_left_out(shell))
        return;
    for_each_counted_edge(
        shell, [&](int32_t a, int32_t b) { edge_flag_mark(shell, a, b, EDGE_PERIMETER, true); },
        [&](int32_t slot) { flag_slot(shell, slot, EDGE_PERIMETER, true); });
}

// Unlike the perimeter pass this sets the bit without toggling, so an edge stays marked however
// many counted faces use it.
void edge_flags_adjacent(tt_shell *shell)
{
    ensure_edge_flags(shell);
    if (!shell->edge.flags)
        return;
    clear_bit(shell, EDGE_ADJACENT);
    if (every_face_left_out(shell))
        return;
    for_each_counted_edge(
        shell, [&](int32_t a, int32_t b) { edge_flag_mark(shell, a, b, EDGE_ADJACENT, false); },
        [&](int32_t slot) { flag_slot(shell, slot, EDGE_ADJACENT, false); });
}

void mesh_quad_sides(tt_shell *mesh)
{
    ensure_edge_flags(mesh);
    if (!mesh->edge.flags)
        return;
    // Marks the right and down slots and leaves the diagonal slot 3v + 2 alone. Slots that leave
    // the mesh get the bit too; mesh_polyedges skips them through mesh_slot_valid.
    for (int32_t v = 0; v < mesh->point_count; ++v) {
        mesh->edge.flags[3 * v] = static_cast<uint16_t>(mesh->edge.flags[3 * v] | EDGE_MESH_QUAD);
        mesh->edge.flags[3 * v + 1] = static_cast<uint16_t>(mesh->edge.flags[3 * v + 1] | EDGE_MESH_QUAD);
    }
}

// Marks edges where two counted faces meet at a sharp enough bend, by comparing the dot product of
// the face normals with a cosine. Shells look up the two faces in the edge table; meshes work them
// out from the grid position.
void edge_flags_hard(tt_shell *shell, float angle)
{
    ensure_edge_flags(shell);
    if (!shell->edge.flags)
        return;
    if (!(shell->shell_flags & SHELL_FACE_PLANES) || !shell->face.normals)
        compute_shell_normals(shell);
    clear_bit(shell, EDGE_HARD);
    // Remembered so that shell_compute_edge_flags can tell when a later request uses another
    // angle.
    shell->crease_angle = angle;
    float sine = 0, limit = 0;
    // The limit is the cosine of the angle between the normals. An angle of 120 gives cos 60 =
    // 0.5, so faces whose unit normals are 60 degrees or more apart are hard.
    sin_cos_degrees(180.0f - angle, &sine, &limit);
    const float *planes = shell->face.normals;
    if (!planes)
        return;
    counted_faces counted = counting(shell);
    auto hard = [&](int32_t f1, int32_t f2) {
        // An edge lacking a face on either side cannot be hard.
        if (f1 < 0 || f2 < 0 || f1 >= shell->face_count || f2 >= shell->face_count)
            return false;
        if (counted.left_out(f1) || counted.left_out(f2))
            return false;
        // Planes are four floats each, and the fourth takes no part in the comparison.
        const float *n1 = planes + 4 * static_cast<size_t>(f1), *n2 = planes + 4 * static_cast<size_t>(f2);
        // An all-zero normal gives a dot product of 0, which would pass as hard for any limit of 0
        // or more, so such faces are ruled out.
        bool zero1 = n1[0] == 0 && n1[1] == 0 && n1[2] == 0, zero2 = n2[0] == 0 && n2[1] == 0 && n2[2] == 0;
        return !zero1 && !zero2 && n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2] <= limit;
    };
    if (!is_mesh(shell)) {
        // The face pairs are an optional part of the edge table: this pass asks for them with
        // true, while the polyedge and flag code builds the table with false.
        if (!shell->edge_face_pairs || !shell->edge_buckets || shell->edge_count < 0) {
            shell_build_edge_table(shell, true);
            if (!shell->edge_face_pairs)
                return;
        }
        for (int32_t e = 0; e < shell->edge_count; ++e)
            if (hard(shell->edge_face_pairs[2 * e], shell->edge_face_pairs[2 * e + 1]))
                shell->edge.flags[e] = static_cast<uint16_t>(shell->edge.flags[e] | EDGE_HARD);
        return;
    }
    int32_t rows = shell->rows, k = shell->columns;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < k; ++c) {
            // f is the first face of the quad whose top-left corner is v. It names a real quad
            // only when c + 1 < k and r + 1 < rows, so the tests below must come before hard().
            int32_t v = r * k + c, f = 2 * (r * (k - 1) + c);
            // The right edge lies between this quad's first face and the second face of the quad
            // above. With 4 columns at row 1, column 1, f = 8 and the face above is 8 - 6 + 1 = 3.
            if (c + 1 < k && r > 0 && r + 1 < rows && hard(f, f - 2 * (k - 1) + 1))
                shell->edge.flags[3 * v] = static_cast<uint16_t>(shell->edge.flags[3 * v] | EDGE_HARD);
            // The down edge lies between this quad's first face and the second face of the quad to
            // its left.
            if (r + 1 < rows && c > 0 && c + 1 < k && hard(f, f - 1))
                shell->edge.flags[3 * v + 1] = static_cast<uint16_t>(shell->edge.flags[3 * v + 1] | EDGE_HARD);
            // The diagonal runs inside the quad to the left, between that quad's own two faces.
            if (c > 0 && r + 1 < rows && hard(f - 1, f - 2))
                shell->edge.flags[3 * v + 2] = static_cast<uint16_t>(shell->edge.flags[3 * v + 2] | EDGE_HARD);
        }
}

/* ---- polyedges ---- */

/* The attributes a run of edges shares. */
struct edge_key {
    float color[3];
    float color_index;
    float weight;
    uint8_t pattern;
    uint16_t flags;
};

// Reads an edge's attributes for comparison. With no flags array the key is all zero, so all edges
// look alike; an attribute array that is missing leaves its value at 0.
edge_key key_of_edge(const tt_shell *shell, int32_t e)
{
    edge_key key{};
    const tt_edge_attributes &a = shell->edge;
    if (!a.flags)
        return key;
    size_t i = static_cast<size_t>(e);
    // Bits outside the mask are dropped so that they neither break a run nor split a group.
    key.flags = static_cast<uint16_t>(a.flags[i] & POLYEDGE_KEY_BITS);
    if (a.colors)
        std::memcpy(key.color, a.colors + 3 * i, sizeof key.color);
    if (a.indices)
        key.color_index = a.indices[i];
    if (a.weights)
        key.weight = a.weights[i];
    if (a.patterns)
        key.pattern = a.patterns[i];
    return key;
}

bool keys_equal(const edge_key &a, const edge_key &b)
{
    // Stricter than the grouping test: values are compared even when their flag is off. Edges that
    // differ only in an unflagged colour therefore end up in separate runs, though those runs may
    // still share a set.
    return a.flags == b.flags && a.color_index == b.color_index && a.weight == b.weight && a.pattern == b.pattern &&
           a.color[0] == b.color[0] && a.color[1] == b.color[1] && a.color[2] == b.color[2];
}

// One strung path, stored as two halves that leave the start vertex. The halves are offsets into
// the run buffer, not pointers, because the buffer may move while it grows. The link fields belong
// to the group tree.
struct edge_run {
    edge_run *left, *right, *parent, *group_next;
    int32_t start;
    size_t forward;            // (edge, vertex) pairs, into the run buffer
    int32_t forward_count;
    size_t backward;           // (vertex, edge) pairs
    int32_t backward_count;
    edge_key key;
};

void polyedge_group_insert(edge_run *&root, edge_run *run)
{
    group_insert(
        root, run,
        [](const edge_run &r, const edge_run &h) {
            // A weight, pattern, index or colour matters only when its flag is on. The flags
            // themselves are equal by then, so testing a's flags is enough.
            const edge_key &a = r.key, &b = h.key;
            return a.flags == b.flags && (!(a.flags & EDGE_PATTERN) || a.pattern == b.pattern) &&
                   (!(a.flags & EDGE_WEIGHT) || a.weight == b.weight) &&
                   (!(a.flags & EDGE_INDEX) || a.color_index == b.color_index) &&
                   (!(a.flags & EDGE_COLOR) ||
                    (a.color[0] == b.color[0] && a.color[1] == b.color[1] && a.color[2] == b.color[2]));
        },
        [](const edge_run &r, const edge_run &h) {
            const edge_key &a = r.key, &b = h.key;
            if (a.flags != b.flags)
                return a.flags < b.flags;
            if (a.weight != b.weight)
                return a.weight < b.weight;
            if (a.pattern != b.pattern)
                return a.pattern < b.pattern;
            if (a.color_index != b.color_index)
                return a.color_index < b.color_index;
            for (int k = 0; k < 3; ++k)
                if (a.color[k] != b.color[k])
                    return a.color[k] < b.color[k];
            return false;
        });
}

// Turns each group of runs into one polyedge set. It may only be called once the runs are
// complete, since it takes pointers into the buffer.
void polyedge_emit(tt_shell *shell, edge_run *root, const std::vector<int32_t> &buffer)
{
    group_walk(root, [&](edge_run *head) {
        int32_t runs = 0, points = 0;
        for (edge_run *r = head; r; r = r->group_next) {
            ++runs;
            // A run of n edges has n + 1 points.
            points += r->forward_count + r->backward_count + 1;
        }
        tt_polyedge *set = new_polyedge_set(runs, points);
        std::memcpy(set->color, head->key.color, sizeof set->color);
        set->color_index = head->key.color_index;
        set->weight = head->key.weight;
        set->pattern = head->key.pattern;
        set->edge_flags = head->key.flags;
        int32_t s = 0, at = 0;
        for (edge_run *r = head; r; r = r->group_next) {
            const int32_t *forward = buffer.data() + 2 * r->forward, *backward = buffer.data() + 2 * r->backward;
            int32_t k = r->forward_count, m = r->backward_count;
            set->lengths[s++] = k + m + 1;
            int32_t *v = set->vertex_indices + at, *e = set->edge_indices + at;
            int32_t p = 0;
            // The forward half is written back to front so that the run passes through its start
            // without a break. Each point stores the edge to the point before it, hence the pair i
            // + 1. Start 5, forward (7, 8), (9, 3) and backward (2, 4) give vertices 3, 8, 5, 2
            // and edges 0, 9, 7, 4.
            for (int32_t i = k - 1; i >= 0; --i) {
                v[p] = forward[2 * i + 1];
                e[p++] = i == k - 1 ? 0 : forward[2 * (i + 1)];
            }
            v[p] = r->start;
            e[p++] = k > 0 ? forward[0] : 0;
            for (int32_t i = 0; i < m; ++i) {
                v[p] = backward[2 * i];
                e[p++] = backward[2 * i + 1];
            }
            at += p;
        }
        // Sets are put at the head of the chain, which the caller must have emptied if old sets
        // are not to remain in it.
        set->next = shell->edge_chain;
        shell->edge_chain = set;
    });
}

// Strings edges of equal key into runs greedily, using each edge once. Edges are bucketed by lower
// vertex, so both halves of a run climb to higher vertex numbers and must end.
void shell_polyedges(tt_shell *shell)
{
    if (!shell->edge_buckets || !shell->edge_other_vertex || shell->edge_count < 0)
        shell_build_edge_table(shell, false);
    if (!shell->edge_buckets || shell->edge_count <= 0)
        return;
    const int32_t *buckets = shell->edge_buckets, *other = shell->edge_other_vertex;
    std::vector<uint8_t> taken(static_cast<size_t>(shell->edge_count), 0);
    std::vector<int32_t> buffer;
    // Two integers per edge is the exact final size, as each edge is taken once.
    buffer.reserve(2 * static_cast<size_t>(shell->edge_count));
    // A deque keeps its elements in place when it grows at the end. The group tree points at the
    // runs, so a vector would leave those pointers dangling.
    std::deque<edge_run> runs;
    edge_run *root = nullptr;
    bool attributes = shell->edge.flags != nullptr;
    auto qualifies = [&](int32_t e, const edge_key &key) {
        return !taken[static_cast<size_t>(e)] && (!attributes || keys_equal(key_of_edge(shell, e), key));
    };
    // Looks only at edges whose lower vertex is `vertex`, from index `from` to the end of that
    // bucket.
    auto find = [&](int32_t vertex, int32_t from, const edge_key &key) {
        for (int32_t e = from; e < buckets[vertex + 1]; ++e)
            if (qualifies(e, key))
                return e;
        return -1;
    };
    for (int32_t v = 0; v < shell->point_count; ++v)
        for (int32_t first = buckets[v]; first < buckets[v + 1]; ++first) {
            if (taken[static_cast<size_t>(first)])
                continue;
            runs.emplace_back();
            edge_run &run = runs.back();
            run.key = key_of_edge(shell, first);
            run.start = v;
            run.forward = buffer.size() / 2;
            taken[static_cast<size_t>(first)] = 1;
            buffer.push_back(first);
            buffer.push_back(other[first]);
            run.forward_count = 1;
            // Extends the run from the far end of the first edge. With edges 0 = (0, 1), 1 = (0,
            // 2) and 2 = (1, 2) it takes edges 0 and 2, and the backward half then adds edge 1:
            // one run over vertices 2, 1, 0, 2.
            for (int32_t at = other[first], e; (e = find(at, buckets[at], run.key)) >= 0; at = other[e]) {
                taken[static_cast<size_t>(e)] = 1;
                buffer.push_back(e);
                buffer.push_back(other[e]);
                ++run.forward_count;
            }
            run.backward = buffer.size() / 2;
            // Starts at first + 1 because the earlier edges of this bucket are already taken.
            // Pairs go in as (vertex, edge) here, the reverse of the forward half, and
            // polyedge_emit relies on that order.
            for (int32_t at = v, from = first + 1, e; (e = find(at, from, run.key)) >= 0; at = other[e], from = buckets[at]) {
                taken[static_cast<size_t>(e)] = 1;
                buffer.push_back(other[e]);
                buffer.push_back(e);
                ++run.backward_count;
            }
            polyedge_group_insert(root, &run);
        }
    polyedge_emit(shell, root, buffer);
    tt_world *world = _TOLVAR;
    // The table can go at this point because the sets hold their own vertex and edge indices.
    if (world && (world->system_flags & SYSTEM_CONSERVE_MEMORY) && (world->conserve_memory_flags & CONSERVE_POLYEDGES))
        shell_release_edge_table(shell);
}

void mesh_polyedges(tt_shell *mesh)
{
    int32_t k = mesh->columns, rows = mesh->rows;
    if (!mesh->edge.flags) {
        // One run over every edge once, row by row from the last.
        int32_t points = 3 * rows * k - 2 * rows - 2 * k + 2;
        // The length is the number of edges plus 1. For 3 rows and 4 columns that is 36 - 6 - 8 +
        // 2 = 24 points: 9 right, 8 down and 6 diagonal edges, and the starting point.
        tt_polyedge *set = new_polyedge_set(1, points);
        int32_t p = 0;
        auto at = [k](int32_t r, int32_t c) { return r * k + c; };
        auto put = [&](int32_t vertex, int32_t slot) {
            set->vertex_indices[p] = vertex;
            set->edge_indices[p] = p == 0 ? 0 : slot;
            ++p;
        };
        put(at(rows - 1, 0), 0);
        for (int32_t c = 1; c < k; ++c)
            put(at(rows - 1, c), 3 * at(rows - 1, c - 1));
        // Each round begins at the right end of the row below, zigzags left over the down and
        // diagonal edges, then returns right along row r, ready for the next round. A 2 by 2 mesh
        // gives vertices 2, 3, 1, 2, 0, 1 through slots 6, 4, 5, 1, 0.
        for (int32_t r = rows - 2; r >= 0; --r) {
            put(at(r, k - 1), 3 * at(r, k - 1) + 1);
            for (int32_t c = k - 1; c > 0; --c) {
                put(at(r + 1, c - 1), 3 * at(r, c) + 2);
                put(at(r, c - 1), 3 * at(r, c - 1) + 1);
            }
            for (int32_t c = 1; c < k; ++c)
                put(at(r, c), 3 * at(r, c - 1));
        }
        set->lengths[0] = p;
        mesh->edge_chain = set;
        return;
    }
    int32_t slots = 3 * rows * k;
    std::vector<uint8_t> taken(static_cast<size_t>(slots), 0);
    std::vector<int32_t> buffer;
    std::deque<edge_run> runs;
    edge_run *root = nullptr;
    // The slots leaving vertex s, in the order a run tries them: right,
    // down, down-left, then the edges of the left, upper and upper-right
    // neighbours that end at s.
    auto next_slot = [&](int32_t s, const edge_key &key) {
        // The arithmetic may wrap round a row end, and mesh_slot_valid rejects such slots. With 4
        // columns and s = 4, the left candidate is slot 9 of vertex 3, which has no right edge.
        // That test must come first, because it also keeps the index into `taken` in range.
        int32_t candidates[6] = {3 * s, 3 * s + 1, 3 * s + 2, 3 * (s - 1), 3 * (s - k) + 1, 3 * (s - k + 1) + 2};
        for (int32_t slot : candidates) {
            if (!mesh_slot_valid(mesh, slot) || taken[static_cast<size_t>(slot)])
                continue;
            int32_t a = slot / 3, b = mesh_slot_other(mesh, slot);
            if ((a != s && b != s) || !keys_equal(key_of_edge(mesh, slot), key))
                continue;
            return slot;
        }
        return -1;
    };
    // Takes slots from the last to the first. Unlike the shell version, a run may turn in any of
    // six directions here; it still ends, because each step uses up a slot.
    for (int32_t slot = slots - 1; slot >= 0; --slot) {
        if (!mesh_slot_valid(mesh, slot) || taken[static_cast<size_t>(slot)])
            continue;
        runs.emplace_back();
        edge_run &run = runs.back();
        run.key = key_of_edge(mesh, slot);
        run.start = slot / 3;
        run.forward = buffer.size() / 2;
        taken[static_cast<size_t>(slot)] = 1;
        int32_t at = mesh_slot_other(mesh, slot);
        buffer.push_back(slot);
        buffer.push_back(at);
        run.forward_count = 1;
        for (int32_t e; (e = next_slot(at, run.key)) >= 0;) {
            taken[static_cast<size_t>(e)] = 1;
            // A slot belongs to one of its two ends, and the walk may arrive from either. With 4
            // columns at vertex 5, slot 12 belongs to vertex 4 and is walked against its
            // direction, so the run moves on to 4.
            at = e / 3 == at ? mesh_slot_other(mesh, e) : e / 3;
            buffer.push_back(e);
            buffer.push_back(at);
            ++run.forward_count;
        }
        run.backward = buffer.size() / 2;
        // The second half starts again from the run's start and picks up what the first half left
        // there, storing (vertex, edge) pairs.
        at = run.start;
        for (int32_t e; (e = next_slot(at, run.key)) >= 0;) {
            taken[static_cast<size_t>(e)] = 1;
            at = e / 3 == at ? mesh_slot_other(mesh, e) : e / 3;
            buffer.push_back(at);
            buffer.push_back(e);
            ++run.backward_count;
        }
        polyedge_group_insert(root, &run);
    }
    polyedge_emit(mesh, root, buffer);
}

} // namespace

// Finds the edge between a and b, in either order, and flips or sets the bit. A zero-length edge,
// an out-of-range vertex, a missing table or an unknown pair changes nothing.
void edge_flag_mark(tt_shell *shell, int32_t a, int32_t b, uint16_t bit, bool toggle)
{
    if (a == b || !shell->edge.flags || !shell->edge_buckets || !shell->edge_other_vertex)
        return;
    // The table files an edge under its lower vertex, so the ends are sorted before the lookup.
    int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    if (lo < 0 || hi >= shell->point_count)
        return;
    for (int32_t e = shell->edge_buckets[lo]; e < shell->edge_buckets[lo + 1]; ++e)
        if (shell->edge_other_vertex[e] == hi) {
            uint16_t &f = shell->edge.flags[e];
            f = static_cast<uint16_t>(toggle ? f ^ bit : f | bit);
            return;
        }
}

void shell_compute_edge_flags(tt_shell *shell, uint16_t requested, float hard_angle)
{
    // Stays in scope until the function returns, so the flag passes and the rebuilding of the
    // chain all run inside the section.
    tt_world_section section(&tt_world::derived_data_section);
    // A negative edge_count means that the edges have not been counted yet, unlike 0, which means
    // that there are none.
    if (!is_mesh(shell) && shell->edge_count < 0 && (shell->face_list || shell->strip_chain))
        shell_build_edge_table(shell, false);
    if (shell->edge_count <= 0 || shell->point_count <= 0)
        return;
    // The old sets were keyed by the old flags, so they are dropped before anything is recomputed.
    // Sets that others still hold survive through their own count.
    release_polyedge_sets(shell->edge_chain);
    shell->edge_chain = nullptr;
    // Passes already done are skipped: asking for perimeter and adjacent when perimeter is
    // prepared runs only the adjacent pass. A bit has to be cleared from edge_prepared before its
    // pass can run again.
    uint16_t fresh = static_cast<uint16_t>(requested & ~shell->edge_prepared);
    shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared | requested);
    if (fresh & EDGES_PERIMETER)
        edge_flags_perimeter(shell);
    if (fresh & EDGES_ADJACENT)
        edge_flags_adjacent(shell);
    if ((fresh & EDGES_MESH_QUAD) && is_mesh(shell))
        mesh_quad_sides(shell);
    // Hard edges depend on the angle as well, so they are also redone when the angle differs from
    // the stored one.
    if ((requested & EDGES_HARD) && ((fresh & EDGES_HARD) || shell->crease_angle != hard_angle))
        edge_flags_hard(shell, hard_angle);
    if (fresh & (EDGES_TAG_NONE | EDGES_TAG_VALUE | EDGES_TAG_INDEX))
        tag_edges_by_vertex_colors(shell);
    // Polyedges come last because their keys read the flags that the passes above have just
    // written.
    if (is_mesh(shell)) {
        if (shell->rows >= 1 && shell->columns >= 1)
            mesh_polyedges(shell);
    } else {
        shell_polyedges(shell);
    }
}
