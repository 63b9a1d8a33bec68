/*
 * ESheetDialog.cpp - sheet dialogs, their responders and the launcher.
 */
#include "platform/nevrautils/ESheetDialog.h"

#include <algorithm>

#include "platform/ui/ui.h"

ESheetDialogResponder::~ESheetDialogResponder() = default;

// m_Alive is shared so that a running SheetDismissed or LaunchSheetInWindow can hold its own
// reference and still read the flag after the dialog is deleted.
ESheetDialog::ESheetDialog(uint32_t sheet_id) : m_SheetID(sheet_id), m_Alive(std::make_shared<bool>(true)) {}

ESheetDialog::~ESheetDialog() { *m_Alive = false; }

void ESheetDialog::AddResponder(ESheetDialogResponder *responder)
{
    if (responder && std::find(m_Responders.begin(), m_Responders.end(), responder) == m_Responders.end())
        m_Responders.push_back(responder);
}

void ESheetDialog::RemoveResponder(ESheetDialogResponder *responder)
{
    std::erase(m_Responders, responder);
}

void ESheetDialog::SheetDismissed()
{
    // A responder may delete the dialog or change the list while it is
    // told: work from a copy and stop once the dialog is gone.
    std::shared_ptr<bool> alive = m_Alive;
    std::vector<ESheetDialogResponder *> told = m_Responders;
    for (ESheetDialogResponder *r : told) {
        if (!*alive)
            return;
        // An earlier responder may have removed this one, and perhaps deleted it, so the pointer
        // is used only while it is still listed. One added during the loop is not in the copy and
        // is not told this time.
        if (std::find(m_Responders.begin(), m_Responders.end(), r) == m_Responders.end())
            continue;
        r->SheetDialogDismissed(this);
    }
}

ESheetDialogLauncher::~ESheetDialogLauncher() = default;

bool ESheetDialogLauncher::LaunchSheet(ESheetDialog *dialog) { return LaunchSheetInWindow(dialog, platform::kNullHandle); }

bool ESheetDialogLauncher::LaunchSheetInWindow(ESheetDialog *dialog, platform::Handle window)
{
    if (!dialog || dialog->m_Showing)
        return false;
    platform::Handle owner = window;
    // A handle that no longer names a window is treated like none given.
    if (owner == platform::kNullHandle || !platform::ui::is_window(owner))
        owner = platform::ui::get_focus_top_level();
    // Taken before the show, because a responder may delete the dialog during it; dialog may be
    // touched afterwards only if the flag is still true.
    std::shared_ptr<bool> alive = dialog->m_Alive;
    // Set before the show, so launching the same dialog again from inside it is refused.
    dialog->m_Showing = true;
    dialog->ShowSheet(owner);
    if (*alive)
        dialog->m_Showing = false;
    // True means the dialog was shown, not that it was accepted; WasAccepted tells that.
    return true;
}
