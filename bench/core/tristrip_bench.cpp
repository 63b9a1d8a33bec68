// Benchmark of the triangle-strip generator against a reference stripifier
// (meshoptimizer's vertex-cache order followed by its stripify, the usual
// way to get strips from that library) on the bench meshes of sphere_grid.h:
// the 1M-triangle sphere grid (709 x 709 points, 1,002,528 triangles) in
// grid order, shuffled, with a fifth of its edges flipped, and flipped and
// shuffled; smaller grids show the cost per triangle as the shell grows.
//
// Two kinds of figures, each paired with the reference in the same run:
//   - BM_LaterBuilds: builds in a process that has built before, the way a
//     program strips shell after shell; ours and the reference alternate.
//   - BM_FirstBuild: the first build in a fresh process (this program run
//     again as BM_FirstBuildChild, which makes the mesh, inserts the shell,
//     computes its face planes, then builds), followed by a second build in
//     that process, so first/later is a paired ratio; the reference's first
//     and second runs in a process of their own. The reference's output
//     buffers are made (and touched) before its timing starts; ours are
//     part of the build.
// Counters: M triangles/s of both, the ratio ours/reference (above 1: ours
// is faster), vertex indices per triangle of both (3 for a triangle list; a
// long strip approaches 1; the reference's count includes its restart
// markers), and a hash of each output, so two implementations can be seen
// to give the same strips.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "database/geometry_records.h"
#include "geometry/shell.h"
#include "geometry/shell_normals.h"
#include "geometry/tristrip_builder.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "sphere_grid.h"
#include "tolvar.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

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

uint64_t hash_indices(const unsigned *v, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t k = 0; k < n; ++k)
        h = (h ^ v[k]) * 1099511628211ull;
    return h;
}

const bench_shell &mesh(int n, grid_form form)
{
    static std::map<std::pair<int, int>, bench_shell> made;
    auto key = std::make_pair(n, static_cast<int>(form));
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, make_sphere_grid(n, 26, form)).first;
    return found->second;
}

grid_form form_of(int64_t k) { return static_cast<grid_form>(k); }

const char *form_name(grid_form form)
{
    switch (form) {
    case grid_form::shuffled: return "shuffled";
    case grid_form::in_order: return "in order";
    case grid_form::irregular: return "irregular";
    case grid_form::irregular_shuffled: return "irregular shuffled";
    }
    return "";
}

/* Our generator on one shell of a fresh system record. */
struct ours {
    tt_shell *shell = nullptr;
    int64_t indices = 0;
    uint64_t hash = 0;

    explicit ours(const bench_shell &grid)
    {
        TC_Reset_System();
        TC_Open_Segment("/bench");
        TC_Key key = TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                                      grid.faces.data());
        shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
        // The face planes are the shell's own data, made once; the strip
        // figures measure the generator.
        compute_shell_normals(shell);
    }
    double build()
    {
        _TOLVAR->pivot_counter = INITIAL_PIVOT_COUNTER;
        auto start = bench_clock::now();
        shell_build_tristrips(shell, 0xFF, false);
        double t = seconds_since(start);
        indices = 0;
        for (const tt_tristrip *set = shell->strip_chain; set; set = set->next)
            indices += set->vertex_entry_count;
        hash = hash_strips(shell->strip_chain);
        release_tristrip_sets(shell->strip_chain);
        shell->strip_chain = nullptr;
        return t;
    }
};

/* The reference: vertex-cache order, then strips with restart markers. */
struct reference {
    std::vector<unsigned> triangles, ordered, strips;
    size_t vertices;
    size_t indices = 0;
    uint64_t hash = 0;

    explicit reference(const bench_shell &grid) : vertices(static_cast<size_t>(grid.point_count))
    {
        for (size_t k = 0; k < grid.faces.size(); k += 4)
            for (size_t j = 1; j <= 3; ++j)
                triangles.push_back(static_cast<unsigned>(grid.faces[k + j]));
        ordered.resize(triangles.size());
        strips.resize(meshopt_stripifyBound(triangles.size()));
    }
    double build()
    {
        auto start = bench_clock::now();
        meshopt_optimizeVertexCache(ordered.data(), triangles.data(), triangles.size(), vertices);
        indices = meshopt_stripify(strips.data(), ordered.data(), ordered.size(), vertices, ~0u);
        double t = seconds_since(start);
        hash = hash_indices(strips.data(), indices);
        return t;
    }
};

void put_counters(benchmark::State &state, const bench_shell &grid, double ours_seconds, double reference_seconds,
                  int64_t ours_indices, size_t reference_indices, uint64_t ours_hash, uint64_t reference_hash)
{
    const double triangles = grid.triangle_count;
    state.counters["triangles"] = triangles;
    state.counters["ours_Mtri_s"] = triangles / ours_seconds / 1e6;
    state.counters["ref_Mtri_s"] = triangles / reference_seconds / 1e6;
    state.counters["ours_over_ref"] = reference_seconds / ours_seconds;
    state.counters["ours_idx_tri"] = static_cast<double>(ours_indices) / triangles;
    state.counters["ref_idx_tri"] = static_cast<double>(reference_indices) / triangles;
    state.counters["ours_hash"] = static_cast<double>(ours_hash % 1000000007ull);
    state.counters["ref_hash"] = static_cast<double>(reference_hash % 1000000007ull);
}

void BM_LaterBuilds(benchmark::State &state)
{
    const bench_shell &grid = mesh(static_cast<int>(state.range(0)), form_of(state.range(1)));
    state.SetLabel(form_name(form_of(state.range(1))));
    ours o(grid);
    reference r(grid);
    // One build of each first: the process has built before.
    o.build();
    r.build();
    double ours_total = 0, reference_total = 0;
    for (auto _ : state) {
        double t = o.build();
        reference_total += r.build();
        ours_total += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    put_counters(state, grid, ours_total / n, reference_total / n, o.indices, r.indices, o.hash, r.hash);
    TC_Reset_System();
}

/* The environment word that makes a run of this program the child of
 * BM_FirstBuild: "<fd> <n> <form> <0 ours | 1 reference>". */
constexpr const char *CHILD_JOB = "TOLVAR_STRIP_FIRST_BUILD";

/* Runs BM_FirstBuildChild for one mesh in a fresh process (this program
 * started again, so no page of the parent is shared) and answers the four
 * doubles it wrote: first and second build time, indices, hash. */
std::vector<double> in_fresh_process(int n, int form, int which)
{
    std::vector<double> out(4, 0.0);
    int fd[2];
    if (pipe(fd) != 0)
        return out;
    pid_t child = fork();
    if (child == 0) {
        close(fd[0]);
        char job[64];
        std::snprintf(job, sizeof job, "%d %d %d %d", fd[1], n, form, which);
        setenv(CHILD_JOB, job, 1);
        if (FILE *quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        char filter[96];
        std::snprintf(filter, sizeof filter, "--benchmark_filter=^BM_FirstBuildChild/%d/%d/", n, form);
        execl("/proc/self/exe", "core_tristrip_bench", filter, static_cast<char *>(nullptr));
        _exit(1);
    }
    close(fd[1]);
    size_t got = 0, want = out.size() * sizeof(double);
    while (child > 0 && got < want) {
        ssize_t r = read(fd[0], reinterpret_cast<char *>(out.data()) + got, want - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(fd[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return out;
}

/* The child's work: the shell (or the reference's input) made, then one
 * timed first build and one timed second build, written to the parent. */
void BM_FirstBuildChild(benchmark::State &state)
{
    const char *job = std::getenv(CHILD_JOB);
    int fd = -1, n = 0, form = 0, which = 0;
    if (!job || std::sscanf(job, "%d %d %d %d", &fd, &n, &form, &which) != 4) {
        for (auto _ : state)
            state.SkipWithError("runs only as the child of BM_FirstBuild");
        return;
    }
    std::vector<double> values;
    const bench_shell grid = make_sphere_grid(n, 26, form_of(form));
    if (which == 0) {
        ours b(grid);
        double t1 = b.build();
        double t2 = b.build();
        values = {t1, t2, static_cast<double>(b.indices), static_cast<double>(b.hash % 1000000007ull)};
    } else {
        reference b(grid);
        double t1 = b.build();
        double t2 = b.build();
        values = {t1, t2, static_cast<double>(b.indices), static_cast<double>(b.hash % 1000000007ull)};
    }
    ssize_t written = write(fd, values.data(), values.size() * sizeof(double));
    _exit(written == static_cast<ssize_t>(values.size() * sizeof(double)) ? 0 : 1);
}

void BM_FirstBuild(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0)), form = static_cast<int>(state.range(1));
    const bench_shell &grid = mesh(n, form_of(form));
    state.SetLabel(form_name(form_of(form)));
    double first = 0, later = 0, reference_first = 0, reference_later = 0, indices = 0, reference_indices = 0,
           hash = 0, reference_hash = 0;
    for (auto _ : state) {
        std::vector<double> o = in_fresh_process(n, form, 0);
        std::vector<double> r = in_fresh_process(n, form, 1);
        if (o[0] <= 0 || r[0] <= 0) {
            state.SkipWithError("the child process gave no figures");
            return;
        }
        state.SetIterationTime(o[0]);
        first += o[0];
        later += o[1];
        reference_first += r[0];
        reference_later += r[1];
        indices = o[2];
        hash = o[3];
        reference_indices = r[2];
        reference_hash = r[3];
    }
    const double iterations = static_cast<double>(state.iterations()), triangles = grid.triangle_count;
    state.counters["triangles"] = triangles;
    state.counters["first_Mtri_s"] = triangles / (first / iterations) / 1e6;
    state.counters["later_Mtri_s"] = triangles / (later / iterations) / 1e6;
    state.counters["first_over_later"] = first / later;
    state.counters["ref_first_Mtri_s"] = triangles / (reference_first / iterations) / 1e6;
    state.counters["ref_later_Mtri_s"] = triangles / (reference_later / iterations) / 1e6;
    state.counters["first_ours_over_ref"] = reference_first / first;
    state.counters["ours_idx_tri"] = indices / triangles;
    state.counters["ref_idx_tri"] = reference_indices / triangles;
    state.counters["ours_hash"] = hash;
    state.counters["ref_hash"] = reference_hash;
}

void meshes(benchmark::internal::Benchmark *b)
{
    for (int form = 0; form < 4; ++form)
        b->Args({709, form});
    b->Args({100, 0})->Args({300, 0});
}

BENCHMARK(BM_LaterBuilds)->Apply(meshes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBuild)->Apply(meshes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBuildChild)->Apply(meshes)->Iterations(1);

} // namespace
