/*
 * tristrip_builder.cpp - the triangle-strip generator (see
 * tristrip_builder.h).
 *
 * Work is linear in the size of the face list: the edge hash holds at
 * least three buckets per point, edges are ordered by a 30-bin
 * distribution unless a face's fan weights reach 30 (then a quick sort),
 * each polygon is consumed once by the strip walks (a polygon given back
 * to keep a strip's parity is a smaller polygon than the one taken), and
 * every working record comes from pool slots that go back at the end.
 * Strips of one shell usually share one group, so grouping is constant
 * time per strip.
 */
#include "geometry/tristrip_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "attributes/color_expressions.h"
#include "geometry/face_triangulator.h"
#include "geometry/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_groups.h"
#include "geometry/strip_records.h"
#include "math/world_random.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* Working records are cut from pool slots of the largest small class
 * (512 bytes, about ten records each); released records go on a free list
 * of their kind and are cut again before a new slot is taken. Slots go
 * back to the pool's free lists, whose pages the pool keeps, so a shell
 * stripped again finds its memory already touched. */
constexpr size_t ARENA_CHUNK = POOL_SMALL_BLOCK_THRESHOLD;
constexpr size_t ARENA_HEADER = 16;

class record_arena {
public:
    record_arena() = default;
    record_arena(const record_arena &) = delete;
    record_arena &operator=(const record_arena &) = delete;
    ~record_arena()
    {
        while (chunks_) {
            void *next = *static_cast<void **>(chunks_);
            pool_free(ARENA_CHUNK, chunks_);
            chunks_ = next;
        }
    }

    void *take(size_t bytes)
    {
        bytes = (bytes + 7) & ~size_t{7};
        if (!cursor_ || static_cast<size_t>(limit_ - cursor_) < bytes) {
            auto *chunk = static_cast<char *>(pool_alloc(ARENA_CHUNK));
            *reinterpret_cast<void **>(chunk) = chunks_;
            chunks_ = chunk;
            cursor_ = chunk + ARENA_HEADER;
            limit_ = chunk + ARENA_CHUNK;
        }
        void *p = cursor_;
        cursor_ += bytes;
        return p;
    }

private:
    void *chunks_ = nullptr;
    char *cursor_ = nullptr;
    char *limit_ = nullptr;
};

/* One strip while it is built: its two start vertices and the forward
 * and backward parts (offsets and counts in the pair buffer), with the
 * face attributes of its faces. */
struct tt_strip_run {
    tt_strip_run *left, *right, *parent, *group_next;
    int32_t first_start;
    int32_t second_start;
    size_t forward;
    int32_t forward_count;
    size_t backward;
    int32_t backward_count;
    tt_face_key key;
};

struct tt_strip_builder {
    tt_shell *shell;
    const float *points;
    int32_t point_count;
    tt_strip_edge **buckets;
    uint32_t bucket_count;
    uint32_t mask;
    int32_t face;
    int32_t face_vertices_less_one;   // fan weights: the face's vertex count - 1
    int32_t face_triangles;           // fan weights: triangles of the face so far
    int32_t edge_count;
    int32_t highest_weight;
    int32_t *pairs;                   // (vertex, face) pairs
    size_t pair_capacity;
    size_t pair_cursor;
    tt_strip_run *group_root;
    tt_strip_polygon *zero_normals;   // triangles whose face normal is zero
    float *planes;                    // the shell's face planes, or null
    bool split;                       // the shell has a vertex-split table
    bool region_tristrips;
    uint32_t debug;
    record_arena arena;
    tt_strip_polygon *free_polygons;
    tt_strip_edge *free_edges;
};

/* ---- records ---- */

tt_strip_polygon *new_polygon(tt_strip_builder &b)
{
    tt_strip_polygon *p = b.free_polygons;
    if (p)
        b.free_polygons = p->zero_next;
    else
        p = static_cast<tt_strip_polygon *>(b.arena.take(sizeof(tt_strip_polygon)));
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    p->face = b.face;
    return p;
}

void free_polygon(tt_strip_builder &b, tt_strip_polygon *p)
{
    p->zero_next = b.free_polygons;
    b.free_polygons = p;
}

tt_strip_edge *new_edge(tt_strip_builder &b)
{
    tt_strip_edge *e = b.free_edges;
    if (e)
        b.free_edges = e->hash_next;
    else
        e = static_cast<tt_strip_edge *>(b.arena.take(sizeof(tt_strip_edge)));
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    return e;
}

void free_edge(tt_strip_builder &b, tt_strip_edge *e)
{
    e->hash_next = b.free_edges;
    b.free_edges = e;
}

/* Room for `more` pairs. The room reserved from the face list does not
 * bound what the triangulator reports (it adds vertices where edges
 * cross), so the buffer grows to what is written; runs hold offsets. */
void reserve_pairs(tt_strip_builder &b, size_t more)
{
    if (b.pair_cursor + more <= b.pair_capacity)
        return;
    size_t capacity = std::max(b.pair_capacity * 2, b.pair_cursor + more);
    auto *grown = static_cast<int32_t *>(pool_alloc(capacity * 2 * sizeof(int32_t)));
    if (b.pair_cursor)
        std::memcpy(grown, b.pairs, b.pair_cursor * 2 * sizeof(int32_t));
    pool_free(b.pair_capacity * 2 * sizeof(int32_t), b.pairs);
    b.pairs = grown;
    b.pair_capacity = capacity;
}

void write_pair(tt_strip_builder &b, int32_t vertex, int32_t face)
{
    reserve_pairs(b, 1);
    b.pairs[2 * b.pair_cursor] = vertex;
    b.pairs[2 * b.pair_cursor + 1] = face;
    ++b.pair_cursor;
}

int32_t map_vertex(const tt_strip_builder &b, int32_t vertex, int32_t face)
{
    if (!b.split)
        return vertex;
    int32_t mapped = vertex_split_lookup(vertex, b.shell, face);
    return mapped >= 0 ? mapped : vertex;
}

bool plane_is_zero(const float *plane) { return plane[0] == 0.0f && plane[1] == 0.0f && plane[2] == 0.0f; }

/* ---- collecting faces ---- */

tt_strip_edge *tristrip_edge_insert(tt_strip_builder &b, tt_strip_polygon *polygon, int32_t from, int32_t to,
                                    int32_t weight)
{
    int32_t lo = std::min(from, to), hi = std::max(from, to);
    uint32_t bucket = ((static_cast<uint32_t>(lo) << 3) ^ (static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi))) & b.mask;
    tt_strip_edge **link = &b.buckets[bucket];
    while (*link && ((*link)->low > lo || ((*link)->low == lo && (*link)->high > hi)))
        link = &(*link)->hash_next;
    for (tt_strip_edge *e = *link; e && e->low == lo && e->high == hi; e = e->hash_next) {
        bool opposite = e->orientation == 1 ? from == hi : from == lo;
        if (e->second_polygon || !opposite)
            continue;
        if (e->weight < weight) {
            e->second_polygon = e->first_polygon;
            e->first_polygon = polygon;
        } else {
            e->second_polygon = polygon;
        }
        e->weight += weight;
        b.highest_weight = std::max(b.highest_weight, e->weight);
        return e;
    }
    tt_strip_edge *e = new_edge(b);
    e->hash_next = *link;
    *link = e;
    e->first_polygon = polygon;
    e->low = lo;
    e->high = hi;
    e->weight = weight;
    e->orientation = from == lo ? 1 : 0;
    ++b.edge_count;
    return e;
}

/* Fan flag 0: plain weights; otherwise the fan weights that favour
 * strips along a convex face's zig-zag. */
void tristrip_add_triangle(tt_strip_builder &b, int32_t fan, int32_t a, int32_t c1, int32_t c2)
{
    int32_t bb = c1, c = c2;
    if (a == bb || bb == c || a == c)
        return;
    tt_strip_polygon *p = new_polygon(b);
    if (!fan) {
        p->edges[0] = tristrip_edge_insert(b, p, c, a, 1);
        p->edges[1] = tristrip_edge_insert(b, p, a, bb, 1);
        p->edges[2] = tristrip_edge_insert(b, p, bb, c, 1);
    } else if ((b.face_triangles & 1) == 0) {
        int32_t k = b.face_triangles++;
        p->edges[0] = tristrip_edge_insert(b, p, a, bb, b.face_vertices_less_one - k);
        p->edges[1] = tristrip_edge_insert(b, p, bb, c, 1);
        p->edges[2] = tristrip_edge_insert(b, p, c, a, 2);
    } else {
        int32_t k = ++b.face_triangles;
        p->edges[0] = tristrip_edge_insert(b, p, c, a, 1);
        p->edges[1] = tristrip_edge_insert(b, p, a, bb, 2);
        p->edges[2] = tristrip_edge_insert(b, p, bb, c, k);
    }
    if (b.planes && b.face >= 0 && b.face < b.shell->face_count && plane_is_zero(b.planes + 4 * static_cast<size_t>(b.face))) {
        p->zero_next = b.zero_normals;
        if (b.zero_normals)
            b.zero_normals->zero_back = p;
        b.zero_normals = p;
    }
}

void tristrip_add_quad(tt_strip_builder &b, int32_t a, int32_t bb, int32_t c, int32_t d)
{
    tt_strip_polygon *p = new_polygon(b);
    p->edges[0] = tristrip_edge_insert(b, p, a, bb, 3);
    p->edges[1] = tristrip_edge_insert(b, p, bb, c, 2);
    p->edges[2] = tristrip_edge_insert(b, p, c, d, 3);
    p->edges[3] = tristrip_edge_insert(b, p, d, a, 2);
}

void tristrip_group_insert(tt_strip_builder &b, tt_strip_run *run);

/* A convex face as one zig-zag strip of its own, outside the edge graph. */
void tristrip_add_convex_face(tt_strip_builder &b, const int32_t *v, int32_t n)
{
    auto *run = static_cast<tt_strip_run *>(b.arena.take(sizeof(tt_strip_run)));
    std::memset(static_cast<void *>(run), 0, sizeof *run);
    run->first_start = v[0];
    run->second_start = v[1];
    run->forward = b.pair_cursor;
    reserve_pairs(b, static_cast<size_t>(n - 2));
    for (int32_t low = 2, high = n - 1, k = 0; k < n - 2; ++k)
        write_pair(b, k % 2 == 0 ? v[high--] : v[low++], b.face);
    run->forward_count = n - 2;
    run->key = face_key_of(b.shell, b.face);
    tristrip_group_insert(b, run);
}

void triangle_reported(void *data, int32_t flag, int32_t a, int32_t bb, int32_t c)
{
    tristrip_add_triangle(*static_cast<tt_strip_builder *>(data), flag, a, bb, c);
}

bool four_distinct(const int32_t *v) { return v[0] != v[1] && v[0] != v[2] && v[0] != v[3] && v[1] != v[2] && v[1] != v[3] && v[2] != v[3]; }

void tristrip_collect_faces(tt_strip_builder &b, const int32_t *list, int32_t length)
{
    for (int32_t at = 0; at < length;) {
        int32_t n = list[at];
        if (n < 0) {
            // A hole with no face before it belongs to nothing.
            at += 1 - n;
            continue;
        }
        if (n > length - at - 1)
            break;
        int32_t end = at + 1 + n;
        while (end < length && list[end] < 0 && -static_cast<int64_t>(list[end]) <= length - end - 1)
            end += 1 - list[end];
        bool holes = end > at + 1 + n;
        const int32_t *v = list + at + 1;
        b.face_vertices_less_one = n - 1;
        b.face_triangles = 0;
        const float *normal = b.planes && b.face < b.shell->face_count ? b.planes + 4 * static_cast<size_t>(b.face) : nullptr;
        if (n == 3 && !holes) {
            tristrip_add_triangle(b, -1, v[0], v[1], v[2]);
        } else if (n == 4 && !holes && !(b.debug & DEBUG_QUADS_TRIANGULATED) && four_distinct(v) &&
                   face_is_concave(b.points, list + at, list + end) == 0) {
            tristrip_add_quad(b, v[0], v[1], v[2], v[3]);
        } else if (n == 6 && !holes && (b.debug & DEBUG_HEXAGONS_SPLIT)) {
            tristrip_add_triangle(b, 0, v[0], v[1], v[5]);
            tristrip_add_triangle(b, 0, v[2], v[3], v[1]);
            tristrip_add_triangle(b, 0, v[4], v[5], v[3]);
            tristrip_add_triangle(b, 0, v[1], v[3], v[5]);
        } else if ((b.debug & DEBUG_CONVEX_FACES_FANNED) && n > 3 && !holes &&
                   face_is_concave(b.points, list + at, list + end) == 0) {
            tristrip_add_convex_face(b, v, n);
        } else if (n >= 3) {
            triangulate_face_by_index(list + at, b.points, normal, list + end, triangle_reported, &b);
        }
        ++b.face;
        at = end;
    }
}

/* ---- zero normals ---- */

float edge_length(const tt_strip_builder &b, const tt_strip_edge *e)
{
    const float *p = b.points + 3 * static_cast<size_t>(e->low), *q = b.points + 3 * static_cast<size_t>(e->high);
    float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void unlink_zero(tt_strip_builder &b, tt_strip_polygon *p)
{
    if (p->zero_back)
        p->zero_back->zero_next = p->zero_next;
    else
        b.zero_normals = p->zero_next;
    if (p->zero_next)
        p->zero_next->zero_back = p->zero_back;
    p->zero_next = p->zero_back = nullptr;
}

/* A triangle without a face normal takes the plane of a neighbour across
 * one of its longest edges: first only the longest, then the two, then
 * all three, each pass repeated while it repairs something. */
void repair_zero_normals(tt_strip_builder &b)
{
    for (int32_t k = 1; k <= 3 && b.zero_normals; ++k) {
        for (bool repaired = true; repaired && b.zero_normals;) {
            repaired = false;
            for (tt_strip_polygon *t = b.zero_normals, *next; t; t = next) {
                next = t->zero_next;
                tt_strip_edge *ranked[3] = {t->edges[0], t->edges[1], t->edges[2]};
                float lengths[3] = {edge_length(b, ranked[0]), edge_length(b, ranked[1]), edge_length(b, ranked[2])};
                for (int i = 1; i < 3; ++i)
                    for (int j = i; j > 0 && lengths[j] > lengths[j - 1]; --j) {
                        std::swap(lengths[j], lengths[j - 1]);
                        std::swap(ranked[j], ranked[j - 1]);
                    }
                for (int i = 0; i < k; ++i) {
                    tt_strip_edge *e = ranked[i];
                    tt_strip_polygon *other = e->first_polygon == t ? e->second_polygon
                                              : e->second_polygon == t ? e->first_polygon
                                                                       : nullptr;
                    if (!other || other->face < 0 || other->face >= b.shell->face_count)
                        continue;
                    const float *plane = b.planes + 4 * static_cast<size_t>(other->face);
                    if (plane_is_zero(plane))
                        continue;
                    std::memcpy(b.planes + 4 * static_cast<size_t>(t->face), plane, 4 * sizeof(float));
                    unlink_zero(b, t);
                    repaired = true;
                    break;
                }
            }
        }
    }
}

/* ---- ordering edges ---- */

void tristrip_swap_sort(tt_strip_edge **a, int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        for (int32_t j = i + 1; j <= last; ++j)
            if (a[j]->weight < a[i]->weight)
                std::swap(a[i], a[j]);
}

void tristrip_quick_sort(tt_strip_edge **a, int32_t first, int32_t last, int32_t depth)
{
    while (first < last) {
        if (depth == 0) {
            report_sort_depth_limit();
            tristrip_swap_sort(a, first, last);
            return;
        }
        if (last - first <= 32) {
            tristrip_swap_sort(a, first, last);
            return;
        }
        uint32_t n = static_cast<uint32_t>(last - first + 1);
        int32_t pivot;
        if (n > 8) {
            int32_t i1 = first + static_cast<int32_t>(world_random(n));
            int32_t i2 = first + static_cast<int32_t>(world_random(n));
            int32_t i3 = first + static_cast<int32_t>(world_random(n));
            int32_t w1 = a[i1]->weight, w2 = a[i2]->weight, w3 = a[i3]->weight;
            if ((w1 <= w2 && w2 <= w3) || (w3 <= w2 && w2 <= w1))
                pivot = i2;
            else if ((w2 <= w1 && w1 <= w3) || (w3 <= w1 && w1 <= w2))
                pivot = i1;
            else
                pivot = i3;
        } else {
            pivot = first + static_cast<int32_t>(world_random(n));
        }
        std::swap(a[pivot], a[last]);
        int32_t v = a[last]->weight;
        // Three-way partition: items equal to the pivot are parked at the
        // ends during the scans and swapped into the middle afterwards.
        int32_t i = first - 1, j = last, p = first - 1, q = last;
        for (;;) {
            while (a[++i]->weight < v) {
            }
            while (v < a[--j]->weight)
                if (j == first)
                    break;
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            if (a[i]->weight == v)
                std::swap(a[++p], a[i]);
            if (a[j]->weight == v)
                std::swap(a[--q], a[j]);
        }
        std::swap(a[i], a[last]);
        j = i - 1;
        i = i + 1;
        for (int32_t k = first; k <= p; ++k, --j)
            std::swap(a[k], a[j]);
        for (int32_t k = last - 1; k >= q; --k, ++i)
            std::swap(a[k], a[i]);
        --depth;
        tristrip_quick_sort(a, first, j, depth);
        first = i;
    }
}

/* Takes every edge out of the hash into one list (linked through
 * hash_next), heaviest first; answers the head and sets *tail. */
tt_strip_edge *tristrip_order_edges(tt_strip_builder &b, tt_strip_edge **tail)
{
    tt_strip_edge *head = nullptr;
    *tail = nullptr;
    auto append = [&](tt_strip_edge *e) {
        e->hash_next = nullptr;
        if (*tail)
            (*tail)->hash_next = e;
        else
            head = e;
        *tail = e;
    };
    if (b.highest_weight < 2 || (b.highest_weight == 2 && b.edge_count > 1024)) {
        for (uint32_t k = 0; k < b.bucket_count; ++k)
            for (tt_strip_edge *e = b.buckets[k], *next; e; e = next) {
                next = e->hash_next;
                append(e);
            }
    } else if (b.highest_weight < 30) {
        // Each bin in the reverse of the order its edges were met.
        tt_strip_edge *bins[30] = {}, *bin_tails[30] = {};
        for (uint32_t k = 0; k < b.bucket_count; ++k)
            for (tt_strip_edge *e = b.buckets[k], *next; e; e = next) {
                next = e->hash_next;
                int32_t w = std::clamp(e->weight, 0, 29);
                e->hash_next = bins[w];
                if (!bins[w])
                    bin_tails[w] = e;
                bins[w] = e;
            }
        for (int32_t w = 29; w >= 0; --w) {
            if (!bins[w])
                continue;
            if (*tail)
                (*tail)->hash_next = bins[w];
            else
                head = bins[w];
            *tail = bin_tails[w];
        }
    } else {
        size_t count = static_cast<size_t>(b.edge_count);
        auto *array = static_cast<tt_strip_edge **>(pool_alloc(count * sizeof(tt_strip_edge *)));
        size_t n = 0;
        for (uint32_t k = 0; k < b.bucket_count; ++k)
            for (tt_strip_edge *e = b.buckets[k]; e; e = e->hash_next)
                array[n++] = e;
        tristrip_quick_sort(array, 0, static_cast<int32_t>(n) - 1, 1024);
        for (size_t k = n; k > 0; --k)
            append(array[k - 1]);
        pool_free(count * sizeof(tt_strip_edge *), array);
    }
    std::fill(b.buckets, b.buckets + b.bucket_count, nullptr);
    return head;
}

/* ---- growing ---- */

bool contains(const tt_strip_edge *e, int32_t v) { return e->low == v || e->high == v; }
int32_t other_end(const tt_strip_edge *e, int32_t v) { return e->low == v ? e->high : e->low; }
int32_t edge_slots(const tt_strip_polygon *p) { return p->edges[3] ? 4 : 3; }

int32_t edge_slot(const tt_strip_polygon *p, const tt_strip_edge *e)
{
    for (int32_t k = 0; k < edge_slots(p); ++k)
        if (p->edges[k] == e)
            return k;
    return -1;
}

void detach(tt_strip_polygon *p)
{
    for (int32_t k = 0; k < edge_slots(p); ++k) {
        tt_strip_edge *e = p->edges[k];
        if (e->first_polygon == p) {
            e->first_polygon = e->second_polygon;
            e->second_polygon = nullptr;
        } else if (e->second_polygon == p) {
            e->second_polygon = nullptr;
        }
    }
}

void attach(tt_strip_polygon *p, tt_strip_edge *e)
{
    if (!e->first_polygon)
        e->first_polygon = p;
    else
        e->second_polygon = p;
}

/* True when a strip of `key` running through face `from` may go on into
 * polygon `next` across edge `e`. */
bool may_continue(const tt_strip_builder &b, const tt_face_key &key, int32_t from, const tt_strip_polygon *next,
                  const tt_strip_edge *e)
{
    if (!b.shell)
        return true;
    // Without face flags every face's key is all zeros, as is the run's.
    if (b.shell->face.flags && !face_keys_equal(key, face_key_of(b.shell, next->face)))
        return false;
    if (b.split && (map_vertex(b, e->low, from) != map_vertex(b, e->low, next->face) ||
                    map_vertex(b, e->high, from) != map_vertex(b, e->high, next->face)))
        return false;
    return true;
}

/* Walks a strip from polygon P entered across `entry`, whose end `given`
 * is already written, writing a pair per new vertex; answers the pairs
 * written. With a parity demand an odd count gives the last polygon back
 * (less its last pair), so that the part ends on an even count; a
 * quadrilateral given back leaves a triangle with a new diagonal edge,
 * placed in the order right after the walk's first entry edge. */
int32_t tristrip_walk(tt_strip_builder &b, tt_strip_polygon *p, tt_strip_edge *entry, int32_t given,
                      const tt_face_key &key, bool parity, tt_strip_edge **list_tail)
{
    tt_strip_edge *first_entry = entry;
    int32_t latest = other_end(entry, given);
    int32_t count = 0;
    tt_strip_polygon *previous = nullptr;
    // The last quadrilateral's corners, for giving it back.
    tt_strip_edge *side = nullptr, *opposite = nullptr;
    int32_t quad_latest = 0, near_corner = 0, far_corner = 0;
    for (;;) {
        int32_t slot = edge_slot(p, entry);
        tt_strip_edge *exit = nullptr;
        if (!p->edges[3]) {
            for (int32_t k = 0; k < 3 && !exit; ++k)
                if (k != slot && contains(p->edges[k], latest))
                    exit = p->edges[k];
            if (!exit)
                exit = p->edges[(slot + 1) % 3];
            int32_t vertex = other_end(exit, latest);
            write_pair(b, map_vertex(b, vertex, p->face), p->face);
            count += 1;
            latest = vertex;
        } else {
            tt_strip_edge *a = p->edges[(slot + 1) % 4], *c = p->edges[(slot + 3) % 4];
            side = contains(a, latest) ? a : c;
            opposite = p->edges[(slot + 2) % 4];
            quad_latest = latest;
            near_corner = other_end(side, latest);
            far_corner = other_end(opposite, near_corner);
            write_pair(b, map_vertex(b, far_corner, p->face), p->face);
            write_pair(b, map_vertex(b, near_corner, p->face), p->face);
            count += 2;
            exit = opposite;
            latest = near_corner;
        }
        detach(p);
        if (previous)
            free_polygon(b, previous);
        previous = p;
        entry = exit;
        tt_strip_polygon *next = exit->first_polygon;
        if (!next || !may_continue(b, key, p->face, next, exit))
            break;
        p = next;
    }
    if (!parity || (count & 1) == 0) {
        free_polygon(b, previous);
        return count;
    }
    // Give the last polygon back without its last pair.
    --b.pair_cursor;
    --count;
    tt_strip_polygon *last = previous;
    if (!last->edges[3]) {
        for (int32_t k = 0; k < 3; ++k)
            attach(last, last->edges[k]);
        return count;
    }
    // The quadrilateral keeps its far corner: the triangle (latest vertex,
    // near corner, far corner) remains, its edges listed opposite edge,
    // side edge, diagonal so that it runs like its face.
    tt_strip_edge *diagonal = new_edge(b);
    diagonal->low = std::min(far_corner, quad_latest);
    diagonal->high = std::max(far_corner, quad_latest);
    diagonal->weight = 1;
    diagonal->first_polygon = last;
    last->edges[0] = opposite;
    last->edges[1] = side;
    last->edges[2] = diagonal;
    last->edges[3] = nullptr;
    attach(last, side);
    attach(last, opposite);
    diagonal->hash_next = first_entry->hash_next;
    first_entry->hash_next = diagonal;
    if (*list_tail == first_entry)
        *list_tail = diagonal;
    return count;
}

int32_t shared_end(const tt_strip_edge *a, const tt_strip_edge *b)
{
    return contains(b, a->low) ? a->low : a->high;
}

/* Starts a strip from the first polygon of edge `e`. */
void start_strip(tt_strip_builder &b, tt_strip_edge *e, tt_strip_edge **list_tail)
{
    tt_strip_polygon *t = e->first_polygon;
    int32_t n = edge_slots(t);
    tt_strip_edge *start, *second;
    if (e->second_polygon) {
        start = e;
    } else if (n == 3) {
        start = t->edges[0]->second_polygon ? t->edges[0] : t->edges[1]->second_polygon ? t->edges[1] : t->edges[2];
    } else {
        start = t->edges[3];
        for (int32_t k = 0; k < 3; ++k)
            if (t->edges[k]->second_polygon) {
                start = t->edges[k];
                break;
            }
    }
    int32_t slot = edge_slot(t, start);
    second = t->edges[(slot + 1) % n];
    tt_strip_edge *third = n == 3 ? t->edges[(slot + 2) % 3] : nullptr;

    auto *run = static_cast<tt_strip_run *>(b.arena.take(sizeof(tt_strip_run)));
    std::memset(static_cast<void *>(run), 0, sizeof *run);
    run->key = face_key_of(b.shell, t->face);
    int32_t second_vertex = shared_end(start, second);
    int32_t first_vertex = other_end(start, second_vertex);
    int32_t t_face = t->face;
    run->first_start = map_vertex(b, first_vertex, t_face);
    run->second_start = map_vertex(b, second_vertex, t_face);

    run->forward = b.pair_cursor;
    run->forward_count = tristrip_walk(b, t, start, first_vertex, run->key, false, list_tail);
    if (run->forward_count == 1 && start->first_polygon &&
        may_continue(b, run->key, t_face, start->first_polygon, start)) {
        // T stood alone: anchor the strip at T's third vertex so that the
        // strip goes on through the polygon beyond the start edge.
        int32_t c = b.pairs[2 * run->forward];
        b.pairs[2 * run->forward] = run->second_start;
        run->forward_count = 1 + tristrip_walk(b, start->first_polygon, start, first_vertex, run->key, false, list_tail);
        start = third;
        second_vertex = first_vertex;
        run->second_start = run->first_start;
        run->first_start = c;
    }
    run->backward = b.pair_cursor;
    if (start && start->first_polygon && may_continue(b, run->key, t_face, start->first_polygon, start))
        run->backward_count = tristrip_walk(b, start->first_polygon, start, second_vertex, run->key,
                                            (run->forward_count & 1) != 0, list_tail);
    tristrip_group_insert(b, run);
}

void tristrip_grow(tt_strip_builder &b, tt_strip_edge *head, tt_strip_edge *tail)
{
    while (head) {
        tt_strip_edge *e = head;
        if (!e->first_polygon) {
            head = e->hash_next;
            if (!head)
                tail = nullptr;
            free_edge(b, e);
            continue;
        }
        if (!e->second_polygon && e->hash_next && e->deferred == 0) {
            e->deferred = -1;
            head = e->hash_next;
            tail->hash_next = e;
            e->hash_next = nullptr;
            tail = e;
            continue;
        }
        start_strip(b, e, &tail);
    }
}

/* ---- grouping and emitting ---- */

/* The debug colouring's counter: each use takes the next hue and
 * lightness/saturation pair, process-wide. */
std::atomic<uint32_t> g_debug_strip_uses{0};

void debug_strip_color(tt_face_key &key)
{
    static const float lightness_saturation[3][2] = {{0.5f, 1.0f}, {0.3f, 0.6f}, {0.7f, 0.6f}};
    uint32_t use = g_debug_strip_uses.fetch_add(1, std::memory_order_relaxed);
    const float *ls = lightness_saturation[use % 3];
    float hls[3] = {static_cast<float>((67u * (use % 360u)) % 360u), ls[0], ls[1]};
    hls_to_rgb(key.color, hls);
    key.flags = static_cast<uint16_t>((key.flags | FACE_COLOR) & ~FACE_INDEX);
}

void tristrip_group_insert(tt_strip_builder &b, tt_strip_run *run)
{
    if (b.debug & DEBUG_STRIP_HUES)
        debug_strip_color(run->key);
    bool region_tristrips = b.region_tristrips;
    group_insert(
        b.group_root, run,
        [region_tristrips](const tt_strip_run &r, const tt_strip_run &head) {
            return face_key_joins(r.key, head.key, region_tristrips);
        },
        [](const tt_strip_run &r, const tt_strip_run &head) { return face_key_less(r.key, head.key); });
}

/* Writes one run as a strip: vertices at `v`, faces at `f`; answers the
 * point count. The faces of a reversed part move two places, so that each
 * point after the first two carries the face of the triangle it ends. */
int32_t write_strip(const tt_strip_builder &b, const tt_strip_run *run, int32_t *v, int32_t *f)
{
    const int32_t *forward = b.pairs + 2 * run->forward, *backward = b.pairs + 2 * run->backward;
    int32_t k = run->forward_count, m = run->backward_count, p = 0;
    auto put = [&](int32_t vertex) { v[p++] = vertex; };
    int32_t t = 2;
    auto face = [&](int32_t number) { f[t++] = number; };
    f[0] = f[1] = 0;
    if (m % 2 == 0) {
        for (int32_t i = m - 1; i >= 0; --i)
            put(backward[2 * i]);
        put(run->first_start);
        put(run->second_start);
        for (int32_t i = 0; i < k; ++i)
            put(forward[2 * i]);
        for (int32_t i = m - 1; i >= 0; --i)
            face(backward[2 * i + 1]);
        for (int32_t i = 0; i < k; ++i)
            face(forward[2 * i + 1]);
    } else {
        for (int32_t i = k - 1; i >= 0; --i)
            put(forward[2 * i]);
        put(run->second_start);
        put(run->first_start);
        for (int32_t i = 0; i < m; ++i)
            put(backward[2 * i]);
        for (int32_t i = k - 1; i >= 0; --i)
            face(forward[2 * i + 1]);
        for (int32_t i = 0; i < m; ++i)
            face(backward[2 * i + 1]);
    }
    return p;
}

void tristrip_emit(tt_strip_builder &b, tt_tristrip **output)
{
    group_walk(b.group_root, [&](tt_strip_run *head) {
        int32_t strips = 0, points = 0;
        bool mixed = false;
        for (tt_strip_run *r = head; r; r = r->group_next) {
            ++strips;
            points += r->forward_count + r->backward_count + 2;
            mixed = mixed || r->key.region != head->key.region;
        }
        auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
        set->reference_count = 1;
        set->strip_count = strips;
        set->vertex_entry_count = points;
        set->lengths = pool_array<int32_t>(static_cast<size_t>(strips));
        set->vertex_indices = pool_array<int32_t>(static_cast<size_t>(points));
        set->face_numbers = pool_array<int32_t>(static_cast<size_t>(points));
        set->lengths_capacity = strips;
        set->indices_capacity = set->face_numbers_capacity = points;
        std::memcpy(set->color, head->key.color, sizeof set->color);
        set->color_index = head->key.color_index;
        set->pattern = head->key.pattern;
        set->region = mixed ? -1 : head->key.region;
        set->face_flags = head->key.flags;
        int32_t s = 0, at = 0;
        for (tt_strip_run *r = head; r; r = r->group_next)
            at += set->lengths[s++] = write_strip(b, r, set->vertex_indices + at, set->face_numbers + at);
        set->next = *output;
        *output = set;
    });
    b.group_root = nullptr;
}

bool consistent_normals_on()
{
    tt_world *world = _TOLVAR;
    return world && (world->system_flags & SYSTEM_CONSISTENT_NORMALS);
}

bool conserve_face_lists()
{
    tt_world *world = _TOLVAR;
    return world && (world->system_flags & SYSTEM_CONSERVE_MEMORY) && (world->conserve_memory_flags & CONSERVE_FACE_LIST);
}

/* The edges of the ordered list as an array, for the consistent-normals
 * walk. */
void walk_consistent_normals(tt_shell *shell, tt_strip_edge *head, int32_t count)
{
    size_t n = 0, capacity = static_cast<size_t>(count);
    auto *array = static_cast<tt_strip_edge **>(pool_alloc(std::max<size_t>(capacity, 1) * sizeof(tt_strip_edge *)));
    for (tt_strip_edge *e = head; e && n < capacity; e = e->hash_next)
        array[n++] = e;
    shell_consistent_normals(shell, array, static_cast<int32_t>(n));
    pool_free(std::max<size_t>(capacity, 1) * sizeof(tt_strip_edge *), array);
}

} // namespace

void build_tristrips(tt_shell *shell, int32_t point_count, const float *points, int32_t face_list_length,
                     const int32_t *face_list, uint16_t requested, bool normals, tt_tristrip **output)
{
    if (!shell)
        normals = false;
    if (normals) {
        int64_t vertices = int64_t{shell->point_count} + std::max(shell->split_vertex_count, 0);
        if (shell->vertex.normal_count == vertices) {
            shell->shell_flags |= SHELL_NORMALS_DONE;
            return;
        }
        // Without a face list there is no adjacency to walk: the normals
        // are summed over the shell's strips.
        if ((requested == 0 && !consistent_normals_on()) || !face_list || face_list_length <= 0) {
            shell_sum_vertex_normals(shell);
            return;
        }
    }
    if (!face_list || face_list_length <= 0 || point_count <= 0 || !points)
        return;

    tt_world *world = _TOLVAR;
    tt_strip_builder b{};
    b.shell = shell;
    b.points = points;
    b.point_count = point_count;
    b.debug = world ? world->debug : 0;
    b.region_tristrips = region_tristrips_on();
    b.bucket_count = 16;
    while (b.bucket_count < 3 * static_cast<uint32_t>(point_count) && b.bucket_count < (1u << 30))
        b.bucket_count *= 2;
    b.mask = b.bucket_count - 1;
    b.buckets = static_cast<tt_strip_edge **>(pool_alloc_array(b.bucket_count, sizeof(tt_strip_edge *)));
    if (shell && shell->face_count > 0) {
        if (!(shell->shell_flags & SHELL_FACE_PLANES) || !shell->face.normals)
            compute_shell_normals(shell);
        b.planes = shell->face.normals;
        b.split = shell->vertex.split_table != nullptr;
    }
    // Room for one pair per face-list entry and hole, twice over; the
    // buffer grows when the triangulator reports more.
    size_t holes = 0;
    for (int32_t at = 0; at < face_list_length;) {
        int32_t n = face_list[at];
        holes += n < 0;
        at += 1 + (n < 0 ? -n : n);
    }
    reserve_pairs(b, 2 * static_cast<size_t>(face_list_length) + 2 * holes);

    tristrip_collect_faces(b, face_list, face_list_length);
    if (b.planes && b.zero_normals)
        repair_zero_normals(b);
    tt_strip_edge *tail = nullptr;
    tt_strip_edge *head = tristrip_order_edges(b, &tail);
    bool consistent = normals && consistent_normals_on();
    if (consistent)
        walk_consistent_normals(shell, head, b.edge_count);
    tristrip_grow(b, head, tail);
    // Strips nobody asked for (the pass ran for the normals' adjacency)
    // would stand beside the shell's current ones: they are dropped.
    tt_tristrip *made = nullptr;
    tristrip_emit(b, &made);
    if (shell && requested == 0) {
        release_tristrip_sets(made);
    } else {
        tt_tristrip *last = made;
        while (last && last->next)
            last = last->next;
        if (last) {
            last->next = *output;
            *output = made;
        }
    }

    pool_free(static_cast<size_t>(b.bucket_count) * sizeof(tt_strip_edge *), b.buckets);
    pool_free(b.pair_capacity * 2 * sizeof(int32_t), b.pairs);

    if (shell && requested && shell->face_list_length > 0 && conserve_face_lists() && !shell->edge.flags) {
        if (!(shell->shell_flags & SHELL_FACES_BORROWED))
            pool_free(static_cast<size_t>(shell->face_list_length) * sizeof(int32_t), shell->face_list);
        shell->face_list = nullptr;
        shell->face_list_length = 0;
        shell_release_edge_table(shell);
    }
    if (normals && !consistent)
        shell_sum_vertex_normals(shell);
}

void shell_build_tristrips(tt_shell *shell, uint16_t requested, bool normals)
{
    build_tristrips(shell, shell->point_count, shell->points, shell->face_list_length, shell->face_list, requested,
                    normals, &shell->strip_chain);
}
