// Benchmark of TC_Compute_Optimized_Shell on the fixed-seed sphere grid
// (sphere_grid.h): welding a triangle soup (every triangle with its own
// three point copies, about 100,000 points for n = 130 and 600,000 for
// n = 317) back into a shell within a tolerance, and the skin and
// handedness passes over the grid's own shell (n = 317: 100,489 points,
// 200,704 triangles). Reported as points (or loops) per second; the hash
// covers the new face list and the point mapping.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sphere_grid.h"
#include "tolvar.h"

namespace {

uint64_t hash_words(const std::vector<int32_t> &a, int32_t n, uint64_t h = 1469598103934665603ull)
{
    for (int32_t i = 0; i < n; ++i)
        h = (h ^ static_cast<uint32_t>(a[static_cast<size_t>(i)])) * 1099511628211ull;
    return h;
}

/* The grid's triangles, each with three points of its own. */
bench_shell triangle_soup(const bench_shell &grid)
{
    bench_shell soup;
    soup.triangle_count = grid.triangle_count;
    for (size_t at = 0; at < grid.faces.size(); at += 4) {
        soup.faces.push_back(3);
        for (int k = 1; k <= 3; ++k) {
            const size_t p = 3 * static_cast<size_t>(grid.faces[at + k]);
            soup.points.insert(soup.points.end(), {grid.points[p], grid.points[p + 1], grid.points[p + 2]});
            soup.faces.push_back(soup.point_count++);
        }
    }
    return soup;
}

void run(benchmark::State &state, const bench_shell &s, const char *options, int64_t items)
{
    std::vector<float> points(s.points.size());
    std::vector<int32_t> faces(s.faces.size()), point_mapping(static_cast<size_t>(s.point_count)),
        face_mapping(s.faces.size() / 4 + 1);
    int32_t point_count = 0, length = 0;
    const int32_t face_length = static_cast<int32_t>(s.faces.size());
    for (auto _ : state) {
        TC_Compute_Optimized_Shell(s.point_count, s.points.data(), nullptr, face_length, s.faces.data(), options,
                                   &point_count, points.data(), &length, faces.data(), point_mapping.data(),
                                   face_mapping.data());
        benchmark::DoNotOptimize(faces.data());
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["points out"] = point_count;
    state.counters["hash"] = static_cast<double>(
        hash_words(point_mapping, s.point_count, hash_words(faces, length)) % 1000000007ull);
}

void BM_WeldTriangleSoup(benchmark::State &state)
{
    TC_Reset_System();
    const bench_shell soup = triangle_soup(make_sphere_grid(static_cast<int>(state.range(0))));
    run(state, soup, "tolerance = 0.00001", soup.point_count);
}
BENCHMARK(BM_WeldTriangleSoup)->Arg(130)->Arg(317)->Unit(benchmark::kMillisecond);

void BM_SkinSphere(benchmark::State &state)
{
    TC_Reset_System();
    const bench_shell grid = make_sphere_grid(static_cast<int>(state.range(0)));
    run(state, grid, "skin", grid.triangle_count);
}
BENCHMARK(BM_SkinSphere)->Arg(317)->Unit(benchmark::kMillisecond);

void BM_FixHandednessSphere(benchmark::State &state)
{
    TC_Reset_System();
    bench_shell grid = make_sphere_grid(static_cast<int>(state.range(0)));
    // Every seventh triangle turned round.
    for (size_t at = 0, t = 0; at < grid.faces.size(); at += 4, ++t)
        if (t % 7 == 0)
            std::swap(grid.faces[at + 1], grid.faces[at + 2]);
    run(state, grid, "fix handedness", grid.triangle_count);
}
BENCHMARK(BM_FixHandednessSphere)->Arg(317)->Unit(benchmark::kMillisecond);

} // namespace
