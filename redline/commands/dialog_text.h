/*
 * dialog_text.h - what the markup tools and editors take from a closed
 * markup text dialog: its text and its wrap format.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"

class EMarkupTextDialog;

/* A copy of the dialog's text (its lines joined by "\n"), each tab
 * replaced by blanks up to the next tab stop (every fourth column); empty
 * without a dialog. */
REDLINE_EXPORT EString GetDialogText(EMarkupTextDialog const *dialog);
/* A copy of the dialog's wrap format: one character per line, "1" for a
 * line that ended in a soft break, "0" for a hard one; empty without a
 * dialog. */
REDLINE_EXPORT EString GetDialogWrapFormat(EMarkupTextDialog const *dialog);
