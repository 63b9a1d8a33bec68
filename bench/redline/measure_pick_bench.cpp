// Benchmark of the Measure tool's pick, which runs on every mouse move: a
// part whose body is the 1M-triangle bench shell (sphere_grid.h,
// make_sphere_grid(709), one face of no exact kind) with the part's exact
// geometry (one hole marker), opened as the viewer opens it on a headless
// view, the camera looking at the shell. Per iteration, at the same window
// point on the shell:
//   - measure: EMeasurePicker's pick with every filter on (the hole search
//     over the exact geometry, the component search over the body, the
//     entity rules and the depth choice), as the Measure operator's hover
//     makes it;
//   - core: the graphics core's TC_Compute_Selection at the same point on
//     the view's window segment, the component tree made selectable the way
//     the component search makes it: the floor under any pick there.
// The Time and CPU columns are the Measure pick's alone (real time and the
// thread's processor time; the core's pick in the same iteration is left
// out of both); the core's pick is in the counters. Every time is given
// twice, apart (pick_times.h): the real time a person waits ("_ms") and
// the thread's processor time ("_cpu_ms"), and every ratio measure / core
// in both ("ratio", "ratio_cpu"), with what the Measure pick adds over
// the core's ("over_core_ms", "over_core_cpu_ms").
// The first pick of each is timed on its own, each on a document of its
// own freshly opened from the same file and closed again (first_ms,
// core_first_ms): the first pick over a body builds what is kept for
// picking it again, and what one of the two builds the other may reuse,
// so each first pick is taken on a document nothing has picked yet, three
// times with the two alternating, and the least of each is reported. The
// later picks of the session's document follow both first picks, so that
// neither reuses what the other built on its own document.
// A hash of the entity kind and its pick point, and of the core's hit
// count, shows that two builds pick the same thing.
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
#include <vector>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/measure/measure_picker.h"
#include "redline/measure/measure_selectors.h"
#include "redline/measure/measure_styles.h"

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

/* What the Measure operator keeps per document, for the picker. */
class BenchContext : public EMeasureDocContext {
public:
    explicit BenchContext(EScnScene *scene) : mScene(scene), mStyles(scene->GetStyleMgr()) {}
    EScnScene *Scene() const override { return mScene; }
    EMeasureStyleSet *StyleSet() const override { return const_cast<EMeasureStyleSet *>(&mStyles); }
    EDbEnSegment const &SelectionsSegment() const override { return mSelections; }

private:
    EScnScene *mScene;
    EMeasureStyleSet mStyles;
    EDbEnSegment mSelections;
};

/* The Measure operator's picker on a document, as its hover makes it. */
struct MeasureOn {
    explicit MeasureOn(EDocument *document) : context(document->Scene()), picker(&context)
    {
        picker.SetFilter(true, true, true, true, true);
        // A part: the operator leaves the 2D search off.
        picker.Settings().pick2D = false;
    }
    BenchContext context;
    EMeasurePicker picker;
};

/* The viewer session: the thread's context, the graphics library's
 * manager, the documents, in a scratch folder of the process's own, and
 * the bench part open with the camera on the shell. */
struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("measure pick bench")
    {
        document = OpenPart(709);
        if (document->Scene() == nullptr)
            Fail("the bench part has no scene");
        LookAtShell(document);
        measure = std::make_unique<MeasureOn>(document);
    }
    ~Session() { measure.reset(); }

    EDocument *document = nullptr;
    std::unique_ptr<MeasureOn> measure;
};

Session &session() { return bench_session::session_of<Session>(); }

/* The component tree of a document, which the core's pick makes
 * selectable. */
std::vector<EDbEnSegment> component_tree(EDocument *document)
{
    return MeasureTargetSegments(document->Scene(), EMeasureTarget::kComponentTree);
}

/* The core's pick at the point on document's view, its component tree
 * (targets) selectable as the component search leaves it during its pick;
 * answers the hit count. */
int32_t core_pick(EDocument *document, std::vector<EDbEnSegment> const &targets)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    for (EDbEnSegment const &segment : targets) {
        segment.Selectability().Set(EString("everything=off"));
        segment.Selectability().Set(EString("faces=on"));
        segment.Selectability().Set(EString("edges=on"));
    }
    // A pick runs on the view's window segment, the display's own.
    manager->TC_Open_Segment_By_Key(document->GetView()->GetViewKey());
    int32_t const hits = manager->TC_Compute_Selection(".", ".", "v", kPickX, kPickY);
    manager->TC_Close_Segment();
    for (EDbEnSegment const &segment : targets)
        segment.Selectability().UnSet();
    return hits;
}

/* Mixes what a Measure pick found into the hash. */
uint64_t mix_entity(uint64_t hash, EMeasureEntity const *entity)
{
    hash = mix(hash, entity ? uint64_t(entity->TypeCode()) + 1 : 0);
    if (entity) {
        EGeoPoint p = entity->PickPoint();
        hash = mix(mix(mix(hash, bits_of(p.x)), bits_of(p.y)), bits_of(p.z));
    }
    return hash;
}

void BM_MeasurePick(benchmark::State &state)
{
    Session &s = session();
    // The first pick of each over the body, each on a document nothing has
    // picked, the two alternating which goes first.
    constexpr int kFirstRounds = 3;
    LeastPickTime core_first, first;
    uint64_t hash = 1469598103934665603ull;
    for (int round = 0; round < kFirstRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            EDocument *fresh = s.OpenPartAgain();
            std::vector<EDbEnSegment> const targets = component_tree(fresh);
            PickStopwatch const clock;
            if (turn == round % 2) {
                int32_t const hits = core_pick(fresh, targets);
                core_first.Add(clock.Elapsed());
                if (round == 0)
                    hash = mix(hash, uint64_t(hits));
            } else {
                MeasureOn measure(fresh);
                std::unique_ptr<EMeasureEntity> entity(measure.picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
                first.Add(clock.Elapsed());
                if (round == 0)
                    hash = mix_entity(hash, entity.get());
            }
            s.ClosePartAgain(fresh, s.document);
        }
    }
    // The session's document: a first pick of each, untimed, then the
    // later ones; the benchmark's own clocks time the Measure pick alone.
    std::vector<EDbEnSegment> const targets = component_tree(s.document);
    std::unique_ptr<EMeasureEntity>(s.measure->picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
    core_pick(s.document, targets);
    PickTime measure_sum, core_sum;
    int64_t picks = 0;
    for (auto _ : state) {
        PickStopwatch clock;
        std::unique_ptr<EMeasureEntity> entity(s.measure->picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
        measure_sum += clock.Elapsed();
        state.PauseTiming();
        clock.Restart();
        int32_t const hits = core_pick(s.document, targets);
        core_sum += clock.Elapsed();
        state.ResumeTiming();
        ++picks;
        hash = mix(mix_entity(hash, entity.get()), uint64_t(hits));
    }
    PickTime const measure = measure_sum / double(picks), core = core_sum / double(picks);
    PickTime const over = measure - core, first_over = first.least - core_first.least;
    state.counters["measure_ms"] = measure.wall_ms;
    state.counters["measure_cpu_ms"] = measure.cpu_ms;
    state.counters["core_ms"] = core.wall_ms;
    state.counters["core_cpu_ms"] = core.cpu_ms;
    state.counters["over_core_ms"] = over.wall_ms;
    state.counters["over_core_cpu_ms"] = over.cpu_ms;
    state.counters["ratio"] = pick_ratio(measure.wall_ms, core.wall_ms);
    state.counters["ratio_cpu"] = pick_ratio(measure.cpu_ms, core.cpu_ms);
    state.counters["first_ms"] = first.least.wall_ms;
    state.counters["first_cpu_ms"] = first.least.cpu_ms;
    state.counters["core_first_ms"] = core_first.least.wall_ms;
    state.counters["core_first_cpu_ms"] = core_first.least.cpu_ms;
    std::printf("measure pick: real time (thread CPU) in ms\n"
                "  first pick:  measure %.3f (%.3f), TC_Compute_Selection %.3f (%.3f), measure adds %+.3f (%+.3f), "
                "ratio %.2f (%.2f)\n"
                "  later picks: measure %.3f (%.3f), TC_Compute_Selection %.3f (%.3f), measure adds %+.3f (%+.3f), "
                "ratio %.2f (%.2f)\n"
                "  hash %016llx\n",
                first.least.wall_ms, first.least.cpu_ms, core_first.least.wall_ms, core_first.least.cpu_ms,
                first_over.wall_ms, first_over.cpu_ms, pick_ratio(first.least.wall_ms, core_first.least.wall_ms),
                pick_ratio(first.least.cpu_ms, core_first.least.cpu_ms), measure.wall_ms, measure.cpu_ms,
                core.wall_ms, core.cpu_ms, over.wall_ms, over.cpu_ms, pick_ratio(measure.wall_ms, core.wall_ms),
                pick_ratio(measure.cpu_ms, core.cpu_ms), static_cast<unsigned long long>(hash));
}

} // namespace

BENCHMARK(BM_MeasurePick)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
