/*
 * selection_solids.cpp - the hit tests of spheres, cylinders and
 * polycylinders (see selection_shells.h).
 *
 * Each solid is tessellated coarsely in device space (24 steps around,
 * 15 degrees each; spheres 13 rings from pole to pole) and its triangles
 * go through the shell test's face measurement, without per-face arrays,
 * candidates or a vertex test. The tessellation is fixed so that a hit
 * does not depend on the level the solid happens to be drawn at.
 */
#include <cmath>
#include <vector>

#include "database/geometry_records.h"
#include "draw/bounding_culling.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_shell_engine.h"
#include "queries/selection_shells.h"
#include "queries/selection_tests.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Turns a sphere, cylinder or polycylinder into rings of device points and measures the triangles
// between them against the selection. Each test first checks the item and what is selectable or
// shown, may cull the solid by its box, then adds its points to a solid_run, calls ready and feeds
// strips of point indices to the shell engine. The running state is the shell_test inside that
// solid_run, whose stop flag ends the loops early. After the last strip the test holds the face or
// edge found, from which one hit at most is recorded.
constexpr int32_t AROUND = 24;                 // points of a ring, 15 degrees apart
constexpr int32_t SPHERE_RINGS = 13;           // 0 to 180 degrees
constexpr double STEP = M_PI / 12.0;           // 15 degrees
constexpr uint32_t SOLID_VISIBLE_KINDS = 0x370003;  // faces, generic edges and the edge kinds

// Answers null when the rendition or its display is missing, so the callers test the context
// before they touch the rendition.
tt_selection_context *context_of(const tt_net_rendition *r)
{
    return r && r->display ? r->display->selection_context : nullptr;
}

/* Culls a cuboid against the search box when "bounding volumes" and
 * view-frustum culling are on. */
bool culled(tt_net_rendition *r, const tt_selection_context *c, const float lo[3], const float hi[3])
{
    const tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) ||
        !(r->transform->heuristics & SELECTION_HEURISTIC_CULLING) || (c->flags & SELECTION_VOLUME))
        return false;
    tt_bounding volume{};
    volume.form = BOUNDING_CUBOID;
    for (int i = 0; i < 3; ++i) {
        volume.cuboid.min[i] = lo[i];
        volume.cuboid.max[i] = hi[i];
    }
    // The rectangle is rounded outwards so that a partly covered pixel stays in it: a box from
    // 10.3 to 20.6 becomes 10 to 21.
    const int32_t clip[4] = {static_cast<int32_t>(std::floor(c->box[0])), static_cast<int32_t>(std::ceil(c->box[1])),
                             static_cast<int32_t>(std::floor(c->box[2])), static_cast<int32_t>(std::ceil(c->box[3]))};
    return cull_bounding_volume(r, clip, c->box, &volume, 0) == CULL_OUTSIDE;
}

/* The working pieces of one solid's test. */
struct solid_run {
    shell_probe probe;
    shell_test test;
    std::vector<shell_device_point> points;

    solid_run(tt_net_rendition *r, tt_selection_context *c)
    {
        // The probe is filled before the test starts on it; both are members, so they live equally
        // long.
        fill_shell_probe(r, c, 0.0f, &probe);
        test.start(r, c, &probe);
    }
    // Takes a point in the solid's own coordinates and appends its device form. Its index is the
    // order of adding, which is why the callers can name a ring by its first index, a multiple of
    // AROUND.
    void add(tt_net_rendition *r, const float p[3])
    {
        points.emplace_back();
        shell_to_device(r, p, &points.back());
    }
    void ready()
    {
        test.points = points.data();
        test.point_count = static_cast<int32_t>(points.size());
    }
    /* A strip of the listed point indices, one face for each pair of
     * triangles (`face_per_quad`) or `face` for all. */
    void strip(const int32_t *v, int32_t n, int32_t face, bool face_per_quad)
    {
        // Triangle j - 2 uses the points j - 2, j - 1 and j. With face_per_quad, j = 2 and 3 give
        // `face`, j = 4 and 5 give `face` + 1, and so on. Fewer than three indices give no
        // triangle.
        for (int32_t j = 2; j < n && !test.stop; ++j)
            select_triangle(&test, v[j - 2], v[j - 1], v[j], face_per_quad ? face + (j - 2) / 2 : face);
    }
    /* A ring of AROUND points from `first` as a zig-zag strip (a cap). */
    void cap(int32_t first, int32_t face)
    {
        // Indices are taken alternately from the two ends of the ring: first + 0, + 23, + 1, + 22
        // and so on, ending at + 12. The 24 points make 22 triangles that fill the disc without a
        // centre point.
        int32_t v[AROUND];
        for (int32_t k = 0, lo = 0, hi = AROUND - 1; k < AROUND; ++k)
            v[k] = first + ((k % 2 == 0) ? lo++ : hi--);
        strip(v, AROUND, face, false);
    }
    /* The side between two rings as one strip closing on itself. */
    void side(int32_t ring1, int32_t ring2, int32_t face)
    {
        int32_t v[2 * AROUND + 2];
        // k runs to AROUND inclusive and the modulo brings the last pair back to the first, which
        // closes the tube. The 50 indices give 48 triangles, so 24 faces numbered `face` to `face`
        // + 23.
        for (int32_t k = 0; k <= AROUND; ++k) {
            v[2 * k] = ring1 + k % AROUND;
            v[2 * k + 1] = ring2 + k % AROUND;
        }
        strip(v, 2 * AROUND + 2, face, true);
    }
};

/* The hit of a sphere or cylinder: the face, else the edge. */
void record_solid(tt_net_rendition *r, tt_object_header *item, const shell_test &t)
{
    if (t.face_hit)
        record_selection_hit(r, item, 0, 0, 0, t.face.depth, t.face.proximity, SELECTION_HIT_FACES, nullptr);
    else if (t.edge_hit || t.edge.vertex1 >= 0)
        record_selection_hit(r, item, 0, 0, 0, t.edge.depth, t.edge.proximity,
                             t.edge.face >= 0 ? SELECTION_HIT_FACES : SELECTION_HIT_EDGES, nullptr);
}

bool shows_faces_or_edges(const tt_net_rendition *r) { return (r->options->visibility & SOLID_VISIBLE_KINDS) != 0; }

} // namespace

void select_sphere(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_SPHERE || !rendition->transform || !rendition->options)
        return;
    if (!shows_faces_or_edges(rendition))
        return;
    auto *sphere = reinterpret_cast<tt_sphere *>(item);
    const float lo[3] = {sphere->centre[0] - sphere->radius, sphere->centre[1] - sphere->radius,
                         sphere->centre[2] - sphere->radius};
    const float hi[3] = {sphere->centre[0] + sphere->radius, sphere->centre[1] + sphere->radius,
                         sphere->centre[2] + sphere->radius};
    // The box comes from the radius alone, while a sphere with a basis takes its extent from the
    // basis vectors, so such a sphere is not culled here.
    if (!sphere->basis && culled(rendition, c, lo, hi))
        return;
    solid_run run(rendition, c);
    for (int32_t ring = 0; ring < SPHERE_RINGS; ++ring) {
        // Rings run from one pole to the other along the local y axis: ring 0 has s = 0 and k = 1,
        // ring 6 is the equator. At ring 0 the 24 points coincide, which keeps the indexing of all
        // rings alike.
        const double latitude = STEP * ring;
        const float s = static_cast<float>(std::sin(latitude)), k = static_cast<float>(std::cos(latitude));
        for (int32_t m = 0; m < AROUND; ++m) {
            const double longitude = STEP * m;
            const float local[3] = {s * static_cast<float>(std::cos(longitude)), k,
                                    s * static_cast<float>(std::sin(longitude))};
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = sphere->basis ? sphere->centre[i] + local[0] * sphere->basis[i] +
                                           local[1] * sphere->basis[3 + i] + local[2] * sphere->basis[6 + i]
                                     : sphere->centre[i] + sphere->radius * local[i];
            run.add(rendition, p);
        }
    }
    run.ready();
    for (int32_t band = 0; band + 1 < SPHERE_RINGS && !run.test.stop; ++band)
        for (int32_t m = 0; m < AROUND && !run.test.stop; ++m) {
            // The neighbour wraps, so m = 23 joins m = 0. Each quad goes in as a strip of four
            // points, both its triangles under one face number: 0 to 287 over the 12 bands.
            const int32_t n = (m + 1) % AROUND;
            const int32_t quad[4] = {band * AROUND + m, (band + 1) * AROUND + m, band * AROUND + n,
                                     (band + 1) * AROUND + n};
            run.strip(quad, 4, band * AROUND + m, false);
        }
    record_solid(rendition, item, run.test);
}

void select_cylinder(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_CYLINDER || !rendition->transform || !rendition->options)
        return;
    if (!shows_faces_or_edges(rendition))
        return;
    auto *cylinder = reinterpret_cast<tt_cylinder *>(item);
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        // The box of both end centres widened by the radius on each axis: ends at x = 0 and x = 10
        // with radius 2 give -2 to 12.
        lo[i] = std::fmin(cylinder->first[i], cylinder->second[i]) - cylinder->radius;
        hi[i] = std::fmax(cylinder->first[i], cylinder->second[i]) + cylinder->radius;
    }
    if (culled(rendition, c, lo, hi))
        return;
    solid_run run(rendition, c);
    for (int end = 0; end < 2; ++end) {
        const float *centre = end == 0 ? cylinder->first : cylinder->second;
        for (int32_t m = 0; m < AROUND; ++m) {
            const float cs = static_cast<float>(std::cos(STEP * m)), sn = static_cast<float>(std::sin(STEP * m));
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = centre[i] + cs * cylinder->basis_u[i] + sn * cylinder->basis_v[i];
            run.add(rendition, p);
        }
    }
    run.ready();
    // The first ring starts at point 0 and the second at AROUND. The sides take faces 0 to 23, the
    // caps 24 and 25.
    run.side(0, AROUND, 0);
    if ((cylinder->cap_mask & CAP_FIRST) && !run.test.stop)
        run.cap(0, AROUND);
    if ((cylinder->cap_mask & CAP_SECOND) && !run.test.stop)
        run.cap(AROUND, AROUND + 1);
    record_solid(rendition, item, run.test);
}

void select_polycylinder(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_POLYCYLINDER || !rendition->transform || !rendition->options)
        return;
    auto *y = reinterpret_cast<tt_polycylinder *>(item);
    // At least two points are needed for one segment. A positive radius_count is needed too,
    // because the radii are picked by a remainder.
    if (y->point_count < 2 || !y->points || !y->frames || !y->radii || y->radius_count <= 0)
        return;
    const tt_options_rendition *o = rendition->options;
    const uint32_t kinds = SELECTION_HIT_FACES | SELECTION_HIT_EDGES;
    const uint32_t selectable = o->selectability[0] & kinds;
    // Faces or edges must be selectable, and the same kind must be visible or selectable while
    // invisible.
    if (!(selectable & (o->visibility | o->selectability[2])))
        return;
    if (y->bounding.form != BOUNDING_UNSET && culled(rendition, c, y->bounding.cuboid.min, y->bounding.cuboid.max))
        return;
    solid_run run(rendition, c);
    for (int32_t j = 0; j < y->point_count; ++j) {
        // Radii repeat when there are fewer than points: with two radii, points 0, 2 and 4 take
        // the first.
        const float radius = y->radii[j % y->radius_count];
        const float *p = y->points + 3 * j;
        // Each point has six frame floats, u and then v, the axes of its ring.
        const float *u = y->frames + 6 * j;
        const float *v = u + 3;
        float angle = y->twist ? y->twist[j] : 0.0f;
        if (angle < 0.0f)
            angle += 360.0f;
        // The twist is in degrees and turns the start of the ring; -90 becomes 270 and then 1.5
        // pi.
        const double start = angle * M_PI / 180.0;
        for (int32_t k = 0; k < AROUND; ++k) {
            const float cs = static_cast<float>(std::cos(start + STEP * k));
            const float sn = static_cast<float>(std::sin(start + STEP * k));
            float q[3];
            for (int i = 0; i < 3; ++i)
                q[i] = p[i] + radius * (u[i] * cs + v[i] * sn);
            run.add(rendition, q);
        }
    }
    run.ready();
    // Segment j joins ring j to ring j + 1 and takes faces from j * 24 up, so four points give
    // faces 0 to 71 and caps 72 and 73.
    for (int32_t j = 0; j + 1 < y->point_count && !run.test.stop; ++j)
        run.side(j * AROUND, (j + 1) * AROUND, j * AROUND);
    // A closed loop has no free ends, so its cap bits are ignored.
    if (!(y->cap_mask & CAP_CLOSED_LOOP)) {
        const int32_t caps = (y->point_count - 1) * AROUND;
        if ((y->cap_mask & CAP_FIRST) && !run.test.stop)
            run.cap(0, caps);
        if ((y->cap_mask & CAP_SECOND) && !run.test.stop)
            run.cap((y->point_count - 1) * AROUND, caps + 1);
    }
    const shell_test &t = run.test;
    // Dividing a tessellation index by AROUND gives the polycylinder point it came from: index 50
    // belongs to point 2. Only face hits are recorded here.
    if (t.face_hit)
        record_selection_hit(rendition, item, t.face.vertex1 / AROUND, t.face.vertex2 / AROUND, -1, t.face.depth,
                             t.face.proximity, SELECTION_HIT_FACES, nullptr);
}
