/*
 * text_operator.h - the text tool: one text markup, plain or with a
 * leader, whose text is typed in the markup text dialog.
 *
 * - plain text: a box the size of "hello" in the comment's text font
 *   follows the pointer from the start; a click opens the dialog there;
 * - text with a leader: a click (snapped to the model) places the leader's
 *   tip, then the leader and the box follow the pointer, the box on the
 *   side away from the tip; a second click opens the dialog.
 *
 * The preview lives in "line" under the view's window-space segment. On
 * OK the place-text command writes the text into the item text_<n>: made
 * when the tool starts in an open comment, or, when the tool started
 * without one, in the comment the first click made. Leader text left of
 * its tip is right aligned (">^"), to the right of it left aligned. The
 * tool is left after the dialog, whatever its answer; a cancelled dialog
 * writes nothing and leaves nothing: the empty item goes, and so does
 * the comment when it then holds no markup, description or reply (the
 * one made for the text). While it is current, the add-in's text variant flag
 * says whether it has a leader.
 *
 * GUI thread only.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "redline/commands/text_commands.h"
#include "redline/operators/markup_operator.h"

class EMarkupTextDialog;

class REDLINE_EXPORT EOpText : public EOpMarkup, public ESheetDialogResponder {
public:
    /* plain: "Markup Text" (cursor 311, the box follows at once); else the
     * text with a leader (cursor 429). With an open comment the item
     * text_<n> is made in it now. */
    EOpText(bool plain, EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Removes the preview and a dialog still held. */
    ~EOpText() override;

    /* Also sets the add-in's text variant flag (clear when not current). */
    void SetIsCurrentOperator(bool current) override;
    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    /* The preview: the leader from the tip to the pointer and the box. */
    virtual void ShowTextBox(NevraEventInfo &event);
    /* The text dialog closed: OK writes the text; the tool is left either
     * way. */
    void SheetDialogDismissed(ESheetDialog *dialog) override;

    float TextSize() const { return mTextSize; }

private:
    void OpenDialog();
    void WriteText();
    /* After a cancelled dialog: deletes the empty item made for the text,
     * then the comment when it holds no markup, description or reply. */
    void RemoveUnwritten();

    bool mPlacing = false;
    bool mTipPlaced = false;
    bool mWritten = false; // the text was written: nothing is removed when the tool goes
    bool mPlain;
    bool mBoxToPlusX = false;
    float mTextPosition[3] = {0, 0, 0};
    float mTextSize = kDefaultMarkupTextSize;
    EString mText;
    float mTextWidth = 0;
    float mTextHeight = 0;
    EString mWrapFormat;
    bool mAutoWrap = true;
    platform::Rect mWrapRect{};
    EString mFontName;
    bool mReorders = false;
    EMarkupTextDialog *mDialog = nullptr;
};
