/*
 * The add-in's command states: what the idle update enables and checks
 * with and without a view, what the refresh after a command sets and tells
 * the viewer, the suspended view, the toolbars the states reach, and the
 * markup toolbars made when the frame asks for them.
 */
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/options.h"
#include "platform/ui/controls/controls.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
using addin_test::count_of;

/* Every command of the state table. */
std::vector<int32_t> all_commands()
{
    std::vector<int32_t> ids;
    for (CommandStateTable::Entry const *e = CommandStateTable::Map(); e->id != 0xFFFF; ++e)
        ids.push_back(e->id);
    return ids;
}

class StatesTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        view->GetReviewState().reviewCount = 0;
        calls().clear();
    }

    CommandStateTable &States() { return addin->StateTable(); }
    bool Enabled(int32_t id) { return States().IsEnabled(id); }
    bool Checked(int32_t id) { return States().IsChecked(id); }
    /* Sets every state to value (enabled and checked, or neither), so that
     * a test sees what an update changed. */
    void SetAll(bool value)
    {
        for (int32_t id : all_commands()) {
            States().UIEnable(id, value);
            States().UISetCheck(id, value);
        }
    }
    /* A segment below the model, made empty. */
    TC_Key MakeSegment(char const *name)
    {
        ITolvarManager *manager = CurrentGraphicsManager();
        manager->TC_Open_Segment_By_Key(document->GetModel()->GetModelKey());
        TC_Key key = manager->TC_KOpen_Segment(name);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
};

TEST_F(StatesTest, WithoutAViewTheMarkupToolsAreDisabledAndUnchecked)
{
    frame->SetCurrentView(nullptr);
    SetAll(true);
    EXPECT_EQ(addin->OnIdle(), 0);
    int32_t const disabled[] = {33004, 33001, 33002, 33005, 33083, 33006, 33008, 33017, 33011, 33012, 33018, 33000,
                                33009, 33010, 33077, 33016, 33013, 33014, 33015, 33023, 33025, 33026};
    for (int32_t id : disabled)
        EXPECT_FALSE(Enabled(id)) << id;
    int32_t const unchecked[] = {33006, 33008, 33017, 33011, 33012, 33018, 33000, 33077, 33009, 33010, 33023,
                                 33025, 33026, 33019, 33036, 33199, 33037, 33038, 33179, 33183};
    for (int32_t id : unchecked)
        EXPECT_FALSE(Checked(id)) << id;
    // Not a tablet: the ink commands keep their states.
    EXPECT_TRUE(Enabled(33126));
}

TEST_F(StatesTest, OnATabletTheInkCommandsFollowTheViewsInkInput)
{
    addin->noTablet = false;
    frame->SetCurrentView(nullptr);
    SetAll(true);
    addin->OnIdle();
    for (int32_t id : {33126, 33127, 33128})
        EXPECT_FALSE(Enabled(id)) << id;

    frame->SetCurrentView(view);
    view->SetInkInput(1);
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33126));
    // Erasing and selecting ink need a current review and no pending new
    // comment.
    EXPECT_FALSE(Enabled(33127));
    view->GetReviewState().currentReviewKey = 3;
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33127));
    EXPECT_TRUE(Enabled(33128));
    addin->newCommentPending = true;
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33128));
    addin->newCommentPending = false;
    addin->OnCommand(0, 33127, 0);
    addin->OnIdle();
    EXPECT_TRUE(Checked(33127));
    EXPECT_FALSE(Checked(33126));
    view->SetInkInput(0);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33126));
}

TEST_F(StatesTest, NewCommentNeedsTheOpenCommentToHoldSomething)
{
    ViewReviewState &review = view->GetReviewState();
    review.openCommentKey = -1;
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33005)) << "no open comment";

    TC_Key comment = MakeSegment("comment1-1");
    ASSERT_NE(comment, -1);
    review.openCommentKey = comment;
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33005)) << "empty open comment";

    ITolvarManager *manager = CurrentGraphicsManager();
    manager->TC_Open_Segment_By_Key(comment);
    float const points[] = {0, 0, 0, 1, 1, 0};
    manager->TC_Insert_Polyline(2, points);
    manager->TC_Close_Segment();
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33005)) << "geometry";

    TC_Key other = MakeSegment("comment1-2");
    review.openCommentKey = other;
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33005));
    manager->TC_Open_Segment_By_Key(other);
    manager->TC_KOpen_Segment("Title");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33005)) << "a subsegment";
}

/* The running tool's command is the one checked; the cloud and text
 * variants are told apart by the running operator's flags. */
TEST_F(StatesTest, TheRunningToolIsTheOneChecked)
{
    int32_t const tools[] = {33006, 33008, 33017, 33011, 33012, 33018, 33000, 33077, 33009, 33010,
                             33081, 33183, 33037, 33199};
    struct Case {
        int32_t command;
        int32_t checked; // the only one of tools checked afterwards
    };
    Case const cases[] = {
        {33006, 33006}, {33008, 33008}, {33017, 33017}, {33011, 33011}, {33012, 33012},
        {33018, 33018}, {33000, 33000}, {33077, 33077}, {33009, 33009}, {33010, 33010},
        {33081, 33081}, {33037, 33037}, {33199, 33199},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.command);
        document->GetOperatorMgr()->ClearOperatorStack(false);
        SetCloudVariant(false, false);
        SetTextLeader(false);
        addin->OnCommand(0, c.command, 0);
        addin->OnIdle();
        for (int32_t id : tools)
            EXPECT_EQ(Checked(id), id == c.checked) << id;
    }
    // The image tool needs measuring to be allowed, as does the dimension
    // tool; both stay checkable.
    document->GetOperatorMgr()->ClearOperatorStack(false);
    addin->OnCommand(0, 33183, 0);
    addin->OnIdle();
    EXPECT_TRUE(Checked(33183));
    EXPECT_TRUE(Enabled(33183));
    view->SetNoMeasure(true);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33183));
    EXPECT_FALSE(Enabled(33081));
}

TEST_F(StatesTest, APlainCloudChecksOnlyThePlainCloudCommand)
{
    addin->OnCommand(0, 33018, 0);
    addin->OnCommand(0, 33077, 0);
    addin->OnIdle();
    EXPECT_TRUE(Checked(33077));
    EXPECT_FALSE(Checked(33018));
    EXPECT_FALSE(Checked(33000));
}

TEST_F(StatesTest, TheViewsModeModelAndHooksDecideTheFeatureCommands)
{
    // Nobody answers whether the view can be measured (the Measure tool
    // fills the hook when the add-in starts).
    Hooks().canMeasure = nullptr;
    SetAll(false);
    addin->OnIdle();
    // The drawing tools are always enabled with a view.
    for (int32_t id : {33006, 33008, 33017, 33011, 33012, 33018, 33000, 33077, 33009, 33010})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(33004));
    EXPECT_TRUE(Enabled(33001));
    EXPECT_FALSE(Enabled(33002)) << "no reviews";
    EXPECT_FALSE(Enabled(33016)) << "viewing mode";
    EXPECT_FALSE(Enabled(33037)) << "nobody says the model can be measured";
    EXPECT_FALSE(Enabled(33036)) << "a part: nothing to move";
    EXPECT_FALSE(Enabled(33199));
    EXPECT_TRUE(Enabled(33038)) << "a part with sections allowed";
    EXPECT_FALSE(Checked(33038)) << "no cutting plane";
    EXPECT_TRUE(Enabled(33179));

    view->GetReviewState().reviewCount = 2;
    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    // The Measure tool's own answer, as the add-in installs it: a model
    // that allows measuring, in markup mode, with measuring not switched
    // off on the view.
    InstallHooks();
    ASSERT_NE(Hooks().canMeasure, nullptr);
    document->GetModel()->SetMeasureOkay(true);
    view->SetNoMeasure(true);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33037)) << "measuring switched off on the view";
    view->SetNoMeasure(false);
    document->GetModel()->SetMeasureOkay(false);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33037)) << "the model does not allow measuring";
    document->GetModel()->SetMeasureOkay(true);
    addin_test::add_cutting_plane(view);
    addin->stampTabEnabled = false;
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33002));
    EXPECT_TRUE(Enabled(33016));
    EXPECT_TRUE(Enabled(33037));
    EXPECT_TRUE(Checked(33038));
    EXPECT_FALSE(Enabled(33179));

    document->GetModel()->SetSectioning(false);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33038));
    EXPECT_FALSE(Checked(33038));
}

TEST_F(StatesTest, TheSelectedCommentsCommandsShowItsAcceptedState)
{
    int32_t const commands[] = {33083, 33019, 33023, 33025, 33026};
    addin->selectedCommentKey = -1;
    addin->OnIdle();
    for (int32_t id : commands)
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Checked(33026)) << "nothing selected";

    struct Case {
        int32_t accepted;
        int32_t checked;
    };
    Case const cases[] = {{0, 33026}, {1, 33023}, {2, 33025}};
    addin->selectedCommentKey = 12;
    for (Case const &c : cases) {
        addin->selectedAcceptedState = c.accepted;
        addin->OnIdle();
        for (int32_t id : commands)
            EXPECT_TRUE(Enabled(id)) << id;
        for (int32_t id : {33023, 33025, 33026})
            EXPECT_EQ(Checked(id), id == c.checked) << c.accepted << " " << id;
    }
}

TEST_F(StatesTest, ThePlayerCommandsFollowTheViewOnlyOnTheAnimationTab)
{
    TolvarView *view = frame->GetCurrentView();
    ASSERT_NE(view, nullptr);
    // An animation with a behaviour can play; the view playing it has a
    // behaviour manager.
    auto animations = std::make_unique<NevraAnimationMgr>();
    auto *animation = new NevraAnimation(EString("Spin"));
    animation->AddBehavior(new NevraBehavior(0.0f, 2.0f, -1, 1));
    animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0))->AddAnimation(animation);
    view->SetAnimationMgr(std::move(animations));
    NevraBehaviorManager *player = NevraBehaviorManager::CreateBehaviorManager(view, false, false, false, 0, 0.0f,
                                                                              nullptr);
    view->SetAnimationBhvrManager(player);
    player->Play();
    States().UIEnable(33130, false);
    States().UIEnable(33131, false);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33130)) << "another tab is current";
    EXPECT_FALSE(Enabled(33131));

    ASSERT_TRUE(frame->GetTabHost()->SelectTab(13, 0));
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33130));
    EXPECT_TRUE(Checked(33130));
    EXPECT_TRUE(Enabled(33131));

    // A player that has stopped (played to its end) is not playing: Play
    // is let go and Stop has nothing to stop.
    player->Stop();
    addin->OnIdle();
    EXPECT_TRUE(Enabled(33130));
    EXPECT_FALSE(Checked(33130));
    EXPECT_FALSE(Enabled(33131));

    // Without the player and without a playable animation.
    view->SetAnimationBhvrManager(nullptr);
    view->SetAnimationMgr(nullptr);
    addin->OnIdle();
    EXPECT_FALSE(Enabled(33130));
    EXPECT_FALSE(Checked(33130));
    EXPECT_FALSE(Enabled(33131));
}

TEST_F(StatesTest, TheTabsAreReadAgainWhenTheViewComesOrGoes)
{
    auto hidden_tabs = [&] {
        int n = 0;
        for (TabHost::Entry const &e : frame->GetTabHost()->Tabs())
            n += e.hidden;
        return n;
    };
    addin->OnIdle();
    EXPECT_EQ(hidden_tabs(), 0);
    frame->SetCurrentView(nullptr);
    addin->OnIdle();
    EXPECT_FALSE(addin->viewPresent);
    // The add-in's five tabs need a view; the viewer's two do not.
    EXPECT_EQ(hidden_tabs(), 5);
    frame->SetCurrentView(view);
    addin->OnIdle();
    EXPECT_TRUE(addin->viewPresent);
    // The animation tab stays hidden: the view has no animations.
    EXPECT_EQ(hidden_tabs(), 1);
}

/* Save Markup As needs reviews, the save switch on and no Dimension tool
 * running. */
TEST_F(StatesTest, SaveMarkupAsFollowsReviewsTheSwitchAndTheDimensionTool)
{
    struct Case {
        char const *name;
        int reviews;
        bool save_switch;
        bool dimension;
        bool enabled;
    };
    Case const cases[] = {
        {"reviews", 1, true, false, true},
        {"no reviews", 0, true, false, false},
        {"switch off", 3, false, false, false},
        {"dimension tool", 3, true, true, false},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        document->GetOperatorMgr()->ClearOperatorStack(false);
        if (c.dimension)
            addin->OnCommand(0, 33081, 0);
        view->GetReviewState().reviewCount = c.reviews;
        view->SetEnableSave(false);
        addin->saveMenuEnabled = c.save_switch;
        States().UIEnable(33003, !c.enabled);
        addin->RefreshCommandStates();
        EXPECT_EQ(Enabled(33003), c.enabled);
        EXPECT_EQ(view->GetEnableSave(), c.enabled);
    }
}

TEST_F(StatesTest, AnUnknownReviewCountIsReadFirst)
{
    // Two reviews in the scene, not yet counted.
    MakeSegment("Reviews/Review1");
    MakeSegment("Reviews/Review2");
    view->GetReviewState().reviewCount = -1;
    addin->RefreshCommandStates();
    EXPECT_EQ(view->GetReviewState().reviewCount, 2);
    EXPECT_TRUE(Enabled(33003));
}

TEST_F(StatesTest, TheRefreshSetsTheModeStylesAndExplodeAndTellsTheViewer)
{
    addin->RefreshCommandStates();
    EXPECT_FALSE(Checked(33004));
    for (int32_t id : {33013, 33014, 33015, 33082})
        EXPECT_FALSE(Enabled(id)) << id;

    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    config->SetExploded(true);
    view->SetAnimationMgr(std::move(animations));
    addin->RefreshCommandStates();
    EXPECT_TRUE(Checked(33004));
    for (int32_t id : {33013, 33014, 33015, 33082})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Checked(33082)) << "no explode animation";
    config->MakeExplodeAnimation()->SetExploded(true);
    addin->RefreshCommandStates();
    EXPECT_TRUE(Checked(33082));

    // Each refresh told the viewer once, as the add-in's sender.
    EXPECT_EQ(count_of("refresh"), 3);
    ASSERT_EQ(refreshes.sources.size(), 3u);
    EXPECT_EQ(refreshes.sources[0], &addin->Sender());

    // Without a view: the style and explode commands go, nobody is told.
    frame->SetCurrentView(nullptr);
    States().UISetCheck(33082, true);
    addin->RefreshCommandStates();
    for (int32_t id : {33013, 33014, 33015, 33082})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Checked(33082));
    EXPECT_EQ(count_of("refresh"), 3);
}

/* A toolbar control showing some of the add-in's commands, registered
 * with the state table. */
class ToolbarStatesTest : public StatesTest {
protected:
    void SetUp() override
    {
        StatesTest::SetUp();
        platform::ui::init_controls();
        platform::ui::CreateParams params;
        params.class_name = platform::ui::kClassToolbar;
        toolbar = platform::ui::create_window(params);
        ASSERT_NE(toolbar, platform::kNullHandle);
        std::vector<platform::ui::ToolbarButton> buttons(3);
        int32_t const ids[] = {33006, 33005, 33004};
        for (size_t i = 0; i < 3; ++i)
            buttons[i].command = ids[i];
        platform::ui::send_message(toolbar, platform::ui::kToolbarAddButtons, buttons.size(),
                                   reinterpret_cast<intptr_t>(buttons.data()));
        States().RegisterToolbar(toolbar);
    }
    void TearDown() override
    {
        States().UnregisterToolbar(toolbar);
        platform::ui::destroy_window(toolbar);
        StatesTest::TearDown();
    }
    intptr_t ButtonEnabled(int32_t id)
    {
        return platform::ui::send_message(toolbar, platform::ui::kToolbarIsButtonEnabled, id, 0);
    }
    intptr_t ButtonChecked(int32_t id)
    {
        return platform::ui::send_message(toolbar, platform::ui::kToolbarIsButtonChecked, id, 0);
    }

    platform::Handle toolbar = platform::kNullHandle;
};

TEST_F(ToolbarStatesTest, IdleAndRefreshReachTheToolbars)
{
    addin->OnCommand(0, 33006, 0);
    addin->OnIdle();
    EXPECT_EQ(ButtonEnabled(33006), 1);
    EXPECT_EQ(ButtonChecked(33006), 1);
    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    addin->RefreshCommandStates();
    EXPECT_EQ(ButtonChecked(33004), 1);

    frame->SetCurrentView(nullptr);
    addin->OnIdle();
    EXPECT_EQ(ButtonEnabled(33006), 0);
    EXPECT_EQ(ButtonChecked(33006), 0);
    EXPECT_EQ(ButtonEnabled(33004), 0);
}

/* While the viewer has the view suspended, the idle update leaves the
 * states alone; the refresh still updates the toolbars and tells the
 * viewer. */
TEST_F(ToolbarStatesTest, ASuspendedViewKeepsItsStatesButTheRefreshStillReports)
{
    addin->OnIdle();
    ASSERT_FALSE(Checked(33006));
    ASSERT_TRUE(Enabled(33005));
    view->SetSuspended(true);
    addin->OnCommand(0, 33006, 0); // the line tool runs now
    addin->selectedCommentKey = 5;
    view->GetReviewState().openCommentKey = MakeSegment("comment1-1");
    addin->OnIdle();
    EXPECT_FALSE(Checked(33006));
    EXPECT_FALSE(Enabled(33083));
    EXPECT_TRUE(Enabled(33005));

    // Refresh: its own states stay too, but what changed meanwhile reaches
    // the toolbar, and the viewer hears of it.
    view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    States().UISetCheck(33005, true);
    calls().clear();
    addin->RefreshCommandStates();
    EXPECT_FALSE(Checked(33004));
    EXPECT_EQ(ButtonChecked(33005), 1);
    EXPECT_EQ(count_of("refresh"), 1);

    view->SetSuspended(false);
    addin->OnIdle();
    EXPECT_TRUE(Checked(33006));
    EXPECT_EQ(ButtonChecked(33006), 1);
    EXPECT_FALSE(Enabled(33005));
}

/* The button texts a recorded toolbar was given, split at their zeros. */
std::vector<std::string> texts_of(std::string const &list)
{
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == '\0') {
            texts.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return texts;
}

TEST_F(StatesTest, TheMarkupToolbarsAreMadeOnTheFrameAndTheViewersTabs)
{
    TabHost *host = frame->GetTabHost();
    // The viewer's tabs have their windows, as the side panel made them.
    platform::Handle tab4 = platform::kNullHandle, tab2 = platform::kNullHandle;
    for (TabHost::Entry const &e : host->Tabs()) {
        if (e.tab->GetTabType() == 4)
            tab4 = e.tab->CreateTabWindow(platform::kNullHandle, platform::Rect{0, 0, 100, 300}, EString("4"), 0);
        if (e.tab->GetTabType() == 2)
            tab2 = e.tab->CreateTabWindow(platform::kNullHandle, platform::Rect{0, 0, 100, 300}, EString("2"), 0);
    }
    ASSERT_NE(tab4, platform::kNullHandle);
    ASSERT_NE(tab2, platform::kNullHandle);
    size_t const before = frame->Registrations().size();
    addin->StateTable().UIUpdateToolBar();

    addin->CreateMarkupToolbars();

    using C = ViewerFrame::Call;
    std::vector<ViewerFrame::Registration> made(frame->Registrations().begin() + static_cast<ptrdiff_t>(before),
                                                frame->Registrations().end());
    ASSERT_EQ(made.size(), 7u);
    EXPECT_EQ(made[0].call, C::CreateToolbar);
    EXPECT_EQ(made[0].id, 300);
    EXPECT_EQ(made[0].parent, platform::kNullHandle);
    EXPECT_EQ(made[0].table, &addin->StateTable());
    EXPECT_EQ(made[0].addin, addin);
    EXPECT_EQ(made[0].window, addin->markupToolbar);
    std::vector<std::string> const markup_texts = texts_of(made[0].group);
    ASSERT_EQ(markup_texts.size(), 19u);
    EXPECT_EQ(markup_texts.front(), "Markup");
    EXPECT_EQ(markup_texts[3], "Line");
    EXPECT_EQ(markup_texts.back(), "Save");
    // The tab toolbar goes on tab 4, then tab 2, each in the tab's window.
    platform::Handle const parents[] = {tab4, tab2};
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(made[i].call, C::CreateToolbar);
        EXPECT_EQ(made[i].id, 427);
        EXPECT_EQ(made[i].parent, parents[i - 1]);
        EXPECT_EQ(texts_of(made[i].group), (std::vector<std::string>{"New", "Text", "Line", "Save"}));
    }
    EXPECT_EQ(host->AttachedToolbars(4), std::vector<platform::Handle>{made[1].window});
    EXPECT_EQ(host->AttachedToolbars(2), std::vector<platform::Handle>{made[2].window});
    int32_t const panes[] = {463, 461, 447, 414};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(made[3 + i].call, C::AddPaneToolbar);
        EXPECT_EQ(made[3 + i].id, panes[i]);
    }
    // Every toolbar command is sent again at the next update; not the ink
    // commands (not a tablet), nor the commands no toolbar shows.
    struct Pending {
        int32_t id;
        uint16_t kinds; // menu item 1, toolbar button 8
    };
    Pending const pending[] = {{33036, 9}, {33006, 9}, {33003, 9}, {33086, 9}, {33129, 8}, {33136, 8}};
    for (Pending const &p : pending)
        EXPECT_EQ(addin->StateTable().PendingKinds(p.id), p.kinds) << p.id;
    EXPECT_EQ(addin->StateTable().PendingKinds(33126), 0);
    EXPECT_EQ(addin->StateTable().PendingKinds(33113), 0);

    // Another request makes another set.
    addin->CreateMarkupToolbars();
    EXPECT_NE(addin->markupToolbar, made[0].window);
    EXPECT_EQ(host->AttachedToolbars(4).size(), 2u);
}

TEST_F(StatesTest, ShowingTheMarkupToolbarFollowsTheViewersOption)
{
    addin->CreateMarkupToolbars();
    bool const option = NevraOptions::ShowAdViewToolbarToolBar();
    addin->ShowMarkupToolbar(true);
    ViewerFrame::Registration const &shown = frame->Registrations().back();
    EXPECT_EQ(shown.call, ViewerFrame::Call::ShowToolbar);
    EXPECT_EQ(shown.window, addin->markupToolbar);
    EXPECT_EQ(shown.show, option);
    addin->ShowMarkupToolbar(false);
    EXPECT_FALSE(frame->Registrations().back().show);
    // The tabs were read again: without a view the add-in's are hidden.
    frame->SetCurrentView(nullptr);
    addin->ShowMarkupToolbar(true);
    int hidden = 0;
    for (TabHost::Entry const &e : frame->GetTabHost()->Tabs())
        hidden += e.hidden;
    EXPECT_EQ(hidden, 5);
}

} // namespace
