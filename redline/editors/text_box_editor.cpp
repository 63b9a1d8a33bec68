/*
 * text_box_editor.cpp - the text box editor: reading the text item, the
 * box and anchor drags with their window-space previews, and the
 * re-placement of the whole item.
 */
#include "redline/editors/text_box_editor.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_text.h"
#include "redline/draw/snap_highlight.h"

namespace {

// The two preview segments are drawn and deleted by name, so DrawLeader and DrawTextBox must open
// exactly the names that EndDrag and the destructor pass to DeletePreview.
constexpr char kLeaderPreview[] = "line";
constexpr char kBoxPreview[] = "textbox";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

} // namespace

EModifyTextBox::EModifyTextBox(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyTextBox::~EModifyTextBox()
{
    // An editor dropped in the middle of a drag still has its previews in the window. Before
    // BeginDrag none were drawn, and EndDrag has already removed them.
    if (mBegun && !mEnded) {
        DeletePreview(kLeaderPreview, true);
        DeletePreview(kBoxPreview, true);
    }
}

// Fills the members from the stored item. It runs when a drag begins and again after the text
// dialog, because Place writes the item back from these members: a value not read here would be
// lost or stale in the rewritten item.
void EModifyTextBox::ReadTextBox()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    mAutoWrap = ReadWrapOptions(mWrapFormat, mWrapRect, mItemKey);
    if (!manager || mItemKey == -1)
        return;
    mLineKey = FirstOfKind(mItemKey, "line");
    mHasLeader = mLineKey != -1;
    if (mHasLeader)
        manager->TC_Show_Line(mLineKey, &mStart[0], &mStart[1], &mStart[2], &mEnd[0], &mEnd[1], &mEnd[2]);
    TC_Key const marker = FirstOfKind(mItemKey, "marker");
    // Where the item has a marker, its position replaces the line's start as the anchor; this also
    // gives an anchor to an item without a leader.
    if (marker != -1)
        manager->TC_Show_Marker(marker, &mStart[0], &mStart[1], &mStart[2]);
    manager->TC_Open_Segment_By_Key(mItemKey);
    // The subsegment is opened just to learn its key, under which the arrow head's polygon is then
    // looked up.
    TC_Key const filled = manager->TC_KOpen_Segment("filled");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    mArrowKey = FirstOfKind(filled, "polygons");
    if (mHasLeader) {
        Convert("world", mStart, "outer window", mStartWindow);
        Convert("world", mEnd, "outer window", mEndWindow);
    }

    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key)) {
        int32_t length = 0;
        manager->TC_Show_Text_Length(key, &length);
        // Empty texts are passed over. Should several texts have content, the last one found
        // supplies the text, its key and its position.
        if (length == 0)
            continue;
        mFontSize = FindMarkupFont(&mFontName, mParentKey);
        mText = ShowTextAtKey(key, mPosition);
        mTextKey = key;
    }
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    if (mTextKey != -1 && mView) {
        // The size is taken with the scene segment open; DrawTextBox then uses it as a length in
        // viewpoint coordinates.
        manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
        MeasureTextBox(mText, mFontSize, mTextWidth, mTextHeight, mFontName);
        manager->TC_Close_Segment();
    }
}

// Draws from the window-space copies of the two points, so a caller that changes mStart or mEnd
// must convert them first. Flushing the segment keeps the leaders of earlier pointer moves from
// piling up.
void EModifyTextBox::DrawLeader()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    manager->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    manager->TC_Open_Segment(kLeaderPreview);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Heuristics("quick moves");
    manager->TC_Insert_Line(mStartWindow[0], mStartWindow[1], mStartWindow[2], mEndWindow[0], mEndWindow[1],
                            mEndWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EModifyTextBox::DrawTextBox()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    // The text size is a viewpoint length, so the two opposite corners are laid out in the
    // viewpoint and converted to the window afterwards. The text position marks the top edge; the
    // box hangs down from it by the text height.
    float t[3];
    Convert("world", mPosition, "viewpoint", t);
    // During an anchor drag the anchor is the second point; the box is
    // drawn only while the box moves, when the first point is the anchor.
    bool const to_right = mHasLeader && !(mEndWindow[0] > mStartWindow[0]);
    float const x0 = to_right ? t[0] : t[0] - mTextWidth;
    float const x1 = to_right ? t[0] + mTextWidth : t[0];
    float a[3] = {x0, t[1] - mTextHeight, t[2]}, b[3] = {x1, t[1], t[2]};
    Convert("viewpoint", a, "outer window", a);
    Convert("viewpoint", b, "outer window", b);
    manager->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    manager->TC_Open_Segment(kBoxPreview);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Heuristics("quick moves");
    // The four sides share the depth of the first corner, which keeps the outline flat.
    manager->TC_Insert_Line(a[0], a[1], a[2], b[0], a[1], a[2]);
    manager->TC_Insert_Line(b[0], a[1], a[2], b[0], b[1], a[2]);
    manager->TC_Insert_Line(b[0], b[1], a[2], a[0], b[1], a[2]);
    manager->TC_Insert_Line(a[0], b[1], a[2], a[0], a[1], a[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EModifyTextBox::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    KeepItem();
    if (mItemKey != -1) {
        manager->TC_Open_Segment_By_Key(mItemKey);
        manager->TC_Set_Heuristics("quick moves");
        manager->TC_Close_Segment();
    }
    // Reading has to come before the deletions below: the keys to delete and the geometry that
    // EndDrag writes back both come from here.
    ReadTextBox();
    mBegun = true;
    if (mHasLeader) {
        float start[3], end[3];
        Convert("world", mStart, "viewpoint", start);
        Convert("world", mEnd, "viewpoint", end);
        // The nearer end of the leader decides. Pressed 0.1 from the anchor and 0.4 from the
        // leader's end, 0.4 > 0.1 picks the anchor; at equal distances the box moves. An item
        // without a leader skips this choice and keeps mMoveBox as it was.
        if (PlanarDistance(end, point) > PlanarDistance(start, point)) {
            // The anchor is dragged: it becomes the second point.
            std::swap_ranges(mStart, mStart + 3, mEnd);
            std::swap_ranges(mStartWindow, mStartWindow + 3, mEndWindow);
            mMoveBox = false;
        } else {
            mMoveBox = true;
        }
        // The stored leader would otherwise stay in view beside its preview. Its points are
        // already in the members, from which Place writes a new one.
        manager->TC_Delete_By_Key(mLineKey);
        if (mArrowKey != -1)
            manager->TC_Delete_By_Key(mArrowKey);
        DrawLeader();
    }
    if (mMoveBox) {
        copy3(point, mDragOrigin);
        if (mTextKey != -1)
            manager->TC_Delete_By_Key(mTextKey);
        DrawTextBox();
    }
    UpdateDisplay();
}

void EModifyTextBox::Drag(float const *point, NevraEventInfo &)
{
    float window[3];
    Convert("viewpoint", point, "outer window", window);
    // BeginDrag swapped the points, so mEnd is the anchor here. The snapped target is kept twice:
    // in the world for the command, in the window for the preview.
    if (!mMoveBox) {
        float target[3];
        copy3(point, target);
        mSnap->SnapToClosestPoint(window, target, target, true);
        Convert("viewpoint", target, "world", mEnd);
        Convert("viewpoint", target, "outer window", mEndWindow);
    } else {
        // The shift counts from the previous event, because the origin is renewed at the end of
        // each move. From 0.10 to 0.13 the box moves by 0.03, and a next event at 0.14 adds just
        // 0.01.
        float const shift[2] = {point[0] - mDragOrigin[0], point[1] - mDragOrigin[1]};
        float position[3];
        Convert("world", mPosition, "viewpoint", position);
        if (mHasLeader) {
            float end[3];
            Convert("world", mEnd, "viewpoint", end);
            end[0] += shift[0];
            end[1] += shift[1];
            end[2] = point[2];
            Convert("viewpoint", end, "world", mEnd);
            Convert("viewpoint", end, "outer window", mEndWindow);
            float const side = mEndWindow[0] > mStartWindow[0] ? -0.333f : 0.333f;
            position[0] = end[0] + side * mFontSize;
            // With a leader the text position is derived anew from the leader's end instead of
            // being shifted, so the offset cannot drift. At a font size of 0.006 the text sits
            // 0.003 higher than the end.
            position[1] = end[1] + 0.5f * mFontSize;
            position[2] = end[2];
        } else {
            position[0] += shift[0];
            position[1] += shift[1];
        }
        Convert("viewpoint", position, "world", mPosition);
        copy3(point, mDragOrigin);
    }
    if (mHasLeader)
        DrawLeader();
    if (mMoveBox)
        DrawTextBox();
    UpdateDisplay();
}

// Hands the members to the text command, wrap settings included, so that wrapping survives the
// rewrite. RightOfAnchor compares the window copies, which therefore must be current and in
// anchor-first order.
void EModifyTextBox::Place()
{
    ECmdPlaceText command(Document(), mItemKey, mHasLeader, mStart, mEnd, mPosition, RightOfAnchor(), mText,
                          mAutoWrap, mWrapFormat, mWrapRect.left, mWrapRect.top, mWrapRect.right, mWrapRect.bottom);
    RunCommand(command);
}

// The release point is not read: the item lands where the last Drag left the members, or where it
// was if there was none.
TC_Key EModifyTextBox::EndDrag(float const *, NevraEventInfo &)
{
    DeletePreview(kLeaderPreview, true);
    DeletePreview(kBoxPreview, true);
    mEnded = true;
    // Undoes the swap of BeginDrag. Without it Place would write the leader backwards, with the
    // anchor at the text.
    if (mHasLeader && !mMoveBox) {
        std::swap_ranges(mStart, mStart + 3, mEnd);
        std::swap_ranges(mStartWindow, mStartWindow + 3, mEndWindow);
    }
    Place();
    CommitItem();
    FinishItemEdit(this);
    return mItemKey;
}

void EModifyTextBox::EditText(ESheetDialogResponder *responder, int flag) { EModifyMarkup::EditText(responder, flag); }

void EModifyTextBox::ApplyTextDialog(ESheetDialog *dialog)
{
    // Decided before the base call, so that the answer does not depend on what that call does with
    // the dialog.
    bool const ours = dialog && dialog->GetSheetID() == EMarkupTextDialog::kSheetId && dialog->WasAccepted();
    EModifyMarkup::ApplyTextDialog(dialog);
    if (!ours)
        return;
    // The members still hold the text from before the dialog; placing without reading again would
    // write the old text back.
    ReadTextBox();
    Place();
}

// Takes the texts' positions and not their drawn size, so a single text gives a box with min equal
// to max. Without a text, min and max are left untouched.
bool EModifyTextBox::GetExtents(float *min, float *max)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return false;
    int found = 0;
    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key)) {
        float p[3];
        ShowTextAtKey(key, p);
        for (int k = 0; k < 3; ++k) {
            // The first text sets both bounds, so the caller need not initialise them; later ones
            // widen the box. Texts at x 4 and 1 give 1 to 4.
            min[k] = found ? std::min(min[k], p[k]) : p[k];
            max[k] = found ? std::max(max[k], p[k]) : p[k];
        }
        ++found;
    }
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    return found > 0;
}

// Reads the stored line and not mEnd, so the result does not follow a drag in progress. The start
// is fetched because the call delivers both ends.
bool EModifyTextBox::GetLeaderEnd(float *point)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const line = FirstOfKind(mItemKey, "line");
    if (!manager || line == -1)
        return false;
    float start[3];
    manager->TC_Show_Line(line, &start[0], &start[1], &start[2], &point[0], &point[1], &point[2]);
    return true;
}
