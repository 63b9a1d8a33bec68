// Controls and dialogs under the Xlib back end on a private Xvfb: a dialog
// and its controls are real X windows whose plain painted form reaches the
// server, colour queries included; a scripted box and menu answer there as
// they do headless.
#include "tests/platform/ui/controls/controls_test_support.h"
#include "platform/ui/native.h"
#include "tests/platform/xvfb_fixture.h"

namespace {

using namespace platform;
using namespace platform::ui;

class X11Controls : public xvfbtest::XvfbSuite {
protected:
    void SetUp() override
    {
        if (!server_ready())
            GTEST_SKIP() << "Xvfb cannot start, so the controls on X11 are not tested here: " << why_not();
        init_controls();
        clear_scripted_answers();
    }
};

Handle g_red = kNullHandle;

bool red_labels(void *, Handle, uint32_t message, uintptr_t, intptr_t, intptr_t *result)
{
    if (message == kMsgCtlColorStatic) {
        *result = intptr_t(g_red);
        return true;
    }
    return message == kMsgInitDialog;
}

TEST_F(X11Controls, ADialogsFormReachesTheServer)
{
    DialogTemplate t;
    t.style = uint32_t(kStylePopup) | kStyleVisible | kStyleCaption;
    t.width = 150;
    t.height = 60;
    t.caption = "X11";
    DialogItemTemplate label;
    label.class_name = kClassStatic;
    label.id = 1094;
    label.text = "Label";
    label.style = kStyleVisible;
    label.x = 5;
    label.y = 5;
    label.width = 100;
    label.height = 12;
    t.items.push_back(label);
    DialogItemTemplate ok = label;
    ok.class_name = kClassButton;
    ok.id = kIdOk;
    ok.text = "OK";
    ok.style = uint32_t(kButtonDefaultPush) | kStyleVisible | kStyleTabStop;
    ok.y = 30;
    ok.width = 50;
    ok.height = 14;
    t.items.push_back(ok);
    g_red = gdi::create_solid_brush(0x0000FF);
    DialogCreation c;
    c.proc = red_labels;
    Handle dialog = create_dialog_indirect(t, c);
    ASSERT_NE(dialog, kNullHandle);
    Handle l = get_dialog_item(dialog, 1094);
    Window xid = native_window(l);
    ASSERT_NE(xid, 0u);
    Rect r;
    get_client_rect(l, r);
    EXPECT_TRUE(pump_until([&] { return server_pixel(xid, r.right - 2, r.bottom - 2) == std::vector<int>{255, 0, 0}; }))
        << ::testing::PrintToString(server_pixel(xid, r.right - 2, r.bottom - 2));
    Window button = native_window(get_dialog_item(dialog, kIdOk));
    EXPECT_TRUE(pump_until([&] {
        std::vector<int> px = server_pixel(button, 0, 0);
        return !px.empty() && px != std::vector<int>{255, 255, 255};
    })) << "the button's frame is drawn";
    destroy_window(dialog);
    gdi::delete_object(g_red);
}

TEST_F(X11Controls, ScriptedAnswersServeUnderXlibToo)
{
    ScriptedAnswer yes;
    yes.kind = ScriptedKind::MessageBox;
    yes.result = kIdNo;
    push_scripted_answer(yes);
    EXPECT_EQ(message_box(kNullHandle, "Really?", "X11", kBoxYesNo, kIdYes), kIdNo);
    Handle menu = create_popup_menu();
    append_menu_item(menu, kMenuString, 7, "Seven");
    ScriptedAnswer seven;
    seven.kind = ScriptedKind::PopupMenu;
    seven.result = 7;
    push_scripted_answer(seven);
    EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 10, 10, kNullHandle), 7);
    destroy_menu(menu);
}

/* A helper window whose timer presses the No button of the box that has
 * the focus, as a user would. */
intptr_t presser(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == kMsgTimer) {
        Handle focus = get_focus();
        Handle no = focus != kNullHandle ? find_child(get_parent(focus), kIdNo) : kNullHandle;
        if (no != kNullHandle) {
            kill_timer(w, 1);
            inject_mouse_button(no, MouseButton::Left, true, Point{3, 3});
            inject_mouse_button(no, MouseButton::Left, false, Point{3, 3});
        }
        return 0;
    }
    return default_window_proc(w, m, wp, lp);
}

TEST_F(X11Controls, WithoutAScriptTheBoxWaitsForTheUsersAnswer)
{
    WindowClass cls;
    cls.name = "X11Presser";
    cls.proc = presser;
    register_class(cls);
    CreateParams p;
    p.class_name = cls.name;
    p.style = kStylePopup;
    p.width = p.height = 10;
    Handle helper = create_window(p);
    ASSERT_NE(helper, kNullHandle);
    set_timer(helper, 1, 50);
    EXPECT_EQ(message_box(kNullHandle, "Delete the comment?", "Delete", kBoxYesNo | kBoxIconQuestion, kIdYes), kIdNo);
    destroy_window(helper);
}

/* What the helper's timer does to the popup menu once it shows (the focus
 * window): sent through the server as a person's input would come. */
enum class MenuAction { PressOutside, ReleaseOnThirdRow, KeysDownDownReturn };
MenuAction g_menu_action;
Display *g_menu_display = nullptr;

void send_button(Display *dpy, Window xid, int type, int x, int y)
{
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = dpy;
    ev.xbutton.window = xid;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
}

void send_key(Display *dpy, Window xid, KeySym sym)
{
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = dpy;
    ev.xkey.window = xid;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    ev.xkey.same_screen = True;
    XSendEvent(dpy, xid, False, KeyPressMask, &ev);
}

intptr_t menu_user(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m != kMsgTimer)
        return default_window_proc(w, m, wp, lp);
    Handle const popup = get_focus();
    if (popup == kNullHandle || get_window_class(popup) == "X11MenuUser")
        return 0;
    kill_timer(w, 1);
    Window const xid = native_window(popup);
    Rect client{};
    get_client_rect(popup, client);
    int32_t const row = (client.height() - 2) / 4;
    switch (g_menu_action) {
    case MenuAction::PressOutside:
        send_button(g_menu_display, xid, ButtonPress, client.right + 30, client.bottom + 30);
        break;
    case MenuAction::ReleaseOnThirdRow:
        send_button(g_menu_display, xid, ButtonPress, 10, 1 + 2 * row + row / 2);
        send_button(g_menu_display, xid, ButtonRelease, 10, 1 + 2 * row + row / 2);
        break;
    case MenuAction::KeysDownDownReturn:
        for (KeySym sym : {KeySym(XK_Down), KeySym(XK_Down), KeySym(XK_Return)})
            send_key(g_menu_display, xid, sym);
        break;
    }
    XFlush(g_menu_display);
    return 0;
}

/* Without a script the menu is a popup window that holds the pointer while
 * it shows: a press outside it dismisses it (nothing chosen), a release on
 * a row chooses that row, the arrow keys move over the rows (past the
 * separator) and Return chooses; the pointer is free again afterwards. */
TEST_F(X11Controls, APopupMenuTakesThePersonsChoice)
{
    WindowClass cls;
    cls.name = "X11MenuUser";
    cls.proc = menu_user;
    register_class(cls);
    CreateParams p;
    p.class_name = cls.name;
    p.style = kStylePopup;
    p.width = p.height = 10;
    Handle helper = create_window(p);
    ASSERT_NE(helper, kNullHandle);
    g_menu_display = probe_;
    Handle menu = create_popup_menu();
    append_menu_item(menu, kMenuString, 11, "Reply");
    append_menu_item(menu, kMenuSeparator, 0, "");
    append_menu_item(menu, kMenuString, 13, "Delete");
    append_menu_item(menu, kMenuString, 14, "Properties...");
    struct Case {
        MenuAction action;
        intptr_t chosen;
    };
    for (Case const c : {Case{MenuAction::PressOutside, 0}, Case{MenuAction::ReleaseOnThirdRow, 13},
                         Case{MenuAction::KeysDownDownReturn, 13}}) {
        g_menu_action = c.action;
        set_timer(helper, 1, 50);
        EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 40, 40, kNullHandle), c.chosen);
        EXPECT_EQ(get_capture(), kNullHandle);
    }
    destroy_menu(menu);
    destroy_window(helper);
}

} // namespace
