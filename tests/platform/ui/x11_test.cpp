// The Xlib back end under a private Xvfb: windows are real X windows, and
// events sent through the X server arrive through the pump.
#include "tests/platform/ui/ui_test_support.h"
#include "platform/ui/native.h"
#include "tests/platform/x_session.h"

using namespace uitest;

namespace {

Rect g_painted;
Handle g_tab_to = kNullHandle; // where Tab moves the focus, as a dialog does
intptr_t x11_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    log().push_back(Entry{"main", w, m, wp, lp, pumping()});
    if (m == kMsgKeyDown && wp == kKeyTab && g_tab_to != kNullHandle) {
        set_focus(g_tab_to);
        return 0;
    }
    if (m == kMsgPaint) {
        PaintInfo pi;
        begin_paint(w, pi);
        g_painted = rect_union(g_painted, pi.paint);
        end_paint(w, pi);
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

class X11Ui : public xvfbtest::XvfbSuite {
protected:
    static void SetUpTestSuite()
    {
        XvfbSuite::SetUpTestSuite();
        if (!server_ready())
            return;
        WindowClass cls;
        cls.name = "X11Ui";
        cls.proc = x11_proc;
        cls.has_background = true;
        cls.background = make_colorref(255, 255, 255);
        register_class(cls);
    }

    void SetUp() override
    {
        if (!server_ready())
            GTEST_SKIP() << "Xvfb cannot start, so the Xlib back end is not tested here: " << why_not();
        log().clear();
        g_painted = Rect{};
        g_tab_to = kNullHandle;
    }

    void TearDown() override
    {
        for (Handle h : windows_)
            if (is_window(h))
                destroy_window(h);
        drain();
        if (probe_)
            XSync(probe_, False);
    }

    /* The window procedures log whether they ran inside the pump. */
    void drain_messages() override { drain(); }

    /* A shown popup (no frame) at (30, 40), 120 by 80, viewable on the server. */
    Handle make_viewable_window()
    {
        CreateParams p;
        p.class_name = "X11Ui";
        p.title = "x11 test window";
        p.style = kStylePopup | kStyleVisible;
        p.x = 30;
        p.y = 40;
        p.width = 120;
        p.height = 80;
        Handle h = create_window(p);
        EXPECT_NE(h, kNullHandle);
        windows_.push_back(h);
        Window xid = native_window(h);
        EXPECT_NE(xid, 0u);
        EXPECT_TRUE(pump_until([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(probe_, xid, &a) && a.map_state == IsViewable;
        })) << "the window never became viewable";
        // Let the first exposure be painted before the test starts counting.
        pump_until([&] { return count_of("main", kMsgPaint) > 0; });
        log().clear();
        g_painted = Rect{};
        return h;
    }

    std::vector<Handle> windows_;
};

TEST_F(X11Ui, WindowIsCreatedShownAndSizedOnTheServer)
{
    EXPECT_EQ(active_backend(), Backend::Xlib);
    EXPECT_EQ(get_system_metric(kMetricScreenWidth), 1024);
    EXPECT_EQ(get_system_metric(kMetricScreenHeight), 768);
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    auto geometry = [&]() {
        XWindowAttributes a{};
        XGetWindowAttributes(probe_, xid, &a);
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(probe_, xid, DefaultRootWindow(probe_), 0, 0, &rx, &ry, &child);
        return Rect{rx, ry, rx + a.width, ry + a.height};
    };
    EXPECT_EQ(geometry(), (Rect{30, 40, 150, 120}));
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(probe_, xid, &name));
    EXPECT_STREQ(name, "x11 test window");
    XFree(name);

    ASSERT_EQ(set_window_pos(w, 100, 60, 200, 150, 0), Status::Ok);
    EXPECT_TRUE(pump_until([&] { return geometry() == Rect{100, 60, 300, 210}; })) << "the server follows";
    EXPECT_EQ(count_of("main", kMsgSize), 1) << "the server's confirmation is not a second resize";

    show_window(w, kShowHide);
    EXPECT_TRUE(pump_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(probe_, xid, &a) && a.map_state == IsUnmapped;
    }));
}

TEST_F(X11Ui, ButtonPressSentThroughTheServerReachesTheProcedure)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = probe_;
        ev.xbutton.window = xid;
        ev.xbutton.root = DefaultRootWindow(probe_);
        ev.xbutton.x = 15;
        ev.xbutton.y = 25;
        ev.xbutton.x_root = 45;
        ev.xbutton.y_root = 65;
        ev.xbutton.button = Button1;
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.same_screen = True;
        ASSERT_NE(XSendEvent(probe_, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev), 0);
    }
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgLeftButtonUp) > 0; }));
    EXPECT_EQ(messages_of("main", {kMsgLeftButtonDown, kMsgLeftButtonUp}),
              (std::vector<uint32_t>{kMsgLeftButtonDown, kMsgLeftButtonUp}));
    auto down = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgLeftButtonDown; });
    ASSERT_NE(down, log().end());
    EXPECT_EQ(param_x(down->lparam), 15);
    EXPECT_EQ(param_y(down->lparam), 25);
    EXPECT_EQ(down->wparam, uintptr_t(kMouseLeft));
    EXPECT_TRUE(down->in_pump);
    EXPECT_FALSE(key_down(kKeyLeftButton)) << "released again";
    EXPECT_EQ(get_cursor_pos(), (Point{45, 65}));
}

TEST_F(X11Ui, WheelNotchesReachTheProcedureAsTheirTurn)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    // Up, down; each notch a press and a release, the release carrying nothing.
    for (unsigned int button : {Button4, Button5}) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = probe_;
            ev.xbutton.window = xid;
            ev.xbutton.root = DefaultRootWindow(probe_);
            ev.xbutton.x = 12;
            ev.xbutton.y = 7;
            ev.xbutton.button = button;
            ev.xbutton.state = ShiftMask;
            ev.xbutton.same_screen = True;
            ASSERT_NE(XSendEvent(probe_, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev),
                      0);
        }
    }
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgMouseWheel) >= 2; }));
    std::vector<int32_t> turns;
    for (const Entry &e : log())
        if (e.message == kMsgMouseWheel) {
            turns.push_back(static_cast<int16_t>(static_cast<uint32_t>(e.wparam) >> 16));
            EXPECT_EQ(e.wparam & 0xFFFFu, uintptr_t(kMouseShift));
            EXPECT_EQ(param_x(e.lparam), 12);
            EXPECT_EQ(param_y(e.lparam), 7);
        }
    EXPECT_EQ(turns, (std::vector<int32_t>{120, -120}));
    EXPECT_EQ(count_of("main", kMsgLeftButtonDown) + count_of("main", kMsgMiddleButtonDown) +
                  count_of("main", kMsgRightButtonDown),
              0);
}

TEST_F(X11Ui, KeysSentThroughTheServerAreTranslated)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    for (KeySym sym : {KeySym(XK_a), KeySym(XK_Return), KeySym(XK_KP_7)}) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = probe_;
        ev.xkey.window = xid;
        ev.xkey.root = DefaultRootWindow(probe_);
        ev.xkey.keycode = XKeysymToKeycode(probe_, sym);
        ev.xkey.state = sym == XK_KP_7 ? Mod2Mask : 0; // num lock on for the keypad
        ev.xkey.same_screen = True;
        ASSERT_NE(ev.xkey.keycode, 0u);
        XSendEvent(probe_, xid, False, KeyPressMask, &ev);
    }
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgKeyDown) == 3; }));
    std::vector<uintptr_t> keys, chars;
    for (const Entry &e : log()) {
        if (e.message == kMsgKeyDown)
            keys.push_back(e.wparam);
        if (e.message == kMsgChar)
            chars.push_back(e.wparam);
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{kKeyA, kKeyReturn, kKeyNumpad0 + 7}));
    EXPECT_EQ(chars, (std::vector<uintptr_t>{'a', '\r', '7'}));
    EXPECT_TRUE(key_toggled(kKeyNumLock)) << "the server's lock state is recorded";
}

TEST_F(X11Ui, KeysReadTogetherGoWhereTheFocusIsWhenEachIsTaken)
{
    // Tab and a typed letter reach the program in one read, as they do
    // when a person types quickly or the program is busy: Tab moves the
    // focus to the second window, and the letter goes there, not to the
    // window that held the focus when both were read.
    Handle first = make_viewable_window();
    Handle second = make_viewable_window();
    set_focus(first);
    g_tab_to = second;
    drain();
    log().clear();
    Window xid = native_window(first);
    for (KeySym sym : {KeySym(XK_Tab), KeySym(XK_a)}) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = probe_;
        ev.xkey.window = xid;
        ev.xkey.root = DefaultRootWindow(probe_);
        ev.xkey.keycode = XKeysymToKeycode(probe_, sym);
        ev.xkey.same_screen = True;
        ASSERT_NE(ev.xkey.keycode, 0u);
        XSendEvent(probe_, xid, False, KeyPressMask, &ev);
    }
    // Both are with the program's connection before it looks at either.
    XSync(probe_, False);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgKeyDown) == 2; }));
    std::vector<std::pair<uintptr_t, Handle>> downs;
    for (const Entry &e : log())
        if (e.message == kMsgKeyDown)
            downs.emplace_back(e.wparam, e.window);
    EXPECT_EQ(downs, (std::vector<std::pair<uintptr_t, Handle>>{{kKeyTab, first}, {kKeyA, second}}));
    EXPECT_EQ(get_focus(), second);
}

/* The character a key types is the server's translation of the event,
 * with the modifiers the event carries: a Shift the layer never saw
 * pressed (it came in the event's state alone) still types a capital, and
 * Control a control character. */
TEST_F(X11Ui, TheCharacterOfAKeyIsTheServersTranslation)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    struct Case {
        KeySym sym;
        unsigned int state;
    };
    Case const cases[] = {{XK_a, ShiftMask}, {XK_semicolon, ShiftMask}, {XK_b, ControlMask}, {XK_5, 0}};
    for (Case const &c : cases) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = probe_;
        ev.xkey.window = xid;
        ev.xkey.root = DefaultRootWindow(probe_);
        ev.xkey.keycode = XKeysymToKeycode(probe_, c.sym);
        ev.xkey.state = c.state;
        ev.xkey.same_screen = True;
        ASSERT_NE(ev.xkey.keycode, 0u);
        XSendEvent(probe_, xid, False, KeyPressMask, &ev);
    }
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgKeyDown) == 4; }));
    std::vector<uintptr_t> chars;
    for (const Entry &e : log())
        if (e.message == kMsgChar)
            chars.push_back(e.wparam);
    EXPECT_EQ(chars, (std::vector<uintptr_t>{'A', ':', 0x02, '5'}));
}

/* The pointer leaving the window is a message with its last position; it
 * going into a child of the window is none. */
TEST_F(X11Ui, ThePointerLeavingIsAMessage)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    for (int detail : {NotifyInferior, NotifyAncestor}) {
        XEvent ev{};
        ev.xcrossing.type = LeaveNotify;
        ev.xcrossing.display = probe_;
        ev.xcrossing.window = xid;
        ev.xcrossing.root = DefaultRootWindow(probe_);
        ev.xcrossing.x = 119;
        ev.xcrossing.y = 12;
        ev.xcrossing.mode = NotifyNormal;
        ev.xcrossing.detail = detail;
        ev.xcrossing.same_screen = True;
        XSendEvent(probe_, xid, False, LeaveWindowMask, &ev);
    }
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgMouseLeave) >= 1; }));
    // The crossing into a child came first: nothing of it is still to come.
    XSync(probe_, False);
    drain();
    EXPECT_EQ(count_of("main", kMsgMouseLeave), 1);
    for (const Entry &e : log())
        if (e.message == kMsgMouseLeave) {
            EXPECT_EQ(param_x(e.lparam), 119);
            EXPECT_EQ(param_y(e.lparam), 12);
        }
}

/* A captionless popup is placed by the layer, not by a window manager
 * (override-redirect); a window holding the capture holds the server's
 * pointer grab until it releases it or goes. */
TEST_F(X11Ui, ACapturingWindowHoldsThePointerGrab)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(probe_, xid, &a));
    EXPECT_TRUE(a.override_redirect);
    // Another client's grab fails while the window holds the pointer.
    auto other_can_grab = [&] {
        int const result = XGrabPointer(probe_, DefaultRootWindow(probe_), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(probe_, CurrentTime);
        XSync(probe_, False);
        return result == GrabSuccess;
    };
    ASSERT_TRUE(other_can_grab());
    EXPECT_EQ(set_capture(w), kNullHandle);
    EXPECT_EQ(get_capture(), w);
    EXPECT_FALSE(other_can_grab());
    release_capture();
    EXPECT_EQ(get_capture(), kNullHandle);
    EXPECT_TRUE(other_can_grab());
    set_capture(w);
    destroy_window(w);
    EXPECT_EQ(get_capture(), kNullHandle);
    EXPECT_TRUE(other_can_grab()) << "the grab went with the window";
}

TEST_F(X11Ui, ExposureBecomesAPaintOfThatArea)
{
    Handle w = make_viewable_window();
    XClearArea(probe_, native_window(w), 5, 6, 10, 12, True);
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgPaint) > 0; }));
    EXPECT_EQ(g_painted, (Rect{5, 6, 15, 18}));
}

TEST_F(X11Ui, OutsideResizeBecomesWindowPositionMessages)
{
    Handle w = make_viewable_window();
    XResizeWindow(probe_, native_window(w), 90, 70);
    XFlush(probe_);
    ASSERT_TRUE(pump_until([] { return count_of("main", kMsgSize) > 0; }));
    auto size = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgSize; });
    EXPECT_EQ(param_x(size->lparam), 90);
    EXPECT_EQ(param_y(size->lparam), 70);
    Rect cr;
    get_client_rect(w, cr);
    EXPECT_EQ(cr, (Rect{0, 0, 90, 70}));
    EXPECT_EQ(count_of("main", kMsgWindowPosChanging), 1);
}

/* A spare keycode of the server's keymap (one without any keysym) made to
 * type sym for as long as it lives, as a keyboard layout or a person's
 * own mapping does; the keycode is emptied again afterwards. */
class SpareKey {
public:
    SpareKey(Display *dpy, KeySym sym) : dpy_(dpy)
    {
        int first = 0, last = 0;
        XDisplayKeycodes(dpy_, &first, &last);
        int per = 0;
        KeySym *map = XGetKeyboardMapping(dpy_, KeyCode(first), last - first + 1, &per);
        for (int code = last; map && code >= first && code_ == 0; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(code - first) * per + i] == NoSymbol;
            if (empty)
                code_ = KeyCode(code);
        }
        if (map)
            XFree(map);
        if (code_ != 0) {
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(dpy_, code_, 2, syms, 1);
            XSync(dpy_, False);
        }
    }
    ~SpareKey()
    {
        if (code_ == 0)
            return;
        KeySym none[1] = {NoSymbol};
        XChangeKeyboardMapping(dpy_, code_, 1, none, 1);
        XSync(dpy_, False);
    }
    KeyCode code() const { return code_; }

private:
    Display *dpy_;
    KeyCode code_ = 0;
};

/* Text beyond Latin-1 arrives as it is typed: the server's keysym of a
 * character (a dash of the keysym table, a CJK ideograph and a character
 * beyond the first 65536 as Unicode keysyms) becomes the character's
 * UTF-16 units, the last as its two surrogates, high first. */
TEST_F(X11Ui, TextBeyondLatin1ArrivesAsItsUtf16Units)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    struct Case {
        KeySym sym;
        std::vector<uintptr_t> units;
    };
    Case const cases[] = {{0xaa9 /* XK_emdash */, {0x2014}},
                          {0x10065E5, {0x65E5}},
                          {0x10000B5, {0xB5}},
                          {0x101F600, {0xD83D, 0xDE00}}};
    for (Case const &c : cases) {
        SpareKey key(probe_, c.sym);
        ASSERT_NE(key.code(), 0) << "the server's keymap has a spare keycode";
        log().clear();
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = probe_;
        ev.xkey.window = xid;
        ev.xkey.root = DefaultRootWindow(probe_);
        ev.xkey.keycode = key.code();
        ev.xkey.same_screen = True;
        XSendEvent(probe_, xid, False, KeyPressMask, &ev);
        XFlush(probe_);
        ASSERT_TRUE(pump_until([&] { return count_of("main", kMsgChar) == int(c.units.size()); }))
            << "keysym " << std::hex << c.sym;
        std::vector<uintptr_t> units;
        for (const Entry &e : log())
            if (e.message == kMsgChar)
                units.push_back(e.wparam);
        EXPECT_EQ(units, c.units) << "keysym " << std::hex << c.sym;
    }
}

/* A press on a greyed control of a window that takes input goes nowhere
 * and leaves the keyboard where it is, though the window owns another
 * (a modeless pane); while a modal dialog disables the window itself, the
 * same press brings the owned window up with the keyboard. */
TEST_F(X11Ui, OnlyAWindowAModalDialogDisablesRaisesItsOwnedWindowsOnAPress)
{
    Handle frame = make_viewable_window();
    CreateParams c;
    c.class_name = "X11Ui";
    c.style = kStyleChild | kStyleVisible | kStyleDisabled;
    c.parent = frame;
    c.x = 10;
    c.y = 10;
    c.width = 40;
    c.height = 20;
    Handle greyed = create_window(c);
    ASSERT_NE(greyed, kNullHandle);
    Handle pane = make_viewable_window();
    ASSERT_EQ(set_window_owner(pane, frame), Status::Ok);
    set_focus(frame);
    drain();
    ASSERT_EQ(get_focus(), frame);
    Window const greyed_x = native_window(greyed);
    ASSERT_TRUE(pump_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(probe_, greyed_x, &a) && a.map_state == IsViewable;
    }));
    auto press = [&](Window target, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = probe_;
            ev.xbutton.window = target;
            ev.xbutton.root = DefaultRootWindow(probe_);
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            ev.xbutton.button = Button1;
            ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            ev.xbutton.same_screen = True;
            XSendEvent(probe_, target, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        XFlush(probe_);
    };
    log().clear();
    press(greyed_x, 5, 5);
    // A press on the window itself after it: once that one arrives, the
    // first has been taken (and dropped).
    press(native_window(frame), 100, 70);
    ASSERT_TRUE(pump_until([&] { return count_of("main", kMsgLeftButtonDown) == 1; }));
    EXPECT_EQ(log().end(), std::find_if(log().begin(), log().end(), [&](const Entry &e) {
                  return e.window == greyed && e.message == kMsgLeftButtonDown;
              })) << "a greyed control takes no press";
    EXPECT_EQ(get_focus(), frame) << "the keyboard stays with the window clicked";

    enable_window(frame, false);
    press(greyed_x, 5, 5);
    EXPECT_TRUE(pump_until([&] { return get_focus() == pane; })) << "the owned window comes up with the keyboard";
    enable_window(frame, true);
}

TEST_F(X11Ui, DeleteRequestClosesAndFocusFollowsTheServer)
{
    Handle w = make_viewable_window();
    Window xid = native_window(w);
    XSetInputFocus(probe_, xid, RevertToParent, CurrentTime);
    XFlush(probe_);
    EXPECT_TRUE(pump_until([&] { return get_focus() == w; }));

    xsession::ask_to_close(probe_, xid);
    EXPECT_TRUE(pump_until([&] { return !is_window(w); }));
    EXPECT_EQ(messages_of("main", {kMsgClose, kMsgDestroy}), (std::vector<uint32_t>{kMsgClose, kMsgDestroy}));
    EXPECT_EQ(get_focus(), kNullHandle);
}

} // namespace
