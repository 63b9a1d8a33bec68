/*
 * frame_messages.h - the private messages add-ins and their automation
 * controls send to the viewer's frame window, and the frame's answers.
 *
 * A control that a host embeds beside the viewer holds only the frame
 * window; it reaches the add-in it drives through these messages:
 *
 *   kMsgAddInCommandNumber  lparam: AddInCommandQuery *. The frame writes
 *                           its own number for the add-in's command into
 *                           `command`. The stand-in's number is the add-in's
 *                           command id itself; the frame notes which module
 *                           asked for it, so that its command message with
 *                           that number reaches that module's add-in.
 *   kMsgAddInReady          lparam: int32_t * set to 0 by the sender. The
 *                           frame sets it to 1 when the markup add-in can
 *                           take requests: its object exists on the frame's
 *                           thread and a document is open.
 *   kMsgFindAddIn           lparam: AddInQuery *. The frame writes the
 *                           add-in object of `module` (null when that module
 *                           started none on the frame's thread).
 *   kMsgCommand             (platform/ui/controls) wparam: the frame's
 *                           command number in its low 16 bits, 0 or 1 (an
 *                           accelerator) above; lparam: the parameter, or
 *                           the toolbar the command comes from. The add-in
 *                           a toolbar was made for (frame operation 22)
 *                           gets the commands of that toolbar's buttons;
 *                           otherwise the add-in whose module asked for the
 *                           number, else the add-in that registered that
 *                           command id with the frame, gets OnCommand
 *                           (wparam, number, lparam), with the parameter 0
 *                           for a command from a toolbar of the frame's
 *                           (its own or one made for an add-in).
 *
 * Runs on the viewer's GUI thread: the frame window's procedure calls
 * answer_addin_message for every message before its own handling.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

class ViewerAddIn;
class ViewerApplication;
class ViewerThreadContext;

namespace nevraview {

constexpr uint32_t kMsgAddInCommandNumber = 0x600;
constexpr uint32_t kMsgAddInReady = 0x601;
constexpr uint32_t kMsgFindAddIn = 0x609;

/* The lparam of kMsgAddInCommandNumber: the asking add-in's module (the
 * handle the viewer loaded its library under) and its command id, which the
 * frame replaces by its own number. */
struct AddInCommandQuery {
    void *module = nullptr;
    int32_t command = 0;
};

/* The lparam of kMsgFindAddIn: the module asked about and the add-in
 * object the frame answers. */
struct AddInQuery {
    void *module = nullptr;
    ViewerAddIn *addin = nullptr;
};

/* The library name of the markup add-in, whose object kMsgAddInReady asks
 * about. */
constexpr char kMarkupAddInLibrary[] = "libNevraReviewer.so";

/* Posted to the frame by the markup add-in when it has written a ".markup"
 * file: the markup counts as saved (the model's modified bytes are
 * cleared). */
constexpr uint32_t kMsgMarkupSaved = 0x703;
/* Posted by the frame to itself after the save it ran before closing:
 * it closes when that save went through. */
constexpr uint32_t kMsgCloseIfSaved = 0x705;
/* The markup add-in's command "Save Markup As..." (the Reviews dialog and
 * the save dialog, then the write). */
constexpr int32_t kMarkupSaveAsCommand = 33003;

/* The markup add-in object of context's thread, null when its library is
 * not loaded or started none there. */
PLATFORM_EXPORT ViewerAddIn *markup_addin(ViewerThreadContext *context);

/* Answers message if it is one of the above, for the frame of the calling
 * thread's context of app: true with the procedure's answer in *answer (1
 * when the message was answered or routed, 0 for a null lparam); false for
 * every other message, a command message that no add-in takes, and when
 * the thread has no context. */
PLATFORM_EXPORT bool answer_addin_message(ViewerApplication *app, uint32_t message, uintptr_t wparam,
                                          intptr_t lparam, intptr_t *answer);

} // namespace nevraview
