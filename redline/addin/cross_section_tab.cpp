/*
 * cross_section_tab.cpp - the cross-section pane, its tab's shortcuts and
 * the add-in's refresh of the pane.
 */
#include "redline/addin/cross_section_tab.h"

#include <cmath>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/thread_context.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

namespace {

namespace ui = platform::ui;

// Turns clicks and Alt-letter keys into command ids for the add-in, and paints the answer back
// from the current view on two separate paths. RefreshButtons sets the checks and the enable state
// of the seven plane buttons; EraseBackground sets the toggle and, when needed, switches the whole
// group of section controls. Both start from View(), which is asked anew each time, so no view
// pointer is kept between messages. Initialise has to come first, because EraseBackground works on
// the toggle and normal-view handles it stores.
constexpr uint32_t kToggle = 1085;
constexpr uint32_t kToggleLabel = 1094;
constexpr uint32_t kCaption = 1052;
constexpr uint32_t kFrame = 1042;
// Control id and command id in one: OnMessage passes these on unchanged. The five from here to
// kFlipSide must stay consecutive, because Initialise reaches them as kXYPlane + i.
constexpr uint32_t kXYPlane = 33039;
constexpr uint32_t kYZPlane = 33040;
constexpr uint32_t kZXPlane = 33041;
constexpr uint32_t kPickedPlane = 33042;
constexpr uint32_t kFlipSide = 33043;
constexpr uint32_t kGrid = 33099;
constexpr uint32_t kCutFaces = 33119;
constexpr uint32_t kNormalView = 33116;
// The toggle is the one button whose control id (1085) is not its command, so OnMessage translates
// it to this.
constexpr uint32_t kToggleCommand = 33038;
constexpr uint32_t kToggleIcon = 506;
constexpr uint32_t kNormalViewBitmap = 437;

/* The buttons RefreshButtons enables and disables. */
constexpr uint32_t kPlaneButtons[] = {kXYPlane, kYZPlane, kZXPlane, kPickedPlane, kFlipSide, kGrid, kCutFaces};
/* The controls that follow the toggle's check. */
constexpr uint32_t kSectionControls[] = {kXYPlane, kYZPlane,  kZXPlane,   kPickedPlane, kFlipSide,
                                         kGrid,    kCutFaces, kNormalView, kCaption,     kFrame};

/* The context-code bit of a system key message: the key went with Alt. */
constexpr intptr_t kAltContext = intptr_t(1) << 29;

// The letter is stored in upper case; ShortcutCommand derives the lower-case form from it.
struct Shortcut {
    char letter;
    int32_t command;
};
// The numbers repeat the button ids above, for example 'C' is kCutFaces and 'N' is kNormalView, so
// a changed id has to be changed in both places.
constexpr Shortcut kShortcuts[] = {
    {'C', 33119}, {'L', 33043}, {'N', 33116}, {'P', 33042}, {'S', 33099}, {'X', 33039}, {'Y', 33040}, {'Z', 33041},
};

// The comparison is exact, without a tolerance: 1 and -1 pass, 0.9999 does not, and such a plane
// is shown as a picked one.
bool is_unit(float value) { return std::fabs(value) == 1.0f; }

} // namespace

CrossSectionDialog::CrossSectionDialog(RedlineTab *tab) : PaneDialog(true), mTab(tab) {}

CrossSectionDialog::~CrossSectionDialog()
{
    for (platform::Handle image : mImages) {
        if (image != platform::kNullHandle)
            platform::gdi::delete_object(image);
    }
}

// Walks from the tab over its thread context and frame to the view; a missing link anywhere gives
// null, which callers take as nothing to show.
TolvarView *CrossSectionDialog::View() const
{
    ViewerThreadContext *context = mTab ? mTab->Context() : nullptr;
    ViewerFrame *frame = context ? context->GetFrame() : nullptr;
    return frame ? frame->GetCurrentView() : nullptr;
}

int32_t CrossSectionDialog::ShortcutCommand(uint32_t key)
{
    // Only the low byte is compared. For 'x' the entry {'X', 33039} matches through 'X' - 'A' +
    // 'a', giving 33039.
    char const letter = static_cast<char>(key & 0xFFu);
    for (Shortcut const &shortcut : kShortcuts) {
        if (letter == shortcut.letter || letter == shortcut.letter - 'A' + 'a')
            return shortcut.command;
    }
    return 0;
}

void CrossSectionDialog::EnablePlaneButtons(bool enable)
{
    for (uint32_t id : kPlaneButtons)
        ui::enable_window(ui::get_dialog_item(GetWindow(), id), enable);
}

void CrossSectionDialog::Initialise()
{
    platform::Handle const dialog = GetWindow();
    platform::ModuleHandle const resources = RedlineResources();
    mToggle = ui::get_dialog_item(dialog, kToggle);
    // The handle is kept in mImages because the button only shows the icon; the destructor
    // releases it.
    mImages[0] = ui::load_icon(resources, kToggleIcon, 0, 0);
    if (mToggle != platform::kNullHandle && mImages[0] != platform::kNullHandle)
        ui::send_message(mToggle, ui::kButtonSetImage, ui::kImageIcon, static_cast<intptr_t>(mImages[0]));

    auto attach = [dialog](ColoredStatic &wrapper, uint32_t id) {
        if (wrapper.Attach(ui::get_dialog_item(dialog, id)))
            wrapper.SetWhite();
    };
    attach(mToggleLabel, kToggleLabel);
    // i runs over 33039 to 33043, the XY plane to the side flip.
    for (int i = 0; i < 5; ++i)
        attach(mPlaneButtons[i], kXYPlane + i);
    attach(mCaption, kCaption);
    attach(mCaptionAgain, kCaption);
    attach(mGridButton, kGrid);
    attach(mCutFacesButton, kCutFaces);
    attach(mFrame, kFrame);

    mNormalButton = ui::get_dialog_item(dialog, kNormalView);
    mImages[1] = ui::load_bitmap(resources, kNormalViewBitmap, 0);
    if (mNormalButton != platform::kNullHandle && mImages[1] != platform::kNullHandle)
        ui::send_message(mNormalButton, ui::kButtonSetImage, ui::kImageBitmap, static_cast<intptr_t>(mImages[1]));
    // Comes last so that the pane opens with the checks of the section already in the view.
    RefreshButtons();
}

void CrossSectionDialog::RefreshButtons()
{
    platform::Handle const dialog = GetWindow();
    if (dialog == platform::kNullHandle)
        return;
    TolvarView *view = View();
    if (!view) {
        EnablePlaneButtons(false);
        return;
    }
    // Clears the earlier orientation first, since only one button is checked below and the old one
    // would stay lit. The side flip is not cleared here: it changes only when a plane has been
    // read.
    for (uint32_t id : {kXYPlane, kYZPlane, kZXPlane, kPickedPlane, kGrid, kCutFaces})
        ui::check_dialog_button(dialog, id, ui::kUnchecked);
    if (!CuttingPlaneExists(view)) {
        EnablePlaneButtons(false);
        return;
    }
    SectionPlaneValues plane;
    // The hook may be unset or may fail; the buttons are still enabled then, as the section itself
    // exists.
    auto const read = Hooks().readSectionPlane;
    if (read && read(view, &plane)) {
        ui::check_dialog_button(dialog, kFlipSide, plane.flipped ? ui::kChecked : ui::kUnchecked);
        float const x = plane.normal[0], y = plane.normal[1], z = plane.normal[2];
        // The fallback for an oblique normal: (0, 0.6, 0.8) matches none of the tests below and
        // stays with the picked plane, while (0, -1, 0) becomes the ZX plane.
        uint32_t orientation = kPickedPlane;
        if (x == 0.0f && y == 0.0f && is_unit(z))
            orientation = kXYPlane;
        else if (x == 0.0f && is_unit(y) && z == 0.0f)
            orientation = kZXPlane;
        else if (is_unit(x) && y == 0.0f && z == 0.0f)
            orientation = kYZPlane;
        ui::check_dialog_button(dialog, orientation, ui::kChecked);
        // The plane stores whether the grid is hidden, the button shows whether it is visible,
        // hence the reversed check.
        ui::check_dialog_button(dialog, kGrid, plane.gridHidden ? ui::kUnchecked : ui::kChecked);
        ui::check_dialog_button(dialog, kCutFaces, plane.cutFacesVisible ? ui::kChecked : ui::kUnchecked);
    }
    EnablePlaneButtons(true);
}

void CrossSectionDialog::EraseBackground()
{
    platform::Handle const dialog = GetWindow();
    PaintWindowWhite(dialog);
    TolvarView *view = View();
    if (!view)
        return;
    TolvarModel *model = view->GetTolvarModel();
    // Stored as well as used, for SectionEnabled to report later. The null test must stay first,
    // as the other two conditions call the model.
    mSectionEnabled = model && model->GetNevraType() > TolvarModel::kDrawing && model->GetSectioning();
    ui::enable_window(mToggle, mSectionEnabled);
    ui::enable_window(ui::get_dialog_item(dialog, kToggleLabel), mSectionEnabled);
    // A model that does not allow sections leaves the toggle unchecked even if a cutting plane is
    // found.
    bool const checked = mSectionEnabled && CuttingPlaneExists(view);
    ui::check_dialog_button(dialog, kToggle, checked ? ui::kChecked : ui::kUnchecked);
    // The plane controls follow the toggle; they are switched only when
    // they disagree with it, which the normal-view button tells.
    bool const normal_enabled = ui::is_window_enabled(mNormalButton);
    // RefreshButtons leaves the normal-view button alone, so its state still tells what was last
    // set here. Switching only on a difference keeps each erase from touching all ten controls.
    if (checked != normal_enabled) {
        for (uint32_t id : kSectionControls)
            ui::enable_window(ui::get_dialog_item(dialog, id), checked);
    }
}

bool CrossSectionDialog::OnMessage(uint32_t message, uintptr_t wparam, intptr_t, intptr_t *result)
{
    switch (message) {
    case ui::kMsgInitDialog:
        Initialise();
        *result = 0;
        return true;
    case ui::kMsgEraseBackground:
        EraseBackground();
        *result = 0;
        return true;
    case ui::kMsgCommand: {
        // Only the id decides; an id that matches no button is returned as unhandled.
        uint32_t const id = ui::command_id(wparam);
        if (id == kToggle) {
            RunSectionPaneCommand(kToggleCommand);
            return true;
        }
        for (uint32_t command : {kXYPlane, kYZPlane, kZXPlane, kPickedPlane, kFlipSide, kGrid, kNormalView, kCutFaces}) {
            if (id == command) {
                RunSectionPaneCommand(static_cast<int32_t>(command));
                return true;
            }
        }
        return false;
    }
    case ui::kMsgMouseActivate:
        *result = ui::kMouseActivate;
        return true;
    default:
        return false;
    }
}

// Shared by the buttons and the tab's shortcuts, so both reach the add-in in the same way.
void RunSectionPaneCommand(int32_t command)
{
    if (RedlineAddIn *addin = CurrentAddin())
        addin->OnCommand(0, command, 0);
}

/* ---- the tab ---- */

PaneDialog *CrossSectionTab::MakePane() { return new (std::nothrow) CrossSectionDialog(this); }

// MakePane creates no other kind of pane, which is what the unchecked cast relies on. A null pane
// stays null.
CrossSectionDialog *CrossSectionTab::Dialog() const { return static_cast<CrossSectionDialog *>(Pane()); }

int CrossSectionTab::PreTranslateMessage(platform::ui::Message *msg)
{
    // Only a key released with Alt counts; the message goes on either way.
    if (msg && msg->message == ui::kMsgSysKeyUp && (msg->lparam & kAltContext) != 0) {
        // Zero means the key is no shortcut, so no entry of the table may use 0 as its command.
        if (int32_t const command = CrossSectionDialog::ShortcutCommand(static_cast<uint32_t>(msg->wparam)))
            RunSectionPaneCommand(command);
    }
    return 0;
}

// Does nothing until the tab and its pane exist; a pane made later reads the section itself in
// Initialise.
void RedlineAddIn::RefreshSectionTab()
{
    if (CrossSectionDialog *dialog = mCrossSection ? mCrossSection->Dialog() : nullptr)
        dialog->RefreshButtons();
}
