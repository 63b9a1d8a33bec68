/*
 * dialog_text.cpp - the text and wrap format of a closed markup text
 * dialog.
 */
#include "redline/commands/dialog_text.h"

#include "redline/addin/markup_text_dialog.h"

EString GetDialogText(EMarkupTextDialog const *dialog) { return dialog ? EString(dialog->text) : EString(); }

EString GetDialogWrapFormat(EMarkupTextDialog const *dialog)
{
    return dialog ? EString(dialog->lineBreaks) : EString();
}
