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
// Counters: milliseconds per pick of each (the thread's processor time),
// their ratio dimension / core, and the first picks and their difference.
// A hash of the pick's kind and point, and of the core's hit count, shows
// that two builds pick the same thing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>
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

namespace {

namespace fs = std::filesystem;

/* The window point picked: on the shell, off its centre. */
constexpr float kPickX = 0.12f;
constexpr float kPickY = 0.08f;

/* The processor time of the calling thread in seconds: the machines are
 * shared and a pick is single-threaded work. */
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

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
    double core_first_ms = 0, first_ms = 0, after_core_ms = 0;
    int32_t core_first_hits = 0;
    for (int round = 0; round < kFirstRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            bool const core_turn = turn == round % 2;
            EDocument *fresh = s.OpenPartAgain();
            TC_Key const part = fresh->GetView()->GetViewKey();
            double const start = thread_seconds();
            double ms = 0;
            if (core_turn) {
                core_first_hits = core_pick(fresh, part);
                ms = 1e3 * (thread_seconds() - start);
                core_first_ms = round == 0 || ms < core_first_ms ? ms : core_first_ms;
            }
            EPickContext picks(fresh->GetView());
            EPickItem *item = nullptr;
            TC_Key pick_segment = -1;
            float value_factor = 1.0f;
            double const tool_start = thread_seconds();
            picks.PickAt(kPickX, kPickY, 0.0f, &item, &pick_segment, &value_factor);
            ms = 1e3 * (thread_seconds() - tool_start);
            if (core_turn)
                after_core_ms = round == 0 || ms < after_core_ms ? ms : after_core_ms;
            else
                first_ms = round == 0 || ms < first_ms ? ms : first_ms;
            delete item;
            s.ClosePartAgain(fresh, s.document);
            if (pick_segment != part) {
                state.SkipWithError("the pick segment is not the part's own");
                return;
            }
        }
    }
    // The session's document: its first pick, untimed, then the later ones.
    s.picks->PickAt(kPickX, kPickY, 0.0f, &s.item, &s.pickSegment, &s.valueFactor);
    if (s.pickSegment != s.document->GetView()->GetViewKey()) {
        state.SkipWithError("the pick segment is not the part's own");
        return;
    }
    double pick_seconds = 0, core_seconds = 0;
    int64_t picks = 0;
    uint64_t hash = mix(1469598103934665603ull, uint64_t(core_first_hits));
    for (auto _ : state) {
        double start = thread_seconds();
        s.picks->PickAt(kPickX, kPickY, 0.0f, &s.item, &s.pickSegment, &s.valueFactor);
        pick_seconds += thread_seconds() - start;
        start = thread_seconds();
        int32_t const hits = core_pick(s.document, s.pickSegment);
        core_seconds += thread_seconds() - start;
        ++picks;
        if (s.item) {
            hash = mix(hash, uint64_t(s.item->kind) + 1);
            for (float c : s.item->reported)
                hash = mix(hash, bits_of(c));
        }
        hash = mix(hash, uint64_t(hits));
    }
    double const pick_ms = 1e3 * pick_seconds / double(picks);
    double const core_ms = 1e3 * core_seconds / double(picks);
    state.counters["dimension_ms"] = pick_ms;
    state.counters["core_ms"] = core_ms;
    state.counters["ratio"] = core_ms > 0 ? pick_ms / core_ms : 0;
    state.counters["first_ms"] = first_ms;
    state.counters["core_first_ms"] = core_first_ms;
    state.counters["first_over_ms"] = first_ms - core_first_ms;
    state.counters["first_after_core_ms"] = after_core_ms;
    std::printf("first dimension pick %.3f ms, first TC_Compute_Selection %.3f ms (%+.3f ms), first dimension "
                "pick after the core's %.3f ms; dimension pick %.3f ms (kind %d), TC_Compute_Selection %.3f ms, "
                "ratio %.2f, hash %016llx\n",
                first_ms, core_first_ms, first_ms - core_first_ms, after_core_ms, pick_ms,
                s.item ? static_cast<int>(s.item->kind) : -1, core_ms, core_ms > 0 ? pick_ms / core_ms : 0.0,
                static_cast<unsigned long long>(hash));
}

} // namespace

BENCHMARK(BM_DimensionPick)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
