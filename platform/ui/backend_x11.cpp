/*
 * backend_x11.cpp - the Xlib back end: each window's client area is an X
 * window (children nest inside their parent's X window); X events are read
 * by whichever thread pumps and queued, as input, for the thread that owns
 * the window.
 *
 * Geometry requests made here are remembered until the server confirms
 * them, so that only configure events the layer did not ask for (a window
 * manager moving or resizing the window) become window-position messages.
 * X protocol errors are recorded and ignored rather than ending the process.
 *
 * Typed text: each top-level window has an input context of the server's
 * input method (the one XMODIFIERS names, else Xlib's own, which composes
 * and maps every keysym to its character), and a key's text is looked up
 * through it as UTF-8, so that any character a keyboard or an input method
 * types arrives, not only Latin-1. Events the input method takes for itself
 * (the keys of a composition) are filtered out before they become messages.
 *
 * Keys: a key event goes to the window that has the layer's focus, as the
 * layer promises, whichever X window the server gave it to (the window
 * under the pointer, when the server's focus follows the pointer); without
 * a focus window it goes to the window that received it. The server's
 * focus follows the layer's as soon as the focus window can take it: when
 * the focus is set, and again when the focus window's top level is mapped
 * (a dialog gives its first control the focus before it is shown). The
 * server's reports of focus changes move the layer's focus only when they
 * come from outside (a window manager activating another of the process's
 * top-level windows, which is enabled): those that answer an earlier
 * request of the layer's, and those for the top level that holds the
 * focus already, are left alone.
 *
 * Top-level windows: a popup with a caption (a dialog) is marked as
 * belonging to the top-level window that had the focus when it was made
 * (to its owner once one is set), so that a window manager keeps it over
 * that window; a popup without a caption (a tooltip, a menu) is placed by
 * the layer alone, undecorated. A window's smallest size goes to the
 * window manager in its normal size hints.
 */
// The layer's own headers come first: Xlib defines macros (Status, None,
// Expose ...) that would otherwise rename their declarations.
#include "platform/ui/ui_internal.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform::ui::detail {

namespace {

std::atomic<int> g_last_x_error{0};

int record_x_error(Display *, XErrorEvent *e)
{
    g_last_x_error.store(e->error_code);
    return 0;
}

int mask_shift(unsigned long mask)
{
    int s = 0;
    if (!mask)
        return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint32_t key_from_keysym(KeySym sym, KeySym keypad_sym)
{
    if (keypad_sym >= XK_KP_0 && keypad_sym <= XK_KP_9)
        return kKeyNumpad0 + static_cast<uint32_t>(keypad_sym - XK_KP_0);
    if (keypad_sym == XK_KP_Decimal)
        return kKeyDecimal;
    if (sym >= XK_a && sym <= XK_z)
        return kKeyA + static_cast<uint32_t>(sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z)
        return kKeyA + static_cast<uint32_t>(sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9)
        return kKey0 + static_cast<uint32_t>(sym - XK_0);
    if (sym >= XK_F1 && sym <= XK_F24)
        return kKeyF1 + static_cast<uint32_t>(sym - XK_F1);
    switch (sym) {
    case XK_BackSpace: return kKeyBackspace;
    case XK_Tab: case XK_ISO_Left_Tab: return kKeyTab;
    case XK_Return: case XK_KP_Enter: return kKeyReturn;
    case XK_Escape: return kKeyEscape;
    case XK_space: return kKeySpace;
    case XK_Prior: return kKeyPageUp;
    case XK_Next: return kKeyPageDown;
    case XK_End: return kKeyEnd;
    case XK_Home: return kKeyHome;
    case XK_Left: return kKeyLeft;
    case XK_Up: return kKeyUp;
    case XK_Right: return kKeyRight;
    case XK_Down: return kKeyDown;
    case XK_Print: return kKeyPrintScreen;
    case XK_Insert: return kKeyInsert;
    case XK_Delete: return kKeyDelete;
    case XK_Pause: return kKeyPause;
    case XK_Caps_Lock: return kKeyCapsLock;
    case XK_Num_Lock: return kKeyNumLock;
    case XK_Scroll_Lock: return kKeyScrollLock;
    case XK_Shift_L: return kKeyLeftShift;
    case XK_Shift_R: return kKeyRightShift;
    case XK_Control_L: return kKeyLeftControl;
    case XK_Control_R: return kKeyRightControl;
    case XK_Alt_L: case XK_Meta_L: return kKeyLeftAlt;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return kKeyRightAlt;
    case XK_KP_Multiply: return kKeyMultiply;
    case XK_KP_Add: return kKeyAdd;
    case XK_KP_Separator: return kKeySeparator;
    case XK_KP_Subtract: return kKeySubtract;
    case XK_KP_Divide: return kKeyDivide;
    case XK_semicolon: return kKeySemicolon;
    case XK_equal: return kKeyEquals;
    case XK_comma: return kKeyComma;
    case XK_minus: return kKeyMinus;
    case XK_period: return kKeyPeriod;
    case XK_slash: return kKeySlash;
    case XK_grave: return kKeyBackquote;
    case XK_bracketleft: return kKeyLeftBracket;
    case XK_backslash: return kKeyBackslash;
    case XK_bracketright: return kKeyRightBracket;
    case XK_apostrophe: return kKeyQuote;
    default: return 0;
    }
}

uint32_t mouse_flags(unsigned int state)
{
    uint32_t f = 0;
    if (state & Button1Mask) f |= kMouseLeft;
    if (state & Button2Mask) f |= kMouseMiddle;
    if (state & Button3Mask) f |= kMouseRight;
    if (state & ShiftMask) f |= kMouseShift;
    if (state & ControlMask) f |= kMouseControl;
    return f;
}

class XlibBackend final : public BackendImpl {
public:
    explicit XlibBackend(Display *dpy) : dpy_(dpy)
    {
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        visual_ = DefaultVisual(dpy_, screen_);
        wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
        // A keyboard's layout that changes (another layout chosen, keys
        // given other characters) is told through the keyboard extension.
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error, &major, &minor))
            XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        else
            xkb_event_ = -1;
        open_input_method();
    }

    Backend kind() const override { return Backend::Xlib; }

    Size screen_size() const override
    {
        return Size{DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    }

    Size screen_size_mm() const override
    {
        return Size{DisplayWidthMM(dpy_, screen_), DisplayHeightMM(dpy_, screen_)};
    }

    bool create_native(WindowRecord &rec, const WindowRecord *parent) override
    {
        Rect client;
        Window parent_x = root_;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            Rect m = frame_margins(rec.style);
            Size c = client_size_locked(rec);
            client = Rect{rec.rect.left + m.left, rec.rect.top + m.top, 0, 0};
            client.right = client.left + c.cx;
            client.bottom = client.top + c.cy;
            if (parent)
                parent_x = parent->native;
        }
        XSetWindowAttributes a{};
        unsigned long mask = CWEventMask | CWBitGravity;
        const bool popup = !parent && (rec.style & kStylePopup) != 0;
        const bool captioned = (rec.style & kStyleCaption) == kStyleCaption;
        if (popup && !captioned) {
            a.override_redirect = True;
            mask |= CWOverrideRedirect;
        }
        a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | FocusChangeMask;
        a.bit_gravity = NorthWestGravity;
        if (rec.has_background) {
            a.background_pixel = pixel_of(rec.background);
            mask |= CWBackPixel;
        } else {
            a.background_pixmap = None;
            mask |= CWBackPixmap;
        }
        std::lock_guard<std::mutex> xlock(x_mutex_);
        Window w = XCreateWindow(dpy_, parent_x, client.left, client.top,
                                 static_cast<unsigned>(std::max(1, client.width())),
                                 static_cast<unsigned>(std::max(1, client.height())), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, mask, &a);
        if (!w)
            return false;
        if (popup && captioned) {
            if (Window owner = active_top_level_native())
                XSetTransientForHint(dpy_, w, owner);
        }
        if (!parent) {
            make_input_context_locked(w, a.event_mask);
            XSetWMProtocols(dpy_, w, &wm_delete_, 1);
            XSizeHints hints{};
            hints.flags = USPosition | USSize;
            hints.x = client.left;
            hints.y = client.top;
            hints.width = std::max(1, client.width());
            hints.height = std::max(1, client.height());
            XSetWMNormalHints(dpy_, w, &hints);
        }
        store_title_locked(w, rec.title);
        by_xid_[w] = rec.handle;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            rec.native = w;
        }
        XFlush(dpy_);
        return true;
    }

    void destroy_native(WindowRecord &rec) override
    {
        Window w;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            w = rec.native;
            rec.native = 0;
        }
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        by_xid_.erase(w);
        pending_.erase(w);
        if (auto ic = ics_.find(w); ic != ics_.end()) {
            XDestroyIC(ic->second);
            ics_.erase(ic);
        }
        XDestroyWindow(dpy_, w);
        XFlush(dpy_);
    }

    void set_geometry(WindowRecord &rec, const Rect &client) override
    {
        Window w = native_of(rec);
        if (!w)
            return;
        Rect r{client.left, client.top, client.left + std::max(1, client.width()),
               client.top + std::max(1, client.height())};
        std::lock_guard<std::mutex> xlock(x_mutex_);
        std::deque<Rect> &p = pending_[w];
        p.push_back(r);
        if (p.size() > 64)
            p.pop_front();
        XMoveResizeWindow(dpy_, w, r.left, r.top, static_cast<unsigned>(r.width()),
                          static_cast<unsigned>(r.height()));
        XFlush(dpy_);
    }

    void set_visible(WindowRecord &rec, bool visible) override
    {
        Window w = native_of(rec);
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        if (visible)
            XMapWindow(dpy_, w);
        else
            XUnmapWindow(dpy_, w);
        XFlush(dpy_);
    }

    void set_iconic(WindowRecord &rec) override
    {
        Window w = native_of(rec);
        if (!w || rec.parent != kNullHandle)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        XIconifyWindow(dpy_, w, screen_);
        XFlush(dpy_);
    }

    void set_title(WindowRecord &rec) override
    {
        Window w;
        std::string title;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            w = rec.native;
            title = rec.title;
        }
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        store_title_locked(w, title);
        XFlush(dpy_);
    }

    void set_focus(WindowRecord &rec) override
    {
        Window w;
        bool visible;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            w = rec.native;
            visible = rec.visible;
        }
        if (!w || !visible)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        // The input method follows the keys to the window that takes them.
        if (XIC ic = input_context_locked(w))
            XSetICValues(ic, XNFocusWindow, w, nullptr);
        focus_if_viewable_locked(w);
    }

    void poll_events() override
    {
        std::lock_guard<std::mutex> xlock(x_mutex_);
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            // The input method's own events, and the keys it composes
            // with, are its alone.
            if (XFilterEvent(&ev, None))
                continue;
            translate_locked(ev);
        }
    }

    int event_fd() const override { return ConnectionNumber(dpy_); }
    void *display() const override { return dpy_; }
    unsigned long visual_id() const override { return XVisualIDFromVisual(visual_); }
    void warp_pointer(Point p) override
    {
        XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, p.x, p.y);
        XFlush(dpy_);
    }

    void capture_input(WindowRecord *rec) override
    {
        Window w = rec ? native_of(*rec) : 0;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        // Synchronously: the grab is in force (or gone) when this returns.
        if (!w) {
            XUngrabPointer(dpy_, CurrentTime);
            XUngrabKeyboard(dpy_, CurrentTime);
            XSync(dpy_, False);
            return;
        }
        // The window must be on screen for a grab: let the server see the
        // map first.
        XSync(dpy_, False);
        XGrabPointer(dpy_, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(dpy_, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(dpy_, False);
    }

    void set_owner(WindowRecord &rec, const WindowRecord *owner) override
    {
        Window w = native_of(rec);
        Window o = 0;
        if (owner) {
            std::lock_guard<std::mutex> lock(state().mutex);
            o = owner->native;
        }
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        if (o)
            XSetTransientForHint(dpy_, w, o);
        else
            XDeleteProperty(dpy_, w, XA_WM_TRANSIENT_FOR);
        XFlush(dpy_);
    }

    void raise(WindowRecord &rec, WindowRecord *focus) override
    {
        Window w = native_of(rec);
        Window f = focus ? native_of(*focus) : 0;
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        XRaiseWindow(dpy_, w);
        if (f)
            focus_if_viewable_locked(f);
        XFlush(dpy_);
    }

    void set_min_size(WindowRecord &rec, Size min) override
    {
        Window w;
        Rect margins;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            w = rec.native;
            margins = frame_margins(rec.style);
        }
        if (!w)
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(dpy_, w, &hints, &supplied);
        hints.flags |= PMinSize;
        hints.min_width = std::max(1, min.cx - margins.left - margins.right);
        hints.min_height = std::max(1, min.cy - margins.top - margins.bottom);
        XSetWMNormalHints(dpy_, w, &hints);
        XFlush(dpy_);
    }

    /* Converts the rectangle to the server's 24/32-bit TrueColor layout
     * through XPutPixel (any byte order and depth of the default visual)
     * and sends it with XPutImage. */
    void present(WindowRecord &rec, const Surface &surface, const Rect &r) override
    {
        Window w = native_of(rec);
        if (!w || r.empty())
            return;
        std::lock_guard<std::mutex> xlock(x_mutex_);
        int depth = DefaultDepth(dpy_, screen_);
        XImage *img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                   static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()), 32, 0);
        if (!img)
            return;
        img->data = static_cast<char *>(calloc(static_cast<size_t>(img->bytes_per_line), static_cast<size_t>(r.height())));
        if (!img->data) {
            XDestroyImage(img);
            return;
        }
        for (int32_t y = 0; y < r.height(); ++y) {
            const uint8_t *row = &surface.pixels[static_cast<size_t>(r.top + y) * surface.stride];
            for (int32_t x = 0; x < r.width(); ++x) {
                uint32_t rgb;
                if (surface.bytes_per_pixel == 1) {
                    rgb = surface.index_colors[row[r.left + x]];
                } else {
                    const uint8_t *p = row + static_cast<size_t>(r.left + x) * 4;
                    rgb = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                }
                XPutPixel(img, x, y, pixel_of(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)));
            }
        }
        GC gc = XCreateGC(dpy_, w, 0, nullptr);
        XPutImage(dpy_, w, gc, img, 0, 0, r.left, r.top, static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()));
        XFreeGC(dpy_, gc);
        XDestroyImage(img); // frees data
        XFlush(dpy_);
    }

private:
    /* Gives the server's focus to w when it can take it (it is viewable). */
    void focus_if_viewable_locked(Window w)
    {
        XWindowAttributes attr;
        if (XGetWindowAttributes(dpy_, w, &attr) && attr.map_state == IsViewable) {
            focus_request_serial_ = NextRequest(dpy_);
            XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
        }
        XFlush(dpy_);
    }

    /* The X window of the layer's focus window, 0 when there is none. */
    Window focus_native()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        std::shared_ptr<WindowRecord> rec = state().windows.get(state().focus);
        return rec ? rec->native : 0;
    }

    /* Opens the input method XMODIFIERS names; when there is none or it
     * cannot be reached, Xlib's own. Without either, keys type Latin-1. */
    void open_input_method()
    {
        if (XSetLocaleModifiers("") != nullptr)
            im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
        if (!im_ && XSetLocaleModifiers("@im=none") != nullptr)
            im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    }

    /* An input context for the top-level window w, with the events the
     * input method needs added to the window's event mask; its focus
     * window follows the layer's focus among w's windows (set_focus). */
    void make_input_context_locked(Window w, long event_mask)
    {
        if (!im_)
            return;
        XIC ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                           XNFocusWindow, w, nullptr);
        if (!ic)
            return;
        unsigned long wanted = 0;
        if (XGetICValues(ic, XNFilterEvents, &wanted, nullptr) == nullptr && (wanted & ~event_mask) != 0)
            XSelectInput(dpy_, w, event_mask | static_cast<long>(wanted));
        XSetICFocus(ic);
        ics_[w] = ic;
    }

    /* The input context of the top level of the X window w, or null. */
    XIC input_context_locked(Window w)
    {
        auto it = by_xid_.find(w);
        if (it == by_xid_.end())
            return nullptr;
        Window top = 0;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            std::shared_ptr<WindowRecord> rec = state().windows.get(top_level_locked(it->second));
            top = rec ? rec->native : 0;
        }
        auto ic = ics_.find(top);
        return ic != ics_.end() ? ic->second : nullptr;
    }

    /* The text a key press types, as UTF-8: through the window's input
     * context, else the Latin-1 of the server's keymap. */
    std::string typed_text_locked(XKeyEvent &ke)
    {
        KeySym sym = NoSymbol;
        if (XIC ic = input_context_locked(ke.window)) {
            char small[64];
            Status status = 0; // Xlib's macro: an int
            int n = Xutf8LookupString(ic, &ke, small, sizeof small, &sym, &status);
            if (status == XBufferOverflow && n > 0) {
                std::string big(static_cast<size_t>(n), '\0');
                n = Xutf8LookupString(ic, &ke, big.data(), n, &sym, &status);
                if (status == XLookupChars || status == XLookupBoth)
                    return valid_utf8(big.substr(0, static_cast<size_t>(std::max(0, n))));
                return {};
            }
            if (status == XLookupChars || status == XLookupBoth)
                return valid_utf8(std::string(small, static_cast<size_t>(std::max(0, n))));
            return {};
        }
        char text[8];
        int const typed = XLookupString(&ke, text, sizeof text, &sym, nullptr);
        return typed == 1 ? valid_utf8(std::string(1, text[0])) : std::string();
    }

    /* text as UTF-8: unchanged when it is; otherwise taken as Latin-1 (the
     * form Xlib gives some characters in under a locale that is not
     * UTF-8's) and converted. */
    static std::string valid_utf8(std::string const &text)
    {
        std::u32string const points = code_points(text);
        size_t length = 0;
        for (char32_t c : points)
            length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (length == text.size())
            return text;
        std::string out;
        for (char ch : text) {
            auto const c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += char(c);
            } else {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    /* The X window of the top level of the layer's focus window, 0 when
     * there is none. */
    Window active_top_level_native()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        std::shared_ptr<WindowRecord> rec = state().windows.get(state().focus);
        for (int depth = 0; rec && rec->parent != kNullHandle && depth < 256; ++depth)
            rec = state().windows.get(rec->parent);
        return rec ? rec->native : 0;
    }

    /* The top-level ancestor of a window (itself when it is top-level);
     * the caller holds the layer's lock. */
    static Handle top_level_locked(Handle h)
    {
        for (int depth = 0; h != kNullHandle && depth < 256; ++depth) {
            std::shared_ptr<WindowRecord> r = state().windows.get(h);
            if (!r || r->parent == kNullHandle)
                return h;
            h = r->parent;
        }
        return h;
    }

    /* True when the layer's focus lies in the top level of window, or that
     * top level is disabled. */
    bool focus_in_top_level(Handle window)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        Handle const top = top_level_locked(window);
        std::shared_ptr<WindowRecord> t = state().windows.get(top);
        if (t && (t->style & kStyleDisabled))
            return true;
        return state().focus != kNullHandle && top_level_locked(state().focus) == top;
    }

    /* The record key input goes to: the layer's focus window when there is
     * one (and it is not being destroyed), else the window the server gave
     * the event to. */
    std::shared_ptr<WindowRecord> key_target(const std::shared_ptr<WindowRecord> &received)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        std::shared_ptr<WindowRecord> focus = state().windows.get(state().focus);
        return focus && !focus->destroying ? focus : received;
    }

    Window native_of(WindowRecord &rec)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return rec.native;
    }

    unsigned long pixel_of(ColorRef c) const
    {
        if (visual_->red_mask == 0)
            return BlackPixel(dpy_, screen_);
        auto place = [](unsigned long mask, uint8_t v) {
            int shift = mask_shift(mask);
            unsigned long width_mask = mask >> shift;
            unsigned long bits = 0;
            while (width_mask & 1) {
                ++bits;
                width_mask >>= 1;
            }
            unsigned long value = bits >= 8 ? (static_cast<unsigned long>(v) << (bits - 8))
                                            : (static_cast<unsigned long>(v) >> (8 - bits));
            return (value << shift) & mask;
        };
        return place(visual_->red_mask, colorref_red(c)) | place(visual_->green_mask, colorref_green(c)) |
               place(visual_->blue_mask, colorref_blue(c));
    }

    void store_title_locked(Window w, const std::string &title)
    {
        XStoreName(dpy_, w, title.c_str());
        XChangeProperty(dpy_, w, net_wm_name_, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title.data()), static_cast<int>(title.size()));
    }

    void translate_locked(XEvent &ev)
    {
        // The keyboard's layout changed: keys are looked up in the new one.
        if (xkb_event_ >= 0 && ev.type == xkb_event_) {
            auto *changed = reinterpret_cast<XkbEvent *>(&ev);
            if (changed->any.xkb_type == XkbMapNotify)
                XkbRefreshKeyboardMapping(&changed->map);
            return;
        }
        if (ev.type == MappingNotify) {
            if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
                XRefreshKeyboardMapping(&ev.xmapping);
            return;
        }
        auto it = by_xid_.find(ev.xany.window);
        if (it == by_xid_.end())
            return;
        std::shared_ptr<WindowRecord> rec = find_window(it->second);
        if (!rec)
            return;
        InputEvent in;
        switch (ev.type) {
        case Expose:
            in.kind = InputEvent::Kind::Invalidate;
            in.rect = Rect{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                           ev.xexpose.y + ev.xexpose.height};
            queue_input(rec, in);
            break;
        case ConfigureNotify:
            configure_locked(rec, ev.xconfigure);
            break;
        case MapNotify:
            // A focus window set before its top level was shown takes the
            // server's focus now.
            if (Window focus = focus_native())
                focus_if_viewable_locked(focus);
            break;
        case ButtonPress:
        case ButtonRelease: {
            uint32_t message, key;
            bool down = ev.type == ButtonPress;
            switch (ev.xbutton.button) {
            case Button1: message = down ? kMsgLeftButtonDown : kMsgLeftButtonUp; key = kKeyLeftButton; break;
            case Button2: message = down ? kMsgMiddleButtonDown : kMsgMiddleButtonUp; key = kKeyMiddleButton; break;
            case Button3: message = down ? kMsgRightButtonDown : kMsgRightButtonUp; key = kKeyRightButton; break;
            case Button4:
            case Button5: {
                // A wheel notch: one press, reported as its turn; the
                // release carries nothing.
                if (!down)
                    return;
                int32_t const turn = ev.xbutton.button == Button4 ? 120 : -120;
                uint32_t const wparam = mouse_flags(ev.xbutton.state) | (static_cast<uint32_t>(turn) << 16);
                mouse_locked(rec, kMsgMouseWheel, wparam, 0, false, ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root,
                             ev.xbutton.y_root);
                return;
            }
            default: return; // extra buttons carry no message
            }
            uint32_t flags = mouse_flags(ev.xbutton.state);
            uint32_t bit = key == kKeyLeftButton ? kMouseLeft : key == kKeyMiddleButton ? kMouseMiddle : kMouseRight;
            flags = down ? (flags | bit) : (flags & ~bit);
            mouse_locked(rec, message, flags, key, down, ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root,
                         ev.xbutton.y_root);
            break;
        }
        case MotionNotify:
            mouse_locked(rec, kMsgMouseMove, mouse_flags(ev.xmotion.state), 0, false, ev.xmotion.x, ev.xmotion.y,
                         ev.xmotion.x_root, ev.xmotion.y_root);
            break;
        case KeyPress:
        case KeyRelease:
            key_locked(key_target(rec), ev.xkey, ev.type == KeyPress);
            break;
        case LeaveNotify:
            // Into a child of the window is no leave; neither are the
            // crossings a grab makes.
            if (ev.xcrossing.detail == NotifyInferior || ev.xcrossing.mode != NotifyNormal)
                return;
            mouse_locked(rec, kMsgMouseLeave, mouse_flags(ev.xcrossing.state), 0, false, ev.xcrossing.x,
                         ev.xcrossing.y, ev.xcrossing.x_root, ev.xcrossing.y_root);
            break;
        case FocusIn:
        case FocusOut:
            if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab ||
                ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior)
                return;
            // A focus change the server reports for a request of ours made
            // before our latest one is out of date. The server focusing a
            // window whose top level already holds the layer's focus (a
            // window manager activating the frame) leaves the focus on the
            // control inside it; a disabled top level takes none.
            if (ev.type == FocusIn &&
                (ev.xfocus.serial < focus_request_serial_ || focus_in_top_level(rec->handle)))
                return;
            in.kind = InputEvent::Kind::Focus;
            in.flag = ev.type == FocusIn;
            queue_input(rec, in);
            break;
        case ClientMessage:
            if (ev.xclient.message_type == wm_protocols_ && ev.xclient.format == 32 &&
                static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete_) {
                in.kind = InputEvent::Kind::Message;
                in.msg.message = kMsgClose;
                queue_input(rec, in);
            }
            break;
        default:
            break;
        }
    }

    void configure_locked(const std::shared_ptr<WindowRecord> &rec, const XConfigureEvent &ce)
    {
        Rect client{ce.x, ce.y, ce.x + ce.width, ce.y + ce.height};
        bool top_level;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            top_level = rec->parent == kNullHandle;
        }
        if (top_level && !ce.send_event) {
            // Under a reparenting window manager the position is relative
            // to the frame; ask for the root position instead.
            int rx = 0, ry = 0;
            Window child;
            if (XTranslateCoordinates(dpy_, ce.window, root_, 0, 0, &rx, &ry, &child))
                client = Rect{rx, ry, rx + ce.width, ry + ce.height};
        }
        auto pit = pending_.find(ce.window);
        if (pit != pending_.end()) {
            auto match = std::find(pit->second.begin(), pit->second.end(), client);
            if (match != pit->second.end()) {
                pit->second.erase(pit->second.begin(), match + 1);
                return; // the layer asked for this geometry
            }
        }
        InputEvent in;
        in.kind = InputEvent::Kind::Configure;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            Rect m = frame_margins(rec->style);
            Size c = client_size_locked(*rec);
            Rect outer{client.left - m.left, client.top - m.top, client.right + m.right, client.bottom + m.bottom};
            if (rec->iconic)
                return;
            // A zero-sized client is shown as one pixel; that is no change.
            bool same_size = (client.width() == c.cx || (c.cx == 0 && client.width() == 1)) &&
                             (client.height() == c.cy || (c.cy == 0 && client.height() == 1));
            if (outer.left == rec->rect.left && outer.top == rec->rect.top && same_size)
                return;
            if (same_size) {
                outer.right = outer.left + rec->rect.width();
                outer.bottom = outer.top + rec->rect.height();
            }
            in.rect = outer;
        }
        queue_input(rec, in);
    }

    void mouse_locked(const std::shared_ptr<WindowRecord> &rec, uint32_t message, uint32_t flags, uint32_t key,
                      bool down, int x, int y, int x_root, int y_root)
    {
        InputEvent in;
        in.kind = InputEvent::Kind::Message;
        in.msg.message = message;
        in.msg.wparam = flags;
        in.msg.lparam = pack_point(x, y);
        in.key = key;
        in.key_down = down;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().cursor = Point{x_root, y_root};
            in.msg.cursor = state().cursor;
        }
        queue_input(rec, in);
    }

    void key_locked(const std::shared_ptr<WindowRecord> &rec, XKeyEvent &ke, bool down)
    {
        KeySym sym = XLookupKeysym(&ke, 0);
        KeySym pad = XLookupKeysym(&ke, 1);
        uint32_t key = key_from_keysym(sym, pad);
        // The characters the key types come from the server's keymap with
        // the modifiers of the event (Shift, Caps Lock, AltGr, Control), or
        // from the input method, so a layout other than US types its own
        // characters, whichever script they are of.
        std::u32string const typed = down ? code_points(typed_text_locked(ke)) : std::u32string();
        uint32_t const character = typed.empty() ? 0 : static_cast<uint32_t>(typed[0]);
        if (key == 0) {
            // A key of the layout that has no code of its own still types
            // its character; its release is the same key's.
            if (down ? character == 0 : other_keycodes_.count(ke.keycode) == 0)
                return;
            if (down)
                other_keycodes_.insert(ke.keycode);
            key = kKeyOther;
        }
        uint32_t code = generic_key(key);
        bool alt = (ke.state & Mod1Mask) != 0 || (code == kKeyAlt && down);
        bool control = (ke.state & ControlMask) != 0;
        bool was_down;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            was_down = (state().async_keys[key] & kKeyStateDown) != 0;
            apply_key(state().async_keys, key, down);
        }
        bool sys = code == kKeyAlt || code == kKeyF10 || (alt && !control);
        InputEvent in;
        in.kind = InputEvent::Kind::Message;
        in.msg.message = down ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp);
        in.msg.wparam = code;
        uint32_t lp = 1u | (key_scan_code(key) << 16);
        if (alt)
            lp |= 1u << 29;
        if (was_down)
            lp |= 1u << 30;
        if (!down)
            lp |= 1u << 31;
        in.msg.lparam = static_cast<intptr_t>(lp);
        if (down)
            in.msg.character = character;
        in.key = key;
        in.key_down = down;
        // The lock toggles as the server reports them before this event; the
        // lock keys themselves flip their toggle when applied.
        if (key != kKeyCapsLock)
            in.caps_on = (ke.state & LockMask) ? 1 : 0;
        if (key != kKeyNumLock)
            in.num_on = (ke.state & Mod2Mask) ? 1 : 0;
        in.to_focus = true;
        queue_input(rec, in);
        // What an input method commits at once beyond the first character
        // follows as characters of their own.
        for (size_t i = 1; i < typed.size(); ++i) {
            char32_t const c = typed[i];
            InputEvent more;
            more.kind = InputEvent::Kind::Message;
            more.msg.message = kMsgChar;
            more.msg.lparam = static_cast<intptr_t>(lp);
            more.to_focus = true;
            if (c > 0xFFFF) {
                more.msg.wparam = 0xD800 + ((c - 0x10000) >> 10);
                queue_input(rec, more);
                more.msg.wparam = 0xDC00 + ((c - 0x10000) & 0x3FF);
            } else {
                more.msg.wparam = c;
            }
            queue_input(rec, more);
        }
    }

    /* The code points of UTF-8 text; a malformed sequence is skipped. */
    static std::u32string code_points(std::string const &utf8)
    {
        std::u32string out;
        for (size_t i = 0; i < utf8.size();) {
            unsigned char const b = static_cast<unsigned char>(utf8[i]);
            int const extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
            if (extra < 0 || i + size_t(extra) >= utf8.size()) {
                ++i;
                continue;
            }
            char32_t c = extra == 0 ? b : char32_t(b & (0x3F >> extra));
            bool ok = true;
            for (int k = 1; k <= extra; ++k) {
                unsigned char const t = static_cast<unsigned char>(utf8[i + size_t(k)]);
                ok = ok && (t & 0xC0) == 0x80;
                c = (c << 6) | (t & 0x3F);
            }
            i += size_t(extra) + 1;
            if (ok && c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))
                out.push_back(c);
        }
        return out;
    }

    Display *dpy_;
    int screen_ = 0;
    Window root_ = 0;
    Visual *visual_ = nullptr;
    Atom wm_protocols_ = 0, wm_delete_ = 0, net_wm_name_ = 0, utf8_string_ = 0;
    std::mutex x_mutex_;
    std::unordered_map<Window, Handle> by_xid_;
    std::unordered_map<Window, std::deque<Rect>> pending_;
    unsigned long focus_request_serial_ = 0; // of our latest XSetInputFocus
    int xkb_event_ = -1; // the keyboard extension's first event, -1 without it
    XIM im_ = nullptr;
    std::unordered_map<Window, XIC> ics_;             // each top-level window's input context
    std::unordered_set<unsigned int> other_keycodes_; // keys without a code of their own that typed
};

} // namespace

std::unique_ptr<BackendImpl> make_xlib_backend()
{
    static bool threads = XInitThreads() != 0;
    (void)threads;
    Display *dpy = open_display();
    if (!dpy)
        return nullptr;
    XSetErrorHandler(record_x_error);
    return std::make_unique<XlibBackend>(dpy);
}

} // namespace platform::ui::detail
