/*
 * tristrip_builder.cpp - the triangle-strip generator (see
 * tristrip_builder.h).
 *
 * Work is linear in the size of the face list: edges are found by a
 * radix sort of the polygons' edges by bucket (at least three buckets per
 * point), edges are ordered by a 30-bin distribution unless a face's fan
 * weights reach 30 (then a quick sort), each polygon is consumed once by
 * the strip walks (a polygon given back to keep a strip's parity is a
 * smaller polygon than the one taken). Strips of one shell usually share
 * one group, so grouping is constant time per strip.
 *
 * The edges' order is that of a hash table of chains: buckets in
 * ascending order, each chain by descending low and high ends, and among
 * records of the same ends the newest first. A face list written along
 * the surface enters its edges into such a table, chain by chain, and the
 * faces ahead fetch their buckets and chain heads early. On a large face
 * list in no spatial order (consecutive faces mostly sharing no vertex)
 * that is a cache miss per edge, so there the table is never built:
 * sorting the polygons' edge requests by bucket (stable, so that the
 * requests of one edge stay in the order the faces made them) reads and
 * writes memory in streams; each bucket's requests are then put in chain
 * order and joined into records as entering them one by one would have.
 * Either way the records are numbered in the order they were made and the
 * strips are the same.
 *
 * A large shell's edges and polygons do not fit in any cache, so the cost
 * of a build is its cache misses. The working records are therefore flat:
 * edges, polygons, runs and (vertex, face) pairs are arrays of small
 * records that name each other by number (32-bit), and the edge table and
 * polygon array are sized once from the face list. The ordered edge list
 * is an array too, so that growing fetches the records it will visit ahead
 * of time. The arrays are the builder's kept working memory
 * (runtime/work_memory.h): a later build on the same thread finds them
 * already in memory instead of touching fresh pages. An array grows during
 * a build only for a face list whose faces cross themselves (the
 * triangulator then reports more triangles than the list promises) or
 * whose triangles share few edges (more than two edges per triangle: a
 * triangle soup).
 *
 * The first build on a thread pays for every fresh page it touches, so the
 * sorted path reuses the pages it has written where it can: the edge table
 * is written over the requests' sorting buffer, and the chain order, the
 * ordered edge list and the pairs over the sorted requests once they are
 * spent.
 */
#include "geometry/tristrip_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "attributes/color_expressions.h"
#include "geometry/face_triangulator.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_groups.h"
#include "geometry/strip_records.h"
#include "math/world_random.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/work_memory.h"
#include "runtime/world.h"
#include "platform/base/fresh_memory.h"

namespace {

/* No record: the number an absent edge, polygon or link holds. */
constexpr int32_t NONE = -1;

/* One distinct, consistently oriented edge, 32 bytes so that no record
 * straddles two cache lines. While strips grow `next` starts the edges
 * placed right after this one (the diagonals of quadrilaterals given
 * back), newest first, linked through `sibling`. */
struct flat_edge {
    int32_t next;
    int32_t sibling;
    int32_t first;        // polygons, either may be NONE
    int32_t second;
    int32_t low;          // lower and higher vertex index
    int32_t high;
    int32_t weight;       // sum of its polygons' contributions
    uint8_t orientation;  // 1 when its creator runs low to high
    uint8_t deferred;     // 1 once moved to the end of the order
    uint16_t unused;
};
static_assert(sizeof(flat_edge) == 32, "an edge record fills half a cache line");

/* One triangle (edge 3 NONE) or quadrilateral. Until its edges are
 * found, each edge slot holds the weight the polygon gives that edge. */
struct flat_polygon {
    int32_t edges[4];
    int32_t face;
};

/* A polygon's request for its edge from one vertex to the next: the
 * edge's ends and `ref`, the polygon's number shifted left by 3, the slot
 * shifted left by 1 and 1 when the polygon runs from low to high. The
 * order of the requests is the order the edges were met. */
struct edge_request {
    int32_t low;
    int32_t high;
    uint32_t ref;
};

/* Polygons a build may make: a polygon's number and slot share a
 * request's 32-bit reference. */
constexpr int32_t POLYGON_LIMIT = 1 << 29;

/* Face lists below this many polygons keep the hash table: it stays in
 * cache whatever order the faces come in. */
constexpr size_t SORTED_EDGES_MIN_POLYGONS = size_t{1} << 16;

/* The calling thread's choice of edge finding (tests force each way). */
thread_local tristrip_edge_finding t_edge_finding = tristrip_edge_finding::automatic;

/* One strip while it is built: its two start vertices and the forward
 * and backward parts (offsets and counts in the pair buffer), with the
 * face attributes of its faces. The tree links are set once growing is
 * over, when the run array no longer moves. */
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

/* The kept blocks of the builder, by use. */
enum work_block : int {
    BLOCK_REQUESTS,       // or the hash buckets
    BLOCK_EDGES,
    BLOCK_POLYGONS,
    BLOCK_PAIRS,
    BLOCK_RUNS,
    BLOCK_ZERO_NORMALS,
    BLOCK_ORDER,
    BLOCK_STACK,
    BLOCK_NORMAL_EDGES,
    BLOCK_NORMAL_POLYGONS,
    BLOCK_NORMAL_ORDER,
    BLOCK_CREATORS,
};
static_assert(BLOCK_CREATORS < WORK_BLOCKS_PER_OWNER, "the builder's blocks fit its owner's share");

/* Which requests made an edge record, one bit per polygon edge slot, with
 * the count of set bits in the words before: the record's number is the
 * count of records made before it. */
struct creator_word {
    uint64_t bits;
    uint64_t before;
};

/* An array in one kept block of the builder. Growing keeps the elements in
 * use: they wait in a block of their own while the kept block is replaced
 * by a larger one. */
template <typename T>
struct kept_array {
    T *data = nullptr;
    size_t capacity = 0;

    void open(work_memory_scope &scope, work_block index, size_t count)
    {
        capacity = std::max<size_t>(count, 1);
        data = scope.array<T>(index, capacity);
        platform::advise_large_pages(data, capacity * sizeof(T));
    }
    /* open, but at the start of `spare` (`spare_bytes` of another block
     * that the build has written before and needs no more) when the array
     * fits there, taking its room off the spare: pages already touched
     * instead of fresh ones. Growing moves the array to block `index`. */
    void open_in(work_memory_scope &scope, work_block index, size_t count, char *&spare, size_t &spare_bytes)
    {
        static_assert(alignof(T) <= 8, "spare room starts on 8 bytes");
        const size_t wanted = std::max<size_t>(count, 1);
        if (!spare || wanted > spare_bytes / sizeof(T)) {
            open(scope, index, count);
            return;
        }
        const size_t bytes = std::min(spare_bytes, (wanted * sizeof(T) + 7) / 8 * 8);
        capacity = wanted;
        data = reinterpret_cast<T *>(spare);
        spare += bytes;
        spare_bytes -= bytes;
    }
    void grow(work_memory_scope &scope, work_block index, size_t used, size_t needed)
    {
        if (needed <= capacity)
            return;
        size_t count = std::max(needed, capacity + capacity / 2);
        size_t bytes = used * sizeof(T);
        void *saved = bytes ? pool_alloc(bytes) : nullptr;
        if (bytes)
            std::memcpy(saved, data, bytes);
        data = scope.array<T>(index, count);
        capacity = count;
        platform::advise_large_pages(data, capacity * sizeof(T));
        if (bytes) {
            std::memcpy(static_cast<void *>(data), saved, bytes);
            pool_free(bytes, saved);
        }
    }
};

struct tt_strip_builder {
    tt_shell *shell;
    const float *points;
    int32_t point_count;
    work_memory_scope *scope;
    bool sorted;                      // edges found by sorting requests, not by the hash
    int32_t *buckets;                 // the hash: the newest edge of each chain
    uint32_t bucket_count;
    uint32_t mask;
    int bucket_bits;
    kept_array<edge_request> requests; // sorted: in the order the edges were met
    work_block request_block;         // the block they were written to
    size_t request_count;
    int32_t face;
    int32_t face_vertices_less_one;   // fan weights: the face's vertex count - 1
    int32_t face_triangles;           // fan weights: triangles of the face so far
    int32_t edge_count;               // edges made from faces
    int32_t edges_used;               // and the diagonals of quadrilaterals given back
    int32_t quad_count;
    int32_t polygon_count;
    int32_t highest_weight;
    kept_array<flat_edge> edges;
    kept_array<flat_polygon> polygons;
    kept_array<int32_t> pairs;        // (vertex, face) pairs
    size_t pair_cursor;
    kept_array<tt_strip_run> runs;
    size_t run_count;
    kept_array<int32_t> zero_normals; // triangles whose face normal is zero, as made
    size_t zero_count;
    kept_array<int32_t> order;        // the ordered edges, deferred ones appended
    size_t order_length;
    const int32_t *chain_order;       // the edges in the chains' order
    char *spare;                      // sorted: the requests' block past what is in use
    size_t spare_bytes;
    kept_array<int32_t> stack;        // edges placed after others, still to visit
    size_t stack_length;
    float *planes;                    // the shell's face planes, or null
    bool split;                       // the shell has a vertex-split table
    bool region_tristrips;
    uint32_t debug;
};

/* ---- records ---- */

int32_t new_polygon(tt_strip_builder &b)
{
    if (b.polygon_count == POLYGON_LIMIT)
        report_memory_exhausted();
    if (static_cast<size_t>(b.polygon_count) == b.polygons.capacity)
        b.polygons.grow(*b.scope, BLOCK_POLYGONS, b.polygons.capacity, b.polygons.capacity + 1);
    int32_t p = b.polygon_count++;
    flat_polygon &r = b.polygons.data[p];
    r.edges[3] = NONE;
    r.face = b.face;
    return p;
}

/* Room for `more` edges; an edge's number stays, its address may not. */
void reserve_edges(tt_strip_builder &b, size_t more)
{
    b.edges.grow(*b.scope, BLOCK_EDGES, static_cast<size_t>(b.edges_used), static_cast<size_t>(b.edges_used) + more);
}

/* Room for `more` pairs. The room reserved from the face list does not
 * bound what the triangulator reports (it adds vertices where edges
 * cross), so the buffer grows to what is written; runs hold offsets. */
void reserve_pairs(tt_strip_builder &b, size_t more)
{
    if (2 * (b.pair_cursor + more) > b.pairs.capacity)
        b.pairs.grow(*b.scope, BLOCK_PAIRS, 2 * b.pair_cursor, 2 * (b.pair_cursor + more));
}

void write_pair(tt_strip_builder &b, int32_t vertex, int32_t face)
{
    reserve_pairs(b, 1);
    b.pairs.data[2 * b.pair_cursor] = vertex;
    b.pairs.data[2 * b.pair_cursor + 1] = face;
    ++b.pair_cursor;
}

tt_strip_run *new_run(tt_strip_builder &b)
{
    b.runs.grow(*b.scope, BLOCK_RUNS, b.run_count, b.run_count + 1);
    tt_strip_run *run = b.runs.data + b.run_count++;
    std::memset(static_cast<void *>(run), 0, sizeof *run);
    return run;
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

uint32_t edge_bucket(const tt_strip_builder &b, int32_t from, int32_t to)
{
    uint32_t lo = static_cast<uint32_t>(std::min(from, to)), hi = static_cast<uint32_t>(std::max(from, to));
    return ((lo << 3) ^ (lo + hi)) & b.mask;
}

/* An edge met a second time, from its other side: the heavier of its two
 * polygons comes first, and the edge carries both weights. */
void join_second_polygon(tt_strip_builder &b, flat_edge &e, int32_t polygon, int32_t weight)
{
    if (e.weight < weight) {
        e.second = e.first;
        e.first = polygon;
    } else {
        e.second = polygon;
    }
    e.weight += weight;
    b.highest_weight = std::max(b.highest_weight, e.weight);
}

/* Enters polygon `polygon`'s edge from -> to; answers the edge's number.
 * Each chain is ordered by descending low and high ends, and among records
 * of the same ends the newest stands first: the order of the edge list is
 * the order of the chains. */
int32_t tristrip_edge_insert(tt_strip_builder &b, int32_t polygon, int32_t from, int32_t to, int32_t weight)
{
    if (static_cast<size_t>(b.edges_used) == b.edges.capacity)
        reserve_edges(b, 1);
    flat_edge *edges = b.edges.data;
    int32_t lo = std::min(from, to), hi = std::max(from, to);
    int32_t *link = &b.buckets[edge_bucket(b, from, to)];
    while (*link != NONE && (edges[*link].low > lo || (edges[*link].low == lo && edges[*link].high > hi)))
        link = &edges[*link].next;
    for (int32_t k = *link; k != NONE && edges[k].low == lo && edges[k].high == hi; k = edges[k].next) {
        flat_edge &e = edges[k];
        bool opposite = e.orientation == 1 ? from == hi : from == lo;
        if (e.second != NONE || !opposite)
            continue;
        join_second_polygon(b, e, polygon, weight);
        return k;
    }
    int32_t k = b.edges_used++;
    flat_edge &e = edges[k];
    e.next = *link;
    *link = k;
    e.first = polygon;
    e.second = NONE;
    e.low = lo;
    e.high = hi;
    e.weight = weight;
    e.orientation = from == lo ? 1 : 0;
    e.deferred = 0;
    e.unused = 0;
    e.sibling = NONE;
    ++b.edge_count;
    return k;
}

/* Asks for polygon `polygon`'s edge from -> to in `slot`, which the
 * polygon gives `weight`: entered into the hash at once, or as a request
 * for find_edges. */
void request_edge(tt_strip_builder &b, int32_t polygon, int32_t slot, int32_t from, int32_t to, int32_t weight)
{
    if (!b.sorted) {
        const int32_t e = tristrip_edge_insert(b, polygon, from, to, weight);
        b.polygons.data[polygon].edges[slot] = e;
        return;
    }
    if (b.request_count == b.requests.capacity)
        b.requests.grow(*b.scope, b.request_block, b.request_count, b.request_count + 1);
    edge_request &r = b.requests.data[b.request_count++];
    r.low = std::min(from, to);
    r.high = std::max(from, to);
    r.ref = static_cast<uint32_t>(polygon) << 3 | static_cast<uint32_t>(slot) << 1 | (from == r.low ? 1u : 0u);
    b.polygons.data[polygon].edges[slot] = weight;
}

/* Fan flag 0: plain weights; otherwise the fan weights that favour
 * strips along a convex face's zig-zag. */
void tristrip_add_triangle(tt_strip_builder &b, int32_t fan, int32_t a, int32_t c1, int32_t c2)
{
    int32_t bb = c1, c = c2;
    if (a == bb || bb == c || a == c)
        return;
    int32_t p = new_polygon(b);
    if (!fan) {
        request_edge(b, p, 0, c, a, 1);
        request_edge(b, p, 1, a, bb, 1);
        request_edge(b, p, 2, bb, c, 1);
    } else if ((b.face_triangles & 1) == 0) {
        int32_t k = b.face_triangles++;
        request_edge(b, p, 0, a, bb, b.face_vertices_less_one - k);
        request_edge(b, p, 1, bb, c, 1);
        request_edge(b, p, 2, c, a, 2);
    } else {
        int32_t k = ++b.face_triangles;
        request_edge(b, p, 0, c, a, 1);
        request_edge(b, p, 1, a, bb, 2);
        request_edge(b, p, 2, bb, c, k);
    }
    if (b.planes && b.face >= 0 && b.face < b.shell->face_count && plane_is_zero(b.planes + 4 * static_cast<size_t>(b.face))) {
        b.zero_normals.grow(*b.scope, BLOCK_ZERO_NORMALS, b.zero_count, b.zero_count + 1);
        b.zero_normals.data[b.zero_count++] = p;
    }
}

void tristrip_add_quad(tt_strip_builder &b, int32_t a, int32_t bb, int32_t c, int32_t d)
{
    int32_t p = new_polygon(b);
    request_edge(b, p, 0, a, bb, 3);
    request_edge(b, p, 1, bb, c, 2);
    request_edge(b, p, 2, c, d, 3);
    request_edge(b, p, 3, d, a, 2);
    ++b.quad_count;
}

/* A convex face as one zig-zag strip of its own, outside the edge graph. */
void tristrip_add_convex_face(tt_strip_builder &b, const int32_t *v, int32_t n)
{
    tt_strip_run *run = new_run(b);
    run->first_start = v[0];
    run->second_start = v[1];
    run->forward = b.pair_cursor;
    reserve_pairs(b, static_cast<size_t>(n - 2));
    for (int32_t low = 2, high = n - 1, k = 0; k < n - 2; ++k)
        write_pair(b, k % 2 == 0 ? v[high--] : v[low++], b.face);
    run->forward_count = n - 2;
    run->key = face_key_of(b.shell, b.face);
}

void triangle_reported(void *data, int32_t flag, int32_t a, int32_t bb, int32_t c)
{
    tristrip_add_triangle(*static_cast<tt_strip_builder *>(data), flag, a, bb, c);
}

bool four_distinct(const int32_t *v) { return v[0] != v[1] && v[0] != v[2] && v[0] != v[3] && v[1] != v[2] && v[1] != v[3] && v[2] != v[3]; }

/* A cursor that runs ahead of the faces being collected and asks for the
 * memory their edges will need: a face's vertices are known long before
 * its edges are entered, and with a shuffled face list every bucket and
 * chain record is a cache miss. The far cursor fetches the buckets of the
 * faces' edges; the near one, by then, reads those buckets and fetches the
 * records they start with. Hints only: what is fetched does not change
 * what the build does. */
struct face_lookahead {
    const int32_t *list;
    int32_t length;
    int32_t at = 0;

    /* Moves to the next face and answers its vertices and count (0 at the
     * end of the list). */
    const int32_t *next(int32_t *n)
    {
        while (at < length && list[at] < 0)
            at += 1 - list[at];
        if (at >= length || list[at] > length - at - 1) {
            *n = 0;
            return nullptr;
        }
        *n = list[at];
        const int32_t *v = list + at + 1;
        at += 1 + list[at];
        return v;
    }
};

constexpr int LOOKAHEAD_FAR = 16;   // faces: about the misses one face's edges can hide
constexpr int LOOKAHEAD_NEAR = 6;
constexpr int LOOKAHEAD_EDGES = 4;  // edges per face fetched

void fetch_buckets(const tt_strip_builder &b, const int32_t *v, int32_t n)
{
    for (int32_t k = 0; k < n && k < LOOKAHEAD_EDGES; ++k)
        __builtin_prefetch(&b.buckets[edge_bucket(b, v[k], v[k + 1 < n ? k + 1 : 0])], 1);
}

void fetch_chains(const tt_strip_builder &b, const int32_t *v, int32_t n)
{
    for (int32_t k = 0; k < n && k < LOOKAHEAD_EDGES; ++k) {
        int32_t e = b.buckets[edge_bucket(b, v[k], v[k + 1 < n ? k + 1 : 0])];
        if (e != NONE && static_cast<size_t>(e) < b.edges.capacity)
            __builtin_prefetch(&b.edges.data[e], 1);
    }
}

void tristrip_collect_faces(tt_strip_builder &b, const int32_t *list, int32_t length)
{
    face_lookahead far{list, length}, near{list, length};
    if (!b.sorted)
        for (int k = 0; k < LOOKAHEAD_FAR; ++k) {
            int32_t n;
            const int32_t *v = far.next(&n);
            if (n >= 3)
                fetch_buckets(b, v, n);
            if (k >= LOOKAHEAD_FAR - LOOKAHEAD_NEAR)
                near.next(&n);
        }
    for (int32_t at = 0; at < length;) {
        if (!b.sorted) {
            int32_t ahead;
            const int32_t *v_far = far.next(&ahead);
            if (ahead >= 3)
                fetch_buckets(b, v_far, ahead);
            const int32_t *v_near = near.next(&ahead);
            if (ahead >= 3)
                fetch_chains(b, v_near, ahead);
        }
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

/* ---- finding the edges ---- */

/* Sorts the requests by bucket, stable, in passes of at most 11 bits. The
 * requests were written to whichever block makes the last pass end in
 * BLOCK_REQUESTS, so that the edge table's block is free afterwards; it
 * lends its memory to the passes meanwhile. Answers the sorted requests. */
edge_request *sort_requests_by_bucket(tt_strip_builder &b)
{
    const size_t n = b.request_count;
    const int passes = (b.bucket_bits + 10) / 11;
    const int width = (b.bucket_bits + passes - 1) / passes;
    const work_block other = b.request_block == BLOCK_REQUESTS ? BLOCK_EDGES : BLOCK_REQUESTS;
    edge_request *from = b.requests.data;
    edge_request *to = b.scope->array<edge_request>(other, std::max<size_t>(n, 1));
    platform::advise_large_pages(to, std::max<size_t>(n, 1) * sizeof(edge_request));
    const uint32_t mask = b.mask;
    auto bucket = [mask](const edge_request &r) {
        const uint32_t lo = static_cast<uint32_t>(r.low), hi = static_cast<uint32_t>(r.high);
        return ((lo << 3) ^ (lo + hi)) & mask;
    };
    // Every pass's counts from one read; passes <= 3 (30 bits of buckets).
    const uint32_t digits = 1u << width;
    static_assert(30 <= 3 * 11, "three passes cover every bucket count");
    size_t at[3][1 << 11] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = bucket(from[i]);
        for (int pass = 0; pass < passes; ++pass)
            ++at[pass][(k >> (pass * width)) & (digits - 1)];
    }
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = pass * width;
        size_t sum = 0;
        for (uint32_t d = 0; d < digits; ++d) {
            const size_t count = at[pass][d];
            at[pass][d] = sum;
            sum += count;
        }
        size_t *place = at[pass];
        for (size_t i = 0; i < n; ++i)
            to[place[(bucket(from[i]) >> shift) & (digits - 1)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

/* Finds the edges: the sorted requests of each bucket put in chain order
 * (descending low and high ends, the requests of one edge as they were
 * met), then each edge's requests entered one by one into its records as
 * the chain would take them: a request joins the newest record of its ends
 * that has room for a second polygon and runs the other way, else it
 * makes a record of its own. Whether a request joins depends on the
 * orientations alone, so a first pass finds the requests that make
 * records; each record then takes the number of its maker among them in
 * the order the edges were met (the edge table keeps the faces' order,
 * which a strip walk on a face list written along the surface follows),
 * and a second pass fills the records and writes their numbers in chain
 * order, newest record of each ends first, to b.chain_order. The edge
 * table is opened here with room for `room` edges, growing beyond.
 *
 * No pass takes fresh memory for its bookkeeping: the first pass keeps the
 * state of the edge at hand in the edge table's block, free between the
 * sort and the second pass, and the second pass writes the chain order
 * over the sorted requests behind the one it reads (a 4-byte number per
 * record made, at most one record per 12-byte request read). */
void find_edges(tt_strip_builder &b, size_t room)
{
    edge_request *r = sort_requests_by_bucket(b);
    const size_t n = b.request_count;
    const uint32_t mask = b.mask;
    auto bucket = [mask](const edge_request &q) {
        const uint32_t lo = static_cast<uint32_t>(q.low), hi = static_cast<uint32_t>(q.high);
        return ((lo << 3) ^ (lo + hi)) & mask;
    };
    auto before = [](const edge_request &x, const edge_request &y) {
        return x.low > y.low || (x.low == y.low && x.high > y.high);
    };
    // Walks the requests one edge (one pair of ends) at a time; with
    // `sort`, each bucket's requests are first put in chain order.
    auto for_each_edge = [&](bool sort, auto visit) {
        for (size_t start = 0; start < n;) {
            size_t end = start + 1;
            if (sort) {
                const uint32_t k = bucket(r[start]);
                while (end < n && bucket(r[end]) == k)
                    ++end;
                for (size_t i = start + 1; i < end; ++i)
                    for (size_t j = i; j > start && before(r[j], r[j - 1]); --j)
                        std::swap(r[j], r[j - 1]);
            } else {
                while (end < n && r[end].low == r[start].low && r[end].high == r[start].high)
                    ++end;
            }
            for (size_t first = start; first < end;) {
                size_t last = first + 1;
                while (last < end && r[last].low == r[first].low && r[last].high == r[first].high)
                    ++last;
                visit(first, last);
                first = last;
            }
            start = end;
        }
    };
    // At most one record per request. For the edge being entered, `state`
    // holds its records' state (first pass) and `chain` from `at` their
    // numbers (second pass), oldest first.
    static_assert(sizeof(edge_request) >= 2 * sizeof(int32_t), "a chain number stays behind the requests read");
    int32_t *state = b.scope->array<int32_t>(BLOCK_EDGES, std::max<size_t>(n, 1));
    int32_t *chain = b.scope->array<int32_t>(BLOCK_REQUESTS, std::max<size_t>(n, 1));
    const size_t slots = 4 * static_cast<size_t>(b.polygon_count);
    const size_t words = slots / 64 + 1;
    creator_word *creators = b.scope->array<creator_word>(BLOCK_CREATORS, words);
    std::memset(static_cast<void *>(creators), 0, words * sizeof(creator_word));
    constexpr int32_t HAS_SECOND = 2;  // with the orientation in bit 0
    size_t made = 0;
    for_each_edge(true, [&](size_t first, size_t last) {
        int32_t m = 0;
        for (size_t i = first; i < last; ++i) {
            const int32_t low_to_high = static_cast<int32_t>(r[i].ref & 1);
            int32_t j = m - 1;
            while (j >= 0 && ((state[j] & HAS_SECOND) || (state[j] & 1) == low_to_high))
                --j;
            if (j >= 0) {
                state[j] |= HAS_SECOND;
            } else {
                state[m++] = low_to_high;
                const size_t slot = r[i].ref >> 1;
                creators[slot / 64].bits |= uint64_t{1} << (slot % 64);
            }
        }
        made += static_cast<size_t>(m);
    });
    uint64_t counted = 0;
    for (size_t w = 0; w < words; ++w) {
        creators[w].before = counted;
        counted += static_cast<uint64_t>(__builtin_popcountll(creators[w].bits));
    }
    auto number_of = [creators](uint32_t ref) {
        const size_t slot = ref >> 1;
        const uint64_t below = creators[slot / 64].bits & ((uint64_t{1} << (slot % 64)) - 1);
        return static_cast<int32_t>(creators[slot / 64].before + static_cast<uint64_t>(__builtin_popcountll(below)));
    };

    b.edges.open(*b.scope, BLOCK_EDGES, std::max(room, made));
    flat_edge *edges = b.edges.data;
    flat_polygon *polygons = b.polygons.data;
    constexpr size_t AHEAD = 16;
    size_t at = 0;
    for_each_edge(false, [&](size_t first, size_t last) {
        int32_t m = 0;
        for (size_t i = first; i < last; ++i) {
            if (i + AHEAD < n) {
                __builtin_prefetch(&polygons[r[i + AHEAD].ref >> 3], 1);
                __builtin_prefetch(&edges[number_of(r[i + AHEAD].ref)], 1);
            }
            // Read whole before a chain number may land on its first word.
            const edge_request q = r[i];
            const int32_t polygon = static_cast<int32_t>(q.ref >> 3);
            const int32_t slot = static_cast<int32_t>((q.ref >> 1) & 3);
            const uint8_t low_to_high = q.ref & 1;
            const int32_t weight = polygons[polygon].edges[slot];
            int32_t j = m - 1;
            while (j >= 0 && (edges[chain[at + j]].second != NONE || edges[chain[at + j]].orientation == low_to_high))
                --j;
            int32_t number;
            if (j >= 0) {
                number = chain[at + j];
                join_second_polygon(b, edges[number], polygon, weight);
            } else {
                number = number_of(q.ref);
                chain[at + m++] = number;
                flat_edge &e = edges[number];
                e.next = NONE;
                e.sibling = NONE;
                e.first = polygon;
                e.second = NONE;
                e.low = q.low;
                e.high = q.high;
                e.weight = weight;
                e.orientation = low_to_high;
                e.deferred = 0;
                e.unused = 0;
            }
            polygons[polygon].edges[slot] = number;
        }
        std::reverse(chain + at, chain + at + m);
        at += static_cast<size_t>(m);
    });
    b.edges_used = b.edge_count = static_cast<int32_t>(made);
    b.chain_order = chain;
    const size_t chain_bytes = (made * sizeof(int32_t) + 7) / 8 * 8;
    b.spare = reinterpret_cast<char *>(chain) + chain_bytes;
    b.spare_bytes = n * sizeof(edge_request) - chain_bytes;
}

/* ---- zero normals ---- */

float edge_length(const tt_strip_builder &b, const flat_edge &e)
{
    const float *p = b.points + 3 * static_cast<size_t>(e.low), *q = b.points + 3 * static_cast<size_t>(e.high);
    float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/* A triangle without a face normal takes the plane of a neighbour across
 * one of its longest edges: first only the longest, then the two, then
 * all three, each pass repeated while it repairs something. The triangles
 * are tried newest first; a repaired one leaves the list at once, so that
 * a later one of the same sweep may take its plane. */
void repair_zero_normals(tt_strip_builder &b)
{
    int32_t *list = b.zero_normals.data;
    size_t count = b.zero_count;
    for (int32_t k = 1; k <= 3 && count; ++k) {
        for (bool repaired = true; repaired && count;) {
            repaired = false;
            for (size_t i = count; i-- > 0;) {
                int32_t t = list[i];
                const flat_polygon &tp = b.polygons.data[t];
                int32_t ranked[3] = {tp.edges[0], tp.edges[1], tp.edges[2]};
                float lengths[3] = {edge_length(b, b.edges.data[ranked[0]]), edge_length(b, b.edges.data[ranked[1]]),
                                    edge_length(b, b.edges.data[ranked[2]])};
                for (int m = 1; m < 3; ++m)
                    for (int j = m; j > 0 && lengths[j] > lengths[j - 1]; --j) {
                        std::swap(lengths[j], lengths[j - 1]);
                        std::swap(ranked[j], ranked[j - 1]);
                    }
                for (int m = 0; m < k; ++m) {
                    const flat_edge &e = b.edges.data[ranked[m]];
                    int32_t other = e.first == t ? e.second : e.second == t ? e.first : NONE;
                    if (other == NONE)
                        continue;
                    int32_t face = b.polygons.data[other].face;
                    if (face < 0 || face >= b.shell->face_count)
                        continue;
                    const float *plane = b.planes + 4 * static_cast<size_t>(face);
                    if (plane_is_zero(plane))
                        continue;
                    std::memcpy(b.planes + 4 * static_cast<size_t>(tp.face), plane, 4 * sizeof(float));
                    list[i] = NONE;
                    repaired = true;
                    break;
                }
            }
            size_t kept = 0;
            for (size_t i = 0; i < count; ++i)
                if (list[i] != NONE)
                    list[kept++] = list[i];
            count = kept;
        }
    }
}

/* ---- ordering edges ---- */

void tristrip_swap_sort(const flat_edge *edges, int32_t *a, int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        for (int32_t j = i + 1; j <= last; ++j)
            if (edges[a[j]].weight < edges[a[i]].weight)
                std::swap(a[i], a[j]);
}

void tristrip_quick_sort(const flat_edge *edges, int32_t *a, int32_t first, int32_t last, int32_t depth)
{
    auto weight = [edges, a](int32_t i) { return edges[a[i]].weight; };
    while (first < last) {
        if (depth == 0) {
            report_sort_depth_limit();
            tristrip_swap_sort(edges, a, first, last);
            return;
        }
        if (last - first <= 32) {
            tristrip_swap_sort(edges, a, first, last);
            return;
        }
        uint32_t n = static_cast<uint32_t>(last - first + 1);
        int32_t pivot;
        if (n > 8) {
            int32_t i1 = first + static_cast<int32_t>(world_random(n));
            int32_t i2 = first + static_cast<int32_t>(world_random(n));
            int32_t i3 = first + static_cast<int32_t>(world_random(n));
            int32_t w1 = weight(i1), w2 = weight(i2), w3 = weight(i3);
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
        int32_t v = weight(last);
        // Three-way partition: items equal to the pivot are parked at the
        // ends during the scans and swapped into the middle afterwards.
        int32_t i = first - 1, j = last, p = first - 1, q = last;
        for (;;) {
            while (weight(++i) < v) {
            }
            while (v < weight(--j))
                if (j == first)
                    break;
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            if (weight(i) == v)
                std::swap(a[++p], a[i]);
            if (weight(j) == v)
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
        tristrip_quick_sort(edges, a, first, j, depth);
        first = i;
    }
}

/* Puts every edge into the ordered list, heaviest first, taking them in
 * the chains' order: out of the hash, or from the order find_edges wrote.
 * The list is an array (b.order), so that growing can fetch the records of
 * edges it will visit long before it gets there. */
void tristrip_order_edges(tt_strip_builder &b)
{
    flat_edge *edges = b.edges.data;
    int32_t *order = b.order.data;
    size_t n = 0;
    // The buckets are read in order, their records are not: the record a
    // bucket a little further on starts with is fetched ahead.
    constexpr uint32_t AHEAD = 24;
    auto walk_buckets = [&](auto place) {
        if (b.sorted) {
            for (int32_t k = 0; k < b.edge_count; ++k)
                place(b.chain_order[k]);
            return;
        }
        for (uint32_t k = 0; k < b.bucket_count; ++k) {
            if (k + AHEAD < b.bucket_count && b.buckets[k + AHEAD] != NONE)
                __builtin_prefetch(&edges[b.buckets[k + AHEAD]], 1);
            for (int32_t e = b.buckets[k], next; e != NONE; e = next) {
                next = edges[e].next;
                edges[e].next = NONE;
                place(e);
            }
        }
    };
    if (b.highest_weight < 2 || (b.highest_weight == 2 && b.edge_count > 1024)) {
        walk_buckets([&](int32_t e) { order[n++] = e; });
    } else if (b.highest_weight < 30) {
        // Bins 29 down to 0, each in the reverse of the order its edges
        // were met: a bin is filled from its end.
        size_t ends[30] = {};
        for (int32_t e = 0; e < b.edge_count; ++e)
            ++ends[std::clamp(edges[e].weight, 0, 29)];
        size_t at = 0;
        for (int32_t w = 29; w >= 0; --w) {
            at += ends[w];
            ends[w] = at;
        }
        walk_buckets([&](int32_t e) { order[--ends[std::clamp(edges[e].weight, 0, 29)]] = e; });
        n = at;
    } else {
        walk_buckets([&](int32_t e) { order[n++] = e; });
        tristrip_quick_sort(edges, order, 0, static_cast<int32_t>(n) - 1, 1024);
        std::reverse(order, order + n);
    }
    b.order_length = n;
}

/* ---- growing ---- */

bool contains(const flat_edge &e, int32_t v) { return e.low == v || e.high == v; }
int32_t other_end(const flat_edge &e, int32_t v) { return e.low == v ? e.high : e.low; }
int32_t edge_slots(const flat_polygon &p) { return p.edges[3] != NONE ? 4 : 3; }

int32_t edge_slot(const flat_polygon &p, int32_t e)
{
    for (int32_t k = 0; k < edge_slots(p); ++k)
        if (p.edges[k] == e)
            return k;
    return -1;
}

void detach(flat_edge *edges, const flat_polygon &p, int32_t polygon)
{
    for (int32_t k = 0; k < edge_slots(p); ++k) {
        flat_edge &e = edges[p.edges[k]];
        if (e.first == polygon) {
            e.first = e.second;
            e.second = NONE;
        } else if (e.second == polygon) {
            e.second = NONE;
        }
    }
}

void attach(flat_edge &e, int32_t polygon)
{
    if (e.first == NONE)
        e.first = polygon;
    else
        e.second = polygon;
}

/* True when a strip of `key` running through face `from` may go on into
 * polygon `next` across edge `e`. */
bool may_continue(const tt_strip_builder &b, const tt_face_key &key, int32_t from, int32_t next, const flat_edge &e)
{
    if (!b.shell)
        return true;
    int32_t face = b.polygons.data[next].face;
    // Without face flags every face's key is all zeros, as is the run's.
    if (b.shell->face.flags && !face_keys_equal(key, face_key_of(b.shell, face)))
        return false;
    if (b.split && (map_vertex(b, e.low, from) != map_vertex(b, e.low, face) ||
                    map_vertex(b, e.high, from) != map_vertex(b, e.high, face)))
        return false;
    return true;
}

/* Walks a strip from polygon P entered across `entry`, whose end `given`
 * is already written, writing a pair per new vertex; answers the pairs
 * written. With a parity demand an odd count gives the last polygon back
 * (less its last pair), so that the part ends on an even count; a
 * quadrilateral given back leaves a triangle with a new diagonal edge,
 * placed in the order right after the walk's first entry edge. */
int32_t tristrip_walk(tt_strip_builder &b, int32_t p, int32_t entry, int32_t given, const tt_face_key &key,
                      bool parity)
{
    flat_edge *edges = b.edges.data;
    flat_polygon *polygons = b.polygons.data;
    int32_t first_entry = entry;
    int32_t latest = other_end(edges[entry], given);
    int32_t count = 0;
    int32_t previous = NONE;
    // The last quadrilateral's corners, for giving it back.
    int32_t side = NONE, opposite = NONE;
    int32_t quad_latest = 0, near_corner = 0, far_corner = 0;
    for (;;) {
        flat_polygon &polygon = polygons[p];
        int32_t slot = edge_slot(polygon, entry);
        int32_t exit = NONE;
        if (polygon.edges[3] == NONE) {
            for (int32_t k = 0; k < 3 && exit == NONE; ++k)
                if (k != slot && contains(edges[polygon.edges[k]], latest))
                    exit = polygon.edges[k];
            if (exit == NONE)
                exit = polygon.edges[(slot + 1) % 3];
            int32_t vertex = other_end(edges[exit], latest);
            write_pair(b, map_vertex(b, vertex, polygon.face), polygon.face);
            count += 1;
            latest = vertex;
        } else {
            int32_t a = polygon.edges[(slot + 1) % 4], c = polygon.edges[(slot + 3) % 4];
            side = contains(edges[a], latest) ? a : c;
            opposite = polygon.edges[(slot + 2) % 4];
            quad_latest = latest;
            near_corner = other_end(edges[side], latest);
            far_corner = other_end(edges[opposite], near_corner);
            write_pair(b, map_vertex(b, far_corner, polygon.face), polygon.face);
            write_pair(b, map_vertex(b, near_corner, polygon.face), polygon.face);
            count += 2;
            exit = opposite;
            latest = near_corner;
        }
        detach(edges, polygon, p);
        previous = p;
        entry = exit;
        int32_t next = edges[exit].first;
        if (next == NONE || !may_continue(b, key, polygon.face, next, edges[exit]))
            break;
        p = next;
    }
    if (!parity || (count & 1) == 0)
        return count;
    // Give the last polygon back without its last pair.
    --b.pair_cursor;
    --count;
    flat_polygon &last = polygons[previous];
    if (last.edges[3] == NONE) {
        for (int32_t k = 0; k < 3; ++k)
            attach(edges[last.edges[k]], previous);
        return count;
    }
    // The quadrilateral keeps its far corner: the triangle (latest vertex,
    // near corner, far corner) remains, its edges listed opposite edge,
    // side edge, diagonal so that it runs like its face. Room for the
    // diagonal was reserved before growing began.
    int32_t diagonal = b.edges_used++;
    flat_edge &d = edges[diagonal];
    d.low = std::min(far_corner, quad_latest);
    d.high = std::max(far_corner, quad_latest);
    d.weight = 1;
    d.first = previous;
    d.second = NONE;
    d.orientation = 0;
    d.deferred = 0;
    d.unused = 0;
    d.next = NONE;
    last.edges[0] = opposite;
    last.edges[1] = side;
    last.edges[2] = diagonal;
    last.edges[3] = NONE;
    attach(edges[side], previous);
    attach(edges[opposite], previous);
    d.sibling = edges[first_entry].next;
    edges[first_entry].next = diagonal;
    return count;
}

int32_t shared_end(const flat_edge &a, const flat_edge &b)
{
    return contains(b, a.low) ? a.low : a.high;
}

/* Starts a strip from the first polygon of edge `e`. */
void start_strip(tt_strip_builder &b, int32_t e)
{
    flat_edge *edges = b.edges.data;
    int32_t t = edges[e].first;
    const flat_polygon &tp = b.polygons.data[t];
    int32_t n = edge_slots(tp);
    int32_t start;
    if (edges[e].second != NONE) {
        start = e;
    } else if (n == 3) {
        start = edges[tp.edges[0]].second != NONE ? tp.edges[0]
                : edges[tp.edges[1]].second != NONE ? tp.edges[1]
                                                    : tp.edges[2];
    } else {
        start = tp.edges[3];
        for (int32_t k = 0; k < 3; ++k)
            if (edges[tp.edges[k]].second != NONE) {
                start = tp.edges[k];
                break;
            }
    }
    int32_t slot = edge_slot(tp, start);
    int32_t second = tp.edges[(slot + 1) % n];
    int32_t third = n == 3 ? tp.edges[(slot + 2) % 3] : NONE;
    int32_t t_face = tp.face;

    tt_strip_run *run = new_run(b);
    run->key = face_key_of(b.shell, t_face);
    int32_t second_vertex = shared_end(edges[start], edges[second]);
    int32_t first_vertex = other_end(edges[start], second_vertex);
    run->first_start = map_vertex(b, first_vertex, t_face);
    run->second_start = map_vertex(b, second_vertex, t_face);

    run->forward = b.pair_cursor;
    run->forward_count = tristrip_walk(b, t, start, first_vertex, run->key, false);
    if (run->forward_count == 1 && edges[start].first != NONE &&
        may_continue(b, run->key, t_face, edges[start].first, edges[start])) {
        // T stood alone: anchor the strip at T's third vertex so that the
        // strip goes on through the polygon beyond the start edge.
        int32_t c = b.pairs.data[2 * run->forward];
        b.pairs.data[2 * run->forward] = run->second_start;
        run->forward_count =
            1 + tristrip_walk(b, edges[start].first, start, first_vertex, run->key, false);
        start = third;
        second_vertex = first_vertex;
        run->second_start = run->first_start;
        run->first_start = c;
    }
    run->backward = b.pair_cursor;
    if (start != NONE && edges[start].first != NONE &&
        may_continue(b, run->key, t_face, edges[start].first, edges[start]))
        run->backward_count = tristrip_walk(b, edges[start].first, start, second_vertex, run->key,
                                            (run->forward_count & 1) != 0);
}

/* Visits the ordered list from its head. The list is the order array
 * with, after any edge, the edges placed right after it while strips grew
 * (its `next` chain, each with a chain of its own): an edge that leaves the
 * head puts its chain on the stack, to be visited before whatever followed
 * it. A deferred edge goes to the end of the array. The array's records
 * are fetched well before their visit, as are the polygons they start. */
void tristrip_grow(tt_strip_builder &b)
{
    flat_edge *edges = b.edges.data;
    size_t at = 0;
    b.stack_length = 0;
    auto push = [&b](int32_t e) {
        if (b.stack_length == b.stack.capacity)
            b.stack.grow(*b.scope, BLOCK_STACK, b.stack_length, b.stack_length + 1);
        b.stack.data[b.stack_length++] = e;
    };
    auto following = [&]() -> int32_t {
        if (b.stack_length)
            return b.stack.data[--b.stack_length];
        return at < b.order_length ? b.order.data[at++] : NONE;
    };
    // The head leaves the list: what was placed after it comes next.
    auto leave = [&](flat_edge &e) {
        if (e.sibling != NONE)
            push(e.sibling);
        if (e.next != NONE)
            push(e.next);
        e.next = e.sibling = NONE;
    };
    constexpr size_t EDGES_AHEAD = 16, POLYGONS_AHEAD = 8;
    int32_t head = following();
    while (head != NONE) {
        const int32_t *order = b.order.data;
        if (at + EDGES_AHEAD < b.order_length)
            __builtin_prefetch(&edges[order[at + EDGES_AHEAD]], 1);
        if (at + POLYGONS_AHEAD < b.order_length) {
            int32_t p = edges[order[at + POLYGONS_AHEAD]].first;
            if (p != NONE)
                __builtin_prefetch(&b.polygons.data[p], 1);
        }
        flat_edge &e = edges[head];
        if (e.first == NONE) {
            leave(e);
            head = following();
            continue;
        }
        bool last = e.next == NONE && e.sibling == NONE && b.stack_length == 0 && at == b.order_length;
        if (e.second == NONE && !last && !e.deferred) {
            e.deferred = 1;
            leave(e);
            b.order.grow(*b.scope, BLOCK_ORDER, b.order_length, b.order_length + 1);
            b.order.data[b.order_length++] = head;
            head = following();
            continue;
        }
        start_strip(b, head);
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

/* Groups every run in the order the runs were made (convex faces while
 * faces were collected, then the strips as they grew), so the tree is the
 * one that inserting each run as it was finished would give. */
tt_strip_run *tristrip_group_runs(tt_strip_builder &b)
{
    tt_strip_run *root = nullptr;
    bool region_tristrips = b.region_tristrips;
    for (size_t k = 0; k < b.run_count; ++k) {
        tt_strip_run *run = b.runs.data + k;
        if (b.debug & DEBUG_STRIP_HUES)
            debug_strip_color(run->key);
        group_insert(
            root, run,
            [region_tristrips](const tt_strip_run &r, const tt_strip_run &head) {
                return face_key_joins(r.key, head.key, region_tristrips);
            },
            [](const tt_strip_run &r, const tt_strip_run &head) { return face_key_less(r.key, head.key); });
    }
    return root;
}

/* Writes one run as a strip: vertices at `v`, faces at `f`; answers the
 * point count. The faces of a reversed part move two places, so that each
 * point after the first two carries the face of the triangle it ends. */
int32_t write_strip(const tt_strip_builder &b, const tt_strip_run *run, int32_t *v, int32_t *f)
{
    const int32_t *forward = b.pairs.data + 2 * run->forward, *backward = b.pairs.data + 2 * run->backward;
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

void tristrip_emit(tt_strip_builder &b, tt_strip_run *root, tt_tristrip **output)
{
    group_walk(root, [&](tt_strip_run *head) {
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

/* The consistent-normals walk goes round each vertex through linked edge
 * and polygon records; it gets a linked copy of the flat records and the
 * edges in their order. */
void walk_consistent_normals(tt_strip_builder &b)
{
    const size_t edge_total = static_cast<size_t>(b.edges_used), polygon_total = static_cast<size_t>(b.polygon_count);
    auto *edges = b.scope->array<tt_strip_edge>(BLOCK_NORMAL_EDGES, std::max<size_t>(edge_total, 1));
    auto *polygons = b.scope->array<tt_strip_polygon>(BLOCK_NORMAL_POLYGONS, std::max<size_t>(polygon_total, 1));
    auto *order = b.scope->array<tt_strip_edge *>(BLOCK_NORMAL_ORDER, std::max<size_t>(edge_total, 1));
    auto polygon_at = [polygons](int32_t p) { return p == NONE ? nullptr : polygons + p; };
    for (size_t k = 0; k < edge_total; ++k) {
        const flat_edge &f = b.edges.data[k];
        tt_strip_edge &e = edges[k];
        std::memset(static_cast<void *>(&e), 0, sizeof e);
        e.first_polygon = polygon_at(f.first);
        e.second_polygon = polygon_at(f.second);
        e.low = f.low;
        e.high = f.high;
        e.weight = f.weight;
        e.orientation = f.orientation;
    }
    for (size_t k = 0; k < polygon_total; ++k) {
        const flat_polygon &f = b.polygons.data[k];
        tt_strip_polygon &p = polygons[k];
        for (int j = 0; j < 4; ++j)
            p.edges[j] = f.edges[j] == NONE ? nullptr : edges + f.edges[j];
        p.face = f.face;
        p.zero_next = p.zero_back = nullptr;
    }
    size_t n = std::min(b.order_length, static_cast<size_t>(b.edge_count));
    for (size_t k = 0; k < n; ++k)
        order[k] = edges + b.order.data[k];
    shell_consistent_normals(b.shell, order, static_cast<int32_t>(n));
}

/* Whether at least half the faces of the list share a vertex with the
 * face before them: a list written along the surface, whose edge hash
 * stays in cache chain after chain. */
bool faces_follow_the_surface(const int32_t *list, int32_t length)
{
    int64_t faces = 0, sharing = 0;
    const int32_t *previous = nullptr;
    int32_t previous_count = 0;
    for (int32_t at = 0; at < length;) {
        const int32_t n = list[at];
        if (n < 0) {
            at += 1 - n;
            continue;
        }
        if (n > length - at - 1)
            break;
        const int32_t *v = list + at + 1;
        ++faces;
        bool shares = false;
        for (int32_t i = 0; i < n && i < 4 && !shares; ++i)
            for (int32_t j = 0; j < previous_count && j < 4 && !shares; ++j)
                shares = v[i] == previous[j];
        if (shares)
            ++sharing;
        previous = v;
        previous_count = n;
        at += 1 + n;
    }
    return 2 * sharing >= faces;
}

/* Polygons the faces of the list can give without crossings: n - 2 per
 * face of n vertices, two more per hole and its vertices; a quadrilateral
 * counts as its two triangles. Also answers the list's edge-slot need
 * through `*edges`: three per such triangle covers a quadrilateral's four
 * edges and the diagonal it may leave. */
size_t polygon_estimate(const int32_t *list, int32_t length)
{
    size_t polygons = 0;
    for (int32_t at = 0; at < length;) {
        int32_t n = list[at];
        if (n < 0) {
            at += 1 - n;
            continue;
        }
        if (n > length - at - 1)
            break;
        int64_t vertices = n, holes = 0;
        int32_t end = at + 1 + n;
        while (end < length && list[end] < 0 && -static_cast<int64_t>(list[end]) <= length - end - 1) {
            vertices += -static_cast<int64_t>(list[end]);
            ++holes;
            end += 1 - list[end];
        }
        if (n >= 3)
            polygons += static_cast<size_t>(vertices - 2 + 2 * holes);
        at = end;
    }
    return polygons;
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
    work_memory_scope scope(WORK_TRIANGLE_STRIPS);
    tt_strip_builder b{};
    b.scope = &scope;
    b.shell = shell;
    b.points = points;
    b.point_count = point_count;
    b.debug = world ? world->debug : 0;
    b.region_tristrips = region_tristrips_on();
    b.bucket_count = 16;
    b.bucket_bits = 4;
    while (b.bucket_count < 3 * static_cast<uint32_t>(point_count) && b.bucket_count < (1u << 30)) {
        b.bucket_count *= 2;
        ++b.bucket_bits;
    }
    b.mask = b.bucket_count - 1;
    if (shell && shell->face_count > 0) {
        if (!(shell->shell_flags & SHELL_FACE_PLANES) || !shell->face.normals)
            compute_shell_normals(shell);
        b.planes = shell->face.normals;
        b.split = shell->vertex.split_table != nullptr;
    }
    // The edge table and polygon array are sized once from the face list:
    // a closed surface has about 1.5 edges per triangle, an open one or a
    // soup up to 3 (then the table grows once). Each polygon writes at most
    // one pair per triangle it stands for.
    const size_t polygons = polygon_estimate(face_list, face_list_length);
    b.polygons.open(scope, BLOCK_POLYGONS, polygons);
    b.sorted = t_edge_finding == tristrip_edge_finding::sorted ||
               (t_edge_finding == tristrip_edge_finding::automatic && polygons >= SORTED_EDGES_MIN_POLYGONS &&
                !faces_follow_the_surface(face_list, face_list_length));
    const size_t edge_room = 2 * polygons + 64;
    if (b.sorted) {
        // The edge table's block serves the requests or their sorting
        // first: taken at the table's size now, the edges are written to
        // the pages the sort has touched, not to fresh ones.
        auto *edge_block = scope.array<flat_edge>(BLOCK_EDGES, edge_room);
        platform::advise_large_pages(edge_block, edge_room * sizeof(flat_edge));
        // Each polygon asks for one edge per triangle it stands for (three
        // a triangle, four a quadrilateral standing for two); the requests
        // go to the block from which an odd or even number of sorting
        // passes ends in BLOCK_REQUESTS.
        b.request_block = ((b.bucket_bits + 10) / 11) % 2 ? BLOCK_EDGES : BLOCK_REQUESTS;
        b.requests.open(scope, b.request_block, 3 * polygons + 16);
    } else {
        b.buckets = scope.array<int32_t>(BLOCK_REQUESTS, b.bucket_count);
        platform::advise_large_pages(b.buckets, b.bucket_count * sizeof(int32_t));
        std::fill(b.buckets, b.buckets + b.bucket_count, NONE);
        b.edges.open(scope, BLOCK_EDGES, edge_room);
    }
    const size_t pair_room = polygons + 16;
    if (!b.sorted)
        b.pairs.open(scope, BLOCK_PAIRS, 2 * pair_room);
    // Strips of a shuffled or irregular grid average five to eight
    // triangles. The run array is sized past that, since growing it copies
    // every run made so far into fresh memory twice, while room never
    // written costs no page.
    b.runs.open(scope, BLOCK_RUNS, polygons / 4 + 64);
    b.zero_normals.open(scope, BLOCK_ZERO_NORMALS, 64);

    tristrip_collect_faces(b, face_list, face_list_length);
    if (b.sorted)
        find_edges(b, edge_room);
    if (b.planes && b.zero_count)
        repair_zero_normals(b);
    // Every quadrilateral may leave one diagonal while strips grow.
    reserve_edges(b, static_cast<size_t>(b.quad_count));
    // Every edge may be visited twice (the second time once deferred), and
    // so may every diagonal, after its first visit from a chain.
    // The sorted path's requests are spent once their edges are found: the
    // order, and then the pairs, are written beside the chain order in
    // their block. Pairs written before are those of convex faces kept
    // whole (a debug mode); they stay in a block of their own.
    b.order.open_in(scope, BLOCK_ORDER, 2 * static_cast<size_t>(b.edges_used) + static_cast<size_t>(b.quad_count) + 16,
                    b.spare, b.spare_bytes);
    if (b.sorted && b.pair_cursor == 0)
        b.pairs.open_in(scope, BLOCK_PAIRS, 2 * pair_room, b.spare, b.spare_bytes);
    else if (b.sorted)
        reserve_pairs(b, pair_room);
    b.stack.open(scope, BLOCK_STACK, 2 * static_cast<size_t>(b.quad_count) + 16);
    tristrip_order_edges(b);
    bool consistent = normals && consistent_normals_on();
    if (consistent)
        walk_consistent_normals(b);
    tristrip_grow(b);
    // Strips nobody asked for (the pass ran for the normals' adjacency)
    // would stand beside the shell's current ones: they are dropped.
    tt_tristrip *made = nullptr;
    tristrip_emit(b, tristrip_group_runs(b), &made);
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

void set_tristrip_edge_finding(tristrip_edge_finding way) { t_edge_finding = way; }

void shell_build_tristrips(tt_shell *shell, uint16_t requested, bool normals)
{
    build_tristrips(shell, shell->point_count, shell->points, shell->face_list_length, shell->face_list, requested,
                    normals, &shell->strip_chain);
}
