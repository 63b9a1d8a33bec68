// Benchmark of the Dimension tool's pick, which runs on every mouse move:
// a part whose body is the 1M-triangle bench shell (sphere_grid.h,
// make_sphere_grid(709), one face of no exact kind) with the part's exact
// geometry (hole markers), opened as the viewer opens it on a headless
// view, the camera looking at the shell. Per iteration, at the same window
// point on the shell:
//   - dimension: EPickContext::PickAt with the dimension's pick segment
//     already found (as on every move after the first), the hole search
//     and the geometry search with their candidates;
//   - core: the graphics core's TC_Compute_Selection at the same point on
//     the view's segment, made selectable as the geometry search makes its
//     pick segment: the floor under any pick there.
// The Time and CPU columns are the Dimension pick's alone (real time and
// the thread's processor time; the core's pick in the same iteration is
// left out of both); the core's pick is in the counters. Every time is
// given twice, apart (pick_times.h): the real time a person waits ("_ms")
// and the thread's processor time ("_cpu_ms"), and every ratio
// dimension / core in both ("ratio", "ratio_cpu"), with what the
// Dimension pick adds over the core's ("over_core_ms",
// "over_core_cpu_ms").
// The first pick of each is timed on its own, each on a document of its
// own freshly opened from the same file and closed again (first_ms,
// core_first_ms): the first pick over a body builds what the core keeps
// for picking it again, and the dimension's first pick also finds its pick
// segment and reads the body's shell. A first pick takes about a second
// and varies by a fifth from one to the next on a busy machine, so each is
// taken three times, the two alternating which goes first, and the least
// of each is reported. What the tool's first pick adds to the core's is
// also timed apart from that noise: on the core's fresh copy, right after
// the core's first pick, the tool's first pick (first_after_core_ms).
// A hash of the pick's kind and point, and of the core's hit count, shows
// that two builds pick the same thing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/dimension/pick_context.h"
#include "redline/dimension/pick_item.h"

#include "bench/redline/bench_main.h"
#include "bench/redline/pick_times.h"

namespace {

namespace fs = std::filesystem;

/* The window point picked: on the shell, off its centre. */
constexpr float kPickX = 0.12f;
constexpr float kPickY = 0.08f;

using bench_session::LeastPickTime;
using bench_session::pick_ratio;
using bench_session::PickStopwatch;
using bench_session::PickTime;

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t bits_of(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

/* The viewer session: the thread's context, the graphics library's
 * manager, the documents, in a scratch folder of the process's own, and
 * the bench part open with the camera on the shell for the Dimension
 * tool's later picks. */
struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("dimension pick bench")
    {
        document = OpenPart(709);
        LookAtShell(document);
        picks = std::make_unique<EPickContext>(document->GetView());
    }
    ~Session()
    {
        delete item;
        picks.reset();
    }

    EDocument *document = nullptr;
    std::unique_ptr<EPickContext> picks;
    EPickItem *item = nullptr;
    TC_Key pickSegment = -1;
    float valueFactor = 1.0f;
};

Session &session() { return bench_session::session_of<Session>(); }

/* The core's pick at the point on document's view, the segment selectable
 * as the geometry search makes the pick segment; answers the hit count. */
int32_t core_pick(EDocument *document, TC_Key pick_segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment_By_Key(pick_segment);
    manager->TC_Set_Selectability("everything=off,polylines,faces,edges");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(document->GetView()->GetViewKey());
    int32_t const hits = manager->TC_Compute_Selection(".", ".", "v", kPickX, kPickY);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(pick_segment);
    manager->TC_UnSet_Selectability();
    manager->TC_Close_Segment();
    return hits;
}

void BM_DimensionPick(benchmark::State &state)
{
    Session &s = session();
    // The first pick over the body, each on a document of its own: the
    // core's on the part's own segment (a part has neither views nor
    // layers), the Dimension tool's, which also finds its pick segment.
    constexpr int kFirstRounds = 3;
    LeastPickTime core_first, first, after_core;
    int32_t core_first_hits = 0;
    for (int round = 0; round < kFirstRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            bool const core_turn = turn == round % 2;
            EDocument *fresh = s.OpenPartAgain();
            TC_Key const part = fresh->GetView()->GetViewKey();
            if (core_turn) {
                PickStopwatch const clock;
                core_first_hits = core_pick(fresh, part);
                core_first.Add(clock.Elapsed());
            }
            EPickContext picks(fresh->GetView());
            EPickItem *item = nullptr;
            TC_Key pick_segment = -1;
            float value_factor = 1.0f;
            PickStopwatch const clock;
            picks.PickAt(kPickX, kPickY, 0.0f, &item, &pick_segment, &value_factor);
            (core_turn ? after_core : first).Add(clock.Elapsed());
            delete item;
            s.ClosePartAgain(fresh, s.document);
            if (pick_segment != part) {
                state.SkipWithError("the pick segment is not the part's own");
                return;
            }
        }
    }
    // The session's document: its first pick, untimed, then the later
    // ones; the benchmark's own clocks time the Dimension pick alone.
    s.picks->PickAt(kPickX, kPickY, 0.0f, &s.item, &s.pickSegment, &s.valueFactor);
    if (s.pickSegment != s.document->GetView()->GetViewKey()) {
        state.SkipWithError("the pick segment is not the part's own");
        return;
    }
    PickTime pick_sum, core_sum;
    int64_t picks = 0;
    uint64_t hash = mix(1469598103934665603ull, uint64_t(core_first_hits));
    for (auto _ : state) {
        PickStopwatch clock;
        s.picks->PickAt(kPickX, kPickY, 0.0f, &s.item, &s.pickSegment, &s.valueFactor);
        pick_sum += clock.Elapsed();
        state.PauseTiming();
        clock.Restart();
        int32_t const hits = core_pick(s.document, s.pickSegment);
        core_sum += clock.Elapsed();
        state.ResumeTiming();
        ++picks;
        if (s.item) {
            hash = mix(hash, uint64_t(s.item->kind) + 1);
            for (float c : s.item->reported)
                hash = mix(hash, bits_of(c));
        }
        hash = mix(hash, uint64_t(hits));
    }
    PickTime const pick = pick_sum / double(picks), core = core_sum / double(picks);
    PickTime const over = pick - core, first_over = first.least - core_first.least;
    state.counters["dimension_ms"] = pick.wall_ms;
    state.counters["dimension_cpu_ms"] = pick.cpu_ms;
    state.counters["core_ms"] = core.wall_ms;
    state.counters["core_cpu_ms"] = core.cpu_ms;
    state.counters["over_core_ms"] = over.wall_ms;
    state.counters["over_core_cpu_ms"] = over.cpu_ms;
    state.counters["ratio"] = pick_ratio(pick.wall_ms, core.wall_ms);
    state.counters["ratio_cpu"] = pick_ratio(pick.cpu_ms, core.cpu_ms);
    state.counters["first_ms"] = first.least.wall_ms;
    state.counters["first_cpu_ms"] = first.least.cpu_ms;
    state.counters["core_first_ms"] = core_first.least.wall_ms;
    state.counters["core_first_cpu_ms"] = core_first.least.cpu_ms;
    state.counters["first_after_core_ms"] = after_core.least.wall_ms;
    state.counters["first_after_core_cpu_ms"] = after_core.least.cpu_ms;
    std::printf("dimension pick: real time (thread CPU) in ms\n"
                "  first pick:  dimension %.3f (%.3f), TC_Compute_Selection %.3f (%.3f), dimension adds %+.3f "
                "(%+.3f), ratio %.2f (%.2f); dimension right after the core's first %.3f (%.3f)\n"
                "  later picks: dimension %.3f (%.3f) (kind %d), TC_Compute_Selection %.3f (%.3f), dimension adds "
                "%+.3f (%+.3f), ratio %.2f (%.2f)\n"
                "  hash %016llx\n",
                first.least.wall_ms, first.least.cpu_ms, core_first.least.wall_ms, core_first.least.cpu_ms,
                first_over.wall_ms, first_over.cpu_ms, pick_ratio(first.least.wall_ms, core_first.least.wall_ms),
                pick_ratio(first.least.cpu_ms, core_first.least.cpu_ms), after_core.least.wall_ms,
                after_core.least.cpu_ms, pick.wall_ms, pick.cpu_ms, s.item ? static_cast<int>(s.item->kind) : -1,
                core.wall_ms, core.cpu_ms, over.wall_ms, over.cpu_ms, pick_ratio(pick.wall_ms, core.wall_ms),
                pick_ratio(pick.cpu_ms, core.cpu_ms), static_cast<unsigned long long>(hash));
}

} // namespace

BENCHMARK(BM_DimensionPick)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
