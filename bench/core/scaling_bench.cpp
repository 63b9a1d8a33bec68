// Benchmarks of the core's hot paths against a reference measured in the
// same run, so that the ratio holds on a noisy machine:
//   - the pool with 1 and 4 threads against glibc malloc/free on the same
//     sequence of 16-512 byte requests ("ratio" = pool time / malloc time);
//   - building 100,000 segments with one attribute each against building
//     them without ("ratio" = with / without);
//   - opening and closing a segment by a two-level pathname in a tree of
//     100 x 1,000 against a std::unordered_map lookup of the same text;
//   - opening and closing a segment by key ("ns_per_pair");
//   - the pathname of a segment 20,000 levels deep against a memcpy of
//     its bytes ("ratio" = pathname time / memcpy time), which stays
//     about the same at any depth while the pathname is made in one walk
//     up the tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

/* ---- the pool against malloc ---- */

constexpr int POOL_WINDOW = 64;         // blocks each thread keeps alive
constexpr int POOL_PAIRS = 200000;      // allocate/free pairs per thread and round

/* The request sizes of one thread: 16 to 512 bytes from a fixed seed. */
std::vector<uint32_t> request_sizes(int thread)
{
    std::mt19937 random(static_cast<uint32_t>(977 + thread));
    std::vector<uint32_t> sizes(4096);
    for (uint32_t &s : sizes)
        s = 16 + random() % (512 - 16 + 1);
    return sizes;
}

/* One thread's work: replaces the blocks of a window of live blocks in
 * turn, so that every allocation follows a free of another size. */
template <typename Alloc, typename Free>
void churn(const std::vector<uint32_t> &sizes, Alloc alloc, Free release)
{
    void *blocks[POOL_WINDOW] = {};
    uint32_t held[POOL_WINDOW] = {};
    for (int i = 0; i < POOL_PAIRS; ++i) {
        const int w = i % POOL_WINDOW;
        if (blocks[w])
            release(held[w], blocks[w]);
        held[w] = sizes[static_cast<size_t>(i) % sizes.size()];
        blocks[w] = alloc(held[w]);
        static_cast<char *>(blocks[w])[0] = static_cast<char>(i);
    }
    for (int w = 0; w < POOL_WINDOW; ++w)
        if (blocks[w])
            release(held[w], blocks[w]);
}

template <typename Work>
double run_threads(int count, Work work)
{
    bench_clock::time_point start = bench_clock::now();
    if (count == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t)
            threads.emplace_back(work, t);
        for (auto &thread : threads)
            thread.join();
    }
    return seconds_since(start);
}

void BM_PoolVersusMalloc(benchmark::State &state)
{
    const int thread_count = static_cast<int>(state.range(0));
    TC_Reset_System();
    enter_routine("Bench");
    // Threads other than the first need contexts of their own.
    _TOLVAR->threading_mode = thread_count > 1 ? THREADING_BASIC : THREADING_NONE;
    std::vector<std::vector<uint32_t>> sizes;
    for (int t = 0; t < thread_count; ++t)
        sizes.push_back(request_sizes(t));
    double pool_seconds = 0, malloc_seconds = 0;
    for (auto _ : state) {
        double p = run_threads(thread_count, [&sizes](int t) {
            enter_routine("Bench_Pool");
            churn(
                sizes[static_cast<size_t>(t)], [](uint32_t n) { return pool_alloc(n); },
                [](uint32_t n, void *m) { pool_free(n, m); });
        });
        double m = run_threads(thread_count, [&sizes](int t) {
            churn(
                sizes[static_cast<size_t>(t)], [](uint32_t n) { return std::malloc(n); },
                [](uint32_t, void *m) { std::free(m); });
        });
        state.SetIterationTime(p);
        pool_seconds += p;
        malloc_seconds += m;
    }
    const double pairs = static_cast<double>(state.iterations()) * thread_count * POOL_PAIRS;
    state.counters["pool_ns"] = pool_seconds * 1e9 / pairs * thread_count;
    state.counters["malloc_ns"] = malloc_seconds * 1e9 / pairs * thread_count;
    state.counters["ratio"] = pool_seconds / malloc_seconds;
    _TOLVAR->threading_mode = THREADING_NONE;
    TC_Reset_System();
}
BENCHMARK(BM_PoolVersusMalloc)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

/* ---- building segments with and without an attribute ---- */

constexpr int TREE_PARENTS = 100;
constexpr int TREE_CHILDREN = 1000;

/* Builds /p0../p99, each with c0..c999, and sets one attribute on each
 * leaf when asked. */
void build_tree(bool with_attribute)
{
    char name[32];
    for (int p = 0; p < TREE_PARENTS; ++p) {
        std::snprintf(name, sizeof name, "/p%d", p);
        TC_Open_Segment(name);
        for (int c = 0; c < TREE_CHILDREN; ++c) {
            std::snprintf(name, sizeof name, "c%d", c);
            TC_Open_Segment(name);
            if (with_attribute)
                TC_Set_Streaming_Mode("on");
            TC_Close_Segment();
        }
        TC_Close_Segment();
    }
}

void BM_BuildSegmentsWithAttribute(benchmark::State &state)
{
    double with_seconds = 0, without_seconds = 0;
    for (auto _ : state) {
        TC_Reset_System();
        bench_clock::time_point start = bench_clock::now();
        build_tree(false);
        double without = seconds_since(start);
        TC_Reset_System();
        start = bench_clock::now();
        build_tree(true);
        double with = seconds_since(start);
        state.SetIterationTime(with);
        with_seconds += with;
        without_seconds += without;
    }
    const double n = static_cast<double>(state.iterations()) * TREE_PARENTS * TREE_CHILDREN;
    state.counters["with_ns"] = with_seconds * 1e9 / n;
    state.counters["without_ns"] = without_seconds * 1e9 / n;
    state.counters["ratio"] = with_seconds / without_seconds;
    TC_Reset_System();
}
BENCHMARK(BM_BuildSegmentsWithAttribute)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/* ---- opening by pathname and by key ---- */

void BM_OpenByPathname(benchmark::State &state)
{
    TC_Reset_System();
    build_tree(false);
    std::unordered_map<std::string, int> reference;
    char name[32];
    for (int p = 0; p < TREE_PARENTS; ++p)
        for (int c = 0; c < TREE_CHILDREN; ++c) {
            std::snprintf(name, sizeof name, "/p%d/c%d", p, c);
            reference.emplace(name, p * TREE_CHILDREN + c);
        }
    const char *path = "/p57/c999";
    constexpr int ROUND = 10000;
    double open_seconds = 0, map_seconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        bench_clock::time_point start = bench_clock::now();
        for (int i = 0; i < ROUND; ++i) {
            TC_Open_Segment(path);
            TC_Close_Segment();
        }
        double open = seconds_since(start);
        start = bench_clock::now();
        for (int i = 0; i < ROUND; ++i) {
            // The lookup of the text as the caller holds it.
            auto hit = reference.find(std::string(path));
            found += hit->second;
            benchmark::DoNotOptimize(hit);
        }
        double lookup = seconds_since(start);
        state.SetIterationTime(open);
        open_seconds += open;
        map_seconds += lookup;
    }
    const double n = static_cast<double>(state.iterations()) * ROUND;
    state.counters["open_ns"] = open_seconds * 1e9 / n;
    state.counters["map_ns"] = map_seconds * 1e9 / n;
    state.counters["ratio"] = open_seconds / map_seconds;
    benchmark::DoNotOptimize(found);
    TC_Reset_System();
}
BENCHMARK(BM_OpenByPathname)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OpenByKey(benchmark::State &state)
{
    TC_Reset_System();
    build_tree(false);
    TC_Key key = TC_KOpen_Segment("/p57/c999");
    TC_Close_Segment();
    for (auto _ : state) {
        TC_Open_Segment_By_Key(key);
        TC_Close_Segment();
    }
    state.counters["ns_per_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    TC_Reset_System();
}
BENCHMARK(BM_OpenByKey);

/* ---- the pathname of a deep segment ---- */

void BM_PathnameOfDeepSegment(benchmark::State &state)
{
    constexpr int DEPTH = 20000;
    TC_Reset_System();
    TC_Open_Segment("/deep");
    for (int i = 0; i < DEPTH; ++i)
        TC_Open_Segment("a");
    TC_Key const bottom = TC_KOpen_Segment(".");
    TC_Close_Segment();
    for (int i = 0; i <= DEPTH; ++i)
        TC_Close_Segment();
    std::vector<char> pathname(1 << 20), copy(1 << 20);
    TC_Show_Segment(bottom, pathname.data());
    size_t const length = std::strlen(pathname.data());
    double show_seconds = 0, copy_seconds = 0;
    for (auto _ : state) {
        bench_clock::time_point start = bench_clock::now();
        TC_Show_Segment(bottom, pathname.data());
        double const show = seconds_since(start);
        start = bench_clock::now();
        std::memcpy(copy.data(), pathname.data(), length);
        benchmark::DoNotOptimize(copy.data());
        copy_seconds += seconds_since(start);
        show_seconds += show;
        state.SetIterationTime(show);
    }
    state.counters["bytes"] = static_cast<double>(length);
    state.counters["ratio"] = show_seconds / copy_seconds;
    TC_Reset_System();
}
BENCHMARK(BM_PathnameOfDeepSegment)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
