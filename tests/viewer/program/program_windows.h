/*
 * What the tests of the built program read from an X server the program
 * shows its windows on: a window found by its name below another, the
 * first mapped child of one (the view in the frame), the program's frame
 * and view once shown, a window's pixels as the server holds them, and
 * the close request a window manager sends.
 */
#pragma once

#include "tests/platform/xvfb_fixture.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/image/image.h"

namespace program_windows {

/* The window below `under` (itself included) whose name is `name`. */
inline Window find_named(Display *dpy, Window under, char const *name)
{
    char *own = nullptr;
    if (XFetchName(dpy, under, &own) && own) {
        bool const same = std::string(own) == name;
        XFree(own);
        if (same)
            return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_named(dpy, children[i], name);
    if (children)
        XFree(children);
    return found;
}

/* The first mapped child of `window`, or 0. */
inline Window first_mapped_child(Display *dpy, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

/* The whole of `window` as the X server holds it, opaque; empty when the
 * server cannot read it. */
inline platform::image::Image window_picture(Display *dpy, Window window)
{
    platform::image::Image picture;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a) || a.width <= 0 || a.height <= 0)
        return picture;
    XImage *image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return picture;
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uint8_t>(mask ? ((p >> shift) & mask) * 255 / mask : 0);
    };
    picture.width = static_cast<uint32_t>(a.width);
    picture.height = static_cast<uint32_t>(a.height);
    picture.rgba.resize(size_t(picture.width) * picture.height * 4);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long const p = XGetPixel(image, x, y);
            uint8_t *out = &picture.rgba[(size_t(y) * picture.width + size_t(x)) * 4];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
            out[3] = 255;
        }
    XDestroyImage(image);
    return picture;
}

/* Waits up to `allowed` for the program's frame ("NevraViewer") to be
 * shown with its view inside; answers the view (0 when there is none by
 * then) and sets *frame to the frame found (0 when none). */
inline Window wait_for_view(Display *dpy, std::chrono::seconds allowed, Window *frame)
{
    auto const until = std::chrono::steady_clock::now() + allowed;
    Window view = 0;
    *frame = 0;
    while (std::chrono::steady_clock::now() < until) {
        *frame = find_named(dpy, DefaultRootWindow(dpy), "NevraViewer");
        XWindowAttributes a;
        if (*frame && XGetWindowAttributes(dpy, *frame, &a) && a.map_state == IsViewable) {
            view = first_mapped_child(dpy, *frame);
            if (view)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return view;
}

/* Asks the frame to close as a window manager does (WM_DELETE_WINDOW). */
inline void request_close(Display *dpy, Window frame)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = frame;
    close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, frame, False, NoEventMask, &close);
    XFlush(dpy);
}

} // namespace program_windows
