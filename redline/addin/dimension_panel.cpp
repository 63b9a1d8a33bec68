/*
 * dimension_panel.cpp - the Dimension tool's floating panel: its window,
 * the texts of its values in the chosen units, its pick list, and the
 * filter and unit choices it hands to the running Dimension operator.
 *
 * Values are formatted in the C locale and then given the user's decimal
 * point, as every number the viewer shows.
 */
#include "redline/addin/dimension_panel.h"

#include <cmath>
#include <cstdio>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/operators.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/pane_dialog.h"
#include "redline/addin/redline_hooks.h"
#include "redline/model/review_model.h"

namespace ui = platform::ui;

namespace {

// Links the panel window with the running Dimension operator in both directions. Viewer events
// enter through OnViewerEvent and, while the window lives, HandleEvent stores the distance and
// angle, fills the pick list and sets the unit lists; UpdateTexts then formats the stored values.
// Window messages enter through Proc, which passes filter and unit choices out through the hooks.
// Show creates the window, and Initialise fills it before the other methods can use its controls.
// Closing only ends the operator; the window is destroyed when kEventDimensionPanel arrives.
constexpr uint32_t kPanelTemplate = 360;
constexpr uint32_t kPanelTitle = 356;

/* The ten events the panel listens to. */
constexpr int32_t kPanelEvents[] = {
    nevraview::kEventDocumentActivated, nevraview::kEventDimensionDistance, nevraview::kEventDimensionAngle,
    nevraview::kEventDimensionFirstPick, nevraview::kEventDimensionSecondPick, nevraview::kEventDimensionUnits1,
    nevraview::kEventDimensionUnits2, nevraview::kEventViewer2014, nevraview::kEventMeasureOff,
    nevraview::kEventDimensionPanel};

/* Filter buttons in the order faces, edges, points, holes, with their
 * bitmaps and tooltip texts. */
constexpr uint32_t kFilterIds[4] = {DimensionPanel::kFacesFilter, DimensionPanel::kEdgesFilter,
                                    DimensionPanel::kPointsFilter, DimensionPanel::kHolesFilter};
// Read with the same index as kFilterIds, kFilterTips and mFilterButtons, so the order must change
// in all of them together.
constexpr uint32_t kFilterBitmaps[4] = {401, 402, 403, 405};
constexpr uint32_t kFilterTips[4] = {33056, 33057, 33058, 33059};

/* Labels and group frames, made white. */
constexpr uint32_t kLabelIds[4] = {1031, 1033, 1032, 1034};
constexpr uint32_t kFrameIds[4] = {1028, 1029, 1030, 1048};

/* The unit lists: strings 33063 to 33068 (millimetres to feet and
 * inches) and 33069, 33070 (degrees, radians). */
constexpr uint32_t kFirstLengthUnitText = 33063;
// The position in the list is itself the unit code: DistanceText, SendUnits and the units event
// all use it directly. The strings must therefore keep the order of the unit constants.
constexpr int32_t kLengthUnitCount = 6;
constexpr uint32_t kFirstAngleUnitText = 33069;
// Here position and code differ: index 0 is degrees and 1 radians, and SendUnits and HandleEvent
// translate to and from kDegreesCode and kRadiansCode.
constexpr int32_t kAngleUnitCount = 2;
/* The length unit shown at first: centimetres. */
constexpr int32_t kStartLengthUnit = DimensionPanel::kCentimetres;

/* "First pick", "Second pick", " - " and the kinds' names. */
constexpr uint32_t kFirstPickText = 33071;
constexpr uint32_t kSecondPickText = 33072;

// One inch is 2.54 cm, so 100 cm give 39.370 inches.
constexpr double kInchesPerCentimetre = 0.39370078740157477;
constexpr double kFeetPerInch = 0.08333333333333333;
constexpr double kDegreesPerRadian = 57.29577951308232;

// A null text becomes an empty string, since std::string must not be built from a null pointer.
std::string utf8(EString const &text)
{
    char const *s = text.GetAsUTF8();
    return s ? std::string(s) : std::string();
}

// Three decimals, padded on the left to at least six characters: 1.5 becomes " 1.500". The buffer
// bounds the text at 63 characters.
std::string format_value(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%6.3lf", value);
    return buffer;
}

/* A number text as the user's language writes it. */
std::string for_the_user(std::string const &text)
{
    // Empty stands for no value and stays empty, without a trip through the conversion.
    if (text.empty())
        return text;
    EString converted(text.c_str());
    StringUtils::ConvertNumericStringToCurrentLanguage(converted);
    return utf8(converted);
}

// Returns 0 for an unknown kind, which makes AddPickLine leave the line out.
uint32_t kind_text(int32_t kind)
{
    switch (kind) {
    case DimensionPanel::kPickPoint: return 33073;
    case DimensionPanel::kPickEdge: return 33074;
    case DimensionPanel::kPickFace: return 33075;
    case DimensionPanel::kPickHole: return 33076;
    default: return 0;
    }
}

} // namespace

// The listener gets this as its context and hands it back to OnViewerEvent, so the panel must stay
// at one address while the listener lives. The colours are set before a control is attached;
// Initialise attaches them.
DimensionPanel::DimensionPanel(EDocument *document)
    : mListener(CurrentEventSource(), &DimensionPanel::OnViewerEvent, this, true), mDocument(document)
{
    for (ColoredStatic &label : mLabels)
        label.SetWhite();
    for (ColoredPanel &frame : mFrames)
        frame.SetWhite();
}

DimensionPanel::~DimensionPanel()
{
    // The window goes before the bitmaps, because its filter buttons still show them. Proc
    // receives the destroy message during this call, while the members are still alive.
    if (mWindow != platform::kNullHandle && ui::is_window(mWindow))
        ui::destroy_window(mWindow);
    mWindow = platform::kNullHandle;
    DeleteBitmaps();
}

void DimensionPanel::DeleteBitmaps()
{
    for (platform::Handle &bitmap : mFilterBitmaps) {
        if (bitmap != platform::kNullHandle)
            platform::gdi::delete_object(bitmap);
        // Nulling each slot lets this run twice: Initialise calls it before loading new bitmaps
        // and the destructor calls it at the end.
        bitmap = platform::kNullHandle;
    }
}

platform::Handle DimensionPanel::Show(ViewerFrame *frame)
{
    if (mWindow != platform::kNullHandle && !ui::is_window(mWindow))
        mWindow = platform::kNullHandle; // destroyed by its owner meanwhile
    // A living window is used again with its texts and choices; it is only moved and brought up.
    if (mWindow == platform::kNullHandle) {
        ui::DialogCreation creation;
        creation.owner = frame ? frame->GetWindow() : platform::kNullHandle;
        creation.proc = &DimensionPanel::Proc;
        // Proc gets this back with its messages, which ties the window to this panel: the panel
        // must outlive the window.
        creation.context = this;
        mWindow = ui::create_dialog(RedlineResources(), kPanelTemplate, creation);
        // Nothing below can work without a window, so the caller gets null and a later call tries
        // again.
        if (mWindow == platform::kNullHandle)
            return platform::kNullHandle;
    }
    // Without a frame or a current tab, the placing below is skipped and the panel stays where it
    // is.
    SidePanelTab *tab = frame ? frame->GetTabHost()->GetCurrentTab() : nullptr;
    platform::Handle tab_window = tab ? tab->GetWindow() : platform::kNullHandle;
    platform::Rect tab_rect, client;
    if (tab_window != platform::kNullHandle && ui::get_window_rect(tab_window, tab_rect) == platform::Status::Ok &&
        ui::get_client_rect(mWindow, client) == platform::Status::Ok) {
        // Placed against the right edge of the side tab: with a tab right of 300 and top of 100
        // the panel goes to (70, 131). A client area of 220 by 400 gives a size of 220 by 420.
        ui::move_window(mWindow, tab_rect.right - 230, tab_rect.top + 31, client.right - client.left,
                        client.bottom - client.top + 20, true);
    }
    ui::set_window_text(mWindow, utf8(ResourceString(kPanelTitle)));
    ui::show_window(mWindow, ui::kShowNormal);
    return mWindow;
}

/* ---- texts ---- */

std::string DimensionPanel::DistanceText(double metres, int32_t unit)
{
    // Written as a negated comparison so that NaN is refused along with the -1 that Reset stores;
    // both give an empty text.
    if (!(metres >= 0))
        return std::string();
    // Goes over centimetres: 1.5 m are 150 cm, 59.055 inches and 4.921 feet.
    double const inches = metres * 100 * kInchesPerCentimetre;
    double const feet = inches * kFeetPerInch;
    switch (unit) {
    case kMillimetres: return format_value(metres * 1000);
    case kCentimetres: return format_value(metres * 100);
    case kMetres: return format_value(metres);
    case kInches: return format_value(inches);
    case kFeet: return format_value(feet);
    case kFeetAndInches: {
        // For 1.5 m, whole is 4 and the rest is 59.055 - 48, which gives 4' 11.055".
        double const whole = std::floor(feet);
        // A length beyond what an int counts in feet has no such form.
        if (!(whole < 2147483647.0))
            return std::string();
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%d' %6.3lf\"", static_cast<int>(whole), inches - whole * 12);
        return buffer;
    }
    // Also taken when the unit list has no selection and reports -1.
    default: return std::string();
    }
}

std::string DimensionPanel::AngleText(double radians, bool degrees)
{
    // The same refusal of negative values and NaN as in DistanceText. Otherwise 1.5708 radians
    // give 90.000 in degrees and 1.571 in radians.
    if (!(radians >= 0))
        return std::string();
    return format_value(degrees ? radians * kDegreesPerRadian : radians);
}

// Starts from the stored metres and radians each time, so changing the unit back and forth adds no
// rounding error.
void DimensionPanel::UpdateTexts()
{
    if (mWindow == platform::kNullHandle)
        return;
    auto const length_unit = static_cast<int32_t>(ui::send_message(mLengthUnits, ui::kComboGetCurSel, 0, 0));
    // Whatever is not the first entry, no selection included, is shown in radians.
    bool const degrees = ui::send_message(mAngleUnits, ui::kComboGetCurSel, 0, 0) == 0;
    ui::set_dialog_item_text(mWindow, kDistanceText, for_the_user(DistanceText(mDistance, length_unit)));
    ui::set_dialog_item_text(mWindow, kAngleText, for_the_user(AngleText(mAngle, degrees)));
}

// An unknown kind adds no line at all, rather than one with an empty name.
void DimensionPanel::AddPickLine(bool first, int32_t kind)
{
    uint32_t const kind_id = kind_text(kind);
    if (kind_id == 0)
        return;
    std::string const line =
        utf8(ResourceString(first ? kFirstPickText : kSecondPickText)) + " - " + utf8(ResourceString(kind_id));
    // The list gets a pointer into line, which is valid only for the duration of this call.
    ui::send_message(mPickList, ui::kListBoxAddString, 0, reinterpret_cast<intptr_t>(line.c_str()));
}

void DimensionPanel::Reset()
{
    // -1 marks both values as not measured, and the formatting functions turn it into empty texts.
    // The chosen units are left as they are.
    mDistance = -1.0;
    mAngle = -1.0;
    ui::send_message(mPickList, ui::kListBoxResetContent, 0, 0);
    UpdateTexts();
}

/* ---- the Dimension operator ---- */

NevraOperator *DimensionPanel::DimensionOperator() const
{
    EDocOperatorMgr *operators = mDocument ? mDocument->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    // Only the operator now in charge counts; a Dimension operator further down the stack gives
    // null here, unlike the HasOperator test in HandleEvent.
    return current && current->GetOperatorID() == DimensionOperatorId() ? current : nullptr;
}

void DimensionPanel::SetFilters()
{
    NevraOperator *op = DimensionOperator();
    if (!op)
        return;
    // Reads the buttons themselves; the panel keeps no copy of the filter choice.
    auto checked = [this](uint32_t id) { return ui::is_dialog_button_checked(mWindow, id) == ui::kChecked; };
    bool faces = checked(kFacesFilter);
    bool edges = checked(kEdgesFilter);
    bool points = checked(kPointsFilter);
    bool holes = checked(kHolesFilter);
    // None chosen, like all chosen, leaves every kind pickable.
    if (faces == edges && edges == points && points == holes)
        faces = edges = points = holes = true;
    RedlineHooks const &hooks = Hooks();
    // The hook gives a pointer to the operator's switches, so the assignments below change them in
    // place. Without the hook the choice has no effect.
    DimensionPickSwitches *switches = hooks.dimensionPickSwitches ? hooks.dimensionPickSwitches(op) : nullptr;
    if (!switches)
        return;
    // Must come before the assignments, for it compares the new choice with the old switch. If
    // holes was on and only faces is now checked, the markers are turned off here, and a later
    // click that leaves holes off does not call the hook again.
    if (switches->holes != holes && hooks.showDimensionHoleMarkers)
        hooks.showDimensionHoleMarkers(op, holes);
    switches->points = points;
    switches->edges = edges;
    switches->faces = faces;
    switches->holes = holes;
}

void DimensionPanel::SendUnits()
{
    if (!DimensionOperator())
        return;
    auto length = static_cast<int32_t>(ui::send_message(mLengthUnits, ui::kComboGetCurSel, 0, 0));
    // -1 tells the hook that no length unit is chosen; an index outside the list is sent in the
    // same way.
    if (length < 0 || length >= kLengthUnitCount)
        length = -1;
    intptr_t const angle_index = ui::send_message(mAngleUnits, ui::kComboGetCurSel, 0, 0);
    // The reverse of the translation HandleEvent makes for the angle units event.
    int32_t const angle = angle_index == 0 ? kDegreesCode : angle_index == 1 ? kRadiansCode : -1;
    if (auto run = Hooks().runSetDimensionUnits)
        run(mDocument, length, angle);
}

// Leaves the window alone, so callers must not expect it to be gone on return.
void DimensionPanel::EndDimensionOperator()
{
    if (auto run = Hooks().switchMeasureOperator)
        run(mDocument, true);
}

/* ---- events ---- */

void DimensionPanel::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<DimensionPanel *>(context);
    // Other kinds of call concern the subscription, not an event, and are answered with the
    // panel's event list; its count follows from the array.
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kPanelEvents, sizeof kPanelEvents / sizeof kPanelEvents[0]);
        return;
    }
    // HandleEvent counts on a living window. Events that come without one are dropped, so values
    // measured before Show do not appear afterwards.
    if (event && self->mWindow != platform::kNullHandle && ui::is_window(self->mWindow))
        self->HandleEvent(event);
}

void DimensionPanel::HandleEvent(EAppEvent *event)
{
    switch (event->Id()) {
    case nevraview::kEventDocumentActivated: {
        auto *document = event->Payload<EDocument *>();
        // Compares views, not documents: another document object with the same view keeps the
        // panel visible. For a different view the panel is hidden, and its values stay for the
        // return.
        bool const ours = document && mDocument && document->GetView() == mDocument->GetView();
        ui::show_window(mWindow, ours ? ui::kShowNormal : ui::kShowHide);
        break;
    }
    case nevraview::kEventDimensionDistance:
        // The payload must be read as the type the event carries: double for the two values,
        // int32_t for picks and units.
        mDistance = event->Payload<double>();
        UpdateTexts();
        break;
    case nevraview::kEventDimensionAngle:
        mAngle = event->Payload<double>();
        UpdateTexts();
        break;
    case nevraview::kEventDimensionFirstPick:
        // A first pick starts a new measurement. Reset has to come before the new line, or it
        // would clear that line as well.
        Reset();
        AddPickLine(true, event->Payload<int32_t>());
        break;
    case nevraview::kEventDimensionSecondPick:
        AddPickLine(false, event->Payload<int32_t>());
        break;
    case nevraview::kEventDimensionUnits1: {
        int32_t const unit = event->Payload<int32_t>();
        // A unit outside 0 to 5 becomes -1, which clears the selection and so empties the distance
        // text. Setting a combo box by message sends no selection notice, so the operator's own
        // choice is not echoed back through SendUnits.
        ui::send_message(mLengthUnits, ui::kComboSetCurSel,
                         unit >= 0 && unit < kLengthUnitCount ? uintptr_t(unit) : uintptr_t(-1), 0);
        UpdateTexts();
        break;
    }
    case nevraview::kEventDimensionUnits2: {
        int32_t const code = event->Payload<int32_t>();
        // An unknown code clears the selection.
        intptr_t const index = code == kDegreesCode ? 0 : code == kRadiansCode ? 1 : -1;
        ui::send_message(mAngleUnits, ui::kComboSetCurSel, uintptr_t(index), 0);
        UpdateTexts();
        break;
    }
    case nevraview::kEventViewer2014:
        Reset();
        break;
    case nevraview::kEventMeasureOff: {
        // The Measure tool's switch-off names no tool: only a Dimension
        // operator on the stack is ended, for its switch-off clears the
        // whole stack and would take every other operator with it.
        EDocOperatorMgr *operators = mDocument ? mDocument->GetOperatorMgr() : nullptr;
        if (operators && operators->HasOperator(DimensionOperatorId()))
            EndDimensionOperator();
        break;
    }
    case nevraview::kEventDimensionPanel: {
        // Proc clears mWindow while the window is being destroyed, hence the copy of the handle.
        platform::Handle const window = mWindow;
        ui::destroy_window(window);
        mWindow = platform::kNullHandle;
        break;
    }
    default:
        break;
    }
}

/* ---- the window ---- */

void DimensionPanel::Initialise(platform::Handle dialog)
{
    // The panel can get a second window after its first was destroyed; the bitmaps of the first
    // are released here, before their slots are filled again.
    DeleteBitmaps();
    for (size_t i = 0; i < 4; ++i)
        mFrames[i].Attach(ui::get_dialog_item(dialog, kFrameIds[i]));
    for (size_t i = 0; i < 4; ++i)
        mLabels[i].Attach(ui::get_dialog_item(dialog, kLabelIds[i]));
    mDistanceEdit = ui::get_dialog_item(dialog, kDistanceText);
    mAngleEdit = ui::get_dialog_item(dialog, kAngleText);
    // These handles are used by UpdateTexts, AddPickLine and SendUnits, and each new window needs
    // them fetched anew.
    mPickList = ui::get_dialog_item(dialog, kPickList);
    mLengthUnits = ui::get_dialog_item(dialog, kLengthUnits);
    mAngleUnits = ui::get_dialog_item(dialog, kAngleUnits);
    // The values come from the operator; the user can read and select them but not type.
    ui::send_message(mDistanceEdit, ui::kEditSetReadOnly, 1, 0);
    ui::send_message(mAngleEdit, ui::kEditSetReadOnly, 1, 0);

    for (size_t i = 0; i < 4; ++i) {
        mFilterButtons[i] = ui::get_dialog_item(dialog, kFilterIds[i]);
        ui::send_message(mFilterButtons[i], ui::kButtonSetCheck, ui::kUnchecked, 0);
        // The panel owns the bitmap and keeps its handle for DeleteBitmaps.
        mFilterBitmaps[i] = ui::load_bitmap(RedlineResources(), kFilterBitmaps[i], 0);
        ui::send_message(mFilterButtons[i], ui::kButtonSetImage, ui::kImageBitmap,
                         static_cast<intptr_t>(mFilterBitmaps[i]));
    }

    // Entries are added in code order, so that the index the list reports is the unit. A list that
    // sorted its entries would break this.
    for (int32_t i = 0; i < kLengthUnitCount; ++i) {
        std::string const text = utf8(ResourceString(kFirstLengthUnitText + uint32_t(i)));
        ui::send_message(mLengthUnits, ui::kComboAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
    // Changes only the list; the operator hears of a unit through SendUnits.
    ui::send_message(mLengthUnits, ui::kComboSetCurSel, kStartLengthUnit, 0);
    for (int32_t i = 0; i < kAngleUnitCount; ++i) {
        std::string const text = utf8(ResourceString(kFirstAngleUnitText + uint32_t(i)));
        ui::send_message(mAngleUnits, ui::kComboAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
    ui::send_message(mAngleUnits, ui::kComboSetCurSel, 0, 0);

    ui::CreateParams tip;
    tip.class_name = "tooltips_class32";
    tip.style = ui::kStylePopup;
    tip.parent = dialog; // goes with the panel
    mTooltip = ui::create_window(tip);
    // Without a tooltip window the panel works on, just without tips.
    if (mTooltip != platform::kNullHandle) {
        for (size_t i = 0; i < 4; ++i) {
            ui::ToolInfo tool;
            // With these flags the id is the button's window handle, and the tooltip watches that
            // button's mouse messages itself.
            tool.flags = ui::kToolIdIsWindow | ui::kToolSubclass;
            tool.owner = dialog;
            tool.id = mFilterButtons[i];
            tool.text = utf8(ResourceString(kFilterTips[i]));
            ui::send_message(mTooltip, ui::kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&tool));
        }
        ui::send_message(mTooltip, ui::kTooltipActivate, 1, 0);
    }
}

bool DimensionPanel::Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam,
                          intptr_t lparam, intptr_t *result)
{
    // The context is the this that Show put into the creation data. True means the message is
    // dealt with and result holds the answer; false leaves it to the dialog's own handling.
    auto *self = static_cast<DimensionPanel *>(context);
    switch (message) {
    case ui::kMsgInitDialog:
        // Stored here because this message comes while create_dialog is still running in Show.
        self->mWindow = dialog;
        self->Initialise(dialog);
        *result = 0;
        return true;
    case ui::kMsgEraseBackground:
        PaintWindowWhite(dialog);
        *result = 1; // painted
        return true;
    case ui::kMsgMouseActivate:
        *result = ui::kMouseActivate;
        return true;
    case ui::kMsgCommand: {
        uint32_t const id = ui::command_id(wparam);
        // A click on one filter has all four read again, since the rule for none or all chosen
        // depends on the whole set.
        if (id == kFacesFilter || id == kEdgesFilter || id == kPointsFilter || id == kHolesFilter) {
            self->SetFilters();
            return true;
        }
        // The texts follow the new unit even when no Dimension operator is running; SendUnits then
        // returns without doing anything. Only the id is tested, so other notices from these lists
        // come here too.
        if (id == kLengthUnits || id == kAngleUnits) {
            self->UpdateTexts();
            self->SendUnits();
            return true;
        }
        break;
    }
    case ui::kMsgClose:
        // The window itself goes with event 2016, which ending the
        // operator sends.
        self->EndDimensionOperator();
        // Stops the relaying of mouse messages between the close request and the end of the
        // window.
        self->mTooltip = platform::kNullHandle;
        *result = 0;
        return true;
    case ui::kMsgGetMinMaxInfo:
        // A negative width or height means that no minimum is set, and the default limits apply.
        if (self->mMinTrackWidth >= 0 && self->mMinTrackHeight >= 0) {
            if (auto *info = reinterpret_cast<ui::MinMaxInfo *>(lparam))
                info->min_track = platform::Size{self->mMinTrackWidth, self->mMinTrackHeight};
            *result = 0;
            return true;
        }
        break;
    case ui::kMsgDestroy:
        // Covers every way the window can end, including by its owner. The message still goes on
        // to the default handling, and the bitmaps stay until the next Initialise or the
        // destructor.
        self->mWindow = platform::kNullHandle;
        self->mTooltip = platform::kNullHandle;
        break;
    default:
        if (message >= ui::kMsgMouseFirst && message <= ui::kMsgMouseLast) {
            if (self->mTooltip != platform::kNullHandle && ui::is_window(self->mTooltip)) {
                // The tooltip expects a whole message structure, so it is rebuilt from the parts
                // Proc received.
                ui::Message relayed;
                relayed.window = dialog;
                relayed.message = message;
                relayed.wparam = wparam;
                relayed.lparam = lparam;
                ui::send_message(self->mTooltip, ui::kTooltipRelayEvent, 0, reinterpret_cast<intptr_t>(&relayed));
            }
            *result = 0;
            return true;
        }
        break;
    }
    // The coloured labels and frames answer their own colour queries; the
    // dialog's own stays with the dialog.
    if (IsReflectedControlMessage(message) &&
        !(message == ui::kMsgCtlColorDialog && static_cast<platform::Handle>(lparam) == dialog))
        return ui::reflect_to_control(dialog, message, wparam, lparam, result);
    // Reached by whatever no case answered, the destroy message and commands from other controls
    // among them.
    return false;
}
