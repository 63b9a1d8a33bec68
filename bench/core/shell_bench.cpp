// Benchmarks of shell insertion: one shell of the 709 x 709 sphere grid
// (1,002,528 triangles, shuffled, fixed seed). Reports the time per
// triangle, the bytes the shell holds per triangle (measured as the pool's
// heap growth over one insertion), and their ratio to the bytes of the
// point and face arrays given (the target is at most 2).
#include <benchmark/benchmark.h>

#include "database/geometry_records.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "sphere_grid.h"
#include "tolvar.h"

namespace {

/* Heap bytes the pool holds, headers included. */
double pool_heap_bytes() { return static_cast<double>(pool_statistics(&_TOLVAR->memory_pool).heap_bytes); }

void BM_InsertSphereShell(benchmark::State &state)
{
    const bench_shell grid = make_sphere_grid(709);
    TC_Reset_System();
    TC_Open_Segment("/bench");
    const int32_t length = static_cast<int32_t>(grid.faces.size());
    // What one shell holds: the pool's heap growth over one insertion (the
    // record, its aligned point block, its face list, block headers).
    double before = pool_heap_bytes();
    TC_Key first = TC_KInsert_Shell(grid.point_count, grid.points.data(), length, grid.faces.data());
    const double bytes = pool_heap_bytes() - before;
    TC_Delete_By_Key(first);
    TC_Flush_Geometry("/bench");
    uint64_t hash = 0;
    for (auto _ : state) {
        TC_Key key = TC_KInsert_Shell(grid.point_count, grid.points.data(), length, grid.faces.data());
        state.PauseTiming();
        auto *shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
        hash = static_cast<uint64_t>(shell->face_count) * 31 + static_cast<uint64_t>(shell->face_list[4 * 1000 + 1]);
        TC_Delete_By_Key(key);
        TC_Flush_Geometry("/bench");
        state.ResumeTiming();
    }
    double given = static_cast<double>(grid.points.size()) * 4 + static_cast<double>(grid.faces.size()) * 4;
    state.counters["triangles"] = grid.triangle_count;
    state.counters["ns_per_triangle"] =
        benchmark::Counter(static_cast<double>(grid.triangle_count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["record_bytes_per_triangle"] = bytes / grid.triangle_count;
    state.counters["record_to_given_ratio"] = bytes / given;
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    TC_Reset_System();
}
BENCHMARK(BM_InsertSphereShell)->Unit(benchmark::kMillisecond);

} // namespace
