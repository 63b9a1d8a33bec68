// Benchmarks of the face triangulator on zig-zag polygons of 10,000,
// 100,000 and 1,000,000 points, and on combs. Reports the time per point.
//
// Zigzag: the outline runs up in a zig-zag (x alternating between 1 and
// 1.5, one point per unit of height) and comes back down a straight side;
// every zig-zag point is a reflex or convex regular vertex of the sweep.
// Comb: teeth pointing up from a straight base (x advancing, height
// alternating between 1 and 2 with a little jitter), so every valley splits
// a region and every tip closes one: the active list grows with the teeth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "geometry/face_triangulator.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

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

void count_triangle(void *data, int32_t, int32_t, int32_t, int32_t) { ++*static_cast<int64_t *>(data); }

void run(benchmark::State &state, const polygon &p)
{
    TC_Reset_System();
    TC_Open_Segment("/bench");
    int64_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        int32_t result = triangulate_face_by_index(p.face.data(), p.points.data(), nullptr,
                                                   p.face.data() + p.face.size(), count_triangle, &triangles);
        benchmark::DoNotOptimize(result);
    }
    const double points = static_cast<double>(p.face[0]);
    state.counters["triangles"] = static_cast<double>(triangles);
    // Seconds per point (shown with an SI prefix: "300n" is 300 ns).
    state.counters["per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    TC_Reset_System();
}

void BM_TriangulateZigzag(benchmark::State &state) { run(state, zigzag(static_cast<int32_t>(state.range(0)))); }
void BM_TriangulateComb(benchmark::State &state) { run(state, comb(static_cast<int32_t>(state.range(0)))); }

} // namespace

BENCHMARK(BM_TriangulateZigzag)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateComb)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
