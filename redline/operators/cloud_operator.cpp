/*
 * cloud_operator.cpp - the cloud tool's gestures, previews, text dialog
 * and the writing of the cloud.
 */
#include "redline/operators/cloud_operator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/document_data.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/dialog_text.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/drawn_text.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_text.h"

namespace {

constexpr char kBand[] = "rectangle";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

void set3(float *to, float x, float y, float z)
{
    to[0] = x;
    to[1] = y;
    to[2] = z;
}

/* The box text needs at size in face, measured by the view's display below
 * its scene. */
void measure(TolvarView *view, EString const &text, float size, EString const &face, float &width, float &height)
{
    width = height = 0;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view)
        return;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    MeasureTextBox(text, size, width, height, face);
    manager->TC_Close_Segment();
}

/* The width of text as the item name of comment will draw it, in
 * viewpoint units; 0 when the item is not there. */
float drawn_text_width(TolvarView *view, TC_Key comment, EString const &name, EString const &text)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || comment == -1 || name.IsEmpty())
        return 0;
    TC_Key item = -1;
    manager->TC_Open_Segment_By_Key(comment);
    if (TolvarUtils::SegmentExists(name.GetAsUTF8())) {
        item = manager->TC_KOpen_Segment(name.GetAsUTF8());
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    if (item == -1)
        return 0;
    float width = 0, height = 0, line = 0;
    MeasureDrawnText(view, item, text, width, height, line);
    return std::isfinite(width) && width > 0 ? width : 0;
}

} // namespace

void BuildCloudCommand(TolvarView *view, TC_Key comment, EString const &name, float const *corner, float width,
                       float height, float const *tip, EString const &text, bool autowrap,
                       EString const &wrap_format, platform::Rect const &wrap)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !corner)
        return;
    TC_Key item = -1;
    EString font;
    if (comment != -1) {
        manager->TC_Open_Segment_By_Key(comment);
        item = manager->TC_KOpen_Segment(name.GetAsUTF8());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        FontUtils::FindFontNameAndSize(comment, font, 3);
    }
    bool const right_to_left = FontNeedsReordering(font);
    ECmdInsertCloud command(DocumentOfView(view), item, corner[0], corner[1], corner[2], width, height, tip,
                            autowrap, wrap_format, wrap.left, wrap.top, wrap.right, wrap.bottom, text,
                            right_to_left);
    RunCommand(command);
}

namespace {

/* A cloud item of a comment as it stands: its name, its text and where
 * the text hangs from (viewpoint), its leader's tip (viewpoint) when it
 * has one, and its wrap options. */
struct StandingCloud {
    EString name;
    EString text;
    float text_at[3] = {0, 0, 0};
    bool has_tip = false;
    float tip[3] = {0, 0, 0};
    bool autowrap = true;
    EString wrap_format;
    platform::Rect wrap{};
};

/* The last component of a segment's pathname. */
std::string last_name(EString const &path)
{
    std::string const text = path.GetAsUTF8() ? path.GetAsUTF8() : "";
    size_t const slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

/* Reads the cloud item key; false for an item that is no cloud with text
 * (a plain cloud keeps the size it was drawn at). */
bool read_standing_cloud(TolvarView *view, TC_Key key, StandingCloud &out)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EString path;
    manager->TC_Show_Segment(key, path);
    std::string const name = last_name(path);
    std::string folded = name;
    for (char &c : folded)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (folded.rfind("cloud_", 0) != 0)
        return false;
    out.name = EString(name.c_str());
    float text_world[3] = {0, 0, 0}, tip_world[3] = {0, 0, 0};
    bool has_text = false;
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key found = -1;
    if (manager->TC_Find_Contents(type, &found)) {
        out.text = ShowTextAtKey(found, text_world);
        has_text = !out.text.IsEmpty();
    }
    manager->TC_End_Contents_Search();
    if (has_text && TolvarUtils::SegmentExists("leader_marker")) {
        manager->TC_Open_Segment("leader_marker");
        manager->TC_Begin_Contents_Search(".", "marker");
        if (manager->TC_Find_Contents(type, &found)) {
            manager->TC_Show_Marker(found, &tip_world[0], &tip_world[1], &tip_world[2]);
            out.has_tip = true;
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    if (!has_text)
        return false;
    out.autowrap = ReadWrapOptions(out.wrap_format, out.wrap, key);
    ConvertViewPoint(view, "world", text_world, "viewpoint", out.text_at);
    if (out.has_tip)
        ConvertViewPoint(view, "world", tip_world, "viewpoint", out.tip);
    return true;
}

} // namespace

void RefitCloudsToText(TolvarView *view, TC_Key comment, TC_Key only)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || comment == -1 || !TolvarUtils::IsValidSegmentKey(comment))
        return;
    std::vector<TC_Key> items;
    manager->TC_Open_Segment_By_Key(comment);
    manager->TC_Begin_Contents_Search(".", "subsegments");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        if (only == -1 || key == only)
            items.push_back(key);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    for (TC_Key item : items) {
        StandingCloud cloud;
        if (!read_standing_cloud(view, item, cloud))
            continue;
        // The text stays where it hangs from; the cloud is built again
        // around its box as the item's font now draws it. With a leader
        // the box's corner P lies on the tip's side of the text: right of
        // the box when the text hangs left of the tip, below when above.
        float corner[3] = {cloud.text_at[0], cloud.text_at[1], cloud.text_at[2]};
        if (cloud.has_tip) {
            float width = 0, height = 0, line = 0;
            MeasureDrawnText(view, item, cloud.text, width, height, line);
            float size = FindMarkupFont(nullptr, item);
            if (!(size > 0))
                size = line > 0 ? line : kDefaultMarkupTextSize;
            if (!(cloud.text_at[0] < cloud.tip[0]))
                corner[0] = cloud.text_at[0] - (width + 2.333f * size);
            if (!(cloud.text_at[1] < cloud.tip[1]))
                corner[1] = cloud.text_at[1] - height;
        }
        BuildCloudCommand(view, comment, cloud.name, corner, -1, -1, cloud.has_tip ? cloud.tip : nullptr, cloud.text,
                          cloud.autowrap, cloud.wrap_format, cloud.wrap);
    }
}

EOpCloud::EOpCloud(EDocument *document, RedlineAddIn *addin, TC_Key comment, bool leader, bool plain)
    : EOpMarkup(document, addin, comment, EString("cloud_")),
      mLeader(leader),
      mPlain(plain),
      mText("hello"),
      mFontName("Arial")
{
    // A comment whose text font has no size in object-relative units keeps
    // the default size, as the cloud the command writes does.
    if (comment != -1) {
        float const size = FindMarkupFont(nullptr, comment);
        if (size > 0)
            mTextSize = size;
    }
    SetCursor(MarkupCursor(leader ? 314 : 313));
    if (!leader && !plain) {
        mBusy = true;
        mPlacing = true;
    }
}

EOpCloud::~EOpCloud()
{
    DeleteWindowSegment(kBand);
    delete mDialog;
}

void EOpCloud::SetIsCurrentOperator(bool current)
{
    EOpMarkup::SetIsCurrentOperator(current);
    SetCloudVariant(current && mLeader, current && mPlain);
}

int32_t EOpCloud::GetOperatorID() { return CloudOperatorId(); }

int EOpCloud::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.world_point, mAnchorWorld);
    if (mLeader && !mTipPlaced && UpdateSnap(true)) {
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mAnchorWorld);
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
    }
    if (mTipPlaced) {
        PlaceTextBox();
    } else if (mPlacing) {
        if (mPlain)
            FinishPlainCloud();
        else
            PlaceTextBox();
    } else {
        copy3(mCurrentViewpoint, mAnchorViewpoint);
        copy3(mCurrentWindow, mAnchorWindow);
        mPlacing = true;
        if (mLeader)
            mTipPlaced = true;
    }
    return 1;
}

int EOpCloud::OnLButtonUp(NevraEventInfo &event)
{
    if (!(mPlacing && mPlain))
        return EOpEventDispatcher::OnLButtonUp(event);
    FinishPlainCloud();
    return 1;
}

int EOpCloud::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (!mPlacing && !mTipPlaced)
        return EOpEventDispatcher::OnLButtonDownAndMove(event);
    RubberBand(event);
    return 1;
}

int EOpCloud::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mPlacing || mTipPlaced)
        RubberBand(event);
    else
        EOpMarkup::OnNoButtonDownAndMove(event);
    return 1;
}

void EOpCloud::RubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    if (mPlain) {
        float const *a = mAnchorWindow;
        float const *b = mCurrentWindow;
        set3(mOutline[0], a[0], a[1], a[2]);
        set3(mOutline[1], b[0], a[1], b[2]);
        set3(mOutline[2], b[0], b[1], b[2]);
        set3(mOutline[3], a[0], b[1], b[2]);
        set3(mOutline[4], a[0], a[1], a[2]);
        manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
        manager->TC_Open_Segment(kBand);
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Insert_Polyline(5, &mOutline[0][0]);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    } else {
        ShowTextBoxOutline();
    }
    view->Update();
}

void EOpCloud::ShowTextBoxOutline()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    mText = EString("hello");
    measure(view, mText, mTextSize, mFontName, mTextWidth, mTextHeight);
    float const w = mTextWidth;
    float const h = mTextHeight;
    float x = mCurrentViewpoint[0];
    float y = mCurrentViewpoint[1];
    float const z = mCurrentViewpoint[2];
    bool to_plus_x = false;
    if (mLeader) {
        // The box lies on the side of the pointer away from the tip.
        to_plus_x = mCurrentWindow[0] < mAnchorWindow[0];
        x += (to_plus_x ? 0.333f : -0.333f) * mTextSize;
        y += 0.5f * mTextSize;
    }
    // Without a leader the text starts at the pointer, as the Text tool's
    // does: the box reaches to its right.
    float const far_x = to_plus_x || !mLeader ? x + w : x - w;
    float corners[4][3] = {{x, y, z}, {x, y - h, z}, {far_x, y - h, z}, {far_x, y, z}};
    for (auto &corner : corners)
        ConvertViewPoint(view, "viewpoint", corner, "outer window", corner);
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kBand);
    manager->TC_Flush_Contents(".", "everything");
    if (mLeader)
        manager->TC_Insert_Line(mAnchorWindow[0], mAnchorWindow[1], mAnchorWindow[2], mCurrentWindow[0],
                                mCurrentWindow[1], mCurrentWindow[2]);
    for (int i = 0; i < 4; ++i) {
        float const *a = corners[i];
        float const *b = corners[(i + 1) % 4];
        manager->TC_Insert_Line(a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EOpCloud::PlaceTextBox()
{
    ITolvarManager *manager = Manager();
    if (!manager || mCommentKey == -1)
        return;
    manager->TC_Open_Segment_By_Key(mCommentKey);
    DeleteWindowSegment(kBand);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(mCommentKey);
    CreateMarkupSegment();
    CloseCurrentSegment();
    manager->TC_Close_Segment();

    delete mDialog;
    mDialog = new EMarkupTextDialog(static_cast<int>(mCommentKey), false, FontNeedsReordering(EString("Arial")),
                                    true, nullptr);
    mDialog->AddResponder(this);
    if (!LaunchSheetDialog(mDialog)) {
        // No sheet to show it in: as if it were cancelled.
        mDialog->SetAccepted(false);
        SheetDialogDismissed(mDialog);
    }
}

void EOpCloud::SheetDialogDismissed(ESheetDialog *dialog)
{
    if (!dialog || dialog->GetSheetID() != EMarkupTextDialog::kSheetId)
        return;
    auto *text_dialog = static_cast<EMarkupTextDialog *>(dialog);
    if (dialog->WasAccepted()) {
        mText = GetDialogText(text_dialog);
        if (mText.IsEmpty())
            mText = EString(" ");
        mAutoWrap = text_dialog->wordWrap;
        mWrapFormat = GetDialogWrapFormat(text_dialog);
        mWrapRect = text_dialog->size;
        measure(View(), mText, mTextSize, mFontName, mTextWidth, mTextHeight);
    } else {
        ITolvarManager *manager = Manager();
        if (manager && mCommentKey != -1) {
            manager->TC_Open_Segment_By_Key(mCommentKey);
            if (TolvarUtils::SegmentExists(mMarkupName.GetAsUTF8()))
                manager->TC_Delete_Segment(mMarkupName.GetAsUTF8());
            manager->TC_Close_Segment();
        }
        mPlacing = false;
    }
    if (dialog == mDialog) {
        // Telling the responders stops once the dialog is gone.
        mDialog = nullptr;
        delete text_dialog;
    }
    WriteCloud();
}

void EOpCloud::FinishPlainCloud()
{
    ITolvarManager *manager = Manager();
    // The current point takes the upper right corner, the anchor the lower
    // left, both at the anchor's depth.
    float const z = mAnchorViewpoint[2];
    float const x0 = std::min(mAnchorViewpoint[0], mCurrentViewpoint[0]);
    float const x1 = std::max(mAnchorViewpoint[0], mCurrentViewpoint[0]);
    float const y0 = std::min(mAnchorViewpoint[1], mCurrentViewpoint[1]);
    float const y1 = std::max(mAnchorViewpoint[1], mCurrentViewpoint[1]);
    set3(mAnchorViewpoint, x0, y0, z);
    set3(mCurrentViewpoint, x1, y1, z);
    if (manager && mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
    }
    DeleteWindowSegment(kBand);
    UpdateView();
    WriteCloud();
}

void EOpCloud::WriteCloud()
{
    if (mPlacing) {
        measure(View(), mText, mTextSize, mFontName, mTextWidth, mTextHeight);
        float width = -1, height = -1;
        if (mPlain) {
            width = std::fabs(mAnchorViewpoint[0] - mCurrentViewpoint[0]);
            height = std::fabs(mAnchorViewpoint[1] - mCurrentViewpoint[1]);
        }
        // The cloud's text hangs from the corner given (its top right).
        // Without a leader the text starts at the click, as the Text
        // tool's does: the corner lies one text's width (as the item will
        // draw it) to the right of the click.
        float corner[3];
        copy3(mCurrentViewpoint, corner);
        if (!mPlain && !mLeader)
            corner[0] += drawn_text_width(View(), mCommentKey, mMarkupName, mText);
        // A plain cloud carries no text: the sample text is the text
        // kinds' preview only.
        BuildCloudCommand(View(), mCommentKey, mMarkupName, corner, width, height,
                          mLeader ? mAnchorViewpoint : nullptr, mPlain ? EString() : mText, mAutoWrap, mWrapFormat,
                          mWrapRect);
        UpdateView();
    }
    mPlacing = false;
    mTipPlaced = false;
    EndMarkup(true);
}
