/*
 * ESheetDialog.h - dialogs shown in a document's sheet window, and the
 * responders told when they close.
 *
 * A sheet dialog is an object of the caller (a markup text dialog, a
 * picture chooser): the launcher shows it over a window, it runs, and when
 * it is dismissed each of its responders is told once. A responder may
 * delete the dialog while it is told; the remaining responders are then
 * not told.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/handle_table.h"

class ESheetDialog;

class PLATFORM_EXPORT ESheetDialogResponder {
public:
    virtual ~ESheetDialogResponder();
    /* The dialog was dismissed; its accepted flag tells how. */
    virtual void SheetDialogDismissed(ESheetDialog *dialog) = 0;
};

class PLATFORM_EXPORT ESheetDialog {
public:
    /* sheet_id names the kind of dialog (a four-letter tag, 0x45656474). */
    explicit ESheetDialog(uint32_t sheet_id);
    virtual ~ESheetDialog();
    ESheetDialog(const ESheetDialog &) = delete;
    ESheetDialog &operator=(const ESheetDialog &) = delete;

    uint32_t GetSheetID() const { return m_SheetID; }

    /* Adds a responder (once: adding it again changes nothing); null is
     * ignored. The dialog does not own it. */
    void AddResponder(ESheetDialogResponder *responder);
    void RemoveResponder(ESheetDialogResponder *responder);

    /* Whether the dialog ended with its OK (set by the dialog's show). */
    bool WasAccepted() const { return m_Accepted; }
    void SetAccepted(bool accepted) { m_Accepted = accepted; }

    /* Shows the dialog over owner and returns when it is dismissed; calls
     * SheetDismissed at its end. */
    virtual void ShowSheet(platform::Handle owner) = 0;

    /* Tells each responder once that the dialog was dismissed, in the order
     * they were added. */
    void SheetDismissed();

    /* True while ShowSheet runs. */
    bool IsShowing() const { return m_Showing; }

private:
    friend class ESheetDialogLauncher;
    uint32_t m_SheetID;
    std::vector<ESheetDialogResponder *> m_Responders;
    bool m_Accepted = false;
    bool m_Showing = false;
    std::shared_ptr<bool> m_Alive;
};

class PLATFORM_EXPORT ESheetDialogLauncher {
public:
    virtual ~ESheetDialogLauncher();
    /* Shows dialog in this launcher's window; the base shows it in no
     * particular window (LaunchSheetInWindow with none). */
    virtual bool LaunchSheet(ESheetDialog *dialog);
    /* Shows dialog over window (kNullHandle: the top-level window that has
     * the focus). False for a null dialog or one already showing. */
    static bool LaunchSheetInWindow(ESheetDialog *dialog, platform::Handle window);
};
