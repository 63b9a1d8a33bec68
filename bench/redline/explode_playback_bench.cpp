// Benchmark of an explode animation's playback: 50 components, each a
// closed cylinder shell of 2,176 triangles (2,048 on its side, 128 in its
// caps), in a configuration the view shows on a headless OpenGL view
// drawing into an image. The configuration's explode animation holds one
// EBhvrMoveComponent per component over [0, 1] s, from its place to its
// exploded place away from the assembly's centre, as a built explode
// queues its moves, and plays 1.5 s. The animation clock is the test clock, stepped by 1/60 s a frame.
// Per iteration:
//   - animation: the components back at their places, ECmdPlayExplode
//     hands the view a new behaviour manager for the animation (with its
//     zoom to fit); every frame the clock steps and the manager's Tick
//     brings the 50 components to their places of that time and updates
//     the view, until the animation has played through (91 frames, 0 to
//     1.5 s). The frames after 1 s move nothing and their updates draw
//     nothing, so the frames within the moves are timed on their own too;
//   - bare update: the same number of frames of the same scene (the
//     components where the animation left them, the camera it fitted),
//     each a view update that the core is told to draw in full ("redraw
//     everything" on the view's segment), with no behaviours run: the
//     floor under any animation frame.
// Counters: frames per second of the whole play, of its frames within the
// moves and of the bare update (wall time: the driver's drawing may run on
// threads of its own), and the ratios animation / bare of both. A hash
// of the components' matrices at the end shows that two builds move them
// alike.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/sections/explode_commands.h"

#include "bench/redline/bench_main.h"

namespace {

namespace fs = std::filesystem;

constexpr int kComponents = 50;
constexpr int kSides = 64;
constexpr int kRings = 16;
constexpr float kPlayback = 1.5f;
constexpr double kMoveEnd = 1.0;
constexpr double kFrameStep = 1.0 / 60.0;

/* The test clock the behaviour manager reads. */
double g_clock = 0.0;
double test_clock() { return g_clock; }

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

/* A closed cylinder of radius r and height h standing on (x, y, 0): the
 * side in kRings rings of kSides quads, two triangles each, and two caps
 * of kSides triangles round a centre point. */
void insert_cylinder(ITolvarManager *manager, float x, float y, float r, float h)
{
    std::vector<float> points;
    for (int ring = 0; ring <= kRings; ++ring)
        for (int s = 0; s < kSides; ++s) {
            double const a = 2 * M_PI * s / kSides;
            points.insert(points.end(), {x + r * float(std::cos(a)), y + r * float(std::sin(a)), h * ring / kRings});
        }
    int32_t const bottom = int32_t(points.size() / 3);
    points.insert(points.end(), {x, y, 0.0f});
    points.insert(points.end(), {x, y, h});
    std::vector<int32_t> faces;
    auto at = [](int ring, int s) { return int32_t(ring * kSides + (s % kSides)); };
    for (int ring = 0; ring < kRings; ++ring)
        for (int s = 0; s < kSides; ++s) {
            faces.insert(faces.end(), {3, at(ring, s), at(ring, s + 1), at(ring + 1, s + 1)});
            faces.insert(faces.end(), {3, at(ring, s), at(ring + 1, s + 1), at(ring + 1, s)});
        }
    for (int s = 0; s < kSides; ++s) {
        faces.insert(faces.end(), {3, bottom, at(0, s + 1), at(0, s)});
        faces.insert(faces.end(), {3, bottom + 1, at(kRings, s), at(kRings, s + 1)});
    }
    manager->TC_Insert_Shell(int32_t(points.size() / 3), points.data(), int32_t(faces.size()), faces.data());
}

/* The viewer session: the thread's context, the graphics library's
 * manager, the documents, in a scratch folder of the process's own; a
 * generated part open on a headless OpenGL view, whose view shows a
 * configuration of the 50 components in a 10 x 5 grid. */
struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("explode playback bench")
    {
        document = OpenPart();
        view = document->GetView();
        ITolvarManager *manager = TolvarUtils::Manager();
        manager->TC_Open_Segment_By_Key(view->GetModel()->GetModelKey());
        TC_Key const config = manager->TC_KOpen_Segment("benchconfig");
        view->SetAnimationMgr(std::make_unique<NevraAnimationMgr>());
        explode = view->GetAnimationMgr()->MakeConfigAnimationMgr(config)->MakeExplodeAnimation();
        // The grid's centre is (22.5, 10); each component moves away from
        // it by its own distance from it, as an explode pushes components
        // outwards.
        for (int i = 0; i < kComponents; ++i) {
            float const x = 5.0f * float(i % 10), y = 5.0f * float(i / 10);
            TC_Key const component = manager->TC_KOpen_Segment(("component_" + std::to_string(i)).c_str());
            insert_cylinder(manager, x, y, 2.0f, 4.0f + float(i % 3));
            manager->TC_Close_Segment();
            components.push_back(component);
            float const move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x - 22.5f, y - 10.0f, 2.0f * float(i % 5), 1};
            explode->AddBehavior(new EBhvrMoveComponent(0.0f, 1.0f, component, move, view));
        }
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        view->SetConfig(config, false);
        view->SetCamera(HPoint(22.5f, -90, 80), HPoint(22.5f, 10, 5), HPoint(0, 0, 1), 110, 110, "orthographic");
        view->Update();
        platform::set_animation_clock(test_clock);
    }
    ~Session()
    {
        view->SetAnimationBhvrManager(nullptr);
        platform::set_animation_clock(nullptr);
    }

    /* The components' matrices folded into a hash. */
    uint64_t MatrixHash() const
    {
        ITolvarManager *manager = TolvarUtils::Manager();
        uint64_t h = 1469598103934665603ull;
        for (TC_Key key : components) {
            manager->TC_Open_Segment_By_Key(key);
            float matrix[16] = {};
            if (manager->TC_Show_Existence("modelling matrix") > 0)
                manager->TC_Show_Modelling_Matrix(matrix);
            manager->TC_Close_Segment();
            for (int i = 12; i < 15; ++i) {
                uint32_t bits = 0;
                std::memcpy(&bits, &matrix[i], sizeof bits);
                h = mix(h, bits);
            }
        }
        return h;
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    std::vector<TC_Key> components;
    NevraAnimation *explode = nullptr;
};

Session &session() { return bench_session::session_of<Session>(); }

/* What one play took: its frames and seconds, and those of the frames
 * within the moves' span [0, 1] s (the later frames change nothing, so
 * their updates find nothing to draw). */
struct Play {
    int frames = 0;
    double seconds = 0;
    int moving_frames = 0;
    double moving_seconds = 0;
};

/* Plays the explode once through the behaviour manager the command hands
 * the view, which updates the view at every Tick. */
Play play_once(Session &s)
{
    s.explode->ResetComponentsToStartPosition();
    g_clock = 0.0;
    Play play;
    double const begin = wall_seconds();
    ECmdPlayExplode(s.document, false, kPlayback).Execute();
    NevraBehaviorManager *player = s.view->GetAnimationBhvrManager();
    if (player == nullptr) {
        std::fprintf(stderr, "explode playback bench: the explode did not start\n");
        std::exit(1);
    }
    double frame_start = begin;
    bool playing = true;
    while (playing) {
        bool const moving = g_clock <= kMoveEnd + 1e-9;
        playing = player->Tick();
        double const now = wall_seconds();
        if (moving) {
            ++play.moving_frames;
            play.moving_seconds += now - frame_start;
        }
        frame_start = now;
        ++play.frames;
        g_clock = play.frames * kFrameStep;
    }
    play.seconds = wall_seconds() - begin;
    return play;
}

/* frames updates of the same scene, each told to redraw everything. */
void bare_updates(Session &s, int frames)
{
    for (int i = 0; i < frames; ++i) {
        TC_Control_Update_By_Key(s.view->GetViewKey(), "redraw everything");
        s.view->Update();
    }
}

void BM_ExplodePlayback(benchmark::State &state)
{
    Session &s = session();
    Play total;
    double bare_seconds = 0;
    int64_t bare_frames = 0;
    for (auto _ : state) {
        Play const play = play_once(s);
        total.frames += play.frames;
        total.seconds += play.seconds;
        total.moving_frames += play.moving_frames;
        total.moving_seconds += play.moving_seconds;
        double const start = wall_seconds();
        bare_updates(s, play.frames);
        bare_seconds += wall_seconds() - start;
        bare_frames += play.frames;
    }
    auto rate = [](double frames, double seconds) { return seconds > 0 ? frames / seconds : 0.0; };
    double const animation_fps = rate(total.frames, total.seconds);
    double const moving_fps = rate(total.moving_frames, total.moving_seconds);
    double const bare_fps = rate(double(bare_frames), bare_seconds);
    double const ratio = bare_fps > 0 ? animation_fps / bare_fps : 0;
    double const moving_ratio = bare_fps > 0 ? moving_fps / bare_fps : 0;
    state.counters["animation_fps"] = animation_fps;
    state.counters["moving_fps"] = moving_fps;
    state.counters["bare_fps"] = bare_fps;
    state.counters["ratio"] = ratio;
    state.counters["moving_ratio"] = moving_ratio;
    std::printf("explode of %d components over %.1f s: animation %.1f frames/s (%lld frames a play; the %lld "
                "frames within the moves %.1f frames/s), bare update %.1f frames/s, ratio %.3f (moving %.3f), "
                "hash %016llx\n",
                kComponents, double(kPlayback), animation_fps,
                static_cast<long long>(total.frames / int64_t(state.iterations())),
                static_cast<long long>(total.moving_frames / int64_t(state.iterations())), moving_fps, bare_fps,
                ratio, moving_ratio, static_cast<unsigned long long>(s.MatrixHash()));
}

} // namespace

BENCHMARK(BM_ExplodePlayback)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) { return bench_session::run_benchmarks(argc, argv); }
