/*
 * The cross-section, measure and animation panes: the section buttons
 * drawn from the view's plane, the toggle's enable state, the Alt-letter
 * shortcuts; the measure panel's filters, rows, result text and delete key
 * as its listeners hear them; the animation pane's stop, reset, speed,
 * list and toolbar, with the view's behaviour manager on a fake clock. A
 * picture of each pane is written beside the test for the eye.
 */
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/nevraview/animation.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/keys.h"
#include "redline/addin/animation_tab.h"
#include "redline/addin/cross_section_tab.h"
#include "redline/addin/measure_tab.h"
#include "tests/platform/ui/controls/window_picture.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
namespace ui = platform::ui;

/* The animation clock the tests set. */
double g_now = 0.0;
// Read afresh on each call, so a test moves time by adding to g_now. Between such steps the clock
// stands still, and the expected times can be compared exactly.
double fake_clock() { return g_now; }

// The base of the three pane fixtures. Its SetUp must run first in a derived SetUp, because
// MakePane needs the parent window and the derived fixtures take their tabs from the add-in that
// AddInTest prepares.
class PaneTest : public AddInTest {
protected:
    // The order matters: graphics start before the document opens, and the view is taken from that
    // document only after the null check. An ASSERT here leaves this function only, so a derived
    // SetUp would still go on.
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        ui::WindowClass cls;
        cls.name = "PaneTestParent";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "PaneTestParent";
        params.style = ui::kStylePopup | ui::kStyleVisible;
        params.width = 400;
        params.height = 600;
        parent = ui::create_window(params);
        ASSERT_NE(parent, platform::kNullHandle);
        // Starting at 100 instead of 0 makes a wrong use of the raw clock visible: a player
        // stopped at 101.5 must report 1.5, the difference of two readings, and not the reading
        // itself.
        g_now = 100.0;
        platform::set_animation_clock(fake_clock);
    }
    void TearDown() override
    {
        // The clock is set through a free function and not on the fixture, so it would outlast the
        // test. It is taken out before the window and the add-in go.
        platform::set_animation_clock(nullptr);
        ui::destroy_window(parent);
        AddInTest::TearDown();
    }

    // Creates the tab's window at the parent's origin, 240 by 420, and returns the pane inside it.
    // The pane is the window that holds the controls, so ids are looked up on this handle and
    // commands are sent to it.
    platform::Handle MakePane(RedlineTab *tab)
    {
        tab->CreateTabWindow(parent, platform::Rect{0, 0, 240, 420}, EString("tab"), 0);
        return tab->PaneWindow();
    }
    /* Writes the picture of pane beside the test program. */
    static void WritePicture(platform::Handle pane, char const *file)
    {
        // Messages still queued are dispatched before the picture is taken, so that pending paints
        // are in it. The loop ends when the queue is empty.
        platform::ui::Message m;
        while (ui::peek_message(m))
            ui::dispatch_message(m);
        platform::image::Image picture = ctltest::window_picture(pane);
        std::vector<uint8_t> png;
        // A picture that can't be encoded writes no file and fails no test: the pictures are for
        // looking at, and the checks read the pixels or the controls themselves.
        if (platform::image::encode(picture, platform::image::Format::Png, png) == platform::Status::Ok)
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<char const *>(png.data()), std::streamsize(png.size()));
    }
    // The kind is kept as a user option on the model's configuration segment, for example "nevra
    // type=drawing". The option goes to the segment that is open, so the open and the close must
    // enclose it.
    void SetDocumentKind(char const *kind)
    {
        ITolvarManager *manager = TolvarUtils::Manager();
        manager->TC_Open_Segment_By_Key(document->GetModel()->FindConfigurationKey());
        // The joined string is a temporary that lives until the end of this statement, so the
        // pointer from c_str() holds for the length of the call and no longer.
        manager->TC_Set_User_Options((std::string("nevra type=") + kind).c_str());
        manager->TC_Close_Segment();
    }
    // Only the exact checked state counts. Any other state the button may report reads as not
    // checked.
    static bool Checked(platform::Handle pane, uint32_t id)
    {
        return ui::is_dialog_button_checked(pane, id) == ui::kChecked;
    }
    static bool Enabled(platform::Handle pane, uint32_t id)
    {
        return ui::is_window_enabled(ui::get_dialog_item(pane, id));
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    platform::Handle parent = platform::kNullHandle;
};

/* ---- cross section ---- */

/* The plane the section hook reads. */
SectionPlaneValues g_plane;

// Tests set g_plane, ask the dialog to refresh and read the buttons back. No cutting plane exists
// at the start: a test that needs one calls add_cutting_plane, and the tests without it show what
// the pane does before there is a section.
class CrossSectionPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // g_plane is a global, so flags left by an earlier test would show on this one's buttons
        // unless it is put back to its defaults.
        g_plane = SectionPlaneValues();
        // The lambda captures nothing and reads the global, so later changes to g_plane are seen
        // at the next refresh without setting the hook again. It is in place before the pane is
        // made, so a read during creation gets these values too.
        Hooks().readSectionPlane = [](TolvarView *, SectionPlaneValues *plane) {
            *plane = g_plane;
            return true;
        };
        tab = addin->GetCrossSectionTab();
        pane = MakePane(tab);
        ASSERT_NE(pane, platform::kNullHandle);
    }
    /* The orientation buttons checked now. */
    std::vector<uint32_t> CheckedOrientations()
    {
        // Every checked button is gathered, not just the first, so comparing with a one-element
        // vector proves both that the right button is down and that the other three are up.
        std::vector<uint32_t> checked;
        for (uint32_t id : {33039u, 33040u, 33041u, 33042u})
            if (Checked(pane, id))
                checked.push_back(id);
        return checked;
    }
    // Bit 29 of a key message's lparam is the context code, set while Alt is held. The message
    // name alone doesn't carry it, which lets the cases below pair a system key message with Alt
    // up.
    static ui::Message Key(uint32_t message, uint32_t key, bool alt)
    {
        ui::Message m;
        m.message = message;
        m.wparam = key;
        m.lparam = alt ? intptr_t(1) << 29 : 0;
        return m;
    }

    CrossSectionTab *tab = nullptr;
    platform::Handle pane = platform::kNullHandle;
};

// The sign of the normal doesn't matter: 0 0 1 and 0 0 -1 both check 33039. The near misses do: 0
// 0 0.999 is too short, and 0 1 1 has a z of exactly 1 but a y beside it, so both check 33042.
TEST_F(CrossSectionPaneTest, TheOrientationButtonFollowsTheNormalExactly)
{
    addin_test::add_cutting_plane(view);
    struct Case {
        float normal[3];
        uint32_t button;
    };
    // Tested in the order z, y, x, with exact comparisons: anything not
    // exactly on an axis is a picked plane.
    Case const cases[] = {
        {{0, 0, 1}, 33039},  {{0, 0, -1}, 33039},   {{0, 1, 0}, 33041},      {{0, -1, 0}, 33041},
        {{1, 0, 0}, 33040},  {{-1, 0, 0}, 33040},   {{0.6f, 0.8f, 0}, 33042}, {{0, 0, 0.999f}, 33042},
        {{0, 1, 1}, 33042},
    };
    for (Case const &c : cases) {
        for (int i = 0; i < 3; ++i)
            g_plane.normal[i] = c.normal[i];
        tab->Dialog()->RefreshButtons();
        EXPECT_EQ(CheckedOrientations(), std::vector<uint32_t>{c.button})
            << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
        for (uint32_t id : {33039u, 33040u, 33041u, 33042u, 33043u, 33099u, 33119u})
            EXPECT_TRUE(Enabled(pane, id)) << id;
    }
}

// The three low bits of flags run through all eight combinations, so no button can lean on
// another's state. The grid button is the inverted one: with flags 5 the side and the faces are
// set and the grid is not hidden, and all three buttons are checked.
TEST_F(CrossSectionPaneTest, SideGridAndFacesShowThePlane)
{
    addin_test::add_cutting_plane(view);
    for (int flags = 0; flags < 8; ++flags) {
        g_plane.flipped = flags & 1;
        g_plane.gridHidden = flags & 2;
        g_plane.cutFacesVisible = flags & 4;
        tab->Dialog()->RefreshButtons();
        EXPECT_EQ(Checked(pane, 33043), g_plane.flipped) << flags;
        EXPECT_EQ(Checked(pane, 33099), !g_plane.gridHidden) << flags;
        EXPECT_EQ(Checked(pane, 33119), g_plane.cutFacesVisible) << flags;
    }
}

TEST_F(CrossSectionPaneTest, WithoutASectionTheButtonsAreUncheckedAndDisabled)
{
    addin_test::add_cutting_plane(view);
    // The side is flipped so that 33043 is checked before the section goes. Left at its default,
    // the button could not show that its check survives.
    g_plane.flipped = true;
    tab->Dialog()->RefreshButtons();
    ASSERT_TRUE(Checked(pane, 33039));
    // The section goes: the checks go, the side keeps its own.
    ITolvarManager *manager = TolvarUtils::Manager();
    // Only the segment is deleted. The hook goes on returning true with the same plane, so the
    // cleared checks below must come from the dialog noticing that the section is gone, not from
    // the plane values.
    manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
    manager->TC_Delete_Segment("cutting plane");
    manager->TC_Close_Segment();
    addin->RefreshSectionTab();
    EXPECT_TRUE(CheckedOrientations().empty());
    EXPECT_FALSE(Checked(pane, 33099));
    EXPECT_TRUE(Checked(pane, 33043));
    for (uint32_t id : {33039u, 33040u, 33041u, 33042u, 33043u, 33099u, 33119u})
        EXPECT_FALSE(Enabled(pane, id)) << id;
}

// The toggle needs both conditions: a kind other than a drawing and a model that allows
// sectioning. A part with the flag off fails the second, a drawing with it on fails the first, and
// the last case shows the controls coming back after two disabled ones.
TEST_F(CrossSectionPaneTest, TheToggleFollowsTheDocumentKindAndTheModelsFlag)
{
    addin_test::add_cutting_plane(view);
    tab->Dialog()->RefreshButtons();
    struct Case {
        char const *kind;
        bool sectioning;
        bool enabled;
    };
    // Each case follows the one before: the plane controls are switched
    // when they disagree with the toggle.
    Case const cases[] = {{"part", true, true},     {"assembly", true, true}, {"part", false, false},
                          {"drawing", true, false}, {"assembly", true, true}};
    for (Case const &c : cases) {
        SetDocumentKind(c.kind);
        document->GetModel()->SetSectioning(c.sectioning);
        // The pane brings its controls into line with the document while it handles this message,
        // so it is sent directly instead of waiting for a repaint. Without it the checks below
        // would read the state of the case before.
        ui::send_message(pane, ui::kMsgEraseBackground, 0, 0);
        SCOPED_TRACE(std::string(c.kind) + (c.sectioning ? " sectioning" : ""));
        EXPECT_EQ(tab->Dialog()->SectionEnabled(), c.enabled);
        EXPECT_EQ(Enabled(pane, 1085), c.enabled);
        EXPECT_EQ(Enabled(pane, 1094), c.enabled);
        // A section exists: the toggle shows it when it may be used.
        EXPECT_EQ(Checked(pane, 1085), c.enabled);
        for (uint32_t id : {33039u, 33040u, 33041u, 33042u, 33043u, 33099u, 33119u, 33116u, 1052u, 1042u})
            EXPECT_EQ(Enabled(pane, id), c.enabled) << id;
    }
}

TEST_F(CrossSectionPaneTest, ADrawingHasNoCrossSectionTab)
{
    SetDocumentKind("drawing");
    EXPECT_FALSE(tab->IsAvailable());
    SetDocumentKind("part");
    EXPECT_TRUE(tab->IsAvailable());
    // The document is a part again by now, so only the missing current view can make the tab
    // unavailable here.
    frame->SetCurrentView(nullptr);
    EXPECT_FALSE(tab->IsAvailable());
}

// The digits are the normal handed to the section hook, and they don't match the letter: X gives 0
// 0 1, Y gives 1 0 0 and Z gives 0 1 0. That agrees with the button table above, where 33039,
// 33040 and 33041 show the same normals.
TEST_F(CrossSectionPaneTest, OnlyAnAltKeyReleaseReachesTheSectionHandler)
{
    struct Case {
        uint32_t message;
        uint32_t key;
        bool alt;
        char const *heard; // what the section hook hears, "" for nothing
    };
    Case const cases[] = {
        {ui::kMsgSysKeyUp, 'X', true, "section 001"},  {ui::kMsgSysKeyUp, 'x', true, "section 001"},
        {ui::kMsgSysKeyUp, 'Y', true, "section 100"},  {ui::kMsgSysKeyUp, 'z', true, "section 010"},
        {ui::kMsgKeyUp, 'X', false, ""},               {ui::kMsgKeyUp, 'X', true, ""},
        {ui::kMsgSysKeyUp, 'X', false, ""},            {ui::kMsgSysKeyDown, 'X', true, ""},
        {ui::kMsgSysKeyUp, 'Q', true, ""},
    };
    for (Case const &c : cases) {
        // The call log is shared by everything the test does, so it is emptied for each case.
        // Otherwise a section heard in one case would count in the next.
        calls().clear();
        ui::Message m = Key(c.message, c.key, c.alt);
        // The result is 0 in every case, also when the section handler has run, so a caller can't
        // tell from it whether the key was used.
        EXPECT_EQ(tab->PreTranslateMessage(&m), 0);
        std::vector<std::string> sections;
        // rfind with position 0 matches only at the start of the text, so this keeps the section
        // calls and ignores whatever else was logged.
        for (std::string const &call : calls())
            if (call.rfind("section", 0) == 0)
                sections.push_back(call);
        if (*c.heard)
            EXPECT_EQ(sections, std::vector<std::string>{c.heard}) << c.message << " " << c.key;
        else
            EXPECT_TRUE(sections.empty()) << c.message << " " << c.key;
    }
}

// Upper and lower case give the same command, which is why the table mixes them. A letter without
// a command gives 0, and the caller can take that as nothing to do.
TEST_F(CrossSectionPaneTest, EachLetterHandsItsCommand)
{
    struct Case {
        char letter;
        int32_t command;
    };
    Case const cases[] = {{'C', 33119}, {'l', 33043}, {'N', 33116}, {'p', 33042},
                          {'S', 33099}, {'x', 33039}, {'Y', 33040}, {'Z', 33041}};
    for (Case const &c : cases)
        EXPECT_EQ(CrossSectionDialog::ShortcutCommand(static_cast<uint32_t>(c.letter)), c.command) << c.letter;
    EXPECT_EQ(CrossSectionDialog::ShortcutCommand('A'), 0);
}

// This test adds no cutting plane, and it depends on that: the toggle then turns a section on with
// the normal 0 0 1. With a section already there the press would start from the other state.
TEST_F(CrossSectionPaneTest, AButtonHandsItsOwnCommandAndTheToggle33038)
{
    // The picked plane starts the section handles' point pick.
    ui::send_message(pane, ui::kMsgCommand, ui::command_param(33042, ui::kButtonClicked),
                     static_cast<intptr_t>(ui::get_dialog_item(pane, 33042)));
    EXPECT_EQ(addin_test::count_of("point pick"), 1);
    // No section yet: the toggle turns one on through the section hook.
    calls().clear();
    ui::send_message(pane, ui::kMsgCommand, ui::command_param(1085, ui::kButtonClicked),
                     static_cast<intptr_t>(ui::get_dialog_item(pane, 1085)));
    EXPECT_EQ(addin_test::count_of("section 001"), 1);
    // This pane lets a click activate it. The measure pane answers the same message with
    // kMouseNoActivate, so the two must not be given one shared answer.
    EXPECT_EQ(ui::send_message(pane, ui::kMsgMouseActivate, 0, 0), ui::kMouseActivate);
}

TEST_F(CrossSectionPaneTest, ThePaneIsWhiteWithItsButtons)
{
    addin_test::add_cutting_plane(view);
    tab->Dialog()->RefreshButtons();
    ui::send_message(pane, ui::kMsgEraseBackground, 0, 0);
    WritePicture(pane, "cross_section_pane.png");
    platform::image::Image picture = ctltest::window_picture(pane);
    // Keeps the index below in range, since width - 3 is unsigned and would wrap on a tiny
    // picture. The index is row 2, third column from the right, four bytes a pixel: in a picture
    // 240 wide, (480 + 237) * 4 = 2868.
    ASSERT_GT(picture.width, 10u);
    // The top right corner, beside the caption, is the pane's white.
    size_t const corner = (size_t(2) * picture.width + picture.width - 3) * 4;
    EXPECT_EQ(picture.rgba[corner], 255);
    EXPECT_EQ(picture.rgba[corner + 1], 255);
    EXPECT_EQ(picture.rgba[corner + 2], 255);
    // The buttons draw themselves in other colours.
    size_t other = 0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        other += picture.rgba[i] != 255 || picture.rgba[i + 1] != 255 || picture.rgba[i + 2] != 255;
    // The size divided by 4 is the number of pixels, so more than one pixel in twenty must differ
    // from white. In a picture of 240 by 420 that is more than 5040 of 100800, well beyond a stray
    // line or caption.
    EXPECT_GT(other, picture.rgba.size() / 4 / 20);
}

/* ---- measure ---- */

/* The engine's side, as the panel's listeners hear it. */
struct Engine : MeasureListListener, MeasureFilterListener, MeasureUnitsListener {
    void SelectionChanged(std::vector<int> const &rows) override { selections.push_back(rows); }
    // Besides the rows, the list's length is read while the call is still running. That is the
    // only moment at which a test can tell whether the panel removes the rows before or after it
    // tells the listener.
    void DeleteItems(std::vector<int> const &rows) override
    {
        deleted.push_back(rows);
        rows_when_told = panel ? ui::send_message(list, ui::kListBoxGetCount, 0, 0) : -1;
    }
    void FilterChanged(bool points, bool lines, bool faces, bool holes, bool circles) override
    {
        filters.push_back({points, lines, faces, holes, circles});
    }
    void UnitsChanged(int length, int angle) override { units.push_back({length, angle}); }

    MeasurePanel *panel = nullptr;
    platform::Handle list = platform::kNullHandle;
    // Each notification appends one entry, so the size counts the calls and a test can prove that
    // nothing was sent, not only that the last value was right.
    std::vector<std::vector<int>> selections, deleted;
    std::vector<std::vector<bool>> filters;
    std::vector<std::vector<int>> units;
    // Starts at -1, which no list length can be, so a notification that never came is not mistaken
    // for one that saw an empty list.
    intptr_t rows_when_told = -1;
};

// One Engine takes all three listener roles. Tests drive the panel either from the engine's side,
// through its setters, or from the user's side, through messages to the pane, and then look at
// what the other side received.
class MeasurePaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        tab = addin->GetMeasureTab();
        pane = MakePane(tab);
        ASSERT_NE(pane, platform::kNullHandle);
        panel = tab->Panel();
        ASSERT_NE(panel, nullptr);
        engine.panel = panel;
        engine.list = ui::get_dialog_item(pane, 1023);
        panel->SetListeners(&engine, &engine, &engine);
    }
    void TearDown() override
    {
        // The panel holds plain pointers to engine, a member of this fixture, so they are taken
        // away before the windows are torn down. The check covers a SetUp that stopped before a
        // panel was found.
        if (panel)
            panel->SetListeners(nullptr, nullptr, nullptr);
        PaneTest::TearDown();
    }
    /* Clicks command control id with the given check. */
    void Press(uint32_t id, bool checked)
    {
        // A click changes a button's check before its parent is told. The command message alone
        // doesn't, so the check is set first and the handler finds the state a real click would
        // leave.
        ui::check_dialog_button(pane, id, checked ? ui::kChecked : ui::kUnchecked);
        ui::send_message(pane, ui::kMsgCommand, ui::command_param(id, ui::kButtonClicked),
                         static_cast<intptr_t>(ui::get_dialog_item(pane, id)));
    }
    // The hook must answer yes before the command is sent, or the tool would refuse to start. The
    // erase message then makes the pane follow the new toggle state, so callers can test the
    // controls straight away.
    void ToggleOn()
    {
        Hooks().canMeasure = [](TolvarView *) { return true; };
        addin->OnCommand(0, 33037, 0);
        ui::send_message(pane, ui::kMsgEraseBackground, 0, 0);
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        intptr_t const n = ui::send_message(engine.list, ui::kListBoxGetCount, 0, 0);
        for (intptr_t i = 0; i < n; ++i) {
            std::string text;
            // The text comes back through a pointer to a std::string in lparam, not through a
            // character buffer, so no length has to be asked for first.
            ui::send_message(engine.list, ui::kListBoxGetText, uintptr_t(i), reinterpret_cast<intptr_t>(&text));
            rows.push_back(text);
        }
        return rows;
    }

    MeasureTab *tab = nullptr;
    platform::Handle pane = platform::kNullHandle;
    MeasurePanel *panel = nullptr;
    Engine engine;
};

// No button down means no filter, so all five kinds are reported. Button 1021 stands for two
// kinds, lines and circles: pressed alone it gives false, true, false, false, true, and there is
// no button for circles by themselves.
TEST_F(MeasurePaneTest, TheFilterButtonsReportTheKindsPicked)
{
    panel->SetFilterEnables(true, true, true, true, true);
    struct Case {
        bool faces, edges, points, holes; // buttons 1020, 1021, 1022, 1024 down
        std::vector<bool> heard;          // points, lines, faces, holes, circles
    };
    Case const cases[] = {
        {false, false, false, false, {true, true, true, true, true}},
        {false, true, false, false, {false, true, false, false, true}},
        {true, false, false, false, {false, false, true, false, false}},
        {false, false, true, true, {true, false, false, true, false}},
        {true, true, true, true, {true, true, true, true, true}},
    };
    for (Case const &c : cases) {
        engine.filters.clear();
        ui::check_dialog_button(pane, 1020, c.faces ? ui::kChecked : ui::kUnchecked);
        ui::check_dialog_button(pane, 1022, c.points ? ui::kChecked : ui::kUnchecked);
        ui::check_dialog_button(pane, 1024, c.holes ? ui::kChecked : ui::kUnchecked);
        // The other three checks are set silently and only this press sends a command, so exactly
        // one report is expected, and it must carry the state of all four buttons.
        Press(1021, c.edges);
        ASSERT_EQ(engine.filters.size(), 1u);
        EXPECT_EQ(engine.filters[0], c.heard) << c.faces << c.edges << c.points << c.holes;
    }
    // A button that is down but disabled counts as up.
    engine.filters.clear();
    // Lines and circles are both off here, which disables 1021. It is pressed below as the only
    // button down, yet it counts as up, so no kind is picked and the report is again all five.
    panel->SetFilterEnables(true, false, true, true, false);
    for (uint32_t id : {1020u, 1022u, 1024u})
        ui::check_dialog_button(pane, id, ui::kUnchecked);
    Press(1021, true);
    EXPECT_EQ(engine.filters.back(), (std::vector<bool>{true, true, true, true, true}));
    // Without a listener nothing is heard.
    panel->SetListeners(&engine, nullptr, &engine);
    engine.filters.clear();
    Press(1020, true);
    EXPECT_TRUE(engine.filters.empty());
}

// The way back from kinds to buttons: all five kinds show as no button down, the same rule as for
// the reports. With circles left out the set is no longer complete, so all four buttons go down,
// and 1021 needs only one of lines or circles.
TEST_F(MeasurePaneTest, TheEnginesFilterShowsOnTheButtons)
{
    struct Case {
        bool points, lines, faces, holes, circles;
        bool down[4]; // 1020, 1021, 1022, 1024
    };
    Case const cases[] = {
        {true, true, true, true, true, {false, false, false, false}},
        {true, true, true, true, false, {true, true, true, true}},
        {false, false, false, false, true, {false, true, false, false}},
        {true, false, true, false, false, {true, false, true, false}},
    };
    for (Case const &c : cases) {
        panel->SetFilterChecks(c.points, c.lines, c.faces, c.holes, c.circles);
        uint32_t const ids[] = {1020, 1021, 1022, 1024};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Checked(pane, ids[i]), c.down[i]) << ids[i];
    }
    panel->SetFilterEnables(false, true, true, false, false);
    EXPECT_TRUE(Enabled(pane, 1020));
    EXPECT_TRUE(Enabled(pane, 1021));
    EXPECT_FALSE(Enabled(pane, 1022));
    EXPECT_FALSE(Enabled(pane, 1024));
}

TEST_F(MeasurePaneTest, DeletingRowsTellsTheEngineThenRemovesThemFromTheLast)
{
    ToggleOn();
    ASSERT_TRUE(Checked(pane, 1084));
    for (char const *row : {"a", "b", "c", "d", "e"})
        panel->AddItem(EString(row));
    // Three rows that don't touch are chosen, so an order that lets the remaining rows shift under
    // the later indexes would leave something other than b and d.
    panel->SetSelection({0, 2, 4});
    ui::Message del;
    del.message = ui::kMsgKeyDown;
    del.wparam = ui::kKeyDelete;
    EXPECT_EQ(tab->PreTranslateMessage(&del), 0);
    ASSERT_EQ(engine.deleted.size(), 1u);
    EXPECT_EQ(engine.deleted[0], (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(engine.rows_when_told, 5) << "the engine hears before a row goes";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b", "d"}));
    // Nothing selected, or the toggle up: nothing is told.
    EXPECT_EQ(tab->PreTranslateMessage(&del), 0);
    EXPECT_EQ(engine.deleted.size(), 1u);
    // Row 0 is selected again, so this time only the toggle being up can hold the delete key back.
    panel->SetSelection({0});
    ui::check_dialog_button(pane, 1084, ui::kUnchecked);
    tab->PreTranslateMessage(&del);
    EXPECT_EQ(engine.deleted.size(), 1u);
    EXPECT_EQ(Rows().size(), 2u);
}

/* Deletions are made from the last row to the first: a list that records
 * each row it loses shows the order. */
TEST_F(MeasurePaneTest, RowsGoInDescendingOrder)
{
    ToggleOn();
    for (char const *row : {"r0", "r1", "r2", "r3"})
        panel->AddItem(EString(row));
    panel->SetSelection({1, 2, 3});
    // Descending removal leaves row 0; any other order would remove a row
    // that was not selected (the rows move up as they go).
    ui::Message del;
    del.message = ui::kMsgKeyDown;
    del.wparam = ui::kKeyDelete;
    tab->PreTranslateMessage(&del);
    // Removing upwards would take r1 first, leaving r0, r2, r3. Index 2 would then take r3, index
    // 3 would no longer exist, and r2 would stay behind.
    EXPECT_EQ(Rows(), std::vector<std::string>{"r0"});
}

TEST_F(MeasurePaneTest, SelectionUnitsAndResultReachTheirListeners)
{
    for (char const *row : {"a", "b", "c"})
        panel->AddItem(EString(row));
    panel->SetSelection({1, 2});
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(ui::send_message(engine.list, ui::kListBoxGetSel, uintptr_t(row), 0), row != 0) << row;
    ui::send_message(pane, ui::kMsgCommand, ui::command_param(1023, ui::kListBoxSelChange),
                     static_cast<intptr_t>(engine.list));
    // One entry after one selection message also shows that SetSelection itself tells the listener
    // nothing. An engine that sets the selection from its own callback therefore gets no echo.
    EXPECT_EQ(engine.selections, (std::vector<std::vector<int>>{{1, 2}}));
    panel->SetSelection({});
    ui::send_message(pane, ui::kMsgCommand, ui::command_param(1023, ui::kListBoxSelChange),
                     static_cast<intptr_t>(engine.list));
    EXPECT_EQ(engine.selections.size(), 1u) << "no selection is not sent";

    // Setting the units is silent too: the single entry below comes from the combo box message. A
    // change in either box reports the pair, so the length unit 5 is sent although only the angle
    // box 1026 spoke.
    panel->SetUnits(5, 1);
    ui::send_message(pane, ui::kMsgCommand, ui::command_param(1026, ui::kComboSelChange),
                     static_cast<intptr_t>(ui::get_dialog_item(pane, 1026)));
    EXPECT_EQ(engine.units, (std::vector<std::vector<int>>{{5, 1}}));
    std::string unit;
    ui::send_message(ui::get_dialog_item(pane, 1025), ui::kComboGetLBText, 5, reinterpret_cast<intptr_t>(&unit));
    EXPECT_EQ(unit, "Feet and inches");

    // The engine separates lines with a line feed alone, while a multi-line edit control breaks
    // only at a carriage return and line feed. The panel converts, and the line count of 2 proves
    // that the control sees the break.
    panel->SetResultText(EString("Distance 1.0\nAngle 2.0"));
    platform::Handle result = ui::get_dialog_item(pane, 1070);
    EXPECT_EQ(ui::get_window_text(result), "Distance 1.0\r\nAngle 2.0");
    EXPECT_EQ(ui::send_message(result, ui::kEditGetLineCount, 0, 0), 2);
}

TEST_F(MeasurePaneTest, TheControlsFollowTheMeasureToggle)
{
    // No measure engine answers (the Measure tool fills the hook when the
    // add-in starts).
    Hooks().canMeasure = nullptr;
    // The enables arrive while the toggle is still up. The panel must remember them without
    // applying them: the buttons stay disabled now, and once measuring starts only 1020 and 1022
    // come on.
    panel->SetFilterEnables(true, false, true, false, false);
    // At first everything is enabled (the template's): the toggle is up.
    ui::send_message(pane, ui::kMsgEraseBackground, 0, 0);
    EXPECT_FALSE(Enabled(pane, 1084)) << "the measure engine cannot measure without its hook";
    for (uint32_t id : {1020u, 1021u, 1022u, 1024u, 1023u, 1031u, 1033u, 1025u, 1026u, 1070u, 1028u, 1048u})
        EXPECT_FALSE(Enabled(pane, id)) << id;
    ToggleOn();
    EXPECT_TRUE(Enabled(pane, 1084));
    EXPECT_TRUE(Checked(pane, 1084));
    // The filter buttons take the engine's enables.
    EXPECT_TRUE(Enabled(pane, 1020));
    EXPECT_TRUE(Enabled(pane, 1022));
    EXPECT_FALSE(Enabled(pane, 1021));
    EXPECT_FALSE(Enabled(pane, 1024));
    for (uint32_t id : {1023u, 1031u, 1033u, 1025u, 1026u, 1070u, 1028u, 1029u, 1030u, 1048u})
        EXPECT_TRUE(Enabled(pane, id)) << id;
    // A click in this pane must not take activation away from the window the user is picking in.
    EXPECT_EQ(ui::send_message(pane, ui::kMsgMouseActivate, 0, 0), ui::kMouseNoActivate);
    WritePicture(pane, "measure_pane.png");
}

/* ---- animations ---- */

/* A behaviour that logs the times it is brought to. */
class LoggedBehavior : public NevraBehavior {
public:
    // The vector is borrowed and written at each evaluation, so it must outlive the behaviour. The
    // fixture's times member serves all three animations.
    LoggedBehavior(float start, float duration, std::vector<float> *times)
        : NevraBehavior(start, duration, -1, 1), mTimes(times)
    {
    }
    void Evaluate(float time) override { mTimes->push_back(time); }
    void InitToStart() override { calls().push_back("behaviour to start"); }

private:
    std::vector<float> *mTimes;
};

/* What the view plays now, as "play <name> <loop type> <time> <speed>",
 * or "nothing": read from the behaviour manager the add-in's play command
 * handed to the view. */
std::string playing(TolvarView *view)
{
    // A stopped view has no manager at all, and a manager may have no animation, so both are
    // tested before anything is read.
    NevraBehaviorManager const *player = view->GetAnimationBhvrManager();
    if (!player || !player->GetAnimation())
        return "nothing";
    // to_string writes six decimals, which is why the expected texts read 1.500000. The speed is
    // cut to a whole number, so -3.0 reads -3. That loses nothing here, as the slider has whole
    // positions.
    return std::string("play ") + player->GetAnimation()->GetName().GetAsUTF8() + " " +
           std::to_string(player->GetLoopType()) + " " + std::to_string(player->GetCurrentTime()) + " " +
           std::to_string(static_cast<int>(player->GetPlaybackSpeed()));
}

// Three animations of one four-second behaviour each, with the real play command. Commands are
// sent to the pane as its toolbar would send them, time is moved by g_now, and results are read
// from the view's manager, the dialog and the add-in's state table.
class AnimationPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        auto animations = std::make_unique<NevraAnimationMgr>();
        // Animations belong to a configuration, and the pane lists those of the view's current
        // one, so they are filed under that key.
        NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
        for (char const *name : {"Assemble", "Open Lid", "Spin"}) {
            auto *animation = new NevraAnimation(EString(name));
            animation->AddBehavior(new LoggedBehavior(0.0f, 4.0f, &times));
            config->AddAnimation(animation);
        }
        // Loading and handing over come before MakePane, so the list is filled as the pane is
        // created and no test has to refresh it first. After the move the local pointer is empty.
        animations->LoadAnimations();
        view->SetAnimationMgr(std::move(animations));
        // The add-in's own play command.
        Hooks().runPlayAnimation = nullptr;
        InstallHooks();
        ASSERT_NE(Hooks().runPlayAnimation, nullptr);
        tab = addin->GetAnimationTab();
        pane = MakePane(tab);
        ASSERT_NE(pane, platform::kNullHandle);
        dialog = tab->Dialog();
        list = ui::get_dialog_item(pane, 1056);
        trackbar = ui::get_dialog_item(pane, 1061);
    }

    // Row -1 addresses all rows, so the first message clears every selection and the second sets
    // one. Without the clearing, the row selected at creation would stay selected and could be the
    // one played.
    void Select(int row)
    {
        ui::ListViewItem none;
        none.state_mask = ui::kListViewSelected;
        ui::send_message(list, ui::kListViewSetItemState, uintptr_t(-1), reinterpret_cast<intptr_t>(&none));
        ui::ListViewItem state;
        state.state = ui::kListViewSelected;
        state.state_mask = ui::kListViewSelected;
        ui::send_message(list, ui::kListViewSetItemState, uintptr_t(row), reinterpret_cast<intptr_t>(&state));
    }
    void Command(int32_t id) { ui::send_message(pane, ui::kMsgCommand, ui::command_param(id, 0), 0); }
    // The search begins after the given index, so -1 includes row 0. It yields -1 when no row is
    // selected.
    int SelectedRow()
    {
        return int(ui::send_message(list, ui::kListViewGetNextItem, uintptr_t(-1), ui::kListViewNextSelected));
    }
    bool ResetEnabled() { return addin->StateTable().IsEnabled(33129); }
    // Setting the position by message moves the thumb without telling the parent, so the end of a
    // drag is reported by hand. The dialog acts on that second message.
    void DragSpeedTo(int position)
    {
        ui::send_message(trackbar, ui::kTrackbarSetPos, 1, position);
        ui::send_message(pane, ui::kMsgHScroll, ui::kScrollEndTrack, static_cast<intptr_t>(trackbar));
    }

    std::vector<float> times;
    AnimationTab *tab = nullptr;
    platform::Handle pane = platform::kNullHandle;
    AnimationDialog *dialog = nullptr;
    platform::Handle list = platform::kNullHandle;
    platform::Handle trackbar = platform::kNullHandle;
};

TEST_F(AnimationPaneTest, StoppingAtTimeZeroLeavesResetDisabled)
{
    EXPECT_TRUE(tab->IsAvailable());
    EXPECT_FALSE(ResetEnabled()) << "reset starts disabled";
    Select(1);
    Command(33130);
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_EQ(playing(view), "play Open Lid 0 0.000000 1");
    // No time has passed on the clock.
    Command(33131);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_EQ(dialog->ResumeTime(), 0.0f);
    EXPECT_FALSE(ResetEnabled());

    // Played 1.5 s, then stopped: reset may take the model back, and the
    // next play starts where this one stopped.
    Command(33130);
    // The stop comes at 101.5 on the clock, 1.5 after the play began. That value is kept as the
    // resume time, used once by the next play and then set back to 0.
    g_now += 1.5;
    Command(33131);
    EXPECT_FLOAT_EQ(dialog->ResumeTime(), 1.5f);
    EXPECT_TRUE(ResetEnabled());
    Command(33130);
    EXPECT_EQ(playing(view), "play Open Lid 0 1.500000 1");
    EXPECT_FALSE(ResetEnabled());
    EXPECT_EQ(dialog->ResumeTime(), 0.0f);
}

/* Play and Stop show on the pane's toolbar as they are pressed, without
 * the idle pass, which does not come while a playing animation's frames
 * keep the queue busy. */
TEST_F(AnimationPaneTest, PlayAndStopShowOnTheToolbarAtOnce)
{
    // The pane's tab is the one shown, as it is when its buttons are pressed.
    ASSERT_TRUE(frame->GetTabHost()->SelectTab(RedlineTab::kAnimation, 0));
    Select(1);
    Command(33130);
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    // Read straight after the command, with no OnIdle between, so the play command itself must
    // have updated the state table.
    EXPECT_TRUE(addin->StateTable().IsEnabled(33131)) << "Stop while it plays";
    EXPECT_TRUE(addin->StateTable().IsChecked(33130)) << "Play pressed while it plays";
    Command(33131);
    EXPECT_FALSE(addin->StateTable().IsEnabled(33131)) << "Stop after the stop";
    EXPECT_FALSE(addin->StateTable().IsChecked(33130)) << "Play let go after the stop";
}

/* An animation played to its end shows as stopped at once, as after
 * Stop: Play let go, Stop grey, Reset offered. */
TEST_F(AnimationPaneTest, AnAnimationPlayedToItsEndShowsAsStopped)
{
    ASSERT_TRUE(frame->GetTabHost()->SelectTab(RedlineTab::kAnimation, 0));
    addin->OnIdle();
    EXPECT_FALSE(addin->StateTable().IsEnabled(33131)) << "Stop before any play";
    Select(1);
    Command(33130);
    NevraBehaviorManager *player = view->GetAnimationBhvrManager();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(addin->StateTable().IsChecked(33130));
    EXPECT_FALSE(ResetEnabled());
    // Far beyond the four seconds, so the next tick finds the end. Nothing happens until that
    // tick, because the clock is only read then. Unlike after Stop, the manager stays with the
    // view, which is why player may still be asked below.
    g_now += 100.0;
    player->Tick();
    ASSERT_FALSE(player->IsPlaying()) << "played to its end";
    EXPECT_FALSE(addin->StateTable().IsChecked(33130)) << "Play let go at the end";
    EXPECT_FALSE(addin->StateTable().IsEnabled(33131)) << "Stop grey at the end";
    EXPECT_TRUE(ResetEnabled()) << "Reset offered at the end";
}

TEST_F(AnimationPaneTest, TheSpeedIsThePositionAndOneForZero)
{
    Select(0);
    Command(33130);
    NevraBehaviorManager *player = view->GetAnimationBhvrManager();
    ASSERT_NE(player, nullptr);
    struct Case {
        int position;
        float speed;
    };
    // The position is the speed, negative for backwards. Zero would hold the animation still while
    // it counts as playing, so it is taken as 1, and no slider position gives a speed of 0.
    Case const cases[] = {{-3, -3.0f}, {0, 1.0f}, {6, 6.0f}, {-6, -6.0f}, {2, 2.0f}};
    for (Case const &c : cases) {
        DragSpeedTo(c.position);
        EXPECT_EQ(player->GetPlaybackSpeed(), c.speed) << c.position;
    }
    // Play takes the position too, 1 for 0.
    DragSpeedTo(-3);
    // Playing again may give the view a new manager, so player is not used from here on and
    // playing() asks the view each time. The start time is 0 again: Play over a running animation
    // begins anew.
    Command(33130);
    EXPECT_EQ(playing(view), "play Assemble 0 0.000000 -3");
    DragSpeedTo(0);
    Command(33130);
    EXPECT_EQ(playing(view), "play Assemble 0 0.000000 1");
    EXPECT_EQ(ui::send_message(trackbar, ui::kTrackbarGetRangeMin, 0, 0), -6);
    EXPECT_EQ(ui::send_message(trackbar, ui::kTrackbarGetRangeMax, 0, 0), 6);
    EXPECT_EQ(ui::send_message(trackbar, ui::kTrackbarGetTic, 0, 0), 0);
}

TEST_F(AnimationPaneTest, TheListShowsTheAnimationsAndTheLastChosenOne)
{
    EXPECT_EQ(ui::send_message(list, ui::kListViewGetItemCount, 0, 0), 3);
    EXPECT_EQ(SelectedRow(), 0) << "no animation chosen before: the first";
    ui::ListViewItem time;
    // Sub-item 1 is the second column, where the length is shown with one decimal: 4.0f becomes
    // "4.0 s".
    time.sub_item = 1;
    ui::send_message(list, ui::kListViewGetItemText, 2, reinterpret_cast<intptr_t>(&time));
    EXPECT_EQ(time.text, "4.0 s");
    // A name differing only in case selects its row.
    view->GetAnimationMgr()->SetLastAnimationName(EString("SPIN"));
    // The remembered name is only looked up when the list is filled, so the selection moves at
    // this refresh and not when the name is set.
    tab->Refresh(1);
    EXPECT_EQ(SelectedRow(), 2);
    // A click remembers the selected row's name.
    Select(1);
    // The click is reported by hand, so the row has to be selected beforehand and named in the
    // item field as well, as a real click would leave both.
    ui::ListViewActivate click;
    click.header.from = list;
    click.header.id = 1056;
    click.header.code = ui::kNotifyClick;
    click.item = 1;
    ui::send_message(pane, ui::kMsgNotify, 1056, reinterpret_cast<intptr_t>(&click));
    EXPECT_STREQ(view->GetAnimationMgr()->GetLastAnimationName().GetAsUTF8(), "Open Lid");
    // A double click plays it.
    click.header.code = ui::kNotifyDoubleClick;
    ui::send_message(pane, ui::kMsgNotify, 1056, reinterpret_cast<intptr_t>(&click));
    EXPECT_EQ(playing(view), "play Open Lid 0 0.000000 1");
}

TEST_F(AnimationPaneTest, TheLoopCommandsCheckOneAndReachThePlayer)
{
    Select(0);
    Command(33130);
    NevraBehaviorManager *player = view->GetAnimationBhvrManager();
    ASSERT_NE(player, nullptr);
    // The three commands are consecutive, so 33134 + loop gives each type its own. The run starts
    // at 2 because a player begins with type 0, and a first press of 0 would prove nothing.
    for (int loop : {2, 1, 0}) {
        Command(33134 + loop);
        EXPECT_EQ(dialog->LoopType(), loop);
        EXPECT_EQ(player->GetLoopType(), loop);
        for (int id = 33134; id <= 33136; ++id)
            EXPECT_EQ(addin->StateTable().IsChecked(id), id == 33134 + loop) << id;
    }
    // The list takes the player's loop type when it is listed again.
    player->SetLoopType(2);
    tab->Refresh(1);
    EXPECT_EQ(dialog->LoopType(), 2);
    EXPECT_TRUE(addin->StateTable().IsChecked(33136));
}

TEST_F(AnimationPaneTest, ResetTakesTheModelBackToTheStart)
{
    Select(2);
    Command(33130);
    g_now += 1.0;
    view->GetAnimationBhvrManager()->Tick();
    ASSERT_FALSE(times.empty());
    EXPECT_FLOAT_EQ(times.back(), 1.0f);
    times.clear();
    calls().clear();
    // Playing may already have updated the shadows, so the count is taken just before the reset
    // and only the difference is tested.
    int const shadows = view->ShadowUpdateCount();
    Command(33129);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr) << "reset stops first";
    // Exactly one evaluation, at 0, is allowed: a second entry would mean that the model was moved
    // twice or that the player ticked once more during the reset.
    EXPECT_EQ(times, std::vector<float>{0.0f});
    EXPECT_EQ(addin_test::count_of("behaviour to start"), 1);
    // The shadows follow the components back, once.
    EXPECT_EQ(view->ShadowUpdateCount(), shadows + 1);
    EXPECT_FALSE(ResetEnabled());
    EXPECT_EQ(dialog->ResumeTime(), 0.0f);
}

TEST_F(AnimationPaneTest, Event138ForTheViewsDocumentEnablesReset)
{
    int32_t const changed = nevraview::kEventToolbarsChanged;
    int other = 0;
    // The address of a local stands for some other document. It only has to differ from the real
    // one, as the handler ignores the event for a foreign source.
    EAppEvent elsewhere(&changed, &other);
    context->GetEventSource()->Send(&elsewhere);
    EXPECT_FALSE(ResetEnabled());
    EAppEvent ours(&changed, document);
    context->GetEventSource()->Send(&ours);
    EXPECT_TRUE(ResetEnabled());
}

TEST_F(AnimationPaneTest, TheToolbarShowsTextsOnlyWhenTheViewerDoes)
{
    platform::Handle toolbar = dialog->Toolbar();
    ASSERT_NE(toolbar, platform::kNullHandle);
    std::string text;
    ui::send_message(toolbar, ui::kToolbarGetButtonText, 33130, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "Play");
    int32_t const with_texts = dialog->ToolbarHeight();
    WritePicture(pane, "animation_pane.png");

    view->GetSystemOptions()->SetToolbarText(false);
    int32_t const rebuild = nevraview::kEventToolbarsRebuild;
    // This event names no document and still rebuilds the toolbar, unlike the one that enables
    // reset, which must name the view's own.
    EAppEvent event(&rebuild, nullptr);
    context->GetEventSource()->Send(&event);
    // The rebuild replaces the window, so a handle fetched earlier is stale afterwards and must be
    // asked for again.
    ASSERT_NE(dialog->Toolbar(), toolbar) << "a new toolbar";
    text.clear();
    ui::send_message(dialog->Toolbar(), ui::kToolbarGetButtonText, 33130, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "");
    EXPECT_LT(dialog->ToolbarHeight(), with_texts);
    EXPECT_GE(dialog->ToolbarHeight(), 24) << "as tall as its images need";
    // The list starts below the toolbar and the speed control.
    platform::Rect bar, rows;
    ui::get_window_rect(dialog->Toolbar(), bar);
    ui::get_window_rect(list, rows);
    // The new toolbar is lower, so the rows have to be laid out again. They are compared in window
    // coordinates after the rebuild, which would catch a list that kept its old place too high.
    EXPECT_GT(rows.top, bar.bottom);
}

TEST_F(AnimationPaneTest, TooltipsAreTheTextAfterTheLineFeed)
{
    ui::TooltipText request;
    request.header.code = ui::kNotifyTooltipGetText;
    // A command's string holds the status text and the tooltip, parted by a line feed, and only
    // the second part belongs here. The tool field carries the command id.
    request.tool = 33131;
    ui::send_message(pane, ui::kMsgNotify, 0xE800, reinterpret_cast<intptr_t>(&request));
    EXPECT_EQ(request.text, "Stop");
    // A string without a line feed gives no text.
    ui::TooltipText plain;
    plain.header.code = ui::kNotifyTooltipGetText;
    plain.tool = 531;
    ui::send_message(pane, ui::kMsgNotify, 0xE800, reinterpret_cast<intptr_t>(&plain));
    EXPECT_EQ(plain.text, "");
}

TEST_F(AnimationPaneTest, WithoutAnAvailableConfigurationThereIsNoTab)
{
    // Two separate reasons are tried in turn: a configuration marked as not available, then no
    // animation manager at all. The second also checks that the tab copes with a null manager.
    view->GetAnimationMgr()->GetConfigAnimationMgr(view->GetCurrentConfigKey(0))->SetAvailable(false);
    EXPECT_FALSE(tab->IsAvailable());
    view->SetAnimationMgr(nullptr);
    EXPECT_FALSE(tab->IsAvailable());
    // The list empties with the animations.
    tab->Refresh(1);
    EXPECT_EQ(ui::send_message(list, ui::kListViewGetItemCount, 0, 0), 0);
    // Play without a selection plays nothing.
    calls().clear();
    // The list is empty, so there is no selected row to take a name from. The command must leave
    // before it reaches anything that logs a call.
    Command(33130);
    EXPECT_TRUE(calls().empty());
}

} // namespace
