/*
 * measure_tab.cpp - the measurement panel of the measure tab and the
 * tab's keys.
 */
#include "redline/addin/measure_tab.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/xpThemeUI.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/keys.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

namespace {

namespace ui = platform::ui;

// Item looks the panel's controls up by these ids, so they have to agree with the ids in the
// dialog that PaneDialog creates.
constexpr uint32_t kToggle = 1084;
constexpr uint32_t kToggleLabel = 1095;
constexpr uint32_t kFaces = 1020;
constexpr uint32_t kEdges = 1021;
constexpr uint32_t kPoints = 1022;
constexpr uint32_t kHoles = 1024;
constexpr uint32_t kList = 1023;
constexpr uint32_t kLengthUnits = 1025;
constexpr uint32_t kAngleUnits = 1026;
constexpr uint32_t kPickFrame = 1028;
constexpr uint32_t kListFrame = 1029;
constexpr uint32_t kUnitsFrame = 1030;
constexpr uint32_t kLengthLabel = 1031;
constexpr uint32_t kAngleLabel = 1033;
constexpr uint32_t kResultFrame = 1048;
constexpr uint32_t kResult = 1070;
constexpr uint32_t kToggleIcon = 484;
// Handed to the add-in's OnCommand when the toggle is clicked; the panel does not start or end
// measuring itself.
constexpr int32_t kMeasureCommand = 33037;

/* The filter buttons in the order of the panel's fields, with their
 * bitmaps and tooltip strings. */
struct FilterButton {
    uint32_t id;
    uint32_t bitmap;
    uint32_t tip;
};
// The position in this table is also the index into mFilterButtons and mFilterBitmaps, and the
// loops over it are fixed at four. mStoredEnables has another order (faces, points, edges, holes),
// so one index must not be used for both.
constexpr FilterButton kFilterButtons[] = {
    {kFaces, 401, 33056}, {kEdges, 402, 33057}, {kPoints, 403, 33058}, {kHoles, 405, 33059}};

// Initialise appends the strings in this order, and the resulting entry numbers are what SetUnits
// and UnitsChanged exchange. 33066, for example, is entry 3, inches; reordering the table would
// change the meaning of the numbers.
constexpr uint32_t kLengthUnitStrings[] = {33063, 33064, 33065, 33066, 33067, 33068};
constexpr uint32_t kAngleUnitStrings[] = {33069, 33070};

// Turns a null pointer into an empty string, because building a std::string from null is
// undefined. Callers keep the result in a local while a message carries its c_str().
std::string utf8(EString const &text)
{
    char const *bytes = text.GetAsUTF8();
    return bytes ? bytes : "";
}

// Answers 0 as soon as the view, its document, the operator manager or the current operator is
// missing.
int32_t current_operator_id(TolvarView *view)
{
    EDocument *document = view ? DocumentOfView(view) : nullptr;
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    return current ? current->GetOperatorID() : 0;
}

} // namespace

// The control handles stay null until the init message runs Initialise, so methods called earlier
// have to check for a window first. The tab is not owned.
MeasurePanel::MeasurePanel(RedlineTab *tab) : PaneDialog(true), mTab(tab) {}

// Each handle is tested because Initialise may not have run or a load may have failed. The tooltip
// also gets an is_window test, since its parent dialog may already have taken it down.
MeasurePanel::~MeasurePanel()
{
    if (mIcon != platform::kNullHandle)
        platform::gdi::delete_object(mIcon);
    for (platform::Handle bitmap : mFilterBitmaps) {
        if (bitmap != platform::kNullHandle)
            platform::gdi::delete_object(bitmap);
    }
    // The tooltip is a popup of its own: it goes with the panel.
    if (mTooltip != platform::kNullHandle && ui::is_window(mTooltip))
        ui::destroy_window(mTooltip);
}

// Looked up anew on each call, as the frame's current view can change; null when a link on the way
// is missing.
TolvarView *MeasurePanel::View() const
{
    ViewerThreadContext *context = mTab ? mTab->Context() : nullptr;
    ViewerFrame *frame = context ? context->GetFrame() : nullptr;
    return frame ? frame->GetCurrentView() : nullptr;
}

platform::Handle MeasurePanel::Item(uint32_t id) const { return ui::get_dialog_item(GetWindow(), id); }

/* ---- what the engine shows ---- */

int MeasurePanel::AddItem(EString const &text)
{
    // The engine may call while the dialog has no window; the row is then dropped and -1 returned.
    if (!ui::is_window(mList))
        return -1;
    std::string const row = utf8(text);
    return static_cast<int>(ui::send_message(mList, ui::kListBoxAddString, 0, reinterpret_cast<intptr_t>(row.c_str())));
}

// The rows below move up by one, so a caller removing several has to go from the highest number to
// the lowest.
void MeasurePanel::DeleteItem(int row)
{
    if (ui::is_window(mList))
        ui::send_message(mList, ui::kListBoxDeleteString, static_cast<uintptr_t>(row), 0);
}

void MeasurePanel::ClearItems()
{
    if (ui::is_window(mList))
        ui::send_message(mList, ui::kListBoxResetContent, 0, 0);
}

// Walks the list and the wanted rows side by side. With {1, 3} and four rows, row 1 matches and
// moves next on, then row 3 matches; rows 0 and 2 are deselected. An unsorted or repeated entry
// would stall next, and the entries after it would not be selected.
void MeasurePanel::SetSelection(std::vector<int> const &rows)
{
    if (!ui::is_window(mList))
        return;
    int const count = static_cast<int>(ui::send_message(mList, ui::kListBoxGetCount, 0, 0));
    size_t next = 0;
    for (int row = 0; row < count; ++row) {
        bool const selected = next < rows.size() && rows[next] == row;
        if (selected)
            ++next;
        ui::send_message(mList, ui::kListBoxSetSel, selected ? 1 : 0, row);
    }
}

void MeasurePanel::SetFilterChecks(bool points, bool lines, bool faces, bool holes, bool circles)
{
    platform::Handle const dialog = GetWindow();
    if (dialog == platform::kNullHandle)
        return;
    // Every kind at once is no filter at all: every button is shown up.
    bool const all = points && lines && faces && holes && circles;
    // With all five kinds given, every button goes up; with points alone, only the points button
    // goes down. FilterButtonChanged reads the buttons back by the same convention.
    auto show = [dialog, all](uint32_t id, bool checked) {
        ui::check_dialog_button(dialog, id, !all && checked ? ui::kChecked : ui::kUnchecked);
    };
    show(kPoints, points);
    // One button serves two kinds, so either of them brings it down. When the user next changes a
    // filter, a pressed edges button is reported as both lines and circles.
    show(kEdges, lines || circles);
    show(kFaces, faces);
    show(kHoles, holes);
}

void MeasurePanel::SetFilterEnables(bool points, bool lines, bool faces, bool holes, bool circles)
{
    // Stored before the window check, so that values given while there is no dialog are kept.
    // EraseBackground applies them when it switches the controls on.
    mStoredEnables[0] = faces;
    mStoredEnables[1] = points;
    mStoredEnables[2] = lines || circles;
    mStoredEnables[3] = holes;
    if (GetWindow() == platform::kNullHandle)
        return;
    ui::enable_window(Item(kPoints), points);
    ui::enable_window(Item(kEdges), lines || circles);
    ui::enable_window(Item(kFaces), faces);
    ui::enable_window(Item(kHoles), holes);
}

void MeasurePanel::SetUnits(int length_index, int angle_index)
{
    if (ui::is_window(mLengthUnits))
        ui::send_message(mLengthUnits, ui::kComboSetCurSel, static_cast<uintptr_t>(length_index), 0);
    if (ui::is_window(mAngleUnits))
        ui::send_message(mAngleUnits, ui::kComboSetCurSel, static_cast<uintptr_t>(angle_index), 0);
}

// Expects bare "\n" line ends and widens each to the "\r\n" that a Windows edit control needs:
// "a\nb" goes in as three characters and comes out as four.
void MeasurePanel::SetResultText(EString const &text)
{
    std::string const lines = utf8(text);
    std::string shown;
    // The 8 extra bytes only spare reallocation for up to eight line breaks; longer results still
    // grow as needed.
    shown.reserve(lines.size() + 8);
    for (char c : lines) {
        if (c == '\n')
            shown += "\r\n";
        else
            shown += c;
    }
    if (GetWindow() != platform::kNullHandle)
        ui::set_dialog_item_text(GetWindow(), kResult, shown);
}

/* ---- the user's choices ---- */

std::vector<int> MeasurePanel::SelectedRows() const
{
    std::vector<int> rows;
    if (!ui::is_window(mList))
        return rows;
    intptr_t const count = ui::send_message(mList, ui::kListBoxGetSelCount, 0, 0);
    // Covers both an empty selection and the negative error answer, which must not become a vector
    // size.
    if (count <= 0)
        return rows;
    std::vector<int32_t> selected(static_cast<size_t>(count));
    intptr_t const stored = ui::send_message(mList, ui::kListBoxGetSelItems, selected.size(),
                                             reinterpret_cast<intptr_t>(selected.data()));
    // Only the entries really written are copied, and the count is capped at the buffer's size, so
    // unused zeros are not taken for row 0.
    if (stored > 0)
        rows.assign(selected.begin(), selected.begin() + std::min<intptr_t>(stored, count));
    return rows;
}

void MeasurePanel::FilterButtonChanged()
{
    if (!mFilterListener)
        return;
    platform::Handle const dialog = GetWindow();
    // A disabled button counts as up even if it is still checked, so a kind that cannot be picked
    // now is not asked for through its button.
    auto on = [dialog](uint32_t id) {
        return ui::is_window_enabled(ui::get_dialog_item(dialog, id)) &&
               ui::is_dialog_button_checked(dialog, id) == ui::kChecked;
    };
    bool points = on(kPoints);
    bool lines = on(kEdges);
    bool faces = on(kFaces);
    bool holes = on(kHoles);
    // Circles have no button of their own. With only the edges button down, the listener gets
    // lines and circles true and the other three false.
    bool circles = lines;
    // No button down asks for every kind.
    if (!points && !lines && !faces && !holes && !circles)
        points = lines = faces = holes = circles = true;
    mFilterListener->FilterChanged(points, lines, faces, holes, circles);
}

void MeasurePanel::HandleKey(platform::ui::Message const &msg)
{
    if (msg.message != ui::kMsgKeyDown || msg.wparam != ui::kKeyDelete || !mListListener)
        return;
    // The toggle's check stands for measuring being on; without it Delete leaves the list alone.
    if (GetWindow() == platform::kNullHandle || ui::is_dialog_button_checked(GetWindow(), kToggle) != ui::kChecked)
        return;
    std::vector<int> const rows = SelectedRows();
    if (rows.empty())
        return;
    // The listener is told first, while the numbers still match the list. It must not remove these
    // rows through DeleteItem as well, or the loop below would hit other rows. For {1, 3}, the
    // loop removes 3 and then 1; the other way round, row 3 would already have become row 2.
    mListListener->DeleteItems(rows);
    // From the last row to the first, so that the rows still to go keep
    // their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        DeleteItem(*row);
}

/* ---- the dialog ---- */

void MeasurePanel::Initialise()
{
    platform::Handle const dialog = GetWindow();
    platform::ModuleHandle const resources = RedlineResources();
    mToggle = Item(kToggle);
    mIcon = ui::load_icon(resources, kToggleIcon, 0, 0);
    if (mToggle != platform::kNullHandle && mIcon != platform::kNullHandle)
        ui::send_message(mToggle, ui::kButtonSetImage, ui::kImageIcon, static_cast<intptr_t>(mIcon));

    // The labels and frames are made white to match the white background EraseBackground paints; a
    // control that cannot be attached is skipped.
    auto attach = [dialog](ColoredStatic &wrapper, uint32_t id) {
        if (wrapper.Attach(ui::get_dialog_item(dialog, id)))
            wrapper.SetWhite();
    };
    attach(mToggleLabel, kToggleLabel);
    attach(mPickFrame, kPickFrame);
    attach(mListFrame, kListFrame);
    attach(mUnitsFrame, kUnitsFrame);
    attach(mLengthLabel, kLengthLabel);
    attach(mAngleLabel, kAngleLabel);
    attach(mResultFrame, kResultFrame);
    for (int i = 0; i < 4; ++i) {
        FilterButton const &button = kFilterButtons[i];
        mFilterButtons[i] = Item(button.id);
        ui::check_dialog_button(dialog, button.id, ui::kUnchecked);
        mFilterBitmaps[i] = ui::load_bitmap(resources, button.bitmap, 0);
        if (mFilterButtons[i] != platform::kNullHandle && mFilterBitmaps[i] != platform::kNullHandle)
            ui::send_message(mFilterButtons[i], ui::kButtonSetImage, ui::kImageBitmap,
                             static_cast<intptr_t>(mFilterBitmaps[i]));
    }
    mList = Item(kList);
    mResult = Item(kResult);

    mLengthUnits = Item(kLengthUnits);
    mAngleUnits = Item(kAngleUnits);
    // The choosers are only filled here; no entry is chosen until the engine calls SetUnits.
    for (uint32_t id : kLengthUnitStrings) {
        std::string const text = utf8(ResourceString(id));
        ui::send_message(mLengthUnits, ui::kComboAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
    for (uint32_t id : kAngleUnitStrings) {
        std::string const text = utf8(ResourceString(id));
        ui::send_message(mAngleUnits, ui::kComboAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }

    ui::CreateParams tooltip;
    tooltip.class_name = "tooltips_class32";
    tooltip.style = ui::kStylePopup;
    tooltip.parent = dialog;
    mTooltip = ui::create_window(tooltip);
    if (mTooltip != platform::kNullHandle) {
        for (int i = 0; i < 4; ++i) {
            ui::ToolInfo tool;
            // The first flag says that id holds a window handle, not a number. The second lets the
            // tooltip watch the button's mouse messages itself, so the panel need not relay them.
            tool.flags = ui::kToolIdIsWindow | ui::kToolSubclass;
            tool.owner = dialog;
            tool.id = static_cast<uintptr_t>(mFilterButtons[i]);
            tool.text = utf8(ResourceString(kFilterButtons[i].tip));
            ui::send_message(mTooltip, ui::kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&tool));
        }
        ui::send_message(mTooltip, ui::kTooltipActivate, 1, 0);
    }
}

// Besides painting, this brings the controls into line with the current view, so a change of
// operator shows in the panel at the next erase. Without a view only the white background is
// painted and the controls stay as they are.
void MeasurePanel::EraseBackground()
{
    platform::Handle const dialog = GetWindow();
    PaintWindowWhite(dialog);
    TolvarView *view = View();
    if (!view)
        return;
    bool const measuring = current_operator_id(view) == MeasureOperatorId();
    // The hook slot may be empty, which counts as not being able to measure.
    auto const can_measure = Hooks().canMeasure;
    if (can_measure && can_measure(view)) {
        ui::enable_window(mToggle, true);
        ui::enable_window(Item(kToggleLabel), true);
        ui::check_dialog_button(dialog, kToggle, measuring ? ui::kChecked : ui::kUnchecked);
    } else {
        ui::enable_window(mToggle, false);
        ui::enable_window(Item(kToggleLabel), false);
        // While the Measure operator is still current, the toggle keeps its check even though it
        // is disabled.
        if (!measuring)
            ui::check_dialog_button(dialog, kToggle, ui::kUnchecked);
    }
    bool const themed = xpThemeUI_c().IsThemed();
    bool const checked = ui::is_dialog_button_checked(dialog, kToggle) == ui::kChecked;
    // The length chooser serves as the record of the last switch, which spares switching every
    // control at each erase. It therefore has to stay in both lists below; left out of one, that
    // branch would run again at every erase.
    bool const units_enabled = ui::is_window_enabled(mLengthUnits);
    // The controls follow the toggle; they are switched only when they
    // disagree with it, which the length chooser tells.
    if (!checked && units_enabled) {
        // When themed, the frames stay enabled although their contents are switched off.
        for (uint32_t id : {kPickFrame, kListFrame, kUnitsFrame, kResultFrame})
            ui::enable_window(Item(id), themed);
        for (uint32_t id : {kFaces, kEdges, kPoints, kHoles, kList, kLengthLabel, kAngleLabel, kLengthUnits,
                            kAngleUnits, kResult})
            ui::enable_window(Item(id), false);
    } else if (checked && !units_enabled) {
        ui::enable_window(Item(kPickFrame), true);
        // The filter buttons get the engine's last stored enables instead of a plain true, so
        // kinds that cannot be picked stay disabled.
        ui::enable_window(Item(kFaces), mStoredEnables[0]);
        ui::enable_window(Item(kPoints), mStoredEnables[1]);
        ui::enable_window(Item(kEdges), mStoredEnables[2]);
        ui::enable_window(Item(kHoles), mStoredEnables[3]);
        for (uint32_t id : {kListFrame, kList, kUnitsFrame, kLengthLabel, kAngleLabel, kLengthUnits, kAngleUnits,
                            kResultFrame, kResult})
            ui::enable_window(Item(id), true);
    }
}

// True means the message was handled here; false leaves it to the caller.
bool MeasurePanel::OnMessage(uint32_t message, uintptr_t wparam, intptr_t, intptr_t *result)
{
    switch (message) {
    case ui::kMsgInitDialog:
        Initialise();
        *result = 0;
        return true;
    case ui::kMsgEraseBackground:
        EraseBackground();
        *result = 1;
        return true;
    case ui::kMsgCommand: {
        uint32_t const id = ui::command_id(wparam);
        switch (id) {
        case kToggle:
            // The check is not set here: EraseBackground derives it from the view's current
            // operator. Without an add-in the click has no effect.
            if (RedlineAddIn *addin = CurrentAddin())
                addin->OnCommand(0, kMeasureCommand, 0);
            return true;
        case kFaces:
        case kEdges:
        case kPoints:
        case kHoles:
            FilterButtonChanged();
            return true;
        case kList:
            if (ui::command_code(wparam) == ui::kListBoxSelChange && mListListener) {
                std::vector<int> const rows = SelectedRows();
                // An empty selection is not passed on, so the list listener gets at least one row
                // here, as it does from HandleKey.
                if (!rows.empty())
                    mListListener->SelectionChanged(rows);
            }
            return true;
        case kLengthUnits:
        case kAngleUnits:
            // Both entries are sent whichever chooser notified, and the notification code is not
            // looked at, so the listener must accept a pair that has not changed.
            if (mUnitsListener)
                mUnitsListener->UnitsChanged(
                    static_cast<int>(ui::send_message(mLengthUnits, ui::kComboGetCurSel, 0, 0)),
                    static_cast<int>(ui::send_message(mAngleUnits, ui::kComboGetCurSel, 0, 0)));
            return true;
        default:
            return false;
        }
    }
    // A click still reaches the control under the mouse but does not activate the panel's window.
    case ui::kMsgMouseActivate:
        *result = ui::kMouseNoActivate;
        return true;
    default:
        return false;
    }
}

/* ---- the tab ---- */

PaneDialog *MeasureTab::MakePane() { return new (std::nothrow) MeasurePanel(this); }

// The cast is unchecked and relies on MakePane creating nothing but a MeasurePanel. A null pane
// stays null, so callers have to test the result.
MeasurePanel *MeasureTab::Panel() const { return static_cast<MeasurePanel *>(Pane()); }

// The panel only looks at the message; the 0 is returned even after Delete has removed rows.
int MeasureTab::PreTranslateMessage(platform::ui::Message *msg)
{
    if (MeasurePanel *panel = Panel(); panel && msg)
        panel->HandleKey(*msg);
    return 0;
}
