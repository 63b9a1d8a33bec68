/*
 * pane_dialog.cpp - the dialog inside a side-panel tab.
 */
#include "redline/addin/pane_dialog.h"

#include "redline/addin/colored_controls.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/model/review_model.h"

bool PaintWindowWhite(platform::Handle window)
{
    platform::Handle dc = platform::gdi::get_dc(window);
    if (dc == platform::kNullHandle)
        return false;
    platform::Rect client;
    platform::ui::get_client_rect(window, client);
    platform::gdi::fill_rect(dc, client, platform::gdi::stock_object(platform::gdi::Stock::WhiteBrush));
    // Only a device context that was really obtained gets this far, and it is given back for the
    // same window.
    platform::gdi::release_dc(window, dc);
    return true;
}

PaneDialog::PaneDialog(bool white) : mWhite(white) {}

// The derived part is already gone here, so a destroy message sent by destroy_window reaches
// PaneDialog's own OnMessage, not an override. A derived pane that must act on destruction needs
// the dialog destroyed earlier.
PaneDialog::~PaneDialog()
{
    // The dialog's messages reach this object: it goes first.
    if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
        platform::ui::destroy_window(mWindow);
}

// Success does not set mWindow here: Proc stores the handle when the first message arrives.
// Because Proc takes a handle only while mWindow is null, an earlier dialog must be gone before
// this is called.
bool PaneDialog::Create(platform::Handle container, uint32_t template_id)
{
    platform::ui::DialogCreation creation;
    creation.owner = container;
    creation.proc = &PaneDialog::Proc;
    creation.context = this;
    platform::Handle dialog = platform::ui::create_dialog(RedlineResources(), template_id, creation);
    // Messages may have stored a handle before the creation failed, so it is cleared.
    if (dialog == platform::kNullHandle)
        mWindow = platform::kNullHandle;
    return dialog != platform::kNullHandle;
}

bool PaneDialog::OnMessage(uint32_t, uintptr_t, intptr_t, intptr_t *) { return false; }

bool PaneDialog::Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                      intptr_t *result)
{
    auto *self = static_cast<PaneDialog *>(context);
    // The dialog is known from its first message on, before create_dialog
    // returns.
    if (self->mWindow == platform::kNullHandle && message != platform::ui::kMsgDestroy)
        self->mWindow = dialog;
    // The handle is cleared first, so OnMessage sees GetWindow() as null during destruction and
    // the destructor does not destroy the dialog again.
    if (message == platform::ui::kMsgDestroy) {
        self->mWindow = platform::kNullHandle;
        return self->OnMessage(message, wparam, lparam, result);
    }
    if (self->OnMessage(message, wparam, lparam, result))
        return true;
    if (message == platform::ui::kMsgEraseBackground && self->mWhite) {
        if (!PaintWindowWhite(dialog))
            return false;
        *result = 1;
        return true;
    }
    // The dialog's own colour query stays with the dialog.
    if (IsReflectedControlMessage(message) && !(message == platform::ui::kMsgCtlColorDialog &&
                                      static_cast<platform::Handle>(lparam) == dialog))
        return platform::ui::reflect_to_control(dialog, message, wparam, lparam, result);
    return false;
}
