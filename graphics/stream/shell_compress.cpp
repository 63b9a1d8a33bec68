/*
 * shell_compress.cpp - the shell connectivity compressor.
 *
 * The faces are triangulated into a corner table (corner 3t + k is the
 * half-edge from vertex k to vertex k + 1 of triangle t, with its twin),
 * the surface is made traversable (non-manifold edges cut, pinched
 * vertices split, all holes but one per component closed with a fan to a
 * dummy vertex, closed components opened by a two-edge cut), and the
 * Edgebreaker traversal emits one operation per triangle while the active
 * boundary is kept as a doubly linked list of half-edges, each carrying the
 * number of its loop. A split renumbers only the shorter of its two parts,
 * so the numbering costs O(n log n) steps in all, never a walk of a whole
 * loop per operation; the twins are found edge by edge over one
 * vertex-to-corner index. The vertex values are then coded against the
 * traversal.
 *
 * Every pass follows neighbour links, so on a large shell whose triangles
 * come in no spatial order (a shuffled face list) nearly every step is a
 * cache miss, and such a shell codes several times slower per triangle
 * than one in grid order. A large shell given with points whose
 * consecutive triangles mostly share no vertex is therefore first
 * renumbered: triangles in the Morton order of their lowest vertex code,
 * vertices in the order the renumbered triangles first use them. The
 * output does not depend on it: the traversal follows the surface, and the
 * few choices the numbering makes (which hole stays open, where each loop
 * and closed component starts) are made by the input's own numbers.
 *
 * A surface on which the traversal meets a loop saved by an earlier split
 * (a handle) is not compressed: the call fails and the caller stores the
 * shell plainly.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/hash_map/hash_map.h"
#include "graphics/stream/shell_codec_support.h"

using namespace shell_codec;

namespace {

struct resolved_options {
    int point_bits[3];
    int normal_bits[3];
    double allowance;
    float const *box;
    bool strips;
    int version;
};

bool resolve_options(shell_codec_options const *given, resolved_options &out)
{
    shell_codec_options o;
    if (given)
        o = *given;
    out.version = o.target_version == -1 ? 100000 : o.target_version;
    int limit = out.version < 1000 ? 16 : 32;
    for (int k = 0; k < 3; ++k) {
        out.point_bits[k] = o.point_bits[k] == -1 ? 11 : o.point_bits[k];
        out.normal_bits[k] = o.normal_bits[k] == -1 ? 11 : o.normal_bits[k];
        if (out.point_bits[k] < 1 || out.point_bits[k] > limit)
            return false;
        if (out.version > 650 && (out.normal_bits[k] < 1 || out.normal_bits[k] > limit))
            return false;
    }
    out.allowance = o.allowance == -1.0f ? 1.5 : static_cast<double>(o.allowance);
    if (!(out.allowance >= 1.0) || out.allowance > 64.0)
        return false;
    int flags = o.flags == -1 ? 0 : o.flags;
    out.strips = (flags & SHELL_CODEC_STRIPS) != 0;
    out.box = o.box;
    return true;
}

/* Counts the triangles of a face list (strips in strip mode) and checks
 * every count and index; -1 when the list is refused. */
int64_t count_triangles(int face_list_length, int const *face_list, int point_count, bool strips)
{
    int64_t triangles = 0;
    for (int i = 0; i < face_list_length;) {
        int n = face_list[i];
        if (n < 0 || n > face_list_length - i - 1)
            return -1;
        for (int j = 1; j <= n; ++j)
            if (face_list[i + j] < 0 || face_list[i + j] >= point_count)
                return -1;
        if (n >= 3)
            triangles += n - 2;
        i += n + 1;
    }
    (void)strips;
    return triangles;
}

/* Shells below this many triangles keep their numbering: their arrays
 * stay in cache whatever order the triangles come in. */
constexpr int64_t LOCALITY_MIN_TRIANGLES = 1 << 16;

/* The calling thread's choice of renumbering (tests force it). */
thread_local locality_order t_locality_order = locality_order::automatic;

/* Spreads the low 10 bits of x to every third bit. */
uint32_t spread_bits(uint32_t x)
{
    x &= 0x3FF;
    x = (x | (x << 16)) & 0x030000FF;
    x = (x | (x << 8)) & 0x0300F00F;
    x = (x | (x << 4)) & 0x030C30C3;
    x = (x | (x << 2)) & 0x09249249;
    return x;
}

/* The compressor's working state. */
struct compressor {
    codec_memory const *memory;
    resolved_options const &opt;
    int32_t point_count;

    work_array<int32_t> V;        // vertex of each corner
    work_array<int32_t> O;        // twin of each corner
    work_array<int32_t> copy_of;  // per added vertex: copied vertex or DUMMY
    int32_t vertex_total = 0;     // vertices so far (input + added)
    int64_t capacity = 0;         // vertex capacity
    bool strips = false;
    work_array<int32_t> strip_first; // first triangle of each strip
    work_array<int32_t> strip_points; // point count of each strip

    // traversal outputs
    work_array<uint8_t> ops;
    work_array<int32_t> raw;          // vertex of each raw number
    work_array<int32_t> triples;      // predictor triple per raw vertex
    work_array<int32_t> tri_order;    // op index of each triangle
    work_array<int8_t> tri_rotation;  // corner of the triangle that was the gate
    bool met_handle = false;          // the last pass met a handle
    work_array<int32_t> handle_cut;   // the saved loop the handle's tip lay on

    // The renumbering for locality (renumber_for_locality): the input's
    // triangle of each renumbered one and back, and the input's point of
    // each renumbered vertex. Triangles added later (hole fans) and added
    // vertices keep their numbers.
    bool renumbered = false;
    int64_t input_triangles = 0;
    work_array<int32_t> input_triangle_of;
    work_array<int32_t> triangle_of_input;
    work_array<int32_t> input_point_of;

    explicit compressor(codec_memory const *m, resolved_options const &o, int32_t points)
        : memory(m), opt(o), point_count(points), V(m), O(m), copy_of(m), strip_first(m),
          strip_points(m), ops(m), raw(m), triples(m), tri_order(m), tri_rotation(m), handle_cut(m),
          input_triangle_of(m), triangle_of_input(m), input_point_of(m)
    {
    }

    int64_t corner_count() const { return V.size(); }

    /* The input's number of triangle t, of corner c, and the triangle now
     * numbered for the input's triangle t. */
    int64_t input_triangle(int64_t t) const
    {
        return renumbered && t < input_triangles ? input_triangle_of[t] : t;
    }
    int64_t input_corner(int64_t c) const { return 3 * input_triangle(c / 3) + c % 3; }
    int64_t triangle_for_input(int64_t t) const
    {
        return renumbered && t < input_triangles ? triangle_of_input[t] : t;
    }
    /* The input's point of a vertex below point_count. */
    int32_t input_point(int32_t v) const { return renumbered ? input_point_of[v] : v; }

    /* Whether consecutive triangles mostly share a vertex: a face list
     * written along the surface, whose passes stay in cache. */
    bool input_is_local() const
    {
        int64_t triangles = V.size() / 3, sharing = 0;
        for (int64_t t = 1; t < triangles; ++t) {
            int32_t const *a = V.data() + 3 * t, *b = a - 3;
            if (a[0] == b[0] || a[0] == b[1] || a[0] == b[2] || a[1] == b[0] || a[1] == b[1] ||
                a[1] == b[2] || a[2] == b[0] || a[2] == b[1] || a[2] == b[2])
                ++sharing;
        }
        return 2 * sharing >= triangles;
    }

    /* Renumbers a large shell given in no spatial order (see the banner):
     * triangles sorted by the Morton code (10 bits an axis of the points'
     * box) of their lowest-coded vertex, stable among equal codes, each
     * keeping its corners' order; vertices numbered by first use. Answers
     * false when memory runs out. */
    bool renumber_for_locality(float const *points)
    {
        int64_t triangles = V.size() / 3;
        input_triangles = triangles;
        if (!points || triangles < 2 || point_count < 1 || t_locality_order == locality_order::never)
            return true;
        if (t_locality_order == locality_order::automatic &&
            (triangles < LOCALITY_MIN_TRIANGLES || input_is_local()))
            return true;
        float low[3], high[3];
        for (int k = 0; k < 3; ++k)
            low[k] = high[k] = points[k];
        for (int32_t v = 1; v < point_count; ++v)
            for (int k = 0; k < 3; ++k) {
                float x = points[3 * int64_t{v} + k];
                if (x < low[k])
                    low[k] = x;
                if (x > high[k])
                    high[k] = x;
            }
        double scale[3];
        for (int k = 0; k < 3; ++k) {
            double extent = static_cast<double>(high[k]) - static_cast<double>(low[k]);
            scale[k] = extent > 0 && std::isfinite(extent) ? 1023.0 / extent : 0.0;
        }
        work_array<uint32_t> code(memory);
        if (!code.resize_unset(point_count))
            return false;
        for (int32_t v = 0; v < point_count; ++v) {
            uint32_t c = 0;
            for (int k = 0; k < 3; ++k) {
                double q = (static_cast<double>(points[3 * int64_t{v} + k]) - low[k]) * scale[k];
                uint32_t cell = q >= 0 ? (q < 1023 ? static_cast<uint32_t>(q) : 1023u) : 0u;
                c |= spread_bits(cell) << k;
            }
            code[v] = c;
        }
        // Keys (code << 32 | triangle), sorted by the code in three stable
        // passes of 10 bits.
        work_array<uint64_t> keys(memory), spare(memory);
        if (!keys.resize_unset(triangles) || !spare.resize_unset(triangles))
            return false;
        for (int64_t t = 0; t < triangles; ++t) {
            uint32_t c = std::min(code[V[3 * t]], std::min(code[V[3 * t + 1]], code[V[3 * t + 2]]));
            keys[t] = uint64_t{c} << 32 | static_cast<uint64_t>(t);
        }
        uint64_t *from = keys.data(), *to = spare.data();
        for (int shift = 32; shift < 62; shift += 10) {
            int64_t at[1024] = {};
            for (int64_t t = 0; t < triangles; ++t)
                ++at[(from[t] >> shift) & 1023];
            int64_t sum = 0;
            for (int64_t &a : at) {
                int64_t n = a;
                a = sum;
                sum += n;
            }
            for (int64_t t = 0; t < triangles; ++t)
                to[at[(from[t] >> shift) & 1023]++] = from[t];
            std::swap(from, to);
        }
        uint64_t const *sorted = from;
        // Vertices by first use; points no triangle uses come last.
        work_array<int32_t> vertex_of_input(memory);
        if (!vertex_of_input.resize(point_count, -1) || !input_point_of.resize_unset(point_count) ||
            !input_triangle_of.resize_unset(triangles) || !triangle_of_input.resize_unset(triangles))
            return false;
        int32_t next = 0;
        for (int64_t i = 0; i < triangles; ++i) {
            int64_t t = static_cast<int64_t>(sorted[i] & 0xFFFFFFFFu);
            for (int k = 0; k < 3; ++k) {
                int32_t v = V[3 * t + k];
                if (vertex_of_input[v] < 0) {
                    vertex_of_input[v] = next;
                    input_point_of[next++] = v;
                }
            }
        }
        for (int32_t v = 0; v < point_count; ++v)
            if (vertex_of_input[v] < 0) {
                vertex_of_input[v] = next;
                input_point_of[next++] = v;
            }
        // The twin array holds nothing yet: it keeps the input's corners
        // while they are moved, then is cleared again.
        std::memcpy(O.data(), V.data(), static_cast<size_t>(3 * triangles) * sizeof(int32_t));
        for (int64_t i = 0; i < triangles; ++i) {
            int64_t t = static_cast<int64_t>(sorted[i] & 0xFFFFFFFFu);
            input_triangle_of[i] = static_cast<int32_t>(t);
            triangle_of_input[t] = static_cast<int32_t>(i);
            for (int k = 0; k < 3; ++k)
                V[3 * i + k] = vertex_of_input[O[3 * t + k]];
        }
        std::memset(O.data(), static_cast<int>(NONE & 0xFF), static_cast<size_t>(3 * triangles) * sizeof(int32_t));
        for (int64_t i = 0; i < strip_first.size(); ++i)
            strip_first[i] = triangle_of_input[strip_first[i]];
        renumbered = true;
        return true;
    }

    bool add_triangle(int32_t a, int32_t b, int32_t c)
    {
        return V.push3(a, b, c) && O.push3(NONE, NONE, NONE);
    }

    int32_t add_vertex(int32_t copies)
    {
        if (vertex_total >= capacity || !copy_of.push(copies))
            return -1;
        return vertex_total++;
    }

    bool triangulate(int face_list_length, int const *face_list)
    {
        strips = opt.strips;
        for (int i = 0; i < face_list_length; i += face_list[i] + 1) {
            int n = face_list[i];
            int const *u = face_list + i + 1;
            if (strips) {
                if (n >= 3 && (!strip_first.push(static_cast<int32_t>(V.size() / 3)) ||
                               !strip_points.push(n)))
                    return false;
                for (int k = 0; k + 3 <= n; ++k) {
                    int32_t a = u[k], b = u[k + 1], c = u[k + 2];
                    if (k & 1)
                        std::swap(a, b);
                    if (!add_triangle(a, b, c))
                        return false;
                }
            } else if (n == 3) {
                if (u[0] != u[1] && u[1] != u[2] && u[0] != u[2] &&
                    !add_triangle(u[0], u[1], u[2]))
                    return false;
            } else {
                for (int k = 2; k < n; ++k) {
                    int32_t a = u[0], b = u[k - 1], c = u[k];
                    if (a != b && b != c && a != c && !add_triangle(a, b, c))
                        return false;
                }
            }
        }
        if (strips) {
            // Strips with repeated points cannot be rebuilt: drop those
            // triangles and the strips.
            for (int64_t c = 0; c < V.size(); c += 3)
                if (V[c] == V[c + 1] || V[c + 1] == V[c + 2] || V[c] == V[c + 2]) {
                    strips = false;
                    break;
                }
            if (!strips) {
                int64_t out = 0;
                for (int64_t c = 0; c < V.size(); c += 3)
                    if (V[c] != V[c + 1] && V[c + 1] != V[c + 2] && V[c] != V[c + 2]) {
                        V[out] = V[c];
                        V[out + 1] = V[c + 1];
                        V[out + 2] = V[c + 2];
                        out += 3;
                    }
                V.resize(out, 0);
                O.resize(out, NONE);
            }
        }
        return true;
    }

    /* Twins, non-manifold cuts, pinch splits and the fan check. */
    bool build_corner_table()
    {
        int64_t corners = corner_count();
        work_array<int32_t> start(memory), list(memory);
        if (!start.resize(point_count + 1, 0) || !list.resize_unset(corners))
            return false;
        for (int64_t c = 0; c < corners; ++c)
            ++start[V[c] + 1];
        for (int32_t v = 0; v < point_count; ++v)
            start[v + 1] += start[v];
        {
            work_array<int32_t> fill(memory);
            if (!fill.resize(point_count, 0))
                return false;
            for (int64_t c = 0; c < corners; ++c)
                list[start[V[c]] + fill[V[c]]++] = static_cast<int32_t>(c);
        }
        // The 20 % rule: enough vertices shared by two or more triangles.
        int64_t shared = 0;
        for (int32_t v = 0; v < point_count; ++v)
            if (start[v + 1] - start[v] >= 2)
                ++shared;
        if (!(static_cast<double>(shared) > 0.2 * static_cast<double>(capacity)))
            return false;
        // Twins, one vertex at a time: the corners of vertex a give every
        // half-edge leaving a (corner k: a -> V[next k]) and arriving at a
        // (corner prev k: V[prev k] -> a). Each edge {a, b} is settled at
        // its smaller end: one half-edge each way makes twins, a lone
        // half-edge is a boundary, anything more marks every half-edge of
        // the edge non-manifold.
        struct edge_count {
            int32_t other, out, in, out_corner, in_corner;
        };
        work_array<int32_t> slot(memory);
        work_array<edge_count> edges(memory);
        if (!slot.resize(point_count, -1))
            return false;
        int64_t non_manifold = 0;
        for (int32_t a = 0; a < point_count; ++a) {
            edges.clear();
            for (int32_t i = start[a]; i < start[a + 1]; ++i) {
                int32_t k = list[i];
                int32_t half[2] = {k, prev_corner(k)};
                int32_t other[2] = {V[next_corner(k)], V[half[1]]};
                for (int w = 0; w < 2; ++w) {
                    int32_t b = other[w];
                    if (b <= a)
                        continue;
                    if (slot[b] < 0) {
                        slot[b] = static_cast<int32_t>(edges.size());
                        if (!edges.push({b, 0, 0, -1, -1}))
                            return false;
                    }
                    edge_count &e = edges[slot[b]];
                    if (w == 0) {
                        ++e.out;
                        e.out_corner = half[0];
                    } else {
                        ++e.in;
                        e.in_corner = half[1];
                    }
                }
            }
            bool any_non_manifold = false;
            for (int64_t j = 0; j < edges.size(); ++j) {
                edge_count const &e = edges[j];
                if (e.out == 1 && e.in == 1) {
                    O[e.out_corner] = e.in_corner;
                    O[e.in_corner] = e.out_corner;
                } else if (e.out + e.in > 1) {
                    any_non_manifold = true;
                }
            }
            if (any_non_manifold)
                for (int32_t i = start[a]; i < start[a + 1]; ++i) {
                    int32_t k = list[i];
                    int32_t half[2] = {k, prev_corner(k)};
                    int32_t other[2] = {V[next_corner(k)], V[half[1]]};
                    for (int w = 0; w < 2; ++w) {
                        int32_t b = other[w];
                        if (b <= a)
                            continue;
                        edge_count const &e = edges[slot[b]];
                        if (e.out + e.in > 1 && !(e.out == 1 && e.in == 1)) {
                            O[half[w]] = NON_MANIFOLD;
                            ++non_manifold;
                        }
                    }
                }
            for (int64_t j = 0; j < edges.size(); ++j)
                slot[edges[j].other] = -1;
        }
        if (non_manifold > 0) {
            strips = false;
            if (vertex_total + 3 * non_manifold > capacity)
                return false;
            for (int64_t c = 0; c < corners; ++c) {
                if (O[c] != NON_MANIFOLD)
                    continue;
                int32_t base = static_cast<int32_t>(c - c % 3);
                for (int k = 0; k < 3; ++k) {
                    int32_t e = base + k;
                    if (O[e] >= 0) {
                        O[O[e]] = NONE;
                        O[e] = NONE;
                    }
                }
            }
        }
        // The index above still holds: no vertex was added and no corner
        // changed its vertex.
        return split_fans_over(start, list);
    }

    /* Splits pinched vertices (every open fan after a vertex's first takes
     * a new vertex) and refuses a vertex with a closed fan among others. */
    bool split_fans()
    {
        int64_t corners = corner_count();
        work_array<int32_t> start(memory), list(memory), fill(memory);
        if (!start.resize(int64_t{vertex_total} + 1, 0) || !list.resize_unset(corners) ||
            !fill.resize(vertex_total, 0))
            return false;
        for (int64_t c = 0; c < corners; ++c)
            ++start[V[c] + 1];
        for (int32_t v = 0; v < vertex_total; ++v)
            start[v + 1] += start[v];
        for (int64_t c = 0; c < corners; ++c)
            list[start[V[c]] + fill[V[c]]++] = static_cast<int32_t>(c);
        return split_fans_over(start, list);
    }

    /* split_fans over a vertex-to-corner index of the present corners
     * (start: vertex_total + 1 offsets into list, corners ascending per
     * vertex). */
    bool split_fans_over(work_array<int32_t> const &start, work_array<int32_t> const &list)
    {
        int64_t corners = corner_count();
        int32_t vertices = vertex_total;
        work_array<uint8_t> seen(memory);
        if (!seen.resize(corners, 0))
            return false;
        for (int32_t v = 0; v < vertices; ++v) {
            int fans = 0;
            bool closed_any = false;
            for (int32_t i = start[v]; i < start[v + 1]; ++i) {
                int32_t c = list[i];
                if (seen[c])
                    continue;
                // Walk one way (through the previous half-edge's twin).
                bool closed = false;
                int32_t x = c;
                int64_t guard = 0;
                while (true) {
                    seen[x] = 1;
                    int32_t t = O[prev_corner(x)];
                    if (t < 0)
                        break;
                    if (t == c) {
                        closed = true;
                        break;
                    }
                    if (seen[t] || ++guard > corners)
                        return false;
                    x = t;
                }
                if (!closed) {
                    x = c;
                    while (O[x] >= 0) {
                        int32_t t = next_corner(O[x]);
                        if (seen[t] || ++guard > corners)
                            return false;
                        seen[t] = 1;
                        x = t;
                    }
                }
                ++fans;
                closed_any = closed_any || closed;
            }
            if (fans <= 1)
                continue;
            if (closed_any)
                return false;
            // Every fan after the first takes a new vertex.
            for (int32_t i = start[v]; i < start[v + 1]; ++i)
                seen[list[i]] = 0;
            bool first = true;
            for (int32_t i = start[v]; i < start[v + 1]; ++i) {
                int32_t c = list[i];
                if (seen[c])
                    continue;
                int32_t vertex = v;
                if (!first && (vertex = add_vertex(v)) < 0)
                    return false;
                first = false;
                // Go to the fan's end, then walk it assigning the vertex.
                int32_t x = c;
                while (O[x] >= 0)
                    x = next_corner(O[x]);
                while (true) {
                    seen[x] = 1;
                    V[x] = vertex;
                    int32_t t = O[prev_corner(x)];
                    if (t < 0)
                        break;
                    x = t;
                }
            }
        }
        return true;
    }

    /* The boundary half-edge leaving the end vertex of boundary half-edge h. */
    int32_t next_boundary(int32_t h) const
    {
        int32_t x = next_corner(h);
        int64_t guard = 0;
        while (O[x] >= 0) {
            x = next_corner(O[x]);
            if (++guard > V.size())
                return -1;
        }
        return x;
    }

    /* Closes all boundary loops but one per component with dummy fans;
     * open_loops receives the start corner of every loop left open. */
    bool close_holes(work_array<int32_t> &open_loops, bool close_all)
    {
        int64_t corners = corner_count();
        int64_t triangles = corners / 3;
        // Boundary loops, each started at its corner of the lowest input
        // number, and taken in the order of those numbers: loops are
        // closed, and left open, as the input numbers them.
        work_array<int32_t> loop_of(memory), loop_start(memory), open_count(memory);
        work_array<int64_t> loop_key(memory);
        // Only boundary corners are asked for their loop.
        if (!loop_of.resize_unset(corners))
            return false;
        for (int64_t c = 0; c < corners; ++c)
            if (O[c] < 0)
                loop_of[c] = -1;
        for (int64_t c = 0; c < corners; ++c) {
            if (O[c] >= 0 || loop_of[c] >= 0)
                continue;
            int32_t id = static_cast<int32_t>(loop_start.size());
            int32_t h = static_cast<int32_t>(c), first = h;
            int64_t first_key = input_corner(c);
            int64_t guard = 0;
            do {
                if (h < 0 || loop_of[h] >= 0 || ++guard > corners)
                    return false;
                loop_of[h] = id;
                if (input_corner(h) < first_key) {
                    first = h;
                    first_key = input_corner(h);
                }
                h = next_boundary(h);
            } while (h != c);
            if (!loop_start.push(first) || !loop_key.push(first_key))
                return false;
        }
        int64_t loops = loop_start.size();
        // Components (by flooding over twins) decide which loops close
        // only where some loop may stay open and there are two or more.
        bool by_component = !close_all && loops >= 2;
        work_array<int32_t> component(memory), stack(memory);
        int32_t components = 0;
        if (by_component) {
            if (!component.resize(triangles, -1))
                return false;
            for (int64_t t = 0; t < triangles; ++t) {
                if (component[t] >= 0)
                    continue;
                component[t] = components;
                if (!stack.push(static_cast<int32_t>(t)))
                    return false;
                while (stack.size() > 0) {
                    int32_t s = stack.pop();
                    for (int k = 0; k < 3; ++k) {
                        int32_t o = O[3 * s + k];
                        if (o >= 0 && component[o / 3] < 0) {
                            component[o / 3] = components;
                            if (!stack.push(o / 3))
                                return false;
                        }
                    }
                }
                ++components;
            }
            if (!open_count.resize(components, 0))
                return false;
            for (int64_t k = 0; k < loops; ++k)
                ++open_count[component[loop_start[k] / 3]];
        }
        work_array<int32_t> loop_order(memory);
        if (!loop_order.resize_unset(loops))
            return false;
        for (int64_t k = 0; k < loops; ++k)
            loop_order[k] = static_cast<int32_t>(k);
        if (renumbered)
            std::sort(loop_order.data(), loop_order.data() + loops,
                      [&](int32_t a, int32_t b) { return loop_key[a] < loop_key[b]; });
        int64_t needed = close_all ? loops : 0;
        for (int32_t k = 0; k < components; ++k)
            if (open_count[k] > 1)
                needed += open_count[k] - 1;
        if (vertex_total + needed > capacity)
            return false;
        work_array<uint8_t> closed(memory);
        if (!closed.resize(loops, 0))
            return false;
        for (int64_t k = 0; k < loops; ++k) {
            int32_t loop = loop_order[k];
            int32_t c = loop_start[loop];
            if (!close_all) {
                if (!by_component || open_count[component[c / 3]] <= 1)
                    continue;
                --open_count[component[c / 3]];
            }
            closed[loop] = 1;
            int32_t dummy = add_vertex(DUMMY);
            if (dummy < 0)
                return false;
            // The loop's half-edges first: the fan changes the boundary.
            work_array<int32_t> edges(memory);
            int32_t h = static_cast<int32_t>(c);
            do {
                if (!edges.push(h) || edges.size() > corners)
                    return false;
                h = next_boundary(h);
                if (h < 0)
                    return false;
            } while (h != c);
            int32_t first_tri = static_cast<int32_t>(V.size() / 3), previous_tri = -1;
            for (int64_t i = 0; i < edges.size(); ++i) {
                h = edges[i];
                int32_t t = static_cast<int32_t>(V.size() / 3);
                if (!add_triangle(V[next_corner(h)], V[h], dummy))
                    return false;
                O[3 * t] = h;
                O[h] = 3 * t;
                if (previous_tri >= 0) {
                    O[3 * t + 1] = 3 * previous_tri + 2;
                    O[3 * previous_tri + 2] = 3 * t + 1;
                }
                previous_tri = t;
            }
            O[3 * first_tri + 1] = 3 * previous_tri + 2;
            O[3 * previous_tri + 2] = 3 * first_tri + 1;
        }
        for (int64_t k = 0; k < loops; ++k)
            if (!closed[loop_order[k]] && !open_loops.push(loop_start[loop_order[k]]))
                return false;
        return true;
    }

    /* The Edgebreaker traversal over every component. */
    bool traverse(work_array<int32_t> const &open_loops)
    {
        int64_t corners = corner_count();
        int64_t triangles = corners / 3;
        // label: the loop each element lies on, as a loop number (read
        // only once lprev shows the element was put on a loop); saved: per
        // loop number (0 for none), whether the loop waits on
        // the split stack. A split relabels only the shorter of its two
        // parts (found by walking both at once), and the longer keeps its
        // number, so that no operation walks a whole loop and each element
        // is relabelled O(log n) times.
        work_array<int32_t> lnext(memory), lprev(memory), label(memory), split_stack(memory);
        work_array<uint8_t> touched(memory), visited(memory), saved(memory);
        // An element is put on a loop with both links and its label at
        // once, and only lprev is read before that (NONE: never on a
        // loop), so lnext and label are not filled.
        if (!lnext.resize_unset(corners) || !lprev.resize(corners, NONE) ||
            !label.resize_unset(corners) || !touched.resize(capacity, 0) ||
            !visited.resize(triangles, 0) || !tri_order.resize_unset(triangles) ||
            !tri_rotation.resize_unset(triangles) || !ops.reserve(triangles) ||
            !saved.push(0))
            return false;
        auto new_loop = [&](bool waits) -> int32_t {
            if (!saved.push(waits ? 1 : 0))
                return -1;
            return static_cast<int32_t>(saved.size() - 1);
        };
        auto is_element = [&](int32_t y) { return O[y] < 0 || visited[O[y] / 3]; };
        auto add_raw = [&](int32_t v, int32_t a, int32_t b, int32_t c) {
            return raw.push(v) && triples.push(a) && triples.push(b) && triples.push(c);
        };
        int64_t loop_index = 0, scan = 0;
        while (true) {
            int32_t gate = -1;
            work_array<int32_t> loop(memory);
            while (loop_index < open_loops.size() && gate < 0) {
                int32_t s = open_loops[loop_index++];
                if (visited[s / 3])
                    continue;
                int32_t h = s;
                do {
                    if (!loop.push(h) || loop.size() > corners)
                        return false;
                    h = next_boundary(h);
                    if (h < 0)
                        return false;
                } while (h != s);
                gate = s;
            }
            if (gate < 0) {
                // Closed components in the order of the input's triangles.
                while (scan < triangles && visited[triangle_for_input(scan)])
                    ++scan;
                if (scan == triangles)
                    return true;
                // A closed component: cut two edges of a triangle open and
                // split the vertex between them.
                int32_t a = static_cast<int32_t>(3 * triangle_for_input(scan));
                int32_t e2 = next_corner(a);
                int32_t t1 = O[a], t2 = O[e2];
                if (t1 < 0 || t2 < 0)
                    return false;
                int32_t copy = add_vertex(V[e2]);
                if (copy < 0 || touched[V[a]] || touched[V[e2]] || touched[V[prev_corner(a)]])
                    return false;
                O[a] = O[t1] = NONE;
                O[e2] = O[t2] = NONE;
                V[e2] = copy;
                if (!loop.push(a) || !loop.push(e2) || !loop.push(t2) || !loop.push(t1))
                    return false;
                gate = a;
            }
            // The initial loop.
            int32_t current = new_loop(false);
            if (current < 0)
                return false;
            for (int64_t i = 0; i < loop.size(); ++i) {
                int32_t h = loop[i];
                lnext[h] = loop[(i + 1) % loop.size()];
                lprev[h] = loop[(i + loop.size() - 1) % loop.size()];
                label[h] = current;
                if (touched[V[h]])
                    return false; // a vertex twice on the loop
                touched[V[h]] = 1;
                if (!add_raw(V[h], i == 0 ? NONE : V[loop[i - 1]], NONE, NONE))
                    return false;
            }
            while (true) {
                int32_t h = gate;
                if (h < 0 || visited[h / 3])
                    return false;
                int32_t t = h / 3;
                visited[t] = 1;
                tri_order[t] = static_cast<int32_t>(ops.size());
                tri_rotation[t] = static_cast<int8_t>(h % 3);
                int32_t h1 = next_corner(h), h2 = prev_corner(h);
                int32_t a = V[h], b = V[h1], tip = V[h2];
                int32_t P = lprev[h], N = lnext[h];
                int32_t x1 = O[h1], x2 = O[h2];
                // The next gate is x1 or x2: their triangles' corners are
                // fetched while this step runs.
                if (x1 >= 0) {
                    __builtin_prefetch(V.data() + x1);
                    __builtin_prefetch(O.data() + x1);
                    __builtin_prefetch(visited.data() + x1 / 3);
                }
                if (x2 >= 0) {
                    __builtin_prefetch(V.data() + x2);
                    __builtin_prefetch(O.data() + x2);
                    __builtin_prefetch(visited.data() + x2 / 3);
                }
                if (!touched[tip]) {
                    if (x1 < 0 || x2 < 0)
                        return false;
                    int32_t far = O[h] >= 0 ? V[prev_corner(O[h])] : NONE;
                    if (!ops.push(OP_C) || !add_raw(tip, a, b, far))
                        return false;
                    touched[tip] = 1;
                    lnext[P] = x2;
                    lprev[x2] = P;
                    lnext[x2] = x1;
                    lprev[x1] = x2;
                    lnext[x1] = N;
                    lprev[N] = x1;
                    label[x1] = label[x2] = current;
                    gate = x1;
                } else if (P == h2 && N == h1) {
                    if (!ops.push(OP_E))
                        return false;
                    gate = -1;
                    while (split_stack.size() > 0) {
                        int32_t g = split_stack.pop();
                        if (visited[g / 3])
                            continue;
                        gate = g;
                        break;
                    }
                    if (gate < 0)
                        break;
                    // The saved loop becomes the current one.
                    current = label[gate];
                    if (current <= 0 || current >= saved.size())
                        return false;
                    saved[current] = 0;
                } else if (P == h2) {
                    if (x1 < 0 || !ops.push(OP_L))
                        return false;
                    int32_t before = lprev[P];
                    lnext[before] = x1;
                    lprev[x1] = before;
                    lnext[x1] = N;
                    lprev[N] = x1;
                    label[x1] = current;
                    gate = x1;
                } else if (N == h1) {
                    if (x2 < 0 || !ops.push(OP_R))
                        return false;
                    int32_t after = lnext[N];
                    lnext[P] = x2;
                    lprev[x2] = P;
                    lnext[x2] = after;
                    lprev[after] = x2;
                    label[x2] = current;
                    gate = x2;
                } else {
                    if (x1 < 0 || x2 < 0)
                        return false;
                    // The loop element leaving the tip next to this triangle.
                    int32_t y = next_corner(x2);
                    int64_t guard = 0;
                    while (!is_element(y)) {
                        y = next_corner(O[y]);
                        if (++guard > corners)
                            return false;
                    }
                    if (lprev[y] != NONE && saved[label[y]]) {
                        // A handle: the tip lies on a loop saved by a split.
                        // Its edges are cut before the next pass.
                        met_handle = true;
                        int32_t x = y;
                        do {
                            if (!handle_cut.push(x) || handle_cut.size() > corners)
                                return false;
                            x = lnext[x];
                        } while (x != y && x >= 0);
                        return false;
                    }
                    if (lprev[y] == NONE || label[y] != current)
                        return false; // a tip on another loop
                    if (!ops.push(OP_S))
                        return false;
                    int32_t Q = lprev[y];
                    lnext[x1] = N;
                    lprev[N] = x1;
                    lnext[Q] = x1;
                    lprev[x1] = Q;
                    lnext[P] = x2;
                    lprev[x2] = P;
                    lnext[x2] = y;
                    lprev[y] = x2;
                    label[x1] = label[x2] = current;
                    // The part from x2 waits on the split stack, the part
                    // from x1 goes on: walk both at once; the shorter
                    // takes a new number.
                    int32_t a_walk = x1, b_walk = x2;
                    bool a_shorter = false;
                    guard = 0;
                    while (true) {
                        a_walk = lnext[a_walk];
                        b_walk = lnext[b_walk];
                        if (a_walk < 0 || b_walk < 0 || ++guard > corners)
                            return false;
                        if (b_walk == x2)
                            break;
                        if (a_walk == x1) {
                            a_shorter = true;
                            break;
                        }
                    }
                    int32_t fresh = new_loop(!a_shorter);
                    if (fresh < 0)
                        return false;
                    int32_t start = a_shorter ? x1 : x2, x = start;
                    do {
                        label[x] = fresh;
                        x = lnext[x];
                    } while (x != start);
                    if (a_shorter) {
                        saved[current] = 1;
                        current = fresh;
                    }
                    if (!split_stack.push(x2))
                        return false;
                    gate = x1;
                }
            }
        }
    }
};

struct block_writer {
    unsigned char *block;
    int64_t capacity;
    int64_t at = 0;
    bool ok = true;
    void word(uint32_t v)
    {
        if (at + 4 > capacity) {
            ok = false;
            return;
        }
        put_word(block + at, v);
        at += 4;
    }
    void pad()
    {
        while (at % 4 != 0) {
            if (at >= capacity) {
                ok = false;
                return;
            }
            block[at++] = 0;
        }
    }
};

uint32_t float_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

int compress_body(codec_memory const *memory, resolved_options const &opt, int point_count,
                  float const *points, float const *normals, int face_list_length,
                  int const *face_list, int *block_length, unsigned char *block,
                  int *vertex_count, int *vertex_order)
{
    int64_t capacity_bytes = *block_length;
    int scheme = scheme_for_version(opt.version);
    int header_length = scheme == 0 ? SHELL_HEADER_SHORT : SHELL_HEADER_LONG;
    if (capacity_bytes < header_length)
        return SHELL_CODEC_OUT_OF_SPACE;
    std::memset(block, 0, static_cast<size_t>(header_length));
    int64_t input_triangles = count_triangles(face_list_length, face_list, point_count, opt.strips);
    if (input_triangles < 0)
        return SHELL_CODEC_FAILED;

    compressor z(memory, opt, point_count);
    z.capacity = static_cast<int64_t>(static_cast<double>(point_count) * opt.allowance);
    z.vertex_total = point_count;
    // The corner arrays at about their final size from the start (the fans
    // closing holes add a few triangles), so that they grow without copies.
    int64_t corner_room = 3 * (input_triangles + input_triangles / 16 + 64);
    if (!z.V.reserve(corner_room) || !z.O.reserve(corner_room) ||
        !z.raw.reserve(int64_t{point_count} + 64) || !z.triples.reserve(3 * (int64_t{point_count} + 64)))
        return SHELL_CODEC_FAILED;
    if (!z.triangulate(face_list_length, face_list) || !z.renumber_for_locality(points) ||
        !z.build_corner_table())
        return SHELL_CODEC_FAILED;
    work_array<int32_t> open_loops(memory);
    bool traversed = z.close_holes(open_loops, false) && z.traverse(open_loops);
    // A pass that met a handle: cut the loop the handle's tip lay on, split
    // the vertices the cut pinches, close every loop with a fan to a vertex
    // the decoder drops, and traverse again; at most three passes.
    for (int pass = 1; !traversed && z.met_handle && pass < 3; ++pass) {
        z.strips = false;
        z.met_handle = false;
        for (int64_t i = 0; i < z.handle_cut.size(); ++i) {
            int32_t h = z.handle_cut[i];
            if (z.O[h] >= 0)
                z.O[z.O[h]] = NONE;
            z.O[h] = NONE;
        }
        z.handle_cut.clear();
        z.ops.clear();
        z.raw.clear();
        z.triples.clear();
        z.tri_order.clear();
        z.tri_rotation.clear();
        open_loops.clear();
        if (!z.split_fans())
            return SHELL_CODEC_FAILED;
        traversed = z.close_holes(open_loops, true) && z.traverse(open_loops);
    }
    if (!traversed)
        return SHELL_CODEC_FAILED;
    int64_t triangles = z.corner_count() / 3;
    if (z.ops.size() != triangles)
        return SHELL_CODEC_FAILED;

    // Final numbering.
    auto resolve = [&](int32_t v) {
        int guard = 0;
        while (v >= point_count && v != DUMMY && guard++ < 64)
            v = z.copy_of[v - point_count];
        return v >= point_count ? DUMMY : v;
    };
    work_array<int32_t> first_final(memory), order(memory), dummies(memory), splits(memory);
    if (!first_final.resize(point_count, -1))
        return SHELL_CODEC_FAILED;
    for (int64_t r = 0; r < z.raw.size(); ++r) {
        int32_t u = resolve(z.raw[r]);
        if (u == DUMMY) {
            if (!dummies.push(static_cast<int32_t>(r)))
                return SHELL_CODEC_FAILED;
        } else if (first_final[u] >= 0) {
            if (!splits.push(static_cast<int32_t>(r)) || !splits.push(first_final[u]))
                return SHELL_CODEC_FAILED;
        } else {
            first_final[u] = static_cast<int32_t>(order.size());
            if (!order.push(z.input_point(u)))
                return SHELL_CODEC_FAILED;
        }
    }
    int32_t final_count = static_cast<int32_t>(order.size());
    auto final_of = [&](int32_t v) {
        if (v == NONE)
            return NONE;
        int32_t u = resolve(v);
        return u == DUMMY ? NONE : first_final[u];
    };

    bool have_points = points != nullptr && final_count > 0;
    bool have_normals = normals != nullptr && final_count > 0 && scheme >= 1;
    float box[6] = {0, 0, 0, 0, 0, 0};
    bool store_box = false;
    if (opt.box) {
        std::memcpy(box, opt.box, sizeof box);
    } else if (have_points) {
        for (int k = 0; k < 3; ++k)
            box[k] = box[k + 3] = points[3 * static_cast<int64_t>(order[0]) + k];
        for (int32_t i = 1; i < final_count; ++i)
            for (int k = 0; k < 3; ++k) {
                float v = points[3 * static_cast<int64_t>(order[i]) + k];
                if (v < box[k])
                    box[k] = v;
                if (v > box[k + 3])
                    box[k + 3] = v;
            }
        store_box = true;
    } else if (opt.version < 1025 && have_normals) {
        float unit[6] = {-1, -1, -1, 1, 1, 1};
        std::memcpy(box, unit, sizeof box);
        store_box = true;
    }
    bool store_point_bits = false, store_normal_bits = false;
    for (int k = 0; k < 3; ++k) {
        store_point_bits = store_point_bits || opt.point_bits[k] != 11;
        store_normal_bits = store_normal_bits || (have_normals && opt.normal_bits[k] != 11);
    }

    // Operations.
    block_writer out{block, capacity_bytes, header_length};
    if (out.at + z.ops.size() > capacity_bytes)
        return SHELL_CODEC_OUT_OF_SPACE;
    std::memcpy(block + out.at, z.ops.data(), static_cast<size_t>(z.ops.size()));
    out.at += z.ops.size();
    out.pad();
    // Lists.
    int64_t lists_start = out.at;
    int32_t presence = 0;
    if (dummies.size() > 0)
        presence |= LIST_DUMMIES;
    if (splits.size() > 0)
        presence |= LIST_SPLITS;
    if (store_box)
        presence |= LIST_BOX;
    if (store_point_bits)
        presence |= LIST_POINT_BITS;
    if (store_normal_bits)
        presence |= LIST_NORMAL_BITS;
    out.word(static_cast<uint32_t>(presence));
    if (presence & LIST_DUMMIES)
        out.word(static_cast<uint32_t>(dummies.size()));
    if (presence & LIST_SPLITS)
        out.word(static_cast<uint32_t>(splits.size()));
    int32_t previous = 0;
    for (int64_t i = 0; i < dummies.size(); ++i) {
        out.word(static_cast<uint32_t>(dummies[i] - previous));
        previous = dummies[i];
    }
    previous = 0;
    for (int64_t i = 0; i < splits.size(); i += 2) {
        out.word(static_cast<uint32_t>(splits[i] - previous));
        out.word(static_cast<uint32_t>(splits[i + 1]));
        previous = splits[i];
    }
    if (store_box)
        for (float f : box)
            out.word(float_bits(f));
    if (store_point_bits)
        for (int b : opt.point_bits)
            out.word(static_cast<uint32_t>(b));
    if (store_normal_bits)
        for (int b : opt.normal_bits)
            out.word(static_cast<uint32_t>(b));
    if (!out.ok)
        return SHELL_CODEC_OUT_OF_SPACE;
    int64_t lists_length = out.at - lists_start;

    // Quantised values in final order.
    work_array<uint32_t> qpoints(memory), qnormals(memory);
    if (have_points) {
        if (!qpoints.resize_unset(3 * int64_t{final_count}))
            return SHELL_CODEC_FAILED;
        for (int32_t i = 0; i < final_count; ++i)
            for (int k = 0; k < 3; ++k) {
                float v = points[3 * static_cast<int64_t>(order[i]) + k];
                qpoints[3 * int64_t{i} + k] =
                    scheme == 2 ? quantize_double(v, box[k], box[k + 3], opt.point_bits[k])
                                : quantize_float(v, box[k], box[k + 3], opt.point_bits[k]);
            }
    }
    if (have_normals) {
        if (!qnormals.resize_unset(3 * int64_t{final_count}))
            return SHELL_CODEC_FAILED;
        for (int32_t i = 0; i < final_count; ++i)
            for (int k = 0; k < 3; ++k) {
                float v = normals[3 * static_cast<int64_t>(order[i]) + k];
                qnormals[3 * int64_t{i} + k] =
                    scheme == 2 ? quantize_double(v, -1.0f, 1.0f, opt.normal_bits[k])
                                : quantize_normal(v, opt.normal_bits[k]);
            }
    }

    int points_mode = 0, normals_mode = 0;
    int64_t points_length = 0, normals_length = 0;
    if (scheme < 2) {
        // Predictor triples of the non-dummy raw vertices, as final numbers.
        work_array<int32_t> list(memory);
        for (int64_t r = 0; r < z.raw.size(); ++r) {
            if (resolve(z.raw[r]) == DUMMY)
                continue;
            for (int k = 0; k < 3; ++k)
                if (!list.push(final_of(z.triples[3 * r + k])))
                    return SHELL_CODEC_FAILED;
        }
        auto code_section = [&](work_array<uint32_t> &q, bool sixteen, int64_t &length) {
            uint32_t pred[3];
            int32_t triple[3];
            if (sixteen) {
                if (out.at + 6 * int64_t{final_count} > capacity_bytes)
                    return false;
            }
            bit_writer bits;
            bits.attach(block + out.at, capacity_bytes - out.at);
            for (int32_t i = 0; i < final_count; ++i) {
                for (int k = 0; k < 3; ++k) {
                    int32_t v = list[3 * int64_t{i} + k];
                    triple[k] = v >= i ? NONE : v;
                }
                predict_vertex(triple, q.data(), pred);
                for (int k = 0; k < 3; ++k) {
                    int32_t residual = static_cast<int32_t>(q[3 * int64_t{i} + k] - pred[k]);
                    if (sixteen) {
                        unsigned char *p = block + out.at + 6 * int64_t{i} + 2 * k;
                        p[0] = static_cast<unsigned char>(residual);
                        p[1] = static_cast<unsigned char>(residual >> 8);
                    } else {
                        escape_code_put(bits, POINT_RESIDUAL_LADDER, residual);
                    }
                }
            }
            length = sixteen ? 6 * int64_t{final_count} : bits.finish();
            if (!bits.ok)
                return false;
            out.at += length;
            out.pad();
            return out.ok;
        };
        if (have_points) {
            points_mode = opt.version > 600 ? 1 : 0;
            if (!code_section(qpoints, points_mode == 0, points_length))
                return SHELL_CODEC_OUT_OF_SPACE;
        }
        if (have_normals && scheme == 1) {
            if (!code_section(qnormals, false, normals_length))
                return SHELL_CODEC_OUT_OF_SPACE;
        }
    } else {
        // Scheme 2: the corner table in traversal order, final numbers.
        int64_t corners = 3 * triangles;
        // Every triangle is placed once, so each entry of both tables is
        // written below: they are not filled first.
        work_array<int32_t> cv(memory), ct(memory);
        if (!cv.resize_unset(corners) || !ct.resize_unset(corners))
            return SHELL_CODEC_FAILED;
        // A triangle's corner k goes to place (k - gate corner) mod 3 of the
        // triangle's operation: a table, not a division per corner.
        static const int8_t turn[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
        auto new_index = [&](int32_t c) {
            int32_t t = c / 3;
            return 3 * z.tri_order[t] + turn[z.tri_rotation[t]][c - 3 * t];
        };
        // Only an added vertex may resolve to a dummy: when none does, no
        // triangle is a dummy's and the corners are not read a second time
        // to find them.
        bool any_dummy = false;
        for (int32_t v = point_count; v < z.vertex_total && !any_dummy; ++v)
            any_dummy = resolve(v) == DUMMY;
        work_array<uint8_t> dummy_tri(memory);
        if (any_dummy) {
            if (!dummy_tri.resize(triangles, 0))
                return SHELL_CODEC_FAILED;
            for (int64_t t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k)
                    if (resolve(z.V[3 * t + k]) == DUMMY)
                        dummy_tri[t] = 1;
        }
        for (int64_t t = 0; t < triangles; ++t) {
            int64_t base = 3 * int64_t{z.tri_order[t]};
            int8_t const *place = turn[z.tri_rotation[t]];
            bool dummy = any_dummy && dummy_tri[t];
            for (int k = 0; k < 3; ++k) {
                int64_t c = 3 * t + k, n = base + place[k];
                if (dummy) {
                    cv[n] = DUMMY;
                    ct[n] = NONE;
                    continue;
                }
                cv[n] = first_final[resolve(z.V[c])];
                int32_t o = z.O[c];
                ct[n] = o >= 0 && !(any_dummy && dummy_tri[o / 3]) ? new_index(o) : NONE;
            }
        }
        work_array<walk_event> events(memory);
        if (!vertex_walk(memory, cv.data(), ct.data(), corners, final_count, events))
            return SHELL_CODEC_FAILED;
        int64_t seeds = 0;
        for (int64_t i = 0; i < events.size(); ++i)
            if (events[i].a == NONE)
                ++seeds;
        bool strips = z.strips && z.strip_first.size() > 0;
        if (have_points || have_normals || strips) {
            bit_writer bits;
            bits.attach(block + out.at, capacity_bytes - out.at);
            escape_code_put(bits, RESIDUAL_LADDER, strips ? 1 : 0);
            escape_code_put(bits, COUNT_LADDER, seeds);
            escape_code_put(bits, COUNT_LADDER, events.size() - seeds);
            auto code_values = [&](work_array<uint32_t> &q) {
                for (int64_t i = 0; i < events.size(); ++i)
                    if (events[i].a == NONE)
                        for (int k = 0; k < 3; ++k)
                            escape_code_put(bits, COUNT_LADDER, q[3 * int64_t{events[i].vertex} + k]);
                for (int64_t i = 0; i < events.size(); ++i) {
                    walk_event const &e = events[i];
                    if (e.a == NONE)
                        continue;
                    uint32_t pred[3];
                    predict_vertex(&e.a, q.data(), pred);
                    for (int k = 0; k < 3; ++k)
                        escape_code_put(bits, RESIDUAL_LADDER,
                                        static_cast<int32_t>(q[3 * int64_t{e.vertex} + k] - pred[k]));
                }
            };
            if (have_points)
                code_values(qpoints);
            if (have_normals)
                code_values(qnormals);
            if (strips) {
                int64_t count = z.strip_first.size();
                escape_code_put(bits, COUNT_LADDER, count);
                int64_t previous_position = 0;
                for (int64_t i = 0; i < count; ++i) {
                    int64_t position = new_index(3 * z.strip_first[i]);
                    escape_code_put(bits, COUNT_LADDER, i == 0 ? position : position - previous_position);
                    previous_position = position;
                }
                for (int64_t i = 0; i < count; ++i)
                    escape_code_put(bits, RESIDUAL_LADDER, z.strip_points[i] - 3);
            }
            points_length = bits.finish();
            if (!bits.ok)
                return SHELL_CODEC_OUT_OF_SPACE;
            out.at += points_length;
            points_mode = have_points ? 3 : 0;
            normals_mode = have_normals ? 3 : 0;
            if (have_normals)
                normals_length = points_length;
        }
    }
    if (out.at > INT32_MAX)
        return SHELL_CODEC_OUT_OF_SPACE;
    block[0] = static_cast<unsigned char>(scheme);
    block[1] = 0;
    block[2] = static_cast<unsigned char>(points_mode);
    block[3] = static_cast<unsigned char>(normals_mode);
    put_word(block + 4, static_cast<uint32_t>(z.ops.size()));
    put_word(block + 8, static_cast<uint32_t>(lists_length));
    put_word(block + 12, static_cast<uint32_t>(points_length));
    put_word(block + 16, static_cast<uint32_t>(final_count));
    if (scheme >= 1)
        put_word(block + 20, static_cast<uint32_t>(normals_length));
    if (vertex_count)
        *vertex_count = final_count;
    if (vertex_order)
        for (int32_t i = 0; i < final_count; ++i)
            vertex_order[i] = order[i];
    *block_length = static_cast<int>(out.at);
    return SHELL_CODEC_READY;
}

} // namespace

int shell_connectivity_size_bound(shell_codec_options const *options, int face_list_length,
                                  int *bound, int point_count, int const *face_list,
                                  int *point_count_out)
{
    resolved_options opt;
    if (!resolve_options(options, opt) || point_count < 0 || face_list_length < 0 ||
        (face_list_length > 0 && !face_list))
        return 0;
    if (point_count_out)
        *point_count_out = point_count;
    if (point_count == 0 || face_list_length / point_count > 8)
        return 0;
    int64_t triangles = count_triangles(face_list_length, face_list, point_count, opt.strips);
    if (triangles < 0)
        return 0;
    int64_t size = 18 * triangles +
                   2 * static_cast<int64_t>(12.0 * opt.allowance * static_cast<double>(point_count)) + 82;
    if (size > INT32_MAX)
        return 0;
    if (bound)
        *bound = static_cast<int>(size);
    return 1;
}

int compress_shell_connectivity(int point_count, float const *points, float const *normals,
                                int face_list_length, int const *face_list, int *block_length,
                                unsigned char *block, int *vertex_count, int *vertex_order,
                                shell_codec_options const *options)
{
    resolved_options opt;
    if (!resolve_options(options, opt) || point_count < 0 || face_list_length < 0 ||
        !block_length || !block || *block_length < 0 || (face_list_length > 0 && !face_list))
        return SHELL_CODEC_FAILED;
    shell_codec_hooks hooks = complete_hooks(options ? &options->hooks : nullptr);
    codec_memory *memory = begin_call(hooks, default_allocation(options ? &options->hooks : nullptr));
    if (!memory)
        return SHELL_CODEC_FAILED;
    int result = compress_body(memory, opt, point_count, points, normals, face_list_length,
                               face_list, block_length, block, vertex_count, vertex_order);
    end_call(memory);
    return result;
}

void shell_codec::set_locality_order(locality_order order) { t_locality_order = order; }
