// A suite of the built program's window tests: a folder of the test
// process's own (<folder>_<pid>), a private Xvfb for the suite, and a probe
// connection on it that reads the windows back and drives the pointer and
// the keys through XTest. A suite derives from WindowSuite and opens it in
// its own SetUpTestSuite; WindowSuite's TearDownTestSuite closes it.
//
// The X headers (through x11_viewer.h) before anything that undoes their
// Status macro.
#pragma once

#include "tests/viewer/program/x11_viewer.h"

#include <memory>
#include <string>

#include "tests/process_folder.h"

namespace window_suite {

class WindowSuite : public ::testing::Test {
protected:
    /* Enters the suite's folder, starts the server and opens the probe on
     * it; ready_ tells whether all of it worked, why_ what did not. */
    static void OpenSuite(char const *folder)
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
        if (!ready_)
            why_ = "the server offers no XTest extension";
    }

    static void TearDownTestSuite()
    {
        if (probe_)
            XCloseDisplay(probe_);
        probe_ = nullptr;
        server_.reset();
        folder_.reset();
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    static inline std::unique_ptr<xvfbtest::XvfbServer> server_;
    static inline bool ready_ = false;
    static inline std::string why_;
    static inline Display *probe_ = nullptr;
};

} // namespace window_suite
