/*
 * What the tests of the built program read from an X server the program
 * shows its windows on: a window found by its name below another, the
 * first mapped child of one (the view in the frame), and a window's
 * pixels as the server holds them.
 */
#pragma once

#include "tests/platform/xvfb_fixture.h"

#include <cstdint>
#include <string>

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

} // namespace program_windows
