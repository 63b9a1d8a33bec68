// shell_pick_bench.cpp - picking the 1M-triangle bench shell
// (sphere_grid.h, make_sphere_grid(709): 1,002,528 triangles) inserted
// under a 512 x 512 image-target display of the OpenGL driver, with faces
// selectable on "v": 1,000 points drawn with a fixed seed over the shell's
// screen extent, each picked through TC_Compute_Selection, against a k-d
// tree of a widely used open-source scene graph (OpenSceneGraph's
// osg::KdTreeBuilder and its line-segment intersector, a benchmark-only
// reference) over the same triangles, picked along the same rays in the
// same run.
//
// Rows:
//   - first_pick (first, so that it meets the shell as the draw left it):
//     ours: the shell's first pick (whatever it builds counted in), the
//     pick structure's build alone, then the 1,000 later picks with the
//     structure kept; the reference: its k-d tree's build, its first pick
//     (build + pick), its 1,000 later picks; the ratios ours/reference
//     (below 1: ours is faster). Both print a hash of their hits: ours over
//     the hit count, key, offsets and window and world positions of each
//     pick (and the key-and-offsets hash of the rows below), the
//     reference's over the triangle and point it hit; "same triangle"
//     counts the picks whose face is the reference's triangle, and the
//     largest distance between the two hit points is given. The later
//     picks are compared like with like: the ratio is over the points
//     where the reference's ray meets the shell, where both answer the
//     triangle under the point. Off the shell the two do different work
//     (ours, with the display's selection proximity, looks for the
//     nearest face; the ray finds nothing), so those picks are timed and
//     printed apart, with no ratio;
//   - pick_structure: the shell test with its pick structure, the
//     structure dropped first so that its build is counted in and
//     amortised over the 1,000 picks; counters: microseconds per pick, the
//     build alone in milliseconds;
//   - pick_structure_kept: the same 1,000 picks again, structure kept;
//   - pick_floor: 1,000 picks where the shell is not (entry, walk, hits);
//   - plain: the plain shell test (every point transformed, every strip
//     measured) on the first 20 of the same points, microseconds per pick.
// The rows print a hash of the hits they found (item, offsets) over the
// picks they made; "agree" is 1 when the structure's hits on the plain
// row's picks equal the plain hits. Without the reference installed the
// first row says so and reports ours alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if TOLVAR_BENCH_OSG
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/KdTree>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#endif

#include "bench/core/sphere_grid.h"
#include "queries/selection_shells.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int32_t kSize = 512;
constexpr const char *kDisplay = "?driver/opengl/pick";
constexpr int kPicks = 1000;
constexpr int kPlainPicks = 20;
/* Half the camera's field: window coordinates -1..1 span world -1.1..1.1. */
constexpr double kField = 1.1;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

struct fnv_hash {
    uint64_t value = 1469598103934665603ull;

    void mix(int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            value = (value ^ static_cast<uint8_t>(v >> (8 * i))) * 1099511628211ull;
    }
    void mix_float(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
};

struct pick_scene {
    bench_shell mesh;
    std::vector<std::pair<double, double>> points;
    bool ready = false;

    pick_scene()
    {
        TC_Reset_System();
        std::vector<uint8_t> white(static_cast<size_t>(kSize) * kSize * 4, 255);
        TC_Open_Segment("/bench images");
        const TC_Key image = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", kSize, kSize, white.data());
        TC_Close_Segment();
        TC_Open_Segment(kDisplay);
        char text[200];
        std::snprintf(text, sizeof text,
                      "use window id = %d, debug = 1048576, no border, no update interrupts, "
                      "selection proximity = 0.5",
                      static_cast<int>(image));
        TC_Set_Driver_Options(text);
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("orthographic", -kField, kField, -kField, kField);
        TC_Set_Selectability("faces=v");
        TC_Set_Visibility("faces = on, edges = off, lines = off, markers = off");
        TC_Open_Segment("shell");
        mesh = make_sphere_grid(709);
        TC_Insert_Shell(mesh.point_count, mesh.points.data(), static_cast<int32_t>(mesh.faces.size()),
                        mesh.faces.data());
        TC_Close_Segment();
        TC_Close_Segment();
        ready = find_started_driver(kDisplay) != nullptr;
        TC_Update_Display();
        // The shell's screen extent: the unit sphere (radius within 1 %)
        // in a camera field of 2.2.
        std::mt19937 random(20261214);
        std::uniform_real_distribution<double> at(-1.0 / kField, 1.0 / kField);
        for (int i = 0; i < kPicks; ++i)
            points.emplace_back(at(random), at(random));
    }
};

pick_scene &scene()
{
    static pick_scene s;
    return s;
}

/* One pick's answer as the public entries give it. */
struct pick_answer {
    int32_t count = 0;
    TC_Key key = -1;
    int32_t offsets[3] = {-1, -1, -1};
    float window[3] = {}, world[3] = {};
};

pick_answer pick_one(double x, double y)
{
    pick_answer a;
    a.count = TC_Compute_Selection(kDisplay, "", "v", x, y);
    if (a.count > 0) {
        TC_Show_Selection_Element(&a.key, &a.offsets[0], &a.offsets[1], &a.offsets[2]);
        TC_Show_Selection_Position(&a.window[0], &a.window[1], &a.window[2], &a.world[0], &a.world[1], &a.world[2]);
    }
    return a;
}

/* The key-and-offsets hash the rows have always printed. */
void mix_element(fnv_hash *h, const pick_answer &a)
{
    h->mix(a.key);
    for (int32_t o : a.offsets)
        h->mix(o);
}

/* Everything a pick answers: count, element and positions. */
void mix_answer(fnv_hash *h, const pick_answer &a)
{
    h->mix(a.count);
    mix_element(h, a);
    for (int i = 0; i < 3; ++i) {
        h->mix_float(a.window[i]);
        h->mix_float(a.world[i]);
    }
}

/* Picks the first `count` points; answers the hash of the hits. */
uint64_t pick(int count, int *found)
{
    fnv_hash hash;
    *found = 0;
    for (int i = 0; i < count; ++i) {
        const auto &p = scene().points[static_cast<size_t>(i)];
        TC_Key key = -1;
        int32_t o[3] = {-1, -1, -1};
        if (TC_Compute_Selection(kDisplay, "", "v", p.first, p.second) > 0) {
            TC_Show_Selection_Element(&key, &o[0], &o[1], &o[2]);
            ++*found;
        }
        hash.mix(key);
        hash.mix(o[0]);
        hash.mix(o[1]);
        hash.mix(o[2]);
    }
    return hash.value;
}

#if TOLVAR_BENCH_OSG
/* The reference: the same points and triangles as one geometry; a pick
 * is a line segment through the scene along the view direction at the
 * pick's world x, y, its answer the first intersection. */
struct reference_scene {
    osg::ref_ptr<osg::Geode> geode;

    explicit reference_scene(const bench_shell &mesh)
    {
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(static_cast<unsigned>(mesh.point_count));
        for (int32_t i = 0; i < mesh.point_count; ++i)
            (*vertices)[static_cast<unsigned>(i)].set(mesh.points[3 * static_cast<size_t>(i)],
                                                      mesh.points[3 * static_cast<size_t>(i) + 1],
                                                      mesh.points[3 * static_cast<size_t>(i) + 2]);
        osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
        triangles->reserve(3 * static_cast<size_t>(mesh.triangle_count));
        for (size_t at = 0; at + 3 < mesh.faces.size(); at += 4)
            for (int k = 1; k <= 3; ++k)
                triangles->push_back(static_cast<unsigned>(mesh.faces[at + static_cast<size_t>(k)]));
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices.get());
        geometry->addPrimitiveSet(triangles.get());
        geode = new osg::Geode;
        geode->addDrawable(geometry.get());
    }

    void build()
    {
        osg::ref_ptr<osg::KdTreeBuilder> builder = new osg::KdTreeBuilder;
        geode->accept(*builder);
    }

    /* The triangle hit (-1 for none) and the point. */
    int32_t pick(double x, double y, osg::Vec3d *point)
    {
        // The camera looks from -z towards +z.
        const double wx = kField * x, wy = kField * y;
        osg::ref_ptr<osgUtil::LineSegmentIntersector> line =
            new osgUtil::LineSegmentIntersector(osg::Vec3d(wx, wy, -10.0), osg::Vec3d(wx, wy, 10.0));
        osgUtil::IntersectionVisitor visitor(line.get());
        geode->accept(visitor);
        if (!line->containsIntersections())
            return -1;
        const osgUtil::LineSegmentIntersector::Intersection &first = line->getFirstIntersection();
        *point = first.getWorldIntersectPoint();
        return static_cast<int32_t>(first.primitiveIndex);
    }
};
#endif

/* The shell's first pick as the draw left it, then the later picks with
 * the structure kept; the reference's build, first pick and later picks
 * in the same run. */
void BM_first_pick(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    const auto &points = scene().points;
    double first = 0.0, later = 0.0;
    std::vector<pick_answer> answers(static_cast<size_t>(kPicks));
    // Each later pick's seconds, to split them by where the point lies.
    std::vector<double> each(points.size(), 0.0);
    for (auto _ : state) {
        set_shell_pick_structures(true);
        auto start = bench_clock::now();
        answers[0] = pick_one(points[0].first, points[0].second);
        first = seconds_since(start);
        for (size_t i = 1; i < points.size(); ++i) {
            start = bench_clock::now();
            answers[i] = pick_one(points[i].first, points[i].second);
            each[i] = seconds_since(start);
        }
        later = 0.0;
        for (size_t i = 1; i < points.size(); ++i)
            later += each[i];
        later /= kPicks - 1;
    }
    const double build = shell_pick_statistics().last_build_seconds;
    fnv_hash full, element;
    int found = 0;
    for (const pick_answer &a : answers) {
        mix_answer(&full, a);
        mix_element(&element, a);
        found += a.count > 0;
    }
    state.counters["first_pick_ms"] = 1e3 * first;
    state.counters["build_ms"] = 1e3 * build;
    state.counters["later_us_per_pick"] = 1e6 * later;
    state.counters["hits"] = found;
    std::printf("ours: first pick %.1f ms (pick structure build %.1f ms), later picks %.2f us each, %d hits, "
                "hash %016llx (key and offsets %016llx)\n",
                1e3 * first, 1e3 * build, 1e6 * later, found, static_cast<unsigned long long>(full.value),
                static_cast<unsigned long long>(element.value));
#if TOLVAR_BENCH_OSG
    reference_scene reference(scene().mesh);
    osg::Vec3d point;
    auto start = bench_clock::now();
    reference.build();
    const double reference_build = seconds_since(start);
    std::vector<int32_t> hit(points.size(), -1);
    std::vector<osg::Vec3d> at(points.size());
    hit[0] = reference.pick(points[0].first, points[0].second, &at[0]);
    const double reference_first = seconds_since(start);
    std::vector<double> reference_each(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) {
        start = bench_clock::now();
        hit[i] = reference.pick(points[i].first, points[i].second, &at[i]);
        reference_each[i] = seconds_since(start);
    }
    // The later picks split by where the reference's ray went: on the
    // shell (like with like) and off it.
    double ours_on = 0.0, ours_off = 0.0, reference_on = 0.0, reference_off = 0.0;
    int on = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (hit[i] >= 0) {
            ours_on += each[i];
            reference_on += reference_each[i];
            ++on;
        } else {
            ours_off += each[i];
            reference_off += reference_each[i];
        }
    }
    const int off = kPicks - 1 - on;
    ours_on /= std::max(on, 1);
    reference_on /= std::max(on, 1);
    ours_off /= std::max(off, 1);
    reference_off /= std::max(off, 1);
    fnv_hash reference_hash;
    int reference_found = 0, same = 0;
    double apart = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        reference_hash.mix(hit[i]);
        if (hit[i] < 0)
            continue;
        ++reference_found;
        for (int k = 0; k < 3; ++k)
            reference_hash.mix_float(static_cast<float>(at[i][k]));
        const pick_answer &a = answers[i];
        if (a.count <= 0)
            continue;
        same += a.offsets[2] == hit[i];
        apart = std::max(apart, std::hypot(a.world[0] - at[i].x(), a.world[1] - at[i].y(), a.world[2] - at[i].z()));
    }
    state.counters["ref_first_pick_ms"] = 1e3 * reference_first;
    state.counters["ref_build_ms"] = 1e3 * reference_build;
    state.counters["ref_on_shell_us_per_pick"] = 1e6 * reference_on;
    state.counters["on_shell_us_per_pick"] = 1e6 * ours_on;
    state.counters["first_ratio"] = first / reference_first;
    state.counters["build_ratio"] = build / reference_build;
    state.counters["on_shell_ratio"] = ours_on / reference_on;
    state.counters["same_triangle"] = same;
    std::printf("reference k-d tree: first pick %.1f ms (build %.1f ms), %d hits, hash %016llx\n",
                1e3 * reference_first, 1e3 * reference_build, reference_found,
                static_cast<unsigned long long>(reference_hash.value));
    std::printf("later picks on the shell (%d, the triangle under the point): ours %.2f us, reference %.2f us\n", on,
                1e6 * ours_on, 1e6 * reference_on);
    std::printf("later picks off the shell (%d; ours looks for the nearest face within its proximity, the ray "
                "finds nothing): ours %.2f us, reference %.2f us\n",
                off, 1e6 * ours_off, 1e6 * reference_off);
    std::printf("ours/reference: first pick %.2f, build %.2f, later picks on the shell %.2f; same triangle in %d of "
                "%d picks, hit points at most %.2g apart\n",
                first / reference_first, build / reference_build, ours_on / reference_on, same, on + (hit[0] >= 0),
                apart);
#else
    std::printf("reference k-d tree: OpenSceneGraph is not installed (libopenscenegraph-dev); ours alone\n");
#endif
}
BENCHMARK(BM_first_pick)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_pick_structure(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    int found = 0;
    uint64_t hash = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        set_shell_pick_structures(true);
        release_shell_pick_structures();
        const auto start = bench_clock::now();
        hash = pick(kPicks, &found);
        seconds = seconds_since(start);
    }
    const tt_shell_pick_statistics s = shell_pick_statistics();
    state.counters["us_per_pick"] = 1e6 * seconds / kPicks;
    state.counters["build_ms"] = 1e3 * s.last_build_seconds;
    state.counters["hits"] = found;
    state.counters["builds"] = static_cast<double>(s.builds);
    state.counters["reused"] = static_cast<double>(s.reused);
    state.counters["hash_low32"] = static_cast<double>(hash & 0xFFFFFFFFu);
    std::printf("pick_structure: %d picks, %d hits, %.2f us per pick (build %.1f ms counted in), hash %016llx\n",
                kPicks, found, 1e6 * seconds / kPicks, 1e3 * s.last_build_seconds,
                static_cast<unsigned long long>(hash));
}
BENCHMARK(BM_pick_structure)->Iterations(1)->Unit(benchmark::kMillisecond);

/* The same picks again with the structure kept: the pick alone. */
void BM_pick_structure_kept(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    int found = 0;
    uint64_t hash = 0;
    double seconds = 0.0;
    const int64_t builds = shell_pick_statistics().builds;
    for (auto _ : state) {
        const auto start = bench_clock::now();
        hash = pick(kPicks, &found);
        seconds = seconds_since(start);
    }
    state.counters["us_per_pick"] = 1e6 * seconds / kPicks;
    state.counters["rebuilt"] = static_cast<double>(shell_pick_statistics().builds - builds);
    std::printf("pick_structure_kept: %.2f us per pick, hash %016llx\n", 1e6 * seconds / kPicks,
                static_cast<unsigned long long>(hash));
}
BENCHMARK(BM_pick_structure_kept)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_plain(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    int found = 0;
    uint64_t hash = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        set_shell_pick_structures(false);
        const auto start = bench_clock::now();
        hash = pick(kPlainPicks, &found);
        seconds = seconds_since(start);
        set_shell_pick_structures(true);
    }
    int found_structured = 0;
    const uint64_t structured = pick(kPlainPicks, &found_structured);
    state.counters["us_per_pick"] = 1e6 * seconds / kPlainPicks;
    state.counters["agree"] = structured == hash ? 1 : 0;
    std::printf("plain: %d picks, %d hits, %.2f us per pick, hash %016llx, structure's hash %016llx\n", kPlainPicks,
                found, 1e6 * seconds / kPlainPicks, static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(structured));
}
/* The floor: the same number of picks in a corner of the window that the
 * shell does not reach (the entry, the walk and the hit list alone). */
void BM_pick_floor(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = bench_clock::now();
        for (int i = 0; i < kPicks; ++i)
            TC_Compute_Selection(kDisplay, "", "v", 0.99, 0.99);
        seconds = seconds_since(start);
    }
    state.counters["us_per_pick"] = 1e6 * seconds / kPicks;
    std::printf("floor: %.2f us per pick\n", 1e6 * seconds / kPicks);
}
BENCHMARK(BM_pick_floor)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_plain)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
