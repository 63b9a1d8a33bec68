// Popup menus and accelerator tables, message boxes and file dialogs, and
// the scripted answers that stand in for the user: a box or dialog with no
// answer queued answers its default at once under the headless back end.
#include "tests/platform/ui/controls/controls_test_support.h"

using namespace ctltest;

namespace {

using MenuTest = ControlsTest;

// Makes an answer that picks a command from the next popup menu. It has to be queued before the
// menu is tracked, since the headless menu does not wait for one.
ScriptedAnswer menu_answer(intptr_t command)
{
    ScriptedAnswer a;
    a.kind = ScriptedKind::PopupMenu;
    a.result = command;
    return a;
}

TEST_F(MenuTest, APopupAnswersTheScriptedCommandAndSendsItToTheOwner)
{
    Handle menu = create_popup_menu();
    ASSERT_TRUE(append_menu_item(menu, kMenuString, 33083, "Reply"));
    ASSERT_TRUE(append_menu_item(menu, kMenuSeparator, 0, ""));
    ASSERT_TRUE(append_menu_item(menu, kMenuString, 33089, "Rename"));
    // The separator counts as an item.
    EXPECT_EQ(menu_item_count(menu), 3);
    push_scripted_answer(menu_answer(33089));
    // With this flag the command is the return value, and the owner hears nothing.
    EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 10, 10, parent_), 33089);
    EXPECT_TRUE(heard().empty()) << "a returned command is not sent";
    push_scripted_answer(menu_answer(33083));
    // Without the flag the answer is just 1, and the command itself goes to the owner in the
    // message's wparam.
    EXPECT_EQ(track_popup_menu(menu, 0, 10, 10, parent_), 1);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(command_id(heard()[0].wparam), 33083u);
    // A scripted command the menu does not hold counts as none.
    push_scripted_answer(menu_answer(4711));
    EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 10, 10, parent_), 0);
    destroy_menu(menu);
}

TEST_F(MenuTest, WithNothingScriptedTheHeadlessMenuIsDismissedAtOnce)
{
    Handle menu = create_popup_menu();
    append_menu_item(menu, kMenuString, 33005, "New Comment");
    ::testing::internal::CaptureStderr();
    // Dismissal answers 0. The menu writes its items to the error stream as text and command,
    // which shows what a user would have been offered.
    EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 10, 10, parent_), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("New Comment (33005)"), std::string::npos) << err;
    destroy_menu(menu);
}

TEST_F(MenuTest, SubMenusDisabledItemsAndBadMenus)
{
    Handle menu = create_popup_menu(), sub = create_popup_menu();
    append_menu_item(sub, kMenuString, 40001, "Part 1");
    append_menu_item(sub, kMenuDisabled, 40002, "Part 2");
    // For a popup item the third argument is the handle of the sub-menu, not a command.
    ASSERT_TRUE(append_menu_item(menu, kMenuPopup, sub, "Parts"));
    // The sub-menu already hangs in the menu, so this would close a loop in which walking or
    // destroying the menus would not end.
    EXPECT_FALSE(append_menu_item(sub, kMenuPopup, menu, "Loop")) << "a menu cannot hold itself";
    // The search goes down into sub-menus and passes over disabled items.
    EXPECT_TRUE(menu_has_command(menu, 40001));
    EXPECT_FALSE(menu_has_command(menu, 40002)) << "disabled";
    push_scripted_answer(menu_answer(40001));
    // No owner is needed when the command is returned, and a command in a sub-menu can be chosen
    // from the top menu.
    EXPECT_EQ(track_popup_menu(menu, kTrackReturnCommand, 0, 0, kNullHandle), 40001);
    EXPECT_TRUE(destroy_menu(menu));
    // Destroying a menu takes its sub-menus along, so the sub-menu must not be destroyed again. A
    // dead menu has the count -1, and tracking one answers 0.
    EXPECT_EQ(menu_item_count(sub), -1) << "the sub-menu went with its menu";
    EXPECT_EQ(track_popup_menu(menu, 0, 0, 0, parent_), 0);
}

TEST_F(MenuTest, AcceleratorsTranslateKeysWithExactlyTheirModifiers)
{
    // Each entry is a key, its modifiers and the command it gives.
    ASSERT_EQ(resource_add_accelerators(module_, 300,
                                        {{uint32_t('M'), kAcceleratorControl, 33004}, {kKeyDelete, 0, 33022},
                                         {uint32_t('S'), kAcceleratorControl | kAcceleratorShift, 33003}}),
              Status::Ok);
    Handle table = load_accelerators(module_, 300);
    ASSERT_NE(table, kNullHandle);
    EXPECT_EQ(load_accelerators(module_, 301), kNullHandle);
    std::vector<uint32_t> translated;
    // A message that was translated is not dispatched as well, or the window would get the key in
    // addition to its command.
    auto pump = [&]() {
        Message m;
        while (peek_message(m)) {
            if (translate_accelerator(parent_, table, m)) {
                translated.push_back(uint32_t(m.wparam));
                continue;
            }
            translate_message(m);
            dispatch_message(m);
        }
    };
    // All events are injected before the pump runs, so modifiers must be matched as they stood at
    // each key. Control is up again by the end, yet the earlier M has to match with control held.
    inject_key(parent_, kKeyControl, true);
    inject_key(parent_, uint32_t('M'), true);
    inject_key(parent_, uint32_t('M'), false);
    inject_key(parent_, uint32_t('S'), true); // control without shift: no match
    inject_key(parent_, uint32_t('S'), false);
    // Control is released before Delete because the Delete entry has no modifiers and would not
    // match with control down.
    inject_key(parent_, kKeyControl, false);
    inject_key(parent_, kKeyDelete, true);
    inject_key(parent_, kKeyDelete, false);
    pump();
    // Only the key going down is translated: M and Delete occur once each although both were also
    // released.
    EXPECT_EQ(translated, (std::vector<uint32_t>{uint32_t('M'), kKeyDelete}));
    std::vector<uint32_t> commands;
    for (const Heard &h : heard())
        if (h.message == kMsgCommand) {
            commands.push_back(command_id(h.wparam));
            // The code in wparam tells the owner that the command came from an accelerator.
            EXPECT_EQ(command_code(h.wparam), kCommandFromAccelerator);
        }
    EXPECT_EQ(commands, (std::vector<uint32_t>{33004, 33022}));
    EXPECT_TRUE(destroy_accelerators(table));
    // The handle is dead after the first call, so a second one is refused.
    EXPECT_FALSE(destroy_accelerators(table));
}

using BoxTest = ControlsTest;

// Checks which button an unanswered box gives. The default passed in wins if the box has such a
// button; otherwise the style decides. Passing 0 with the third button as default gives Cancel,
// and OK for a Yes/No box falls back to Yes.
TEST_F(BoxTest, AHeadlessBoxWithoutAnswerGivesItsDefaultAtOnceAndWritesItsText)
{
    struct Case {
        uint32_t style;
        intptr_t given_default;
        intptr_t want;
    } const cases[] = {
        {kBoxYesNo | kBoxIconQuestion, kIdYes, kIdYes},
        {kBoxYesNo, kIdNo, kIdNo},
        {kBoxOk | kBoxIconWarning, kIdOk, kIdOk},
        {kBoxYesNo, kIdOk, kIdYes},                   // not a button of the box: its first button
        {kBoxYesNoCancel | kBoxDefaultButton3, 0, kIdCancel},
    };
    // The error stream is captured anew for each case, so each box must have written its own text.
    for (const Case &c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(message_box(parent_, "Delete the comment?", "Delete", c.style, c.given_default), c.want);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Delete the comment?"), std::string::npos);
        EXPECT_NE(err.find("Delete"), std::string::npos);
    }
}

TEST_F(BoxTest, ScriptedAnswersAreTakenInOrderByKind)
{
    ScriptedAnswer no;
    no.kind = ScriptedKind::MessageBox;
    no.result = kIdNo;
    // The menu's answer is queued first on purpose: the box must pass over it and take the first
    // answer of its own kind.
    push_scripted_answer(menu_answer(1));
    push_scripted_answer(no);
    EXPECT_EQ(scripted_answers_left(ScriptedKind::MessageBox), 1u);
    ::testing::internal::CaptureStderr();
    // The scripted No wins over the default Yes.
    EXPECT_EQ(message_box(parent_, "Reply instead?", "", kBoxYesNo, kIdYes), kIdNo);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "an answered box writes nothing";
    EXPECT_EQ(scripted_answers_left(ScriptedKind::MessageBox), 0u);
    EXPECT_EQ(scripted_answers_left(ScriptedKind::PopupMenu), 1u) << "the menu's answer waits for a menu";
}

using FileDialogTest = ControlsTest;

/* A hook that records the notifications of its template and the path the
 * file dialog reports at each. */
struct HookLog {
    std::vector<int32_t> codes;
    std::vector<std::string> paths;
    int inits = 0;
    // When set, the hook refuses the final OK, which keeps the dialog open.
    bool refuse_ok = false;
};

// Runs for the messages of the template's dialog. Returning true means that the hook has decided
// and *result holds its answer; false leaves the message to the normal handling. The context is
// the HookLog that the request was given.
bool hook(void *context, Handle dialog, uint32_t message, uintptr_t, intptr_t lparam, intptr_t *result)
{
    auto *log = static_cast<HookLog *>(context);
    if (message == kMsgInitDialog) {
        ++log->inits;
        return false;
    }
    if (message != kMsgNotify)
        return false;
    // lparam points to the notification only for this message, so the cast has to come after the
    // check above.
    const auto *n = reinterpret_cast<const FileDialogNotify *>(lparam);
    log->codes.push_back(n->header.code);
    std::string asked;
    // The hook gets the template's dialog, and the file dialog is its parent. The path is written
    // into the string during the call, so a local one will do.
    send_message(get_parent(dialog), kFileDialogGetFilePath, 260, reinterpret_cast<intptr_t>(&asked));
    log->paths.push_back(asked);
    // A nonzero result to this notification refuses the chosen file.
    if (n->header.code == kNotifyFileDialogFileOk && log->refuse_ok) {
        *result = 1;
        return true;
    }
    return false;
}

TEST_F(FileDialogTest, ASaveDialogAddsTheDefaultExtensionToTheScriptedPath)
{
    // Only a dot in the last part of the path makes an extension. "/tmp/v1.2/review" has its dot
    // in a folder and still gets ".markup", and a backslash separates folders as a slash does.
    struct Case {
        const char *scripted;
        const char *want;
    } const cases[] = {
        {"/tmp/review", "/tmp/review.markup"},
        {"/tmp/review.markup", "/tmp/review.markup"},
        {"/tmp/v1.2/review", "/tmp/v1.2/review.markup"}, // a dot in a folder is no extension
        {"C:\\notes\\a", "C:\\notes\\a.markup"},
    };
    for (const Case &c : cases) {
        ScriptedAnswer a;
        a.kind = ScriptedKind::FileDialog;
        a.result = kIdOk;
        a.path = c.scripted;
        // Each run uses up one answer, so every case queues its own.
        push_scripted_answer(a);
        FileDialogRequest r;
        r.owner = parent_;
        r.save = true;
        r.filter = "Markup Files (*.markup)|*.markup|";
        r.default_extension = "markup";
        ASSERT_TRUE(run_file_dialog(r)) << c.scripted;
        EXPECT_EQ(r.file, c.want);
    }
}

TEST_F(FileDialogTest, WithoutAnAnswerTheHeadlessDialogIsCancelledAtOnce)
{
    FileDialogRequest r;
    r.title = "Save Markup";
    r.file = "unchanged";
    ::testing::internal::CaptureStderr();
    // Cancelling must leave the name in the request alone, whether nothing was scripted or, as
    // below, a cancel was.
    EXPECT_FALSE(run_file_dialog(r));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Save Markup"), std::string::npos) << err;
    EXPECT_EQ(r.file, "unchanged");
    ScriptedAnswer cancel;
    cancel.kind = ScriptedKind::FileDialog;
    cancel.result = kIdCancel;
    // The path comes with a cancel, so it must not reach the request.
    cancel.path = "/tmp/x.png";
    push_scripted_answer(cancel);
    EXPECT_FALSE(run_file_dialog(r));
    EXPECT_EQ(r.file, "unchanged");
}

// Plays a scripted session against a dialog with a template and checks what the hook hears, then
// repeats it with a hook that refuses the file, and last with a template id that was never added.
TEST_F(FileDialogTest, TheTemplateHearsInitSelectionsFolderChangesAndTheFileOk)
{
    DialogTemplate preview;
    preview.style = kStyleChild;
    preview.width = 120;
    preview.height = 80;
    DialogItemTemplate area;
    area.class_name = kClassStatic;
    area.id = 1071;
    area.style = uint32_t(kStaticEtchedFrame) | kStyleVisible;
    area.x = 5;
    area.y = 5;
    area.width = 60;
    area.height = 60;
    preview.items.push_back(area);
    ASSERT_EQ(resource_add_dialog(module_, 480, preview), Status::Ok);
    HookLog log;
    ScriptedAnswer a;
    a.kind = ScriptedKind::FileDialog;
    a.result = kIdOk;
    a.path = "/pics/b.png";
    // The steps are played in order before the answer is given, each causing one notification.
    // With the opening one and the final OK that makes five.
    a.steps = {{FileDialogStep::Kind::Select, "/pics/a.png"},
               {FileDialogStep::Kind::ChangeFolder, "/other/"},
               {FileDialogStep::Kind::Select, "/pics/b.png"}};
    push_scripted_answer(a);
    FileDialogRequest r;
    r.owner = parent_;
    r.filter = "Graphic Files (*.png)|*.png|";
    // The template and the hook each need their flag as well as the fields set below.
    r.flags = kFileExplorer | kFileEnableTemplate | kFileEnableHook | kFileHideReadOnly;
    r.template_module = module_;
    r.template_id = 480;
    r.hook = hook;
    // A plain pointer, so the log has to outlive each run of this request.
    r.hook_context = &log;
    ASSERT_TRUE(run_file_dialog(r));
    EXPECT_EQ(r.file, "/pics/b.png");
    EXPECT_EQ(log.inits, 1);
    EXPECT_EQ(log.codes, (std::vector<int32_t>{kNotifyFileDialogInitDone, kNotifyFileDialogSelChange,
                                               kNotifyFileDialogFolderChange, kNotifyFileDialogSelChange,
                                               kNotifyFileDialogFileOk}));
    ASSERT_EQ(log.paths.size(), 5u);
    // Entry 0 belongs to the opening, so entry 1 is the first selection; entry 4 is the path at
    // the final OK.
    EXPECT_EQ(log.paths[1], "/pics/a.png") << "the selection the template asks for";
    EXPECT_EQ(log.paths[4], "/pics/b.png");
    // A template that keeps the dialog open leaves it cancelled.
    log = HookLog{};
    // Set after the reset, which would have cleared it. The log is assigned in place, so the
    // request's pointer to it stays good.
    log.refuse_ok = true;
    push_scripted_answer(a);
    // Removes the path of the first run, so that an empty name shows the refused run stored
    // nothing.
    r.file.clear();
    EXPECT_FALSE(run_file_dialog(r));
    EXPECT_TRUE(r.file.empty());
    // A template that does not exist: no dialog.
    push_scripted_answer(a);
    r.template_id = 481;
    EXPECT_FALSE(run_file_dialog(r));
}

/* Where the file dialog stands once its template has made it grow. */
struct PlaceLog {
    Rect dialog{};
};

// Takes the rectangle at the opening notification, when the file dialog has already made room for
// the template. It reads the parent's rectangle, since the handle passed in is the template's own.
// lparam is read only once the message is known to be a notification.
bool place_hook(void *context, Handle dialog, uint32_t message, uintptr_t, intptr_t lparam, intptr_t *)
{
    if (message == kMsgNotify &&
        reinterpret_cast<const FileDialogNotify *>(lparam)->header.code == kNotifyFileDialogInitDone)
        get_window_rect(get_parent(dialog), static_cast<PlaceLog *>(context)->dialog);
    return false;
}

/* A template that makes the file dialog grow (a picture chooser's
 * preview) leaves it centred over its owner, on the screen, not hanging
 * below the owner by what it grew. */
TEST_F(FileDialogTest, ADialogGrownByItsTemplateStaysCentredOverItsOwner)
{
    DialogTemplate preview;
    preview.style = kStyleChild;
    preview.width = 200;
    preview.height = 200;
    ASSERT_EQ(resource_add_dialog(module_, 482, preview), Status::Ok);
    // Puts the owner away from the screen's corner: at 100, 80 with 700 by 560 its edges add up to
    // 900 across and 720 down, which the dialog's must match.
    ASSERT_EQ(set_window_pos(parent_, 100, 80, 700, 560, kPosNoZOrder), Status::Ok);
    Rect owner{};
    get_window_rect(parent_, owner);
    PlaceLog log;
    ScriptedAnswer cancel;
    // Only the placement matters here, so the dialog is cancelled as soon as the hook has run.
    cancel.kind = ScriptedKind::FileDialog;
    cancel.result = kIdCancel;
    push_scripted_answer(cancel);
    FileDialogRequest r;
    r.owner = parent_;
    r.flags = kFileExplorer | kFileEnableTemplate | kFileEnableHook;
    r.template_module = module_;
    r.template_id = 482;
    r.hook = place_hook;
    r.hook_context = &log;
    EXPECT_FALSE(run_file_dialog(r));
    // Also stops the test if the hook was never called, as the rectangle would still be empty.
    ASSERT_GT(log.dialog.height(), 200) << "the dialog grew by its template";
    // The sum of two opposite edges is twice the centre, so no half pixel is lost in a division,
    // and a difference of 2 allows the centre to be one pixel off.
    EXPECT_NEAR(log.dialog.left + log.dialog.right, owner.left + owner.right, 2) << "centred across the owner";
    EXPECT_NEAR(log.dialog.top + log.dialog.bottom, owner.top + owner.bottom, 2) << "centred down the owner";
    Rect const screen = desktop_rect();
    EXPECT_GE(log.dialog.top, screen.top);
    EXPECT_LE(log.dialog.bottom, screen.bottom) << "on the screen";
}

// Covers the rule by itself, without a dialog. The extension may be given with or without its dot,
// an existing one is kept even if it differs, and a path that ends in a folder or is empty has no
// name to extend.
TEST(DefaultExtension, IsAddedOnlyToANameWithoutOne)
{
    EXPECT_EQ(add_default_extension("/a/b", "markup"), "/a/b.markup");
    EXPECT_EQ(add_default_extension("/a/b", ".markup"), "/a/b.markup");
    EXPECT_EQ(add_default_extension("/a/b.txt", "markup"), "/a/b.txt");
    EXPECT_EQ(add_default_extension("/a/b", ""), "/a/b");
    EXPECT_EQ(add_default_extension("/a/", "markup"), "/a/");
    EXPECT_EQ(add_default_extension("", "markup"), "");
}

} // namespace
