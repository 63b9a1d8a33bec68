/*
 * The Dimension tool's floating panel: its texts in every unit (worked out
 * by hand: 1 m is 39.370 inches, 3 feet and 3.370 inches), what the
 * engine's events do to it, the filter buttons and units it hands to the
 * running Dimension operator, and its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/nevraview/event_ids.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/dimension_panel.h"
#include "redline/addin/document_data.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
namespace ui = platform::ui;

constexpr double kPi = 3.14159265358979323846;

TEST(DimensionPanelTexts, DistancesInEveryUnit)
{
    struct Case {
        double metres;
        int32_t unit;
        char const *text;
    };
    Case const cases[] = {
        {1.0, DimensionPanel::kMillimetres, "1000.000"},
        {1.0, DimensionPanel::kCentimetres, "100.000"},
        {1.0, DimensionPanel::kMetres, " 1.000"},
        {1.0, DimensionPanel::kInches, "39.370"},
        {1.0, DimensionPanel::kFeet, " 3.281"},
        // 39.370 inches are 3 whole feet and 3.370 inches, right-aligned in
        // six characters after the feet and a blank.
        {1.0, DimensionPanel::kFeetAndInches, "3'  3.370\""},
        // Zero is a value.
        {0.0, DimensionPanel::kMillimetres, " 0.000"},
        {0.0, DimensionPanel::kCentimetres, " 0.000"},
        {0.0, DimensionPanel::kFeetAndInches, "0'  0.000\""},
        // No distance, and units the list does not hold.
        {-1.0, DimensionPanel::kCentimetres, ""},
        {-1.0, DimensionPanel::kFeetAndInches, ""},
        {1.0, 6, ""},
        {1.0, -1, ""},
        {std::nan(""), DimensionPanel::kMetres, ""},
        {1e300, DimensionPanel::kFeetAndInches, ""},
    };
    for (Case const &c : cases)
        EXPECT_EQ(DimensionPanel::DistanceText(c.metres, c.unit), c.text) << c.metres << " in unit " << c.unit;
}

TEST(DimensionPanelTexts, AnglesInDegreesOrRadians)
{
    EXPECT_EQ(DimensionPanel::AngleText(kPi, true), "180.000");
    EXPECT_EQ(DimensionPanel::AngleText(kPi, false), " 3.142");
    EXPECT_EQ(DimensionPanel::AngleText(0.0, true), " 0.000");
    EXPECT_EQ(DimensionPanel::AngleText(-1.0, true), "");
}

/* The panel of the open sample document, shown, with a Dimension operator
 * running and recording hooks for what the panel asks of it. */
class DimensionPanelTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        switches = DimensionPickSwitches();
        Hooks().dimensionPickSwitches = [](NevraOperator *) { return &switches; };
        Hooks().showDimensionHoleMarkers = [](NevraOperator *, bool show) {
            calls().push_back(show ? "show holes" : "hide holes");
        };
        Hooks().runSetDimensionUnits = [](EDocument *, int32_t length, int32_t angle) {
            calls().push_back("units " + std::to_string(length) + " " + std::to_string(angle));
        };
        document = Open();
        ASSERT_NE(document, nullptr);
        data = CurrentDocumentData(addin);
        ASSERT_NE(data, nullptr);
        ShowDimensionDialog(data);
        panel = data->Panel().GetWindow();
        ASSERT_NE(panel, platform::kNullHandle);
        calls().clear();
    }

    void StartDimension()
    {
        document->GetOperatorMgr()->SetOperator(new addin_test::TestOperator(DimensionOperatorId(), 33081));
    }

    template <class T>
    void Send(int32_t const &id, T const &payload)
    {
        EAppEvent event(&id, nullptr, payload);
        context->GetEventSource()->Send(&event);
    }
    void Send(int32_t const &id)
    {
        EAppEvent event(&id, nullptr);
        context->GetEventSource()->Send(&event);
    }

    std::string Text(uint32_t id) { return ui::get_dialog_item_text(panel, id); }
    std::vector<std::string> Picks()
    {
        std::vector<std::string> lines;
        auto const count = ui::send_dialog_item_message(panel, DimensionPanel::kPickList, ui::kListBoxGetCount, 0, 0);
        for (intptr_t i = 0; i < count; ++i) {
            std::string line;
            ui::send_dialog_item_message(panel, DimensionPanel::kPickList, ui::kListBoxGetText, uintptr_t(i),
                                         reinterpret_cast<intptr_t>(&line));
            lines.push_back(line);
        }
        return lines;
    }
    void Click(uint32_t id) { ui::send_dialog_item_message(panel, id, ui::kButtonClick, 0, 0); }
    void Choose(uint32_t combo, intptr_t index)
    {
        ui::send_dialog_item_message(panel, combo, ui::kComboSetCurSel, uintptr_t(index), 0);
        ui::send_message(panel, ui::kMsgCommand, ui::command_param(combo, ui::kComboSelChange),
                         static_cast<intptr_t>(ui::get_dialog_item(panel, combo)));
    }

    static inline DimensionPickSwitches switches;
    EDocument *document = nullptr;
    RedlineDocumentData *data = nullptr;
    platform::Handle panel = platform::kNullHandle;
};

TEST_F(DimensionPanelTest, TheWindowStartsWithUncheckedFiltersCentimetresAndDegrees)
{
    for (uint32_t id : {DimensionPanel::kFacesFilter, DimensionPanel::kEdgesFilter, DimensionPanel::kPointsFilter,
                        DimensionPanel::kHolesFilter}) {
        EXPECT_EQ(ui::is_dialog_button_checked(panel, id), ui::kUnchecked) << id;
        EXPECT_NE(ui::send_dialog_item_message(panel, id, ui::kButtonGetImage, ui::kImageBitmap, 0), 0) << id;
    }
    EXPECT_EQ(ui::send_dialog_item_message(panel, DimensionPanel::kLengthUnits, ui::kComboGetCount, 0, 0), 6);
    EXPECT_EQ(ui::send_dialog_item_message(panel, DimensionPanel::kLengthUnits, ui::kComboGetCurSel, 0, 0), 1);
    EXPECT_EQ(ui::send_dialog_item_message(panel, DimensionPanel::kAngleUnits, ui::kComboGetCount, 0, 0), 2);
    EXPECT_EQ(ui::send_dialog_item_message(panel, DimensionPanel::kAngleUnits, ui::kComboGetCurSel, 0, 0), 0);
    EXPECT_EQ(ui::get_window_style(ui::get_dialog_item(panel, DimensionPanel::kDistanceText)) & ui::kEditReadOnly,
              uint32_t(ui::kEditReadOnly));
    ASSERT_NE(data->Panel().Tooltip(), platform::kNullHandle);
    EXPECT_EQ(ui::send_message(data->Panel().Tooltip(), ui::kTooltipGetToolCount, 0, 0), 4);
    EXPECT_EQ(Text(DimensionPanel::kDistanceText), "");
    EXPECT_EQ(Text(DimensionPanel::kAngleText), "");
}

TEST_F(DimensionPanelTest, ValuesFromTheEngineShowInTheChosenUnits)
{
    // The engine announces feet and inches, then a metre.
    Send(nevraview::kEventDimensionUnits1, int32_t(5));
    Send(nevraview::kEventDimensionDistance, 1.0);
    EXPECT_EQ(Text(DimensionPanel::kDistanceText), "3'  3.370\"");
    Send(nevraview::kEventDimensionUnits1, int32_t(1));
    Send(nevraview::kEventDimensionDistance, 0.0);
    EXPECT_EQ(Text(DimensionPanel::kDistanceText), " 0.000");
    Send(nevraview::kEventDimensionDistance, -1.0);
    EXPECT_EQ(Text(DimensionPanel::kDistanceText), "");
    // An index the list does not hold chooses nothing and shows nothing.
    Send(nevraview::kEventDimensionDistance, 1.0);
    Send(nevraview::kEventDimensionUnits1, int32_t(9));
    EXPECT_EQ(ui::send_dialog_item_message(panel, DimensionPanel::kLengthUnits, ui::kComboGetCurSel, 0, 0), -1);
    EXPECT_EQ(Text(DimensionPanel::kDistanceText), "");

    Send(nevraview::kEventDimensionUnits2, int32_t(1000));
    Send(nevraview::kEventDimensionAngle, kPi);
    EXPECT_EQ(Text(DimensionPanel::kAngleText), "180.000");
    Send(nevraview::kEventDimensionUnits2, int32_t(1001));
    EXPECT_EQ(Text(DimensionPanel::kAngleText), " 3.142");
    // The user's own choice of unit redraws the text too.
    Choose(DimensionPanel::kAngleUnits, 0);
    EXPECT_EQ(Text(DimensionPanel::kAngleText), "180.000");
}

TEST_F(DimensionPanelTest, PickLinesNameTheKindsAndAFirstPickStartsAfresh)
{
    Send(nevraview::kEventDimensionDistance, 2.0);
    Send(nevraview::kEventDimensionFirstPick, int32_t(1));
    EXPECT_EQ(Picks(), (std::vector<std::string>{"First pick - Point"}));
    EXPECT_EQ(data->Panel().Distance(), -1.0) << "a first pick resets the values";
    Send(nevraview::kEventDimensionSecondPick, int32_t(5));
    EXPECT_EQ(Picks(), (std::vector<std::string>{"First pick - Point"})) << "kind 5 adds no line";
    Send(nevraview::kEventDimensionSecondPick, int32_t(4));
    EXPECT_EQ(Picks(), (std::vector<std::string>{"First pick - Point", "Second pick - Face"}));
    Send(nevraview::kEventDimensionFirstPick, int32_t(3));
    EXPECT_EQ(Picks(), (std::vector<std::string>{"First pick - Hole"}));
    Send(nevraview::kEventDimensionSecondPick, int32_t(2));
    EXPECT_EQ(Picks(), (std::vector<std::string>{"First pick - Hole", "Second pick - Edge"}));
    Send(nevraview::kEventViewer2014);
    EXPECT_TRUE(Picks().empty());
}

TEST_F(DimensionPanelTest, FiltersSetTheOperatorsSwitchesAndNoneCheckedMeansAll)
{
    StartDimension();
    // Faces only: the holes switch goes off, so the markers are hidden.
    Click(DimensionPanel::kFacesFilter);
    EXPECT_EQ(ui::is_dialog_button_checked(panel, DimensionPanel::kFacesFilter), ui::kChecked);
    EXPECT_TRUE(switches.faces);
    EXPECT_FALSE(switches.edges);
    EXPECT_FALSE(switches.points);
    EXPECT_FALSE(switches.holes);
    EXPECT_EQ(calls(), (std::vector<std::string>{"hide holes"}));
    // Holes as well: markers shown again.
    calls().clear();
    Click(DimensionPanel::kHolesFilter);
    EXPECT_TRUE(switches.faces && switches.holes && !switches.edges && !switches.points);
    EXPECT_EQ(calls(), (std::vector<std::string>{"show holes"}));
    Click(DimensionPanel::kHolesFilter);
    calls().clear();
    // Unchecking the last checked button makes every kind pickable; the
    // buttons keep their own (unchecked) state.
    Click(DimensionPanel::kFacesFilter);
    EXPECT_EQ(ui::is_dialog_button_checked(panel, DimensionPanel::kFacesFilter), ui::kUnchecked);
    EXPECT_TRUE(switches.faces && switches.edges && switches.points && switches.holes);
    EXPECT_EQ(calls(), (std::vector<std::string>{"show holes"}));
    // All four checked is the same as none.
    calls().clear();
    for (uint32_t id : {DimensionPanel::kFacesFilter, DimensionPanel::kEdgesFilter, DimensionPanel::kPointsFilter,
                        DimensionPanel::kHolesFilter})
        Click(id);
    EXPECT_TRUE(switches.faces && switches.edges && switches.points && switches.holes);
}

TEST_F(DimensionPanelTest, FiltersAndUnitsReachOnlyARunningDimensionOperator)
{
    Click(DimensionPanel::kPointsFilter);
    Choose(DimensionPanel::kLengthUnits, 3);
    EXPECT_TRUE(switches.faces && switches.edges && switches.points && switches.holes);
    EXPECT_TRUE(calls().empty());

    StartDimension();
    Choose(DimensionPanel::kLengthUnits, 3);
    Choose(DimensionPanel::kAngleUnits, 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"units 3 1000", "units 3 1001"}));
    // An empty row leaves the operator as it is.
    Hooks().dimensionPickSwitches = nullptr;
    Click(DimensionPanel::kEdgesFilter);
    EXPECT_TRUE(switches.faces && switches.edges && switches.points && switches.holes);
}

TEST_F(DimensionPanelTest, ClosingEndsTheOperatorAndEvent2016DestroysTheWindow)
{
    StartDimension();
    ui::send_message(panel, ui::kMsgClose, 0, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"switch off", "end 33081"}));
    EXPECT_TRUE(ui::is_window(panel)) << "the window waits for event 2016";
    calls().clear();
    // The switch-off cleared the stack: the Measure tool's end finds no
    // Dimension operator to end.
    Send(nevraview::kEventMeasureOff, int32_t(0));
    EXPECT_TRUE(calls().empty());
    Send(nevraview::kEventDimensionPanel, true);
    EXPECT_FALSE(ui::is_window(panel));
    EXPECT_EQ(data->Panel().GetWindow(), platform::kNullHandle);
    // Without a window the events change nothing.
    Send(nevraview::kEventDimensionDistance, 1.0);
    EXPECT_EQ(data->Panel().Distance(), -1.0);
    calls().clear();
    Send(nevraview::kEventMeasureOff, int32_t(0));
    EXPECT_TRUE(calls().empty());
    // Shown again, it is a new window with its texts and lists anew.
    ShowDimensionDialog(data);
    EXPECT_TRUE(ui::is_window(data->Panel().GetWindow()));
    EXPECT_EQ(ui::send_dialog_item_message(data->Panel().GetWindow(), DimensionPanel::kLengthUnits,
                                           ui::kComboGetCount, 0, 0),
              6);
}

TEST_F(DimensionPanelTest, ThePanelShowsForItsOwnDocumentOnly)
{
    Send(nevraview::kEventDocumentActivated, static_cast<EDocument *>(nullptr));
    EXPECT_FALSE(ui::is_window_visible(panel));
    Send(nevraview::kEventDocumentActivated, document);
    EXPECT_TRUE(ui::is_window_visible(panel));
}

TEST_F(DimensionPanelTest, TheMeasureToolsEndEndsOnlyADimensionOperatorOnTheStack)
{
    EDocOperatorMgr *operators = document->GetOperatorMgr();
    size_t const depth = operators->Depth();
    // Another tool alone: the Measure tool's end leaves it.
    operators->SetOperator(new addin_test::TestOperator(NevraOperator::GetNextOperatorID(), 33006));
    calls().clear();
    Send(nevraview::kEventMeasureOff, int32_t(0));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(operators->Depth(), depth + 1);
    // A Dimension operator below the current one is ended: its switch-off
    // runs (and, as the Dimension tool's, clears the stack).
    StartDimension();
    operators->SetOperator(new addin_test::TestOperator(NevraOperator::GetNextOperatorID(), 33037));
    Send(nevraview::kEventMeasureOff, int32_t(0));
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front(), "switch off");
}

} // namespace
