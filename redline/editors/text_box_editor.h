/*
 * text_box_editor.h - the editor of text markup items: a text with an
 * optional leader (a line from an anchor to the text, an arrow head and a
 * marker at the anchor).
 *
 * A drag moves the text box, its leader's end following and the anchor
 * staying, or, pressed nearer the anchor than the leader's end, only the
 * anchor. Meanwhile the leader shows as "line" and the box as "textbox"
 * under the view's window-space segment. The text lands a third of a font
 * size beside and half a font size above the leader's end, on the side
 * away from the anchor; the item is written again whole by the text
 * command, also after its text was edited in the markup text dialog.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/editors/markup_editor.h"

class REDLINE_EXPORT EModifyTextBox : public EModifyMarkup {
public:
    EModifyTextBox(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    ~EModifyTextBox() override;

    /* Reads the item and chooses what moves; the leader (and, for a box
     * move, the text) gives way to the previews until EndDrag. */
    void BeginDrag(float const *point, NevraEventInfo &event) override;
    void Drag(float const *point, NevraEventInfo &event) override;
    /* Writes the whole item again through the text command; its key. */
    TC_Key EndDrag(float const *point, NevraEventInfo &event) override;
    void EditText(ESheetDialogResponder *responder, int flag) override;
    /* The base's text change, then the whole item placed again. */
    void ApplyTextDialog(ESheetDialog *dialog) override;
    /* The box of the positions of the item's texts; false without text. */
    bool GetExtents(float *min, float *max) override;
    bool GetLeaderEnd(float *point) override;
    bool IsTextBox() override { return true; }
    void SetMoveWhole() override { mMoveBox = true; }

    bool MovesBox() const { return mMoveBox; }
    bool HasLeader() const { return mHasLeader; }

private:
    void ReadTextBox();
    void DrawLeader();
    void DrawTextBox();
    /* Whether the text lies right of its anchor: the leader's end right
     * of the anchor in the window. */
    bool RightOfAnchor() const { return mEndWindow[0] > mStartWindow[0]; }
    void Place();

    float mStart[3] = {}, mEnd[3] = {};
    float mStartWindow[3] = {}, mEndWindow[3] = {};
    float mPosition[3] = {};
    TC_Key mLineKey = -1;
    TC_Key mArrowKey = -1;
    TC_Key mTextKey = -1;
    bool mHasLeader = false;
    bool mMoveBox = true;
    float mTextWidth = 0, mTextHeight = 0;
    float mFontSize = 0.006f;
    EString mText;
    EString mFontName{"Arial"};
    bool mBegun = false;
    bool mEnded = false;
};
