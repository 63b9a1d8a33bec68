/*
 * display_connection.cpp - opening the connection to the X server that
 * DISPLAY names, and saying why it could not be opened.
 *
 * An X server that is there may still refuse a connection for a moment: a
 * server whose last client has just left resets itself, and a connection
 * made during the reset is closed before its setup is answered; a server
 * just started has not yet begun to listen. Such a refusal is tried again
 * for a short while. A display whose socket nobody listens on, or whose
 * server keeps refusing, is not tried again past that while, and the reason
 * is kept for the caller to print.
 */
#include "platform/ui/ui_internal.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ui::detail {

namespace {

std::mutex g_reason_mutex;
std::string g_reason; // why the last opening failed, empty after a success

/* The display number of a local display name (":N", ":N.S", "unix:N"),
 * -1 for a name of another host or one that names no number. */
int local_display_number(std::string const &name)
{
    size_t const colon = name.rfind(':');
    if (colon == std::string::npos)
        return -1;
    std::string const host = name.substr(0, colon);
    if (!host.empty() && host != "unix")
        return -1;
    int number = 0;
    size_t at = colon + 1;
    if (at >= name.size() || name[at] < '0' || name[at] > '9')
        return -1;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        number = number * 10 + (name[at] - '0');
        if (number > 65535)
            return -1;
    }
    return number;
}

/* Connects to the local server's socket (the abstract name first, as Xlib
 * does, then the one in /tmp/.X11-unix); 0 when one answers, else the
 * errno of the socket in the folder. */
int probe_local_socket(int number)
{
    std::string const path = "/tmp/.X11-unix/X" + std::to_string(number);
    int last = ENOENT;
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        size_t const offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path)
            return ENAMETOOLONG;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        socklen_t const length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        int const connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length);
        int const error = errno;
        ::close(fd);
        if (connected == 0)
            return 0;
        last = error;
    }
    return last;
}

void keep_reason(std::string reason)
{
    std::lock_guard<std::mutex> lock(g_reason_mutex);
    g_reason = std::move(reason);
}

} // namespace

Display *open_display()
{
    char const *named = std::getenv("DISPLAY");
    std::string const name = named ? named : "";
    int const number = local_display_number(name);
    using Clock = std::chrono::steady_clock;
    // Long enough for a server's reset or its start, short enough that a
    // person starting the program on a dead display is told soon.
    auto const until = Clock::now() + std::chrono::seconds(3);
    auto pause = std::chrono::milliseconds(20);
    for (;;) {
        if (Display *dpy = XOpenDisplay(nullptr)) {
            keep_reason(std::string());
            return dpy;
        }
        std::string reason;
        bool again = true;
        if (name.empty()) {
            reason = "DISPLAY is not set";
            again = false;
        } else if (number >= 0) {
            int const error = probe_local_socket(number);
            if (error == 0) {
                reason = "the X server there closed the connection (it was resetting, or refuses this client: "
                         "its authorization or its number of clients)";
            } else if (error == ENOENT || error == ECONNREFUSED) {
                reason = "no X server listens on display " + std::to_string(number);
            } else {
                reason = std::string("its socket cannot be reached: ") + std::strerror(error);
            }
        } else {
            reason = "the X server of another host did not accept the connection";
        }
        if (!again || Clock::now() + pause > until) {
            keep_reason(reason);
            return nullptr;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(400));
    }
}

std::string last_display_failure()
{
    std::lock_guard<std::mutex> lock(g_reason_mutex);
    return g_reason;
}

} // namespace platform::ui::detail

namespace platform::ui {

std::string display_failure()
{
    return detail::last_display_failure();
}

} // namespace platform::ui
