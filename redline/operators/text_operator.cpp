/*
 * text_operator.cpp - the text tool's gestures, preview, text dialog and
 * the writing of the text.
 */
#include "redline/operators/text_operator.h"

#include <algorithm>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/document_data.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/dialog_text.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/model/review_model.h"

namespace {

constexpr char kPreview[] = "line";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

} // namespace

EOpText::EOpText(bool plain, EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("text_")), mPlain(plain), mText("hello"), mFontName("Arial")
{
    ITolvarManager *manager = Manager();
    if (comment != -1) {
        // A text font without a size in object-relative units leaves the
        // default size, as the insert-cloud command does.
        EString face;
        float const size = FindMarkupFont(&face, comment);
        if (size > 0)
            mTextSize = size;
        if (!face.IsEmpty())
            mFontName = face;
    }
    mReorders = FontNeedsReordering(mFontName);
    SetCursor(MarkupCursor(plain ? 311 : 429));
    if (plain) {
        mBusy = true;
        mPlacing = true;
    }
    if (manager && comment != -1) {
        manager->TC_Open_Segment_By_Key(comment);
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
    }
}

EOpText::~EOpText()
{
    // Left before its text was written (another tool, markup mode
    // switched off, the document's tools ended): the item made for the
    // text, and the comment made for it, go as a cancelled dialog has them
    // go. Written text keeps both.
    if (!mWritten)
        RemoveUnwritten();
    DeleteWindowSegment(kPreview);
    if (mPlacing || mTipPlaced)
        UpdateView();
    delete mDialog;
}

void EOpText::SetIsCurrentOperator(bool current)
{
    EOpMarkup::SetIsCurrentOperator(current);
    SetTextLeader(current && !mPlain);
}

int32_t EOpText::GetOperatorID() { return TextOperatorId(); }

int EOpText::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    copy3(event.world_point, mCurrentWorld);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    if (mTipPlaced || mPlain) {
        copy3(event.viewpoint_point, mTextPosition);
        OpenDialog();
        return 1;
    }
    // The leader's tip, snapped to the model when a point lies near.
    copy3(event.world_point, mAnchorWorld);
    mPlacing = true;
    mTipPlaced = true;
    mBoxToPlusX = true;
    if (UpdateSnap(true)) {
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mAnchorWorld);
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
    }
    copy3(mCurrentViewpoint, mTextPosition);
    copy3(mCurrentWindow, mAnchorWindow);
    copy3(mCurrentViewpoint, mAnchorViewpoint);
    return 1;
}

int EOpText::OnLButtonUp(NevraEventInfo &event) { return EOpEventDispatcher::OnLButtonUp(event); }

int EOpText::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (!mPlacing && !mTipPlaced)
        return EOpMarkup::OnNoButtonDownAndMove(event);
    ShowTextBox(event);
    return 1;
}

void EOpText::ShowTextBox(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    mText = EString("hello");
    mTextWidth = mTextHeight = 0;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    MeasureTextBox(mText, mTextSize, mTextWidth, mTextHeight, mFontName);
    manager->TC_Close_Segment();
    float const w = mTextWidth;
    float const h = mTextHeight;
    float x = mCurrentViewpoint[0];
    float y = mCurrentViewpoint[1];
    float const z = mCurrentViewpoint[2];
    bool const leader = !mPlain;
    if (leader) {
        // The box lies on the side of the pointer away from the tip.
        mBoxToPlusX = mCurrentWindow[0] < mAnchorWindow[0];
        x += (mBoxToPlusX ? 0.333f : -0.333f) * mTextSize;
        y += 0.5f * mTextSize;
    }
    // Plain text starts at the pointer (it is written left-aligned
    // there): its box reaches to the right.
    float const far_x = !leader || mBoxToPlusX ? x + w : x - w;
    float corners[4][3] = {{x, y, z}, {x, y - h, z}, {far_x, y - h, z}, {far_x, y, z}};
    for (auto &corner : corners)
        ConvertViewPoint(view, "viewpoint", corner, "outer window", corner);
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kPreview);
    manager->TC_Flush_Contents(".", "everything");
    if (leader)
        manager->TC_Insert_Line(mAnchorWindow[0], mAnchorWindow[1], mAnchorWindow[2], mCurrentWindow[0],
                                mCurrentWindow[1], mCurrentWindow[2]);
    for (int i = 0; i < 4; ++i) {
        float const *a = corners[i];
        float const *b = corners[(i + 1) % 4];
        manager->TC_Insert_Line(a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

void EOpText::OpenDialog()
{
    delete mDialog;
    mDialog = new EMarkupTextDialog(static_cast<int>(mCommentKey), false, mReorders, true, nullptr);
    mDialog->AddResponder(this);
    if (!LaunchSheetDialog(mDialog)) {
        // No sheet to show it in: as if it were cancelled.
        mDialog->SetAccepted(false);
        SheetDialogDismissed(mDialog);
    }
}

void EOpText::SheetDialogDismissed(ESheetDialog *dialog)
{
    if (!dialog || dialog->GetSheetID() != EMarkupTextDialog::kSheetId)
        return;
    auto *text_dialog = static_cast<EMarkupTextDialog *>(dialog);
    if (dialog->WasAccepted()) {
        mText = GetDialogText(text_dialog);
        mAutoWrap = text_dialog->wordWrap;
        mWrapFormat = GetDialogWrapFormat(text_dialog);
        mWrapRect = text_dialog->size;
        if (ITolvarManager *manager = Manager(); manager && View()) {
            manager->TC_Open_Segment_By_Key(View()->GetSceneKey());
            MeasureTextBox(mText, mTextSize, mTextWidth, mTextHeight, mFontName);
            manager->TC_Close_Segment();
        }
        if (!mPlain)
            SetCursor(MarkupCursor(312));
        WriteText();
        mWritten = true;
    } else {
        DeleteWindowSegment(kPreview);
        mPlacing = false;
        RemoveUnwritten();
        UpdateView();
    }
    if (dialog == mDialog) {
        // Telling the responders stops once the dialog is gone.
        mDialog = nullptr;
        delete text_dialog;
    }
    EndMarkup(true);
}

void EOpText::RemoveUnwritten()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view || mCommentKey == -1 || !TolvarUtils::IsValidSegmentKey(mCommentKey))
        return;
    // The item made for the text holds nothing: it goes.
    if (mMarkupKey != -1 && TolvarUtils::IsValidSegmentKey(mMarkupKey)) {
        manager->TC_Open_Segment_By_Key(mMarkupKey);
        bool const empty = manager->TC_Show_Existence("everything") == 0;
        manager->TC_Close_Segment();
        if (empty)
            manager->TC_Delete_By_Key(mMarkupKey);
        mMarkupKey = -1;
    }
    // A comment that now holds no markup, no description and no reply was
    // made for this text (by the tool's first click or by the command that
    // started it): it goes too, rather than stay empty in the review.
    EDynList replies;
    CollectReplies(replies, view, mCommentKey);
    if (IsCommentEmpty(mCommentKey) && replies.Count() == 0) {
        ECmdDeleteMarkup command(GetDocument(), mCommentKey);
        RunCommand(command);
        mCommentKey = -1;
    }
}

void EOpText::WriteText()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    DeleteWindowSegment(kPreview);
    if (!manager || !view)
        return;
    bool const leader = !mPlain;
    if (leader)
        mBoxToPlusX = mCurrentWindow[0] < mAnchorWindow[0];
    float position[3];
    copy3(mTextPosition, position);
    if (leader) {
        position[0] += (mBoxToPlusX ? 0.333f : -0.333f) * mTextSize;
        position[1] += 0.5f * mTextSize;
    }
    ConvertViewPoint(view, "viewpoint", position, "world", position);

    TC_Key item = -1;
    if (mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        // Started without an open comment, the tool has no item yet: it is
        // named now in the comment the first click made.
        if (mMarkupName.IsEmpty()) {
            CreateMarkupSegment();
            CloseCurrentSegment();
        }
        item = manager->TC_KOpen_Segment(mMarkupName.GetAsUTF8());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    ECmdPlaceText command(GetDocument(), item, mTipPlaced, mAnchorWorld, mCurrentWorld, position, !mBoxToPlusX,
                          mText, mAutoWrap, mWrapFormat, mWrapRect.left, mWrapRect.top, mWrapRect.right,
                          mWrapRect.bottom);
    RunCommand(command);
}
