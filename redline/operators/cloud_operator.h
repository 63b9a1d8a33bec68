/*
 * cloud_operator.h - the cloud tool: one cloud markup, a scalloped outline
 * around a box, in three kinds that share one operator id.
 *
 * - plain cloud: press at one corner, drag, release at the opposite one;
 *   the outline follows as a rubber band;
 * - cloud with text: the text box ("hello" measured in the comment's
 *   font) follows the pointer from the start; a click places it and opens
 *   the markup text dialog;
 * - cloud with a leader: a click (snapped to the model) places the
 *   leader's tip, then the leader and the text box follow the pointer; a
 *   second click places the box and opens the dialog.
 *
 * The rubber band, box outline and leader live in "rectangle" under the
 * view's window-space segment. The cloud is written by the insert-cloud
 * command that BuildCloudCommand runs; a cancelled dialog removes the
 * cloud_<n> segment the box placement made. The tool is left after one
 * cloud. While it is current, the add-in's cloud variant flags say which
 * kind it is.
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

/* Writes the cloud item name of comment on view through the insert-cloud
 * command: corner is the box's corner P and tip the leader's tip (null:
 * none), viewpoint coordinates; width and height its size in viewpoint
 * units (-1 and -1: the text's own box). The item segment is made when
 * missing; the text is right to left when the comment's text font
 * reorders its glyphs. */
REDLINE_EXPORT void BuildCloudCommand(TolvarView *view, TC_Key comment, EString const &name, float const *corner,
                                      float width, float height, float const *tip, EString const &text,
                                      bool autowrap, EString const &wrap_format, platform::Rect const &wrap);

/* Builds every cloud with text of comment on view (only the item `only`
 * of it unless -1) again around its text as the text is drawn now, after
 * its text or its font, height or effects changed: the text stays where
 * it hangs from, a leader keeps its tip. Plain clouds keep their size. */
REDLINE_EXPORT void RefitCloudsToText(TolvarView *view, TC_Key comment, TC_Key only = -1);

class REDLINE_EXPORT EOpCloud : public EOpMarkup, public ESheetDialogResponder {
public:
    /* (false, false) the cloud with text, (true, false) with a leader,
     * (false, true) the plain cloud. Cursor 314 for the leader cloud, 313
     * otherwise; the text size is the comment's text font size when a
     * comment is given. */
    EOpCloud(EDocument *document, RedlineAddIn *addin, TC_Key comment, bool leader, bool plain);
    /* Removes the rubber band and a dialog still held. */
    ~EOpCloud() override;

    /* Also sets the add-in's cloud variant flags (both clear when not
     * current). */
    void SetIsCurrentOperator(bool current) override;
    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    /* The text dialog closed: OK writes the cloud, anything else removes
     * its item; the tool is left either way. */
    void SheetDialogDismissed(ESheetDialog *dialog) override;

    float TextSize() const { return mTextSize; }

private:
    void RubberBand(NevraEventInfo &event);
    void ShowTextBoxOutline();
    void PlaceTextBox();
    void FinishPlainCloud();
    void WriteCloud();

    bool mPlacing = false;
    bool mTipPlaced = false;
    bool mLeader;
    bool mPlain;
    float mTextSize = kDefaultMarkupTextSize;
    bool mAutoWrap = true;
    EString mWrapFormat;
    platform::Rect mWrapRect{};
    EString mText;
    float mTextWidth = 0;
    float mTextHeight = 0;
    float mOutline[5][3] = {};
    EString mFontName;
    EMarkupTextDialog *mDialog = nullptr;
};
