// A private X server for the Xlib back-end tests: Xvfb on the first free
// display number from :90 upward, waited for with a bound, and stopped
// again by the test; and XvfbSuite, the test fixture the window layer's,
// the OpenGL binding's and the GDI layer's X11 tests share: one server per
// test suite, the window layer switched to its Xlib back end on it, a probe
// connection for reading what the server holds, and a bounded pump.
#pragma once

// GoogleTest first: Xlib defines macros (None, Status) that its headers use
// as names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Xlib's Status macro would rename the platform layers' Status type in the
// code that follows; Xlib's own declarations above already used it.
#undef Status

#include "platform/ui/ui.h"

namespace xvfbtest {

class XvfbServer {
public:
    ~XvfbServer() { stop(); }

    /* Starts the server; answers false with why filled when it cannot.
     * Xvfb reports the display it serves through -displayfd once it
     * accepts connections, so a number another process won in a race is
     * never mistaken for ours. */
    bool start(std::string &why)
    {
        for (int n = 90; n < 130; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0)
                continue;
            int fds[2];
            if (pipe(fds) != 0) {
                why = "pipe failed";
                return false;
            }
            std::string name = ":" + std::to_string(n);
            pid_t pid = fork();
            if (pid < 0) {
                close(fds[0]);
                close(fds[1]);
                why = "fork failed";
                return false;
            }
            if (pid == 0) {
                close(fds[0]);
                int null = open("/dev/null", O_RDWR);
                if (null >= 0) {
                    dup2(null, 1);
                    dup2(null, 2);
                }
                std::string fd = std::to_string(fds[1]);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       "-displayfd", fd.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            close(fds[1]);
            bool ready = wait_ready(fds[0], n);
            close(fds[0]);
            if (ready) {
                pid_ = pid;
                display_ = name;
                return true;
            }
            // It ended (another server won the number, or Xvfb is missing) or
            // never answered: stop it and try the next number.
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                why = "Xvfb is not installed";
                return false;
            }
        }
        why = "no display number from :90 to :129 gave a working Xvfb";
        return false;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string &display() const { return display_; }

private:
    /* Reads the display number Xvfb writes when it is ready; false when it
     * ends first, writes another number or takes over fifteen seconds. */
    static bool wait_ready(int fd, int number)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            char buf[32];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return false; // the server ended without serving
            got.append(buf, static_cast<size_t>(n));
            if (got.find('\n') != std::string::npos)
                return std::atoi(got.c_str()) == number;
        }
    }

    pid_t pid_ = -1;
    std::string display_;
};

/* One Xvfb per test suite with the window layer on its Xlib back end.
 * A suite derives from this fixture; its tests call skip_without_server()
 * first (from SetUp) so that they are skipped, with the reason, only where
 * Xvfb cannot start. */
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XvfbServer;
        ok_ = server_->start(why_);
        if (!ok_)
            return;
        setenv("DISPLAY", server_->display().c_str(), 1);
        if (platform::ui::select_backend(platform::ui::Backend::Xlib) != platform::Status::Ok) {
            ok_ = false;
            why_ = "the window layer cannot open " + server_->display();
            return;
        }
        probe_ = XOpenDisplay(server_->display().c_str());
    }

    static void TearDownTestSuite()
    {
        if (probe_)
            XCloseDisplay(probe_);
        probe_ = nullptr;
        delete server_; // stops the server
        server_ = nullptr;
    }

    /* True when the server runs; what names the layer under test. */
    static bool server_ready() { return ok_; }
    static const std::string &why_not() { return why_; }

    /* Handles every message waiting for the calling thread. A suite that
     * logs what its procedures see overrides this. */
    virtual void drain_messages()
    {
        platform::ui::Message m;
        while (platform::ui::peek_message(m)) {
            platform::ui::translate_message(m);
            platform::ui::dispatch_message(m);
        }
    }

    /* Pumps until pred holds or about five seconds pass. */
    template <typename Pred>
    bool pump_until(Pred pred)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (probe_)
                XSync(probe_, False);
            platform::ui::wait_message(20);
            drain_messages();
            if (pred())
                return true;
        }
        return false;
    }

    /* Red, green and blue of a window pixel as the X server holds it; empty
     * when the server cannot read it. */
    static std::vector<int> server_pixel(Window xid, int x, int y)
    {
        XImage *img = XGetImage(probe_, xid, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return {};
        unsigned long p = XGetPixel(img, 0, 0);
        auto channel = [&](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<int>((p >> shift) & mask);
        };
        std::vector<int> rgb{channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask)};
        XDestroyImage(img);
        return rgb;
    }

    static inline XvfbServer *server_ = nullptr;
    static inline bool ok_ = false;
    static inline std::string why_;
    static inline Display *probe_ = nullptr;
};

} // namespace xvfbtest
