/*
 * The reviews dialog run modally, as Save Markup As runs it: a script
 * posted before the run chooses a row and ends the dialog from inside its
 * own message loop; the answer is read afterwards. Save Markup As itself
 * runs through the dialog and a scripted file dialog.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/reviews_dialog.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/markup_read_back.h"

using namespace addin_test;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRunScript = ui::kMsgUser + 7;
constexpr uint32_t kList = 1008;

std::function<void(platform::Handle dialog)> &script()
{
    static std::function<void(platform::Handle)> s;
    return s;
}

/* The script runs inside the dialog's loop, on the dialog that has the
 * focus. */
intptr_t script_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kRunScript) {
        platform::Handle focus = ui::get_focus();
        platform::Handle dialog = focus != platform::kNullHandle ? ui::get_top_level(focus) : platform::kNullHandle;
        EXPECT_TRUE(ui::is_dialog(dialog)) << "the script runs while a dialog does";
        if (ui::is_dialog(dialog) && script())
            script()(dialog);
        return 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

/* The rows of the dialog's list. */
std::vector<std::string> rows_of(platform::Handle dialog)
{
    std::vector<std::string> rows;
    platform::Handle list = ui::get_dialog_item(dialog, kList);
    intptr_t const count = ui::send_message(list, ui::kListViewGetItemCount, 0, 0);
    for (intptr_t i = 0; i < count; ++i) {
        ui::ListViewItem item;
        ui::send_message(list, ui::kListViewGetItemText, uintptr_t(i), reinterpret_cast<intptr_t>(&item));
        rows.push_back(item.text);
    }
    return rows;
}

/* Selects row alone, as a click on it does. */
void choose_row(platform::Handle dialog, intptr_t row)
{
    platform::Handle list = ui::get_dialog_item(dialog, kList);
    ui::ListViewItem none;
    none.state = 0;
    none.state_mask = ui::kListViewSelected;
    ui::send_message(list, ui::kListViewSetItemState, uintptr_t(-1), reinterpret_cast<intptr_t>(&none));
    ui::ListViewItem state;
    state.state = ui::kListViewSelected;
    state.state_mask = ui::kListViewSelected;
    ui::send_message(list, ui::kListViewSetItemState, uintptr_t(row), reinterpret_cast<intptr_t>(&state));
}

class ReviewsDialogTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        manager = TolvarUtils::Manager();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        model_key = document->GetModel()->GetModelKey();
        manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();

        ui::WindowClass cls;
        cls.name = "ReviewsDialogTestScript";
        cls.proc = script_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "ReviewsDialogTestScript";
        params.width = 300;
        params.height = 200;
        owner = ui::create_window(params);
        ASSERT_NE(owner, platform::kNullHandle);
        ui::clear_scripted_answers();
        // Each test starts without a stored place.
        platform::config::set_profile_string("Options", "Dialog.Reviews", "");
    }

    void TearDown() override
    {
        script() = nullptr;
        ui::clear_scripted_answers();
        ui::destroy_window(owner);
        AddInTest::TearDown();
    }

    TC_Key MakeReview(char const *name, char const *reviewer)
    {
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment("Reviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Open_Segment("Info");
        if (reviewer)
            manager->TC_Insert_Text(0, 0, 0, EString((std::string("NAME-") + reviewer).c_str()));
        for (int i = 0; i < 4; ++i)
            manager->TC_Close_Segment();
        return key;
    }

    TC_Key MakeComment(char const *name, int review)
    {
        manager->TC_Open_Segment_By_Key(sheet_reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Set_User_Options(("review=reviews/review" + std::to_string(review)).c_str());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* Runs a dialog over owner with the script. */
    intptr_t Run(ReviewsDialog &dialog, std::function<void(platform::Handle)> steps)
    {
        script() = std::move(steps);
        ui::post_message(owner, kRunScript, 0, 0);
        return dialog.DoModal(owner);
    }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TC_Key model_key = -1, sheet_reviews = -1;
    platform::Handle owner = platform::kNullHandle;
};

} // namespace

/* Row 0 is all reviews; one row per review follows, two reviewers of one
 * name as two rows, a review without a name as an empty one. OK on row 0
 * keeps the caller's values; on a review's row it gives that review's own
 * key and its text; Cancel gives key -1. */
TEST_F(ReviewsDialogTest, TheChosenRowGivesItsReview)
{
    TC_Key const first = MakeReview("Review1", "Ann");
    TC_Key const second = MakeReview("Review2", "Ann");
    TC_Key const nameless = MakeReview("Review3", nullptr);

    struct Case {
        char const *what;
        intptr_t row;
        uint32_t button;
        intptr_t answer;
        TC_Key key;
        char const *name;
    } const cases[] = {
        {"row 0", 0, ui::kIdOk, ui::kIdOk, 77, "preset"},
        {"first Ann", 1, ui::kIdOk, ui::kIdOk, first, "Ann"},
        {"second Ann", 2, ui::kIdOk, ui::kIdOk, second, "Ann"},
        {"nameless", 3, ui::kIdOk, ui::kIdOk, nameless, ""},
        {"cancel", 2, ui::kIdCancel, ui::kIdCancel, -1, "preset"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        ReviewsDialog dialog(view);
        dialog.chosenKey = 77;
        dialog.chosenName = EString("preset");
        std::vector<std::string> rows;
        intptr_t const answer = Run(dialog, [&](platform::Handle d) {
            rows = rows_of(d);
            choose_row(d, c.row);
            ui::send_message(d, ui::kMsgCommand, ui::command_param(c.button, 0), 0);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(rows, (std::vector<std::string>{"All Reviews", "Ann", "Ann", ""}));
        EXPECT_EQ(dialog.chosenKey, c.key);
        EXPECT_STREQ(dialog.chosenName.GetAsUTF8(), c.name);
    }
}

/* The dialog opens with row 0 selected, and where it was last closed. */
TEST_F(ReviewsDialogTest, ItOpensWhereItWasClosed)
{
    MakeReview("Review1", "Ann");
    platform::Rect first_place, second_place;
    intptr_t selected = -5;
    {
        ReviewsDialog dialog(view);
        Run(dialog, [&](platform::Handle d) {
            selected = ui::send_message(ui::get_dialog_item(d, kList), ui::kListViewGetNextItem, uintptr_t(-1),
                                        ui::kListViewNextSelected);
            ui::set_window_pos(d, 123, 45, 0, 0, ui::kPosNoSize | ui::kPosNoZOrder);
            ui::get_window_rect(d, first_place);
            ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdCancel, 0), 0);
        });
    }
    EXPECT_EQ(selected, 0);
    ReviewsDialog again(view);
    Run(again, [&](platform::Handle d) {
        ui::get_window_rect(d, second_place);
        ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdCancel, 0), 0);
    });
    EXPECT_EQ(first_place.left, 123);
    EXPECT_EQ(first_place.top, 45);
    EXPECT_EQ(second_place.left, first_place.left);
    EXPECT_EQ(second_place.top, first_place.top);
    EXPECT_EQ(second_place.width(), first_place.width());
}

TEST_F(ReviewsDialogTest, HelpShowsTheMarkupFilesTopic)
{
    EString file, topic;
    int const before = Utils::LastHelpTopic(file, topic);
    ReviewsDialog dialog(view);
    testing::internal::CaptureStderr();
    Run(dialog, [&](platform::Handle d) {
        ui::send_message(d, ui::kMsgCommand, ui::command_param(57670, 0), 0);
        ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdCancel, 0), 0);
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Utils::LastHelpTopic(file, topic), before + 1);
    EXPECT_STREQ(file.GetAsUTF8(), "MarkupFiles");
    EXPECT_STREQ(topic.GetAsUTF8(), "topics/MarkupFiles");
}

/* Save Markup As (the add-in's command 33003): the review chosen in the
 * dialog is written to the file chosen in the save dialog, the other
 * review stays out of the file; a cancelled reviews dialog asks for no
 * file at all. */
TEST_F(ReviewsDialogTest, SaveMarkupAsWritesTheChosenReview)
{
    Hooks().saveMarkupAs = nullptr;
    InstallHooks();
    ASSERT_EQ(Hooks().saveMarkupAs, &SaveMarkupAs);
    MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    MakeComment("Comment1-1", 1);
    MakeComment("Comment2-1", 2);
    std::string const target = (fs::current_path() / "chosen.markup").string();
    fs::remove(target);

    ui::ScriptedAnswer file;
    file.kind = ui::ScriptedKind::FileDialog;
    file.result = ui::kIdOk;
    file.path = target;

    // Cancelled: the file dialog is never shown.
    ui::push_scripted_answer(file);
    script() = [](platform::Handle d) { ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdCancel, 0), 0); };
    ui::post_message(owner, kRunScript, 0, 0);
    ui::set_focus(owner);
    addin->OnCommand(0, 33003, 0);
    EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::FileDialog), 1u);
    EXPECT_FALSE(fs::exists(target));

    // Bob's review.
    script() = [](platform::Handle d) {
        choose_row(d, 2);
        ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdOk, 0), 0);
    };
    ui::post_message(owner, kRunScript, 0, 0);
    ui::set_focus(owner);
    addin->OnCommand(0, 33003, 0);
    EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::FileDialog), 0u);
    ASSERT_TRUE(fs::exists(target));

    EXPECT_EQ(markup_read_back::read_markup_into("/save as read back", target.c_str(), view), TK_Complete);
    std::vector<std::string> paths;
    manager->TC_Begin_Segment_Search("/save as read back/...");
    EString found;
    while (manager->TC_Find_Segment(found))
        paths.push_back(found.GetAsUTF8());
    manager->TC_End_Segment_Search();
    manager->TC_Delete_Segment("/save as read back");
    auto has = [&](std::string const &end) {
        for (std::string const &p : paths)
            if (p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("reviews/review2")) << testing::PrintToString(paths);
    EXPECT_TRUE(has("sheetreviews/comment2-1")) << testing::PrintToString(paths);
    EXPECT_FALSE(has("reviews/review1"));
    EXPECT_FALSE(has("sheetreviews/comment1-1"));
}

namespace {

/* While the frame blocks saving, Save Markup As still asks which review
 * to save, but no file dialog comes and nothing is written; once the
 * frame allows it again, the same choice saves. */
TEST_F(ReviewsDialogTest, SaveMarkupAsAsksNoFileWhileTheFrameBlocksSaving)
{
    Hooks().saveMarkupAs = nullptr;
    InstallHooks();
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1);
    std::string const target = (fs::current_path() / "blocked.markup").string();
    fs::remove(target);
    ui::ScriptedAnswer file;
    file.kind = ui::ScriptedKind::FileDialog;
    file.result = ui::kIdOk;
    file.path = target;
    ui::push_scripted_answer(file);
    bool asked = false;
    script() = [&asked](platform::Handle d) {
        asked = true;
        ui::send_message(d, ui::kMsgCommand, ui::command_param(ui::kIdOk, 0), 0);
    };

    frame->SetSaveBlocked(true);
    ui::post_message(owner, kRunScript, 0, 0);
    ui::set_focus(owner);
    addin->OnCommand(0, 33003, 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::FileDialog), 1u);
    EXPECT_FALSE(fs::exists(target));

    frame->SetSaveBlocked(false);
    asked = false;
    ui::post_message(owner, kRunScript, 0, 0);
    ui::set_focus(owner);
    addin->OnCommand(0, 33003, 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::FileDialog), 0u);
    EXPECT_TRUE(fs::exists(target));
}

} // namespace
