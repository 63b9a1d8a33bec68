/*
 * The built program's windows on the X server its tests start: the frame
 * ("NevraViewer") once shown, and the view inside it, the largest of the
 * frame's windows beside its toolbars and side panel; a dialog by its
 * title.
 */
#pragma once

#include "tests/platform/x_session.h"

#include <chrono>
#include <string>
#include <thread>

namespace program_windows {

/* Waits up to `allowed` for the program's frame to be shown with its view
 * inside; answers the view (0 when there is none by then) and sets *frame
 * to the frame found (0 when none). */
inline Window wait_for_view(Display *dpy, std::chrono::seconds allowed, Window *frame)
{
    auto const until = std::chrono::steady_clock::now() + allowed;
    *frame = 0;
    while (std::chrono::steady_clock::now() < until) {
        *frame = xsession::find_named(dpy, DefaultRootWindow(dpy), "NevraViewer");
        XWindowAttributes a;
        if (*frame && XGetWindowAttributes(dpy, *frame, &a) && a.map_state == IsViewable) {
            Window const view = xsession::largest_mapped_child(dpy, *frame);
            XWindowAttributes v;
            if (view && XGetWindowAttributes(dpy, view, &v) && v.width > a.width / 2)
                return view;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

/* The shown top-level window named name at least 150 pixels wide (a
 * dialog, not the tooltip of the button that opens it, which bears the
 * same text); 0 when there is none. */
inline Window dialog_named(Display *dpy, char const *name)
{
    for (Window top : xsession::mapped_children(dpy, DefaultRootWindow(dpy))) {
        char *own = nullptr;
        if (XFetchName(dpy, top, &own) && own) {
            bool const named = std::string(own) == name;
            XFree(own);
            if (named && xsession::screen_rect(dpy, top).width() >= 150)
                return top;
        }
    }
    return 0;
}

/* dialog_named, waited for up to `seconds`; 0 when none comes. */
inline Window wait_for_dialog(Display *dpy, char const *name, int seconds)
{
    Window found = 0;
    xsession::wait_until([&] { return (found = dialog_named(dpy, name)) != 0; }, seconds);
    return found;
}

} // namespace program_windows
