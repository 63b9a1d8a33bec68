// Benchmark of the triangle-strip generator on the shell of the 709 x 709
// sphere grid (1,002,528 triangles, shuffled, fixed seed) and two smaller grids: the time to
// build its strips from the face list, reported as triangles per second,
// and the strips' size as vertex indices per triangle (3 for a triangle
// list; a long strip approaches 1). The hash covers every strip, so two
// implementations can be seen to give the same strips.
#include <benchmark/benchmark.h>

#include "database/geometry_records.h"
#include "geometry/shell.h"
#include "geometry/tristrip_builder.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "sphere_grid.h"
#include "tolvar.h"

namespace {

uint64_t hash_strips(const tt_tristrip *chain)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](int32_t v) { h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull; };
    for (; chain; chain = chain->next) {
        for (int32_t s = 0; s < chain->strip_count; ++s)
            mix(chain->lengths[s]);
        for (int32_t k = 0; k < chain->vertex_entry_count; ++k)
            mix(chain->vertex_indices[k]);
    }
    return h;
}

void BM_BuildSphereStrips(benchmark::State &state)
{
    const bench_shell grid = make_sphere_grid(static_cast<int>(state.range(0)));
    TC_Reset_System();
    TC_Open_Segment("/bench");
    TC_Key key = TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                                  grid.faces.data());
    auto *shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    int64_t indices = 0, strips = 0;
    uint64_t hash = 0;
    // One build first: the pool then holds the pages the working records
    // need, as it does in a program that strips shells as it draws, so the
    // rounds measure the generator rather than the first touch of memory.
    shell_build_tristrips(shell, 0xFF, false);
    release_tristrip_sets(shell->strip_chain);
    shell->strip_chain = nullptr;
    for (auto _ : state) {
        // Every round builds from the same face list with the same seed.
        _TOLVAR->pivot_counter = INITIAL_PIVOT_COUNTER;
        shell_build_tristrips(shell, 0xFF, false);
        state.PauseTiming();
        indices = strips = 0;
        for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
            indices += set->vertex_entry_count;
            strips += set->strip_count;
        }
        hash = hash_strips(shell->strip_chain);
        release_tristrip_sets(shell->strip_chain);
        shell->strip_chain = nullptr;
        state.ResumeTiming();
    }
    state.counters["triangles"] = grid.triangle_count;
    state.counters["triangles_per_second"] =
        benchmark::Counter(static_cast<double>(grid.triangle_count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["indices_per_triangle"] = static_cast<double>(indices) / grid.triangle_count;
    state.counters["strips"] = static_cast<double>(strips);
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    TC_Reset_System();
}
// 709: the 1M-triangle shell; the smaller grids show the cost per
// triangle staying flat as the shell grows.
BENCHMARK(BM_BuildSphereStrips)->Arg(100)->Arg(300)->Arg(709)->Unit(benchmark::kMillisecond);

} // namespace
