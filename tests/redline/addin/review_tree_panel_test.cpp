/*
 * The review tree's pane over the sample document: the tree it builds from
 * the comments of the scene (order, replies, hidden comments, replies whose
 * parents never join the tree, a chain of ten thousand replies), renaming
 * in place, the question before typing into another reviewer's
 * description, the markup control's questions, the add-in's hand-overs
 * (delete and refresh), and the pane's picture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/review_tree_panel.h"
#include "redline/model/review_model.h"
#include "tests/platform/ui/controls/window_picture.h"
#include "tests/redline/addin/addin_fixture.h"

using namespace addin_test;
namespace ui = platform::ui;

namespace {

class ReviewTreeTest : public addin_test::ReviewSceneTest {
protected:
    void SetUp() override
    {
        ReviewSceneTest::SetUp();
        ann = MakeReview("Review1", "Ann");
        bob = MakeReview("Review2", "Bob");

        ui::WindowClass cls;
        cls.name = "ReviewTreeTestParent";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "ReviewTreeTestParent";
        params.style = ui::kStyleVisible;
        params.width = 320;
        params.height = 620;
        parent = ui::create_window(params);
        ASSERT_NE(parent, platform::kNullHandle);
        tab = addin->GetReviewTreeTab();
        ASSERT_NE(tab->CreateTabWindow(parent, platform::Rect{0, 0, 300, 600}, EString("Reviews"), 0),
                  platform::kNullHandle);
        panel = tab->Panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->Tree(), platform::kNullHandle);
        ui::clear_scripted_answers();
    }

    void TearDown() override
    {
        ui::clear_scripted_answers();
        ui::destroy_window(parent);
        platform::config::set_profile_string("Reviewer", "Name", "");
        AddInTest::TearDown();
    }

    /* A comment of review number review in the container's "SheetReviews"
     * (or in reviews when given), numbered number, titled title, answering
     * parent (-1: none). */
    TC_Key MakeComment(char const *name, int review, int number, char const *title, TC_Key parent_key = -1,
                       TC_Key reviews = -1)
    {
        manager->TC_Open_Segment_By_Key(reviews == -1 ? sheet_reviews : reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        std::string options = "review=reviews/review" + std::to_string(review) +
                              ",commentnumber=" + std::to_string(number);
        manager->TC_Set_User_Options(options.c_str());
        manager->TC_Open_Segment("Title");
        manager->TC_Insert_Text(0, 0, 0, EString(title));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        if (parent_key != -1)
            SetParent(key, parent_key);
        return key;
    }

    /* How a comment names another in its "parentpath": the pathname
     * without its leading "/" and its first two names. */
    std::string Relative(TC_Key key)
    {
        EString path;
        manager->TC_Show_Segment(key, path);
        std::string text = path.GetAsUTF8();
        size_t at = 0;
        for (int i = 0; i < 3 && at != std::string::npos; ++i)
            at = text.find('/', at + (i ? 1 : 0));
        return at == std::string::npos ? std::string() : text.substr(at + 1);
    }
    void SetParentPath(TC_Key key, std::string const &path)
    {
        manager->TC_Open_Segment_By_Key(key);
        TolvarUtils::SetUserOptionText("parentpath", EString(path.c_str()));
        manager->TC_Close_Segment();
    }
    void SetParent(TC_Key key, TC_Key parent_key) { SetParentPath(key, Relative(parent_key)); }
    /* The first text of the comment's subsegment name. */
    std::string Text(TC_Key key, char const *name)
    {
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Open_Segment(name);
        EString text;
        TC_Key found = -1;
        view->FindStringInSegment("", text, found);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return text.GetAsUTF8() ? text.GetAsUTF8() : "";
    }
    void SetDescription(TC_Key key, char const *text)
    {
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Open_Segment("Description");
        manager->TC_Insert_Text(0, 0, 0, EString(text));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }

    intptr_t Send(ui::TreeItem item, uint32_t message, uintptr_t wparam = 0) const
    {
        return ui::send_message(panel->Tree(), message, wparam, item);
    }
    ui::TreeItem Next(ui::TreeItem item, uint32_t which) const
    {
        return static_cast<ui::TreeItem>(Send(item, ui::kTreeGetNextItem, which));
    }
    ui::TreeItemInfo Info(ui::TreeItem item) const
    {
        ui::TreeItemInfo info;
        info.item = item;
        info.mask = ui::kTreeItemText | ui::kTreeItemParam | ui::kTreeItemState | ui::kTreeItemImage;
        ui::send_message(panel->Tree(), ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
        return info;
    }

    /* The tree in order, one line per item: two blanks per level, then its
     * label. Walked with a stack of its own (the tree may be deep). */
    std::vector<std::string> Shape() const
    {
        std::vector<std::string> lines;
        std::vector<std::pair<ui::TreeItem, int>> stack;
        if (ui::TreeItem root = Next(0, ui::kTreeNextRoot))
            stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto [item, depth] = stack.back();
            stack.pop_back();
            lines.push_back(std::string(size_t(depth) * 2, ' ') + Info(item).text);
            if (ui::TreeItem sibling = Next(item, ui::kTreeNextSibling))
                stack.emplace_back(sibling, depth);
            if (ui::TreeItem child = Next(item, ui::kTreeNextChild))
                stack.emplace_back(child, depth + 1);
        }
        return lines;
    }

    /* Selects the tree item of key, as a click would. */
    void Select(TC_Key key)
    {
        ui::TreeItem item = panel->FindItemByKey(Next(0, ui::kTreeNextRoot), key);
        ASSERT_NE(item, 0) << key;
        Send(item, ui::kTreeSelectItem, ui::kTreeNextCaret);
        ASSERT_EQ(panel->SelectedKey(), key);
    }

    std::string Title(TC_Key key) { return Text(key, "Title"); }

    void Pump()
    {
        ui::Message m;
        while (ui::peek_message(m)) {
            ui::translate_message(m);
            ui::dispatch_message(m);
        }
    }

    TC_Key ann = -1, bob = -1;
    platform::Handle parent = platform::kNullHandle;
    ReviewTreeTab *tab = nullptr;
    ReviewTreePanel *panel = nullptr;
};

} // namespace

/* Top-level comments by number; replies under their parents in the order
 * the attaching passes give (a reply found before its parent joined waits
 * for the next pass); a "comment_" segment is hidden; a reply whose parent
 * path names nothing is top-level. */
TEST_F(ReviewTreeTest, TheTopToolbarShowsTextsWhileTheViewsOptionsAskForThem)
{
    // The text of the top toolbar's first button, "" when it has none.
    auto first_text = [&] {
        ui::ToolbarButton button;
        platform::Handle const bar = panel->TopToolbar();
        if (!ui::send_message(bar, ui::kToolbarGetButton, 0, reinterpret_cast<intptr_t>(&button)))
            return std::string("no button");
        std::string text;
        ui::send_message(bar, ui::kToolbarGetButtonText, button.command, reinterpret_cast<intptr_t>(&text));
        return text;
    };
    EXPECT_NE(first_text(), "");
    static constexpr int32_t kToolbarsChanged = 128;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        view->GetSystemOptions()->SetToolbarText(shown);
        EAppEvent changed(&kToolbarsChanged, nullptr);
        context->GetEventSource()->Send(&changed);
        EXPECT_EQ(first_text() != "", shown);
    }
}

TEST_F(ReviewTreeTest, CommentsByNumberWithRepliesInAttachOrder)
{
    TC_Key c3 = MakeComment("Comment1-3", 1, 3, "three");
    TC_Key c1 = MakeComment("Comment1-1", 1, 1, "one");
    MakeComment("Comment2-2", 2, 2, "two");
    TC_Key rb = MakeComment("Comment2-5", 2, 5, "b");
    TC_Key ra = MakeComment("Comment1-4", 1, 4, "a", c1);
    MakeComment("Comment2-6", 2, 6, "c", c1);
    SetParent(rb, ra);
    MakeComment("Comment_1-9", 1, 0, "hidden");
    TC_Key orphan = MakeComment("Comment1-7", 1, 7, "orphan");
    SetParentPath(orphan, "no/such/comment");
    (void)c3;

    tab->Refresh(1);
    std::vector<std::string> const expected = {
        "Reviews",
        "  Ann - one",
        "    Ann - a",
        "      Bob - b",
        "    Bob - c",
        "  Bob - two",
        "  Ann - three",
        "  Ann - orphan",
    };
    EXPECT_EQ(Shape(), expected);

    // The root cannot be selected.
    ui::TreeItem root = Next(0, ui::kTreeNextRoot);
    EXPECT_EQ(Send(root, ui::kTreeSelectItem, ui::kTreeNextCaret), 0);
    EXPECT_EQ(Next(0, ui::kTreeNextCaret), 0);
}

/* Replies whose parents never join the tree - two naming each other, one
 * naming the sheet (no comment) - are shown as top-level comments, and the
 * rebuild ends. */
TEST_F(ReviewTreeTest, RepliesWhoseParentsNeverJoinAreTopLevel)
{
    TC_Key x = MakeComment("Comment1-1", 1, 1, "x");
    TC_Key y = MakeComment("Comment1-2", 1, 2, "y");
    TC_Key z = MakeComment("Comment1-3", 1, 3, "z");
    SetParent(x, y);
    SetParent(y, x);
    SetParent(z, container);
    tab->Refresh(1);
    std::vector<std::string> const expected = {"Reviews", "  Ann - x", "  Ann - y", "  Ann - z"};
    EXPECT_EQ(Shape(), expected);
}

/* A chain of ten thousand replies, made child first so that each joins a
 * pass after its parent, is built, found, selected and torn down without
 * running the stack out (the sanitizer build has the deepest frames). */
TEST_F(ReviewTreeTest, AChainOfTenThousandRepliesShows)
{
    constexpr int kChain = 10000;
    // Every text the core answers comes in a buffer of its "c string
    // length"; the shortest one keeps ten thousand comments quick to read
    // in the sanitizer build, and the chain's texts are short.
    manager->TC_Define_System_Options("c string length=256");
    std::vector<TC_Key> keys(kChain);
    for (int i = kChain - 1; i >= 0; --i)
        keys[size_t(i)] = MakeComment(("Comment1-" + std::to_string(i + 1)).c_str(), 1, i + 1, "link");
    std::string const folder = Relative(sheet_reviews) + "/";
    for (int i = 1; i < kChain; ++i)
        SetParentPath(keys[size_t(i)], folder + "comment1-" + std::to_string(i));

    // The tree is built, shown, searched and emptied within a stack of
    // 1 MiB: a walk that recursed once per reply would need several.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    tab->Refresh(1);
    Pump();
    ui::TreeItem root = Next(0, ui::kTreeNextRoot);
    ui::TreeItem last = panel->FindItemByKey(root, keys.back());
    ASSERT_NE(last, 0);
    int depth = 0;
    for (ui::TreeItem at = last; at != root && at != 0; at = Next(at, ui::kTreeNextParent))
        ++depth;
    EXPECT_EQ(depth, kChain);
    EXPECT_EQ(Send(0, ui::kTreeGetCount), kChain + 1);

    // The comment the view goes to is selected through the same walk.
    EAppEvent shown(&nevraview::kEventCommentShown, nullptr, int32_t(keys.back()));
    context->GetEventSource()->Send(&shown);
    EXPECT_EQ(Info(Next(0, ui::kTreeNextCaret)).param, keys.back());

    // Rebuilt over the deep tree, then emptied with the document.
    tab->Refresh(1);
    EXPECT_EQ(Send(0, ui::kTreeGetCount), kChain + 1);
    Send(ui::kTreeRoot, ui::kTreeDeleteItem);
    EXPECT_EQ(Send(0, ui::kTreeGetCount), 0);
    setrlimit(RLIMIT_STACK, &saved);
    manager->TC_Define_System_Options("c string length=1048576");
}

/* Renaming a top-level comment: the edit starts with the title (not the
 * label), the new title is trimmed, and every reply below it is retitled
 * "Re: " followed by its parent's title. */
TEST_F(ReviewTreeTest, RenamingRetitlesTheReplies)
{
    TC_Key top = MakeComment("Comment1-1", 1, 1, "old");
    TC_Key reply = MakeComment("Comment2-2", 2, 2, "Re: old", top);
    TC_Key deeper = MakeComment("Comment1-3", 1, 3, "Re: Re: old", reply);
    tab->Refresh(1);
    Select(top);

    ui::send_message(tab->PaneWindow(), ui::kMsgCommand, ui::command_param(33089, 0), 0);
    auto edit = static_cast<platform::Handle>(Send(0, ui::kTreeGetEditControl));
    ASSERT_NE(edit, platform::kNullHandle);
    EXPECT_EQ(ui::get_window_text(edit), "old");
    ui::set_window_text(edit, "  new title\t\r\n");
    Send(0, ui::kTreeEndEditLabelNow, 0);

    EXPECT_EQ(Title(top), "new title");
    EXPECT_EQ(Title(reply), "Re: new title");
    EXPECT_EQ(Title(deeper), "Re: Re: new title");
    std::vector<std::string> const expected = {"Reviews", "  Ann - new title", "    Bob - Re: new title",
                                               "      Ann - Re: Re: new title"};
    EXPECT_EQ(Shape(), expected);
}

/* Another reviewer's reply and a reply cannot be renamed. */
TEST_F(ReviewTreeTest, OnlyOwnTopLevelCommentsAreRenamed)
{
    TC_Key top = MakeComment("Comment1-1", 1, 1, "mine");
    TC_Key reply = MakeComment("Comment1-2", 1, 2, "my reply", top);
    TC_Key bobs = MakeComment("Comment2-3", 2, 3, "his");
    tab->Refresh(1);
    struct Case {
        TC_Key key;
        bool editable;
    } const cases[] = {{top, true}, {reply, false}, {bobs, false}};
    for (Case const &c : cases) {
        SCOPED_TRACE(Title(c.key));
        Select(c.key);
        ui::send_message(tab->PaneWindow(), ui::kMsgCommand, ui::command_param(33089, 0), 0);
        bool const editing = Send(0, ui::kTreeGetEditControl) != 0;
        EXPECT_EQ(editing, c.editable);
        if (editing)
            Send(0, ui::kTreeEndEditLabelNow, 1);
    }
}

/* A key typed while another reviewer's comment is shown asks whether to
 * reply instead; No loses the key, Yes makes the reply and the key goes
 * into its description. */
TEST_F(ReviewTreeTest, TypingIntoAnotherReviewersDescriptionAsksFirst)
{
    TC_Key bobs = MakeComment("Comment2-1", 2, 1, "his");
    SetDescription(bobs, "his words");
    struct Case {
        intptr_t answer;
        bool replied;
    } const cases[] = {{ui::kIdNo, false}, {ui::kIdYes, true}};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.answer);
        calls().clear();
        tab->Refresh(1);
        Select(bobs);
        ASSERT_TRUE(panel->ReadOnly());
        EXPECT_EQ(ui::get_window_text(panel->DescriptionBox()), "his words");

        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::MessageBox;
        answer.result = c.answer;
        ui::push_scripted_answer(answer);
        ui::Message key;
        key.window = panel->Tree();
        key.message = ui::kMsgKeyDown;
        key.wparam = 'X';
        key.lparam = 1;
        EXPECT_EQ(tab->PreTranslateMessage(&key), 1);
        Pump();
        EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::MessageBox), 0u) << "the question was asked";
        std::string const reply = "create comment " + Relative(bobs);
        EXPECT_EQ(count_of(reply.c_str()), c.replied ? 1 : 0) << testing::PrintToString(calls());
        if (!c.replied) {
            EXPECT_EQ(ui::get_window_text(panel->DescriptionBox()), "his words");
        }
    }
}

/* Delete on another reviewer's comment, from the keyboard or the Delete
 * command, deletes nothing and says why in a message box. */
TEST_F(ReviewTreeTest, DeleteOnAnotherReviewersCommentSaysWhyItStays)
{
    TC_Key bobs = MakeComment("Comment2-1", 2, 1, "his");
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "the Delete key" : "the Delete command");
        calls().clear();
        tab->Refresh(1);
        Select(bobs);
        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::MessageBox;
        answer.result = ui::kIdOk;
        ui::push_scripted_answer(answer);
        if (key) {
            ui::Message press;
            press.window = panel->Tree();
            press.message = ui::kMsgKeyDown;
            press.wparam = ui::kKeyDelete;
            press.lparam = 1;
            EXPECT_EQ(tab->PreTranslateMessage(&press), 1);
        } else {
            addin->selectedItemKey = bobs;
            addin->OnCommand(0, 33022, 0);
        }
        Pump();
        EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::MessageBox), 0u) << "the user is told";
        EXPECT_EQ(count_of(("delete " + std::to_string(bobs)).c_str()), 0) << testing::PrintToString(calls());
        ui::clear_scripted_answers();
    }
}

/* The markup control's questions: count, keys by index (ordered by
 * number), names; past the end the answer is -1 and no sheet gains a
 * "SheetReviews"; a key inside the list gives every sheet one. */
TEST_F(ReviewTreeTest, TheMarkupControlsQuestions)
{
    TC_Key second = MakeComment("Comment1-8", 1, 8, "second");
    TC_Key first = MakeComment("Comment2-3", 2, 3, "first");
    TC_Key const config = manager->TC_KShow_Owner_By_Key(container);
    manager->TC_Open_Segment_By_Key(config);
    TC_Key const bare = manager->TC_KOpen_Segment("sheet zero");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    auto has_reviews = [&](TC_Key sheet) {
        manager->TC_Open_Segment_By_Key(sheet);
        bool const has = TolvarUtils::SegmentExists("SheetReviews");
        manager->TC_Close_Segment();
        return has;
    };
    platform::Handle const pane = tab->PaneWindow();

    int32_t count = -5;
    ui::send_message(pane, kMsgReviewCommentCount, 0, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 2);

    for (int32_t index : {2, 3, -1}) {
        SCOPED_TRACE(index);
        int32_t key = 99;
        ui::send_message(pane, kMsgReviewCommentID, uintptr_t(index), reinterpret_cast<intptr_t>(&key));
        EXPECT_EQ(key, -1);
        platform::com::Bstr name(platform::com::bstr_alloc(u"unchanged"));
        ui::send_message(pane, kMsgReviewCommentName, uintptr_t(index), reinterpret_cast<intptr_t>(&name));
        EXPECT_STREQ(EString(name.get()).GetAsUTF8(), "unchanged");
    }
    EXPECT_FALSE(has_reviews(bare)) << "an index past the end changes nothing";

    struct Case {
        int32_t index;
        TC_Key key;
        char const *name;
    } const cases[] = {{0, first, "Bob - first"}, {1, second, "Ann - second"}};
    for (Case const &c : cases) {
        int32_t key = -1;
        ui::send_message(pane, kMsgReviewCommentID, uintptr_t(c.index), reinterpret_cast<intptr_t>(&key));
        EXPECT_EQ(key, c.key);
        platform::com::Bstr name;
        ui::send_message(pane, kMsgReviewCommentName, uintptr_t(c.index), reinterpret_cast<intptr_t>(&name));
        EXPECT_STREQ(EString(name.get()).GetAsUTF8(), c.name);
    }
    EXPECT_TRUE(has_reviews(bare));
}

/* The add-in's delete command asks the tree, which asks the reviewer
 * before deleting an own comment; the add-in's refresh rebuilds it. */
TEST_F(ReviewTreeTest, TheAddInsDeleteAndRefreshReachTheTree)
{
    TC_Key mine = MakeComment("Comment1-1", 1, 1, "mine");
    tab->Refresh(1);
    MakeComment("Comment1-2", 1, 2, "later");
    addin->RefreshReviewTab();
    std::vector<std::string> const expected = {"Reviews", "  Ann - mine", "  Ann - later"};
    EXPECT_EQ(Shape(), expected);

    for (intptr_t answer : {intptr_t(ui::kIdNo), intptr_t(ui::kIdYes)}) {
        SCOPED_TRACE(answer);
        calls().clear();
        Select(mine);
        addin->selectedItemKey = mine;
        ui::ScriptedAnswer script;
        script.kind = ui::ScriptedKind::MessageBox;
        script.result = answer;
        ui::push_scripted_answer(script);
        addin->OnCommand(0, 33022, 0);
        EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::MessageBox), 0u);
        EXPECT_EQ(count_of(("delete " + std::to_string(mine)).c_str()), answer == ui::kIdYes ? 1 : 0)
            << testing::PrintToString(calls());
        EXPECT_EQ(count_of("select -1"), 1) << "the markup selection is cleared first";
    }
}

/* Where nobody can answer the delete question (no display and no answer
 * scripted), the comment stays, from the Delete key and the Delete
 * command alike, and what was asked is written out with the answer. */
TEST_F(ReviewTreeTest, TheDeleteQuestionThatNobodyAnswersKeepsTheComment)
{
    TC_Key mine = MakeComment("Comment1-1", 1, 1, "mine");
    ui::clear_scripted_answers();
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "the Delete key" : "the Delete command");
        calls().clear();
        tab->Refresh(1);
        Select(mine);
        testing::internal::CaptureStderr();
        if (key) {
            // The key on the tree (in the description it edits the text).
            ui::set_focus(panel->Tree());
            ui::Message press;
            press.window = panel->Tree();
            press.message = ui::kMsgKeyDown;
            press.wparam = ui::kKeyDelete;
            press.lparam = 1;
            EXPECT_EQ(tab->PreTranslateMessage(&press), 1);
        } else {
            addin->selectedItemKey = mine;
            addin->OnCommand(0, 33022, 0);
        }
        Pump();
        std::string const said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[answered No: nobody to ask]"), std::string::npos) << said;
        EXPECT_EQ(count_of(("delete " + std::to_string(mine)).c_str()), 0) << testing::PrintToString(calls());
        EXPECT_EQ(Shape(), (std::vector<std::string>{"Reviews", "  Ann - mine"}));
    }
}

/* The pane as the screen shows it: toolbars, the tree with its root and
 * comments (the open one selected) and the white area below. */
TEST_F(ReviewTreeTest, ThePanesPicture)
{
    TC_Key one = MakeComment("Comment1-1", 1, 1, "Check the hole");
    MakeComment("Comment2-2", 2, 2, "Agreed", one);
    MakeComment("Comment1-3", 1, 3, "Wrong radius");
    tab->Refresh(1);
    Select(one);
    // The pane templates leave showing the pane to its host.
    ui::show_window(tab->PaneWindow(), ui::kShowNormal);
    ui::invalidate_rect(tab->PaneWindow(), nullptr, true);
    Pump();

    platform::Handle pane = tab->PaneWindow();
    platform::image::Image picture = ctltest::window_picture(pane);
    std::vector<uint8_t> png;
    if (platform::image::encode(picture, platform::image::Format::Png, png) == platform::Status::Ok)
        std::ofstream("../review_tree_panel.png", std::ios::binary)
            .write(reinterpret_cast<char const *>(png.data()), std::streamsize(png.size()));

    // The selected item's label is drawn in the highlight colour, in the
    // tree's second row.
    platform::Rect tree;
    ui::get_window_rect(panel->Tree(), tree);
    platform::Point origin{tree.left, tree.top};
    ui::screen_to_client(pane, origin);
    ui::TreeItemRect row;
    row.item = panel->FindItemByKey(Next(0, ui::kTreeNextRoot), one);
    ASSERT_NE(ui::send_message(panel->Tree(), ui::kTreeGetItemRect, 1, reinterpret_cast<intptr_t>(&row)), 0);
    platform::ColorRef const highlight = ui::system_color(ui::kColorHighlight);
    int highlighted = 0, dark = 0;
    for (int32_t y = row.rect.top; y < row.rect.bottom; ++y)
        for (int32_t x = row.rect.left; x < row.rect.right; ++x) {
            uint8_t const *p = &picture.rgba[(size_t(origin.y + y) * picture.width + size_t(origin.x + x)) * 4];
            highlighted += p[0] == platform::colorref_red(highlight) && p[1] == platform::colorref_green(highlight) &&
                           p[2] == platform::colorref_blue(highlight);
        }
    // The root's row carries text (dark pixels) on white.
    ui::TreeItemRect root_row;
    root_row.item = Next(0, ui::kTreeNextRoot);
    ui::send_message(panel->Tree(), ui::kTreeGetItemRect, 1, reinterpret_cast<intptr_t>(&root_row));
    for (int32_t y = root_row.rect.top; y < root_row.rect.bottom; ++y)
        for (int32_t x = root_row.rect.left; x < root_row.rect.right; ++x) {
            uint8_t const *p = &picture.rgba[(size_t(origin.y + y) * picture.width + size_t(origin.x + x)) * 4];
            dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
        }
    EXPECT_GT(highlighted, row.rect.width() * row.rect.height() / 3);
    EXPECT_GT(dark, 10);
}

/* A right click on the root offers New Comment, and Collapse All only
 * while the document has more than one review; Collapse All folds the
 * top-level comments and records it in their "expanded" option. */
TEST_F(ReviewTreeTest, TheRootsMenuCollapsesOnlyWithSeveralReviews)
{
    TC_Key top = MakeComment("Comment1-1", 1, 1, "top");
    MakeComment("Comment1-2", 1, 2, "reply", top);
    struct Case {
        char const *what;
        bool two_reviews;
        uint32_t command;
        bool collapsed;
        bool created;
    } const cases[] = {
        {"new comment", true, 33005, false, true},
        {"collapse with two reviews", true, 33052, true, false},
        {"collapse with one review", false, 33052, false, false},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        if (!c.two_reviews && TolvarUtils::IsValidSegmentKey(bob))
            manager->TC_Delete_By_Key(bob);
        view->GetReviewState().reviewCount = -1;
        manager->TC_Open_Segment_By_Key(top);
        TolvarUtils::SetUserOptionText("expanded", EString("true"));
        manager->TC_Close_Segment();
        tab->Refresh(1);
        ui::TreeItemRect root;
        root.item = Next(0, ui::kTreeNextRoot);
        ASSERT_NE(ui::send_message(panel->Tree(), ui::kTreeGetItemRect, 1, reinterpret_cast<intptr_t>(&root)), 0);
        ui::ScriptedAnswer choice;
        choice.kind = ui::ScriptedKind::PopupMenu;
        choice.result = c.command;
        ui::push_scripted_answer(choice);
        // The pane is moved so that the root's label lies under the
        // pointer, then the tree is pressed there.
        platform::Point const at{(root.rect.left + root.rect.right) / 2, (root.rect.top + root.rect.bottom) / 2};
        platform::Point on_screen = at;
        ui::client_to_screen(panel->Tree(), on_screen);
        platform::Point const cursor = ui::get_cursor_pos();
        platform::Rect place;
        ui::get_window_rect(parent, place);
        ui::set_window_pos(parent, place.left + cursor.x - on_screen.x, place.top + cursor.y - on_screen.y, 0, 0,
                           ui::kPosNoSize | ui::kPosNoZOrder);
        ui::send_message(panel->Tree(), ui::kMsgRightButtonDown, ui::kMouseRight, ui::pack_point(at.x, at.y));
        ui::send_message(panel->Tree(), ui::kMsgRightButtonUp, 0, ui::pack_point(at.x, at.y));
        Pump();
        EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::PopupMenu), 0u) << "the menu was shown";
        ui::TreeItem first = Next(Next(0, ui::kTreeNextRoot), ui::kTreeNextChild);
        ASSERT_EQ(Info(first).param, top);
        EXPECT_EQ((Info(first).state & ui::kTreeStateExpanded) == 0, c.collapsed);
        manager->TC_Open_Segment_By_Key(top);
        EString expanded;
        TolvarUtils::GetUserOption("expanded", expanded);
        manager->TC_Close_Segment();
        EXPECT_EQ(std::string(expanded.GetAsUTF8()) == "false", c.collapsed) << expanded.GetAsUTF8();
        EXPECT_EQ(count_of("create comment"), c.created ? 1 : 0) << testing::PrintToString(calls());
    }
}

/* Event 110 forgets the shown comment, except with codes 4, 8, 12 and 16
 * or while the shown comment has no saved view. */
TEST_F(ReviewTreeTest, ResettingTheMarkupStateForgetsTheShownComment)
{
    TC_Key mine = MakeComment("Comment1-1", 1, 1, "mine");
    manager->TC_Open_Segment_By_Key(mine);
    manager->TC_Open_Segment("Camera");
    manager->TC_Insert_Text(0, 0, 0, EString("saved view"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    TC_Key bare = MakeComment("Comment1-2", 1, 2, "no view");
    struct Case {
        TC_Key shown;
        int32_t code;
        bool kept;
    } const cases[] = {{mine, 8, true}, {mine, 4, true}, {mine, 1, false}, {bare, 1, true}};
    for (Case const &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.shown == mine ? " with a saved view" : " without"));
        tab->Refresh(1);
        Select(c.shown);
        ASSERT_EQ(panel->ShownKey(), c.shown);
        EAppEvent reset(&nevraview::kEventResetMarkupState, nullptr, c.code);
        context->GetEventSource()->Send(&reset);
        EXPECT_EQ(panel->ShownKey(), c.kept ? c.shown : -1);
    }
}
