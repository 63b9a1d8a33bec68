/*
 * shell_normals.cpp - face planes, vertex and edge normals of shells and
 * meshes (see shell_normals.h).
 *
 * Sums run in float, as the drawing code reads them; a normal counts as
 * absent when every Newell component lies below a limit that scales with
 * the square of the model's size, so tiny and huge models judge alike.
 */
#include "geometry/shell_normals.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/strip_records.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

struct vec3 {
    float x, y, z;
};

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). The plane code depends on this order of
// factors, because swapping them would turn each derived normal to the other side.
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/* Unit length in place; a zero vector stays zero. */
vec3 normalized(vec3 v)
{
    float length = std::sqrt(dot(v, v));
    // The test keeps 0 / 0 out of the result. A vector so short that its squares underflow to 0
    // also comes back unscaled, so a caller can't take unit length for granted.
    return length > 0.0f ? vec3{v.x / length, v.y / length, v.z / length} : v;
}

vec3 point(const tt_shell *shell, int32_t index)
{
    // The index is widened before the multiplication, so 3 * index can't overflow 32 bits. Nothing
    // is checked here: the caller must pass an index from 0 to point_count - 1.
    const float *p = shell->points + 3 * static_cast<size_t>(index);
    return {p[0], p[1], p[2]};
}

vec3 load(const float *f) { return {f[0], f[1], f[2]}; }
void store(float *f, vec3 v)
{
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
}

bool face_explicit(const tt_shell *shell, size_t face)
{
    // The flag array is optional, and without it no face counts as explicit. The null test
    // therefore has to come before the indexing.
    return shell->face.flags && (shell->face.flags[face] & FACE_NORMAL);
}

bool vertex_explicit(const tt_shell *shell, size_t vertex)
{
    return shell->vertex.flags && (shell->vertex.flags[vertex] & VERTEX_NORMAL);
}

/* The face plane block, made when missing. */
float *face_planes(tt_shell *shell)
{
    // Planes are addressed as planes + 4 * face, which is four floats or 16 bytes per face. The
    // release in shell_sum_vertex_normals repeats the same count and size.
    if (!shell->face.normals)
        shell->face.normals = static_cast<float *>(new_aligned_block(static_cast<size_t>(shell->face_count), 16));
    return shell->face.normals;
}

float *vertex_normals(tt_shell *shell)
{
    if (!shell->vertex.normals)
        shell_vertex_attributes_prepare(shell, VERTEX_NORMAL, 0);
    // Read back from the shell, since the prepare call may just have put the array there. It holds
    // three floats per vertex, so callers step by 3 * vertex.
    return shell->vertex.normals;
}

/* The Newell sum of a loop. */
vec3 newell(const tt_shell *shell, const int32_t *loop, int32_t n)
{
    // The result is twice the loop's area along its normal. For (0,0,0), (1,0,0), (0,1,0) only the
    // second edge adds to z: (1 + 0) * (0 - 1) = -1, so a loop that runs counter-clockwise seen
    // from +z yields (0, 0, -1). An empty loop gives zero, and the two terms of a two-point loop
    // cancel.
    vec3 s{0, 0, 0};
    for (int32_t k = 0; k < n; ++k) {
        vec3 p = point(shell, loop[k]), q = point(shell, loop[(k + 1) % n]);
        s.x += (p.y + q.y) * (p.z - q.z);
        s.y += (p.z + q.z) * (p.x - q.x);
        s.z += (p.x + q.x) * (p.y - q.y);
    }
    return s;
}

/* B squared times 1e-7, B the largest absolute coordinate of the points
 * (the largest of the six numbers of their bounding cuboid). */
float zero_limit(const tt_shell *shell)
{
    // Newell sums have the dimension of an area, hence the square. With a largest coordinate of 10
    // the limit is 100 * 1e-7 = 1e-5. If all points lie at the origin the limit is 0 and the
    // comparison passes, but normalizing the zero sum still gives no normal.
    float b = 0.0f;
    for (size_t k = 0; k < 3 * static_cast<size_t>(shell->point_count); ++k)
        b = std::fmax(b, std::fabs(shell->points[k]));
    return b * b * 1e-7f;
}

void face_list_planes(tt_shell *shell, float *planes)
{
    float limit = zero_limit(shell);
    bool reversed = (shell->shell_flags & SHELL_REVERSED) != 0;
    const int32_t *list = shell->face_list;
    int32_t face = -1;
    bool take_hole = false;
    // A list is a run of loops, each a count followed by that many point indices. A negative count
    // marks a hole of the face before it: in 4 0 1 2 3 -3 4 5 6 the face starts at 0 and its hole
    // at 5.
    for (int32_t at = 0; at < shell->face_list_length;) {
        int32_t n = list[at];
        bool hole = n < 0;
        int32_t m = hole ? -n : n;
        const int32_t *loop = list + at + 1;
        // The position moves on before any of the continue statements below, so a skipped loop
        // can't stall the walk.
        at += 1 + m;
        if (!hole) {
            ++face;
            take_hole = false;
        }
        // A hole at the head of the list has no face yet (face is still -1), and a face past
        // face_count has no room in the plane block.
        if (face < 0 || face >= shell->face_count)
            continue;
        float *plane = planes + 4 * static_cast<size_t>(face);
        bool is_explicit = face_explicit(shell, static_cast<size_t>(face));
        if (hole && !take_hole)
            continue;
        // The given (a, b, c) is left alone, but d depends on where the points are now and is
        // taken again from the loop's first point.
        if (is_explicit) {
            if (!hole)
                plane[3] = m > 0 ? -dot(load(plane), point(shell, loop[0])) : 0.0f;
            continue;
        }
        vec3 normal{0, 0, 0};
        if (m > 0) {
            vec3 s = newell(shell, loop, m);
            if (reversed)
                s = vec3{-s.x, -s.y, -s.z};
            // One component at the limit is enough. Normalizing a sum below it would blow rounding
            // noise up into a unit vector with an arbitrary direction.
            if (std::fabs(s.x) >= limit || std::fabs(s.y) >= limit || std::fabs(s.z) >= limit)
                normal = normalized(s);
        }
        store(plane, normal);
        // With d = -(normal . point), a x + b y + c z + d is 0 on the plane. For the normal (0, 0,
        // -1) through z = 2, d is 2.
        plane[3] = m > 0 ? -dot(normal, point(shell, loop[0])) : 0.0f;
        // A face without a normal takes the plane of its next proper hole.
        take_hole = normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f;
    }
}

/* Walks the triangles of a strip chain: fn(face, u, v, w, sign) with the
 * vertices as they stand and the strip's alternating sign. Faces are the
 * sets' face numbers or counted; `continue_count` counts on across sets. */
template <typename Fn>
void for_each_strip_triangle(const tt_shell *shell, bool continue_count, Fn fn)
{
    int32_t counter = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        if (!continue_count)
            counter = 0;
        const int32_t *v = set->vertex_indices;
        int32_t start = 0;
        // A positive length is a strip and a negative one a fan. Length 4 gives (v0, v1, v2) with
        // sign +1 and (v1, v2, v3) with -1, as winding alternates along a strip; length -4 gives
        // (v0, v1, v2) and (v0, v2, v3), both +1.
        for (int32_t s = 0; s < set->strip_count; ++s) {
            int32_t length = set->lengths[s];
            bool fan = length < 0;
            int32_t n = fan ? -length : length;
            float sign = 1.0f;
            for (int32_t p = 2; p < n; ++p) {
                // A triangle's face number is stored at the position of its last vertex, so the
                // first two entries of a strip are not read. The counter moves even when the face
                // is then rejected as out of range, which keeps later numbers in step.
                int32_t face = set->face_numbers ? set->face_numbers[start + p] : counter++;
                int32_t u = fan ? v[start] : v[start + p - 2];
                if (face >= 0 && face < shell->face_count)
                    fn(face, u, v[start + p - 1], v[start + p], sign);
                if (!fan)
                    sign = -sign;
            }
            start += n;
        }
    }
}

/* A face's d slot holds, while its triangles are summed, the first vertex
 * of its last triangle (-1: none yet) as raw bits: d is taken from that
 * vertex once the normal is final, and no side table is needed. */
void set_last_first(float *plane, int32_t vertex) { std::memcpy(plane + 3, &vertex, sizeof vertex); }
int32_t last_first(const float *plane)
{
    int32_t vertex;
    // Copying the bytes keeps the integer exact. The bits of -1 form a NaN when read as a float,
    // so the slot must not go through float arithmetic before d replaces it.
    std::memcpy(&vertex, plane + 3, sizeof vertex);
    return vertex;
}

void strip_planes(tt_shell *shell, float *planes)
{
    size_t faces = static_cast<size_t>(shell->face_count);
    // Sums start at zero for derived faces, while explicit normals stay in place. The d slot is
    // reset for both kinds, because explicit faces need a d as well.
    for (size_t f = 0; f < faces; ++f) {
        if (!face_explicit(shell, f))
            store(planes + 4 * f, vec3{0, 0, 0});
        set_last_first(planes + 4 * f, -1);
    }
    // The cross product below points towards a viewer who sees the triangle counter-clockwise. The
    // factor -1 turns it away, which matches the sign of the Newell sum; SHELL_REVERSED leaves it
    // as it is.
    float base = (shell->shell_flags & SHELL_REVERSED) ? 1.0f : -1.0f;
    for_each_strip_triangle(shell, false, [&](int32_t face, int32_t a, int32_t b, int32_t c, float sign) {
        float *plane = planes + 4 * static_cast<size_t>(face);
        // Recorded before the explicit test, since an explicit face also takes its d from this
        // vertex.
        set_last_first(plane, a);
        if (face_explicit(shell, static_cast<size_t>(face)))
            return;
        vec3 u = point(shell, a), v = point(shell, b), w = point(shell, c);
        vec3 term = cross(v - u, w - v);
        float k = base * sign;
        // A face made of several triangles sums their cross products. Their lengths are twice the
        // triangle areas, so larger triangles weigh more in the final direction.
        store(plane, load(plane) + vec3{k * term.x, k * term.y, k * term.z});
    });
    for (size_t f = 0; f < faces; ++f) {
        float *plane = planes + 4 * f;
        if (!face_explicit(shell, f))
            store(plane, normalized(load(plane)));
        // The slot is still intact here because store() writes just the first three floats. A face
        // that no triangle named still reads -1 and gets d = 0.
        const int32_t first = last_first(plane);
        plane[3] = first >= 0 ? -dot(load(plane), point(shell, first)) : 0.0f;
    }
}

/* The corners of mesh face 2q (first) and 2q + 1 of quad q. */
void mesh_face_corners(const tt_shell *mesh, int32_t face, int32_t corners[3])
{
    // Needs at least two columns, or the division by k - 1 fails. With 4 columns, face 7 is the
    // second half of quad 3: r = 1, c = 0, p = 4, so its corners are 5, 8 and 9.
    int32_t k = mesh->columns;
    int32_t q = face / 2, r = q / (k - 1), c = q % (k - 1);
    int32_t p = r * k + c, p2 = p + 1, qq = p + k, q2 = qq + 1;
    if (face % 2 == 0) {
        corners[0] = p;
        corners[1] = qq;
        corners[2] = p2;
    } else {
        corners[0] = p2;
        corners[1] = qq;
        corners[2] = q2;
    }
}

void mesh_planes(tt_shell *mesh, float *planes)
{
    // A single row or column encloses no quad, and the return also keeps mesh_face_corners from
    // dividing by zero.
    if (mesh->rows < 2 || mesh->columns < 2)
        return;
    for (int32_t face = 0; face < mesh->face_count; ++face) {
        int32_t v[3];
        mesh_face_corners(mesh, face, v);
        float *plane = planes + 4 * static_cast<size_t>(face);
        if (!face_explicit(mesh, static_cast<size_t>(face))) {
            // Face 2q: (P' - Q) x (Q - P); face 2q + 1: (P' - Q) x (Q' - P').
            vec3 p0 = point(mesh, v[0]), p1 = point(mesh, v[1]), p2 = point(mesh, v[2]);
            // The factors differ per half because the corner order does, yet both normals point to
            // the same side. For P (0,0), P' (1,0), Q (0,1), Q' (1,1) each product is (1,-1) x
            // (0,1), which is +z.
            vec3 n = face % 2 == 0 ? cross(p2 - p1, p1 - p0) : cross(p0 - p1, p2 - p0);
            store(plane, normalized(n));
        }
        plane[3] = -dot(load(plane), point(mesh, v[0]));
    }
}

/* Adds each face's normal to the sum of every corner of it, once per
 * listing, in face-list or strip order; `sums` holds three floats per
 * point. */
void sum_corner_normals(const tt_shell *shell, const float *planes, float *sums)
{
    // Normals are added as stored, without weighting by area. A vertex that a loop lists twice
    // receives that face's normal twice.
    auto add = [sums](int32_t v, vec3 normal) {
        float *sum = sums + 3 * static_cast<size_t>(v);
        store(sum, load(sum) + normal);
    };
    if (shell->face_list) {
        for_each_face_loop(shell->face_list, shell->face_list_length,
                           [&](int32_t face, const int32_t *loop, int32_t count) {
                               if (face < 0 || face >= shell->face_count)
                                   return;
                               vec3 normal = load(planes + 4 * static_cast<size_t>(face));
                               for (int32_t k = 0; k < count; ++k)
                                   add(loop[k], normal);
                           });
        return;
    }
    // The strip sign is ignored on purpose: strip_planes has already worked it into the plane
    // normals, and applying it again would cancel neighbouring faces.
    for_each_strip_triangle(shell, true, [&](int32_t face, int32_t a, int32_t b, int32_t c, float) {
        vec3 normal = load(planes + 4 * static_cast<size_t>(face));
        for (int32_t v : {a, b, c})
            add(v, normal);
    });
}

} // namespace

void compute_shell_normals(tt_shell *shell)
{
    // Returns without setting the flags, so the plane block may still be null afterwards. The
    // callers below test their planes pointer for that reason.
    if (shell->face_count <= 0 || shell->point_count <= 0)
        return;
    float *planes = face_planes(shell);
    if (shell->geometry.header.type == TYPE_MESH)
        mesh_planes(shell, planes);
    else if (shell->face_list)
        face_list_planes(shell, planes);
    else
        strip_planes(shell, planes);
    shell->shell_flags |= SHELL_FACE_PLANES | SHELL_FACE_PLANES_ALL;
}

void shell_sum_vertex_normals(tt_shell *shell)
{
    if (shell->point_count <= 0)
        return;
    // Must be noted before the planes are computed: the release at the end may drop only planes
    // that this call made.
    bool had_planes = shell->face.normals != nullptr && (shell->shell_flags & SHELL_FACE_PLANES);
    if (!(shell->shell_flags & SHELL_FACE_PLANES))
        compute_shell_normals(shell);
    const float *planes = shell->face.normals;
    const size_t points = static_cast<size_t>(shell->point_count);
    float *normals = vertex_normals(shell);
    if (shell->vertex.normal_count == 0) {
        // No vertex keeps a normal of its own: the sums are taken in the
        // normal array itself and normalised there.
        std::memset(normals, 0, 3 * points * sizeof(float));
        if (planes)
            sum_corner_normals(shell, planes, normals);
        for (size_t k = 0; k < points; ++k)
            store(normals + 3 * k, normalized(load(normals + 3 * k)));
    } else {
        // The normal array holds the user's normals here, so it can't double as the accumulator.
        // Clearing it or adding into it would destroy them.
        std::vector<float> sums(3 * points, 0.0f);
        if (planes)
            sum_corner_normals(shell, planes, sums.data());
        for (size_t k = 0; k < points; ++k)
            if (!vertex_explicit(shell, k))
                store(normals + 3 * k, normalized(load(sums.data() + 3 * k)));
    }
    shell->shell_flags |= SHELL_NORMALS_DONE;
    tt_world *world = _TOLVAR;
    // Planes are released only if this call derived them and no face has a normal of its own,
    // since a given normal could not be computed again. The flags are cleared along with the
    // pointer, which makes the next user of the planes recompute them.
    if (!had_planes && world && (world->system_flags & SYSTEM_CONSERVE_MEMORY) &&
        (world->conserve_memory_flags & CONSERVE_FACINGS) && shell->face.normal_count == 0) {
        free_aligned_block(shell->face.normals, static_cast<size_t>(shell->face_count), 16);
        shell->face.normals = nullptr;
        shell->shell_flags &= ~(SHELL_FACE_PLANES | SHELL_FACE_PLANES_ALL);
    }
}

void shell_consistent_normals(tt_shell *shell, tt_strip_edge *const *edges, int32_t count)
{
    if (shell->point_count <= 0)
        return;
    if (!(shell->shell_flags & SHELL_FACE_PLANES))
        compute_shell_normals(shell);
    const float *planes = shell->face.normals;
    float *normals = vertex_normals(shell);
    struct work {
        int32_t vertex;
        tt_strip_edge *edge;
        tt_strip_polygon *polygon;
        int32_t sign;
    };
    std::deque<work> queue;
    // Each end of an edge has its own mark: 0 not reached, 2 queued, 1 handled. The reference lets
    // callers set it. A vertex that isn't the low end is taken to be the high one.
    auto mark = [](tt_strip_edge *e, int32_t v) -> uint16_t & { return v == e->low ? e->low_mark : e->high_mark; };
    auto other = [](const tt_strip_edge *e, int32_t v) { return v == e->low ? e->high : e->low; };
    auto face_normal = [&](const tt_strip_polygon *p) {
        return planes && p->face >= 0 && p->face < shell->face_count ? load(planes + 4 * static_cast<size_t>(p->face))
                                                                      : vec3{0, 0, 0};
    };
    // Passes the orientation on to the far end of the edge. Setting the mark to 2 at once keeps
    // the same end from being queued again by another polygon.
    auto enqueue = [&](tt_strip_edge *e, int32_t v, tt_strip_polygon *p, int32_t s) {
        int32_t o = other(e, v);
        if (mark(e, o) == 0) {
            mark(e, o) = 2;
            queue.push_back(work{o, e, p, s});
        }
    };
    // Walks around v from polygon p entered through e; answers true when the
    // walk came back to e.
    auto walk = [&](int32_t v, tt_strip_edge *e, tt_strip_polygon *p, int32_t s, int32_t add_when, vec3 &sum) {
        tt_strip_edge *enter = e;
        // The bound ends a walk whose edge links run on without meeting the starting edge again. A
        // null polygon, reached across a border edge, ends it too.
        for (int32_t guard = 0; p && guard < 1 << 20; ++guard) {
            int32_t n = p->edges[3] ? 4 : 3, k = 0;
            while (k < n && p->edges[k] != enter)
                ++k;
            if (k == n)
                return false;
            tt_strip_edge *after = p->edges[(k + 1) % n];
            // f tells which way the polygon's edge order turns around v. Entering a triangle by
            // edge 0, f is 0 and the walk leaves by edge 1 if that touches v; otherwise f is 1 and
            // it leaves by edge 2. A polygon whose f differs from add_when is wound the other way,
            // so its normal is subtracted.
            int32_t f = (after->low == v || after->high == v) ? 0 : 1;
            tt_strip_edge *leave = f == 0 ? after : p->edges[(k + n - 1) % n];
            vec3 normal = face_normal(p);
            sum = f == add_when ? sum + normal : sum - normal;
            mark(leave, v) = 1;
            // The sign is passed unchanged: seen from the far end of the leaving edge, this
            // polygon has the same f, so its normal enters both vertex sums with the same sign.
            enqueue(leave, v, p, s);
            if (leave == e)
                return true;
            tt_strip_polygon *next = leave->first_polygon == p ? leave->second_polygon : leave->first_polygon;
            p = next;
            enter = leave;
        }
        return false;
    };
    auto process = [&](const work &w) {
        if (mark(w.edge, w.vertex) == 1 || !w.polygon)
            return;
        mark(w.edge, w.vertex) = 1;
        // From the other end of the same edge the polygon turns the opposite way, hence 1 - sign.
        enqueue(w.edge, w.vertex, w.polygon, 1 - w.sign);
        vec3 sum{0, 0, 0};
        // An open fan stops at a border before coming full circle. The rest of it is reached from
        // the starting edge through its other polygon, where the turning direction and so the sign
        // are reversed.
        if (!walk(w.vertex, w.edge, w.polygon, w.sign, w.sign, sum)) {
            tt_strip_polygon *back = w.edge->first_polygon == w.polygon ? w.edge->second_polygon : w.edge->first_polygon;
            if (back)
                walk(w.vertex, w.edge, back, 1 - w.sign, 1 - w.sign, sum);
        }
        // Explicit vertices are walked as well and just not overwritten, because the orientation
        // has to travel through them to their neighbours.
        if (w.vertex >= 0 && w.vertex < shell->point_count && !vertex_explicit(shell, static_cast<size_t>(w.vertex)))
            store(normals + 3 * static_cast<size_t>(w.vertex), normalized(sum));
    };
    // An edge whose low end is still unmarked seeds a new piece, and its first polygon sets that
    // piece's orientation. Draining the queue before the next edge finishes the piece under that
    // one choice.
    for (int32_t k = 0; k < count; ++k) {
        tt_strip_edge *e = edges[k];
        if (e->low_mark != 0)
            continue;
        process(work{e->low, e, e->first_polygon, 0});
        while (!queue.empty()) {
            work w = queue.front();
            queue.pop_front();
            process(w);
        }
    }
    shell->shell_flags |= SHELL_NORMALS_DONE;
}

void mesh_vertex_normals(tt_shell *mesh)
{
    const size_t total = shell_arrays::vertex_total(mesh);
    if (mesh->point_count <= 0 || (mesh->vertex.normal_count > 0 && static_cast<size_t>(mesh->vertex.normal_count) >= total))
        return;
    if (!(mesh->shell_flags & SHELL_FACE_PLANES))
        compute_shell_normals(mesh);
    const float *planes = mesh->face.normals;
    std::vector<vec3> sums(static_cast<size_t>(mesh->point_count), vec3{0, 0, 0});
    // The count picks out vertices with a single triangle, whose normal is stored as it stands. In
    // a 2 x 2 mesh, with faces (0, 2, 1) and (1, 2, 3), points 0 and 3 have one use and points 1
    // and 2 have two.
    std::vector<int32_t> uses(sums.size(), 0);
    for (int32_t face = 0; planes && face < mesh->face_count; ++face) {
        int32_t v[3];
        mesh_face_corners(mesh, face, v);
        for (int32_t c : v) {
            sums[static_cast<size_t>(c)] = sums[static_cast<size_t>(c)] + load(planes + 4 * static_cast<size_t>(face));
            uses[static_cast<size_t>(c)] += 1;
        }
    }
    float *normals = vertex_normals(mesh);
    for (size_t k = 0; k < sums.size(); ++k)
        if (!vertex_explicit(mesh, k))
            store(normals + 3 * k, uses[k] == 1 ? sums[k] : normalized(sums[k]));
    mesh->shell_flags |= SHELL_NORMALS_DONE;
}

void shell_edge_normals(tt_shell *shell)
{
    bool mesh = shell->geometry.header.type == TYPE_MESH;
    if (shell->point_count <= 0 || (shell->edge_count > 0 && shell->edge.normal_count >= shell->edge_count))
        return;
    // The mesh branch below writes its slots without asking edge_explicit, so a mesh that holds
    // any edge normal ends here.
    if (mesh && shell->edge.normal_count > 0)
        return;
    if (!(shell->shell_flags & SHELL_FACE_PLANES))
        compute_shell_normals(shell);
    const float *planes = shell->face.normals;
    auto face_normal = [&](int32_t face) {
        return planes && face >= 0 && face < shell->face_count ? load(planes + 4 * static_cast<size_t>(face))
                                                               : vec3{0, 0, 0};
    };
    if (!mesh && (!shell->edge_face_pairs || !shell->edge_other_vertex)) {
        int32_t before = shell->edge_count;
        shell_build_edge_table(shell, true);
        // Per-edge arrays follow the numbering, which the same faces give
        // again; a table that was missing has no arrays to follow.
        if (before >= 0 && before != shell->edge_count)
            return;
    }
    if (shell->edge_count <= 0)
        return;
    if (!shell->edge.normals)
        shell_edge_attributes_prepare(shell, EDGE_NORMAL);
    float *normals = shell->edge.normals;
    auto edge_explicit = [&](int32_t e) { return shell->edge.flags && (shell->edge.flags[e] & EDGE_NORMAL); };
    if (!mesh) {
        for (int32_t e = 0; e < shell->edge_count; ++e) {
            if (edge_explicit(e))
                continue;
            // A negative second face marks a border edge, whose normal is the first face's alone.
            int32_t first = shell->edge_face_pairs[2 * e], second = shell->edge_face_pairs[2 * e + 1];
            vec3 n = second >= 0 ? normalized(face_normal(first) + face_normal(second)) : face_normal(first);
            store(normals + 3 * static_cast<size_t>(e), n);
        }
    } else if (shell->rows >= 2 && shell->columns >= 2) {
        // Mesh edges: 3v to v + 1, 3v + 1 to v + K, 3v + 2 to v + K - 1.
        int32_t rows = shell->rows, k = shell->columns;
        // Same numbering as mesh_face_corners: with 4 columns, row 1, column 0, half 1 gives 2 * 3
        // + 1 = 7.
        auto quad_face = [&](int32_t r, int32_t c, int32_t half) { return 2 * (r * (k - 1) + c) + half; };
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < k; ++c) {
                int32_t v = r * k + c;
                // Row j lists the faces on both sides of edge 3v + j, with -1 for none. The edge
                // to v + 1 lies between the first half of the quad on its row and the second half
                // of the quad a row before; the edge to v + K - 1 is the diagonal of the quad at
                // column c - 1, between its two halves.
                int32_t beside[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
                if (c < k - 1) {
                    beside[0][0] = r < rows - 1 ? quad_face(r, c, 0) : -1;
                    beside[0][1] = r > 0 ? quad_face(r - 1, c, 1) : -1;
                }
                if (r < rows - 1) {
                    beside[1][0] = c < k - 1 ? quad_face(r, c, 0) : -1;
                    beside[1][1] = c > 0 ? quad_face(r, c - 1, 1) : -1;
                    if (c > 0) {
                        beside[2][0] = quad_face(r, c - 1, 0);
                        beside[2][1] = quad_face(r, c - 1, 1);
                    }
                }
                for (int32_t j = 0; j < 3; ++j) {
                    int32_t a = beside[j][0], b = beside[j][1];
                    // Slots whose edge would leave the grid, such as v + 1 from the last column,
                    // stay unwritten.
                    if (a < 0 && b < 0)
                        continue;
                    vec3 n = a >= 0 && b >= 0 ? normalized(face_normal(a) + face_normal(b))
                                              : face_normal(a >= 0 ? a : b);
                    store(normals + 3 * (3 * static_cast<size_t>(v) + static_cast<size_t>(j)), n);
                }
            }
    }
    shell->shell_flags |= SHELL_EDGE_NORMALS;
}
