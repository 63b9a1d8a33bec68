// The utility library's window parts: message boxes answered from a script
// or with their default, context menus, the save dialogs with a default
// extension, sheet dialogs telling their responders, help topics, the
// tablet query, and resource libraries loaded from the program's folder
// only.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/nevrautils/CNevraTabletInfo.h"
#include "platform/nevrautils/EContextMenu.h"
#include "platform/nevrautils/EFileDialog.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/ResourceHandleSetter.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/ui.h"

namespace {

using namespace platform;
using namespace platform::ui;

// Every test in this fixture starts on the Headless backend with an empty queue of scripted
// answers. The queue outlives a single test, so it is cleared both before and after: an answer
// left unused by a failing test would otherwise be taken by the next test's dialog.
class WindowParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with
        // another backend.
        ASSERT_EQ(select_backend(Backend::Headless), Status::Ok);
        clear_scripted_answers();
    }
    void TearDown() override { clear_scripted_answers(); }
};

// An unanswered box returns its last argument and writes its text, and the title if it has one, to
// stderr. Both overloads are tried, with and without a title.
TEST_F(WindowParts, AMessageBoxWithoutAnswerGivesItsDefaultAtOnceAndWritesItsText)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(NevraMessageBox(EString("Delete the comment?"), EString("Delete Comment"), kBoxYesNo | kBoxIconQuestion,
                              kIdYes),
              kIdYes);
    EXPECT_EQ(NevraMessageBox(EString("The markup could not be saved."), kBoxOk | kBoxIconWarning, kIdOk), kIdOk);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Delete the comment?"), std::string::npos) << err;
    EXPECT_NE(err.find("Delete Comment"), std::string::npos) << err;
    EXPECT_NE(err.find("The markup could not be saved."), std::string::npos) << err;
}

TEST_F(WindowParts, AMessageBoxWithAScriptedAnswerReturnsIt)
{
    // The scripted answer is No while the default passed below is Yes, so the result shows that
    // the script wins over the default.
    ScriptedAnswer no;
    no.kind = ScriptedKind::MessageBox;
    no.result = kIdNo;
    push_scripted_answer(no);
    EXPECT_EQ(NevraMessageBox(EString("Reply instead?"), EString(), kBoxYesNo, kIdYes), kIdNo);
    // A count of 0 shows that the box took the answer off the queue, so one answer serves one box.
    EXPECT_EQ(scripted_answers_left(ScriptedKind::MessageBox), 0u);
}

/* A window that records the commands it is sent. */
std::vector<uint32_t> g_commands;
// The window procedure is a plain function and cannot carry state, so it records into a global
// that the test clears before use. Every message, recorded or not, still goes on to the default
// procedure.
intptr_t command_recorder(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == 0x101) // kMsgCommand
        g_commands.push_back(uint32_t(wp & 0xFFFF));
    return default_window_proc(w, m, wp, lp);
}

TEST_F(WindowParts, AContextMenuOfTwoItemsAndASpacerAnswersTheScriptedCommand)
{
    WindowClass cls;
    cls.name = "WindowPartsRecorder";
    cls.proc = command_recorder;
    // The class has to be registered before create_window, which refers to it by name.
    register_class(cls);
    CreateParams p;
    p.class_name = cls.name;
    p.style = kStylePopup;
    p.width = p.height = 100;
    Handle window = create_window(p);
    ASSERT_NE(window, kNullHandle);
    EContextMenu menu;
    ASSERT_TRUE(menu.AppendItem(EString("Reply"), 33083));
    ASSERT_TRUE(menu.AppendSpacer());
    ASSERT_TRUE(menu.AppendItem(EString("Properties..."), 33024));
    // Id 0 is refused because the popup returns 0 when nothing is chosen; an item with that id
    // could not be told from no choice. The refused item adds nothing, so the count below stays at
    // two items and one spacer.
    EXPECT_FALSE(menu.AppendItem(EString("no command"), 0));
    EXPECT_EQ(menu.GetMenuItemCount(), 3);
    ScriptedAnswer a;
    a.kind = ScriptedKind::PopupMenu;
    a.result = 33024;
    push_scripted_answer(a);
    g_commands.clear();
    EXPECT_EQ(menu.DoPopupAtCurrentMousePosition(window), 33024u);
    // The choice arrives twice, as the return value and as exactly one command sent to the owner
    // window.
    EXPECT_EQ(g_commands, std::vector<uint32_t>{33024}) << "the window hears the command";
    // With nothing scripted the menu answers nothing.
    ::testing::internal::CaptureStderr();
    // The first popup used up the only answer, so this one finds none and returns 0. The capture
    // just keeps its output away from the test log.
    EXPECT_EQ(menu.DoPopupAtCurrentMousePosition(window), 0u);
    ::testing::internal::GetCapturedStderr();
    // A sub-menu is a copy of the other menu's items.
    EContextMenu sub;
    sub.AppendItem(EString("Part"), 40001);
    EContextMenu outer;
    ASSERT_TRUE(outer.AppendSubMenu(EString("Parts"), sub));
    // The whole sub-menu counts as one entry of the outer menu, whatever it holds.
    EXPECT_EQ(outer.GetMenuItemCount(), 1);
    // The earlier answer has already been used, so the same variable can be changed and pushed
    // again.
    a.result = 40001;
    push_scripted_answer(a);
    // Command 40001 belongs to an item inside the sub-menu, so the scripted choice is looked up
    // below the top level too.
    EXPECT_EQ(outer.DoPopupAtCurrentMousePosition(window), 40001u);
    destroy_window(window);
}

// Builds an accepted file choice. The same answer serves open and save dialogs, since both take it
// from the FileDialog queue.
ScriptedAnswer file_answer(const char *path)
{
    ScriptedAnswer a;
    a.kind = ScriptedKind::FileDialog;
    a.result = kIdOk;
    a.path = path;
    return a;
}

TEST_F(WindowParts, ASaveDialogWithDefaultExtensionMarkupAddsItToTheScriptedPath)
{
    // The filter is a list of pairs, description then pattern, with a bar after each part.
    const EString filter("Vellora Markup Files (*.markup)|*.markup|");
    push_scripted_answer(file_answer("/tmp/notes/review"));
    CWebDavFileDialog dialog(false, 1, EString("markup"), EString("Part1"), 6, filter, kNullHandle);
    EXPECT_FALSE(dialog.IsOpenDialog());
    EXPECT_EQ(std::string(dialog.GetPathName().GetAsUTF8()), "Part1") << "before the choice, the initial name";
    ASSERT_EQ(dialog.DoModal(), kIdOk);
    // The scripted path has no extension, so the default one is added after a dot: "review"
    // becomes "review.markup". Name and extension are then taken from the completed path.
    EXPECT_EQ(std::string(dialog.GetPathName().GetAsUTF8()), "/tmp/notes/review.markup");
    EXPECT_EQ(std::string(dialog.GetFileName().GetAsUTF8()), "review.markup");
    EXPECT_EQ(std::string(dialog.GetFileExt().GetAsUTF8()), "markup");
    // Cancelled: kIdCancel.
    ::testing::internal::CaptureStderr();
    CWebDavFileDialog cancelled(false, 1, EString("markup"), EString(""), 6, filter, kNullHandle);
    // The queue is empty again by now, and a file dialog without an answer counts as cancelled.
    EXPECT_EQ(cancelled.DoModal(), kIdCancel);
    ::testing::internal::GetCapturedStderr();
    // The newer dialog is not offered; its helper still works.
    EXPECT_FALSE(CDlgVistaFileHelper::IsVista());
    push_scripted_answer(file_answer("/tmp/other.markup"));
    EString path;
    // Both start at 5, a value the call does not give, so the checks for 1 and 0 prove that it
    // wrote them.
    int index = 5, code = 5;
    ASSERT_TRUE(CDlgVistaFileHelper::SaveAsDialog(kNullHandle, filter, path, 0, index, code));
    // This path already ends in the extension and comes back unchanged, with no second ".markup".
    EXPECT_EQ(std::string(path.GetAsUTF8()), "/tmp/other.markup");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(code, 0);
}

/* A sheet dialog whose show runs a file dialog, as the picture chooser's
 * does, and responders that count. */
class ChooserSheet : public ESheetDialog {
public:
    ChooserSheet() : ESheetDialog(0x45696D67) {}
    void ShowSheet(Handle owner) override
    {
        // The flag is cleared first so that a sheet shown a second time does not keep the
        // acceptance of its first showing.
        SetAccepted(false);
        EFileDialog dialog(true, EString(""), EString(""), kFileExplorer, EString("Pictures (*.png)|*.png|"), owner);
        SetAccepted(dialog.DoModal() == kIdOk);
        chosen = dialog.GetPathName().GetAsUTF8();
        // This must stay the last statement. It tells the responders, and one of them may delete
        // this dialog, after which no member may be touched.
        SheetDismissed();
    }
    std::string chosen;
};

// Counts how often it is told and notes the outcome, and can delete the dialog from inside the
// call.
struct CountingResponder : ESheetDialogResponder {
    void SheetDialogDismissed(ESheetDialog *dialog) override
    {
        ++told;
        // The outcome is read before the delete below, because the dialog is gone afterwards.
        accepted = dialog->WasAccepted();
        if (delete_it)
            delete dialog;
    }
    int told = 0;
    bool accepted = false;
    // Set this only for a dialog made with new; a sheet on the stack must not be deleted.
    bool delete_it = false;
};

TEST_F(WindowParts, ClosingASheetDialogTellsEachResponderOnce)
{
    ChooserSheet sheet;
    CountingResponder a, b;
    sheet.AddResponder(&a);
    sheet.AddResponder(&b);
    sheet.AddResponder(&a); // once only
    EXPECT_EQ(sheet.GetSheetID(), 0x45696D67u);
    push_scripted_answer(file_answer("/pics/logo.png"));
    ASSERT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&sheet, kNullHandle));
    // Responder a was added twice but is told once, so adding it again had no effect.
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 1);
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(sheet.chosen, "/pics/logo.png");
    EXPECT_FALSE(sheet.IsShowing());
    sheet.RemoveResponder(&b);
    ::testing::internal::CaptureStderr();
    ESheetDialogLauncher launcher;
    // This launch names no owner window and has no scripted answer, so the file dialog inside is
    // cancelled. The responders are told all the same, and the launch still counts as successful.
    ASSERT_TRUE(launcher.LaunchSheet(&sheet));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.told, 2);
    EXPECT_FALSE(a.accepted) << "cancelled with nobody to choose";
    EXPECT_EQ(b.told, 1) << "removed";
    EXPECT_FALSE(ESheetDialogLauncher::LaunchSheetInWindow(nullptr, kNullHandle));
}

TEST_F(WindowParts, AResponderThatDeletesTheDialogEndsTheTelling)
{
    // The sheet is made with new because the first responder deletes it during the launch. The
    // test must not delete it again or use the pointer after that.
    auto *sheet = new ChooserSheet;
    CountingResponder first, second;
    first.delete_it = true;
    sheet->AddResponder(&first);
    sheet->AddResponder(&second);
    push_scripted_answer(file_answer("/pics/a.png"));
    // The launch succeeds although the dialog is destroyed while it runs. Responders are told in
    // the order they were added, so the second would be next, but the telling stops with the
    // dialog.
    ASSERT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(sheet, kNullHandle));
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 0) << "the dialog is gone";
}

TEST_F(WindowParts, AHelpTopicIsRecordedAndWritten)
{
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Utils::DisplayHelpTopic(EString("MarkupFiles"), EString("topics/MarkupFiles"), true, false));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("topics/MarkupFiles"), std::string::npos);
    EString file, topic;
    // The check asks for at least 1, not exactly 1, because another test in the same process also
    // shows a help topic.
    EXPECT_GE(Utils::LastHelpTopic(file, topic), 1);
    EXPECT_EQ(std::string(file.GetAsUTF8()), "MarkupFiles");
    EXPECT_EQ(std::string(topic.GetAsUTF8()), "topics/MarkupFiles");
    EXPECT_FALSE(CNevraTabletInfo::IsTabletPC());
}

TEST_F(WindowParts, AHelpTopicsFileIsNamedEscaped)
{
    // The help file lies in the installation's folder, whose name may hold
    // any bytes: the line names it escaped, and keeps it as it is.
    std::string const folder = "/opt/caf\xe9\xe2\x80\xae\\x1b\x1b/Help.chm";
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Utils::DisplayHelpTopic(EString(folder.c_str()), EString("topics/Markup"), true, false));
    std::string const err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("help topic \"topics/Markup\" of \"/opt/caf\\xE9\\u202E\\\\x1b\\x1B/Help.chm\""),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find_first_of("\x1b\xe9"), std::string::npos) << err;
    // The three bytes are searched as one sequence; find_first_of above looks for single bytes
    // only.
    EXPECT_EQ(err.find("\xe2\x80\xae"), std::string::npos) << err;
    EString file, topic;
    EXPECT_GE(Utils::LastHelpTopic(file, topic), 1);
    EXPECT_EQ(std::string(file.GetAsUTF8()), folder);
}

// The extension .dll is dropped whatever its case, then "lib" and ".so" are put around the rest. A
// name already in that form stays as it is. A name with a slash or backslash, or with nothing
// before the extension, gives an empty result, so no name can lead into another folder.
TEST(ResourceLibrary, NamesMapToLibraryFiles)
{
    struct Case {
        const char *name, *file;
    } const cases[] = {
        {"NevraReviewerRes.dll", "libNevraReviewerRes.so"},
        {"NevraReviewerRes.DLL", "libNevraReviewerRes.so"},
        {"NevraReviewerRes", "libNevraReviewerRes.so"},
        {"libOther.so", "libOther.so"},
        {"sub/NevraReviewerRes.dll", ""},
        {"..\\NevraReviewerRes.dll", ""},
        {"", ""},
        {".dll", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(ResourceHandleSetter::LibraryFileName(EString(c.name)).GetAsUTF8()), c.file) << c.name;
}

// Loads are counted. Two loads of one library give the same handle and need two frees; the tables
// stay readable after the first and go with the second, and a third free is refused.
TEST(ResourceLibrary, LoadsFromTheProgramsFolderAndAnswersItsModule)
{
    ModuleHandle m = ResourceHandleSetter::LoadResourceDLL(EString("NevraReviewerRes.dll"));
    ASSERT_NE(m, kNullModule) << "libNevraReviewerRes.so beside the test program";
    std::string text;
    EXPECT_EQ(resource_get_string8(m, 524, &text), Status::Ok);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(ResourceHandleSetter::LoadResourceDLL(EString("NevraReviewerRes.dll")), m) << "the same module";
    EXPECT_TRUE(ResourceHandleSetter::FreeResourceDLL(m));
    EXPECT_EQ(resource_get_string8(m, 524, &text), Status::Ok) << "still loaded once";
    EXPECT_TRUE(ResourceHandleSetter::FreeResourceDLL(m));
    EXPECT_FALSE(ResourceHandleSetter::FreeResourceDLL(m));
    EXPECT_EQ(resource_get_string8(m, 524, &text), Status::InvalidHandle) << "the tables went with the library";
}

TEST(ResourceLibrary, ALibraryOnlyInTheCurrentFolderIsNotLoaded)
{
    namespace fs = std::filesystem;
    const std::string dir = LocalUtils::GetViewerDir().GetAsUTF8();
    // The process id in the name keeps test programs running side by side out of each other's
    // folder.
    const fs::path own = fs::temp_directory_path() / ("resource-cwd-" + std::to_string(getpid()));
    fs::create_directories(own);
    // The copy is a real library under a new name, so a refusal below comes from where it lies and
    // not from a damaged file. "LocalOnlyRes.dll" maps to exactly this file name.
    fs::copy_file(fs::path(dir) / "libNevraReviewerRes.so", own / "libLocalOnlyRes.so",
                  fs::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // temporary one is removed.
    const fs::path before = fs::current_path();
    fs::current_path(own);
    // The file is in the current folder, but only the program's folder counts.
    EXPECT_TRUE(fs::exists("libLocalOnlyRes.so"));
    EXPECT_EQ(ResourceHandleSetter::LoadResourceDLL(EString("LocalOnlyRes.dll")), kNullModule);
    // This name is refused as well: it holds a separator, even though it points straight at the
    // file.
    EXPECT_EQ(ResourceHandleSetter::LoadResourceDLL(EString("./libLocalOnlyRes.so")), kNullModule);
    EXPECT_EQ(ResourceHandleSetter::LoadResourceDLL(EString("Missing.dll")), kNullModule);
    fs::current_path(before);
    fs::remove_all(own);
}

} // namespace
