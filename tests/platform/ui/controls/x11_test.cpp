// Controls and dialogs under the Xlib back end on a private Xvfb: a dialog
// and its controls are real X windows whose plain painted form reaches the
// server, colour queries included; a scripted box and menu answer there as
// they do headless; and a person at the server (XTest) answers a file
// dialog and a message box with the keyboard and the mouse.
#include "tests/platform/ui/controls/controls_test_support.h"
#include "platform/ui/native.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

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

/* The shown children of a top-level window, in reading order. */
std::vector<platform::Rect> children_of(Display *dpy, Window window)
{
    std::vector<platform::Rect> out;
    for (Window c : xsession::mapped_children(dpy, window))
        out.push_back(xsession::screen_rect(dpy, c));
    std::sort(out.begin(), out.end(), [](platform::Rect const &a, platform::Rect const &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return out;
}

/* The dialog tests share the suite's server (the window layer keeps the
 * first server it opened): a person at it through XTest, and a folder of
 * this process's own with a markup file, another file and a subfolder. */
class X11Dialogs {
public:
    static bool ready(Display *probe, std::string *why)
    {
        if (!xsession::has_xtest(probe)) {
            *why = "the server has no XTest extension";
            return false;
        }
        return true;
    }
    static std::string folder()
    {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return std::string();
        std::string const f = std::string(cwd) + "/x11_dialogs_" + std::to_string(getpid());
        mkdir(f.c_str(), 0755);
        mkdir((f + "/sub").c_str(), 0755);
        std::ofstream(f + "/first.markup") << "markup";
        std::ofstream(f + "/sub/inner.markup") << "markup";
        std::ofstream(f + "/notes.txt") << "notes";
        return f;
    }
};

#define X11_DIALOGS_OR_SKIP()                                                                                          \
    std::string why_no_xtest;                                                                                          \
    if (!X11Dialogs::ready(probe_, &why_no_xtest))                                                                     \
        GTEST_SKIP() << why_no_xtest;                                                                                  \
    const std::string folder_ = X11Dialogs::folder()

TEST_F(X11Controls, AFileDialogTakesTheNameTypedAndEscapeCancelsIt)
{
    X11_DIALOGS_OR_SKIP();
    FileDialogRequest request;
    request.save = true;
    request.filter = "Markup Files (*.markup)|*.markup|";
    request.default_extension = "markup";
    request.initial_folder = folder_;
    request.file = "draft";
    bool accepted = false;
    {
        xsession::Person person("Save As", [](Display *dpy) {
            ASSERT_NE(dpy, nullptr);
            Window dialog = xsession::wait_for_window(dpy, "Save As");
            ASSERT_NE(dialog, 0u) << "the dialog is shown";
            // The name box has the keyboard, its text selected: typing
            // replaces it.
            xsession::type_text(dpy, "kept");
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Save As"));
        });
        accepted = run_file_dialog(request);
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(request.file, folder_ + "/kept.markup") << "inside the folder shown, with the default extension";

    request.file = "draft";
    {
        xsession::Person person("Save As", [](Display *dpy) {
            ASSERT_NE(xsession::wait_for_window(dpy, "Save As"), 0u);
            xsession::type_text(dpy, "other");
            xsession::press_key(dpy, XK_Escape);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Save As"));
        });
        accepted = run_file_dialog(request);
    }
    EXPECT_FALSE(accepted) << "escape cancels";
}

/* The box a file dialog shows over itself: the shown top-level window of
 * the dialog's caption with no more than a text and two buttons (0 when
 * there is none now). */
Window question(Display *dpy, std::string const &caption)
{
    for (Window w : xsession::mapped_children(dpy, DefaultRootWindow(dpy))) {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            bool const same = caption == name;
            XFree(name);
            if (same && xsession::mapped_children(dpy, w).size() <= 3)
                return w;
        }
    }
    return 0;
}

bool wait_for_question(Display *dpy, std::string const &caption)
{
    return xsession::wait_until([&] { return question(dpy, caption) != 0; });
}

bool wait_question_gone(Display *dpy, std::string const &caption)
{
    return xsession::wait_until([&] { return question(dpy, caption) == 0; });
}

TEST_F(X11Controls, SavingOverAFileAsksFirstAndOpeningAFileThatIsNotThereSaysSo)
{
    X11_DIALOGS_OR_SKIP();
    FileDialogRequest request;
    request.save = true;
    request.flags = kFileOverwritePrompt;
    request.initial_folder = folder_;
    request.file = "first.markup";
    bool accepted = false;
    {
        xsession::Person person("Save As", [](Display *dpy) {
            ASSERT_NE(xsession::wait_for_window(dpy, "Save As"), 0u);
            xsession::press_key(dpy, XK_Return);
            ASSERT_TRUE(wait_for_question(dpy, "Save As")) << "replacing first.markup is asked about";
            // The question's default answer is No: the dialog stays.
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(wait_question_gone(dpy, "Save As"));
            xsession::press_key(dpy, XK_Escape);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Save As"));
        });
        accepted = run_file_dialog(request);
    }
    EXPECT_FALSE(accepted) << "No to replacing, then Cancel";

    FileDialogRequest open;
    open.flags = kFileMustExist;
    open.initial_folder = folder_;
    {
        xsession::Person person("Open", [](Display *dpy) {
            ASSERT_NE(xsession::wait_for_window(dpy, "Open"), 0u);
            xsession::type_text(dpy, "missing.markup");
            xsession::press_key(dpy, XK_Return);
            ASSERT_TRUE(wait_for_question(dpy, "Open")) << "a file that is not there is reported";
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(wait_question_gone(dpy, "Open"));
            xsession::type_text(dpy, "first.markup");
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Open"));
        });
        accepted = run_file_dialog(open);
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(open.file, folder_ + "/first.markup") << "after the report, the name typed next is taken";
}

/* The rows of a file dialog's folder list, as a person finds them: the
 * list is the dialog's largest part; a click on its first row lights the
 * row, whose height is that of every row. */
struct FolderList {
    Window window = 0;
    platform::Rect rect{};
    int32_t row = 0;

    /* The screen point at the middle of row index. */
    platform::Point At(int32_t index) const
    {
        return platform::Point{rect.left + 20, rect.top + 1 + index * row + row / 2};
    }
};

/* Whether the list shows the selection's colour at height y of its window,
 * half way across (clear of the rows' texts). */
bool lit_at(Display *dpy, FolderList const &list, int32_t y)
{
    platform::image::Image const picture = xsession::window_picture(dpy, list.window);
    int32_t const x = int32_t(picture.width) / 2;
    return y >= 0 && y < int32_t(picture.height) && !(xsession::pixel(picture, x, y) == (xsession::Rgb{255, 255, 255}));
}

/* Whether no row of the first two is lit: the list was filled again. */
bool none_lit(Display *dpy, FolderList const &list)
{
    return !lit_at(dpy, list, 1 + list.row / 2) && !lit_at(dpy, list, 1 + list.row + list.row / 2);
}

FolderList measure_folder_list(Display *dpy, Window dialog)
{
    FolderList list;
    list.window = xsession::largest_mapped_child(dpy, dialog);
    list.rect = xsession::screen_rect(dpy, list.window);
    // Once the list is drawn: white below its rows, and clear of the name
    // box below it.
    if (!xsession::wait_until([&] {
            platform::image::Image const picture = xsession::window_picture(dpy, list.window);
            return picture.height > 8 &&
                   xsession::pixel(picture, int32_t(picture.width) / 2, int32_t(picture.height) - 3) == (xsession::Rgb{255, 255, 255});
        }))
        return list;
    xsession::click(dpy, list.rect.left + 20, list.rect.top + 4);
    if (!xsession::wait_until([&] { return lit_at(dpy, list, 3); }))
        return list;
    platform::image::Image const picture = xsession::window_picture(dpy, list.window);
    int32_t const x = int32_t(picture.width) / 2;
    xsession::Rgb const lit = xsession::pixel(picture, x, 3);
    int32_t bottom = 3, top = 3;
    while (bottom < int32_t(picture.height) && xsession::pixel(picture, x, bottom) == lit)
        ++bottom;
    while (top > 0 && xsession::pixel(picture, x, top - 1) == lit)
        --top;
    list.row = bottom - top;
    return list;
}

/* The dialog's default button: the left one of the two at its bottom. */
platform::Rect default_button(Display *dpy, Window dialog)
{
    std::vector<platform::Rect> parts = children_of(dpy, dialog);
    std::sort(parts.begin(), parts.end(), [](platform::Rect const &a, platform::Rect const &b) {
        return a.bottom != b.bottom ? a.bottom > b.bottom : a.left < b.left;
    });
    return parts.empty() ? platform::Rect{} : parts[0];
}

TEST_F(X11Controls, AFileDialogsFolderListOpensFoldersAndTakesFilesByTheMouse)
{
    X11_DIALOGS_OR_SKIP();
    // The folder shows "../", "sub/" and first.markup (notes.txt does not
    // match the filter); sub shows "../" and inner.markup.
    FileDialogRequest open;
    open.filter = "Markup Files (*.markup)|*.markup|";
    open.default_extension = "markup";
    open.initial_folder = folder_;
    open.flags = kFileMustExist;
    bool accepted = false;
    {
        xsession::Person person("Open", [](Display *dpy) {
            Window const dialog = xsession::wait_for_window(dpy, "Open");
            ASSERT_NE(dialog, 0u);
            FolderList list = measure_folder_list(dpy, dialog);
            ASSERT_GT(list.row, 4) << "the first row lights when clicked";
            // A double click on "sub/" opens it: the new list has no row lit.
            platform::Point const sub = list.At(1);
            xsession::double_click(dpy, sub.x, sub.y);
            ASSERT_TRUE(xsession::wait_until([&] { return none_lit(dpy, list); })) << "sub is listed";
            platform::image::save_file(xsession::screen_picture(dpy), platform::image::Format::Png, "x11_file_dialog_sub.png");
            // A click on inner.markup puts it into the name box; Open takes it.
            platform::Point const inner = list.At(1);
            xsession::click(dpy, inner.x, inner.y);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            platform::Rect const button = default_button(dpy, dialog);
            xsession::click(dpy, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Open"));
        });
        accepted = run_file_dialog(open);
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(open.file, folder_ + "/sub/inner.markup") << "the file clicked in the folder opened";

    open.initial_folder = folder_ + "/sub";
    open.file.clear();
    {
        xsession::Person person("Open", [](Display *dpy) {
            Window const dialog = xsession::wait_for_window(dpy, "Open");
            ASSERT_NE(dialog, 0u);
            FolderList list = measure_folder_list(dpy, dialog);
            ASSERT_GT(list.row, 4);
            // "../" goes up; a double click on a file takes it at once.
            platform::Point const up = list.At(0);
            xsession::double_click(dpy, up.x, up.y);
            ASSERT_TRUE(xsession::wait_until([&] { return none_lit(dpy, list); })) << "the parent is listed";
            platform::Point const first = list.At(2);
            xsession::double_click(dpy, first.x, first.y);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Open"));
        });
        accepted = run_file_dialog(open);
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(open.file, folder_ + "/first.markup") << "the file double clicked in the parent folder";
}

TEST_F(X11Controls, AMessageBoxTakesTheButtonClicked)
{
    X11_DIALOGS_OR_SKIP();
    intptr_t answer = 0;
    {
        xsession::Person person("Question", [](Display *dpy) {
            Window box = xsession::wait_for_window(dpy, "Question");
            ASSERT_NE(box, 0u);
            std::vector<platform::Rect> parts = children_of(dpy, box);
            ASSERT_EQ(parts.size(), 3u) << "the text, Yes and No";
            platform::Rect const yes = parts[1];
            xsession::click(dpy, (yes.left + yes.right) / 2, (yes.top + yes.bottom) / 2);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Question"));
        });
        answer = message_box(kNullHandle, "Replace the file?", "Question", kBoxYesNo | kBoxIconQuestion, kIdNo);
    }
    EXPECT_EQ(answer, kIdYes) << "the button clicked, not the default";
}

} // namespace

namespace {

/* Escape never answers Yes: it answers Cancel, else No, else the one OK;
 * Return presses the default button, the one the style names
 * (kBoxDefaultButton2) before the caller's default answer. */
TEST_F(X11Controls, EscapeAnswersCancelOrNoAndReturnTheStylesDefaultButton)
{
    X11_DIALOGS_OR_SKIP();
    struct Case {
        uint32_t style;
        intptr_t default_answer;
        KeySym key;
        intptr_t expected;
    };
    Case const cases[] = {
        {kBoxYesNo | kBoxIconQuestion, kIdYes, XK_Escape, kIdNo},
        {kBoxYesNo | kBoxDefaultButton2, kIdYes, XK_Escape, kIdNo},
        {kBoxYesNoCancel | kBoxIconQuestion, kIdYes, XK_Escape, kIdCancel},
        {kBoxOkCancel, kIdOk, XK_Escape, kIdCancel},
        {kBoxOk | kBoxIconWarning, kIdOk, XK_Escape, kIdOk},
        {kBoxYesNo | kBoxDefaultButton2, kIdYes, XK_Return, kIdNo},
        {kBoxYesNo, kIdYes, XK_Return, kIdYes},
    };
    for (Case const &c : cases) {
        intptr_t answer = 0;
        {
            xsession::Person person("Question", [key = c.key](Display *dpy) {
                Window const box = xsession::wait_for_window(dpy, "Question");
                ASSERT_NE(box, 0u);
                // The box holds the keyboard once it is shown.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                xsession::press_key(dpy, key);
                EXPECT_TRUE(xsession::wait_gone(dpy, "Question"));
            });
            answer = message_box(kNullHandle, "Delete it?", "Question", c.style, c.default_answer);
        }
        EXPECT_EQ(answer, c.expected) << "style " << std::hex << c.style << ", key " << c.key;
    }
}

/* Tab goes from the name box, where the keyboard starts, to the folder
 * list, which shows that it has the keyboard; the arrows then move over
 * its rows and Return takes the file reached. */
TEST_F(X11Controls, TabGoesFromTheNameBoxToTheFolderListWhichShowsTheFocus)
{
    X11_DIALOGS_OR_SKIP();
    FileDialogRequest open;
    open.filter = "Markup Files (*.markup)|*.markup|";
    open.initial_folder = folder_;
    open.flags = kFileMustExist;
    bool accepted = false;
    {
        xsession::Person person("Open", [](Display *dpy) {
            Window const dialog = xsession::wait_for_window(dpy, "Open");
            ASSERT_NE(dialog, 0u);
            Window const list = xsession::largest_mapped_child(dpy, dialog);
            // Drawn, with no row lit.
            ASSERT_TRUE(xsession::wait_until([&] {
                platform::image::Image const p = xsession::window_picture(dpy, list);
                return p.height > 8 && xsession::pixel(p, int32_t(p.width) / 2, int32_t(p.height) - 3) ==
                                           (xsession::Rgb{255, 255, 255});
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            platform::image::Image const before = xsession::window_picture(dpy, list);
            xsession::press_key(dpy, XK_Tab);
            // The first row shows the focus.
            platform::image::Image after;
            EXPECT_TRUE(xsession::wait_until([&] {
                after = xsession::window_picture(dpy, list);
                return after.width == before.width && after.height == before.height && after.rgba != before.rgba;
            })) << "the list shows the focus";
            platform::image::save_file(xsession::window_picture(dpy, dialog), platform::image::Format::Png,
                                       "x11_file_dialog_list_focus.png");
            // "../", "sub/", then first.markup.
            xsession::press_key(dpy, XK_Down);
            xsession::press_key(dpy, XK_Down);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            xsession::press_key(dpy, XK_Return);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Open"));
        });
        accepted = run_file_dialog(open);
    }
    EXPECT_TRUE(accepted) << "Return in the list takes the file";
    EXPECT_EQ(open.file, folder_ + "/first.markup");
}

} // namespace

TEST_F(X11Controls, AMessageBoxOfThousandsOfLinesStaysOnTheScreen)
{
    X11_DIALOGS_OR_SKIP();
    // Five thousand lines would make a box of some 70,000 pixels, past
    // the screen and past what the server's 16-bit sizes hold.
    std::string text = "Not all could be read:";
    for (int i = 0; i < 5000; ++i)
        text += "\nMarkup file damaged" + std::to_string(i) + ".markup: ends before the end of its stream";
    intptr_t answer = 0;
    {
        xsession::Person person("Many Lines", [](Display *dpy) {
            Window box = xsession::wait_for_window(dpy, "Many Lines");
            ASSERT_NE(box, 0u);
            XWindowAttributes root{};
            XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
            platform::Rect const at = xsession::screen_rect(dpy, box);
            EXPECT_GE(at.top, 0);
            EXPECT_GE(at.left, 0);
            EXPECT_LE(at.bottom, root.height) << "the box ends on the screen";
            EXPECT_LE(at.right, root.width);
            std::vector<platform::Rect> parts = children_of(dpy, box);
            ASSERT_EQ(parts.size(), 3u) << "the text, OK and Cancel";
            platform::Rect const ok = parts[1];
            EXPECT_LE(ok.bottom, root.height) << "OK shows on the screen";
            xsession::click(dpy, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
            EXPECT_TRUE(xsession::wait_gone(dpy, "Many Lines"));
        });
        answer = message_box(kNullHandle, text, "Many Lines", kBoxOkCancel, kIdCancel);
    }
    EXPECT_EQ(answer, kIdOk) << "the OK clicked";
}
