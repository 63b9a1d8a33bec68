// Benchmarks of the face triangulator on zig-zag polygons of 10,000,
// 100,000 and 1,000,000 points, and on combs, each against the GLU
// tessellator on the same polygon in the same iteration.
//
// Zigzag: the outline runs up in a zig-zag (x alternating between 1 and
// 1.5, one point per unit of height) and comes back down a straight side;
// every zig-zag point is a reflex or convex regular vertex of the sweep.
// Comb: teeth pointing up from a straight base (x advancing, height
// alternating between 1 and 2 with a little jitter), so every valley splits
// a region and every tip closes one: the active list grows with the teeth.
// The jitter sorts the valleys (and then the tips) in random order across
// the width, so each valley is placed among up to half the points' worth
// of boundaries with no locality from one to the next. (GLU's time grows
// linearly here and quadratically on the zig-zag, as a sweep across the
// width rather than up the height would.)
//
// Counters: "first_ms" is our first call on the thread (it makes the
// working memory later calls reuse), the time and "ratio" are our later
// calls; "ratio" is our time over GLU's in the iterations where both ran
// (below 1 is ahead), "glu_ms" GLU's mean time, "hash" the low 32 bits of an FNV-1a
// hash of our triangle index list (it must not change when only the speed
// does), "triangles" our triangle count and "glu_triangles" GLU's.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/face_triangulator.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using bench_clock = std::chrono::steady_clock;

struct polygon {
    std::vector<float> points;
    std::vector<int32_t> face;
};

polygon zigzag(int32_t n)
{
    polygon p;
    int32_t teeth = n - 2;
    for (int32_t i = 0; i < teeth; ++i)
        p.points.insert(p.points.end(), {i % 2 ? 1.5f : 1.0f, static_cast<float>(i), 0.0f});
    p.points.insert(p.points.end(), {0.0f, static_cast<float>(teeth) - 0.5f, 0.0f, 0.0f, 0.5f, 0.0f});
    p.face.push_back(n);
    for (int32_t i = 0; i < n; ++i)
        p.face.push_back(i);
    return p;
}

polygon comb(int32_t n)
{
    polygon p;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(0.0f, 0.1f);
    int32_t teeth = n - 2;
    p.points.insert(p.points.end(), {0.0f, 0.0f, 0.0f, static_cast<float>(teeth), 0.05f, 0.0f});
    for (int32_t i = teeth - 1; i >= 0; --i)
        p.points.insert(p.points.end(), {static_cast<float>(i), (i % 2 ? 2.0f : 1.0f) + jitter(rng), 0.0f});
    p.face.push_back(n);
    for (int32_t i = 0; i < n; ++i)
        p.face.push_back(i);
    return p;
}

/* Our triangles: their count and an FNV-1a hash of the index list. */
struct triangle_hash {
    int64_t triangles = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
};

void hash_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    auto *h = static_cast<triangle_hash *>(data);
    ++h->triangles;
    for (int32_t i : {a, b, c}) {
        uint32_t u = static_cast<uint32_t>(i);
        for (int k = 0; k < 4; ++k) {
            h->hash ^= (u >> (8 * k)) & 0xFFu;
            h->hash *= 0x100000001b3ull;
        }
    }
}

/* ---- the GLU reference ---- */

struct glu_sink {
    int64_t vertices = 0;
    int32_t errors = 0;
    std::vector<double> *made = nullptr;
};

void GLAPIENTRY glu_begin(GLenum, void *) {}
void GLAPIENTRY glu_vertex(void *vertex, void *data)
{
    benchmark::DoNotOptimize(vertex);
    ++static_cast<glu_sink *>(data)->vertices;
}
void GLAPIENTRY glu_end(void *) {}
// With an edge-flag callback GLU reports separate triangles only, as ours does.
void GLAPIENTRY glu_edge_flag(GLboolean, void *) {}
void GLAPIENTRY glu_error(GLenum, void *data) { ++static_cast<glu_sink *>(data)->errors; }
void GLAPIENTRY glu_combine(GLdouble coords[3], void *[4], GLfloat[4], void **out, void *data)
{
    // Crossings never happen on these simple polygons; a made vertex is
    // still answered with a point of its own, as GLU requires.
    auto *sink = static_cast<glu_sink *>(data);
    sink->made->insert(sink->made->end(), coords, coords + 3);
    *out = coords;
}

using glu_callback = void(GLAPIENTRY *)();

struct glu_reference {
    GLUtesselator *tess = gluNewTess();
    std::vector<double> coords;
    std::vector<double> made;

    explicit glu_reference(const polygon &p)
    {
        coords.reserve(p.points.size());
        for (float f : p.points)
            coords.push_back(f);
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<glu_callback>(glu_begin));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<glu_callback>(glu_vertex));
        gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<glu_callback>(glu_end));
        gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<glu_callback>(glu_edge_flag));
        gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<glu_callback>(glu_error));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<glu_callback>(glu_combine));
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    }
    ~glu_reference() { gluDeleteTess(tess); }
    glu_reference(const glu_reference &) = delete;
    glu_reference &operator=(const glu_reference &) = delete;

    /* Triangulates the polygon; answers the number of triangles. */
    int64_t run(const polygon &p)
    {
        glu_sink sink;
        made.clear();
        sink.made = &made;
        gluTessBeginPolygon(tess, &sink);
        gluTessBeginContour(tess);
        for (int32_t k = 1; k <= p.face[0]; ++k) {
            double *at = coords.data() + 3 * static_cast<size_t>(p.face[static_cast<size_t>(k)]);
            gluTessVertex(tess, at, at);
        }
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        return sink.errors ? -1 : sink.vertices / 3;
    }
};

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

/* `glu_runs` false leaves the reference out: GLU's sweep is quadratic on
 * the zig-zag (0.3 s at 10,000 points, over two minutes at 100,000 here),
 * so a million points would take hours. */
void run(benchmark::State &state, const polygon &p, bool glu_runs)
{
    TC_Reset_System();
    TC_Open_Segment("/bench");
    glu_reference glu(p);
    triangle_hash out;
    int64_t glu_triangles = 0, glu_count = 0, ours_count = 0;
    double ours_seconds = 0, glu_seconds = 0, paired_ours = 0;
    // The first call on a thread makes the working memory that later calls
    // reuse: it is timed on its own ("first_ms"), the iterations are the
    // later calls.
    {
        triangle_hash first;
        _TOLVAR->pivot_counter = 1;
        const bench_clock::time_point start = bench_clock::now();
        triangulate_face_by_index(p.face.data(), p.points.data(), nullptr, p.face.data() + p.face.size(),
                                  hash_triangle, &first);
        state.counters["first_ms"] = seconds_since(start) * 1e3;
    }
    for (auto _ : state) {
        out = triangle_hash{};
        // The sort's pivots come from the world's seed and order the runs
        // at equal heights: the same seed each time keeps the hash stable.
        _TOLVAR->pivot_counter = 1;
        bench_clock::time_point start = bench_clock::now();
        int32_t result = triangulate_face_by_index(p.face.data(), p.points.data(), nullptr,
                                                   p.face.data() + p.face.size(), hash_triangle, &out);
        const double ours = seconds_since(start);
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(ours);
        ours_seconds += ours;
        ++ours_count;
        // The reference runs in the same iteration, as long as it has
        // taken less than two seconds in all (then once more at most).
        if (glu_runs && glu_seconds < 2.0) {
            start = bench_clock::now();
            glu_triangles = glu.run(p);
            glu_seconds += seconds_since(start);
            paired_ours += ours;
            ++glu_count;
        }
    }
    const double points = static_cast<double>(p.face[0]);
    state.counters["triangles"] = static_cast<double>(out.triangles);
    state.counters["hash"] = static_cast<double>(out.hash & 0xFFFFFFFFu);
    state.counters["ns_per_point"] = ours_seconds * 1e9 / (static_cast<double>(ours_count) * points);
    if (glu_count) {
        state.counters["glu_triangles"] = static_cast<double>(glu_triangles);
        state.counters["glu_ms"] = glu_seconds * 1e3 / static_cast<double>(glu_count);
        state.counters["ratio"] = paired_ours / glu_seconds;
    } else {
        state.SetLabel("GLU left out: quadratic here");
    }
    TC_Reset_System();
}

void BM_TriangulateZigzag(benchmark::State &state)
{
    run(state, zigzag(static_cast<int32_t>(state.range(0))), state.range(0) < 1000000);
}
void BM_TriangulateComb(benchmark::State &state) { run(state, comb(static_cast<int32_t>(state.range(0))), true); }

} // namespace

BENCHMARK(BM_TriangulateZigzag)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateComb)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
