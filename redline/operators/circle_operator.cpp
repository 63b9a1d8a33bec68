/*
 * circle_operator.cpp - the circle tool's gestures, rubber band and
 * finish.
 */
#include "redline/operators/circle_operator.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HUtility.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"

namespace {

// Turns pointer events into a centre and a radius point in viewpoint coordinates, and at the end
// into three world points for the insert-arc command. A press stores the centre, RubberBand
// redraws the preview on moves, and Finish works out the radius afresh, writes the item and clears
// the gesture flags. The release picks the mode: a drag finishes there, while a pointer that
// hardly moved sets mClickMode, after which moves without a button drive the preview and the next
// press finishes. Radius points are copied from the event, then snapped, then carried to the
// centre's depth, in that order.
constexpr char kWindowBand[] = "circle";
constexpr char kSceneBand[] = "EOpCircle";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

} // namespace

EOpCircle::EOpCircle(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("circle_"))
{
    SetCursor(MarkupCursor(318));
}

EOpCircle::~EOpCircle()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (manager && view) {
        DeleteWindowSegment(kWindowBand);
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        // A gesture that ended before any RubberBand call has made no scene band, so the delete is
        // guarded.
        if (TolvarUtils::SegmentExists(kSceneBand))
            manager->TC_Delete_Segment(kSceneBand);
        manager->TC_Close_Segment();
        view->Update();
    }
    mCentrePlaced = false;
}

int32_t EOpCircle::GetOperatorID() { return CircleOperatorId(); }

void EOpCircle::OnCentrePlane(float const *point, float *out) const
{
    // Where the view cannot convert, the point keeps its place.
    if (!AtDepthOf(View(), point, mCentre, out))
        copy3(point, out);
}

// Works on mCurrentViewpoint, so the caller must copy the event's point there first. Without a
// snap, window keeps what it held.
void EOpCircle::Snapped(float window[3])
{
    if (UpdateSnap(false))
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", window);
}

int EOpCircle::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.window_point, mCentreWindow);
    if (mClickMode) {
        Finish(event);
    } else if (!mCentrePlaced) {
        // Snapping comes before the copy so that mCentre takes the snapped point.
        Snapped(mCentreWindow);
        copy3(mCurrentViewpoint, mCentre);
        mCentrePlaced = true;
    }
    return 1;
}

int EOpCircle::OnLButtonUp(NevraEventInfo &event)
{
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    Snapped(mRadiusWindow);
    OnCentrePlane(mCurrentViewpoint, mRadiusPoint);
    // Separates a click from a drag by the distance across the screen, in viewpoint units: 0.0005
    // sets click mode and keeps the centre, 0.25 finishes the circle at this release.
    if (std::hypot(mRadiusPoint[0] - mCentre[0], mRadiusPoint[1] - mCentre[1]) < 0.001f)
        mClickMode = true;
    else
        Finish(event);
    return 1;
}

int EOpCircle::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (!mCentrePlaced)
        return 0;
    RubberBand(event);
    return 1;
}

int EOpCircle::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mClickMode) {
        RubberBand(event);
        return 1;
    }
    EOpMarkup::OnNoButtonDownAndMove(event);
    return 0;
}

void EOpCircle::RubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.window_point, mRadiusWindow);
    Snapped(mRadiusWindow);
    OnCentrePlane(mCurrentViewpoint, mRadiusPoint);

    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    EString which, space;
    float colour[3] = {0, 0, 0};
    // Read while the window-space segment itself is open, so that the circle in the scene can be
    // given the colour found there; if space comes back empty, no colour is set below.
    manager->TC_Show_Color_By_Value(which, space, &colour[0], &colour[1], &colour[2]);
    manager->TC_Open_Segment(kWindowBand);
    // Each move draws into the same segment, so the previous line has to go first or the lines
    // would pile up.
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Set_Heuristics("quick moves");
    manager->TC_Insert_Line(mCentreWindow[0], mCentreWindow[1], mCentreWindow[2], mRadiusWindow[0],
                            mRadiusWindow[1], mRadiusWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Open_Segment(kSceneBand);
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Set_Heuristics("no backplane culls,no hidden surfaces,quick moves");
    manager->TC_Set_Visibility("polygons=off,edges=on,cutting planes=off");
    manager->TC_Set_Visibility("lighting=off");
    DrawBandInFront();
    if (!space.IsEmpty())
        manager->TC_Set_Color_By_Value("geometry", space.GetAsUTF8(), colour[0], colour[1], colour[2]);
    // This length counts depth as well, while Finish measures in x and y only. The two agree once
    // OnCentrePlane has put the point at the centre's depth: offsets of 3, 4 and 0 give 5 in both.
    float const d[3] = {mRadiusPoint[0] - mCentre[0], mRadiusPoint[1] - mCentre[1], mRadiusPoint[2] - mCentre[2]};
    float const radius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (radius > 0.001f) {
        HPoint centre(mCentre[0], mCentre[1], mCentre[2]);
        mCircleShown = HUtility::CreateAxisCircle(centre, radius, 0, true);
    } else {
        // With too small a radius nothing is drawn, and the cleared flag also keeps Finish from
        // running the arc command.
        mCircleShown = false;
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

void EOpCircle::Finish(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    Snapped(mRadiusWindow);
    OnCentrePlane(mCurrentViewpoint, mRadiusPoint);

    // The radius is the finishing pointer's; whether a circle is made is
    // the last rubber band's.
    float const r = std::hypot(mRadiusPoint[0] - mCentre[0], mRadiusPoint[1] - mCentre[1]);
    // Points at 0, 90 and 180 degrees, all at the centre's depth. Centre (2, 1) with r = 3 gives
    // (5, 1), (2, 4) and (-1, 1).
    float const on_circle[3][3] = {{mCentre[0] + r, mCentre[1], mCentre[2]},
                                   {mCentre[0], mCentre[1] + r, mCentre[2]},
                                   {mCentre[0] - r, mCentre[1], mCentre[2]}};
    for (int i = 0; i < 3; ++i)
        ConvertViewPoint(view, "viewpoint", on_circle[i], "world", mWorld[i]);

    if (manager && view) {
        manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
        // The bands are only emptied here; the destructor deletes their segments.
        manager->TC_Flush_Geometry("...");
        manager->TC_Open_Segment(kWindowBand);
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        manager->TC_Open_Segment(kSceneBand);
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    if (manager && mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        if (mCircleShown) {
            // The command takes mMarkupKey, so it runs after CreateMarkupSegment and once the
            // segments opened here are closed again.
            ECmdInsertArc command(GetDocument(), mMarkupKey, mWorld[0], mWorld[1], mWorld[2], false);
            RunCommand(command);
        }
    }
    // Cleared even when nothing could be written, so that a later press would place a new centre
    // instead of finishing again.
    mCentrePlaced = false;
    mClickMode = false;
    mCircleShown = false;
    EndMarkup(true);
}
