/*
 * NevraMessageBox.h - the viewer's message box.
 *
 * The box is the window layer's (platform/ui/controls/common_dialogs.h):
 * answered from a scripted answer when one is queued, at once with its
 * default (its text written to stderr) when nobody can be asked, or by the
 * user under the Xlib back end. Types and answers are the window layer's
 * kBox... styles and kId... ids (kBoxYesNo | kBoxIconQuestion, kIdYes ...).
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

/* Shows text with caption (empty: no caption) as a box of type and answers
 * the button pressed. default_answer is the answer when the box cannot ask
 * anybody; when it is none of the box's buttons the box's default button is
 * taken. The box's owner is the top-level window that has the focus, or
 * had it last while another program has it. */
PLATFORM_EXPORT int NevraMessageBox(const EString &text, const EString &caption, unsigned int type,
                                    int default_answer);
/* The same without a caption. */
PLATFORM_EXPORT int NevraMessageBox(const EString &text, unsigned int type, int default_answer);
