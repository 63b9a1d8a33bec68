// What the X11 tests of whole windows share: finding a program's windows on
// the server, reading a window back as a picture (XGetImage), finding a
// picture inside another, and driving the pointer and the keyboard the way
// a person does, through the XTest extension of the server (the events
// reach the program from the server, never from a call into it).
#pragma once

// GoogleTest first: Xlib defines macros (None, Status) that its headers use
// as names. XTest's declarations use Xlib's Status macro, which the Xvfb
// fixture removes after its own includes: XTest comes before it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/platform/xvfb_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/image/image.h"

namespace xsession {

/* Makes the calling process note X protocol errors instead of ending on
 * them (Xlib's default): a window the program under test destroyed while a
 * test reads it makes the read come back empty. */
inline int note_x_error(Display *, XErrorEvent *) { return 0; }
inline void tolerate_x_errors() { XSetErrorHandler(note_x_error); }

/* The window below under (itself included) whose name is name, or 0. */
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

inline bool viewable(Display *dpy, Window w)
{
    XWindowAttributes a;
    return w && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

/* The shown top-level window named name, or 0 (a hidden one of the same
 * name, a tooltip that showed that text, does not count). */
inline Window find_shown(Display *dpy, char const *name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char *own = nullptr;
        if (XFetchName(dpy, children[i], &own) && own) {
            if (std::string(own) == name && viewable(dpy, children[i]))
                found = children[i];
            XFree(own);
        }
    }
    if (children)
        XFree(children);
    return found;
}

/* The mapped children of window, bottom first. */
inline std::vector<Window> mapped_children(Display *dpy, Window window)
{
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i)
        if (viewable(dpy, children[i]))
            out.push_back(children[i]);
    if (children)
        XFree(children);
    return out;
}

/* The mapped child of window with the largest area (the view in a frame), or
 * 0. */
inline Window largest_mapped_child(Display *dpy, Window window)
{
    Window best = 0;
    long best_area = 0;
    for (Window c : mapped_children(dpy, window)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, c, &a) && long(a.width) * a.height > best_area) {
            best_area = long(a.width) * a.height;
            best = c;
        }
    }
    return best;
}

/* Where window lies on the screen: its origin and size. */
inline platform::Rect screen_rect(Display *dpy, Window window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a))
        return platform::Rect{};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return platform::Rect{x, y, x + a.width, y + a.height};
}

/* The whole of window as the X server holds it, opaque; empty when the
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

/* The screen as the server holds it (every mapped window where it lies). */
inline platform::image::Image screen_picture(Display *dpy) { return window_picture(dpy, DefaultRootWindow(dpy)); }

/* What the screen shows of window: a window partly off the screen cannot
 * be read on its own; empty when none of it is on the screen. */
inline platform::image::Image screen_part(Display *dpy, Window window)
{
    platform::image::Image const screen = screen_picture(dpy);
    platform::Rect const r = screen_rect(dpy, window);
    platform::image::Image out;
    int const left = std::max(0, r.left), top = std::max(0, r.top);
    int const right = std::min<int>(r.right, int(screen.width)), bottom = std::min<int>(r.bottom, int(screen.height));
    if (right <= left || bottom <= top)
        return out;
    out.width = uint32_t(right - left);
    out.height = uint32_t(bottom - top);
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (int y = top; y < bottom; ++y)
        std::copy_n(&screen.rgba[(size_t(y) * screen.width + size_t(left)) * 4], size_t(right - left) * 4,
                    &out.rgba[size_t(y - top) * out.width * 4]);
    return out;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(Rgb const &) const = default;
};

inline Rgb pixel(platform::image::Image const &image, int32_t x, int32_t y)
{
    size_t const at = (static_cast<size_t>(y) * image.width + size_t(x)) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

/* A width x height piece of a picture strip: picture index of a strip of
 * pictures of that size side by side, with the pixels of the mask colour
 * left out (alpha 0). */
inline platform::image::Image strip_picture(platform::image::Image const &strip, int32_t index, int32_t width,
                                            int32_t height, Rgb mask)
{
    platform::image::Image out;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.rgba.resize(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            Rgb const p = pixel(strip, index * width + x, y);
            uint8_t *o = &out.rgba[(size_t(y) * width + x) * 4];
            o[0] = uint8_t(p.r);
            o[1] = uint8_t(p.g);
            o[2] = uint8_t(p.b);
            o[3] = p == mask ? 0 : 255;
        }
    return out;
}

/* Whether needle's kept pixels (alpha not 0) appear in image with their
 * top left at (x, y), each channel within tolerance. */
inline bool shows_at(platform::image::Image const &image, platform::image::Image const &needle, int32_t x, int32_t y,
                     int tolerance = 8)
{
    if (x < 0 || y < 0 || x + int32_t(needle.width) > int32_t(image.width) ||
        y + int32_t(needle.height) > int32_t(image.height))
        return false;
    for (uint32_t ny = 0; ny < needle.height; ++ny)
        for (uint32_t nx = 0; nx < needle.width; ++nx) {
            uint8_t const *n = &needle.rgba[(size_t(ny) * needle.width + nx) * 4];
            if (n[3] == 0)
                continue;
            Rgb const p = pixel(image, x + int32_t(nx), y + int32_t(ny));
            if (std::abs(p.r - n[0]) > tolerance || std::abs(p.g - n[1]) > tolerance ||
                std::abs(p.b - n[2]) > tolerance)
                return false;
        }
    return true;
}

/* Every place in the box of image where needle shows (top left corners),
 * in reading order. */
inline std::vector<platform::Point> find_all(platform::image::Image const &image, platform::image::Image const &needle,
                                             platform::Rect box)
{
    std::vector<platform::Point> out;
    int32_t const bottom = std::min<int32_t>(box.bottom, int32_t(image.height)) - int32_t(needle.height);
    int32_t const right = std::min<int32_t>(box.right, int32_t(image.width)) - int32_t(needle.width);
    for (int32_t y = std::max(0, box.top); y <= bottom; ++y)
        for (int32_t x = std::max(0, box.left); x <= right; ++x)
            if (shows_at(image, needle, x, y))
                out.push_back({x, y});
    return out;
}

/* Asks a program's top-level window to close, as a window manager does
 * when its close box is clicked (WM_DELETE_WINDOW). */
inline void ask_to_close(Display *dpy, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &close);
    XFlush(dpy);
}

/* ---- a person's pointer and keyboard, through XTest ------------------------------------ */

/* Whether the server offers the XTest extension. */
inline bool has_xtest(Display *dpy)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

inline void move_to(Display *dpy, int x, int y)
{
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

/* A press and release of button at screen point (x, y). */
inline void click(Display *dpy, int x, int y, unsigned int button = 1)
{
    move_to(dpy, x, y);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
}

/* The buttons of a message box (a shown top-level window): its controls
 * along its lowest row, left to right, in screen coordinates. */
inline std::vector<platform::Rect> box_buttons(Display *dpy, Window box)
{
    std::vector<platform::Rect> parts;
    for (Window c : mapped_children(dpy, box))
        parts.push_back(screen_rect(dpy, c));
    int bottom = -1;
    for (platform::Rect const &r : parts)
        bottom = std::max(bottom, int(r.bottom));
    std::vector<platform::Rect> row;
    for (platform::Rect const &r : parts)
        if (r.bottom == bottom)
            row.push_back(r);
    std::sort(row.begin(), row.end(), [](platform::Rect const &a, platform::Rect const &b) { return a.left < b.left; });
    return row;
}

/* Clicks the message box's button at index (box_buttons order); false when
 * it has no such button. */
inline bool press_box_button(Display *dpy, Window box, size_t index)
{
    std::vector<platform::Rect> const row = box_buttons(dpy, box);
    if (index >= row.size())
        return false;
    click(dpy, (row[index].left + row[index].right) / 2, (row[index].top + row[index].bottom) / 2);
    return true;
}

inline void double_click(Display *dpy, int x, int y)
{
    click(dpy, x, y);
    click(dpy, x, y);
}

/* A press and release of the key of keysym, with shift held when asked. */
inline void press_key(Display *dpy, KeySym sym, bool shift = false)
{
    KeyCode const shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
    KeyCode const code = XKeysymToKeycode(dpy, sym);
    if (shift)
        XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
    XSync(dpy, False);
}

/* Types text of letters, digits, spaces, dots, dashes, underscores and
 * slashes as key presses (capitals and underscores with shift). */
inline void type_text(Display *dpy, std::string const &text)
{
    for (char c : text) {
        bool shift = false;
        KeySym sym = NoSymbol;
        if (c >= 'a' && c <= 'z')
            sym = XK_a + (c - 'a');
        else if (c >= 'A' && c <= 'Z') {
            sym = XK_a + (c - 'A');
            shift = true;
        } else if (c >= '0' && c <= '9')
            sym = XK_0 + (c - '0');
        else if (c == ' ')
            sym = XK_space;
        else if (c == '.')
            sym = XK_period;
        else if (c == '-')
            sym = XK_minus;
        else if (c == '_') {
            sym = XK_minus;
            shift = true;
        }
        else if (c == '/')
            sym = XK_slash;
        if (sym != NoSymbol)
            press_key(dpy, sym, shift);
    }
}

/* Waits (up to seconds) until pred holds, checking every 50 ms. */
template <typename Pred>
bool wait_until(Pred pred, int seconds = 10)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

} // namespace xsession
