/*
 * EFileDialog.h - the open and save file dialogs of the viewer, and the two
 * save dialogs the markup save uses: CWebDavFileDialog and the helper of the
 * newer save dialog, CDlgVistaFileHelper.
 *
 * Each runs the window layer's file dialog (platform/ui/controls/
 * common_dialogs.h): the user's choice, or a scripted answer, or a cancel
 * at once when nobody can choose. Filters are pairs of a description and
 * its patterns, each ended by "|" ("Markup Files (*.markup)|*.markup|").
 * A dialog may carry a template of a resource module shown inside it, with
 * a procedure that hears the dialog's notifications (the picture chooser's
 * preview).
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/resource/string_table.h"
#include "platform/ui/controls/common_dialogs.h"

class PLATFORM_EXPORT EFileDialog {
public:
    /* An open (open_dialog true) or save dialog with a default extension
     * (without the dot; added to a chosen name that has none), an initial
     * file name, FileDialogFlags, a filter and a parent window. */
    EFileDialog(bool open_dialog, const EString &default_extension, const EString &file_name, unsigned int flags,
                const EString &filter, platform::Handle parent);
    virtual ~EFileDialog();

    /* Shows a template of module inside the dialog, with proc (may be null)
     * hearing its messages and the dialog's notifications. */
    void SetTemplate(platform::ModuleHandle module, uint32_t id, platform::ui::DialogProc proc, void *context);

    /* Runs the dialog over owner (kNullHandle: the parent given, else the
     * top-level window with the focus) and answers kIdOk when a file was
     * chosen, kIdCancel otherwise. */
    virtual int DoModal(platform::Handle owner = platform::kNullHandle);

    /* The chosen path, its file name and its extension (without the dot);
     * before a choice, the initial name. */
    EString GetPathName() const;
    EString GetFileName() const;
    EString GetFileExt() const;
    bool IsOpenDialog() const { return !m_Request.save; }

protected:
    platform::ui::FileDialogRequest m_Request;
};

/* The save dialog for a markup file that may go to a server. Here only
 * local files are offered; locations is kept for the callers. */
class PLATFORM_EXPORT CWebDavFileDialog : public EFileDialog {
public:
    CWebDavFileDialog(bool open_dialog, int locations, const EString &default_extension, const EString &file_name,
                      unsigned int flags, const EString &filter, platform::Handle parent);
    ~CWebDavFileDialog() override;
    int Locations() const { return m_Locations; }

private:
    int m_Locations;
};

class PLATFORM_EXPORT CDlgVistaFileHelper {
public:
    /* Whether the newer save dialog is offered: here it is not, and callers
     * take CWebDavFileDialog, which starts with a file name. */
    static bool IsVista();
    /* Runs a save dialog over window with filter, starting from path (empty:
     * no name) and flags; on a choice path holds it, filter_index the
     * 1-based filter that was in force and code 0. Answers whether a file
     * was chosen (filter_index and code are set to 0 and -1 otherwise). */
    static bool SaveAsDialog(platform::Handle window, const EString &filter, EString &path, unsigned int flags,
                             int &filter_index, int &code);
};
