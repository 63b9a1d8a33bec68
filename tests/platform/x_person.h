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

/* The shown top-level window named name, waited for up to ten seconds
 * (0 when it does not appear). */
inline Window wait_for_window(Display *dpy, char const *name)
{
    Window found = 0;
    wait_until([&] { return (found = find_shown(dpy, name)) != 0; });
    return found;
}

/* Waits until no window named name is shown. */
inline bool wait_gone(Display *dpy, char const *name)
{
    return wait_until([&] { return find_shown(dpy, name) == 0; });
}

} // namespace xsession
