/*
 * curve_operator.cpp - the curve tool's point buffer, gestures, preview
 * and finish.
 */
#include "redline/operators/curve_operator.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/snap_highlight.h"

namespace {

// Collects control points in world coordinates and redraws them as a NURBS preview under the
// comment until Finish hands them to the polyline command. The first release decides how points
// are gathered: near the first press it sets mByClicks and later presses add points, otherwise
// each stroke adds one at its release. mCount covers the points that are settled, while the
// preview may use up to two slots beyond it, so Grow must run at a press before anything is
// stored. The anchor holds the last placed position, against which the next press is measured.
constexpr char kPreview[] = "curve";
/* Points the buffer grows by. */
constexpr int kGrowth = 16;

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

} // namespace

EOpCurve::EOpCurve(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("curve_"))
{
    SetCursor(MarkupCursor(319));
}

EOpCurve::~EOpCurve()
{
    // A curve still being drawn is written, not dropped, though its last point is left unsnapped.
    // Finish clears mStarted, so a finished curve is not written twice.
    if (mStarted)
        Finish(false);
}

int32_t EOpCurve::GetOperatorID() { return CurveOperatorId(); }

std::vector<TC_Key> EOpCurve::UnfinishedSegments() const { return {CommentChild(kPreview)}; }

void EOpCurve::Grow()
{
    // Capacity counts points, each taking three floats. The margin covers one point added after
    // this press plus the two preview points. With room for 16, a count of 13 passes: it may
    // become 14, and the preview then fills slots 14 and 15. A count of 14 grows the buffer to 32.
    if (mCount + 2 >= mCapacity) {
        mCapacity += kGrowth;
        mPoints.resize(static_cast<size_t>(mCapacity) * 3);
    }
}

void EOpCurve::StorePoint(int index, float const *point)
{
    // Every caller stays within two points past the count, which Grow at
    // each press keeps inside the buffer; a write past it is dropped.
    if (index < 0 || index >= mCapacity)
        return;
    copy3(point, &mPoints[static_cast<size_t>(index) * 3]);
}

// extra is the number of stored but uncounted points to draw after the settled ones. A curve of
// degree d needs at least d + 1 control points, hence the test against mDegree; the test against
// mCapacity keeps the insert from reading past the buffer.
void EOpCurve::ShowCurve(int extra, bool update)
{
    ITolvarManager *manager = Manager();
    if (manager && mCommentKey != -1 && mCount + extra > mDegree && mCount + extra <= mCapacity) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        manager->TC_Open_Segment(kPreview);
        manager->TC_Flush_Geometry(".");
        manager->TC_Set_Rendering_Options("general curve=view dependent");
        manager->TC_Insert_NURBS_Curve(mDegree, mCount + extra, mPoints.data(), nullptr, nullptr, 0.0, 1.0);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    if (update)
        UpdateView();
}

void EOpCurve::AddPoint(NevraEventInfo &event)
{
    copy3(event.window_point, mCurrentWindow);
    copy3(event.window_point, mAnchorWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.viewpoint_point, mAnchorViewpoint);
    copy3(event.world_point, mCurrentWorld);
    // Written at mCount before the count rises, so it replaces whatever preview point was in that
    // slot.
    StorePoint(mCount, mCurrentWorld);
    mCount += 1;
    if (mCount > mDegree)
        ShowCurve(0, false);
}

int EOpCurve::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.world_point, mCurrentWorld);
    Grow();
    if (mStarted) {
        // Measured from the anchor, which the last release also moved, so a second click on the
        // same spot falls within the tolerance and ends the curve.
        float const d = std::hypot(mCurrentViewpoint[0] - mAnchorViewpoint[0], mCurrentViewpoint[1] - mAnchorViewpoint[1]);
        float const t = PickTolerance();
        if (mByClicks) {
            if (t > d)
                Finish(true); // a click on the last point
            else
                AddPoint(event);
        } else if (t < d) {
            Finish(true); // a press away from the end of the last stroke
        } else {
            // The stroke goes on from its end: the press shows as the next
            // point without counting yet.
            ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mCurrentWorld);
            // mCount is left alone: the moves that follow and the AddPoint at the release
            // overwrite this slot.
            StorePoint(mCount, mCurrentWorld);
            ShowCurve(0, true);
        }
        return 1;
    }
    mStarted = true;
    // A snap changes the viewpoint point, so the window and world points are derived from it again
    // before they are stored.
    if (UpdateSnap(false)) {
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mCurrentWorld);
    }
    copy3(mCurrentWindow, mAnchorWindow);
    // The start is stored twice, so the count is already 2 after the first press and the next
    // point goes to slot 2.
    StorePoint(0, mCurrentWorld);
    StorePoint(1, mCurrentWorld);
    mCount = 2;
    return 1;
}

int EOpCurve::OnLButtonUp(NevraEventInfo &event)
{
    // Finish(true) leaves the tool running when a press ends the curve; the release of that press
    // arrives here and ends the markup.
    if (mFinished) {
        EndMarkup(true);
        return 1;
    }
    if (!mStarted)
        return 0;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.window_point, mAnchorWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.viewpoint_point, mAnchorViewpoint);
    copy3(event.world_point, mCurrentWorld);
    if (mByClicks)
        return 1;
    // Only the first release can still find two points. Both positions are compared in viewpoint
    // coordinates, and a release close to the first point adds nothing.
    if (mCount <= 2) {
        float here[3], first[3];
        ConvertViewPoint(View(), "world", mCurrentWorld, "viewpoint", here);
        ConvertViewPoint(View(), "world", &mPoints[0], "viewpoint", first);
        if (PickTolerance() > std::hypot(here[0] - first[0], here[1] - first[1])) {
            mByClicks = true; // the first press was a click
            return 1;
        }
    }
    AddPoint(event);
    return 1;
}

int EOpCurve::OnLButtonDownAndMove(NevraEventInfo &event)
{
    // Strokes preview while the button is down, click mode while it is up; the other kind of move
    // is passed over with 0.
    if (!mStarted || mByClicks)
        return 0;
    RubberBand(event);
    return 1;
}

int EOpCurve::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (!mStarted || !mByClicks)
        return 0;
    RubberBand(event);
    return 1;
}

void EOpCurve::RubberBand(NevraEventInfo &event)
{
    copy3(event.world_point, mCurrentWorld);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    if (TolvarView *view = View()) {
        float found[3];
        copy3(mCurrentViewpoint, found);
        // The pick only places the marker; the points stored below are the event's own.
        if (view->SelectClosestPoint(mCurrentWindow, found, found, false, nullptr))
            SnapMarker()->Show(found, false);
        else
            SnapMarker()->Hide();
    }
    // The pointer shows as two more control points, so the preview ends
    // at it.
    StorePoint(mCount, event.world_point);
    StorePoint(mCount + 1, event.world_point);
    copy3(event.window_point, mCurrentWindow);
    ShowCurve(2, true);
}

void EOpCurve::Finish(bool snap)
{
    ITolvarManager *manager = Manager();
    float window[3], viewpoint[3];
    // The anchor stands in for the current point during the snap, so that the last placed point is
    // snapped and not the pointer. The pointer's values are put back afterwards.
    copy3(mCurrentWindow, window);
    copy3(mCurrentViewpoint, viewpoint);
    copy3(mAnchorWindow, mCurrentWindow);
    copy3(mAnchorViewpoint, mCurrentViewpoint);
    if (snap && mCount > 0 && UpdateSnap(false))
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", &mPoints[(mCount - 1) * 3]);
    // The last point is doubled like the first. Clicks at A, B and C, then C again, give A A B C
    // C, five points.
    if (mCount > 0 && mCount < mCapacity) {
        std::vector<float> last(mPoints.begin() + (mCount - 1) * 3, mPoints.begin() + mCount * 3);
        StorePoint(mCount, last.data());
        mCount += 1;
    }
    copy3(window, mCurrentWindow);
    copy3(viewpoint, mCurrentViewpoint);

    TolvarView *view = View();
    if (manager && view) {
        DeleteWindowSegment(kPreview);
    }
    if (manager && mCommentKey != -1 && mCount > mDegree) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        if (TolvarUtils::SegmentExists(kPreview))
            manager->TC_Delete_Segment(kPreview);
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        // Reads straight from mPoints, so it must run before the buffer is cleared.
        ECmdInsertPolyline command(mCount, GetDocument(), mMarkupKey, mPoints.data(), false);
        RunCommand(command);
    }
    mPoints.clear();
    mCount = 0;
    mCapacity = 0;
    mStarted = false;
    mFinished = true;
    // snap also tells who is calling: after a press or an abort the markup is not ended here,
    // while the destructor's call ends it at once.
    if (snap)
        MarkModelChanged(GetDocument());
    else
        EndMarkup(false);
}

// Keeps the curve drawn so far by finishing it with a snap; nothing is discarded here.
bool EOpCurve::AbortDrawing()
{
    if (mStarted)
        Finish(true);
    return true;
}
