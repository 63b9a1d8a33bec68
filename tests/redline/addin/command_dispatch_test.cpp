/*
 * The add-in's command dispatch: which commands start which markup tool,
 * the selected comment's commands, the feature switches and queries, the
 * measure, dimension, stamp, image and section commands, and what happens
 * when a command arrives while there is no view.
 */
#include <algorithm>
#include <cstring>

#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
using addin_test::count_of;
using addin_test::TestOperator;

// Each test starts with one open document, a current review, an open comment and an empty call
// log. Most tests compare the whole log, so an entry left over from the set-up would break them.
class DispatchTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        document = Open();
        // A fatal failure in SetUp keeps the test body from running, so the tests use document
        // without checking it again.
        ASSERT_NE(document, nullptr);
        // The first refresh reads the review count into the view's cache.
        addin->RefreshCommandStates();
        // The reviewer's review is current and comment 77 open: a starting
        // tool makes no comment, only stores the view in the open comment
        // (without a graphics manager no comment has a saved view).
        document->GetView()->GetReviewState().currentReviewKey = 5;
        // This key comes back in the log: a tool that stores the view in the open comment leaves
        // "capture 77".
        document->GetView()->GetReviewState().openCommentKey = 77;
        calls().clear();
        context->GetMessageSink()->ClearMessages();
    }

    // Null when no operator runs; the tests use that to see that a tool has ended or never
    // started.
    NevraOperator *Current() { return document->GetOperatorMgr()->GetOperator(); }
    // The cast gives null both for no operator and for one that is not a TestOperator, so 0 stands
    // for either. No step uses command 0, so the two cannot be confused.
    int32_t CurrentCommand()
    {
        auto *op = dynamic_cast<TestOperator *>(Current());
        return op ? op->command : 0;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: "make 33006" counts, "remove section" does not. The log grows during a case, so
    // callers compare the count before and after a command.
    int Made() { return static_cast<int>(std::count_if(calls().begin(), calls().end(), [](std::string const &c) {
        return c.rfind("make ", 0) == 0;
    })); }

    EDocument *document = nullptr;
};

/* A sequence of markup tool commands: after each, whether a new operator
 * was made, and which command's operator is then current. */
struct ToolStep {
    int32_t command;
    bool makes;
    // Equal to command in each row: the tool was either just made or already running.
    int32_t current_after;
};

// The steps of a case share one operator stack, so what a step should do depends on the steps
// before it.
struct ToolCase {
    char const *name;
    std::vector<ToolStep> steps;
};

TEST_F(DispatchTest, MarkupToolsStartAnOperatorUnlessTheSameVariantRuns)
{
    // Repeating a command makes nothing while its own variant runs, as in the row 33000, 33000,
    // 33077: made, kept, replaced. Only 33009 makes a second operator over itself.
    ToolCase const cases[] = {
        {"line twice", {{33006, true, 33006}, {33006, false, 33006}}},
        {"curve after line", {{33006, true, 33006}, {33008, true, 33008}}},
        {"plain cloud replaces the cloud with text", {{33018, true, 33018}, {33077, true, 33077}}},
        {"cloud with text over itself", {{33018, true, 33018}, {33018, false, 33018}}},
        {"cloud with text replaces the plain cloud", {{33077, true, 33077}, {33018, true, 33018}}},
        {"cloud with leader", {{33000, true, 33000}, {33000, false, 33000}, {33077, true, 33077}}},
        {"plain text always anew", {{33009, true, 33009}, {33009, true, 33009}}},
        {"text with leader", {{33010, true, 33010}, {33010, false, 33010}, {33009, true, 33009}}},
        {"ink", {{33126, true, 33126}, {33126, false, 33126}, {33127, true, 33127}, {33128, true, 33128}}},
    };
    for (ToolCase const &c : cases) {
        SCOPED_TRACE(c.name);
        // An operator left by the previous case would count as running. The first row ends with
        // 33006 current, so without this the 33006 that opens the second row would make nothing.
        document->GetOperatorMgr()->ClearOperatorStack(false);
        calls().clear();
        context->GetMessageSink()->ClearMessages();
        size_t messages = 0;
        for (ToolStep const &step : c.steps) {
            int const made = Made();
            addin->OnCommand(0, step.command, 0);
            EXPECT_EQ(Made() - made, step.makes ? 1 : 0) << step.command;
            EXPECT_EQ(CurrentCommand(), step.current_after) << step.command;
            // A running total: a tool that is made adds exactly one message, and one that is kept
            // adds none.
            messages += step.makes ? 1 : 0;
            EXPECT_EQ(Messages().size(), messages) << step.command;
        }
    }
}

TEST_F(DispatchTest, AStartedToolSendsItsMessageThenPreparesTheCommentThenRefreshes)
{
    // Starting from another tab shows that the command itself brings the review tree forward.
    frame->GetTabHost()->SelectTab(RedlineTab::kMeasure, 0);
    addin->OnCommand(0, 33006, 0);
    // The order matters: the view is stored in the open comment before the operator exists, and
    // the refresh comes last, when the new operator can be seen. The message goes to the sink and
    // not to this log, so it is checked apart.
    EXPECT_EQ(calls(), (std::vector<std::string>{"capture 77", "make 33006", "refresh"}));
    EXPECT_EQ(frame->GetTabHost()->GetCurrentTab(), addin->GetReviewTreeTab());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, 112);
    EXPECT_EQ(Messages()[0].text, "Markup Line");
    calls().clear();
    // Not started: only the refresh.
    addin->OnCommand(0, 33006, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"refresh"}));
    addin->OnCommand(0, 33077, 0);
    // The sink is not cleared between these commands, so the newest message is the last one.
    EXPECT_EQ(Messages().back().text, "Markup Cloud");
    addin->OnCommand(0, 33127, 0);
    EXPECT_EQ(Messages().back().text, "Draw Ink");
}

TEST_F(DispatchTest, AnEmptyToolHookLeavesOnlyTheRefresh)
{
    Hooks().makeMarkupOperator = nullptr;
    for (int32_t command : {33006, 33018, 33009, 33126, 33183}) {
        addin->OnCommand(0, command, 0);
        EXPECT_EQ(Current(), nullptr) << command;
    }
    EXPECT_TRUE(Messages().empty());
    // One refresh for each of the five commands. No "capture" appears, so without the hook the
    // open comment is left alone too, and 33183 does not reach its "start image".
    EXPECT_EQ(calls(), std::vector<std::string>(5, "refresh"));
}

TEST_F(DispatchTest, ReplyWithoutASelectedCommentEndsAtOnce)
{
    // Unlike the markup tools, this command does not even refresh when it has nothing to work on.
    addin->OnCommand(0, 33083, 0);
    EXPECT_TRUE(calls().empty());
    // With one, the selection is cleared first (the reply itself needs a
    // comment in the scene: comment_activation_test.cpp).
    addin->selectedCommentKey = 42;
    addin->OnCommand(0, 33083, 0);
    // Taking the front of an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front(), "select -1");
}

TEST_F(DispatchTest, SelectedCommentCommandsTakeTheSelectionOrTheEditHandlersItem)
{
    struct Case {
        int32_t command;
        char const *call;
    };
    // The entry holds the item key and then the new state: 33023 sets 1, 33025 sets 2 and 33026
    // sets 0.
    Case const cases[] = {{33023, "accepted 7 1"}, {33025, "accepted 7 2"}, {33026, "accepted 7 0"}};
    // The item key is what reaches the log, not selectedCommentKey, which this test leaves alone.
    addin->selectedItemKey = 7;
    for (Case const &c : cases) {
        calls().clear();
        addin->OnCommand(0, c.command, 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{c.call})) << c.command;
    }
    calls().clear();
    // Deleting clears the selection; the deletion is the review tree's.
    addin->OnCommand(0, 33022, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"select -1"}));

    // Without a selection the edit handlers' item counts; with neither,
    // nothing happens.
    addin->selectedItemKey = -1;
    calls().clear();
    addin->OnCommand(0, 33023, 0);
    EXPECT_TRUE(calls().empty());
    // The add-in's own selection is still -1 here, so the 9 in the entry below can only come from
    // the edit handlers.
    addin_test::TestMarkupEdit::selected = 9;
    addin->OnCommand(0, 33025, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"accepted 9 2"}));
}

TEST_F(DispatchTest, TheStampSwitchHidesAndShowsTheStampTab)
{
    StampTab *stamp = addin->GetStampTab();
    // Reads the host's own entry for the tab, which is separate from the tab's IsHidden and
    // changes only when the host reads its tabs again. Both are checked after each switch.
    auto hidden = [&] {
        for (TabHost::Entry const &e : frame->GetTabHost()->Tabs())
            if (e.tab == stamp)
                return e.hidden;
        // A fatal assertion returns void and would not compile in a lambda that returns a bool, so
        // the failure is recorded and a value is still returned.
        ADD_FAILURE() << "stamp tab not on the host";
        return false;
    };
    // The parameter asks for hiding: 1 turns the stamp tab off and 0 turns it on.
    addin->OnCommand(0, 33200, 1);
    EXPECT_FALSE(addin->stampTabEnabled);
    EXPECT_TRUE(stamp->IsHidden());
    EXPECT_TRUE(hidden()); // the host read the tabs again
    addin->OnCommand(0, 33200, 0);
    EXPECT_TRUE(addin->stampTabEnabled);
    EXPECT_FALSE(stamp->IsHidden());
    EXPECT_FALSE(hidden());
}

TEST_F(DispatchTest, FeatureSwitchesFollowTheirParameters)
{
    struct Case {
        int32_t command;
        intptr_t parameter;
        // A pointer to member, so that one loop can check a different flag for each command.
        bool RedlineAddIn::*flag;
        bool expected;
    };
    // For 33120, 33122 and 33124 the flag follows the parameter, and any value but zero counts as
    // on, as the 5 shows. 33125 is the other way round: 1 clears its flag. Each command is sent
    // with both outcomes, so one of the two must change the flag whatever it was before.
    Case const cases[] = {
        {33120, 0, &RedlineAddIn::saveMenuEnabled, false}, {33120, 5, &RedlineAddIn::saveMenuEnabled, true},
        {33122, 0, &RedlineAddIn::toolbarEnabled, false},  {33122, 1, &RedlineAddIn::toolbarEnabled, true},
        {33124, 1, &RedlineAddIn::loadSilently, true},     {33124, 0, &RedlineAddIn::loadSilently, false},
        {33125, 1, &RedlineAddIn::markupTabEnabled, false}, {33125, 0, &RedlineAddIn::markupTabEnabled, true},
    };
    for (Case const &c : cases) {
        addin->OnCommand(0, c.command, c.parameter);
        EXPECT_EQ(addin->*c.flag, c.expected) << c.command << " " << c.parameter;
    }
}

TEST_F(DispatchTest, TheExplodeQueriesAnswerFromTheViewsAnimations)
{
    TolvarView *view = document->GetView();
    auto animations = std::make_unique<NevraAnimationMgr>();
    // Moving the unique_ptr hands over ownership but does not move the manager, so config can
    // still be used further down, after the view has taken the animations.
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    config->SetExploded(true);
    view->SetAnimationMgr(std::move(animations));

    struct Case {
        int32_t first;
        int32_t second_before;
        int32_t second_after;
    };
    // The configuration is exploded; its explode animation is not (there
    // is none yet).
    Case const cases[] = {{0, 77, 0}, {10, 77, -1}, {5, 77, 77}, {1, 3, 3}};
    // The first number chooses the question and the second receives the answer, 0 for no and -1
    // for yes. Question 0 asks about the explode animation and turns 77 into 0; question 10 asks
    // about the configuration and turns 77 into -1. For 5 and 1 the second number stays as it was.
    for (Case const &c : cases) {
        int32_t values[2] = {c.first, c.second_before};
        // The parameter carries the address of the pair and the answer is written back through it,
        // so the array must outlive the call.
        addin->OnCommand(0, 33132, reinterpret_cast<intptr_t>(values));
        EXPECT_EQ(values[0], c.first);
        EXPECT_EQ(values[1], c.second_after) << c.first;
    }
    config->MakeExplodeAnimation()->SetExploded(true);
    int32_t values[2] = {0, 0};
    addin->OnCommand(0, 33132, reinterpret_cast<intptr_t>(values));
    // The same question 0 now gives -1, because the explode animation exists and is exploded.
    EXPECT_EQ(values[1], -1);

    // Only an assembly can explode.
    uint8_t can = 7;
    // This query writes a single byte. Starting from 7, a 0 shows that the answer was really
    // written.
    addin->OnCommand(0, 33133, reinterpret_cast<intptr_t>(&can));
    EXPECT_EQ(can, 0);
}

TEST_F(DispatchTest, MeasureStartsOnceAndEndsOnTheSecondCommand)
{
    addin->OnCommand(0, 33037, 0);
    EXPECT_EQ(Current()->GetOperatorID(), MeasureOperatorId());
    EXPECT_EQ(count_of("make measure"), 1);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().kind, 106);
    EXPECT_EQ(Messages().back().text, "Measure On");
    EXPECT_EQ(frame->GetTabHost()->GetCurrentTab(), addin->GetMeasureTab());
    calls().clear();
    // The same command is a toggle here, whereas repeating 33006 leaves the line tool running.
    addin->OnCommand(0, 33037, 0);
    EXPECT_EQ(Current(), nullptr);
    // The end of measuring does not refresh.
    EXPECT_EQ(calls(), (std::vector<std::string>{"end 33037"}));
}

TEST_F(DispatchTest, DimensionShowsThePanelStartsAndSwitchesOff)
{
    addin->OnCommand(0, 33081, 0);
    EXPECT_EQ(Current()->GetOperatorID(), DimensionOperatorId());
    EXPECT_EQ(calls().front(), "capture 77");
    RedlineDocumentData *data = CurrentDocumentData(addin);
    ASSERT_NE(data, nullptr);
    // The panel belongs to the document's data and not to the operator, so its window is looked up
    // there.
    platform::Handle panel = data->Panel().GetWindow();
    ASSERT_NE(panel, platform::kNullHandle);
    EXPECT_EQ(platform::ui::get_window_text(panel), "Dimension");
    calls().clear();
    addin->OnCommand(0, 33081, 0);
    // Switching off comes before the operator ends, and as with measuring no refresh follows.
    EXPECT_EQ(calls(), (std::vector<std::string>{"switch off", "end 33081"}));
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(DispatchTest, ShowingTheDimensionPanelTwiceKeepsOneWindow)
{
    RedlineDocumentData *data = CurrentDocumentData(addin);
    ASSERT_NE(data, nullptr);
    ShowDimensionDialog(data);
    platform::Handle first = data->Panel().GetWindow();
    ASSERT_NE(first, platform::kNullHandle);
    ShowDimensionDialog(data);
    // An equal handle alone would not show that the window survived the second call, so whether it
    // still exists is checked as well.
    EXPECT_EQ(data->Panel().GetWindow(), first);
    EXPECT_TRUE(platform::ui::is_window(first));
    // Once its window went, showing makes a new one.
    platform::ui::destroy_window(first);
    ShowDimensionDialog(data);
    EXPECT_NE(data->Panel().GetWindow(), platform::kNullHandle);
    EXPECT_TRUE(platform::ui::is_window(data->Panel().GetWindow()));
}

TEST_F(DispatchTest, ImageMarkupStartsAfterItIsCurrentAndEndsOnTheSecondCommand)
{
    addin->OnCommand(0, 33183, 0);
    // "start image" comes after the refresh because the operator is started only once it is the
    // current one; the line tool has no such step.
    EXPECT_EQ(calls(), (std::vector<std::string>{"capture 77", "make 33183", "refresh", "start image"}));
    EXPECT_EQ(Current()->GetOperatorID(), ImageOperatorId());
    EXPECT_EQ(frame->GetTabHost()->GetCurrentTab(), addin->GetReviewTreeTab());
    calls().clear();
    addin->OnCommand(0, 33183, 0);
    EXPECT_EQ(Current(), nullptr);
    // Ending the image tool does refresh, unlike ending measure or dimension.
    EXPECT_EQ(calls(), (std::vector<std::string>{"end 33183", "refresh"}));
}

TEST_F(DispatchTest, SectionCommandsLeaveTheCommentThenSetThePlane)
{
    struct Case {
        int32_t command;
        std::vector<std::string> expected;
    };
    // Without a cutting plane 33038 and 33039 do the same, and 33043 is that plane flipped. Each
    // command leaves the comment first, even the one that only removes the section.
    Case const cases[] = {
        {33038, {"leave comment", "section 001", "refresh"}},
        {33039, {"leave comment", "section 001", "refresh"}},
        {33040, {"leave comment", "section 100", "refresh"}},
        {33041, {"leave comment", "section 010", "refresh"}},
        {33043, {"leave comment", "section 001 flipped", "refresh"}},
        {33044, {"leave comment", "remove section", "refresh"}},
        {33042, {"leave comment", "point pick", "refresh"}},
    };
    for (Case const &c : cases) {
        calls().clear();
        addin->OnCommand(0, c.command, 0);
        EXPECT_EQ(calls(), c.expected) << c.command;
    }
    // With a cutting plane, the section command removes it.
    StartGraphics();
    addin_test::add_cutting_plane(document->GetView());
    calls().clear();
    addin->OnCommand(0, 33038, 0);
    // The inner three entries are those of 33044 (leave comment, remove section, refresh), wrapped
    // in the leaving and the refresh of 33038 itself. That is why both appear twice.
    EXPECT_EQ(calls(), (std::vector<std::string>{"leave comment", "leave comment", "remove section", "refresh",
                                                 "refresh"}));
}

TEST_F(DispatchTest, ComponentCommandsGoToTheMoverOfTheDocument)
{
    addin->OnCommand(0, 33199, 0);
    EXPECT_EQ(Current()->GetOperatorID(), MoveComponentOperatorId());
    EXPECT_EQ(Messages().back().text, "Move Component");
    addin->OnCommand(0, 33199, 0);
    EXPECT_EQ(Current(), nullptr);
    calls().clear();
    addin->OnCommand(0, 40007, 0);
    addin->OnCommand(0, 40200, 0);
    addin->OnCommand(0, 40300, 0);
    // The log gives the menu and then the offset within its range: 40007 is 7 in menu 0, while
    // 40200 is 0 and 40300 is 100 in menu 1. These commands do not refresh.
    EXPECT_EQ(calls(), (std::vector<std::string>{"menu 0 7", "menu 1 0", "menu 1 100"}));
}

TEST_F(DispatchTest, CommandThirtyThreeOneThirteenFiresTheMarkupEvent)
{
    struct Listener : ViewerListener {
        ViewerListener *Self() override { return this; }
        void OnEvent(EAppEvent *event) override
        {
            ids.push_back(event->Id());
            sources.push_back(event->GetSource());
        }
        std::vector<int32_t> ids;
        std::vector<void *> sources;
    } listener;
    // Static, so the subscription and its removal are given the address of the same lasting
    // object.
    static constexpr int32_t kId = 2005;
    context->GetEventSource()->Subscribe(&kId, &listener);
    addin->OnCommand(0, 33113, 0);
    // The listener is a local, so it must be taken off the event source before it goes out of
    // scope.
    context->GetEventSource()->Unsubscribe(&kId, &listener);
    EXPECT_EQ(listener.ids, (std::vector<int32_t>{2005}));
    EXPECT_EQ(listener.sources, (std::vector<void *>{&addin->Sender()}));
}

TEST_F(DispatchTest, MarkupModeTogglesAndEntersTheReviewerReview)
{
    TolvarView *view = document->GetView();
    // Undoes what SetUp stored, since entering the mode creates a review only when there is none.
    view->GetReviewState().currentReviewKey = -1;
    view->GetReviewState().openCommentKey = -1;
    // The command toggles, so the test holds only if the view starts in mode 1.
    ASSERT_EQ(view->GetCurrentMode(), 1);
    addin->OnCommand(0, 33004, 0);
    EXPECT_EQ(view->GetCurrentMode(), 2);
    // No review yet: the reviewer's is made and a new comment is pending.
    EXPECT_EQ(count_of("create review"), 1);
    EXPECT_TRUE(addin->newCommentPending);
    EXPECT_EQ(frame->GetTabHost()->GetCurrentTab(), addin->GetReviewTreeTab());
    // Set by hand, so that the mode is left with a current review.
    view->GetReviewState().currentReviewKey = 5;
    calls().clear();
    addin->OnCommand(0, 33004, 0);
    EXPECT_EQ(view->GetCurrentMode(), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"exit comment mode", "refresh", "refresh"}));
}

/* Commands that work on the current view, sent while there is none (the
 * automation control and the accelerators can): nothing happens but the
 * refresh, whatever document is active. Without a view the refresh only
 * disables the style and explode commands and tells nobody. */
TEST_F(AddInTest, CommandsOnTheViewDoNothingButRefreshWithoutAView)
{
    // This test uses the base fixture, so it opens its own document and has neither the review nor
    // the open comment of DispatchTest.
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    // Only the frame loses its view; the document stays open with its own. A command that went to
    // the document instead would show in the operator and mode checks at the end.
    frame->SetCurrentView(nullptr);
    calls().clear();
    int32_t const commands[] = {33004, 33002, 33038, 33039, 33043, 33082, 33006, 33008, 33017, 33011, 33012,
                                33018, 33000, 33077, 33009, 33010, 33126, 33127, 33128, 33183, 33037, 33081};
    CommandStateTable &states = addin->StateTable();
    for (int32_t command : commands) {
        // Set again before each command, so that a state found off was turned off by this command
        // and not by an earlier one.
        for (int32_t id : {33013, 33014, 33015, 33082})
            states.UIEnable(id, true);
        states.UISetCheck(33082, true);
        addin->OnCommand(0, command, 0);
        for (int32_t id : {33013, 33014, 33015, 33082})
            EXPECT_FALSE(states.IsEnabled(id)) << command << " left " << id << " enabled";
        EXPECT_FALSE(states.IsChecked(33082)) << command;
    }
    // Checked once after all the commands. Not even "refresh" may be in the log, as that entry is
    // made when the viewer is told.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator(), nullptr);
    EXPECT_TRUE(context->GetMessageSink()->Messages().empty());
    EXPECT_EQ(document->GetView()->GetCurrentMode(), 1);
    EXPECT_FALSE(addin->newCommentPending);
}

TEST_F(DispatchTest, CommentPropertiesGoToTheFrameWhichTakesThem)
{
    // A frame window that hands the request to the frame.
    static ViewerFrame *target = nullptr;
    // The window procedure captures nothing and reaches the frame through this static. Its
    // initializer runs only once, so it is assigned here on each run.
    target = frame;
    platform::ui::WindowClass cls;
    cls.name = "AddInTestFrame";
    cls.proc = [](platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        // The request travels as a pointer in lparam, and what the frame returns goes back to the
        // sender as the result of the message.
        if (message == ViewerFrame::kMsgCommentProperties)
            return target->TakeCommentPropertiesRequest(reinterpret_cast<CommentPropertiesRequest *>(lparam));
        return platform::ui::default_window_proc(window, message, wparam, lparam);
    };
    platform::ui::register_class(cls);
    platform::ui::CreateParams params;
    params.class_name = "AddInTestFrame";
    platform::Handle window = platform::ui::create_window(params);
    ASSERT_NE(window, platform::kNullHandle);
    frame->SetWindow(window);

    // Selected so that both outcomes can be seen: the first request keeps this selection and the
    // second clears it.
    document->SelectionMgr()->Select(12);
    addin->selectedItemKey = 31;
    addin->selectedIsComment = true;
    addin->OnCommand(0, 33024, 0);
    ASSERT_EQ(frame->CommentRequests().size(), 1u);
    EXPECT_EQ(frame->CommentRequests()[0].key, 31);
    // No comment is selected yet, so the request carries the item key alone.
    EXPECT_FALSE(frame->CommentRequests()[0].has_info);
    EXPECT_EQ(document->SelectionMgr()->Selected().size(), 1u);

    // A selected comment brings its settings (0: the open one, here none)
    // and clears the document's selection.
    addin->selectedCommentKey = 0;
    addin->OnCommand(0, 33024, 0);
    ASSERT_EQ(frame->CommentRequests().size(), 2u);
    EXPECT_TRUE(frame->CommentRequests()[1].has_info);
    EXPECT_EQ(frame->CommentRequests()[1].line_weight, 1);
    EXPECT_TRUE(document->SelectionMgr()->Selected().empty());

    // Without a frame window nobody takes it; it is freed all the same
    // (the leak check at exit would say otherwise).
    frame->SetWindow(platform::kNullHandle);
    addin->OnCommand(0, 33024, 0);
    EXPECT_EQ(frame->CommentRequests().size(), 2u);
    // The frame has already let go of the window, so it does not keep a destroyed handle.
    platform::ui::destroy_window(window);
}

} // namespace
