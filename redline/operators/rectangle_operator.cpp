/*
 * rectangle_operator.cpp - the rectangle tool's gestures, rubber band and
 * finish.
 */
#include "redline/operators/rectangle_operator.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"

namespace {

// Turns pointer events into one rectangle, with two flags holding the state of the gesture:
// mCornerPlaced says that an anchor is stored, mClickMode that the first press was released on the
// spot and the next press has to finish. Positions come in through TrackPointer, so the anchor,
// the band and the final outline share one snapping rule. Finish can be reached from a press or
// from a release; it converts the corners to world coordinates, hands them to the insert command,
// clears both flags and ends the tool.
constexpr char kWindowBand[] = "rectangle";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

void set3(float *to, float x, float y, float z)
{
    to[0] = x;
    to[1] = y;
    to[2] = z;
}


} // namespace

EOpRectangle::EOpRectangle(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("rectangle_"))
{
    SetCursor(MarkupCursor(315));
}

EOpRectangle::~EOpRectangle()
{
    // A tool left in mid-gesture does not pass through Finish, so the band has to be removed here
    // as well.
    DeleteWindowSegment(kWindowBand);
    UpdateView();
}

int32_t EOpRectangle::GetOperatorID() { return RectangleOperatorId(); }

void EOpRectangle::TrackPointer(NevraEventInfo &event)
{
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    // After a snap mCurrentViewpoint holds the snapped place, and the window point is derived from
    // it again. Without this the band and the final outline, both built from the window points,
    // would miss the snap.
    if (UpdateSnap(false))
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
}

int EOpRectangle::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    // In click mode the anchor is already stored, so this press gives the second corner. Finish
    // clears mCornerPlaced, which makes the release belonging to this press drop out at the first
    // test of OnLButtonUp.
    if (mClickMode) {
        Finish(event);
    } else if (!mCornerPlaced) {
        mCornerPlaced = true;
        mClickMode = false;
        TrackPointer(event);
        copy3(mCurrentViewpoint, mAnchorViewpoint);
        copy3(mCurrentWindow, mAnchorWindow);
    }
    return 1;
}

int EOpRectangle::OnLButtonUp(NevraEventInfo &event)
{
    if (!mCornerPlaced)
        return 0;
    TrackPointer(event);
    // The distance is taken in viewpoint x and y only. From an anchor at (0.1, 0.1), a release at
    // (0.1005, 0.1) is 0.0005 away and starts click mode; one at (0.2, 0.1) finishes the drag.
    if (std::hypot(mCurrentViewpoint[0] - mAnchorViewpoint[0], mCurrentViewpoint[1] - mAnchorViewpoint[1]) < 0.001f)
        mClickMode = true;
    else
        Finish(event);
    return 1;
}

int EOpRectangle::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (!mCornerPlaced)
        return 0;
    RubberBand(event);
    return 1;
}

int EOpRectangle::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mClickMode) {
        RubberBand(event);
        return 1;
    }
    TrackPointer(event);
    return 0;
}

void EOpRectangle::RubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    TrackPointer(event);
    float const *a = mAnchorWindow;
    float const *b = mCurrentWindow;
    // With a = (0, 0) and b = (0.4, 0.2) the points run (0, 0), (0.4, 0), (0.4, 0.2), (0, 0.2),
    // (0, 0); the repeated first point closes the polyline.
    set3(mOutline[0], a[0], a[1], a[2]);
    set3(mOutline[1], b[0], a[1], b[2]);
    set3(mOutline[2], b[0], b[1], b[2]);
    set3(mOutline[3], a[0], b[1], b[2]);
    set3(mOutline[4], a[0], a[1], a[2]);
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kWindowBand);
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Insert_Polyline(5, &mOutline[0][0]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

void EOpRectangle::Finish(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    TrackPointer(event);
    if (manager && view) {
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        // Both corners are converted in place: from here on the two window arrays hold viewpoint
        // coordinates and must not be used as window points until new events refill them.
        manager->TC_Compute_Coordinates(".", "local window", mAnchorWindow, "viewpoint", mAnchorWindow);
        manager->TC_Compute_Coordinates(".", "local window", mCurrentWindow, "viewpoint", mCurrentWindow);
        // The rectangle lies in the plane through the camera's target.
        TolvarCamera const camera(view->GetSceneKey());
        HPoint const position = camera.GetPosition();
        HPoint const target = camera.GetTarget();
        // A camera at (0, 0, 10) aimed at the origin gives depth 10, which becomes the z of all
        // five points before they go to world coordinates.
        float const depth = std::sqrt((target.x - position.x) * (target.x - position.x) +
                                      (target.y - position.y) * (target.y - position.y) +
                                      (target.z - position.z) * (target.z - position.z));
        float const *a = mAnchorWindow;
        float const *b = mCurrentWindow;
        set3(mOutline[0], a[0], a[1], depth);
        set3(mOutline[1], a[0], b[1], depth);
        set3(mOutline[2], b[0], b[1], depth);
        set3(mOutline[3], b[0], a[1], depth);
        set3(mOutline[4], a[0], a[1], depth);
        for (auto &point : mOutline)
            manager->TC_Compute_Coordinates(".", "viewpoint", point, "world", point);
        manager->TC_Close_Segment();
    }
    // Without a comment nothing is inserted, yet the flags are still cleared and the tool still
    // ends.
    if (manager && view && mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        DeleteWindowSegment(kWindowBand);
        view->Update();
        // The item is made inside whichever segment is open, so the comment must be open here. The
        // command runs after the closes and finds the item through mMarkupKey.
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        ECmdInsertPolyline command(5, GetDocument(), mMarkupKey, &mOutline[0][0], true);
        RunCommand(command);
    }
    mCornerPlaced = false;
    mClickMode = false;
    EndMarkup(true);
}
