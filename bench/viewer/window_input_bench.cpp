// How long the viewer's window takes to show the result of one step of a
// person's input: the built nevraviewer runs under an Xvfb server this
// benchmark starts, input is synthesized through the server's XTest
// extension, and a step ends when the server reports the view window
// damaged (XDamage): the program has put its redrawn picture there. Two
// documents: the sample (a cube, a ring and a caption) and the 1M-triangle
// bench shell (make_sphere_grid(709)).
//
// Per document:
// - orbit step: one pointer move of a left drag with the viewer's own tool,
//   which turns the camera: the whole scene is drawn again. The reference
//   the others are set beside.
// - line drag step: one pointer move of a drag of the markup line tool
//   (started with its accelerator, Control+Shift+L): the rubber band moves
//   in the view's quick-move segment, which is drawn over the saved
//   picture without drawing the scene again.
// - line click step: with the line tool in its click mode, one click ends a
//   line, which the add-in writes into the open comment: the model changed,
//   so the scene is drawn again.
// - first line drag: on a freshly opened program whose first picture is
//   shown (and a second for a person to look at it), the line tool chosen
//   with its accelerator and a drag started at once; every pointer move of
//   the drag is a step, the first timed from the key, so that it holds the
//   tool's choice, the press and the first move with nothing left out.
//   Each step's time is printed with its ratio to the orbit step: the
//   first drag is where the snap pick meets the document for the first
//   time.
// - finished line: a drag of the line tool, its moves untimed; the step is
//   the button's release, after which the line is written into the comment
//   and the scene drawn again.
// - new comment: its accelerator (Control+Shift+N); the add-in makes a
//   comment and the view is drawn again.
// Each benchmark prints its ratio to the orbit step of its document; the
// first drag, the finished line and the new comment print every step's
// time as well, and the ratio of their longest step. A step's time runs
// to the first picture it puts in the view; the finished line and the new
// comment, which may draw the view more than once, also print the time
// until the view holds still, to their last picture.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "tests/viewer/program/x11_viewer.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/viewer/written_in_child.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using x11viewer::Clock;

constexpr int kSphereSide = 709;
char const *const kDocuments[] = {"window_bench_sample.tsf", "window_bench_sphere.tsf"};
char const *const kDocumentNames[] = {"sample", "1M triangles"};

class WindowDamage;

/* Writes the document once (the large shell in a child process). */
bool ensure_document(int which)
{
    return written_in_child(kDocuments[which],
                            [which] { return sample_document::write(kDocuments[which], which == 0 ? 0 : kSphereSide); });
}

/* The server, the probe connection and the running program of the
 * document the current case measures, made on first use and kept while
 * the cases of that document run. One program at a time: two programs'
 * frames open at the same place on the one screen, and the pointer and
 * keys would reach whichever lies on top. */
struct Stage {
    xvfbtest::XvfbServer server;
    Display *probe = nullptr;
    int damage_event = 0;
    std::string why;
    std::map<int, std::unique_ptr<x11viewer::Session>> sessions;

    Stage()
    {
        if (!server.start(why))
            return;
        probe = XOpenDisplay(server.display().c_str());
        int error = 0, e = 0, major = 0, minor = 0;
        if (!probe || !XDamageQueryExtension(probe, &damage_event, &error) ||
            !XTestQueryExtension(probe, &e, &error, &major, &minor)) {
            why = "the X server lacks XDamage or XTest";
            probe = nullptr;
        }
    }
    ~Stage()
    {
        sessions.clear();
        if (probe)
            XCloseDisplay(probe);
    }

    x11viewer::Session *session(int which)
    {
        auto found = sessions.find(which);
        if (found != sessions.end())
            return found->second.get();
        sessions.clear();
        if (!probe || !ensure_document(which))
            return nullptr;
        auto s = std::make_unique<x11viewer::Session>(probe, server.display(), NEVRAVIEWER_PROGRAM,
                                                      std::vector<std::string>{kDocuments[which]},
                                                      std::vector<std::string>{"LP_NUM_THREADS=4"});
        if (!s->wait_for_windows("NevraViewer", "NevraView view", 120))
            return nullptr;
        // The first picture is drawn once the window is up: the view holds
        // the document's picture and then holds still.
        if (!first_picture(s.get())) {
            why = "the view showed no picture within 120 s";
            return nullptr;
        }
        return (sessions[which] = std::move(s)).get();
    }

    /* Waits until the view has shown its first picture (the model's
     * colour in it) and then holds still for a second. */
    bool first_picture(x11viewer::Session *s);

    /* The document's program started afresh: nothing picked, nothing
     * drawn but its first picture. */
    x11viewer::Session *fresh(int which)
    {
        sessions.clear();
        return session(which);
    }
};

Stage &stage()
{
    static Stage s;
    return s;
}

/* Whether the view shows a model: below the overlay buttons' row, pixels
 * unlike the window's colour in its bottom right corner, which the fitted
 * model leaves free. */
bool shows_model(platform::image::Image const &view)
{
    int const w = int(view.width), h = int(view.height);
    if (w < 8 || h < 80)
        return false;
    x11viewer::Rgb const window = x11viewer::pixel(view, w - 2, h - 2);
    int unlike = 0;
    for (int y = 60; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            x11viewer::Rgb const p = x11viewer::pixel(view, x, y);
            unlike += std::abs(p.r - window.r) + std::abs(p.g - window.g) + std::abs(p.b - window.b) > 40 ? 1 : 0;
        }
    return unlike > 50;
}

/* Damage of one window: Subtract empties it; Wait blocks until the server
 * reports the window damaged again (true) or seconds pass (false). */
class WindowDamage {
public:
    WindowDamage(Display *dpy, int event_base, Window window) : mDpy(dpy), mEventBase(event_base)
    {
        mDamage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
        XSync(dpy, False);
    }
    // Sent at once: held in the connection's buffer, the request would reach
    // the server only after the program's window, and the damage with it,
    // are gone.
    ~WindowDamage()
    {
        XDamageDestroy(mDpy, mDamage);
        XSync(mDpy, False);
    }

    void Subtract()
    {
        XDamageSubtract(mDpy, mDamage, None, None);
        XSync(mDpy, False);
        while (XPending(mDpy)) {
            XEvent ev;
            XNextEvent(mDpy, &ev);
        }
    }

    bool Wait(double seconds)
    {
        auto const until = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            while (XPending(mDpy)) {
                XEvent ev;
                XNextEvent(mDpy, &ev);
                if (ev.type == mEventBase + XDamageNotify)
                    return true;
            }
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{ConnectionNumber(mDpy), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long>(left, 50)));
        }
    }

private:
    Display *mDpy;
    int mEventBase;
    Damage mDamage;
};

bool Stage::first_picture(x11viewer::Session *s)
{
    platform::image::Image const shown = s->wait_picture(s->view(), shows_model, 120);
    if (shown.width == 0 || !shows_model(shown))
        return false;
    WindowDamage damage(probe, damage_event, s->view());
    for (int quiet = 0; quiet < 120; ++quiet) {
        damage.Subtract();
        if (!damage.Wait(1.0))
            return true;
    }
    return false;
}

/* The height of the session's view window (the frame lays it out beside
 * its side panel and below its toolbars). */
int view_height(x11viewer::Session *session)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(session->probe(), session->view(), &a))
        return 400;
    return a.height;
}

/* Seconds per orbit step of each document, for the ratios. */
std::map<int, double> &orbit_seconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

/* The session of the benchmark's document (state.range(0)), or null with
 * the benchmark skipped. */
x11viewer::Session *session_of(benchmark::State &state)
{
    x11viewer::Session *session = stage().session(static_cast<int>(state.range(0)));
    if (!session)
        state.SkipWithError(("no session: " + stage().why).c_str());
    return session;
}

/* Times steps, each `step(i)` followed by the wait for the view window's
 * damage; answers the seconds per step, the waits included. */
template <typename Step>
double time_steps(benchmark::State &state, x11viewer::Session *session, Step step)
{
    Stage &s = stage();
    WindowDamage damage(s.probe, s.damage_event, session->view());
    int i = 0;
    int missed = 0;
    auto const begin = Clock::now();
    for (auto _ : state) {
        damage.Subtract();
        auto const start = Clock::now();
        step(i++);
        if (!damage.Wait(20.0))
            ++missed;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["missed"] = missed;
    int const which = static_cast<int>(state.range(0));
    state.SetLabel(kDocumentNames[which]);
    return std::chrono::duration<double>(Clock::now() - begin).count() / static_cast<double>(state.iterations());
}

/* Times steps as time_steps does, each `prepare(i)` before the step left
 * out of the time; prints every step's time and its ratio to the orbit step
 * of the document, and counts the longest step and its ratio. With
 * `until_still`, a step that may draw the view more than once is also
 * followed until the view holds still (no damage for twice an orbit step,
 * at least half a second): the time to its last picture is printed and
 * counted beside the time to its first. */
template <typename Prepare, typename Step>
void time_each_step(benchmark::State &state, x11viewer::Session *session, char const *what, Prepare prepare,
                    Step step, bool until_still = false)
{
    Stage &s = stage();
    WindowDamage damage(s.probe, s.damage_event, session->view());
    int const which = static_cast<int>(state.range(0));
    double const orbit = orbit_seconds()[which];
    int i = 0;
    int missed = 0;
    double longest = 0, longest_still = 0;
    for (auto _ : state) {
        prepare(i);
        damage.Subtract();
        auto const start = Clock::now();
        step(i);
        bool const seen = damage.Wait(20.0);
        missed += seen ? 0 : 1;
        double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        std::printf("%s, %s, step %d: %.1f ms", what, kDocumentNames[which], i + 1, seconds * 1000);
        if (orbit > 0)
            std::printf(" (%.2f x orbit step %.1f ms)", seconds / orbit, orbit * 1000);
        if (until_still && seen) {
            // Each further picture of the step damages the view again.
            double last = seconds;
            double const quiet = std::max(0.5, 2.0 * orbit);
            for (;;) {
                damage.Subtract();
                if (!damage.Wait(quiet))
                    break;
                last = std::chrono::duration<double>(Clock::now() - start).count();
            }
            longest_still = std::max(longest_still, last);
            std::printf("; still after %.1f ms", last * 1000);
            if (orbit > 0)
                std::printf(" (%.2f x orbit step)", last / orbit);
        }
        std::printf("%s\n", seen ? "" : " no damage within 20 s");
        std::fflush(stdout);
        ++i;
    }
    state.counters["missed"] = missed;
    state.counters["longest_ms"] = longest * 1000;
    if (orbit > 0)
        state.counters["x_orbit_longest"] = longest / orbit;
    if (until_still) {
        state.counters["longest_still_ms"] = longest_still * 1000;
        if (orbit > 0)
            state.counters["x_orbit_longest_still"] = longest_still / orbit;
    }
    state.SetLabel(kDocumentNames[which]);
}

/* Puts the step's ratio to the orbit step of the same document beside it. */
void report_ratio(benchmark::State &state, double seconds_per_step)
{
    double const orbit = orbit_seconds()[static_cast<int>(state.range(0))];
    if (orbit > 0)
        state.counters["x_orbit"] = seconds_per_step / orbit;
}

/* How long a document's changed model takes to settle after a step that
 * leaves work behind. */
void settle(benchmark::State &state)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0) == 0 ? 300 : 3000));
}

void BM_OrbitStep(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    // A left drag along the bottom edge, over no markup: the camera turns.
    int const y = view_height(session) - 20;
    session->move(view, 40, y);
    session->button(Button1, true);
    double const step = time_steps(state, session, [&](int i) { session->move(view, 40 + 6 * (i % 100 + 1), y); });
    session->button(Button1, false);
    settle(state);
    orbit_seconds()[static_cast<int>(state.range(0))] = step;
}

void BM_LineDragStep(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    session->move(view, 100, 100);
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    settle(state);
    session->move(view, 100, 120);
    session->button(Button1, true);
    // Diagonal steps: the axis snap leaves a slanting band alone.
    double const step = time_steps(state, session, [&](int i) {
        int const k = i % 200 + 1;
        session->move(view, 100 + 4 * k, 120 + 3 * k);
    });
    session->button(Button1, false);
    settle(state);
    report_ratio(state, step);
}

void BM_LineClickStep(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    // The line tool is still current: a click without a move starts a
    // chain of lines in click mode, each further click ends one.
    session->click(view, 120, 400);
    settle(state);
    double const step = time_steps(state, session, [&](int i) {
        int const k = i % 40 + 1;
        session->click(view, 120 + 20 * k, k % 2 ? 440 : 400);
    });
    report_ratio(state, step);
}

void BM_FirstLineDrag(benchmark::State &state)
{
    x11viewer::Session *session = stage().fresh(static_cast<int>(state.range(0)));
    if (!session) {
        state.SkipWithError(("no session: " + stage().why).c_str());
        return;
    }
    Window const view = session->view();
    // A person looks at the picture a moment before choosing a tool.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Away from where the drag case presses next: a press on this line's
    // end would take the line up to edit it.
    session->move(view, 80, 160);
    // The first step runs from the key: the tool's choice, the press and
    // the first move, each sent as soon as the last was, as a person's
    // quick drag after the accelerator.
    time_each_step(
        state, session, "first line drag", [](int) {},
        [&](int i) {
            if (i == 0) {
                session->key(XK_l, {XK_Control_L, XK_Shift_L});
                session->button(Button1, true);
            }
            session->move(view, 80 + 5 * (i + 1), 160 + 2 * (i + 1));
        });
    session->button(Button1, false);
    settle(state);
}

void BM_FinishedLine(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    // The line tool is still current (the drag cases chose it). Each line a
    // little lower than the last, over the model and beside it.
    int const height = view_height(session);
    auto row = [&](int i) { return 60 + (i * 23) % std::max(1, height - 120); };
    time_each_step(
        state, session, "finished line",
        [&](int i) {
            settle(state);
            int const y = row(i);
            session->move(view, 80, y);
            session->button(Button1, true);
            for (int k = 1; k <= 6; ++k) {
                session->move(view, 80 + 40 * k, y + 2 * k);
                std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0) == 0 ? 30 : 300));
            }
        },
        [&](int) { session->button(Button1, false); }, true);
    settle(state);
}

void BM_NewComment(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    session->move(view, 60, 60);
    time_each_step(
        state, session, "new comment", [&](int) { settle(state); },
        [&](int) { session->key(XK_n, {XK_Control_L, XK_Shift_L}); }, true);
    settle(state);
}

// The cases run in the order they are registered: every case of one
// document, the orbit first, before the next document's program starts.
// The new comments follow the orbit, before any markup tool is chosen. The
// first drag starts the document's program afresh; the drag, finished line
// and click cases go on with the line tool it chose (a click chain left
// open would be ended by whatever comes next).
void register_cases()
{
    for (int which = 0; which < 2; ++which) {
        benchmark::RegisterBenchmark("BM_OrbitStep", BM_OrbitStep)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
        benchmark::RegisterBenchmark("BM_NewComment", BM_NewComment)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark("BM_FirstLineDrag", BM_FirstLineDrag)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
        benchmark::RegisterBenchmark("BM_LineDragStep", BM_LineDragStep)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
        benchmark::RegisterBenchmark("BM_FinishedLine", BM_FinishedLine)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark("BM_LineClickStep", BM_LineClickStep)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
    }
}
int const registered = (register_cases(), 0);

} // namespace
