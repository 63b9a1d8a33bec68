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
// The first pick of each is timed on its own, each on a document of its
// own freshly opened from the same file and closed again (first_ms,
// core_first_ms): the first pick over a body builds what is kept for
// picking it again, and what one of the two builds the other may reuse,
// so each first pick is taken on a document nothing has picked yet, three
// times with the two alternating, and the least of each is reported. The
// later picks of the session's document follow both first picks, so that
// neither reuses what the other built on its own document.
// Counters: milliseconds per later pick of each (the thread's processor
// time) and their ratio measure / core, and the first picks apart. A hash
// of the entity kind and its pick point, and of the core's hit count,
// shows that two builds pick the same thing.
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
    double core_first_ms = 0, first_ms = 0;
    uint64_t hash = 1469598103934665603ull;
    for (int round = 0; round < kFirstRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            EDocument *fresh = s.OpenPartAgain();
            std::vector<EDbEnSegment> const targets = component_tree(fresh);
            double const start = thread_seconds();
            if (turn == round % 2) {
                int32_t const hits = core_pick(fresh, targets);
                double const ms = 1e3 * (thread_seconds() - start);
                core_first_ms = round == 0 || ms < core_first_ms ? ms : core_first_ms;
                if (round == 0)
                    hash = mix(hash, uint64_t(hits));
            } else {
                MeasureOn measure(fresh);
                std::unique_ptr<EMeasureEntity> entity(measure.picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
                double const ms = 1e3 * (thread_seconds() - start);
                first_ms = round == 0 || ms < first_ms ? ms : first_ms;
                if (round == 0)
                    hash = mix_entity(hash, entity.get());
            }
            s.ClosePartAgain(fresh, s.document);
        }
    }
    // The session's document: a first pick of each, untimed, then the
    // later ones.
    std::vector<EDbEnSegment> const targets = component_tree(s.document);
    std::unique_ptr<EMeasureEntity>(s.measure->picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
    core_pick(s.document, targets);
    double measure_seconds = 0, core_seconds = 0;
    int64_t picks = 0;
    for (auto _ : state) {
        double start = thread_seconds();
        std::unique_ptr<EMeasureEntity> entity(s.measure->picker.Pick(EGeoPoint(kPickX, kPickY, 0)));
        measure_seconds += thread_seconds() - start;
        start = thread_seconds();
        int32_t const hits = core_pick(s.document, targets);
        core_seconds += thread_seconds() - start;
        ++picks;
        hash = mix(mix_entity(hash, entity.get()), uint64_t(hits));
    }
    double const measure_ms = 1e3 * measure_seconds / double(picks);
    double const core_ms = 1e3 * core_seconds / double(picks);
    state.counters["measure_ms"] = measure_ms;
    state.counters["core_ms"] = core_ms;
    state.counters["ratio"] = core_ms > 0 ? measure_ms / core_ms : 0;
    state.counters["first_ms"] = first_ms;
    state.counters["core_first_ms"] = core_first_ms;
    std::printf("first measure pick %.3f ms, first TC_Compute_Selection %.3f ms; later: measure pick %.3f ms, "
                "TC_Compute_Selection %.3f ms, ratio %.2f, hash %016llx\n",
                first_ms, core_first_ms, measure_ms, core_ms, core_ms > 0 ? measure_ms / core_ms : 0.0,
                static_cast<unsigned long long>(hash));
}

} // namespace

BENCHMARK(BM_MeasurePick)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
