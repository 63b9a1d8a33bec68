/*
 * dialogs.h - dialogs built from the dialog templates of resource modules
 * (platform/resource/resource_tables.h): modal and modeless, the
 * init-dialog message, dialog units, the dialog keyboard (tab, return,
 * escape), the colour queries of their controls and the helpers programs
 * address a dialog's controls with.
 *
 * A dialog is a window of class kClassDialog whose procedure hands every
 * message first to the program's DialogProc; what the program leaves
 * unhandled gets the dialog's default handling (background in the button
 * face colour or the brush its procedure answers to kMsgCtlColorDialog,
 * kMsgClose turned into kMsgCommand with kIdCancel, the default colours for
 * the controls). Nothing ends a dialog but end_dialog. Its controls are made in template order, which
 * is also the tab order, and each is given the dialog's font.
 *
 * Dialog units: one horizontal unit is a quarter of the dialog font's
 * average character width (over the 52 letters A-Z and a-z, rounded), one
 * vertical unit an eighth of its height. The dialog font is the template's
 * (face and points), or DejaVu Sans at 8 points, measured at 96 pixels per
 * inch through FreeType, so that layouts are the same on every machine.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/controls.h"

namespace platform::ui {

/* Answers a dialog's procedure gives: true when it handled the message,
 * with *result holding the message's answer (it starts at 0). */
using DialogProc = bool (*)(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                            intptr_t *result);

/* The standard command ids of dialog buttons and answers of message boxes. */
enum DialogId : uint32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

/* Dialog styles, beside the window styles. */
enum DialogStyle : uint32_t {
    kDialogModalFrame = 0x80,
    kDialogControlParent = 0x400, // a child dialog whose controls take part in its parent's tab order
    kDialogCenter = 0x800,        // centred on its owner (or the screen)
};

/* Messages of dialogs. */
enum DialogMessage : uint32_t {
    kMsgDialogGetDefId = 0x120,  // answers the default button's id (kIdOk when none is marked)
    kMsgDialogSetDefId = 0x121,  // wparam: id
    kMsgDialogNextControl = 0x122, // wparam: 1 previous, 0 next; moves the focus along the tab order
    kMsgGetDialogCode = 0x123,   // to a control: answers the DialogCode bits of the keys it handles itself
};

/* Keys a control keeps for itself rather than leaving them to the dialog
 * keyboard (kMsgGetDialogCode). */
enum DialogCode : uint32_t {
    kWantArrows = 0x1,
    kWantTab = 0x2,
    kWantReturn = 0x4,
    kWantEscape = 0x8,
    kWantChars = 0x80,
};

/* What a dialog is made from. */
struct DialogCreation {
    Handle owner = kNullHandle;  // parent of a child dialog; owner (disabled while modal) of a popup
    DialogProc proc = nullptr;
    void *context = nullptr;     // handed to proc with every message
    intptr_t init_param = 0;     // lparam of kMsgInitDialog
};

/* Makes a modeless dialog from template id of module: the window, then its
 * controls, then kMsgInitDialog to proc, then shows it when its style has
 * kStyleVisible. A child dialog (kStyleChild) is placed in its owner's
 * client area at the template's position; a popup at the template's
 * position relative to its owner's client area (or the screen), or centred
 * with kDialogCenter, and owned by its owner's top level. Answers the dialog, or kNullHandle when the module or
 * template does not exist, proc is null, a control's class is unknown or a
 * window cannot be made; proc is then never called. */
Handle create_dialog(uint32_t module, uint32_t id, const DialogCreation &creation);

/* The same from a template in memory. */
Handle create_dialog_indirect(const DialogTemplate &dialog_template, const DialogCreation &creation);

/* Runs a dialog from template id of module modally: the owner (and every
 * other window of its top level) is disabled, the dialog is made and shown
 * above it (owned by its top level, see set_window_owner; without an owner
 * the top level that has the keyboard focus is the owner),
 * and the calling thread pumps its messages (with the dialog keyboard)
 * until end_dialog is called; then the dialog is destroyed, the owner
 * enabled again, the keyboard focus given back to the window that had it
 * before (else to the owner), and the value given to end_dialog answered. Answers -1
 * when the dialog cannot be made (proc is then never called) and 0 when the
 * thread's quit message arrives first (it is posted again). */
intptr_t dialog_box(uint32_t module, uint32_t id, const DialogCreation &creation);
intptr_t dialog_box_indirect(const DialogTemplate &dialog_template, const DialogCreation &creation);

/* Ends a modal dialog with result (the run returns once the current
 * message is handled); a modeless dialog is only hidden. False when dialog
 * is not a dialog. */
bool end_dialog(Handle dialog, intptr_t result);

/* True for a window of class kClassDialog. */
bool is_dialog(Handle window);

/* Handles msg when it is dialog keyboard input for dialog (or a window
 * inside it): tab and shift-tab move the focus along the tab stops, return
 * presses the default button (kMsgCommand with kIdOk unless another is the
 * default) except in an edit box that wants returns, escape sends
 * kMsgCommand with kIdCancel. Answers whether it handled msg (the caller
 * then neither translates nor dispatches it). */
bool is_dialog_message(Handle dialog, const Message &msg);

/* The control of dialog with control id id; kNullHandle when none. */
Handle get_dialog_item(Handle dialog, uint32_t id);
/* Sends a message to a control of the dialog (0 when there is none). */
intptr_t send_dialog_item_message(Handle dialog, uint32_t id, uint32_t message, uintptr_t wparam, intptr_t lparam);
/* A control's text through kMsgSetText, so that the control sees it. */
bool set_dialog_item_text(Handle dialog, uint32_t id, const std::string &text);
std::string get_dialog_item_text(Handle dialog, uint32_t id);
/* A button's check (kButtonSetCheck, kButtonGetCheck). */
bool check_dialog_button(Handle dialog, uint32_t id, uint32_t check);
uint32_t is_dialog_button_checked(Handle dialog, uint32_t id);

/* Converts a rectangle of dialog units into pixels with dialog's font.
 * False when dialog is not a dialog. */
bool map_dialog_rect(Handle dialog, Rect &rect);
/* The dialog units of a font (a GDI font, kNullHandle: the dialog font):
 * the average character width and the height in pixels. */
Size dialog_base_units(Handle font);
/* The font a dialog made for its controls. */
Handle dialog_font(Handle dialog);

/* The dialog font used when a template names none: DejaVu Sans, 8 points. */
constexpr const char *kDialogFontFace = "DejaVu Sans";
constexpr int32_t kDialogFontPoints = 8;

/* Sends message + kReflectOffset to the control a parent message concerns
 * (the control in lparam for commands, colour queries and scrolls; the one
 * named by the NotifyHeader or the draw records otherwise). Answers true
 * with *result set when there was such a control. A dialog procedure calls
 * it for the messages its controls answer themselves. */
bool reflect_to_control(Handle parent, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result);

/* The brush of a system colour (made once, never deleted). */
Handle system_color_brush(SystemColor which);

} // namespace platform::ui
