// How long the viewer's window takes to show the result of one step of a
// person's input: the built nevraviewer runs under an Xvfb server this
// benchmark starts, input is synthesized through the server's XTest
// extension, and a step ends when what it should show is there: for the
// line tool's steps, the band's own pixels (its light green) at the end
// the pointer went to, read back from the server at each damage of the
// view window (XDamage); for the other steps, the view window's damage
// (the program has put its redrawn picture there). Two documents: the
// sample (a cube, a ring and a caption) and the 1M-triangle bench shell
// (make_sphere_grid(709)).
//
// Per document:
// - orbit step: one pointer move of a left drag with the viewer's own tool,
//   which turns the camera: the whole scene is drawn again. The reference
//   the others are set beside.
// - new comment: its accelerator (Control+Shift+N); the add-in makes a
//   comment and the view is drawn again.
// - first line drag: the program started afresh, the line tool chosen
//   with its accelerator (Control+Shift+L) the moment its first picture
//   shows, with no wait, and a drag started at once; every pointer move of
//   the drag is a step, the first timed from the key (the tool's choice,
//   the press and the first move, each sent as soon as the last was, as a
//   person's quick drag after the accelerator) to the band drawn.
// - line after an orbit: the program started afresh, a left drag turning
//   the camera the moment the first picture shows, and right after its
//   release the line tool's key, a press and a move at once; timed from
//   the key to the band drawn. What the window prepares for a new view's picks is under
//   way then, as it is when a person picks a tool after turning the view.
// - line drag step: one pointer move of a drag of the line tool: the
//   rubber band moves in the view's quick-move segment, which is drawn
//   over the saved picture without drawing the scene again.
// - finished line: a drag of the line tool, its moves untimed; the step is
//   the button's release, after which the line is written into the comment
//   and the scene drawn again.
// - line click step: with the line tool in its click mode, one click ends a
//   line, which the add-in writes into the open comment: the model changed,
//   so the scene is drawn again.
// Between cases and between the steps of the new comment and the finished
// line the benchmark waits only until the view holds still (no damage for
// twice an orbit step, at least a quarter of a second), so that what the
// program does after a picture meets the next step as it meets a person.
// Each benchmark prints its ratio to the orbit step of its document; the
// first drag, the line after an orbit, the finished line and the new
// comment print every step's time as well, and the first drag and the line
// after an orbit their first step alone beside the mean. A step's time runs
// to the first picture that shows its result; the finished line and the new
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
#include <optional>
#include <string>
#include <vector>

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

    /* The program of the document, started when another (or none) runs;
     * with `still`, a program started here is given once its first
     * picture holds still, else the moment it shows. */
    x11viewer::Session *session(int which, bool still = true)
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
        if (!first_picture(s.get(), still)) {
            why = "the view showed no picture within 120 s";
            return nullptr;
        }
        return (sessions[which] = std::move(s)).get();
    }

    /* Waits until the view has shown its first picture (the model's
     * colour in it); with `still`, until it then holds still for a
     * second. */
    bool first_picture(x11viewer::Session *s, bool still);

    /* The document's program started afresh: nothing picked, nothing
     * drawn but its first picture, given the moment that shows. */
    x11viewer::Session *fresh(int which)
    {
        sessions.clear();
        return session(which, false);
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

bool Stage::first_picture(x11viewer::Session *s, bool still)
{
    platform::image::Image const shown = s->wait_picture(s->view(), shows_model, 120);
    if (shown.width == 0 || !shows_model(shown))
        return false;
    if (!still)
        return true;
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

/* The middle of the session's view window, over the model. */
std::pair<int, int> view_middle(x11viewer::Session *session)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(session->probe(), session->view(), &a))
        return {300, 200};
    return {a.width / 2, a.height / 2};
}

/* The line tool's band: a light green (89, 255, 89), unlike the red
 * model, the window's colour, the snap marker and the overlay buttons. */
bool is_band(x11viewer::Rgb p) { return p.g > 220 && p.r > 60 && p.r < 120 && p.b > 60 && p.b < 120; }

/* Which pixels of the box within kBandReach of (x, y) of the view show the
 * band, read back from the server (row by row); empty when the box cannot
 * be read. */
constexpr int kBandReach = 12;

std::vector<bool> box_mask(Display *dpy, Window view, int x, int y)
{
    int const side = 2 * kBandReach + 1;
    // The box kept inside the window: a read beyond it is an X error.
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, view, &a) || a.width < side || a.height < side)
        return {};
    x = std::clamp(x, kBandReach, a.width - 1 - kBandReach);
    y = std::clamp(y, kBandReach, a.height - 1 - kBandReach);
    XImage *image = XGetImage(dpy, view, x - kBandReach, y - kBandReach, side, side, AllPlanes, ZPixmap);
    if (!image)
        return {};
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return mask ? static_cast<int>(((p >> shift) & mask) * 255 / mask) : 0;
    };
    std::vector<bool> band(static_cast<size_t>(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            unsigned long const p = XGetPixel(image, i, j);
            band[static_cast<size_t>(j) * side + i] =
                is_band({channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
        }
    XDestroyImage(image);
    return band;
}

/* A band from a press to where the pointer went. */
struct BandEnd {
    std::pair<int, int> from, to;
};

/* The band pixels where its end may lie: near where the pointer went, or
 * where the axis snap puts it (level with the press, or plumb below it,
 * while the band is short), the boxes one after another. */
std::vector<bool> band_mask(Display *dpy, Window view, BandEnd const &band)
{
    std::vector<bool> all;
    for (std::pair<int, int> const at : {band.to, std::pair<int, int>{band.to.first, band.from.second},
                                         std::pair<int, int>{band.from.first, band.to.second}}) {
        std::vector<bool> const box = box_mask(dpy, view, at.first, at.second);
        all.insert(all.end(), box.begin(), box.end());
    }
    return all;
}

/* Waits until the band's end shows near where the pointer went: the
 * view is read back there at each damage, so that a picture that shows
 * something else (the view drawn again as a tool is chosen, the marker of
 * a snap) does not end the wait. The band shows when band pixels lie
 * within kBandReach of the point and they are not those `before` held
 * (the band of the last step); band pixels as before end it too once the
 * view then holds still for `quiet` seconds (the snap put the band's end
 * where it was). Answers when the damage that brought the band was
 * reported, or nothing within `seconds`. */
std::optional<Clock::time_point> wait_band(WindowDamage &damage, Display *dpy, Window view, BandEnd const &band,
                                           std::vector<bool> const &before, double quiet, double seconds)
{
    auto const until = Clock::now() + std::chrono::duration<double>(seconds);
    std::optional<Clock::time_point> unchanged;
    for (;;) {
        double const left = std::chrono::duration<double>(until - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        if (!damage.Wait(unchanged ? std::min(left, quiet) : left))
            return unchanged;
        Clock::time_point const seen = Clock::now();
        damage.Subtract();
        std::vector<bool> const now = band_mask(dpy, view, band);
        if (std::find(now.begin(), now.end(), true) == now.end())
            continue;
        if (now != before)
            return seen;
        if (!unchanged)
            unchanged = seen;
    }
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

/* Where a step of the line tool has shown its result: a point of its
 * band's newest part (the band must show there); none for a step that
 * ends at the view window's damage. */
using BandPoint = std::optional<BandEnd>;

/* No band: the step ends at the view's damage. */
BandPoint no_band(int) { return std::nullopt; }

/* What a step of the line tool is set beside: the band pixels near where
 * its pointer goes, read before the step (untimed). */
std::vector<bool> band_before(x11viewer::Session *session, BandPoint band)
{
    return band ? band_mask(stage().probe, session->view(), *band) : std::vector<bool>{};
}

/* The seconds from `start` to the end of a step: the damage that brought
 * the band near `band` (when given; `before` read before the step), else
 * the view's damage; false in `seen` when neither came within 20 s. */
double step_seconds(WindowDamage &damage, x11viewer::Session *session, Clock::time_point start, BandPoint band,
                    std::vector<bool> const &before, double quiet, bool *seen)
{
    if (band) {
        std::optional<Clock::time_point> const shown =
            wait_band(damage, stage().probe, session->view(), *band, before, quiet, 20.0);
        *seen = shown.has_value();
        return std::chrono::duration<double>((shown ? *shown : Clock::now()) - start).count();
    }
    *seen = damage.Wait(20.0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* Times steps, each `step(i)` followed by the wait for its end
 * (`band_at(i)`, step_seconds); answers the seconds per step. */
template <typename Step, typename Band>
double time_steps(benchmark::State &state, x11viewer::Session *session, Step step, Band band_at)
{
    Stage &s = stage();
    WindowDamage damage(s.probe, s.damage_event, session->view());
    int i = 0;
    int missed = 0;
    double total = 0;
    double const quiet = std::max(0.5, 2.0 * orbit_seconds()[static_cast<int>(state.range(0))]);
    for (auto _ : state) {
        BandPoint const band = band_at(i);
        std::vector<bool> const before = band_before(session, band);
        damage.Subtract();
        auto const start = Clock::now();
        step(i);
        bool seen = false;
        double const seconds = step_seconds(damage, session, start, band, before, quiet, &seen);
        missed += seen ? 0 : 1;
        total += seconds;
        state.SetIterationTime(seconds);
        ++i;
    }
    state.counters["missed"] = missed;
    int const which = static_cast<int>(state.range(0));
    state.SetLabel(kDocumentNames[which]);
    return total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

/* Times steps as time_steps does, each `prepare(i)` before the step left
 * out of the time; prints every step's time and its ratio to the orbit step
 * of the document, then the first step alone beside the mean of all, and
 * counts the first and the longest step and their ratios. With
 * `until_still`, a step that may draw the view more than once is also
 * followed until the view holds still (no damage for twice an orbit step,
 * at least half a second): the time to its last picture is printed and
 * counted beside the time to its first. */
template <typename Prepare, typename Step, typename Band>
void time_each_step(benchmark::State &state, x11viewer::Session *session, char const *what, Prepare prepare,
                    Step step, Band band_at, bool until_still = false)
{
    Stage &s = stage();
    int const which = static_cast<int>(state.range(0));
    double const orbit = orbit_seconds()[which];
    int i = 0;
    int missed = 0;
    double longest = 0, longest_still = 0, first = 0, total = 0;
    for (auto _ : state) {
        prepare(i);
        // Without a session given, the one the preparation started.
        x11viewer::Session *now = session ? session : stage().session(which);
        if (!now) {
            state.SkipWithError(("no session: " + stage().why).c_str());
            return;
        }
        BandPoint const band = band_at(i);
        std::vector<bool> const before = band_before(now, band);
        WindowDamage damage(s.probe, s.damage_event, now->view());
        damage.Subtract();
        auto const start = Clock::now();
        step(i);
        bool seen = false;
        double const seconds = step_seconds(damage, now, start, band, before, std::max(0.5, 2.0 * orbit), &seen);
        missed += seen ? 0 : 1;
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        first = i == 0 ? seconds : first;
        total += seconds;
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
        std::printf("%s\n", seen ? "" : " not shown within 20 s");
        std::fflush(stdout);
        ++i;
    }
    double const mean = total / std::max(1, i);
    std::printf("%s, %s: first step %.1f ms", what, kDocumentNames[which], first * 1000);
    if (orbit > 0)
        std::printf(" (%.2f x orbit step)", first / orbit);
    std::printf(", mean of %d steps %.1f ms", i, mean * 1000);
    if (orbit > 0)
        std::printf(" (%.2f x orbit step)", mean / orbit);
    std::printf("\n");
    std::fflush(stdout);
    state.counters["missed"] = missed;
    state.counters["first_ms"] = first * 1000;
    state.counters["longest_ms"] = longest * 1000;
    if (orbit > 0) {
        state.counters["x_orbit_first"] = first / orbit;
        state.counters["x_orbit_longest"] = longest / orbit;
        state.counters["x_orbit"] = mean / orbit;
    }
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

/* Waits until the session's view holds still: no damage for twice the
 * document's orbit step (at least a quarter of a second; the orbit step
 * itself is not known yet while it is measured), 60 s at most. What the
 * program does without drawing (what it prepares for picks) may still
 * run: the next step meets it as a person's would. */
void hold_still(benchmark::State &state, x11viewer::Session *session)
{
    Stage &s = stage();
    WindowDamage damage(s.probe, s.damage_event, session->view());
    double const quiet = std::max(0.25, 2.0 * orbit_seconds()[static_cast<int>(state.range(0))]);
    auto const until = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        damage.Subtract();
        if (!damage.Wait(quiet) || Clock::now() >= until)
            return;
    }
}

/* The line tool's drag steps: from `from`, each pointer move 12 pixels
 * right and 5 down (a slant the axis snap levels while the band is short,
 * and steps long enough that the newest part of the band reaches beyond
 * the snap marker at its end). */
constexpr int kBandDx = 12, kBandDy = 5;

std::pair<int, int> band_end(std::pair<int, int> from, int step)
{
    return {from.first + kBandDx * step, from.second + kBandDy * step};
}

/* The band of step `step` (from 1): its end lies near where the pointer
 * goes (the snap to the model moves it by a few pixels), or where the axis
 * snap puts it. */
BandPoint band_point(std::pair<int, int> from, int step) { return BandEnd{from, band_end(from, step)}; }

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
    double const step =
        time_steps(state, session, [&](int i) { session->move(view, 40 + 6 * (i % 100 + 1), y); }, no_band);
    session->button(Button1, false);
    hold_still(state, session);
    orbit_seconds()[static_cast<int>(state.range(0))] = step;
}

void BM_LineDragStep(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    auto const [mx, my] = view_middle(session);
    std::pair<int, int> const from{mx - 180, my - 75};
    session->move(view, from.first, from.second);
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    hold_still(state, session);
    session->button(Button1, true);
    double const step = time_steps(
        state, session,
        [&](int i) {
            auto const [x, y] = band_end(from, i + 1);
            session->move(view, x, y);
        },
        [&](int i) { return band_point(from, i + 1); });
    session->button(Button1, false);
    hold_still(state, session);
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
    hold_still(state, session);
    double const step = time_steps(
        state, session,
        [&](int i) {
            int const k = i % 40 + 1;
            session->click(view, 120 + 20 * k, k % 2 ? 440 : 400);
        },
        no_band);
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
    // Over the model, where each move's snap pick meets the shell. The
    // first step runs from the key, sent the moment the first picture
    // shows: the tool's choice, the press and the first move, each sent as
    // soon as the last was, as a person's quick drag after the
    // accelerator.
    auto const [mx, my] = view_middle(session);
    std::pair<int, int> const from{mx - 240, my - 100};
    session->move(view, from.first, from.second);
    time_each_step(
        state, session, "first line drag", [](int) {},
        [&](int i) {
            if (i == 0) {
                session->key(XK_l, {XK_Control_L, XK_Shift_L});
                session->button(Button1, true);
            }
            auto const [x, y] = band_end(from, i + 1);
            session->move(view, x, y);
        },
        [&](int i) { return band_point(from, i + 1); });
    session->button(Button1, false);
    hold_still(state, session);
}

void BM_LineAfterOrbit(benchmark::State &state)
{
    int const which = static_cast<int>(state.range(0));
    std::pair<int, int> from;
    time_each_step(
        state, nullptr, "line after an orbit",
        [&](int i) {
            // The last step's drag let go, or the next program's press
            // would not reach it (the server holds the button down).
            if (x11viewer::Session *last = i > 0 ? stage().session(which) : nullptr)
                last->button(Button1, false);
            // A program started afresh, and the camera turned the moment
            // its first picture shows: eight moves of a left drag, each
            // followed by its picture, as a person turning the view
            // watches it turn.
            x11viewer::Session *session = stage().fresh(which);
            if (!session)
                return;
            Window const view = session->view();
            int const y = view_height(session) - 20;
            WindowDamage damage(stage().probe, stage().damage_event, view);
            session->move(view, 40, y);
            session->button(Button1, true);
            for (int k = 1; k <= 8; ++k) {
                damage.Subtract();
                session->move(view, 40 + 10 * k, y);
                damage.Wait(20.0);
            }
            auto const [mx, my] = view_middle(session);
            from = {mx - 40, my - 20};
            session->button(Button1, false);
        },
        [&](int) {
            // Right after the release the line tool's key, then a press
            // and a move over the model, each as soon as the last was sent.
            x11viewer::Session *session = stage().session(which);
            Window const view = session->view();
            session->key(XK_l, {XK_Control_L, XK_Shift_L});
            session->move(view, from.first, from.second);
            session->button(Button1, true);
            auto const [x, y] = band_end(from, 1);
            session->move(view, x, y);
        },
        [&](int) { return band_point(from, 1); });
    if (x11viewer::Session *session = stage().session(which)) {
        session->button(Button1, false);
        hold_still(state, session);
    }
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
            hold_still(state, session);
            int const y = row(i);
            session->move(view, 80, y);
            session->button(Button1, true);
            for (int k = 1; k <= 6; ++k) {
                session->move(view, 80 + 40 * k, y + 2 * k);
                std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0) == 0 ? 30 : 300));
            }
        },
        [&](int) { session->button(Button1, false); }, no_band, true);
    hold_still(state, session);
}

void BM_NewComment(benchmark::State &state)
{
    x11viewer::Session *session = session_of(state);
    if (!session)
        return;
    Window const view = session->view();
    session->move(view, 60, 60);
    time_each_step(
        state, session, "new comment", [&](int) { hold_still(state, session); },
        [&](int) { session->key(XK_n, {XK_Control_L, XK_Shift_L}); }, no_band, true);
    hold_still(state, session);
}

// The cases run in the order they are registered: every case of one
// document, the orbit first, before the next document's program starts.
// The new comments follow the orbit, before any markup tool is chosen. The
// first drag and the line after an orbit start the document's program
// afresh; the drag, finished line and click cases go on with the line tool
// the last of them chose (a click chain left open would be ended by
// whatever comes next).
void register_cases()
{
    for (int which = 0; which < 2; ++which) {
        benchmark::RegisterBenchmark("BM_OrbitStep", BM_OrbitStep)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
        benchmark::RegisterBenchmark("BM_NewComment", BM_NewComment)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark("BM_FirstLineDrag", BM_FirstLineDrag)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
        benchmark::RegisterBenchmark("BM_LineAfterOrbit", BM_LineAfterOrbit)
            ->Arg(which)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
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
