// A tool chosen right after a new view of a large model, in the built
// nevraviewer under a private Xvfb, driven through XTest and read back from
// the server: the document holds the 1M-triangle bench shell, whose pick
// structure the window prepares a step at a time while it is idle. The
// line tool chosen the moment the first picture shows, and right after a
// turn of the camera, draws its band; the preparation stops for the input
// and goes on after it; a preparation a new view drops half-way leaves the
// snap picks answering as they do once the new view's picks are prepared;
// the picture the tool's choice asks for waits for the press and moves
// already sent, and shows the band with the scene. The line tool chosen
// the first time (the add-in makes the review and the comment) draws no
// picture of the sphere from the key to the band, nor does it when the
// pointer moved over the sphere before the key (its picks set how the
// view picks and set it back). The program's trace
// (NEVRAVIEWER_TRACE=1) says when a preparation starts, stops for input,
// is dropped and is done, and which picture waited for input; each step's
// picture is written beside the test (pick_preparation_<pid>/).
//
// The X headers (through window_suite.h) before anything that undoes their
// Status macro.
#include "tests/viewer/program/window_suite.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/make_sample_tsf/sample_document.h"

namespace {

using x11viewer::Rgb;
using x11viewer::save;
using Image = platform::image::Image;

constexpr char kFrameTitle[] = "NevraViewer";
constexpr char kViewName[] = "NevraView view";
constexpr char kDocument[] = "sphere_709.tsf";
constexpr char kTrace[] = "viewer.out";

/* The line tool's band: a light green (89, 255, 89). */
bool is_band(Rgb p) { return p.g > 220 && p.r > 60 && p.r < 120 && p.b > 60 && p.b < 120; }
/* The model: red, lit. */
bool is_model(Rgb p) { return p.r > 60 && p.r > p.g + 40 && p.r > p.b + 40; }

struct Point {
    int x = 0, y = 0;
};

/* Whether the band runs from `from` to `to`: a band pixel within 2 of each
 * point of the segment between a quarter and three quarters of its length
 * (the snap marker covers its ends). */
bool band_between(Image const &image, Point from, Point to)
{
    for (int k = 25; k <= 75; k += 5) {
        int const x = from.x + (to.x - from.x) * k / 100, y = from.y + (to.y - from.y) * k / 100;
        if (x11viewer::count_pixels(image, x - 2, y - 2, x + 3, y + 3, is_band) == 0)
            return false;
    }
    return true;
}

/* The centre of the pixels within 14 of `at` that differ from `base` by
 * more than 60 in a channel (the snap marker drawn over the picture
 * `base` holds without it); nothing when fewer than 8 differ. */
std::optional<std::pair<double, double>> marker_centre(Image const &image, Image const &base, Point at)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = at.y - 14; y <= at.y + 14; ++y)
        for (int x = at.x - 14; x <= at.x + 14; ++x)
            if (!x11viewer::near(x11viewer::pixel(image, x, y), x11viewer::pixel(base, x, y), 60)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n < 8)
        return std::nullopt;
    return std::pair<double, double>{sx / n, sy / n};
}

/* The first picture the trace records after `from` (an offset into it):
 * the messages answered before it was drawn while input waited
 * ("NevraView: picture <n> drawn after <k> more messages were
 * answered"), 0 for a picture drawn as soon as it was asked for
 * ("NevraView: picture <n> drawn"), -1 when no picture came. */
int first_picture_waited(std::string const &text, size_t from)
{
    std::string const marker = "NevraView: picture ";
    size_t const at = text.find(marker, from);
    if (at == std::string::npos)
        return -1;
    size_t const end = text.find('\n', at);
    std::string const line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t const after = line.find(" drawn after ");
    return after == std::string::npos ? 0 : std::atoi(line.c_str() + after + 13);
}

/* What the pictures the trace records after `from` drew of the scene:
 * one entry a picture ("NevraView: picture <n> drew <s> shells, ..."),
 * the number of shells drawn, 0 for a picture that drew nothing ("drew
 * nothing"). */
std::vector<int> shells_drawn(std::string const &text, size_t from)
{
    std::string const marker = "NevraView: picture ";
    std::vector<int> shells;
    for (size_t at = text.find(marker, from); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t const end = text.find('\n', at);
        std::string const line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t const drew = line.find(" drew ");
        if (drew == std::string::npos)
            continue;
        shells.push_back(line.compare(drew + 6, 7, "nothing") == 0 ? 0 : std::atoi(line.c_str() + drew + 6));
    }
    return shells;
}

/* Writes the document of the 709 x 709 sphere grid once, in a child
 * process (a million triangles are built and written there, not in the
 * test's own memory). */
bool write_document()
{
    if (std::ifstream(kDocument).good())
        return true;
    pid_t const pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(sample_document::write(kDocument, 709) ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PickPreparationWindowTest : public window_suite::WindowSuite {
protected:
    static void SetUpTestSuite()
    {
        OpenSuite("pick_preparation");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(write_document());
    }

    void SetUp() override
    {
        if (!ready_ || !probe_)
            GTEST_SKIP() << "Xvfb cannot start here: " << why_;
    }

    /* The program on the sphere with its trace written to kTrace, its
     * window shown with the model drawn: given the moment the first
     * picture shows. */
    std::unique_ptr<x11viewer::Session> start()
    {
        // The program's standard output is this process's while it starts:
        // the trace file for that moment.
        std::fflush(stdout);
        int const saved = dup(1);
        int const file = open(kTrace, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(file, 0);
        dup2(file, 1);
        auto session = std::make_unique<x11viewer::Session>(probe_, server_->display(), NEVRAVIEWER_PROGRAM,
                                                            std::vector<std::string>{kDocument},
                                                            std::vector<std::string>{"NEVRAVIEWER_TRACE=1"});
        dup2(saved, 1);
        close(saved);
        close(file);
        EXPECT_TRUE(session->started());
        EXPECT_TRUE(session->wait_for_windows(kFrameTitle, kViewName, 120)) << "no view window within 120 s";
        Image const first = session->wait_picture(
            session->view(), [](Image const &i) { return x11viewer::region(i, is_model).count > 2000; }, 180);
        EXPECT_GT(x11viewer::region(first, is_model).count, 2000) << "the sphere is drawn";
        return session;
    }

    static std::string trace()
    {
        std::ifstream in(kTrace);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    /* Waits (up to `seconds`) until the trace holds `line`. */
    static bool wait_trace(std::string const &line, int seconds)
    {
        auto const until = x11viewer::Clock::now() + std::chrono::seconds(seconds);
        while (trace().find(line) == std::string::npos) {
            if (x11viewer::Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    /* The number of the newest view whose preparation started (0: none). */
    static int newest_view()
    {
        std::string const text = trace();
        std::string const marker = "NevraView: preparing the picks of view ";
        int newest = 0;
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            newest = std::max(newest, std::atoi(text.c_str() + at + marker.size()));
        return newest;
    }
    static std::string view_line(int view, char const *what)
    {
        return "NevraView: the picks of view " + std::to_string(view) + " " + what;
    }
    /* Waits (up to `seconds`) until the preparation of a view after
     * `after` has started and the newest view's picks are prepared;
     * answers the newest view's number (0 when that did not come). */
    static int wait_prepared_after(int after, int seconds)
    {
        auto const until = x11viewer::Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            int const newest = newest_view();
            if (newest > after && trace().find(view_line(newest, "are prepared")) != std::string::npos)
                return newest;
            if (x11viewer::Clock::now() >= until)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    /* The middle of the view window, on the sphere. */
    static Point middle(x11viewer::Session const &session)
    {
        Image const shown = session.grab_view();
        return {static_cast<int>(shown.width) / 2, static_cast<int>(shown.height) / 2};
    }

    /* A press at `from`, then moves to `to` in four steps with the button
     * held, each sent as soon as the last. */
    static void drag_to(x11viewer::Session &session, Point from, Point to)
    {
        session.move(session.view(), from.x, from.y);
        session.button(Button1, true);
        for (int k = 1; k <= 4; ++k)
            session.move(session.view(), from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
    }

    /* The turn: a left drag along the bottom of the view, over no markup. */
    static void turn(x11viewer::Session &session)
    {
        Window const view = session.view();
        int const h = static_cast<int>(session.grab_view().height);
        session.move(view, 40, h - 20);
        session.button(Button1, true);
        for (int k = 1; k <= 6; ++k)
            session.move(view, 40 + 12 * k, h - 20);
        session.button(Button1, false);
    }

    /* A turn, and the turned view drawn whole and held: its picture. */
    static Image turn_and_hold(x11viewer::Session &session, Image const &unturned)
    {
        size_t const before_turn = trace().size();
        turn(session);
        Image const turned = session.wait_still_picture(
            session.view(),
            [&](Image const &i) {
                return x11viewer::differing(i, unturned, 0, 0, static_cast<int>(i.width),
                                            static_cast<int>(i.height), 40) > 500;
            },
            120, 600);
        std::vector<int> const shells = shells_drawn(trace(), before_turn);
        EXPECT_FALSE(shells.empty()) << trace().substr(before_turn);
        if (!shells.empty())
            EXPECT_EQ(shells.back(), 1) << "the turned view is drawn whole:\n" << trace().substr(before_turn);
        return turned;
    }

    /* The line tool's key and a drag begun at once from `from` to `to`:
     * the band shows (its picture saved as `png`), and no picture from the
     * key to the band draws the sphere again. The button stays down. */
    static void line_band_drawing_no_sphere(x11viewer::Session &session, Point from, Point to, char const *png)
    {
        size_t const before_key = trace().size();
        session.key(XK_l, {XK_Control_L, XK_Shift_L});
        drag_to(session, from, to);
        Image const band = session.wait_picture(
            session.view(), [&](Image const &i) { return band_between(i, from, to); }, 120);
        save(band, png);
        EXPECT_TRUE(band_between(band, from, to)) << "the band runs from the press to the pointer";
        std::string const chosen = trace();
        std::vector<int> const with_band = shells_drawn(chosen, before_key);
        EXPECT_FALSE(with_band.empty()) << chosen.substr(before_key);
        for (int shells : with_band)
            EXPECT_EQ(shells, 0) << "a picture from the key to the band drew the sphere again:\n"
                                 << chosen.substr(before_key);
    }
};

/* The program started on the sphere: the overlay buttons' first refresh
 * asks for the first picture instead of drawing one of its own at once,
 * so no update the display made of its own comes before the window's
 * first picture, which shows the sphere. */
TEST_F(PickPreparationWindowTest, NoPictureOfTheDisplaysOwnComesBeforeTheWindowsFirst)
{
    auto session = start();
    // The preparation runs only where nothing waits, after every picture
    // the start asked for.
    ASSERT_TRUE(wait_trace(view_line(1, "are prepared"), 180)) << trace();
    Image const shown = session->grab_view();
    save(shown, "first_picture");
    EXPECT_GT(x11viewer::region(shown, is_model).count, 2000) << "the sphere is shown";
    std::string const text = trace();
    EXPECT_EQ(text.find("pictures of its own"), std::string::npos)
        << "the display drew a picture before the window's first:\n" << text;
}

/* A turn of the camera with the viewer's own tool right after the first
 * picture: its press picks no markup item and none was selected, so no
 * selection handles come or go and the press draws nothing itself; every
 * picture of the turn is one the window drew for it, none the display
 * drew of its own before them (a whole picture the turn's first step
 * would wait for). */
TEST_F(PickPreparationWindowTest, ATurnBesideTheMarkupDrawsNoPictureOfItsOwn)
{
    auto session = start();
    Image const first = session->grab_view();
    ASSERT_TRUE(wait_trace("NevraView: preparing the picks of view 1\n", 120)) << trace();
    size_t const before_turn = trace().size();
    Image const turned = turn_and_hold(*session, first);
    save(turned, "turned_beside_markup");
    std::string const text = trace();
    EXPECT_EQ(text.find("pictures of its own", before_turn), std::string::npos)
        << "the press drew a picture of its own:\n" << text.substr(before_turn);
}

/* The line tool chosen by its key while the first picture's picks are
 * being prepared, and a drag begun at once over the sphere: the band
 * runs from the press to the pointer; the preparation stopped for the
 * input and was done after it. */
TEST_F(PickPreparationWindowTest, TheLineToolChosenAsTheFirstPictureShowsDrawsItsBand)
{
    auto session = start();
    ASSERT_TRUE(wait_trace("NevraView: preparing the picks of view 1\n", 120)) << trace();
    Point const m = middle(*session);
    Point const from{m.x - 60, m.y - 25}, to{m.x + 60, m.y + 25};
    // The pointer over the sphere asks for no picture of its own.
    size_t const before_key = trace().size();
    session->move(session->view(), from.x, from.y);
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    drag_to(*session, from, to);
    Image const band = session->wait_picture(
        session->view(), [&](Image const &i) { return band_between(i, from, to); }, 120);
    save(band, "first_picture_band");
    EXPECT_TRUE(band_between(band, from, to)) << "the band runs from the press to the pointer";
    session->button(Button1, false);
    // The press and the moves were sent while the tool's choice was
    // answered: the picture the choice asked for waited for them and
    // showed the scene with the band, rather than the scene alone first.
    // How many of them came in time to be waited for depends on how the
    // machine shares its time; at least the press did.
    std::string const after_key = trace();
    EXPECT_GE(first_picture_waited(after_key, before_key), 1)
        << "the tool's choice drew the scene before the press and moves that waited:\n"
        << after_key.substr(before_key);

    ASSERT_TRUE(wait_trace(view_line(1, "are prepared"), 180)) << trace();
    std::string const text = trace();
    size_t const waited = text.find(view_line(1, "wait for input"));
    EXPECT_NE(waited, std::string::npos) << "the preparation did not stop for the key:\n" << text;
    EXPECT_LT(waited, text.find(view_line(1, "are prepared"))) << text;
}

/* A turn of the camera the moment the first picture's preparation has
 * begun, and right at the release the line tool's key and a drag: the
 * band is drawn, and the first picture's preparation, which the turn
 * stopped, is dropped for the turned view's. Then a notch of the wheel
 * and a snap over the sphere at once, before the zoomed view's picks are
 * prepared: the marker stands where it stands again once they are. */
TEST_F(PickPreparationWindowTest, AfterANewViewTheBandIsDrawnAndTheSnapPicksAnswerAsPrepared)
{
    auto session = start();
    Window const view = session->view();
    Image const first = session->grab_view();
    int const h = static_cast<int>(first.height);
    ASSERT_TRUE(wait_trace("NevraView: preparing the picks of view 1\n", 120)) << trace();
    turn(*session);
    Point const m = middle(*session);
    Point const from{m.x - 60, m.y + 30}, to{m.x + 60, m.y + 80};
    session->key(XK_l, {XK_Control_L, XK_Shift_L});
    drag_to(*session, from, to);
    Image const band = session->wait_picture(
        view, [&](Image const &i) { return band_between(i, from, to); }, 120);
    save(band, "turned_band");
    EXPECT_TRUE(band_between(band, from, to)) << "the band runs from the press to the pointer";
    session->button(Button1, false);

    int const turned = wait_prepared_after(1, 180);
    ASSERT_GT(turned, 1) << trace();
    std::string text = trace();
    EXPECT_NE(text.find(view_line(1, "are dropped")), std::string::npos)
        << "the first picture's preparation was not dropped for the turned view:\n" << text;
    EXPECT_EQ(text.find(view_line(1, "are prepared")), std::string::npos) << text;

    // A notch of the wheel zooms the view: a snap the moment it is handled,
    // away from the line drawn.
    Point const snap{m.x - 40, m.y - 60};
    session->move(view, snap.x, snap.y);
    session->button(Button4, true);
    session->button(Button4, false);
    session->move(view, snap.x + 1, snap.y);
    session->move(view, snap.x, snap.y);
    Image const unprepared = session->wait_still_picture(view, [](Image const &) { return true; }, 60, 600);
    ASSERT_GT(wait_prepared_after(turned, 180), turned) << "the wheel made no new view:\n" << trace();
    // The same point snapped again, now through the prepared picks: the
    // picture without the marker first (the pointer beside the sphere).
    session->move(view, 8, h - 8);
    Image const base = session->wait_still_picture(
        view,
        [&](Image const &i) {
            return x11viewer::differing(i, unprepared, snap.x - 14, snap.y - 14, snap.x + 15, snap.y + 15, 60) >= 8;
        },
        60, 600);
    session->move(view, snap.x, snap.y);
    Image const prepared = session->wait_picture(
        view, [&](Image const &i) { return marker_centre(i, base, snap).has_value(); }, 60);
    save(unprepared, "snap_unprepared");
    save(base, "snap_none");
    save(prepared, "snap_prepared");
    std::optional<std::pair<double, double>> const before = marker_centre(unprepared, base, snap);
    std::optional<std::pair<double, double>> const after = marker_centre(prepared, base, snap);
    ASSERT_TRUE(before.has_value()) << "no marker at the snap before the preparation";
    ASSERT_TRUE(after.has_value()) << "no marker at the snap after the preparation";
    EXPECT_NEAR(before->first, after->first, 1.0);
    EXPECT_NEAR(before->second, after->second, 1.0);
    EXPECT_LE(std::hypot(after->first - snap.x, after->second - snap.y), 10.0) << "the marker is beside the pointer";
}

/* The line tool chosen by its key for the first time (the add-in makes
 * the review and the new comment, hidden but for the comment itself, and
 * goes into markup mode), once the first picture and the paint of the
 * window's first exposure are drawn (its picks prepared, which waits for
 * every message before it), and right after a turn of the camera has been
 * drawn, with a drag begun at once: no picture from the key to the band
 * draws the sphere again; the pictures before the key and the one after
 * the line is put into the comment do. */
TEST_F(PickPreparationWindowTest, TheFirstMarkupToolChosenDrawsNoWholeSceneAgain)
{
    struct Case {
        char const *what;
        bool turn;
    };
    Case const cases[] = {{"after the first picture and the first paint", false}, {"right after a turn", true}};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = start();
        Window const view = session->view();
        if (!c.turn)
            ASSERT_TRUE(wait_trace(view_line(1, "are prepared"), 180)) << trace();
        Image before = session->grab_view();
        ASSERT_EQ(shells_drawn(trace(), 0).size() > 0 ? shells_drawn(trace(), 0).front() : -1, 1)
            << "the first picture draws the sphere:\n" << trace();
        if (c.turn)
            before = turn_and_hold(*session, before);
        Point const m = middle(*session);
        Point const from{m.x - 60, m.y - 25}, to{m.x + 60, m.y + 25};
        line_band_drawing_no_sphere(*session, from, to, c.turn ? "first_tool_turned_band" : "first_tool_band");

        // The release puts the line into the new comment: the scene is
        // drawn with it, and the line shows where the band ran.
        size_t const before_release = trace().size();
        session->button(Button1, false);
        Image const line = session->wait_still_picture(
            view, [&](Image const &i) { return !band_between(i, from, to); }, 120, 600);
        save(line, c.turn ? "first_tool_turned_line" : "first_tool_line");
        std::vector<int> const finished = shells_drawn(trace(), before_release);
        ASSERT_FALSE(finished.empty()) << trace().substr(before_release);
        EXPECT_EQ(finished.back(), 1) << trace().substr(before_release);
        Point const mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        EXPECT_GT(x11viewer::differing(line, before, mid.x - 3, mid.y - 3, mid.x + 4, mid.y + 4, 40), 5)
            << "the comment's line is drawn over the sphere";
    }
}

/* The pointer moved over the sphere after the first picture and the paint
 * of the window's first exposure (its picks prepared, which waits for
 * every message before it), and after a turn of the camera has been
 * drawn, before the line tool's key: the
 * picks a pointer's moves run over the view (the stamps' hover test, the
 * snaps) set how the view picks and set it back; none of that is drawn,
 * so no picture from the key to the band draws the sphere again, and the
 * band shows. */
TEST_F(PickPreparationWindowTest, APointerOverTheViewBeforeTheKeyMakesNoPictureDrawTheSphereAgain)
{
    struct Case {
        char const *what;
        bool turn;
    };
    Case const cases[] = {{"after the first picture and the first paint", false}, {"after a turn", true}};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = start();
        Window const view = session->view();
        if (!c.turn)
            ASSERT_TRUE(wait_trace(view_line(1, "are prepared"), 180)) << trace();
        Image before = session->grab_view();
        if (c.turn)
            before = turn_and_hold(*session, before);
        // The pointer crosses the sphere and rests on it; whatever the
        // moves show is shown and held before the key.
        Point const m = middle(*session);
        for (int k = 0; k <= 8; ++k)
            session->move(view, m.x - 120 + 30 * k, m.y - 40 + 5 * k);
        Point const from{m.x - 60, m.y - 25}, to{m.x + 60, m.y + 25};
        session->move(view, from.x, from.y);
        session->wait_still_picture(view, [](Image const &) { return true; }, 60, 600);

        line_band_drawing_no_sphere(*session, from, to, c.turn ? "hovered_turned_band" : "hovered_band");
        session->button(Button1, false);
        // The line put into the comment is drawn with the scene.
        Image const line = session->wait_still_picture(
            view, [&](Image const &i) { return !band_between(i, from, to); }, 120, 600);
        save(line, c.turn ? "hovered_turned_line" : "hovered_line");
        Point const mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        EXPECT_GT(x11viewer::differing(line, before, mid.x - 3, mid.y - 3, mid.x + 4, mid.y + 4, 40), 5)
            << "the comment's line is drawn over the sphere";
    }
}

} // namespace
