// Tests of the headless frame (registrations recorded in call order,
// toolbars, command ids, the lock wish) and of the side-panel tab host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/frame.h"
#include "platform/ui/ui.h"

namespace {

// Drives a tab host and a viewer frame without a desktop and checks what they record. TestTab
// stands in for a real side panel tab: its callbacks append lines to a log the fixture owns, so a
// test can check both which tabs were told and in what order. The available flag is the input that
// re-reading the tabs reacts to. The frame tests make registrations first and then read them back
// by index from the recorded list, so the order of the calls in a test is part of what it checks.
struct TestTab : SidePanelTab {
    TestTab(int32_t type, std::string n, std::vector<std::string> *l)
        : SidePanelTab(type), name(std::move(n)), log(l) {}
    EString GetTitle() override { return EString(name.c_str()); }
    platform::Handle GetBitmapA() override { return 0; }
    platform::Handle GetBitmapB() override { return 0; }
    platform::Handle CreateTabWindow(platform::Handle, platform::Rect, EString const &,
                                     uint32_t) override { return 0; }
    void OnActivate(bool active) override { log->push_back(name + (active ? " on" : " off")); }
    bool IsAvailable() override { return available; }
    platform::Handle GetWindow() override { return 0; }
    void Refresh(int how) override { log->push_back(name + " refresh " + std::to_string(how)); }
    std::string name;
    std::vector<std::string> *log;
    bool available = true;
};

class TabHostTest : public ::testing::Test {
protected:
    // Declared before the tabs because they keep its address, and the host comes last. Members are
    // destroyed in reverse, so the host goes first, then the tabs, then the log they write to.
    std::vector<std::string> log;
    TestTab review{12, "review", &log}, measure{11, "measure", &log},
        stamp{15, "stamp", &log};
    TabHost host;

    std::vector<std::pair<std::string, bool>> shown() const {
        std::vector<std::pair<std::string, bool>> out;
        // The cast holds only because the fixture's host starts empty and the tests here add
        // nothing but TestTab objects. A host taken from a ViewerFrame already has tabs of other
        // types.
        for (TabHost::Entry const &e : host.Tabs())
            out.emplace_back(static_cast<TestTab *>(e.tab)->name, e.hidden);
        return out;
    }
};

TEST_F(TabHostTest, KeepsTabsInOrderWithTheirHiddenFlags)
{
    host.AddTab(&review, 0);
    host.AddTab(&measure, 0);
    // A nonzero second argument adds the tab hidden; it still takes its place in the list.
    host.AddTab(&stamp, 1);
    host.AddTab(&review, 0); // again: ignored
    host.AddTab(nullptr, 0);
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, bool>>{
                           {"review", false}, {"measure", false}, {"stamp", true}}));
    // Adding tabs makes none of them current; that takes a SelectTab call.
    EXPECT_EQ(host.GetCurrentTab(), nullptr);
}

TEST_F(TabHostTest, SelectsByTabTypeAndTellsBothTabs)
{
    host.AddTab(&review, 0);
    host.AddTab(&measure, 0);
    host.AddTab(&stamp, 1);
    // Nothing was current before, so this logs only "measure on". The next call logs "measure off"
    // before "review on": the old tab hears first.
    EXPECT_TRUE(host.SelectTab(11, 0));
    EXPECT_TRUE(host.SelectTab(12, 0));
    EXPECT_TRUE(host.SelectTab(12, 0)); // current already: nobody is told
    EXPECT_FALSE(host.SelectTab(15, 0)) << "a hidden tab is not shown";
    EXPECT_FALSE(host.SelectTab(4, 0)) << "no such tab";
    // The two refused selections left the current tab alone and, as the log shows, told nobody.
    EXPECT_EQ(host.GetCurrentTab(), &review);
    EXPECT_EQ(log, (std::vector<std::string>{"measure on", "measure off", "review on"}));
}

TEST_F(TabHostTest, ReReadingFollowsAvailabilityAndMovesAwayFromAHiddenCurrentTab)
{
    host.AddTab(&review, 0);
    host.AddTab(&measure, 0);
    host.AddTab(&stamp, 1);
    ASSERT_TRUE(host.SelectTab(12, 0));
    // Drops the "review on" line from the set-up, so the log below holds only what re-reading
    // causes.
    log.clear();

    review.available = false;
    host.ReReadTabs(0);
    // Hidden flags are worked out afresh from IsAvailable. That is why stamp, added as hidden but
    // available by default, is now shown, while review turns hidden. The current tab was review,
    // so the choice moves to measure, the first tab still shown.
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, bool>>{
                           {"review", true}, {"measure", false}, {"stamp", false}}));
    EXPECT_EQ(host.GetCurrentTab(), &measure);
    EXPECT_EQ(log, (std::vector<std::string>{"review off", "measure on"}));

    log.clear();
    host.ReReadTabs(1);
    // The value 1 is passed on to Refresh of the shown tabs; review is hidden and gets no call.
    // The earlier pass with 0 logged no refresh at all.
    EXPECT_EQ(log, (std::vector<std::string>{"measure refresh 1", "stamp refresh 1"}));

    // With no tab left to move to, the current tab becomes null and only the "off" line is logged.
    measure.available = stamp.available = false;
    log.clear();
    host.ReReadTabs(0);
    EXPECT_EQ(host.GetCurrentTab(), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"measure off"});
}

TEST(ViewerFrameTest, RecordsTheAddInRegistrationsInCallOrder)
{
    ViewerFrame frame;
    ViewerAddIn addin;
    auto *info = reinterpret_cast<AddInInfo *>(&addin); // any address: recorded only
    auto *table = reinterpret_cast<ViewerUpdateUI *>(&frame); // any address: recorded only
    const platform::ModuleHandle res = 7;

    frame.RegisterAddIn(info, EString("Markup"));
    frame.AddCommand(&addin, res, EString("Open"), 33003, EString("Review"), 3, 1, table);
    frame.AddSeparator(&addin, res, EString("Review"), 5, 1, table);
    frame.AddBitmapButton(&addin, 301, res, EString("Review"), 9, 1, table);
    frame.CloseCommandStates(table);
    frame.RegisterCommandId(&addin, 33113, res);
    frame.RegisterCommandRange(&addin, 40000, 40100, res);
    frame.AddPaneToolbar(&addin, 463, res);

    using C = ViewerFrame::Call;
    auto const &r = frame.Registrations();
    // Must stop the test on a mismatch: the loop below indexes an array of eight calls by the size
    // of this list, and the later checks read up to r[7].
    ASSERT_EQ(r.size(), 8u);
    const C calls[] = {C::RegisterAddIn, C::AddCommand, C::AddSeparator,
                       C::AddBitmapButton, C::CloseCommandStates, C::RegisterCommandId,
                       C::RegisterCommandRange, C::AddPaneToolbar};
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].call, calls[i]) << i;
    EXPECT_EQ(r[0].info, info);
    EXPECT_EQ(r[0].text, "Markup");
    EXPECT_EQ(r[1].addin, &addin);
    EXPECT_EQ(r[1].text, "Open");
    EXPECT_EQ(r[1].id, 33003);
    EXPECT_EQ(r[1].group, "Review");
    EXPECT_EQ(r[1].position, 3);
    EXPECT_EQ(r[1].flag, 1);
    EXPECT_EQ(r[1].instance, res);
    EXPECT_EQ(r[1].table, table);
    EXPECT_EQ(r[2].position, 5);
    EXPECT_EQ(r[3].id, 301);
    EXPECT_EQ(r[3].position, 9);
    EXPECT_EQ(r[4].table, table);
    EXPECT_EQ(r[5].id, 33113);
    EXPECT_EQ(r[6].id, 40000);
    EXPECT_EQ(r[6].last, 40100);
    EXPECT_EQ(r[7].id, 463);
}

TEST(ViewerFrameTest, GivesRegisteredCommandsFrameIdsOfTheirOwn)
{
    ViewerFrame frame;
    ViewerAddIn one, two;
    frame.AddCommand(&one, 1, EString("a"), 33003, EString("g"), 0, 1, nullptr);
    frame.RegisterCommandId(&one, 33113, 1);
    // Both ends belong to the range, so 40000 to 40002 maps three ids; 40003 below is the first
    // one outside and answers 0.
    frame.RegisterCommandRange(&one, 40000, 40002, 1);
    // The same command number as the first add-in's, to show that a frame id depends on the add-in
    // as well as on the number.
    frame.RegisterCommandId(&two, 33113, 2);
    frame.RegisterCommandRange(&two, 5, 1, 2); // reversed: maps nothing

    std::vector<int32_t> ids;
    for (int32_t id : {33003, 33113, 40000, 40001, 40002})
        ids.push_back(frame.FrameCommandId(&one, id));
    ids.push_back(frame.FrameCommandId(&two, 33113));
    // Zero is the answer for an unmapped command, so it must not appear here. The inner loop
    // compares each id with those before it, which covers every pair of the six.
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]) << i << " " << j;
    }
    EXPECT_EQ(frame.FrameCommandId(&one, 33003), ids[0]) << "stable";
    EXPECT_EQ(frame.FrameCommandId(&one, 40003), 0);
    EXPECT_EQ(frame.FrameCommandId(&two, 5), 0);
    EXPECT_EQ(frame.FrameCommandId(nullptr, 33003), 0);
}

TEST(ViewerFrameTest, ToolbarsGetDistinctHandlesAndRememberTheirVisibility)
{
    ViewerFrame frame;
    ViewerAddIn addin;
    // Static so that the lambda can read it without a capture. It is false while the first toolbar
    // is made and true for the second.
    static bool visible = false;
    auto ask = [] { return visible; };
    platform::Handle a = frame.CreateToolbar(&addin, 300, 1, ask, 0, 0, 0, EString(""),
                                             EString("x\ny"), nullptr, 0);
    visible = true;
    platform::Handle b = frame.CreateToolbar(&addin, 427, 1, ask, 0, 0, 0, EString(""),
                                             EString(""), nullptr, 0);
    ASSERT_NE(a, platform::kNullHandle);
    ASSERT_NE(b, platform::kNullHandle);
    EXPECT_NE(a, b);
    // Both calls reverse the state the toolbar was made with, so the flags checked below must come
    // from ShowToolbar and not from the visibility function.
    frame.ShowToolbar(a, true);
    frame.ShowToolbar(b, false);
    auto const &bars = frame.Toolbars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].resource_id, 300);
    EXPECT_TRUE(bars[0].visible);
    EXPECT_FALSE(bars[1].visible);
    // Two creations and two ShowToolbar calls, in that order, so index 2 is the call that showed
    // the first toolbar.
    ASSERT_EQ(frame.Registrations().size(), 4u);
    EXPECT_EQ(frame.Registrations()[0].group, "x\ny");
    EXPECT_FALSE(frame.Registrations()[0].show) << "made hidden";
    EXPECT_EQ(frame.Registrations()[2].call, ViewerFrame::Call::ShowToolbar);
    EXPECT_EQ(frame.Registrations()[2].window, a);
}

TEST(ViewerFrameTest, AToolbarKeepsEveryButtonTextAndItsParent)
{
    ViewerFrame frame;
    ViewerAddIn addin;
    // The length is given because the text has zero bytes inside: 3 + 1 + 4 + 1 + 4 = 13. Without
    // it the string would end after "New".
    std::string const list("New\0Text\0Save", 13);
    EString texts("New|Text|Save");
    // Indexes 3 and 8 are where the bars stand after "New" and "Text". Turning them into zeros
    // afterwards gives the EString the same 13 bytes as the list above.
    texts.SetAt(3, 0);
    texts.SetAt(8, 0);
    frame.CreateToolbar(&addin, 427, 1, nullptr, 0, 0, 0, EString(""), texts, nullptr, 77);
    ASSERT_EQ(frame.Registrations().size(), 1u);
    EXPECT_EQ(frame.Registrations()[0].group, list);
    EXPECT_EQ(frame.Registrations()[0].parent, 77u);
    EXPECT_TRUE(frame.Registrations()[0].show) << "no visibility function: shown";
}

/* The frame starts with the viewer's own tabs 2 and 4; toolbars attach to
 * a tab by its type, and a tab's window is asked for by its type. */
TEST(ViewerFrameTest, TheViewersOwnTabsTakeToolbarsAndAnswerTheirWindows)
{
    // Chosen before anything else because this test makes a real window through the tab and reads
    // its style back.
    platform::ui::select_backend(platform::ui::Backend::Headless);
    ViewerFrame frame;
    TabHost *host = frame.GetTabHost();
    ASSERT_EQ(host->Tabs().size(), 2u);
    EXPECT_EQ(host->Tabs()[0].tab->GetTabType(), 2);
    EXPECT_EQ(host->Tabs()[1].tab->GetTabType(), 4);
    EXPECT_TRUE(host->Tabs()[0].tab->IsAvailable());
    EXPECT_EQ(host->GetCurrentTab(), nullptr);
    EXPECT_TRUE(host->SelectTab(4, 0));

    // No window until the tab made one.
    EXPECT_EQ(host->GetTabWindow(4), platform::kNullHandle);
    SidePanelTab *four = host->Tabs()[1].tab;
    platform::Handle window = four->CreateTabWindow(platform::kNullHandle, platform::Rect{0, 0, 80, 90}, EString("x"), 0);
    ASSERT_NE(window, platform::kNullHandle);
    EXPECT_EQ(host->GetTabWindow(4), window);
    // The caller passed 0 as the last argument, so these style bits do not come from it.
    EXPECT_EQ(platform::ui::get_window_style(window), 0x56000000u);
    EXPECT_EQ(host->GetTabWindow(2), platform::kNullHandle);
    EXPECT_EQ(host->GetTabWindow(9), platform::kNullHandle) << "no such tab";

    // The handles are made-up values with no window behind them; attaching only has to keep them,
    // in the order given and separately for each tab type.
    EXPECT_TRUE(host->AttachToolbar(4, 0xFFFFFF01u));
    EXPECT_TRUE(host->AttachToolbar(2, 0xFFFFFF02u));
    EXPECT_TRUE(host->AttachToolbar(4, 0xFFFFFF03u));
    EXPECT_TRUE(host->AttachToolbar(4, 0xFFFFFF01u)) << "again: kept once";
    EXPECT_FALSE(host->AttachToolbar(9, 0xFFFFFF04u)) << "no such tab";
    EXPECT_FALSE(host->AttachToolbar(2, platform::kNullHandle));
    EXPECT_EQ(host->AttachedToolbars(4), (std::vector<platform::Handle>{0xFFFFFF01u, 0xFFFFFF03u}));
    EXPECT_EQ(host->AttachedToolbars(2), (std::vector<platform::Handle>{0xFFFFFF02u}));
    EXPECT_TRUE(host->AttachedToolbars(9).empty());
}

TEST(ViewerFrameTest, AnswersItsWindowViewLockWishTabHostAndNoTabletPopup)
{
    ViewerFrame frame(42);
    EXPECT_EQ(frame.GetWindow(), 42u);
    EXPECT_EQ(frame.GetCurrentView(), nullptr);
    EXPECT_FALSE(frame.GetGraphicsLocking());
    frame.SetGraphicsLocking(true);
    EXPECT_TRUE(frame.GetGraphicsLocking());
    EXPECT_NE(frame.GetTabHost(), nullptr);
    EXPECT_EQ(frame.GetTabHost(), frame.GetTabHost());
    EXPECT_EQ(frame.GetTabletInputPopup(), nullptr);
}

} // namespace

TEST(TabHostRemoveTest, ARemovedTabLeavesTheHostAndIsNoLongerCurrent)
{
    // IsAvailable, OnActivate and Refresh are left out, so this tab runs on the base class's own
    // versions of them.
    struct Tab : SidePanelTab {
        explicit Tab(int32_t type) : SidePanelTab(type) {}
        EString GetTitle() override { return EString(); }
        platform::Handle GetBitmapA() override { return platform::kNullHandle; }
        platform::Handle GetBitmapB() override { return platform::kNullHandle; }
        platform::Handle CreateTabWindow(platform::Handle, platform::Rect, EString const &, uint32_t) override
        {
            return platform::kNullHandle;
        }
        platform::Handle GetWindow() override { return platform::kNullHandle; }
    };
    Tab a(12), b(11);
    TabHost host;
    host.AddTab(&a, 0);
    host.AddTab(&b, 0);
    ASSERT_TRUE(host.SelectTab(11, 0));
    host.RemoveTab(&b);
    ASSERT_EQ(host.Tabs().size(), 1u);
    EXPECT_EQ(host.Tabs()[0].tab, &a);
    // Removing the current tab leaves none current, although the other tab is still there. This
    // differs from re-reading, which moves on to a shown tab.
    EXPECT_EQ(host.GetCurrentTab(), nullptr);
    EXPECT_FALSE(host.SelectTab(11, 0));
    host.RemoveTab(&b); // not there: nothing
    EXPECT_EQ(host.Tabs().size(), 1u);
}

TEST(TabHostCallsTest, NotesSelectingAndRereadingWithTheirValues)
{
    TabHost host;
    host.SelectTab(10, 0); // no such tab: noted all the same
    host.ReReadTabs(1);
    host.SelectTab(4, 1);
    auto const &calls = host.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // In a noted call, operation 1 is a selection, with the tab type in first and the other
    // argument in second. Operation 5 is a re-reading, with its value in first.
    EXPECT_EQ(calls[0].operation, 1);
    EXPECT_EQ(calls[0].first, 10);
    EXPECT_EQ(calls[0].second, 0);
    EXPECT_EQ(calls[1].operation, 5);
    EXPECT_EQ(calls[1].first, 1);
    EXPECT_EQ(calls[2].operation, 1);
    EXPECT_EQ(calls[2].first, 4);
    EXPECT_EQ(calls[2].second, 1);
    host.ClearCalls();
    EXPECT_TRUE(host.Calls().empty());
}
