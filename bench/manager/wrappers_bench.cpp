// The scene wrappers against the direct core calls, on a thread with a
// viewer context, a manager and locking on (every wrapper call takes the
// manager's lock, as in the viewer):
//   - inserts: 100,000 lines and 100,000 five-point polylines into a
//     segment through EDbEnSegment::InsertLine and InsertPolyline, against
//     TC_KInsert_Line and TC_KInsert_Polyline into the open segment;
//   - searches over a segment of 100,000 lines and 100,000 polylines:
//     EDbEnSegment::EntitySearch with the line mask (0x800) and the
//     polyline mask (0x1000), and EDbEntitySearch over both kinds with keep
//     true and with keep false (the caller deleting each wrapper), against
//     TC_Begin_Contents_Search, TC_Find_Contents and TC_End_Contents_Search.
// Each benchmark measures its reference in the same run on the same data
// and reports "ratio" = the wrapper side's fastest run / the direct side's
// fastest run ("mean_ratio" over all runs; the fastest runs are the ones a
// busy machine disturbs least). The inserts also report "ratio_brackets"
// against a bracket per item made with direct core calls (open the segment
// by key, insert, close), the plain way to insert into a segment by key;
// the wrappers insert a line or polyline with one keyed call through the
// thread's manager instead. The wrapper side's time includes giving its wrappers
// back. "hash" folds the keys each side
// inserted or found in order, so the two sides can be seen to do the same
// work; the search benchmarks also report the heap bytes each wrapper held
// by an EDbEntityVec costs (the wrapper's block and its slot in the vector).
// Points are made from a fixed seed.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/NevraTolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/thread_context.h"
#include "tolvar.h"

extern "C" ViewerAddIn *NevraInitAddIn(ViewerApplication *app);

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int kCount = 100000;
constexpr int kPolylinePoints = 5;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

/* The benchmark thread's viewer context and manager, with locking on; made
 * once for the program (the library keeps the application it is given). */
struct Session {
    Session()
    {
        app = new ViewerApplication;
        ViewerThreadContext *context = app->AttachCurrentThread();
        context->GetFrame()->SetGraphicsLocking(true);
        addin = NevraInitAddIn(app);
    }
    ViewerApplication *app = nullptr;
    ViewerAddIn *addin = nullptr;
};

void ensure_session()
{
    // The allocator keeps the memory it is given back, as in a long-running
    // viewer: otherwise every round of 100,000 wrappers would pay the first
    // touch of fresh pages again, which on a virtual machine costs more than
    // the wrappers themselves, and the direct side allocates nothing.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    static Session session;
    (void)session;
}

/* A fixed-seed generator of coordinates in [-100, 100). */
struct Points {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    float next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>((state >> 40) % 20000) / 100.0f - 100.0f;
    }
};

/* The data both sides insert. */
struct Scene {
    std::vector<float> lines;      // 6 floats per line
    std::vector<float> polylines;  // 15 floats per polyline
    Scene()
    {
        Points p;
        lines.resize(static_cast<size_t>(kCount) * 6);
        for (float &v : lines)
            v = p.next();
        polylines.resize(static_cast<size_t>(kCount) * kPolylinePoints * 3);
        for (float &v : polylines)
            v = p.next();
    }
};

Scene const &scene()
{
    static Scene const data;
    return data;
}

uint64_t fold(uint64_t hash, TC_Key key)
{
    return (hash ^ static_cast<uint32_t>(key)) * 0x100000001B3ull;
}

/* The keys of a segment's items of one kind in search order, folded; the
 * same for either side, since both insert the same items in order. */
uint64_t inserted_hash(char const *segment)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    TC_Begin_Contents_Search(segment, "lines,polylines");
    char type[64];
    TC_Key key = -1;
    int n = 0;
    while (TC_Find_Contents(type, &key))
        hash = fold(hash, n++);
    TC_End_Contents_Search();
    return hash ^ static_cast<uint64_t>(n);
}

/* The fastest run of each side and the sum of all runs. */
struct Timing {
    double best = 0, total = 0;
    void add(double seconds)
    {
        if (total == 0 || seconds < best)
            best = seconds;
        total += seconds;
    }
};

/* The wrappers: one keyed insertion per item through the thread's
 * manager. */
double insert_wrapped(Scene const &data, char const *path)
{
    EDbEnSegment const segment{EString(path)};
    EGeoPolyline polyline;
    polyline.SetNumberOfPoints(kPolylinePoints);
    bench_clock::time_point const start = bench_clock::now();
    for (int i = 0; i < kCount; ++i) {
        float const *l = &data.lines[static_cast<size_t>(i) * 6];
        benchmark::DoNotOptimize(
            segment.InsertLine(EGeoLine(EGeoPoint(l[0], l[1], l[2]), EGeoPoint(l[3], l[4], l[5]))).GetID());
    }
    for (int i = 0; i < kCount; ++i) {
        float const *p = &data.polylines[static_cast<size_t>(i) * kPolylinePoints * 3];
        for (int j = 0; j < kPolylinePoints; ++j)
            polyline.SetPoint(j, EGeoPoint(p[3 * j], p[3 * j + 1], p[3 * j + 2]));
        benchmark::DoNotOptimize(segment.InsertPolyline(polyline).GetID());
    }
    return seconds_since(start);
}

/* The core's insertion calls into the segment opened once. */
double insert_direct(Scene const &data, char const *path)
{
    TC_Open_Segment(path);
    bench_clock::time_point const start = bench_clock::now();
    for (int i = 0; i < kCount; ++i) {
        float const *l = &data.lines[static_cast<size_t>(i) * 6];
        benchmark::DoNotOptimize(TC_KInsert_Line(l[0], l[1], l[2], l[3], l[4], l[5]));
    }
    for (int i = 0; i < kCount; ++i)
        benchmark::DoNotOptimize(
            TC_KInsert_Polyline(kPolylinePoints, &data.polylines[static_cast<size_t>(i) * kPolylinePoints * 3]));
    double const seconds = seconds_since(start);
    TC_Close_Segment();
    return seconds;
}

/* Direct core calls inserting by key: open by key, insert, close per
 * item. */
double insert_direct_brackets(Scene const &data, char const *path)
{
    TC_Key const segment = TC_KCreate_Segment(path);
    bench_clock::time_point const start = bench_clock::now();
    for (int i = 0; i < kCount; ++i) {
        float const *l = &data.lines[static_cast<size_t>(i) * 6];
        TC_Open_Segment_By_Key(segment);
        benchmark::DoNotOptimize(TC_KInsert_Line(l[0], l[1], l[2], l[3], l[4], l[5]));
        TC_Close_Segment();
    }
    for (int i = 0; i < kCount; ++i) {
        TC_Open_Segment_By_Key(segment);
        benchmark::DoNotOptimize(
            TC_KInsert_Polyline(kPolylinePoints, &data.polylines[static_cast<size_t>(i) * kPolylinePoints * 3]));
        TC_Close_Segment();
    }
    return seconds_since(start);
}

void BM_Inserts(benchmark::State &state)
{
    ensure_session();
    Scene const &data = scene();
    Timing wrapped, direct, brackets;
    uint64_t wrapper_hash = 0, direct_hash = 0;
    int round = 0;
    for (auto _ : state) {
        TC_Reset_System();
        // The sides take turns at going first, so that neither always
        // meets a fresh memory pool.
        double w = 0, d = 0, b = 0;
        if (round++ % 2 == 0) {
            w = insert_wrapped(data, "/bench/wrapped");
            d = insert_direct(data, "/bench/direct");
            b = insert_direct_brackets(data, "/bench/brackets");
        } else {
            b = insert_direct_brackets(data, "/bench/brackets");
            d = insert_direct(data, "/bench/direct");
            w = insert_wrapped(data, "/bench/wrapped");
        }
        wrapper_hash = inserted_hash("/bench/wrapped");
        direct_hash = inserted_hash("/bench/direct") ^ inserted_hash("/bench/brackets") ^ wrapper_hash;
        state.SetIterationTime(w);
        wrapped.add(w);
        direct.add(d);
        brackets.add(b);
    }
    double const runs = static_cast<double>(state.iterations());
    state.counters["wrapper_ms"] = wrapped.best * 1e3;
    state.counters["direct_ms"] = direct.best * 1e3;
    state.counters["direct_brackets_ms"] = brackets.best * 1e3;
    state.counters["ratio"] = wrapped.best / direct.best;
    state.counters["ratio_brackets"] = wrapped.best / brackets.best;
    state.counters["mean_ratio"] = wrapped.total / direct.total;
    state.counters["runs"] = runs;
    state.counters["hash"] = static_cast<double>(wrapper_hash & 0xFFFFFFFFu);
    state.counters["direct_hash"] = static_cast<double>(direct_hash & 0xFFFFFFFFu);
    TC_Reset_System();
}

/* The ways the wrappers search. */
enum search_kind : int64_t {
    ENTITY_SEARCH_LINES,      // EDbEnSegment::EntitySearch, mask 0x800
    ENTITY_SEARCH_POLYLINES,  // EDbEnSegment::EntitySearch, mask 0x1000
    SEARCH_KEEP,              // EDbEntitySearch, both kinds, keep true
    SEARCH_NO_KEEP,           // EDbEntitySearch, both kinds, keep false
};

int mask_of(search_kind kind)
{
    switch (kind) {
    case ENTITY_SEARCH_LINES:
        return EDbEntity::LineType;
    case ENTITY_SEARCH_POLYLINES:
        return EDbEntity::PolylineType;
    default:
        return EDbEntity::LineType | EDbEntity::PolylineType;
    }
}

/* The type list a mask stands for, as the direct side passes it. */
char const *types_of(search_kind kind)
{
    switch (kind) {
    case ENTITY_SEARCH_LINES:
        return "line";
    case ENTITY_SEARCH_POLYLINES:
        return "polyline";
    default:
        return "line,polyline";
    }
}

/* Heap bytes in use (glibc's own count, chunk headers included). */
size_t heap_in_use()
{
    return mallinfo2().uordblks;
}

void BM_Search(benchmark::State &state)
{
    ensure_session();
    auto const kind = static_cast<search_kind>(state.range(0));
    Scene const &data = scene();
    TC_Reset_System();
    TC_Open_Segment("/bench/search");
    TC_Key const segment_key = TC_KOpen_Segment(".");
    TC_Close_Segment();
    for (int i = 0; i < kCount; ++i) {
        float const *l = &data.lines[static_cast<size_t>(i) * 6];
        TC_Insert_Line(l[0], l[1], l[2], l[3], l[4], l[5]);
        TC_Insert_Polyline(kPolylinePoints, &data.polylines[static_cast<size_t>(i) * kPolylinePoints * 3]);
    }
    TC_Close_Segment();
    EDbEnSegment const segment(segment_key);

    Timing wrapper_time, direct_time;
    uint64_t wrapper_hash = 0, direct_hash = 0;
    int found = 0;
    double bytes_per_wrapper = 0;
    for (auto _ : state) {
        uint64_t hash = 0xCBF29CE484222325ull;
        bench_clock::time_point start = bench_clock::now();
        switch (kind) {
        case ENTITY_SEARCH_LINES:
        case ENTITY_SEARCH_POLYLINES: {
            size_t const before = heap_in_use();
            EDbEntityVec entities;
            segment.EntitySearch(entities, mask_of(kind), EString("."));
            bytes_per_wrapper = entities.Count() > 0
                                    ? static_cast<double>(heap_in_use() - before) / entities.Count()
                                    : 0.0;
            found = entities.Count();
            for (int i = 0; i < entities.Count(); ++i)
                hash = fold(hash, entities.GetAt(i)->GetID());
            break;
        }
        case SEARCH_KEEP: {
            EDbEntitySearch search(segment, mask_of(kind), EString("."), true);
            found = 0;
            while (EDbEntity const *entity = search.FindNext()) {
                hash = fold(hash, entity->GetID());
                ++found;
            }
            break;
        }
        case SEARCH_NO_KEEP: {
            EDbEntitySearch search(segment, mask_of(kind), EString("."), false);
            found = 0;
            while (EDbEntity *entity = search.FindNext()) {
                hash = fold(hash, entity->GetID());
                ++found;
                delete entity;
            }
            break;
        }
        }
        double const wrapped = seconds_since(start);
        wrapper_hash = hash;

        hash = 0xCBF29CE484222325ull;
        start = bench_clock::now();
        TC_Open_Segment_By_Key(segment_key);
        TC_Begin_Contents_Search(".", types_of(kind));
        TC_Close_Segment();
        char type[64];
        TC_Key key = -1;
        while (TC_Find_Contents(type, &key))
            hash = fold(hash, key);
        TC_End_Contents_Search();
        double const direct = seconds_since(start);
        direct_hash = hash;

        state.SetIterationTime(wrapped);
        wrapper_time.add(wrapped);
        direct_time.add(direct);
    }
    state.counters["found"] = found;
    state.counters["wrapper_ms"] = wrapper_time.best * 1e3;
    state.counters["direct_ms"] = direct_time.best * 1e3;
    state.counters["ratio"] = wrapper_time.best / direct_time.best;
    state.counters["mean_ratio"] = wrapper_time.total / direct_time.total;
    state.counters["hash"] = static_cast<double>(wrapper_hash & 0xFFFFFFFFu);
    state.counters["direct_hash"] = static_cast<double>(direct_hash & 0xFFFFFFFFu);
    if (bytes_per_wrapper > 0)
        state.counters["bytes_per_wrapper"] = bytes_per_wrapper;
    TC_Reset_System();
}

const char *const search_names[] = {"entity_search_lines", "entity_search_polylines", "search_keep",
                                    "search_no_keep"};

void register_benchmarks()
{
    benchmark::RegisterBenchmark("BM_Inserts/lines_and_polylines", BM_Inserts)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (int64_t kind = ENTITY_SEARCH_LINES; kind <= SEARCH_NO_KEEP; ++kind)
        benchmark::RegisterBenchmark((std::string("BM_Search/") + search_names[kind]).c_str(), BM_Search)
            ->Arg(kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

const int registered = (register_benchmarks(), 0);

} // namespace
