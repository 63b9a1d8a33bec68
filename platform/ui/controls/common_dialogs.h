/*
 * common_dialogs.h - message boxes, the open and save file dialogs, and the
 * scripted answers that stand in for the user when they are shown without
 * a display.
 *
 * Scripted answers: a process-wide queue of answers, each for one kind of
 * dialog. A message box, a popup menu (menus.h) or a file dialog takes the
 * first queued answer of its kind, whatever the back end. With none queued
 * the headless back end answers at once with the dialog's default (the
 * box's default button, no menu command, a cancelled file dialog) and
 * writes what was asked to stderr, so that a forgotten answer can never
 * leave a run waiting; the Xlib back end shows a plain form and waits for
 * the user.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/ui/controls/dialogs.h"

namespace platform::ui {

/* ---- scripted answers ---------------------------------------------------------- */

enum class ScriptedKind { MessageBox, PopupMenu, FileDialog };

/* A step of a file dialog before its answer. */
struct FileDialogStep {
    enum class Kind { Select, ChangeFolder } kind = Kind::Select;
    std::string path; // the file selected, or the folder changed to
};

struct ScriptedAnswer {
    ScriptedKind kind = ScriptedKind::MessageBox;
    /* Message box: the button id (kIdYes ...). Popup menu: the command.
     * File dialog: kIdOk to accept path, kIdCancel to cancel. */
    intptr_t result = 0;
    std::string path;                 // file dialog: the file accepted
    std::vector<FileDialogStep> steps; // file dialog: what the user does first
};

void push_scripted_answer(const ScriptedAnswer &answer);
/* Removes every queued answer. */
void clear_scripted_answers();
/* The number of queued answers of a kind. */
size_t scripted_answers_left(ScriptedKind kind);

/* ---- message boxes --------------------------------------------------------------- */

enum MessageBoxStyle : uint32_t {
    kBoxOk = 0x0,
    kBoxOkCancel = 0x1,
    kBoxYesNoCancel = 0x3,
    kBoxYesNo = 0x4,
    kBoxButtonsMask = 0xF,
    kBoxIconStop = 0x10,
    kBoxIconQuestion = 0x20,
    kBoxIconWarning = 0x30,
    kBoxIconInformation = 0x40,
    kBoxIconMask = 0xF0,
    kBoxDefaultButton2 = 0x100,
    kBoxDefaultButton3 = 0x200,
};

/* Shows a message box over owner and answers the id of the button pressed
 * (kIdOk, kIdCancel, kIdYes, kIdNo). default_answer is what the box answers
 * when nobody can be asked (headless without a scripted answer); when it is
 * not one of the box's buttons, the box's default button is taken. Under
 * the Xlib back end without a script the box waits for the user; its
 * default button (the one Return presses) is the one kBoxDefaultButton2 or
 * 3 names, else default_answer's. Escape or closing the box answers
 * kIdCancel when it has a Cancel button, else kIdNo when it has No, else
 * kIdOk: never Yes. The box shows text and caption as given, in its
 * window and, headless, on stderr: a file's name, or any text a file
 * brought, is put in them made printable (platform::printable_text), once. */
intptr_t message_box(Handle owner, const std::string &text, const std::string &caption, uint32_t style,
                     intptr_t default_answer);

/* The buttons of a style, in order. */
std::vector<intptr_t> message_box_buttons(uint32_t style);

/* ---- file dialogs ------------------------------------------------------------------ */

enum FileDialogFlags : uint32_t {
    kFileReadOnly = 0x1,
    kFileOverwritePrompt = 0x2,
    kFileHideReadOnly = 0x4,
    kFileEnableHook = 0x20,
    kFileEnableTemplate = 0x40,
    kFilePathMustExist = 0x800,
    kFileMustExist = 0x1000,
    kFileExplorer = 0x80000,
    kFileEnableSizing = 0x800000,
};

/* Messages a file dialog's template sends the file dialog (its parent). */
enum FileDialogMessage : uint32_t {
    kFileDialogGetFilePath = 0x9E0, // wparam: room in bytes; lparam: std::string *; answers the length
    kFileDialogGetFolderPath = 0x9E1,
};

/* The record a kNotifyFileDialog... notification points at. */
struct FileDialogNotify {
    NotifyHeader header;
    std::string path; // the file selected (sel change, file OK) or the folder (folder change)
};

struct FileDialogRequest {
    Handle owner = kNullHandle;
    bool save = false;
    /* Pairs of a description and its patterns, each ended by "|", as in
     * "Pictures (*.png;*.bmp)|*.png;*.bmp|". */
    std::string filter;
    uint32_t filter_index = 1;
    std::string initial_folder;
    std::string file;              // in: the initial name; out: the chosen path
    std::string default_extension; // without the dot; added to a chosen name that has no extension
    std::string title;
    uint32_t flags = 0;            // FileDialogFlags
    /* With kFileEnableTemplate: a child dialog from this template is made
     * inside the file dialog, with hook as its procedure (kFileEnableHook);
     * it receives kMsgInitDialog and the kNotifyFileDialog... notifications
     * and may ask its parent for the path (kFileDialogGetFilePath). */
    uint32_t template_module = 0;
    uint32_t template_id = 0;
    DialogProc hook = nullptr;
    void *hook_context = nullptr;
};

/* Runs a file dialog and answers true when the user accepted a file, whose
 * path is then in request.file (with the default extension added when the
 * name has none). False for a cancel, also when the template cannot be
 * made. */
bool run_file_dialog(FileDialogRequest &request);

/* The path with ".ext" added when its last name has no extension (ext
 * empty: unchanged). */
std::string add_default_extension(const std::string &path, const std::string &ext);

} // namespace platform::ui
