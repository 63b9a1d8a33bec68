/*
 * shell_conversion.cpp - temporary shells from spheres, cylinders,
 * polycylinders, meshes, polygons and grids (see shell_conversion.h).
 *
 * Relies on the shell record and its strip sets (shell.h), the attribute
 * arrays (shell_attributes.h), the edge table (shell_edges.h), the
 * polycylinder form of cylinders (analytic_items.h), the owner's
 * tessellation levels (tessellation_levels.cpp), and
 * sin_cos_degrees, whose float results the rings use as they are. Every
 * size is computed in 64 bits and checked before anything is allocated.
 */
#include "geometry/shell_conversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "database/geometry_insert.h"
#include "database/name_utils.h"
#include "database/segments.h"
#include "geometry/analytic_items.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "runtime/memory_pool.h"

namespace {

/* Converted shells whose point count or face list would pass this are
 * not made. */
constexpr int64_t CONVERTED_ARRAY_LIMIT = INT32_MAX / 16;

/* A new converted shell with room for its points and face list. */
tt_shell *new_shell(int64_t points, int64_t list_length, int64_t faces)
{
    // Callers check the sizes before coming here, since they are narrowed to 32 bits. The edge
    // count of -1 means the edge table is not built yet, which shell_edge_attributes_prepare tests
    // for. A size of 0 leaves the matching array null.
    auto *shell = reinterpret_cast<tt_shell *>(new_object(sizeof(tt_shell), TYPE_SHELL, nullptr));
    shell->edge_count = -1;
    shell->point_count = static_cast<int32_t>(points);
    shell->face_count = static_cast<int32_t>(faces);
    shell->face_list_length = static_cast<int32_t>(list_length);
    if (points > 0)
        shell->points = new_point_block(static_cast<int32_t>(points));
    if (list_length > 0)
        shell->face_list = pool_array<int32_t>(static_cast<size_t>(list_length));
    return shell;
}

bool fits(int64_t points, int64_t list_length)
{
    // The limit is 134217727, so a point array of 12 bytes per point stays below 2^31 bytes and
    // the narrowing in new_shell loses nothing.
    return points >= 0 && list_length >= 0 && points <= CONVERTED_ARRAY_LIMIT && list_length <= CONVERTED_ARRAY_LIMIT;
}

void put_point(float *out, const float *base, const float *a, float fa, const float *b, float fb)
{
    for (int i = 0; i < 3; ++i)
        out[i] = base[i] + a[i] * fa + b[i] * fb;
}

/* The valid prefix of a level list (up to the first negative entry, at
 * most eight), or the default level. */
std::vector<int32_t> level_list(const int32_t *levels, int32_t count)
{
    std::vector<int32_t> list;
    // Entries 8, 4, -1, 2 give the list 8, 4. A null array or a negative first entry gives the
    // default level alone, so the result is never empty.
    for (int32_t i = 0; levels && i < count && i < TESSELLATION_LEVEL_LIMIT && levels[i] >= 0; ++i)
        list.push_back(levels[i]);
    if (list.empty())
        list.push_back(DEFAULT_TESSELLATION_LEVEL);
    return list;
}

/* One level of a sphere or polycylinder. */
tt_shell *one_level(const tt_object_header *item, int32_t n)
{
    // Whatever is not a sphere is read as a polycylinder, so tessellated_shell_at_levels filters
    // the types and converts cylinders before calling this.
    if (item->type == TYPE_SPHERE)
        return sphere_to_shell(reinterpret_cast<const tt_sphere *>(item), n);
    return polycylinder_to_shell(n, reinterpret_cast<const tt_polycylinder *>(item));
}

/* The caps a polycylinder shell gets. */
void polycylinder_caps(const tt_polycylinder *p, bool *start, bool *end)
{
    // A closed loop has no ends, so its cap bits are ignored. The geometry and the colour copy
    // both ask this function, which keeps their idea of where the cap rings lie the same.
    const bool closed = (p->cap_mask & CAP_CLOSED_LOOP) != 0;
    *start = !closed && (p->cap_mask & CAP_FIRST);
    *end = !closed && (p->cap_mask & CAP_SECOND);
}

/* The strip set of a polycylinder shell of n sides over P points. */
tt_tristrip *polycylinder_strips(int32_t n, int32_t P, bool start_cap, bool end_cap)
{
    // With two sides a cap has no area and gets no strip, although its ring of points and its face
    // still exist in the shell.
    const bool caps = n >= 3;
    std::vector<int32_t> list, numbers;
    const int32_t Q = n * (P - 1);
    for (int32_t i = 0; i + 1 < P; ++i) {
        // One strip runs round the tube between rings i and i + 1, starting from the last vertex
        // of each ring so that it closes. For n = 4 and i = 0 it is 10, then 3 7 0 4 1 5 2 6 3 7,
        // and its eight triangles get face numbers 0 0 1 1 2 2 3 3.
        list.push_back(2 * n + 2);
        list.push_back((i + 1) * n - 1);
        list.push_back((i + 2) * n - 1);
        for (int32_t j = 0; j < n; ++j) {
            list.push_back(i * n + j);
            list.push_back((i + 1) * n + j);
            numbers.push_back(i * n + j);
            numbers.push_back(i * n + j);
        }
    }
    // The tube's faces are 0 to Q - 1, so the caps are numbered from Q on, in the order in which
    // the face list gives them.
    int32_t cap_face = Q, base = P * n;
    auto zig_zag = [&](bool high_first) {
        list.push_back(n);
        // Triangulates the cap by taking vertices alternately from both ends of the ring. For n =
        // 5, counted from base, the start cap is 4 0 3 1 2 and the end cap 0 4 1 3 2; swapping the
        // end that begins reverses the winding, as the two caps need.
        int32_t lo = base, hi = base + n - 1;
        for (int32_t k = 0; k < n; ++k) {
            const bool high = (k % 2 == 0) == high_first;
            list.push_back(high ? hi-- : lo++);
        }
        for (int32_t k = 2; k < n; ++k)
            numbers.push_back(cap_face);
        ++cap_face;
        base += n;
    };
    // When the start cap gets no strip, base still has to pass its ring, because those points are
    // in the shell.
    if (start_cap && caps)
        zig_zag(true);
    else if (start_cap)
        base += n;
    if (end_cap && caps)
        zig_zag(false);
    // new_tristrip_set takes one number per triangle and leaves 0 at the first two positions of
    // every strip, which the loops below replace.
    tt_tristrip *set = new_tristrip_set(static_cast<int32_t>(list.size()), list.data(), numbers.data());
    // The first two entries of each strip carry the strip's first face.
    int32_t at = 0, strip = 0;
    for (int32_t i = 0; i + 1 < P; ++i, ++strip) {
        // Here at counts vertex entries without the length words. For n = 4 the second strip
        // begins at entry 10, and entries 10 and 11 get face 4.
        set->face_numbers[at] = set->face_numbers[at + 1] = i * n;
        at += 2 * n + 2;
    }
    for (; strip < set->strip_count; ++strip) {
        // A cap strip is one face, so its third entry already holds the right number. Adding the
        // length works because this function makes no fans, whose lengths would be negative.
        set->face_numbers[at] = set->face_numbers[at + 1] = set->face_numbers[at + 2];
        at += set->lengths[strip];
    }
    return set;
}

/* The LOD list of a converted shell (type 63, reference count 1, owned by
 * the shell). */
tt_lods *lods_of(tt_shell *shell)
{
    // The record is made only when a second level has to be stored, so a shell with one level has
    // none.
    if (!shell->lods) {
        auto *lods = reinterpret_cast<tt_lods *>(new_object(sizeof(tt_lods), TYPE_LODS, &shell->geometry.header));
        lods->header.back = &shell->lods;
        shell->lods = &lods->header;
    }
    return reinterpret_cast<tt_lods *>(shell->lods);
}

} // namespace

tt_shell *sphere_to_shell(const tt_sphere *sphere, int32_t n)
{
    n = std::min(n, TESSELLATION_SIDE_LIMIT);
    // Fewer than four sides leave no usable rings: the sphere becomes a single point at its centre
    // with no faces.
    if (n < 4) {
        tt_shell *shell = new_shell(1, 0, 0);
        std::memcpy(shell->points, sphere->centre, 12);
        return shell;
    }
    // There are a + 1 rings of n points, a bands of quadrilaterals between them and one polygon
    // closing each end. For n = 8 that is 5 rings, 40 points and 32 + 2 = 34 faces.
    const int32_t a = n / 2;
    const int64_t points = int64_t{n} * (a + 1);
    // Each quadrilateral takes 5 entries and each end polygon n + 2, a count word and n + 1
    // indices. For n = 8 this gives 160 + 20 = 180; the writes below must fill exactly this many.
    const int64_t length = int64_t{n} * (5 * a + 2) + 4;
    tt_shell *shell = new_shell(points, length, int64_t{a} * n + 2);
    const float *c = sphere->centre;
    const float r = sphere->radius;
    float *out = shell->points;
    for (int32_t i = 0; i <= a; ++i) {
        float s, cg;
        // The half step keeps the rings off the poles: for n = 8 they lie at 18, 54, 90, 126 and
        // 162 degrees. No ring shrinks to a point, and the end polygons are flat.
        sin_cos_degrees(std::min((static_cast<float>(i) + 0.5f) * 180.0f / static_cast<float>(a + 1), 180.0f), &s,
                        &cg);
        for (int32_t j = 0; j < n; ++j, out += 3) {
            float sa, ca;
            sin_cos_degrees(static_cast<float>(j) * 360.0f / static_cast<float>(n), &sa, &ca);
            // With a basis the radius is not applied, so the lengths of U, V and W carry the size
            // of the sphere. V is the axis through the poles, as y is in the other branch.
            if (sphere->basis) {
                const float *U = sphere->basis, *V = sphere->basis + 3, *W = sphere->basis + 6;
                for (int k = 0; k < 3; ++k)
                    out[k] = c[k] + ca * s * U[k] + cg * V[k] + sa * s * W[k];
            } else {
                out[0] = c[0] + r * (ca * s);
                out[1] = c[1] + r * cg;
                out[2] = c[2] + r * (sa * s);
            }
        }
    }
    int32_t *f = shell->face_list;
    for (int32_t i = 0; i < a; ++i)
        for (int32_t j = 0; j < n; ++j) {
            // Wraps the last column to the first, so no seam points are needed.
            const int32_t next = (j + 1) % n;
            *f++ = 4;
            *f++ = i * n + j;
            *f++ = i * n + next;
            *f++ = (i + 1) * n + next;
            *f++ = (i + 1) * n + j;
        }
    *f++ = n + 1;
    // The last ring is walked forwards and the first ring backwards, so each end polygon crosses
    // its shared edges in the direction opposite to the neighbouring band. Both repeat their first
    // index: for n = 8 the lists are 9, 32 to 39, 32 and 9, 0, 7 down to 1, 0.
    for (int32_t j = 0; j < n; ++j)
        *f++ = a * n + j;
    *f++ = a * n;
    *f++ = n + 1;
    *f++ = 0;
    for (int32_t j = n - 1; j >= 1; --j)
        *f++ = j;
    *f++ = 0;
    return shell;
}

tt_shell *line_polycylinder_to_shell(const tt_polycylinder *p)
{
    const int32_t P = p->point_count;
    if (P <= 0 || !p->points)
        return nullptr;
    // The path is stored as one face, padded to three points: a two-point path becomes point 0,
    // point 1, point 0, and a single point is repeated three times.
    const int32_t points = P < 3 ? 3 : P;
    tt_shell *shell = new_shell(points, int64_t{points} + 1, 1);
    if (P < 3) {
        std::memcpy(shell->points, p->points, static_cast<size_t>(P) * 12);
        if (P == 1)
            std::memcpy(shell->points + 3, p->points, 12);
        std::memcpy(shell->points + 6, p->points, 12);
    } else {
        std::memcpy(shell->points, p->points, static_cast<size_t>(P) * 12);
    }
    shell->face_list[0] = points;
    for (int32_t i = 0; i < points; ++i)
        shell->face_list[1 + i] = i;
    // The face only carries the path: it is not drawn, nor is its closing
    // edge (nor, for two points, the way back from the extra point).
    shell_face_attributes_prepare(shell, 0);
    // Preparing with no bits makes just the flags array. The count is 1 because this shell has a
    // single face.
    if (shell->face.flags) {
        shell->face.flags[0] |= FACE_INVISIBLE;
        shell->face.invisible_count = 1;
    }
    // The edge table comes before the flags and the lookups: its count sizes the flags array, and
    // shell_find_edge answers an index into that array.
    shell_build_edge_table(shell, false);
    shell_edge_attributes_prepare(shell, 0);
    // Hides an edge once. An edge already hidden is not counted again, so invisible_count stays
    // equal to the number of flagged edges.
    auto hide = [shell](int32_t a, int32_t b) {
        const int32_t e = shell_find_edge(shell, a, b);
        if (e >= 0 && shell->edge.flags && !(shell->edge.flags[e] & EDGE_INVISIBLE)) {
            shell->edge.flags[e] |= EDGE_INVISIBLE;
            shell->edge.invisible_count += 1;
        }
    };
    // For two points only edge 0-1 remains visible, since 1-2 and 2-0 lead to and from the added
    // point. For longer paths the face's closing edge is the only one hidden.
    if (P < 3) {
        hide(0, 2);
        hide(1, 2);
    } else {
        hide(0, P - 1);
    }
    copy_polycylinder_vertex_colors(shell, 1, p);
    return shell;
}

tt_shell *polycylinder_to_shell(int32_t n, const tt_polycylinder *p)
{
    n = std::min(n, TESSELLATION_SIDE_LIMIT);
    // Levels below two sides, or a single radius of 0, have no surface and are shown as the bare
    // path.
    if (n < 2 || (p->radius_count == 1 && p->radii && p->radii[0] == 0.0f))
        return line_polycylinder_to_shell(p);
    const int32_t P = p->point_count, m = p->radius_count;
    if (P < 2 || m < 1 || !p->points || !p->radii || !p->frames || !p->twist)
        return nullptr;
    bool start_cap, end_cap;
    polycylinder_caps(p, &start_cap, &end_cap);
    // Each cap adds its own copy of the end ring, one face and n + 1 list entries, so caps and
    // tube share no points. For n = 8, P = 3 and both caps: 40 points, Q = 16, list length 80 + 18
    // = 98 and 18 faces.
    const int32_t H = (start_cap ? 1 : 0) + (end_cap ? 1 : 0);
    const int64_t points = int64_t{n} * (P + H);
    const int64_t Q = int64_t{n} * (P - 1);
    const int64_t length = 5 * Q + int64_t{H} * (n + 1);
    if (!fits(points, length))
        return nullptr;
    tt_shell *shell = new_shell(points, length, Q + H);
    // The step is a whole number of degrees: 45 for n = 8, and 51 for n = 7, where the side that
    // closes the ring spans the remaining 54.
    const int32_t D = 360 / n;
    for (int32_t i = 0; i < P; ++i) {
        // Radii repeat along the path when there are fewer of them than points: with two, points 0
        // to 3 use radii 0, 1, 0, 1, and a single radius serves the whole path.
        const float radius = p->radii[i % m];
        // A frame is six floats, two vectors that span the ring's plane. The first goes with the
        // cosine and the second with the sine, and the point's twist is added to every angle.
        const float *frame = p->frames + 6 * static_cast<size_t>(i);
        float R1[3], R2[3];
        for (int k = 0; k < 3; ++k) {
            R1[k] = frame[k] * radius;
            R2[k] = frame[3 + k] * radius;
        }
        for (int32_t j = 0; j < n; ++j) {
            float s, c;
            sin_cos_degrees(static_cast<float>(j * D) + p->twist[i], &s, &c);
            put_point(shell->points + 3 * (static_cast<size_t>(i) * n + j), p->points + 3 * static_cast<size_t>(i), R2,
                      s, R1, c);
        }
    }
    // Cap rings follow the P tube rings, start before end. The face list, polycylinder_strips and
    // copy_polycylinder_vertex_colors each compute this same layout, so a change here must be made
    // in all of them.
    float *cap_ring = shell->points + 3 * static_cast<size_t>(P) * n;
    const size_t ring_bytes = static_cast<size_t>(n) * 12;
    if (start_cap) {
        std::memcpy(cap_ring, shell->points, ring_bytes);
        cap_ring += 3 * static_cast<size_t>(n);
    }
    if (end_cap)
        std::memcpy(cap_ring, shell->points + 3 * static_cast<size_t>(P - 1) * n, ring_bytes);
    int32_t *f = shell->face_list;
    for (int32_t i = 0; i + 1 < P; ++i)
        for (int32_t j = 0; j < n; ++j) {
            // Face i * n + j ends at column j, so the first face of a band is the one that closes
            // the ring. The strips number their triangles by the same rule.
            const int32_t previous = j == 0 ? n - 1 : j - 1;
            *f++ = 4;
            *f++ = i * n + previous;
            *f++ = i * n + j;
            *f++ = (i + 1) * n + j;
            *f++ = (i + 1) * n + previous;
        }
    int32_t base = P * n;
    if (start_cap) {
        *f++ = n;
        // The start ring is listed backwards and the end ring forwards, because the two caps face
        // opposite ways along the path.
        for (int32_t j = n - 1; j >= 0; --j)
            *f++ = base + j;
        base += n;
    }
    if (end_cap) {
        *f++ = n;
        for (int32_t j = 0; j < n; ++j)
            *f++ = base + j;
    }
    // The strips refer to the points and face numbers just written, so the face list and the
    // strips have to change together.
    shell->strip_chain = polycylinder_strips(n, P, start_cap, end_cap);
    shell->shell_flags |= SHELL_STRIPS_CURRENT;
    if (p->vertex_colors)
        copy_polycylinder_vertex_colors(shell, n, p);
    return shell;
}

void copy_polycylinder_vertex_colors(tt_shell *shell, int32_t k, const tt_polycylinder *p)
{
    const tt_polycylinder_colors *c = p->vertex_colors;
    if (!c || !c->flags || k < 1 || p->point_count <= 0)
        return;
    // Only kinds whose source array exists are prepared. Whether a given point carries a kind is
    // decided later from its own flags.
    uint16_t bits = 0;
    if (c->edge_colors)
        bits |= VERTEX_EDGE_COLOR;
    if (c->edge_indices)
        bits |= VERTEX_EDGE_INDEX;
    if (c->face_colors)
        bits |= VERTEX_FACE_COLOR;
    if (c->face_indices)
        bits |= VERTEX_FACE_INDEX;
    if (!bits)
        return;
    shell_vertex_attributes_prepare(shell, bits, 0);
    tt_vertex_attributes &v = shell->vertex;
    // Preparing can leave the shell without flags, and then there is nowhere to record what a
    // vertex carries.
    if (!v.flags)
        return;
    const int32_t vertices = shell->point_count;
    // Copies what one path point carries to one vertex. The counts go up without a look at the
    // vertex's flags, so each vertex may be given a point only once or the counts would exceed the
    // flagged vertices.
    auto give = [&](int32_t vertex, int32_t point) {
        if (vertex < 0 || vertex >= vertices)
            return;
        const uint8_t pf = c->flags[point];
        const size_t vi = static_cast<size_t>(vertex), pi = static_cast<size_t>(point);
        if ((pf & POLYCYLINDER_EDGE_COLOR) && v.edge_colors && c->edge_colors) {
            std::memcpy(v.edge_colors + 3 * vi, c->edge_colors + 3 * pi, 12);
            v.flags[vertex] |= VERTEX_EDGE_COLOR;
            ++v.edge_color_count;
        }
        if ((pf & POLYCYLINDER_EDGE_INDEX) && v.edge_indices && c->edge_indices) {
            v.edge_indices[vi] = c->edge_indices[pi];
            v.flags[vertex] |= VERTEX_EDGE_INDEX;
            ++v.edge_index_count;
        }
        if ((pf & POLYCYLINDER_FACE_COLOR) && v.face_colors && c->face_colors) {
            std::memcpy(v.face_colors + 3 * vi, c->face_colors + 3 * pi, 12);
            v.flags[vertex] |= VERTEX_FACE_COLOR;
            ++v.face_color_count;
        }
        if ((pf & POLYCYLINDER_FACE_INDEX) && v.face_indices && c->face_indices) {
            v.face_indices[vi] = c->face_indices[pi];
            v.flags[vertex] |= VERTEX_FACE_INDEX;
            ++v.face_index_count;
        }
    };
    const int32_t P = p->point_count;
    // Every vertex of a ring takes the colours of its path point: with k = 8, vertex 19 is i = 2,
    // q = 3. The caller's k must be the side count the shell was built with.
    for (int32_t i = 0; i < P; ++i)
        for (int32_t q = 0; q < k; ++q)
            give(i * k + q, i);
    if (k == 1) {
        // The third point of a two-point path repeats point 0.
        if (P < 3 && vertices == 3)
            give(2, 0);
        // A path shell has no cap rings, so it stops here even when the item has cap bits.
        return;
    }
    bool start_cap, end_cap;
    polycylinder_caps(p, &start_cap, &end_cap);
    // Follows the point layout of polycylinder_to_shell: the start cap's ring at P * k takes point
    // 0, and the end cap's ring, after it if there is one, takes point P - 1.
    int32_t base = P * k;
    if (start_cap) {
        for (int32_t q = 0; q < k; ++q)
            give(base + q, 0);
        base += k;
    }
    if (end_cap)
        for (int32_t q = 0; q < k; ++q)
            give(base + q, P - 1);
}

tt_shell *polygon_to_shell(int32_t point_count, const float *points)
{
    // No points gives an empty shell, not null; null is kept for a polygon that is too large to
    // convert.
    if (point_count <= 0 || !points)
        return new_shell(0, 0, 0);
    if (!fits(point_count, int64_t{point_count} + 1))
        return nullptr;
    tt_shell *shell = new_shell(point_count, int64_t{point_count} + 1, 1);
    std::memcpy(shell->points, points, static_cast<size_t>(point_count) * 12);
    shell->face_list[0] = point_count;
    for (int32_t i = 0; i < point_count; ++i)
        shell->face_list[1 + i] = i;
    return shell;
}

tt_shell *mesh_to_shell(const tt_shell *mesh)
{
    const int64_t R = mesh->rows, K = mesh->columns;
    // Each cell between neighbouring rows and columns gives two triangles of four list entries: 3
    // rows by 4 columns make 12 triangles and 48 entries. With fewer than two rows or columns only
    // the points are copied.
    const int64_t triangles = R >= 2 && K >= 2 ? 2 * (R - 1) * (K - 1) : 0;
    const int64_t points = mesh->points ? mesh->point_count : 0;
    if (!fits(points, 4 * triangles))
        return nullptr;
    tt_shell *shell = new_shell(points, 4 * triangles, triangles);
    if (points > 0)
        std::memcpy(shell->points, mesh->points, static_cast<size_t>(points) * 12);
    int32_t *f = shell->face_list;
    for (int64_t i = 0; triangles > 0 && i + 1 < R; ++i)
        for (int64_t j = 0; j + 1 < K; ++j) {
            // Points lie row by row, K to a row. The cell is split between its corners (i + 1, j)
            // and (i, j + 1): for K = 4 the first cell gives 3, 0, 4, 1 and 3, 4, 5, 1.
            const auto at = [K](int64_t row, int64_t column) { return static_cast<int32_t>(row * K + column); };
            *f++ = 3, *f++ = at(i, j), *f++ = at(i + 1, j), *f++ = at(i, j + 1);
            *f++ = 3, *f++ = at(i + 1, j), *f++ = at(i + 1, j + 1), *f++ = at(i, j + 1);
        }
    return shell;
}

namespace {

/* The value range of a quadrilateral grid count. */
void count_range(int32_t c, int64_t *low, int64_t *high)
{
    // A count of 3 gives 0 to 3, -3 gives -3 to 3, and 0 gives -64 to 64. Both ends are included,
    // so a range has one more line than it has cells.
    if (c > 0)
        *low = 0, *high = c;
    else if (c < 0)
        *low = c, *high = -int64_t{c};
    else
        *low = -64, *high = 64;
}

tt_shell *quadrilateral_grid(const tt_grid *grid)
{
    int64_t lo1, hi1, lo2, hi2;
    count_range(grid->first_count, &lo1, &hi1);
    count_range(grid->second_count, &lo2, &hi2);
    // E and D count cells, not points. First count 3 and second count -2 give E = 3 and D = 4, so
    // 4 * 5 = 20 points and 12 faces.
    const int64_t E = hi1 - lo1, D = hi2 - lo2;
    const int64_t points = (E + 1) * (D + 1);
    if (points > CONVERTED_GRID_POINT_LIMIT)
        return nullptr;
    tt_shell *shell = new_shell(points, 5 * D * E, D * E);
    float *out = shell->points;
    // The first axis runs fastest, so a row holds E + 1 points; the face indices below depend on
    // that stride.
    for (int64_t r = lo2; r <= hi2; ++r)
        for (int64_t s = lo1; s <= hi1; ++s, out += 3)
            put_point(out, grid->origin, grid->axis2, static_cast<float>(r), grid->axis1, static_cast<float>(s));
    int32_t *f = shell->face_list;
    for (int64_t row = 0; row < D; ++row)
        for (int64_t k = 1; k <= E; ++k) {
            // F is the second corner of the cell on the lower row, and adding E + 1 moves up a
            // row. For E = 3 the first face is 4, 0, 1, 5, 4.
            const auto F = static_cast<int32_t>(row * (E + 1) + k), e = static_cast<int32_t>(E);
            *f++ = 4, *f++ = F - 1, *f++ = F, *f++ = F + e + 1, *f++ = F + e;
        }
    return shell;
}

/* Radial grids: the centre, then |first count| rings (64 when 0) at
 * multiples of axis 1's length. Each ring holds the grid's divisions of a
 * full turn (its step count): all of them when the second count is 0 or
 * covers the turn, the first `count` + 1 from 0 degrees when it is
 * positive, and `count` on each side of 0 degrees when it is negative.
 * Faces: triangles from the centre to the first ring, then a ring of
 * quadrilaterals between neighbouring rings. */
tt_shell *radial_grid(const tt_grid *grid)
{
    // The step count divides the full turn below, so a grid without steps is refused first.
    const int64_t S = grid->step_count;
    if (S <= 0)
        return nullptr;
    const int64_t rings = grid->first_count == 0 ? 64 : std::abs(int64_t{grid->first_count});
    const int64_t c2 = grid->second_count;
    // With S = 12, a second count of 12 or -6 covers the turn. A count of 4 gives 5 points from 0
    // to 120 degrees, and -5 gives 11 points from -150 to 150.
    bool whole = c2 == 0 || (c2 > 0 && c2 >= S) || (c2 < 0 && 2 * -c2 >= S);
    int64_t per_ring, first_step;
    if (whole)
        per_ring = S, first_step = 0;
    else if (c2 > 0)
        per_ring = c2 + 1, first_step = 0;
    else
        per_ring = 2 * -c2 + 1, first_step = c2;
    // A full ring joins its last point to its first and has as many segments as points; an open
    // arc has one fewer.
    const int64_t segments = whole ? per_ring : per_ring - 1;
    const int64_t points = 1 + rings * per_ring;
    if (points > CONVERTED_GRID_POINT_LIMIT)
        return nullptr;
    const int64_t faces = rings * segments;
    // The innermost ring's triangles take 4 entries each and the other faces 5. For S = 12, three
    // rings and a full turn: 37 points, 36 faces and 48 + 120 = 168 entries.
    const int64_t length = segments * 4 + (rings - 1) * segments * 5;
    tt_shell *shell = new_shell(points, length, faces);
    std::memcpy(shell->points, grid->origin, 12);
    float *out = shell->points + 3;
    for (int64_t ring = 1; ring <= rings; ++ring)
        for (int64_t k = 0; k < per_ring; ++k, out += 3) {
            float s, c;
            sin_cos_degrees(static_cast<float>(static_cast<double>(first_step + k) * 360.0 / static_cast<double>(S)),
                            &s, &c);
            const float r = static_cast<float>(ring);
            put_point(out, grid->origin, grid->axis1, r * c, grid->axis2, r * s);
        }
    // Index 0 is the centre, so ring 1 starts at 1. The remainder matters only on a full ring,
    // where k + 1 can reach per_ring: with 12 points, at(2, 12) is 13, the first point of ring 2.
    // Open arcs stop before that.
    auto at = [per_ring](int64_t ring, int64_t k) {
        return static_cast<int32_t>(1 + (ring - 1) * per_ring + k % per_ring);
    };
    int32_t *f = shell->face_list;
    for (int64_t k = 0; k < segments; ++k)
        *f++ = 3, *f++ = 0, *f++ = at(1, k), *f++ = at(1, k + 1);
    for (int64_t ring = 2; ring <= rings; ++ring)
        for (int64_t k = 0; k < segments; ++k)
            *f++ = 4, *f++ = at(ring - 1, k), *f++ = at(ring, k), *f++ = at(ring, k + 1), *f++ = at(ring - 1, k + 1);
    return shell;
}

} // namespace

tt_shell *grid_to_shell(const tt_grid *grid)
{
    if (grid->grid_type == GRID_QUADRILATERAL)
        return quadrilateral_grid(grid);
    if (grid->grid_type == GRID_RADIAL)
        return radial_grid(grid);
    return nullptr;
}

tt_shell *tessellated_shell_at_levels(tt_object_header *item, const int32_t *levels, int32_t count)
{
    if (!item || (item->type != TYPE_SPHERE && item->type != TYPE_POLYCYLINDER && item->type != TYPE_CYLINDER))
        return nullptr;
    tt_object_header *source = item;
    tt_polycylinder *converted = nullptr;
    // A cylinder is turned into a temporary polycylinder that serves all the levels, so it is
    // released only after the loop.
    if (item->type == TYPE_CYLINDER) {
        converted = cylinder_as_polycylinder(reinterpret_cast<const tt_cylinder *>(item));
        source = &converted->geometry.header;
    }
    tt_shell *first = nullptr;
    const std::vector<int32_t> list = level_list(levels, count);
    for (size_t i = 0; i < list.size(); ++i) {
        tt_shell *shell = one_level(source, list[i]);
        if (!shell)
            continue;
        // The first level is the shell that is returned, and level i > 0 goes into slot i - 1 of
        // its level-of-detail record. A later level that cannot be made leaves its slot as it was.
        if (i == 0) {
            first = shell;
            continue;
        }
        // Without a first level there is no shell to hold the others, so they are released and the
        // answer is null.
        if (!first) {
            release_converted_shell(shell);
            continue;
        }
        lods_of(first)->levels[i - 1] = &shell->geometry.header;
    }
    if (converted)
        release_reference(&converted->geometry.header);
    return first;
}

tt_shell *tessellated_shell(tt_object_header *item)
{
    if (!item)
        return nullptr;
    int32_t levels[TESSELLATION_LEVEL_LIMIT];
    // The levels come from the item's owner, and the buffer has room for the most that level_list
    // will use.
    const int32_t count = owner_tessellation_levels(item, levels);
    return tessellated_shell_at_levels(item, levels, count);
}

tt_shell *geometry_to_shell(tt_object_header *item, tt_object_header **in_out_item)
{
    if (!item)
        return nullptr;
    tt_shell *shell = nullptr;
    switch (item->type) {
    case TYPE_MESH:
        return mesh_to_shell(reinterpret_cast<const tt_shell *>(item));
    case TYPE_GRID:
        return grid_to_shell(reinterpret_cast<const tt_grid *>(item));
    case TYPE_POLYGON: {
        const auto *polygon = reinterpret_cast<const tt_polyline *>(item);
        return polygon_to_shell(polygon->point_count, polygon->points);
    }
    case TYPE_CYLINDER:
    case TYPE_POLYCYLINDER:
    case TYPE_SPHERE:
        shell = tessellated_shell(item);
        // Only these three kinds write the new shell to in_out_item, and only on success. Meshes,
        // grids and polygons return above and leave it unchanged.
        if (shell && in_out_item)
            *in_out_item = &shell->geometry.header;
        return shell;
    default:
        return nullptr;
    }
}

void release_converted_shell(tt_shell *shell)
{
    // Null is accepted, so the result of a refused conversion can be passed on without a test.
    if (shell)
        release_reference(&shell->geometry.header);
}
