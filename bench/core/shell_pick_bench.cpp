// shell_pick_bench.cpp - picking the 1M-triangle bench shell
// (sphere_grid.h, make_sphere_grid(709): 1,002,528 triangles) inserted
// under a 512 x 512 image-target display of the OpenGL driver, with faces
// selectable on "v": 1,000 points drawn with a fixed seed over the shell's
// screen extent, each picked through TC_Compute_Selection.
//
// Rows:
//   - pick_structure: the shell test with its pick structure (device
//     points and a grid of triangle boxes), the structure dropped first so
//     that its build is counted in and amortised over the 1,000 picks;
//     counters: microseconds per pick, the build alone in milliseconds;
//   - before both, one plain pick builds the shell's own edge table (the
//     face test takes only real edges of the shell), timed on its own;
//   - pick_structure_kept: the same 1,000 picks again, structure kept;
//   - pick_floor: 1,000 picks where the shell is not (entry, walk, hits);
//   - plain: the plain shell test (every point transformed, every strip
//     measured) on the first 20 of the same points, microseconds per pick.
// Both rows print a hash of the hits they found (item, offsets) over the
// picks they made; "agree" is 1 when the structure's hits on the plain
// row's picks equal the plain hits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

struct pick_scene {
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
        TC_Set_Camera_By_Volume("orthographic", -1.1, 1.1, -1.1, 1.1);
        TC_Set_Selectability("faces=v");
        TC_Set_Visibility("faces = on, edges = off, lines = off, markers = off");
        TC_Open_Segment("shell");
        const bench_shell mesh = make_sphere_grid(709);
        TC_Insert_Shell(mesh.point_count, mesh.points.data(), static_cast<int32_t>(mesh.faces.size()),
                        mesh.faces.data());
        TC_Close_Segment();
        TC_Close_Segment();
        ready = find_started_driver(kDisplay) != nullptr;
        TC_Update_Display();
        // The shell's screen extent: the unit sphere (radius within 1 %)
        // in a camera field of 2.2.
        std::mt19937 random(20261214);
        std::uniform_real_distribution<double> at(-1.0 / 1.1, 1.0 / 1.1);
        for (int i = 0; i < kPicks; ++i)
            points.emplace_back(at(random), at(random));
    }
};

pick_scene &scene()
{
    static pick_scene s;
    return s;
}

/* The shell's first pick, plain: it builds the shell's own edge table
 * (face edges must be real edges), which every later pick, with or
 * without a structure, shares. Timed on its own. */
double first_plain_pick_seconds()
{
    static const double seconds = [] {
        set_shell_pick_structures(false);
        const auto start = bench_clock::now();
        TC_Compute_Selection(kDisplay, "", "v", scene().points[0].first, scene().points[0].second);
        const double s = std::chrono::duration<double>(bench_clock::now() - start).count();
        set_shell_pick_structures(true);
        return s;
    }();
    return seconds;
}

/* Picks the first `count` points; answers the hash of the hits. */
uint64_t pick(int count, int *found)
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](int64_t v) {
        for (int i = 0; i < 8; ++i)
            hash = (hash ^ static_cast<uint8_t>(v >> (8 * i))) * 1099511628211ull;
    };
    *found = 0;
    for (int i = 0; i < count; ++i) {
        const auto &p = scene().points[static_cast<size_t>(i)];
        TC_Key key = -1;
        int32_t o[3] = {-1, -1, -1};
        if (TC_Compute_Selection(kDisplay, "", "v", p.first, p.second) > 0) {
            TC_Show_Selection_Element(&key, &o[0], &o[1], &o[2]);
            ++*found;
        }
        mix(key);
        mix(o[0]);
        mix(o[1]);
        mix(o[2]);
    }
    return hash;
}

void BM_pick_structure(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("no OpenGL image display");
        return;
    }
    const double first = first_plain_pick_seconds();
    int found = 0;
    uint64_t hash = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        set_shell_pick_structures(true);
        release_shell_pick_structures();
        const auto start = bench_clock::now();
        hash = pick(kPicks, &found);
        seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
    }
    const tt_shell_pick_statistics s = shell_pick_statistics();
    state.counters["us_per_pick"] = 1e6 * seconds / kPicks;
    state.counters["build_ms"] = 1e3 * s.last_build_seconds;
    state.counters["first_plain_pick_ms"] = 1e3 * first;
    state.counters["hits"] = found;
    state.counters["builds"] = static_cast<double>(s.builds);
    state.counters["reused"] = static_cast<double>(s.reused);
    state.counters["hash_low32"] = static_cast<double>(hash & 0xFFFFFFFFu);
    std::printf("pick_structure: %d picks, %d hits, %.2f us per pick (build %.1f ms counted in), hash %016llx; "
                "the shell's first plain pick (its edge table built) %.1f ms before\n",
                kPicks, found, 1e6 * seconds / kPicks, 1e3 * s.last_build_seconds,
                static_cast<unsigned long long>(hash), 1e3 * first);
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
        seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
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
        seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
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
        seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
    }
    state.counters["us_per_pick"] = 1e6 * seconds / kPicks;
    std::printf("floor: %.2f us per pick\n", 1e6 * seconds / kPicks);
}
BENCHMARK(BM_pick_floor)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_plain)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
