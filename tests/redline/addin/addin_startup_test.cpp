/*
 * The add-in object's start-up: what it registers with the frame, in
 * order; the tabs it puts on the tab host; how the library finds the
 * object again; and its description's answers.
 */
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using Call = ViewerFrame::Call;

// One expected registration. The numbers are compared every time, so a 0 there is a real
// expectation; only the two strings can opt out, by being null.
struct Expected {
    Call call;
    int32_t id;
    int32_t last;
    int32_t position;
    char const *text;  // label (commands), null when not compared
    char const *group; // group name, null when not compared
};

// Builds the whole expected sequence first and then compares it entry by entry, so a registration
// that is added, dropped or moved fails the test.
TEST_F(AddInTest, StartUpRegistersCommandsBitmapAndIdsInTheFramesOrder)
{
    // Positions count within a group: "Markup Tools" runs from 0 to 5 and goes on at 9 and 10,
    // while "Markup" has its one command at 3.
    std::vector<Expected> expected = {
        {Call::RegisterAddIn, 0, 0, 0, "Markup", nullptr},
        {Call::AddCommand, 33003, 0, 3, "Save Markup As...", "Markup"},
        {Call::AddCommand, 33199, 0, 0, "Move Component", "Markup Tools"},
        {Call::AddCommand, 33037, 0, 1, "Measure", "Markup Tools"},
        {Call::AddCommand, 33038, 0, 2, "Cross Section", "Markup Tools"},
        {Call::AddCommand, 33179, 0, 3, "Stamps", "Markup Tools"},
        {Call::AddCommand, 33082, 0, 4, "Explode", "Markup Tools"},
        {Call::AddSeparator, 0, 0, 5, nullptr, "Markup Tools"},
        {Call::AddBitmapButton, 301, 0, 9, nullptr, "Markup Tools"},
        {Call::AddSeparator, 0, 0, 10, nullptr, "Markup Tools"},
        {Call::CloseCommandStates, 0, 0, 0, nullptr, nullptr},
    };
    // Ids registered without label, group or position. 33082 stands here although it was also
    // added as a command above, so it is expected twice in the sequence.
    for (int32_t id : {33113, 33022, 33026, 33023, 33025, 33019, 33020, 33055, 33039, 33040, 33041, 33042, 33043, 33044,
                       33116, 33099, 33119, 33054, 33082, 33024, 33132, 33133, 33120, 33122, 33124, 33123, 33125, 33200})
        expected.push_back({Call::RegisterCommandId, id, 0, 0, nullptr, nullptr});
    // For a range, the id is its first command and the last field its end.
    expected.push_back({Call::RegisterCommandRange, 40000, 40100, 0, nullptr, nullptr});
    expected.push_back({Call::RegisterCommandRange, 40200, 40300, 0, nullptr, nullptr});
    for (int32_t id : {33129, 33130, 33131, 33134, 33135, 33136})
        expected.push_back({Call::RegisterCommandId, id, 0, 0, nullptr, nullptr});

    std::vector<ViewerFrame::Registration> const &got = frame->Registrations();
    // The loop indexes both lists together, so a different length must stop the test here. The
    // total is 11 + 28 + 2 + 6 = 47.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("registration " + std::to_string(i));
        Expected const &e = expected[i];
        ViewerFrame::Registration const &r = got[i];
        EXPECT_EQ(r.call, e.call);
        EXPECT_EQ(r.id, e.id);
        EXPECT_EQ(r.last, e.last);
        EXPECT_EQ(r.position, e.position);
        if (e.text) {
            EXPECT_EQ(r.text, e.text);
        }
        if (e.group) {
            EXPECT_EQ(r.group, e.group);
        }
        // These two calls are left out of the check on the add-in pointer; the first is checked
        // through its description after the loop.
        if (r.call != Call::RegisterAddIn && r.call != Call::CloseCommandStates) {
            // The cast picks the ViewerAddIn base, whose address may differ from that of the
            // AddInInfo base compared further down.
            EXPECT_EQ(r.addin, static_cast<ViewerAddIn *>(addin));
        }
        if (r.call == Call::AddCommand || r.call == Call::AddSeparator || r.call == Call::AddBitmapButton ||
            r.call == Call::CloseCommandStates) {
            EXPECT_EQ(r.table, &addin->StateTable());
        }
    }
    EXPECT_EQ(got[0].info, static_cast<AddInInfo *>(addin));
    // Every command the frame will pass back got a frame number of its own.
    EXPECT_NE(frame->FrameCommandId(addin, 33003), 0);
    // 40250 was never registered singly; it gets its number from lying in the range 40200 to
    // 40300. 33004 was not registered at all and answers 0.
    EXPECT_NE(frame->FrameCommandId(addin, 40250), 0);
    EXPECT_EQ(frame->FrameCommandId(addin, 33004), 0);
}

TEST_F(AddInTest, TheFiveTabsGoToTheHostInOrderWithTheirTypesTitlesAndBitmaps)
{
    struct Tab {
        int32_t type;
        char const *title;
    };
    Tab const expected[] = {{12, "Reviews"}, {11, "Measure"}, {10, "Cross Section"}, {13, "Animations"}, {15, "Stamps"}};
    // The add-in's tabs follow the viewer's own two.
    std::vector<TabHost::Entry> const &all = frame->GetTabHost()->Tabs();
    // Two viewer tabs plus five of the add-in; asserted because the copy below skips two entries
    // and the loop then reads five.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0].tab->GetTabType(), 2);
    EXPECT_EQ(all[1].tab->GetTabType(), 4);
    std::vector<TabHost::Entry> const tabs(all.begin() + 2, all.end());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(tabs[i].tab->GetTabType(), expected[i].type);
        EXPECT_FALSE(tabs[i].hidden);
        EXPECT_STREQ(tabs[i].tab->GetTitle().GetAsUTF8(), expected[i].title);
        EXPECT_NE(tabs[i].tab->GetBitmapA(), platform::kNullHandle);
        EXPECT_NE(tabs[i].tab->GetBitmapB(), platform::kNullHandle);
        // The two bitmaps must be separate handles, not one handed out twice.
        EXPECT_NE(tabs[i].tab->GetBitmapA(), tabs[i].tab->GetBitmapB());
    }
    EXPECT_EQ(tabs[0].tab, addin->GetReviewTreeTab());
    EXPECT_EQ(tabs[4].tab, addin->GetStampTab());
}

TEST_F(AddInTest, CurrentAddinAnswersTheObjectTheEntryReturned)
{
    EXPECT_EQ(CurrentAddin(), addin);
    EXPECT_EQ(OwnModuleHandle(), module);
    // Once the registry no longer holds it, there is none.
    context->GetAddInRegistry()->ReleaseAll();
    // The fixture's pointer must not be used once the registry has released the object, so it is
    // cleared at once.
    addin = nullptr;
    EXPECT_EQ(CurrentAddin(), nullptr);
}

TEST_F(AddInTest, ReleasingTheAddInTakesItsTabsOffTheHostAndUnsubscribes)
{
    ViewerEventSource *source = context->GetEventSource();
    // The counts of 1 before the release give the zeros afterwards their meaning: the
    // subscriptions existed and were taken back.
    EXPECT_EQ(source->SubscriberCount(145), 1u);
    EXPECT_EQ(source->SubscriberCount(2007), 1u);
    context->GetAddInRegistry()->ReleaseAll();
    addin = nullptr;
    // Only the viewer's own tabs are left.
    std::vector<TabHost::Entry> const &left = frame->GetTabHost()->Tabs();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].tab->GetTabType(), 2);
    EXPECT_EQ(left[1].tab->GetTabType(), 4);
    EXPECT_EQ(source->SubscriberCount(145), 0u);
    EXPECT_EQ(source->SubscriberCount(110), 0u);
    EXPECT_EQ(source->SubscriberCount(2007), 0u);
}

// The menu name is empty in both states tried here, with no view and with a part open.
TEST_F(AddInTest, TheDescriptionNamesTheAddInAndOffersItsMenuOnlyForAssemblies)
{
    EXPECT_STREQ(addin->GetAddInName().GetAsUTF8(), "Redline AddIn");
    EXPECT_TRUE(addin->GetDocumentMenuName().IsEmpty()); // no view
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    // The sample document is a part.
    EXPECT_TRUE(addin->GetDocumentMenuName().IsEmpty());
    // Starts as false so that a true can only have come from the call.
    bool accepts = false;
    addin->AcceptsDocument(0, 0, 0, &accepts);
    EXPECT_TRUE(accepts);
    EXPECT_FALSE(addin->ImportFile(nullptr, EString("x.xml")));
}

// The same four tabs are asked before and after opening, so the open view is the only difference
// between the two answers. The animation tab is asked separately because it also needs animations
// in the document.
TEST_F(AddInTest, TabsAreAvailableWithAViewAndTheStampTabWhileNotHidden)
{
    RedlineTab *tabs[] = {addin->GetReviewTreeTab(), addin->GetMeasureTab(),
                          addin->GetCrossSectionTab(), addin->GetStampTab()};
    for (RedlineTab *tab : tabs)
        EXPECT_FALSE(tab->IsAvailable()) << tab->GetTabType();
    ASSERT_NE(Open(), nullptr);
    for (RedlineTab *tab : tabs)
        EXPECT_TRUE(tab->IsAvailable()) << tab->GetTabType();
    // No animations in the sample document.
    EXPECT_FALSE(addin->GetAnimationTab()->IsAvailable());
    // The view stays open, so hiding alone must make the tab unavailable.
    addin->GetStampTab()->SetHidden(true);
    EXPECT_FALSE(addin->GetStampTab()->IsAvailable());
}

TEST_F(AddInTest, ATabWindowWithStyleZeroIsAVisibleClippingChild)
{
    platform::ui::WindowClass cls;
    cls.name = "AddInTestParent";
    cls.proc = platform::ui::default_window_proc;
    platform::ui::register_class(cls);
    platform::ui::CreateParams params;
    params.class_name = "AddInTestParent";
    params.width = 300;
    params.height = 400;
    platform::Handle parent = platform::ui::create_window(params);
    ASSERT_NE(parent, platform::kNullHandle);
    RedlineTab *tab = addin->GetMeasureTab();
    // The rectangle is left, top, right, bottom, so this window is 200 wide and 300 high. The
    // final 0 asks for the default style.
    platform::Handle window = tab->CreateTabWindow(parent, platform::Rect{10, 20, 210, 320}, EString("Measure"), 0);
    ASSERT_NE(window, platform::kNullHandle);
    EXPECT_EQ(tab->GetWindow(), window);
    uint32_t const style = platform::ui::get_window_style(window);
    // This check requires the four bits of 0x56000000 to be set; the next one also rules out any
    // further bits.
    EXPECT_EQ(style & 0x56000000u, 0x56000000u);
    EXPECT_EQ(style, platform::ui::kStyleChild | platform::ui::kStyleVisible | platform::ui::kStyleClipSiblings |
                         platform::ui::kStyleClipChildren);
    // A style given is taken as it is.
    platform::Handle hidden = addin->GetStampTab()->CreateTabWindow(parent, platform::Rect{0, 0, 50, 50}, EString("S"),
                                                                    platform::ui::kStyleChild);
    ASSERT_NE(hidden, platform::kNullHandle);
    // With only the child style given, the visible bit is not added, so the window stays hidden.
    EXPECT_EQ(platform::ui::get_window_style(hidden), platform::ui::kStyleChild);
    EXPECT_FALSE(platform::ui::is_window_visible(hidden));
    platform::Rect client;
    ASSERT_EQ(platform::ui::get_client_rect(window, client), platform::Status::Ok);
    // 210 - 10 = 200 and 320 - 20 = 300: the client area fills the whole rectangle, with nothing
    // lost to a border.
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 300);
    platform::ui::destroy_window(parent);
}

} // namespace
