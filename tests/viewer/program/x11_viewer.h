// The built viewer program run under a private Xvfb and driven only the way
// a person drives it: pointer moves, buttons and keys synthesized through
// the X server's XTest extension, and the windows read back from the
// server (XGetImage, XQueryTree, window names). Nothing here calls into the
// program. Shared by the window session tests and the window benchmark.
#pragma once

// GoogleTest, then Xlib and its extensions, then the fixture's helpers,
// which undefine Xlib's Status macro (the platform layers have a Status of
// their own) after every X header has used it.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/platform/x_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/image/image.h"

extern char **environ;

namespace x11viewer {

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

inline Rgb pixel(platform::image::Image const &image, int x, int y)
{
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= image.width || static_cast<uint32_t>(y) >= image.height)
        return {-1, -1, -1};
    size_t const at = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

inline bool near(Rgb a, Rgb b, int within = 8)
{
    return std::abs(a.r - b.r) <= within && std::abs(a.g - b.g) <= within && std::abs(a.b - b.b) <= within;
}

/* The pixels of the box [x0, x1) x [y0, y1) on which two pictures of one
 * size differ by more than `within` in a channel. */
inline int differing(platform::image::Image const &a, platform::image::Image const &b, int x0, int y0, int x1,
                     int y1, int within = 8)
{
    int count = 0;
    for (int y = std::max(0, y0); y < y1 && y < static_cast<int>(a.height); ++y)
        for (int x = std::max(0, x0); x < x1 && x < static_cast<int>(a.width); ++x)
            count += near(pixel(a, x, y), pixel(b, x, y), within) ? 0 : 1;
    return count;
}

/* The number of pixels of the box whose colour `is` accepts. */
inline int count_pixels(platform::image::Image const &image, int x0, int y0, int x1, int y1,
                        std::function<bool(Rgb)> const &is)
{
    int count = 0;
    for (int y = std::max(0, y0); y < y1 && y < static_cast<int>(image.height); ++y)
        for (int x = std::max(0, x0); x < x1 && x < static_cast<int>(image.width); ++x)
            count += is(pixel(image, x, y)) ? 1 : 0;
    return count;
}

/* The view's rows below the overlay buttons' row, whose pictures have
 * coloured strokes that a colour test would take for markup. */
constexpr int kBelowButtons = 60;

/* The box of the pixels a colour test accepts, and their number. */
struct Region {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    int width() const { return right >= left ? right - left + 1 : 0; }
    int height() const { return bottom >= top ? bottom - top + 1 : 0; }
    double cx() const { return (left + right) / 2.0; }
    double cy() const { return (top + bottom) / 2.0; }
};

/* The pixels of [x0, x1) x [y0, y1) that `is` accepts: their box and number. */
template <class Is>
Region region(platform::image::Image const &image, Is const &is, int x0 = 0, int y0 = kBelowButtons,
              int x1 = 1 << 30, int y1 = 1 << 30)
{
    Region r;
    for (int y = std::max(0, y0); y < std::min<int>(y1, static_cast<int>(image.height)); ++y)
        for (int x = std::max(0, x0); x < std::min<int>(x1, static_cast<int>(image.width)); ++x) {
            if (!is(pixel(image, x, y)))
                continue;
            ++r.count;
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x);
            r.bottom = std::max(r.bottom, y);
        }
    return r;
}

template <class Is>
Region region(platform::image::Image const &image, Is const &is, platform::Rect box)
{
    return region(image, is, box.left, box.top, box.right, box.bottom);
}

/* Writes a picture as `name`.png into the working folder (the build
 * folder), where a person looks at what a step showed. */
inline void save(platform::image::Image const &image, std::string const &name)
{
    EXPECT_EQ(platform::image::save_file(image, platform::image::Format::Png, name + ".png"), platform::Status::Ok)
        << name;
}

using xsession::find_named;
using xsession::viewable;

/* The whole of window as the server holds it (children included), opaque;
 * empty when the server cannot read it. */
inline platform::image::Image grab(Display *dpy, Window window)
{
    return window ? xsession::window_picture(dpy, window) : platform::image::Image{};
}

/* One run of the program under the display, and the synthesized input. */
class Session {
public:
    /* The program on the display of probe, with the arguments and the
     * extra environment settings ("NAME=value"). */
    Session(Display *probe, std::string const &display, std::string const &program,
            std::vector<std::string> const &arguments, std::vector<std::string> const &env = {})
        : mProbe(probe)
    {
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "NEVRAVIEWER_HEADLESS=", 21) != 0)
                env_text.emplace_back(*e);
        env_text.push_back("DISPLAY=" + display);
        env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
        for (std::string const &e : env)
            env_text.push_back(e);
        std::vector<char *> envp;
        for (std::string &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&mPid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            mPid = -1;
    }

    ~Session()
    {
        if (mPid > 0 && waitpid(mPid, nullptr, WNOHANG) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

    Session(Session const &) = delete;
    Session &operator=(Session const &) = delete;

    bool started() const { return mPid > 0; }
    Display *probe() const { return mProbe; }

    /* Waits (up to `seconds`) for the frame named title to show with the
     * view window named view_name inside it. */
    bool wait_for_windows(char const *title, char const *view_name, int seconds)
    {
        auto const until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until) {
            mFrame = find_named(mProbe, DefaultRootWindow(mProbe), title);
            if (viewable(mProbe, mFrame)) {
                mView = find_named(mProbe, mFrame, view_name);
                if (viewable(mProbe, mView))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Window frame() const { return mFrame; }
    Window view() const { return mView; }

    /* Where the point (x, y) of window lies on the screen. */
    std::pair<int, int> on_screen(Window window, int x, int y) const
    {
        int sx = 0, sy = 0;
        Window child = 0;
        XTranslateCoordinates(mProbe, window, DefaultRootWindow(mProbe), x, y, &sx, &sy, &child);
        return {sx, sy};
    }

    void move(Window window, int x, int y)
    {
        auto const [sx, sy] = on_screen(window, x, y);
        XTestFakeMotionEvent(mProbe, -1, sx, sy, CurrentTime);
        XSync(mProbe, False);
    }
    void button(unsigned int which, bool down)
    {
        XTestFakeButtonEvent(mProbe, which, down ? True : False, CurrentTime);
        XSync(mProbe, False);
    }
    void click(Window window, int x, int y, unsigned int which = Button1)
    {
        move(window, x, y);
        button(which, true);
        button(which, false);
    }
    /* A press at the path's first point, moves through the others in
     * `steps` even steps per leg, a release at the last. pause_ms lies
     * between the steps, as between a person's moves. */
    void drag(Window window, std::vector<std::pair<int, int>> const &path, unsigned int which = Button1,
              int steps = 8, int pause_ms = 15)
    {
        if (path.empty())
            return;
        move(window, path[0].first, path[0].second);
        button(which, true);
        for (size_t leg = 1; leg < path.size(); ++leg) {
            for (int s = 1; s <= steps; ++s) {
                int const x = path[leg - 1].first + (path[leg].first - path[leg - 1].first) * s / steps;
                int const y = path[leg - 1].second + (path[leg].second - path[leg - 1].second) * s / steps;
                move(window, x, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            }
        }
        button(which, false);
    }

    /* The key of keysym pressed and released, with the modifier keys
     * (keysyms such as XK_Control_L) held around it. */
    void key(KeySym sym, std::vector<KeySym> const &held = {})
    {
        for (KeySym m : held)
            fake_key(m, true);
        fake_key(sym, true);
        fake_key(sym, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            fake_key(*it, false);
    }
    /* Types text (printable ASCII): each character's key, with Shift where
     * the keymap puts the character on the shifted level. */
    void type(std::string const &text)
    {
        for (char c : text) {
            KeySym const sym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
            KeyCode const code = XKeysymToKeycode(mProbe, sym);
            bool const shifted = code && XkbKeycodeToKeysym(mProbe, code, 0, 0) != sym &&
                                 XkbKeycodeToKeysym(mProbe, code, 0, 1) == sym;
            key(sym, shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{});
        }
    }

    platform::image::Image grab_view() const { return grab(mProbe, mView); }
    platform::image::Image grab_frame() const { return grab(mProbe, mFrame); }

    /* Reads window back until accept holds of its picture or `seconds`
     * pass; answers the last picture read (check it again to report). */
    platform::image::Image wait_picture(Window window, std::function<bool(platform::image::Image const &)> const &accept,
                                        int seconds = 30) const
    {
        auto const until = Clock::now() + std::chrono::seconds(seconds);
        platform::image::Image seen;
        for (;;) {
            seen = grab(mProbe, window);
            if ((seen.width > 0 && accept(seen)) || Clock::now() >= until)
                return seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    /* Reads window back until accept holds of a picture that the window
     * still shows unchanged `still_ms` later, or `seconds` pass; answers
     * the last picture read (check it again to report). A program behind
     * the pointer draws a drag's frames one after another, each unlike
     * the picture before the drag: the first of them is no sign that it
     * has done what the drag asked, a picture that stays is. */
    platform::image::Image wait_still_picture(Window window,
                                              std::function<bool(platform::image::Image const &)> const &accept,
                                              int seconds = 30, int still_ms = 600) const
    {
        auto const until = Clock::now() + std::chrono::seconds(seconds);
        platform::image::Image last;
        for (;;) {
            platform::image::Image seen = grab(mProbe, window);
            bool const accepted = seen.width > 0 && accept(seen);
            bool const still = accepted && seen.width == last.width && seen.height == last.height &&
                               differing(seen, last, 0, 0, static_cast<int>(seen.width),
                                         static_cast<int>(seen.height), 0) == 0;
            if (still || Clock::now() >= until)
                return seen;
            last = accepted ? std::move(seen) : platform::image::Image{};
            std::this_thread::sleep_for(std::chrono::milliseconds(accepted ? still_ms : 40));
        }
    }

    /* The title of the question the program asks before its window
     * closes when the markup changed since it was opened or last saved
     * (buttons Yes, No and Cancel). */
    static constexpr char kChangedQuestion[] = "Markup Changed";

    /* Asks the frame to close as a window manager does (WM_DELETE_WINDOW)
     * and waits up to `seconds` for the program's end, answering No when
     * the program asks whether to save changed markup (kChangedQuestion);
     * answers its exit code, -1 when it did not end (it is then killed)
     * or ended on a signal. */
    int close(int seconds = 60)
    {
        ask_close();
        return wait_end(seconds, true);
    }

    /* Asks the frame to close as a window manager does (WM_DELETE_WINDOW),
     * without waiting. */
    void ask_close()
    {
        if (!mFrame)
            return;
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = mFrame;
        close.xclient.message_type = XInternAtom(mProbe, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(mProbe, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(mProbe, mFrame, False, NoEventMask, &close);
        XFlush(mProbe);
    }

    /* Waits up to `seconds` for the program's end (see close), answering
     * No to kChangedQuestion whenever it shows when answer_no is set. */
    int wait_end(int seconds, bool answer_no = false)
    {
        if (mPid <= 0)
            return -1;
        auto const until = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (Clock::now() < until) {
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Window box = answer_no ? xsession::find_shown(mProbe, kChangedQuestion) : 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                press_box_button(box, 1);
                xsession::wait_until([&] { return xsession::find_shown(mProbe, kChangedQuestion) == 0; }, 5);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        return -1;
    }

    bool running() const { return mPid > 0 && waitpid(mPid, nullptr, WNOHANG) == 0; }

    /* The buttons of a message box (a shown top-level window): its
     * controls along its lowest row, left to right, in screen
     * coordinates. */
    std::vector<platform::Rect> box_buttons(Window box) const { return xsession::box_buttons(mProbe, box); }
    /* Clicks the message box's button at index (box_buttons order, Yes No
     * Cancel for kChangedQuestion); false when it has no such button. */
    bool press_box_button(Window box, size_t index) { return xsession::press_box_button(mProbe, box, index); }

private:
    void fake_key(KeySym sym, bool down)
    {
        KeyCode const code = XKeysymToKeycode(mProbe, sym);
        if (!code)
            return;
        XTestFakeKeyEvent(mProbe, code, down ? True : False, CurrentTime);
        XSync(mProbe, False);
    }

    Display *mProbe;
    pid_t mPid = -1;
    Window mFrame = 0, mView = 0;
};

} // namespace x11viewer
