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
// by the test target.
//
// The X headers (through x11_viewer.h) before anything that undoes their
// Status macro.
#pragma once

#include "tests/viewer/program/x11_viewer.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/markup_toolbar.h"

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

namespace markup_window {

/* The faces of the two boxes (sample_document::write_two_boxes) as the
 * view shades them. */
inline bool is_blue(x11viewer::Rgb p) { return p.b > 60 && p.b > p.r + 30 && p.b > p.g + 15; }
inline bool is_green(x11viewer::Rgb p) { return p.g > 60 && p.g > p.r + 30 && p.g > p.b + 30; }

/* Whether a picture of the view shows both boxes: more than 200 pixels of
 * each below the overlay buttons' row, whose pictures have coloured
 * strokes of their own. */
inline bool shows_two_boxes(platform::image::Image const &view)
{
    int const w = int(view.width), h = int(view.height);
    return x11viewer::count_pixels(view, 0, x11viewer::kBelowButtons, w, h, is_blue) > 200 &&
           x11viewer::count_pixels(view, 0, x11viewer::kBelowButtons, w, h, is_green) > 200;
}

class MarkupWindowTest : public ::testing::Test {
protected:
    /* Enters the suite's folder (<folder>_<pid>), starts the server and
     * opens the probe on it; ready_ tells whether all of it worked, why_
     * what did not. The toolbar is made from the add-in's resources once
     * the probe can drive the server; SetUp checks before each test that
     * they were read. */
    static void SetUpSuite(char const *folder)
    {
        folder_ = std::make_unique<ProcessFolder>(folder);
        server_ = std::make_unique<xvfbtest::XvfbServer>();
        ready_ = folder_->entered() && server_->start(why_);
        if (!ready_)
            return;
        // A window the program takes away while the probe reads it (a
        // menu, a dialog) is no reason to end the test process.
        xsession::tolerate_x_errors();
        probe_ = XOpenDisplay(server_->display().c_str());
        ready_ = probe_ && xsession::has_xtest(probe_);
        if (!ready_) {
            why_ = "the server offers no XTest extension";
            return;
        }
        toolbar_ = std::make_unique<markup_toolbar::Toolbar>(REDLINE_RES_DIR);
    }

    static void TearDownTestSuite()
    {
        if (probe_)
            XCloseDisplay(probe_);
        probe_ = nullptr;
        server_.reset();
        folder_.reset();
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

    /* A click on the markup toolbar's button of command, the pointer
     * resting on the button a moment first. */
    static void ClickTool(x11viewer::Session &session, platform::Point origin, int32_t command)
    {
        Rest(session, session.frame(), markup_toolbar::centre(toolbar_->PictureBox(origin, command)));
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
     * `name`.markup is written. */
    static void SaveAs(x11viewer::Session &session, platform::Point origin, std::string const &name)
    {
        ClickTool(session, origin, 33003);
        ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(session, name));
        EXPECT_TRUE(xsession::wait_gone(probe_, "Save As"));
        std::string const file = name + ".markup";
        struct stat st{};
        EXPECT_TRUE(xsession::wait_until([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }))
            << file << " is written";
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    static inline std::unique_ptr<xvfbtest::XvfbServer> server_;
    static inline bool ready_ = false;
    static inline std::string why_;
    static inline Display *probe_ = nullptr;
    static inline std::unique_ptr<markup_toolbar::Toolbar> toolbar_;
};

} // namespace markup_window
