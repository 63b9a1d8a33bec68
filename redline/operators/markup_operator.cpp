/*
 * markup_operator.cpp - the camera-keeping dispatcher and the markup tool
 * base: comment making, item naming, pointer tracking, the snap marker and
 * the end of a markup.
 */
#include "redline/operators/markup_operator.h"

#include <algorithm>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/camera_move_handler.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/redline_addin.h"
#include "redline/commands/markup_command.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/snap_highlight.h"
#include "redline/model/review_model.h"

namespace {

/* The events a markup tool listens to: a deleted comment. */
constexpr int32_t kToolEvents[] = {nevraview::kEventCommentDeleted};

/* Where a tool's unfinished item waits while a save writes the markup:
 * outside the model, which is all a save writes. */
constexpr char kAsideSegment[] = "/include library/unfinished markup";

/* The last name of the segment of key. */
std::string last_name(ITolvarManager *manager, TC_Key key)
{
    EString path;
    manager->TC_Show_Segment(key, path);
    char const *text = path.GetAsUTF8();
    std::string const name = text ? text : "";
    size_t const slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

EMouseCursor MarkupCursor(unsigned int id) { return EMouseCursor(id, RedlineResources()); }

/* ---- EOpCameraMove ---- */

EOpCameraMove::EOpCameraMove(EDocument *document, RedlineAddIn *addin)
    : EOpEventDispatcher(document, true), mAddIn(addin), mCameraHandler(new ECameraMoveMouseHandler(document))
{
    AddDragHandler(kDispatchMiddle, mCameraHandler);
    AddKeyPressHandler(mCameraHandler);
    AddMouseWheelHandler(mCameraHandler);
    SelectMarkup(-1, false);
}

EOpCameraMove::~EOpCameraMove()
{
    RemoveDragHandler(kDispatchMiddle, mCameraHandler);
    RemoveKeyPressHandler(mCameraHandler);
    RemoveMouseWheelHandler(mCameraHandler);
    delete mCameraHandler;
}

int EOpCameraMove::OnTimer(NevraEventInfo &event) { return event.timer_id == kViewerTimer ? 1 : 0; }

/* ---- EOpMarkup ---- */

EOpMarkup::EOpMarkup(EDocument *document, RedlineAddIn *addin, TC_Key comment, EString const &prefix)
    : EOpCameraMove(document, addin),
      mListener(CurrentEventSource(), &EOpMarkup::OnViewerEvent, this, true),
      mCommentKey(comment),
      mPrefix(prefix)
{
    mSnap = new ESnapHighlight(View());
}

EOpMarkup::~EOpMarkup()
{
    // An unfinished item set aside for a save ends with the tool.
    TakeAsideBack(false);
    delete mSnap;
    // The tool's band (a quick-moves segment its own destructor deleted)
    // leaves the window with it: the window is drawn again whole, so that
    // no band of the tool's last step stays in the picture quick moves are
    // drawn over.
    if (TolvarView *view = View()) {
        RedrawWholeView(view);
        view->Update();
    }
}

void EOpMarkup::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<EOpMarkup *>(context);
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kToolEvents, sizeof kToolEvents / sizeof kToolEvents[0]);
        return;
    }
    // The comment the tool wrote into may be gone: the next press makes a
    // new one.
    if (event && event->Id() == nevraview::kEventCommentDeleted)
        self->mCommentKey = -1;
}

TolvarView *EOpMarkup::View() const { return GetDocument() ? GetDocument()->GetView() : nullptr; }

void EOpMarkup::DeleteWindowSegment(char const *name) const
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    if (TolvarUtils::SegmentExists(name))
        manager->TC_Delete_Segment(name);
    manager->TC_Close_Segment();
}

ITolvarManager *EOpMarkup::Manager() { return CurrentGraphicsManager(); }

void EOpMarkup::UpdateView() const
{
    if (TolvarView *view = View())
        view->Update();
}

int EOpMarkup::OnLButtonDown(NevraEventInfo &)
{
    if (mCommentKey == -1)
        mCommentKey = CreateCommentWithView(View());
    mBusy = true;
    return 1;
}

int EOpMarkup::OnMButtonDownAndMove(NevraEventInfo &event)
{
    if (!mAbortState)
        mAbortState = AbortDrawing();
    return EOpEventDispatcher::OnMButtonDownAndMove(event);
}

int EOpMarkup::OnMButtonUp(NevraEventInfo &event)
{
    EOpEventDispatcher::OnMButtonUp(event);
    if (mAbortState)
        ExitOperator();
    return 1;
}

int EOpMarkup::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    std::copy(event.window_point, event.window_point + 3, mCurrentWindow);
    std::copy(event.world_point, event.world_point + 3, mCurrentWorld);
    std::copy(event.viewpoint_point, event.viewpoint_point + 3, mCurrentViewpoint);
    UpdateSnap(GetSnapOption());
    return 1;
}

TC_Key EOpMarkup::CommentChild(char const *name) const
{
    ITolvarManager *manager = Manager();
    if (!manager || mCommentKey == -1 || !TolvarUtils::IsValidSegmentKey(mCommentKey))
        return -1;
    TC_Key key = -1;
    manager->TC_Open_Segment_By_Key(mCommentKey);
    if (TolvarUtils::SegmentExists(name)) {
        key = manager->TC_KOpen_Segment(name);
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    return key;
}

void EOpMarkup::SetUnfinishedAside(bool aside)
{
    ITolvarManager *manager = Manager();
    if (!manager)
        return;
    if (aside) {
        if (!mAside.empty())
            return;
        for (TC_Key key : UnfinishedSegments())
            if (key != -1 && TolvarUtils::IsValidSegmentKey(key))
                mAside.push_back(key);
        if (mAside.empty())
            return;
        manager->TC_Open_Segment(kAsideSegment);
        for (TC_Key key : mAside)
            manager->TC_Move_By_Key(key, ".");
        manager->TC_Close_Segment();
        return;
    }
    if (!mAside.empty()) {
        TakeAsideBack(true);
        // The picture the save drew without it shows it again.
        UpdateView();
    }
}

void EOpMarkup::TakeAsideBack(bool into_comment)
{
    ITolvarManager *manager = Manager();
    if (!manager || mAside.empty())
        return;
    bool const comment = into_comment && mCommentKey != -1 && TolvarUtils::IsValidSegmentKey(mCommentKey);
    if (comment)
        manager->TC_Open_Segment_By_Key(mCommentKey);
    for (TC_Key key : mAside) {
        if (!TolvarUtils::IsValidSegmentKey(key))
            continue;
        if (comment && !TolvarUtils::SegmentExists(last_name(manager, key).c_str()))
            manager->TC_Move_By_Key(key, ".");
        else
            manager->TC_Delete_By_Key(key);
    }
    if (comment)
        manager->TC_Close_Segment();
    mAside.clear();
    manager->TC_Open_Segment(kAsideSegment);
    bool const empty = manager->TC_Show_Existence("subsegments") == 0;
    manager->TC_Close_Segment();
    if (empty)
        manager->TC_Delete_Segment(kAsideSegment);
}

void EOpMarkup::EndMarkup(bool leave)
{
    mBusy = false;
    MarkModelChanged(GetDocument());
    if (leave)
        ExitOperator();
}

void EOpMarkup::ExitOperator()
{
    if (EDocument *document = GetDocument())
        document->GetOperatorMgr()->ClearOperatorStack(true);
    // This operator is only retired here; the manager deletes it once the
    // event it is in has returned.
    if (RedlineAddIn *addin = CurrentAddin())
        addin->RefreshCommandStates();
}

void EOpMarkup::CreateMarkupSegment()
{
    ITolvarManager *manager = Manager();
    if (!manager)
        return;
    char const *prefix = mPrefix.GetAsUTF8();
    std::string const wanted = prefix ? prefix : "";
    int highest = 0;
    if (mCommentKey != -1 && !wanted.empty()) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        manager->TC_Begin_Contents_Search(".", "subsegment");
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key)) {
            EString path;
            manager->TC_Show_Segment(key, path);
            char const *text = path.GetAsUTF8();
            if (!text || !*text)
                continue;
            std::string name = text;
            size_t const slash = name.rfind('/');
            if (slash != std::string::npos)
                name = name.substr(slash);
            // The prefix may stand anywhere in the name ("polyline_3"
            // counts for "line_").
            size_t const at = name.find(wanted);
            if (at == std::string::npos)
                continue;
            highest = std::max(highest, EString(name.substr(at + wanted.size()).c_str()).GetAsInt());
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
    }
    mMarkupName.Format("%s%i", wanted.c_str(), highest + 1);
    mMarkupKey = manager->TC_KOpen_Segment(mMarkupName.GetAsUTF8());
}

bool EOpMarkup::UpdateSnap(bool option)
{
    if (!mSnap)
        return false;
    return mSnap->SnapToClosestPoint(mCurrentWindow, mCurrentViewpoint, mCurrentViewpoint, option);
}

float EOpMarkup::PickTolerance()
{
    if (!mSnap)
        return 0;
    // The marker takes this radius again at its next showing.
    float const radius = 0.004f * mSnap->WindowDiagonal();
    return 5.0f * radius;
}
