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

} // namespace
