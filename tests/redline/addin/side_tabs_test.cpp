/*
 * The side-panel tabs' windows: the container with the pane made from the
 * tab's dialog template, the pane's size as the container's changes, the
 * white pane look read back from the pixels, the coloured labels and
 * panels, the title copy, and the measure tab's activation.
 */
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/review_tree_panel.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;

// Opens side-panel tabs in a 400 by 600 parent window and checks what they put there.
// CreateTabWindow makes a container, the container holds the tab's pane, and the tests read that
// pane's parent, size, enabled state, message answers and pixels. The tabs come from the add-in of
// the base fixture; two small tab classes at the end supply panes that cannot be made. A tab holds
// one container at a time, so a handle got from PaneWindow is good until the next CreateTabWindow
// on the same tab.
constexpr platform::ColorRef kWhite = 0xFFFFFF;

// The parent is made after the base SetUp and destroyed before the base TearDown, so the windows
// under it go before the base fixture takes down what it made.
class TabWindowTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        platform::ui::WindowClass cls;
        cls.name = "SideTabsTestParent";
        cls.proc = platform::ui::default_window_proc;
        platform::ui::register_class(cls);
        platform::ui::CreateParams params;
        params.class_name = "SideTabsTestParent";
        params.width = 400;
        params.height = 600;
        parent = platform::ui::create_window(params);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // parent; TearDown still runs.
        ASSERT_NE(parent, platform::kNullHandle);
    }
    void TearDown() override
    {
        platform::ui::destroy_window(parent);
        AddInTest::TearDown();
    }

    platform::Handle MakeWindow(RedlineTab *tab, int32_t width = 200, int32_t height = 300)
    {
        // The rectangle is given by its edges, so the offset goes into both sides: the default 200
        // by 300 becomes 10, 20, 210, 320. The offset also keeps the container off the parent's
        // origin, so that the two windows' coordinates differ.
        return tab->CreateTabWindow(parent, platform::Rect{10, 20, 10 + width, 20 + height}, EString("tab"), 0);
    }
    // Measures the whole window and drops its position, so sizes can be compared wherever the
    // window stands.
    static platform::Size SizeOf(platform::Handle window)
    {
        platform::Rect r;
        platform::ui::get_window_rect(window, r);
        return platform::Size{r.width(), r.height()};
    }
    // The DC is released before the colour is returned, so a test can read many pixels without
    // holding DCs.
    static platform::ColorRef PixelOf(platform::Handle window, int32_t x, int32_t y)
    {
        platform::Handle dc = platform::gdi::get_dc(window);
        platform::ColorRef const color = platform::gdi::get_pixel(dc, x, y);
        platform::gdi::release_dc(window, dc);
        return color;
    }

    platform::Handle parent = platform::kNullHandle;
};

TEST_F(TabWindowTest, EachTabMakesItsPaneFromItsOwnTemplate)
{
    struct Case {
        RedlineTab *tab;
        uint32_t control; // a control of the tab's template, 0 for none
    };
    Case const cases[] = {
        {addin->GetReviewTreeTab(), 0}, {addin->GetMeasureTab(), 1084}, {addin->GetCrossSectionTab(), 33039},
        {addin->GetAnimationTab(), 1061}, {addin->GetStampTab(), 1080},
    };
    // The containers of earlier cases stay open while later ones are made, so the tabs must also
    // work side by side in one parent.
    for (Case const &c : cases) {
        SCOPED_TRACE(c.tab->GetTabType());
        platform::Handle container = MakeWindow(c.tab);
        ASSERT_NE(container, platform::kNullHandle);
        platform::Handle pane = c.tab->PaneWindow();
        ASSERT_NE(pane, platform::kNullHandle);
        EXPECT_TRUE(platform::ui::is_dialog(pane));
        EXPECT_EQ(platform::ui::get_parent(pane), container);
        // Comparing the whole child list, not just looking for the pane in it, also fails when the
        // container has a second pane or a stray control.
        EXPECT_EQ(platform::ui::get_children(container), std::vector<platform::Handle>{pane});
        if (c.control) {
            EXPECT_NE(platform::ui::get_dialog_item(pane, c.control), platform::kNullHandle);
        } else {
            // The review tree's pane makes its controls itself.
            ReviewTreePanel *panel = addin->GetReviewTreeTab()->Panel();
            // The next line uses the panel, so a null one must end the test here.
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(platform::ui::get_parent(panel->Tree()), pane);
        }
    }
}

/* The pane covers the container's client area and a little more (2 pixels
 * wider, 5 taller); a container made zero wide or minimised leaves it. */
TEST_F(TabWindowTest, ThePaneFollowsTheContainerButNotToZeroWidthOrMinimised)
{
    RedlineTab *tab = addin->GetCrossSectionTab();
    platform::Handle container = MakeWindow(tab, 200, 300);
    platform::Handle pane = tab->PaneWindow();
    ASSERT_NE(pane, platform::kNullHandle);
    // The margin is there from the start, before any resize: 200 + 2 by 300 + 5.
    EXPECT_EQ(SizeOf(pane), (platform::Size{202, 305}));

    struct Step {
        char const *name;
        int32_t width, height; // -1: minimise; -2: restore
        platform::Size pane;
    };
    // The steps run in order on one container, so an expected size can come from the step before.
    // Zero wide asks for 0 by 250 and the pane keeps the 152 by 255 of "smaller". Zero high is
    // followed all the same and gives 120 + 2 by 0 + 5. Minimising and restoring both leave the
    // 182 by 405 of "larger".
    Step const steps[] = {
        {"smaller", 150, 250, {152, 255}},
        {"zero wide", 0, 250, {152, 255}},
        {"zero high", 120, 0, {122, 5}},
        {"larger", 180, 400, {182, 405}},
        {"minimised", -1, -1, {182, 405}},
        {"restored", -2, -2, {182, 405}},
    };
    for (Step const &s : steps) {
        SCOPED_TRACE(s.name);
        // A negative width picks the show command; the height is used in the last branch alone.
        if (s.width == -1)
            platform::ui::show_window(container, platform::ui::kShowMinimize);
        else if (s.width == -2)
            platform::ui::show_window(container, platform::ui::kShowRestore);
        else
            platform::ui::set_window_pos(container, 0, 0, s.width, s.height,
                                         platform::ui::kPosNoMove | platform::ui::kPosNoZOrder);
        EXPECT_EQ(SizeOf(pane), s.pane);
    }
    // After all the steps the pane must still sit on the container's client corner. The window
    // rectangle is in screen coordinates, so the client origin is converted before the two are
    // compared.
    platform::Rect where;
    platform::ui::get_window_rect(pane, where);
    platform::Point origin{0, 0};
    platform::ui::client_to_screen(container, origin);
    EXPECT_EQ(where.left, origin.x);
    EXPECT_EQ(where.top, origin.y);
}

TEST_F(TabWindowTest, ThePanesAreWhiteExceptTheAnimationPane)
{
    platform::ColorRef const face = platform::ui::system_color(platform::ui::kColorButtonFace);
    // If the button face were white, the animation pane could not be told from the others and the
    // cases would prove nothing.
    ASSERT_NE(face, kWhite);
    struct Case {
        RedlineTab *tab;
        platform::ColorRef background;
        intptr_t erased; // the pane's answer to the erase
    };
    // The review tree's and the cross-section pane paint white too, and
    // answer 0 as their enable-state passes do.
    Case const cases[] = {
        {addin->GetReviewTreeTab(), kWhite, 0}, {addin->GetMeasureTab(), kWhite, 1},
        {addin->GetCrossSectionTab(), kWhite, 0}, {addin->GetStampTab(), kWhite, 1},
        {addin->GetAnimationTab(), face, 1},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.tab->GetTabType());
        platform::Handle container = MakeWindow(c.tab);
        // The container leaves its background to the pane.
        EXPECT_EQ(platform::ui::send_message(container, platform::ui::kMsgEraseBackground, 0, 0), 0);
        platform::Handle pane = c.tab->PaneWindow();
        // The toolbar covers the top of this pane, so its pixel is read two rows below the
        // toolbar's height instead of at 1, 1.
        if (c.tab == addin->GetReviewTreeTab()) {
            // Below its top toolbar the review tree's pane is white.
            platform::Handle bar = addin->GetReviewTreeTab()->Panel()->TopToolbar();
            EXPECT_EQ(platform::ui::send_message(pane, platform::ui::kMsgEraseBackground, 0, 0), c.erased);
            EXPECT_EQ(PixelOf(pane, 1, SizeOf(bar).cy + 2), c.background);
            continue;
        }
        // The erase is sent before the pixel is read, because it is the erase that paints the
        // background being checked.
        EXPECT_EQ(platform::ui::send_message(pane, platform::ui::kMsgEraseBackground, 0, 0), c.erased);
        EXPECT_EQ(PixelOf(pane, 1, 1), c.background);
    }
}

TEST_F(TabWindowTest, ColouredLabelsAnswerTheirColoursThroughThePane)
{
    RedlineTab *tab = addin->GetStampTab();
    MakeWindow(tab);
    platform::Handle pane = tab->PaneWindow();
    // A label of the pane that the pane itself leaves plain.
    platform::ui::CreateParams params;
    params.class_name = platform::ui::kClassStatic;
    params.title = "Plain";
    params.style = platform::ui::kStyleChild | platform::ui::kStyleVisible;
    params.id = 9000;
    params.width = 80;
    params.height = 16;
    params.parent = pane;
    platform::Handle label = platform::ui::create_window(params);
    ASSERT_NE(label, platform::kNullHandle);
    platform::Rect box;
    platform::ui::get_client_rect(label, box);
    // Invalidating and then updating makes the label paint at once, before its pixel is read. The
    // pixel is near the bottom right corner, at 78, 14 for a client area of 80 by 16, clear of the
    // short text at the left, so it shows the background.
    auto repaint = [&] {
        platform::ui::invalidate_rect(label, nullptr, true);
        platform::ui::update_window(label);
        return PixelOf(label, box.right - 2, box.bottom - 2);
    };
    platform::ColorRef const face = platform::ui::system_color(platform::ui::kColorButtonFace);
    EXPECT_EQ(repaint(), face) << "a plain label";
    // Kept before any wrapper takes the label over, for the comparison at the end of the test.
    platform::ui::WindowProc const own = platform::ui::get_window_proc(label);

    // The wrappers are on the heap so that the test decides when each one goes; deleting a wrapper
    // is what gives the label back.
    auto *white = new ColoredStatic;
    EXPECT_EQ(white->BackgroundColor(), face);
    EXPECT_EQ(white->TextColor(), 0u);
    ASSERT_TRUE(white->Attach(label));
    EXPECT_FALSE(white->Attach(label)) << "taken over already";
    EXPECT_EQ(repaint(), face) << "the button face colour until made white";
    platform::Handle const first_brush = white->Brush();
    white->SetWhite();
    // SetWhite replaces the brush and deletes the old one. The old handle was kept above so that
    // its kind can be asked for afterwards; None means it was given back.
    EXPECT_NE(white->Brush(), first_brush);
    EXPECT_EQ(platform::gdi::object_type(first_brush), platform::gdi::ObjectKind::None);
    EXPECT_EQ(repaint(), kWhite);

    // The colour query the pane reflects gets the wrapper's colours.
    platform::Handle dc = platform::gdi::get_dc(label);
    // A marker colour: if the query below left the text colour alone, this value would come back
    // instead of 0.
    platform::gdi::set_text_color(dc, 0x123456);
    EXPECT_EQ(platform::ui::send_message(pane, platform::ui::kMsgCtlColorStatic, dc, static_cast<intptr_t>(label)),
              static_cast<intptr_t>(white->Brush()));
    // Setting a colour returns the one it replaces, so these two calls read what the query put in
    // the DC: black text on a white background.
    EXPECT_EQ(platform::gdi::set_text_color(dc, 0), 0u);
    EXPECT_EQ(platform::gdi::set_background_color(dc, 0), kWhite);
    platform::gdi::release_dc(label, dc);

    // A second wrapper answers first; when it goes the first answers again;
    // when both went the label has its own procedure back.
    auto *grey = new ColoredStatic;
    // This wrapper is not made white, so the pixel tells which of the two answered: the face
    // colour for this one, white for the first.
    ASSERT_TRUE(grey->Attach(label));
    EXPECT_EQ(repaint(), face);
    delete grey;
    EXPECT_EQ(repaint(), kWhite);
    delete white;
    EXPECT_EQ(repaint(), face);
    // The face colour alone would also fit a wrapper still attached but not made white, so the
    // window procedure is compared too.
    EXPECT_EQ(platform::ui::get_window_proc(label), own);
}

TEST_F(TabWindowTest, APanelPaintsItsBackgroundALabelDoesNot)
{
    RedlineTab *tab = addin->GetMeasureTab();
    MakeWindow(tab);
    platform::Handle pane = tab->PaneWindow();
    platform::Handle frame_box = platform::ui::get_dialog_item(pane, 1028);
    platform::Handle label = platform::ui::get_dialog_item(pane, 1095);
    ASSERT_NE(frame_box, platform::kNullHandle);
    ASSERT_NE(label, platform::kNullHandle);
    // Both wrappers are locals and go at the end of the test body, while their controls still
    // exist; the parent is destroyed later, in TearDown.
    ColoredPanel panel;
    ColoredStatic plain;
    ASSERT_TRUE(panel.Attach(frame_box));
    ASSERT_TRUE(plain.Attach(label));
    panel.SetWhite();
    plain.SetWhite();
    // Paint both dark first, so that the erase shows.
    for (platform::Handle w : {frame_box, label}) {
        platform::Handle dc = platform::gdi::get_dc(w);
        platform::Rect r;
        platform::ui::get_client_rect(w, r);
        platform::gdi::fill_rect(dc, r, platform::gdi::stock_object(platform::gdi::Stock::BlackBrush));
        platform::gdi::release_dc(w, dc);
    }
    EXPECT_EQ(platform::ui::send_message(frame_box, platform::ui::kMsgEraseBackground, 0, 0), 1);
    EXPECT_EQ(PixelOf(frame_box, 3, 3), kWhite);
    // The label's answer is not checked, just its effect: the pixel must still be the black
    // painted above, while the panel's has turned white.
    platform::ui::send_message(label, platform::ui::kMsgEraseBackground, 0, 0);
    EXPECT_EQ(PixelOf(label, 3, 3), 0u) << "a label leaves its background alone";
}

TEST_F(TabWindowTest, AWrapperOutlivingItsControlLetsGoQuietly)
{
    RedlineTab *tab = addin->GetStampTab();
    MakeWindow(tab);
    platform::Handle label = platform::ui::get_dialog_item(tab->PaneWindow(), 1081);
    ColoredStatic wrapper;
    ASSERT_TRUE(wrapper.Attach(label));
    // The control goes first here. The wrapper must notice, drop its handle and refuse the dead
    // one, so that its destructor later has no window to give back.
    platform::ui::destroy_window(label);
    EXPECT_EQ(wrapper.GetWindow(), platform::kNullHandle);
    EXPECT_FALSE(wrapper.Attach(label));
}

/* A tab whose pane object cannot be had. */
class NoPaneTab : public RedlineTab {
public:
    NoPaneTab() : RedlineTab(nullptr, nullptr, 77, 0, 0, 0, 479) {}
    // With no pane object the container is still made, but it stays without a child and the last
    // error says there was not enough memory.
    PaneDialog *MakePane() override { return nullptr; }
};

/* A tab whose template is not in the resource library. */
class NoTemplateTab : public RedlineTab {
public:
    // MakePane is not overridden here, so unlike in NoPaneTab the failure comes from the missing
    // template, and it leaves no error behind.
    NoTemplateTab() : RedlineTab(nullptr, nullptr, 78, 0, 0, 0, 9999) {}
};

TEST_F(TabWindowTest, APaneThatCannotBeMadeLeavesTheContainerEmpty)
{
    NoPaneTab no_pane;
    // Cleared first, so that the code read afterwards was set while this container was made.
    platform::gdi::set_last_error(0);
    platform::Handle container = MakeWindow(&no_pane);
    ASSERT_NE(container, platform::kNullHandle);
    EXPECT_TRUE(platform::ui::get_children(container).empty());
    EXPECT_EQ(platform::gdi::last_error(), platform::gdi::kErrorNotEnoughMemory);
    // Sizing an empty container is harmless.
    platform::ui::set_window_pos(container, 0, 0, 50, 50, platform::ui::kPosNoMove);

    NoTemplateTab no_template;
    // Cleared again, because the first half of the test left the not-enough-memory code, which
    // would fail the last check for 0.
    platform::gdi::set_last_error(0);
    container = MakeWindow(&no_template);
    ASSERT_NE(container, platform::kNullHandle);
    EXPECT_TRUE(platform::ui::get_children(container).empty());
    EXPECT_EQ(no_template.PaneWindow(), platform::kNullHandle);
    EXPECT_EQ(platform::gdi::last_error(), 0u) << "nothing is reported";
}

TEST_F(TabWindowTest, ANewContainerReplacesTheOldWithItsPane)
{
    RedlineTab *tab = addin->GetCrossSectionTab();
    // Both old handles are kept, since after the second call the tab gives just the new ones.
    platform::Handle first = MakeWindow(tab);
    platform::Handle first_pane = tab->PaneWindow();
    platform::Handle second = MakeWindow(tab, 100, 100);
    EXPECT_FALSE(platform::ui::is_window(first));
    EXPECT_FALSE(platform::ui::is_window(first_pane));
    EXPECT_EQ(tab->GetWindow(), second);
    EXPECT_EQ(platform::ui::get_parent(tab->PaneWindow()), second);
    // The new pane is sized from the new container, 100 + 2 by 100 + 5, and takes nothing from the
    // old 200 by 300.
    EXPECT_EQ(SizeOf(tab->PaneWindow()), (platform::Size{102, 105}));
}

TEST_F(AddInTest, GetTitleGivesACopy)
{
    // The returned title is changed in place and also by appending, so text shared with the tab
    // would show either change in the second read.
    RedlineTab *tab = addin->GetMeasureTab();
    EString title = tab->GetTitle();
    ASSERT_STREQ(title.GetAsUTF8(), "Measure");
    title.SetAt(0, 'X');
    title += EString(" changed");
    EXPECT_STREQ(tab->GetTitle().GetAsUTF8(), "Measure");
}

TEST_F(TabWindowTest, TheMeasurePaneIsUsableWhenTheModelAndViewAllowMeasuring)
{
    MeasureTab *tab = addin->GetMeasureTab();
    MakeWindow(tab);
    platform::Handle pane = tab->PaneWindow();
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    TolvarView *view = document->GetView();
    struct Case {
        bool measure_okay;
        bool no_measure;
        bool enabled;
    };
    // Measuring needs the model's consent and no ban from the view. The last case repeats the
    // first, so the pane must also become usable again after two refusals.
    Case const cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {true, false, true}};
    for (Case const &c : cases) {
        document->GetModel()->SetMeasureOkay(c.measure_okay);
        view->SetNoMeasure(c.no_measure);
        // Both flags are set before this call, because activation is the moment when the pane is
        // enabled or disabled by them.
        tab->OnActivate(true);
        EXPECT_EQ(platform::ui::is_window_enabled(pane), c.enabled) << c.measure_okay << c.no_measure;
    }
    // Hiding the tab, or showing it without a view, changes nothing.
    view->SetNoMeasure(true);
    // The last case left the pane enabled and the view now forbids measuring, so a tab that looked
    // at the view while being hidden would disable it.
    tab->OnActivate(false);
    EXPECT_TRUE(platform::ui::is_window_enabled(pane));
    frame->SetCurrentView(nullptr);
    // The view's ban still stands, but the frame no longer gives a current view to ask, so the
    // pane stays as it was.
    tab->OnActivate(true);
    EXPECT_TRUE(platform::ui::is_window_enabled(pane));
}

} // namespace
