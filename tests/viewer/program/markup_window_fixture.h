// The fixture the window tests of the built program share: a private Xvfb
// for the suite, a folder of the test process's own, a probe connection
// that reads the windows back and drives the pointer and the keys through
// XTest, and the markup add-in's toolbar read from its resources; the
// program started on a document of two boxes and waited for until its
// frame shows the markup toolbar and the view both boxes; a wait until the
// frame holds still; a click the way a person clicks a toolbar button; the
// markup text dialog and the two dialogs of Save Markup As answered.
// A suite derives from MarkupWindowTest and names its folder in its own
// SetUpTestSuite. Relies on NEVRAVIEWER_PROGRAM (the built program) and
// REDLINE_RES_DIR (the add-in's resources in the source tree) being defined
// by the test target. The names the window tests use throughout (pictures
// and their boxes, the regions of a colour, the toolbar's commands, the
// colours markup shows in) come with `using namespace markup_window;`;
// all but x11viewer::Region, which a test names with a using-declaration
// of its own, as that hides the Region of the X headers.
//
// The X headers (through x11_viewer.h) before anything that undoes their
// Status macro.
#pragma once

#include "tests/viewer/program/x11_viewer.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/markup_toolbar.h"
#include "tests/viewer/program/window_suite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/process_folder.h"
#include "tests/viewer/program/control_text.h"

namespace markup_window {

using platform::Point;
using platform::Rect;
using platform::image::Image;
using x11viewer::kBelowButtons;
using x11viewer::region;
using x11viewer::Rgb;
using x11viewer::save;
using namespace markup_toolbar::commands;

/* The faces of the two boxes (sample_document::write_two_boxes) as the
 * view shades them. */
inline bool is_blue(Rgb p) { return p.b > 60 && p.b > p.r + 30 && p.b > p.g + 15; }
inline bool is_green(Rgb p) { return p.g > 60 && p.g > p.r + 30 && p.g > p.b + 30; }
/* Markup as a comment draws it by default: red. */
inline bool is_red(Rgb p) { return p.r > 150 && p.g < 90 && p.b < 90; }
/* The handle dots of selected markup, and markup under the pointer:
 * yellow. */
inline bool is_handle(Rgb p) { return p.r > 200 && p.g > 200 && p.b < 80; }
/* Yellow as a comment given red 255, green 255, blue 0 draws it. */
inline bool is_yellow(Rgb p) { return p.r > 180 && p.g > 180 && p.b < 90; }
/* The band of the line and rectangle tools: a light green (89, 255, 89),
 * deeper than the green box's faces. */
inline bool is_band(Rgb p) { return p.g > 220 && p.r > 60 && p.r < 120 && p.b > 60 && p.b < 120; }
/* The marker at the model point a tool snaps to: a white or yellow
 * disc. */
inline bool is_marker(Rgb p) { return p.r > 200 && p.g > 200 && (p.b > 200 || p.b < 80); }
/* Dark pixels: what text in the window's controls is drawn with. */
inline bool inked(Rgb p) { return p.r + p.g + p.b < 3 * kInkedBelow; }

/* Whether a picture of the view shows both boxes: more than 200 pixels of
 * each below the overlay buttons' row, whose pictures have coloured
 * strokes of their own. */
inline bool shows_two_boxes(platform::image::Image const &view)
{
    int const w = int(view.width), h = int(view.height);
    return x11viewer::count_pixels(view, 0, x11viewer::kBelowButtons, w, h, is_blue) > 200 &&
           x11viewer::count_pixels(view, 0, x11viewer::kBelowButtons, w, h, is_green) > 200;
}

/* The widest run of pixels `is` accepts down column x within [y0, y1). */
inline int column_run(Image const &image, std::function<bool(Rgb)> const &is, int x, int y0, int y1)
{
    int longest = 0, now = 0;
    for (int y = std::max(0, y0); y < std::min<int>(y1, image.height); ++y) {
        now = is(x11viewer::pixel(image, x, y)) ? now + 1 : 0;
        longest = std::max(longest, now);
    }
    return longest;
}

/* The labels of the band's first toolbar (the command groups, shown as
 * texts) in a frame picture: the runs of ink along the band's first row of
 * pixels above top, runs closer than 8 pixels joined. */
inline std::vector<Rect> group_labels(Image const &frame, int top)
{
    Rgb const face = x11viewer::pixel(frame, int(frame.width) - 2, 2);
    std::vector<Rect> labels;
    int gap = 1 << 20;
    for (int x = 0; x < int(frame.width); ++x) {
        bool ink = false;
        for (int y = 0; y < top && !ink; ++y)
            ink = !x11viewer::near(x11viewer::pixel(frame, x, y), face, 40);
        if (!ink) {
            ++gap;
            continue;
        }
        if (gap >= 8 || labels.empty())
            labels.push_back(Rect{x, 0, x + 1, top});
        labels.back().right = x + 1;
        gap = 0;
    }
    return labels;
}

class MarkupWindowTest : public window_suite::WindowSuite {
protected:
    /* Opens the suite (WindowSuite::OpenSuite). The toolbar is made from
     * the add-in's resources once the probe can drive the server; SetUp
     * checks before each test that they were read. */
    static void SetUpSuite(char const *folder)
    {
        OpenSuite(folder);
        if (ready_)
            toolbar_ = std::make_unique<markup_toolbar::Toolbar>(REDLINE_RES_DIR);
    }

    /* Skips the test where the suite has no server; otherwise the markup
     * toolbar must have been read from the resources, and WriteDocument
     * runs. */
    void SetUp() override
    {
        if (!ready_)
            GTEST_SKIP() << "Xvfb cannot start here: " << why_;
        ASSERT_TRUE(toolbar_->Read()) << "the markup toolbar of the resource script";
        WriteDocument();
    }

    /* Writes what every test of the suite opens, before each test; a suite
     * whose tests write their own documents leaves it empty. */
    virtual void WriteDocument() {}

    /* The program on document (in the test's folder), its frame shown with
     * the markup toolbar and the boxes drawn, and held still; the toolbar's
     * origin in the frame. The program keeps its settings in the test's
     * folder. */
    std::unique_ptr<x11viewer::Session> Start(std::string const &document, platform::Point *origin)
    {
        char cwd[4096];
        std::string const here = getcwd(cwd, sizeof cwd) ? cwd : ".";
        auto session = std::make_unique<x11viewer::Session>(
            probe_, server_->display(), NEVRAVIEWER_PROGRAM, std::vector<std::string>{document},
            std::vector<std::string>{"TOLVAR_CONFIG_DIR=" + here + "/config"});
        EXPECT_TRUE(session->wait_for_windows("NevraViewer", "NevraView view", 60)) << "no window within 60 s";
        // The toolbar band lies above the view.
        int32_t const band = session->on_screen(session->view(), 0, 0).second -
                             session->on_screen(session->frame(), 0, 0).second;
        platform::image::Image const frame =
            session->wait_picture(session->frame(), [&](platform::image::Image const &i) {
                platform::Point o;
                return toolbar_->Find(i, &o, band);
            });
        EXPECT_TRUE(toolbar_->Find(frame, origin, band)) << "the markup toolbar is shown";
        session->wait_picture(session->view(), shows_two_boxes);
        Settle(*session);
        return session;
    }

    /* Waits (up to 20 s) until the frame shows the same picture twice
     * 400 ms apart: the program has done what the last step started (the
     * side panel's tabs read again, the toolbars laid out) before a person
     * goes on. Answers the last picture of the frame read. */
    static platform::image::Image Settle(x11viewer::Session &session)
    {
        platform::image::Image last = session.grab_frame();
        auto const until = x11viewer::Clock::now() + std::chrono::seconds(20);
        while (x11viewer::Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            platform::image::Image now = session.grab_frame();
            bool const same = now.width == last.width && now.height == last.height &&
                              x11viewer::differing(now, last, 0, 0, int(now.width), int(now.height), 0) == 0;
            last = std::move(now);
            if (same)
                break;
        }
        return last;
    }

    /* A click at `at` of window, the pointer resting there a moment
     * first, as a person's does. */
    static void Rest(x11viewer::Session &session, Window window, platform::Point at)
    {
        session.move(window, at.x, at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.click(window, at.x, at.y);
    }

    /* A drag in the view through path, pressed after the pointer rested
     * at its first point. */
    static void Drag(x11viewer::Session &session, std::vector<std::pair<int, int>> const &path)
    {
        session.move(session.view(), path[0].first, path[0].second);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.drag(session.view(), path);
    }

    /* A click on the markup toolbar's button of command, the pointer
     * resting on the button a moment first. */
    static void ClickTool(x11viewer::Session &session, platform::Point origin, int32_t command)
    {
        Rest(session, session.frame(), markup_toolbar::centre(toolbar_->PictureBox(origin, command)));
    }

    /* New Comment on the markup toolbar, until Save Markup As shows that
     * there is markup to save; answers the frame's picture then (the last
     * one read when it did not come). */
    static Image NewComment(x11viewer::Session &session, Point origin)
    {
        ClickTool(session, origin, kNewComment);
        return session.wait_picture(session.frame(),
                                    [&](Image const &i) { return toolbar_->Shows(i, origin, kSaveAs); });
    }

    /* NewComment, the frame's picture then written as `step` when one is
     * named, and a failure when Save Markup As did not come. */
    static void NewCommentMade(x11viewer::Session &session, Point origin, char const *step = nullptr)
    {
        Image const frame = NewComment(session, origin);
        if (step)
            save(frame, step);
        ASSERT_TRUE(toolbar_->Shows(frame, origin, kSaveAs)) << "a review and a comment were made";
    }

    /* The markup text dialog's text typed and OK (Tab to OK, Return: a
     * Return in the text is a new line). */
    static void TypeMarkupText(x11viewer::Session &session, char const *text)
    {
        ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the text dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        session.type(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Tab);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Return);
        ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the text";
    }

    /* The two dialogs of Save Markup As once the first is asked for: the
     * Reviews dialog taken as it comes (Return), then the save dialog
     * given `name` (Return). */
    static void AnswerSaveMarkupAs(x11viewer::Session &session, std::string const &name)
    {
        ASSERT_NE(xsession::wait_for_window(probe_, "Save Markup As"), 0u) << "the Reviews dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Return);
        ASSERT_NE(xsession::wait_for_window(probe_, "Save As"), 0u) << "the save dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.type(name);
        session.key(XK_Return);
    }

    /* Save Markup As from the toolbar, its dialogs answered, until
     * `name`.markup is written (a fatal failure when it is not). */
    static void SaveAs(x11viewer::Session &session, platform::Point origin, std::string const &name)
    {
        ClickTool(session, origin, kSaveAs);
        ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(session, name));
        EXPECT_TRUE(xsession::wait_gone(probe_, "Save As"));
        std::string const file = name + ".markup";
        struct stat st{};
        ASSERT_TRUE(xsession::wait_until([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }))
            << file << " is written";
    }

    static inline std::unique_ptr<markup_toolbar::Toolbar> toolbar_;
};

} // namespace markup_window
