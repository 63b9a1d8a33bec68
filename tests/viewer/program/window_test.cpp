// The frame a person uses: the built nevraviewer on the sample document
// under a private Xvfb, with the markup add-in beside it, driven only by
// the pointer and the keys a person uses (XTest at the server, never a call
// into the program) and read back from the server (XGetImage). The
// pictures of each step are written into the test's folder.
//
// What the frame is expected to show comes from the add-in's resources in
// the source tree (markup_toolbar.h).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.h"
#include "tools/make_sample_tsf/sample_document.h"

extern char **environ;

namespace {

using platform::Point;
using platform::Rect;
using platform::image::Image;
using xsession::Rgb;
using x11viewer::save;

using markup_toolbar::decode_file;
using markup_toolbar::kButton;
using markup_toolbar::kMask;
using markup_toolbar::kPicture;

/* Whether the box of image is a picture shown greyed: only greys (the
 * channels within 2 of each other), of more than one shade. */
bool greyed(Image const &image, Rect box)
{
    Rgb const first = xsession::pixel(image, box.left, box.top);
    bool varied = false;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            Rgb const p = xsession::pixel(image, x, y);
            if (std::abs(p.r - p.g) > 2 || std::abs(p.g - p.b) > 2 || std::abs(p.r - p.b) > 2)
                return false;
            varied = varied || !(p == first);
        }
    return varied;
}

/* How long a step may take on a loaded machine before it counts as not
 * done: the program is waited for by what it shows, never by the clock. */
constexpr int kStepSeconds = 60;

/* The picture of window once it holds still: the same twice 400 ms apart
 * (the program has done what the last step started), or the last one seen
 * after seconds. */
Image still_picture(Display *dpy, Window window, int seconds = 30)
{
    Image last = xsession::window_picture(dpy, window);
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Image now = xsession::window_picture(dpy, window);
        if (now.width == last.width && now.height == last.height && now.rgba == last.rgba)
            return now;
        last = std::move(now);
    }
    return last;
}

/* The shown top-level window named name, waited for as long as a step may
 * take, once its picture holds still (0 when it does not appear). */
Window wait_for_dialog(Display *dpy, char const *name)
{
    Window found = 0;
    xsession::wait_until([&] { return (found = xsession::find_shown(dpy, name)) != 0; }, kStepSeconds);
    if (found)
        still_picture(dpy, found);
    return found;
}

/* Types text into the dialog window and waits until the dialog shows
 * something new; answers whether it does (the keys reached it). */
bool type_into(Display *dpy, Window dialog, std::string const &text)
{
    Image const before = still_picture(dpy, dialog);
    xsession::type_text(dpy, text);
    return xsession::wait_until(
        [&] {
            Image const now = xsession::window_picture(dpy, dialog);
            return now.width == before.width && now.height == before.height && now.rgba != before.rgba;
        },
        kStepSeconds);
}

/* The screen once what changed last has had a moment to be drawn. */
Image settled_screen(Display *dpy)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return xsession::screen_picture(dpy);
}

/* One run of the program on a document, on the suite's server. */
class Session {
public:
    Session(Display *probe, std::string const &display, std::string const &document) : probe_(probe)
    {
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_HEADLESS=", 21) != 0 &&
                std::strncmp(*e, "TOLVAR_CONFIG_DIR=", 18) != 0)
                env_text.emplace_back(*e);
        char cwd[4096];
        std::string const here = getcwd(cwd, sizeof cwd) ? cwd : ".";
        env_text.push_back("DISPLAY=" + display);
        env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
        // The program's settings (a dialog's last place) stay in the test's folder.
        env_text.push_back("TOLVAR_CONFIG_DIR=" + here + "/config");
        std::vector<char *> envp;
        for (std::string &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = NEVRAVIEWER_PROGRAM, doc = document;
        char *argv[] = {program.data(), doc.data(), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            // The program ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        started_ = pid_ > 0;
    }

    /* Asks the program to close, as a window manager does, and waits for it;
     * kills it when it does not end. */
    ~Session()
    {
        if (!started_)
            return;
        // A dialog a failed step left open is cancelled first.
        for (int i = 0; i < 3 && xsession::mapped_children(probe_, DefaultRootWindow(probe_)).size() > 1; ++i) {
            xsession::press_key(probe_, XK_Escape);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (frame_)
            xsession::ask_to_close(probe_, frame_);
        int status = 0;
        // Markup a test drew is not saved: the question asked before the
        // window closes is answered No.
        bool ended = xsession::wait_until(
            [&] {
                if (Window box = xsession::find_shown(probe_, "Markup Changed"))
                    xsession::press_box_button(probe_, box, 1);
                return waitpid(pid_, &status, WNOHANG) == pid_;
            },
            60);
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            ADD_FAILURE() << "the program did not end within 60 s of the close request";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
        }
        // Nothing of the run stays shown for the next one.
        xsession::wait_until([&] { return xsession::mapped_children(probe_, DefaultRootWindow(probe_)).empty(); }, 10);
    }

    /* Waits until the frame is shown with the markup toolbar drawn and
     * holds still (the side panel's tabs read, the toolbars laid out);
     * answers whether it is shown. */
    bool WaitShown(Image const &line_picture)
    {
        if (!started_)
            return false;
        bool const shown = xsession::wait_until(
            [&] {
                frame_ = xsession::find_named(probe_, DefaultRootWindow(probe_), "NevraViewer");
                if (!xsession::viewable(probe_, frame_))
                    return false;
                return !xsession::find_all(Picture(), line_picture, Rect{0, 0, 1200, 160}).empty();
            },
            kStepSeconds);
        if (shown)
            Settle();
        return shown;
    }
    /* Waits until the frame's picture holds still. */
    void Settle() const { still_picture(probe_, frame_); }

    Image Picture() const { return xsession::window_picture(probe_, frame_); }
    Rect OnScreen() const { return xsession::screen_rect(probe_, frame_); }
    Window Frame() const { return frame_; }
    /* A click at a point of the frame's client area, the pointer resting
     * there a moment first, as a person's does. */
    void Click(Point at) const
    {
        Rect const r = OnScreen();
        xsession::move_to(probe_, r.left + at.x, r.top + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xsession::click(probe_, r.left + at.x, r.top + at.y);
    }
    void Move(Point at) const
    {
        Rect const r = OnScreen();
        xsession::move_to(probe_, r.left + at.x, r.top + at.y);
    }

private:
    Display *probe_;
    pid_t pid_ = 0;
    bool started_ = false;
    Window frame_ = 0;
};

/* The suite's server, probe and toolbar come from MarkupWindowTest; the
 * program is run by the Session above, on the sample document the suite
 * writes once. */
class WindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SetUpSuite("window_test");
        if (ready_)
            sample_document::write("window_sample.tsf");
    }
    void SetUp() override
    {
        if (!ready_)
            GTEST_SKIP() << "no X server for the window: " << why_;
        ASSERT_TRUE(toolbar_->Read()) << "the markup toolbar of the resource script, a picture per button";
    }

    static Image Picture(int32_t command) { return toolbar_->Picture(command); }
    static bool FindToolbar(Image const &frame, Point *origin) { return toolbar_->Find(frame, origin); }
    static Rect PictureBox(Point origin, int32_t command) { return toolbar_->PictureBox(origin, command); }
    static Point Centre(Rect r) { return markup_toolbar::centre(r); }
    static bool Shows(Image const &frame, Point origin, int32_t command)
    {
        return toolbar_->Shows(frame, origin, command);
    }

    /* Whether a button shows pushed: framed in the text colour. */
    static bool Pushed(Image const &frame, Point origin, int32_t command)
    {
        return toolbar_->Pushed(frame, origin, command);
    }
};

/* The tools that draw markup, enabled whenever a view exists. */
constexpr int32_t kDrawingTools[] = {33006, 33008, 33017, 33011, 33012, 33018, 33000, 33077, 33009, 33010};

TEST_F(WindowTest, TheToolbarShowsItsPicturesWhereItsLayoutPutsThemAndGreysWhatIsDisabled)
{
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006))) << "the frame with its markup toolbar within 60 s";
    Image frame = session.Picture();
    save(frame, "window_start");
    Point origin;
    ASSERT_TRUE(FindToolbar(frame, &origin));
    EXPECT_LT(origin.y, 120) << "in the band at the top";
    for (int32_t command : kDrawingTools)
        EXPECT_TRUE(Shows(frame, origin, command)) << command << "'s picture at its button";
    EXPECT_TRUE(Shows(frame, origin, 33004)) << "Markup Mode";
    EXPECT_TRUE(Shows(frame, origin, 33005)) << "New Comment";
    // Without a selected comment Reply is disabled, without a review Save
    // As: their pictures show greyed where their buttons lie.
    for (int32_t command : {33083, 33003}) {
        EXPECT_FALSE(Shows(frame, origin, command)) << command;
        EXPECT_TRUE(greyed(frame, PictureBox(origin, command))) << command << " greyed";
    }

    // Resting on a button shows its tip beside the pointer: a window of the
    // tooltip colour, wider for a longer name, gone once the pointer leaves
    // the toolbar.
    Rect const on_screen = session.OnScreen();
    auto tips = [&](Point pointer) {
        std::vector<Rect> out;
        for (Window w : xsession::mapped_children(probe_, DefaultRootWindow(probe_))) {
            if (w == session.Frame())
                continue;
            Image tip = xsession::window_picture(probe_, w);
            Rect const r = xsession::screen_rect(probe_, w);
            if (tip.width > 2 && xsession::pixel(tip, 2, 1) == (Rgb{255, 255, 225}) &&
                (pointer.x < 0 || (r.left == pointer.x + 12 && r.top == pointer.y + 20)))
                out.push_back(r);
        }
        return out;
    };
    auto tip_width = [&](int32_t command) {
        Point const at = Centre(PictureBox(origin, command));
        session.Move(at);
        std::vector<Rect> shown;
        xsession::wait_until([&] {
            shown = tips(Point{on_screen.left + at.x, on_screen.top + at.y});
            return shown.size() == 1;
        }, kStepSeconds);
        save(xsession::screen_picture(probe_), "window_tip_" + std::to_string(command));
        // Over the view: the tip goes.
        session.Move(Point{on_screen.width() - 50, on_screen.height() - 50});
        EXPECT_TRUE(xsession::wait_until([&] { return tips(Point{-1, -1}).empty(); }, kStepSeconds)) << "the tip of " << command;
        return shown.size() == 1 ? shown[0].width() : 0;
    };
    int32_t const line = tip_width(33006), cloud = tip_width(33000);
    EXPECT_GT(line, 0) << "the tip of Line";
    EXPECT_GT(cloud, line) << "\"Cloud with Leader\" is longer than \"Line\"";
}

TEST_F(WindowTest, AClickOnAButtonRunsItsCommand)
{
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006)));
    Point origin;
    ASSERT_TRUE(FindToolbar(session.Picture(), &origin));
    ASSERT_FALSE(Shows(session.Picture(), origin, 33003)) << "no review to save yet";
    // New Comment: the add-in makes a review and a comment in markup mode,
    // after which its markup can be saved.
    session.Click(Centre(PictureBox(origin, 33005)));
    Image after;
    EXPECT_TRUE(xsession::wait_until([&] {
        after = session.Picture();
        return Shows(after, origin, 33003);
    }, kStepSeconds)) << "Save As is enabled";
    save(after, "window_new_comment");
    EXPECT_TRUE(greyed(after, PictureBox(origin, 33083))) << "Reply still needs a selected comment";
    // Markup mode is on: its button shows pushed, framed in the text colour.
    EXPECT_TRUE(Pushed(after, origin, 33004));
}

TEST_F(WindowTest, TheCurrentTabHearsTheKeysBeforeTheyAreDispatched)
{
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006)));
    Point origin;
    ASSERT_TRUE(FindToolbar(session.Picture(), &origin));
    // The Reviews tab, whose toolbar starts with New Comment.
    Image const review_tab = decode_file(std::string(REDLINE_RES_DIR) + "/images/tab_review_a.png");
    Image const review_bar = decode_file(std::string(REDLINE_RES_DIR) + "/images/review_toolbar.png");
    Image const new_comment = xsession::strip_picture(review_bar, 0, 24, 24, kMask);
    Image frame = session.Picture();
    Rect const panel{0, 60, 280, int32_t(frame.height)};
    std::vector<Point> tabs = xsession::find_all(frame, review_tab, panel);
    ASSERT_EQ(tabs.size(), 1u) << "the Reviews tab";
    session.Click(Point{tabs[0].x + 8, tabs[0].y + 8});
    ASSERT_TRUE(xsession::wait_until([&] { return !xsession::find_all(session.Picture(), new_comment, panel).empty(); },
                                      kStepSeconds))
        << "the review pane";
    session.Settle();
    ASSERT_TRUE(FindToolbar(session.Picture(), &origin));
    // The Line tool runs: its button shows pushed once the pointer has left.
    session.Click(Centre(PictureBox(origin, 33006)));
    Rect const on_screen = session.OnScreen();
    session.Move(Point{on_screen.width() - 50, on_screen.height() - 50});
    ASSERT_TRUE(xsession::wait_until([&] { return Pushed(session.Picture(), origin, 33006); }, kStepSeconds))
        << "the Line tool";
    // Escape reaches the review pane's keys, which end the tool in use.
    xsession::press_key(probe_, XK_Escape);
    EXPECT_TRUE(xsession::wait_until([&] {
        frame = session.Picture();
        return !Pushed(frame, origin, 33006);
    }, kStepSeconds)) << "Escape ends the Line tool";
    save(frame, "window_escape_ends_the_tool");
}

TEST_F(WindowTest, AClickOnATabShowsItsPane)
{
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006)));
    Image const tab_a = decode_file(std::string(REDLINE_RES_DIR) + "/images/tab_measure_a.png");
    Image const tab_b = decode_file(std::string(REDLINE_RES_DIR) + "/images/tab_measure_b.png");
    Image faces = decode_file(std::string(REDLINE_RES_DIR) + "/images/filter_faces.png");
    Image const faces_picture = xsession::strip_picture(faces, 0, 24, 24, kMask);
    Image frame = session.Picture();
    Rect const panel{0, 60, 280, int32_t(frame.height)};
    std::vector<Point> tabs = xsession::find_all(frame, tab_a, panel);
    ASSERT_EQ(tabs.size(), 1u) << "the Measure tab";
    ASSERT_TRUE(xsession::find_all(frame, faces_picture, panel).empty()) << "its pane is not shown yet";
    session.Click(Point{tabs[0].x + 8, tabs[0].y + 8});
    std::vector<Point> shown;
    EXPECT_TRUE(xsession::wait_until([&] {
        frame = session.Picture();
        shown = xsession::find_all(frame, faces_picture, panel);
        return !shown.empty();
    }, kStepSeconds)) << "the measure pane shows its face filter";
    save(frame, "window_measure_tab");
    std::vector<Point> selected = xsession::find_all(frame, tab_b, panel);
    ASSERT_EQ(selected.size(), 1u) << "the tab shows its selected picture";
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown[0].y, selected[0].y + 16) << "the pane lies below the tab strip";

    // Another tab: the review tree, whose toolbar starts with New Comment.
    Image const review_tab = decode_file(std::string(REDLINE_RES_DIR) + "/images/tab_review_a.png");
    Image const review_bar = decode_file(std::string(REDLINE_RES_DIR) + "/images/review_toolbar.png");
    Image const new_comment = xsession::strip_picture(review_bar, 0, 24, 24, kMask);
    tabs = xsession::find_all(frame, review_tab, panel);
    ASSERT_EQ(tabs.size(), 1u) << "the Reviews tab";
    session.Click(Point{tabs[0].x + 8, tabs[0].y + 8});
    EXPECT_TRUE(xsession::wait_until([&] {
        frame = session.Picture();
        return !xsession::find_all(frame, new_comment, panel).empty() &&
               xsession::find_all(frame, faces_picture, panel).empty();
    }, kStepSeconds)) << "the review pane in place of the measure pane";
    save(frame, "window_reviews_tab");
}

TEST_F(WindowTest, AResizeLaysTheFrameOutAgain)
{
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006)));
    Point before;
    ASSERT_TRUE(FindToolbar(session.Picture(), &before));
    ASSERT_FALSE(Shows(session.Picture(), Point{before.x, before.y + kButton}, 33037)) << "one row before";
    // Narrower than the markup toolbar: it folds into two rows of buttons,
    // and the view keeps beside the side panel, below the band. (Tall
    // enough for the frame's smallest size, which holds the panes whole.)
    int32_t const width = 560, height = 720;
    XResizeWindow(probe_, session.Frame(), width, height);
    XSync(probe_, False);
    Image frame;
    Rect view, frame_rect;
    std::vector<Point> lines, tools;
    bool const laid_out = xsession::wait_until([&] {
        frame_rect = session.OnScreen();
        view = xsession::screen_rect(probe_, xsession::largest_mapped_child(probe_, session.Frame()));
        frame = session.Picture();
        lines = xsession::find_all(frame, Picture(33006), Rect{0, 0, width, 200});
        tools = xsession::find_all(frame, Picture(33037), Rect{0, 0, width, 200});
        return frame_rect.width() == width && frame_rect.height() == height && !lines.empty() && !tools.empty() &&
               tools[0].y == lines[0].y + kButton && view.right == frame_rect.right &&
               view.bottom == frame_rect.bottom;
    }, kStepSeconds);
    save(frame, "window_resized");
    ASSERT_TRUE(laid_out) << "Line's and Measure's pictures a row apart, the view at the frame's edges";
    EXPECT_EQ(view.left - frame_rect.left, 270 + 3) << "beside the side panel";
    EXPECT_GE(view.top - frame_rect.top, tools[0].y + kPicture) << "below the band";
}

TEST_F(WindowTest, MarkupIsSavedAndOpenedThroughTheDialogsByKeyboardAndMouse)
{
    std::remove("kept.markup");
    {
        Session session(probe_, server_->display(), "window_sample.tsf");
        ASSERT_TRUE(session.WaitShown(Picture(33006)));
        Point origin;
        ASSERT_TRUE(FindToolbar(session.Picture(), &origin));
        session.Click(Centre(PictureBox(origin, 33005)));
        ASSERT_TRUE(xsession::wait_until([&] { return Shows(session.Picture(), origin, 33003); }, kStepSeconds));
        // Save As: first which review (the dialog's OK by return), then
        // where (the name typed over the one offered, return).
        session.Click(Centre(PictureBox(origin, 33003)));
        Window const reviews = wait_for_dialog(probe_, "Save Markup As");
        ASSERT_NE(reviews, 0u) << "the Reviews dialog";
        save(settled_screen(probe_), "window_reviews_dialog");
        xsession::press_key(probe_, XK_Return);
        Window const where = wait_for_dialog(probe_, "Save As");
        ASSERT_NE(where, 0u) << "the save dialog";
        ASSERT_TRUE(type_into(probe_, where, "kept")) << "the name typed into the save dialog";
        save(settled_screen(probe_), "window_save_dialog");
        xsession::press_key(probe_, XK_Return);
        struct stat st{};
        EXPECT_TRUE(xsession::wait_until([&] { return stat("kept.markup", &st) == 0 && st.st_size > 0; },
                                         kStepSeconds))
            << "kept.markup is written";
    }
    // A new run: the file is not beside the document under its name, so
    // nothing is saved until Open Markup reads it.
    Session session(probe_, server_->display(), "window_sample.tsf");
    ASSERT_TRUE(session.WaitShown(Picture(33006)));
    Point origin;
    ASSERT_TRUE(FindToolbar(session.Picture(), &origin));
    ASSERT_FALSE(Shows(session.Picture(), origin, 33003));
    // Open Markup is the first button of the band.
    session.Click(Point{12, 12});
    Window const open = wait_for_dialog(probe_, "Open Markup");
    ASSERT_NE(open, 0u) << "the open dialog";
    ASSERT_TRUE(type_into(probe_, open, "kept.markup")) << "the name typed into the open dialog";
    save(settled_screen(probe_), "window_open_dialog");
    // The dialog's Open button: the left one of the two at its bottom.
    std::vector<Rect> parts;
    for (Window c : xsession::mapped_children(probe_, open))
        parts.push_back(xsession::screen_rect(probe_, c));
    std::sort(parts.begin(), parts.end(), [](Rect const &a, Rect const &b) {
        return a.bottom != b.bottom ? a.bottom > b.bottom : a.left < b.left;
    });
    ASSERT_GE(parts.size(), 2u);
    Point const open_button{(parts[0].left + parts[0].right) / 2, (parts[0].top + parts[0].bottom) / 2};
    xsession::move_to(probe_, open_button.x, open_button.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xsession::click(probe_, open_button.x, open_button.y);
    Image frame;
    EXPECT_TRUE(xsession::wait_until([&] {
        frame = session.Picture();
        return Shows(frame, origin, 33003);
    }, kStepSeconds)) << "the review read from kept.markup can be saved again";
    save(frame, "window_opened");
}

} // namespace
