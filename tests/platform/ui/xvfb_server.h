// A private X server for the Xlib back-end tests: Xvfb on the first free
// display number from :90 upward, waited for with a bound, and stopped
// again by the test. Used by the window layer's and the OpenGL binding's
// X11 tests.
#pragma once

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

// Xlib's Status macro would rename the platform layers' Status type in the
// code that follows; Xlib's own declarations above already used it.
#undef Status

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

} // namespace xvfbtest
