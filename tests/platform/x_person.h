// A person at the X server, for tests whose program waits in a modal loop
// on the test thread: a thread of its own, with a connection of its own,
// that waits for a window to be shown and then uses the pointer and the
// keyboard through XTest (x_session.h).
#pragma once

#include "tests/platform/x_session.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace xsession {

/* Presses escape while the window named name is shown, at most five
 * times: a test that failed half way leaves no modal loop waiting. */
inline void dismiss(Display *dpy, char const *name)
{
    for (int i = 0; i < 5 && find_shown(dpy, name) != 0; ++i) {
        press_key(dpy, XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

class Person {
public:
    /* Starts acting at once: act gets the person's own connection to the
     * server of $DISPLAY (null when it cannot be opened). Whatever act
     * leaves of the window named leaving, it then closes with escape. */
    Person(std::string leaving, std::function<void(Display *)> act)
        : thread_([leaving = std::move(leaving), act = std::move(act)] {
              Display *dpy = XOpenDisplay(std::getenv("DISPLAY"));
              act(dpy);
              if (dpy) {
                  dismiss(dpy, leaving.c_str());
                  XCloseDisplay(dpy);
              }
          })
    {
    }
    /* Waits until the person is done. */
    ~Person() { thread_.join(); }
    Person(const Person &) = delete;
    Person &operator=(const Person &) = delete;

private:
    std::thread thread_;
};

/* The shown top-level window named name, waited for up to `seconds`
 * (0 when it does not appear). */
inline Window wait_for_window(Display *dpy, char const *name, int seconds = 10)
{
    Window found = 0;
    wait_until([&] { return (found = find_shown(dpy, name)) != 0; }, seconds);
    return found;
}

/* ---- the keyboard's focus: which window the server gives the keys to ---- */

/* The window that holds the server's keyboard focus; 0 when none does
 * (None, or PointerRoot: the keys go wherever the pointer is). */
inline Window focus_window(Display *dpy)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus > PointerRoot ? focus : 0;
}

/* Whether window lies inside `outer` (its child, its child's child...),
 * `outer` itself not counted. */
inline bool lies_inside(Display *dpy, Window window, Window outer)
{
    for (int depth = 0; window != 0 && depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == outer)
            return true;
        if (parent == root || parent == 0)
            return false;
        window = parent;
    }
    return false;
}

/* Whether the keyboard is window's or one of its descendants'. */
inline bool keyboard_in(Display *dpy, Window window)
{
    Window const focus = focus_window(dpy);
    return window != 0 && focus != 0 && (focus == window || lies_inside(dpy, focus, window));
}

/* Waits (up to `seconds`) until window holds the keyboard: keys typed into
 * a dialog before it has them would go elsewhere. */
inline bool wait_for_keyboard(Display *dpy, Window window, int seconds = 30)
{
    return window != 0 && wait_until([&] { return keyboard_in(dpy, window); }, seconds);
}

/* Waits (up to `seconds`) until one of window's controls (a window inside
 * it) holds the keyboard, and answers that control; 0 when none does by
 * then. The server gives each key to the window that has the focus when
 * the key comes: keys meant for a control wait for this. */
inline Window wait_for_control_focus(Display *dpy, Window window, int seconds = 30)
{
    Window control = 0;
    wait_until(
        [&] {
            Window const focus = focus_window(dpy);
            control = focus != 0 && lies_inside(dpy, focus, window) ? focus : 0;
            return control != 0;
        },
        seconds);
    return control;
}

/* Waits (up to `seconds`) until the keyboard has moved from the control
 * `from` to another control of window (after a Tab, say), and answers
 * that control; 0 when it has not by then. */
inline Window wait_for_focus_to_leave(Display *dpy, Window window, Window from, int seconds = 30)
{
    Window control = 0;
    wait_until(
        [&] {
            Window const focus = focus_window(dpy);
            control = focus != 0 && focus != from && lies_inside(dpy, focus, window) ? focus : 0;
            return control != 0;
        },
        seconds);
    return control;
}

/* Waits (up to `seconds`) until no window named name is shown. */
inline bool wait_gone(Display *dpy, char const *name, int seconds = 10)
{
    return wait_until([&] { return find_shown(dpy, name) == 0; }, seconds);
}

} // namespace xsession
