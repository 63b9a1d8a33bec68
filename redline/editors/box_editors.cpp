/*
 * box_editors.cpp - the rectangle and cloud editors: reading the box,
 * choosing the corner, the drags with their window-space preview, the
 * cloud's leader, and the commit.
 */
#include "redline/editors/box_editors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/commands/text_commands.h"
#include "redline/draw/drawn_text.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_text.h"
#include "redline/draw/snap_highlight.h"
#include "redline/operators/cloud_operator.h"

namespace {

constexpr char kPreview[] = "EModifyPolyline";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

/* The five outline points of the box spanned by dragged and opposite: 0
 * and 4 the opposite corner, 2 the dragged one, 1 and 3 the other two. */
void outline(float const *dragged, float const *opposite, float *points)
{
    float *p = points;
    copy3(opposite, p + 0);
    // For dragged (4, 3) and opposite (0, 0) the outline is (0, 0), (4, 0), (4, 3), (0, 3), (0,
    // 0). The dragged corner lands in slot 2 whatever its number was before.
    copy3(dragged, p + 6);
    p[9] = opposite[0], p[10] = dragged[1], p[11] = dragged[2];
    // Reads p[11], so the previous statement must come first. Both side corners take the depth of
    // the dragged one, and the box is flat just when dragged and opposite have the same depth.
    p[3] = dragged[0], p[4] = opposite[1], p[5] = p[11];
    copy3(opposite, p + 12);
}

/* Opens the preview under the window-space segment, emptied. */
void open_preview(ITolvarManager *manager, TolvarView *view)
{
    // Leaves two segments open, and close_preview closes both; the two must be called as a pair.
    // The coordinates inserted between them are outer window ones.
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kPreview);
    manager->TC_Flush_Segment(".");
}

void close_preview(ITolvarManager *manager, TolvarView *view)
{
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

} // namespace

// ---- rectangle ----

EModifyPolyline::EModifyPolyline(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyPolyline::~EModifyPolyline()
{
    // Once BeginDrag has set mBegun a preview may exist outside the item, and it would outlive the
    // editor if the drag was broken off.
    if (mBegun && !mEnded)
        DeletePreview(kPreview, true);
}

void EModifyPolyline::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    KeepItem();
    TC_Key const line = FirstOfKind(mItemKey, "polyline");
    int32_t count = 0;
    if (line != -1)
        manager->TC_Show_Polyline_Count(line, &count);
    // Without a polyline the count stays 0: the vectors are empty, the preview draws nothing, and
    // the editor takes the path that shifts every point.
    mCount = std::max<int32_t>(count, 0);
    mPoints.assign(3 * static_cast<size_t>(mCount), 0.0f);
    if (mCount > 0)
        manager->TC_Show_Polyline(line, &count, mPoints.data());
    std::vector<float> view_points(mPoints.size());
    mWindowPoints.assign(mPoints.size(), 0.0f);
    // World to window goes through view coordinates. The view points are needed to find the corner
    // under the pointer, the window points for the preview.
    for (int i = 0; i < mCount; ++i) {
        Convert("world", &mPoints[3 * i], "viewpoint", &view_points[3 * i]);
        Convert("viewpoint", &view_points[3 * i], "outer window", &mWindowPoints[3 * i]);
    }
    // Only a closed box of five points has corners; any other polyline
    // moves whole, every point shifted alike.
    mEveryPoint = mCount != 5;
    if (!mEveryPoint) {
        int const nearest = NearestPoint(point, view_points.data(), mCount, 1e16, nullptr);
        // The last point repeats the first, so point 4 is corner 0; no match counts as corner 0
        // too. The opposite corner is two further round: 1 gives 3, and 3 gives 1.
        mCorner = nearest == mCount - 1 || nearest < 0 ? 0 : nearest;
        mOpposite = (mCorner + 2) % 4;
        copy3(&mPoints[3 * mCorner], mDragged);
        copy3(&mWindowPoints[3 * mCorner], mDraggedWindow);
        copy3(&mPoints[3 * mOpposite], mOppositePoint);
        copy3(&mWindowPoints[3 * mOpposite], mOppositeWindow);
    }
    // Every point has been copied by now, so the stored item can go; EndDrag makes it again from
    // the members.
    if (mItemKey != -1)
        manager->TC_Delete_By_Key(mItemKey);
    mBegun = true;
    // Drawn at once, since the item has just been deleted and the box would be gone from view
    // until the first move.
    DrawPreview();
    copy3(point, mDragOrigin);
}

void EModifyPolyline::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    open_preview(manager, mView);
    if (mCount > 0)
        manager->TC_Insert_Polyline(mCount, mWindowPoints.data());
    close_preview(manager, mView);
}

void EModifyPolyline::Rebuild()
{
    // outline writes five points, and mWindowPoints has room for them just in the corner case. A
    // polyline of three points holds 9 floats, not 15; its window points are kept up to date by
    // Drag.
    if (!mEveryPoint)
        outline(mDraggedWindow, mOppositeWindow, mWindowPoints.data());
}

void EModifyPolyline::Drag(float const *point, NevraEventInfo &)
{
    float window[3], target[3];
    copy3(point, target);
    Convert("viewpoint", point, "outer window", window);
    bool const snapped = mSnap->SnapToClosestPoint(window, target, target, false);
    if (mEveryPoint) {
        for (int i = 0; i < mCount; ++i) {
            float *p = &mPoints[3 * i];
            float v[3];
            // The shift is made on x and y in view coordinates, so each point keeps its depth.
            // World and window copies are both refreshed, the first for EndDrag and the second for
            // the preview.
            Convert("world", p, "viewpoint", v);
            v[0] += target[0] - mDragOrigin[0];
            v[1] += target[1] - mDragOrigin[1];
            Convert("viewpoint", v, "world", p);
            Convert("viewpoint", v, "outer window", &mWindowPoints[3 * i]);
        }
        copy3(target, mDragOrigin);
    } else if (mMoveWhole) {
        // Two opposite corners are enough to move the box, as Rebuild makes the other points from
        // them. Both get the same shift, so the size in the view stays.
        for (float *p : {mDragged, mOppositePoint}) {
            float v[3];
            Convert("world", p, "viewpoint", v);
            v[0] += target[0] - mDragOrigin[0];
            v[1] += target[1] - mDragOrigin[1];
            Convert("viewpoint", v, "world", p);
            Convert("viewpoint", v, "outer window", p == mDragged ? mDraggedWindow : mOppositeWindow);
        }
        // Moves the origin up to the target, so the next call adds just the new step.
        copy3(target, mDragOrigin);
    } else {
        if (snapped)
            Convert("viewpoint", target, "world", mDragged);
        // The window corner is the one that counts: Rebuild makes the outline from it, and EndDrag
        // takes the world points from that outline.
        Convert("viewpoint", target, "outer window", mDraggedWindow);
        // The box keeps its plane square to the line of sight: a corner
        // snapped to a point of the model takes the place the point shows
        // at, not its depth, which under a perspective camera would move
        // the corners made from it apart and skew the box.
        mDraggedWindow[2] = mOppositeWindow[2];
    }
    Rebuild();
    DrawPreview();
}

TC_Key EModifyPolyline::EndDrag(float const *, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    DeletePreview(kPreview, true);
    mEnded = true;
    if (!manager || !mView)
        return mItemKey;
    if (!mEveryPoint) {
        // Brings the window outline up to date from the two corners before it is turned into world
        // points below; it also covers a press that had no Drag.
        Rebuild();
        // The box lies in the plane through the camera's target, square to
        // the line of sight.
        float position[3] = {0, 0, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, 0}, w = 0, h = 0;
        EString projection;
        manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
        manager->TC_Show_Net_Camera(position, target, up, &w, &h, projection);
        manager->TC_Close_Segment();
        float const d[3] = {position[0] - target[0], position[1] - target[1], position[2] - target[2]};
        // The distance from the camera to its target, used as view depth: a camera at (0, 0, 10)
        // looking at (0, 0, 4) gives 6. Each of the five points gets this depth, which puts the
        // box in one plane.
        float const depth = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 5; ++i) {
            float v[3];
            Convert("outer window", &mWindowPoints[3 * i], "viewpoint", v);
            v[2] = depth;
            Convert("viewpoint", v, "world", &mPoints[3 * i]);
        }
    }
    // BeginDrag deleted the item, so the command needs a new segment to write into. A polyline
    // without corners comes here with the world points that Drag has shifted.
    TC_Key const item = RecreateItem();
    ECmdInsertPolyline command(mCount, Document(), item, mPoints.data(), true);
    RunCommand(command);
    CommitItem();
    return item;
}

bool EModifyPolyline::GetExtents(float *min, float *max)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const line = FirstOfKind(mItemKey, "polyline");
    if (!manager || line == -1)
        return false;
    int32_t count = 0;
    manager->TC_Show_Polyline_Count(line, &count);
    if (count <= 0)
        return false;
    std::vector<float> points(3 * static_cast<size_t>(count));
    manager->TC_Show_Polyline(line, &count, points.data());
    // The first point seeds both corners, which is why an empty polyline was turned away above;
    // min and max are not written on false.
    copy3(points.data(), min);
    copy3(points.data(), max);
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], points[3 * i + k]);
            max[k] = std::max(max[k], points[3 * i + k]);
        }
    return true;
}

// ---- cloud ----

EModifyCloud::EModifyCloud(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyCloud::~EModifyCloud()
{
    if (mBegun && !mEnded)
        DeletePreview(kPreview, true);
}

void EModifyCloud::Spanning(int dragged, int opposite)
{
    // Slots 0 to 3 are the corners, 4 repeats the first, 5 is the leader's anchor and 6 its other
    // end. World and window copies are loaded together so that they stay in step; mWorld and
    // mScreen must be filled for both slots.
    copy3(mWorld[dragged], mDragged);
    copy3(mScreen[dragged], mDraggedWindow);
    copy3(mWorld[opposite], mOppositePoint);
    copy3(mScreen[opposite], mOppositeWindow);
}

void EModifyCloud::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    // Read while the item still exists; InsertText hands these settings on when the cloud is built
    // again after the item has been deleted.
    mAutoWrap = ReadWrapOptions(mWrapFormat, mWrapRect, mItemKey);
    KeepItem();

    // The box from the corner markers stored with the cloud.
    float markers[4][3] = {};
    int read = 0;
    if (mItemKey != -1) {
        manager->TC_Open_Segment_By_Key(mItemKey);
        manager->TC_Begin_Contents_Search(".", "marker");
        EString type;
        TC_Key key = -1;
        // At most four markers are read, as the array holds no more. The search and the segment
        // are both closed afterwards, in the reverse of the order they were opened.
        while (read < 4 && manager->TC_Find_Contents(type, &key)) {
            manager->TC_Show_Marker(key, &markers[read][0], &markers[read][1], &markers[read][2]);
            ++read;
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
    }
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 0; i < read; ++i) {
        float v[3];
        Convert("world", markers[i], "viewpoint", v);
        // The first marker seeds the box, so the zeros above count just when there is none. Taking
        // minimum and maximum in the view makes the result independent of the order in which the
        // markers are found.
        if (i == 0) {
            copy3(v, lo);
            copy3(v, hi);
        }
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    float const z = lo[2];
    // Clockwise from the smallest x and largest y, all at one depth, so that two further round is
    // the opposite corner. Markers at (0, 0) and (4, 2) give (0, 2), (4, 2), (4, 0), (0, 0) and
    // the first again.
    float const corners[5][3] = {{lo[0], hi[1], z}, {hi[0], hi[1], z}, {hi[0], lo[1], z}, {lo[0], lo[1], z},
                                 {lo[0], hi[1], z}};
    mWidth = hi[0] - lo[0];
    mHeight = hi[1] - lo[1];
    copy3(corners[1], mTopRight);
    for (int i = 0; i < 5; ++i)
        Convert("viewpoint", corners[i], "world", mWorld[i]);

    // The leader: its line, and the anchor's own marker when there is one.
    mLeaderKey = FirstOfKind(mItemKey, "line");
    if (mLeaderKey != -1) {
        manager->TC_Show_Line(mLeaderKey, &mWorld[5][0], &mWorld[5][1], &mWorld[5][2], &mWorld[6][0], &mWorld[6][1],
                              &mWorld[6][2]);
        // A sixth point lets the anchor be picked as a handle. The leader's other end, slot 6, is
        // left out of the choice because it follows the box.
        mCount = 6;
        mHasLeader = true;
        manager->TC_Open_Segment_By_Key(mItemKey);
        // The name is looked up with the item segment open, so it has to stay open here. A marker
        // found there replaces the start of the line as the anchor.
        if (TolvarUtils::SegmentExists("leader_marker")) {
            TC_Key const marker_segment = manager->TC_KOpen_Segment("leader_marker");
            manager->TC_Close_Segment();
            TC_Key const marker = FirstOfKind(marker_segment, "marker");
            if (marker != -1)
                manager->TC_Show_Marker(marker, &mWorld[5][0], &mWorld[5][1], &mWorld[5][2]);
        }
        manager->TC_Close_Segment();
    }

    float view_points[6][3];
    for (int i = 0; i < mCount; ++i)
        Convert("world", mWorld[i], "viewpoint", view_points[i]);
    double distance = 0;
    int nearest = NearestPoint(point, view_points[0], mCount, 1e16, &distance);
    // Runs over all seven slots, not just mCount, because the attach functions and the preview
    // also read slots 5 and 6.
    for (int i = 0; i < 7; ++i) {
        float v[3];
        Convert("world", mWorld[i], "viewpoint", v);
        Convert("viewpoint", v, "outer window", mScreen[i]);
    }
    // A press further from the nearest handle than a fifth of the width moves the whole cloud: at
    // width 10, more than 2 away. The handle then falls back to 0, so a distant press does not
    // count as the anchor even if that was nearest.
    mWhole = distance > std::fabs(0.2 * mWidth) || mMoveWhole;
    if (nearest == 4 || nearest < 0 || mWhole)
        nearest = 0;
    mHandle = nearest;
    copy3(point, mDragOrigin);

    if (mHandle == kAnchor) {
        Spanning(5, 6);
        // Just the leader line and the "Filled" segment go. The item stays on show while its
        // anchor is dragged, and the preview draws the leader alone.
        manager->TC_Delete_By_Key(mLeaderKey);
        manager->TC_Open_Segment_By_Key(mItemKey);
        if (TolvarUtils::SegmentExists("Filled"))
            manager->TC_Delete_Segment("Filled");
        manager->TC_Close_Segment();
    } else {
        mOpposite = (mHandle + 2) % 4;
        Spanning(mHandle, mOpposite);
        // AttachLeaderForMove places the box by mDragOrigin, so the press point must have been
        // stored before this.
        if (mWhole)
            AttachLeaderForMove();
        else
            AttachLeaderToNearestCorner();
        // Texts and their measure have to be taken before the item is deleted below. EndDrag
        // writes the texts back, and Drag uses the measured size as the smallest the box may have.
        if (CollectTexts() > 0) {
            // Measured as the cloud was made around it: as the item draws it.
            float line = 0;
            MeasureDrawnText(mView, mItemKey, mTexts[0], mMinWidth, mMinHeight, line);
        }
        manager->TC_Delete_By_Key(mItemKey);
    }
    mBegun = true;

    if (mWhole && mHasLeader) {
        // The pointer goes onto the leader's end, where the box now hangs.
        Convert("world", mWorld[6], "viewpoint", mDragOrigin);
        platform::Rect rect{};
        // Without a frame or its rectangle the pointer stays where it is, and the drag goes on
        // from the same origin.
        ViewerFrame *frame = CurrentFrame();
        if (frame && platform::ui::get_window_rect(frame->GetWindow(), rect) == platform::Status::Ok) {
            int const hw = (rect.right - rect.left) / 2;
            int const hh = (rect.bottom - rect.top) / 2;
            float const *nearer =
                std::fabs(mDraggedWindow[0] - mScreen[5][0]) <= std::fabs(mOppositeWindow[0] - mScreen[5][0])
                    ? mDraggedWindow
                    : mOppositeWindow;
            // Window coordinates count from the middle of the frame in half widths and half
            // heights, y upwards, while screen y runs down. In an 800 by 600 frame at (0, 0),
            // (0.5, 0.5) is pixel (600, 150). The x is that of the side nearer the anchor, where
            // the leader ends.
            mCursorTarget.x = rect.left + hw + static_cast<int>(hw * nearer[0]);
            mCursorTarget.y = rect.top + hh - static_cast<int>(hh * mScreen[6][1]);
            platform::ui::set_cursor_pos(mCursorTarget);
        }
    }
    DrawPreview();
}

void EModifyCloud::AttachLeaderToNearestCorner()
{
    if (!mHasLeader)
        return;
    // Compared in window coordinates, so it is the corner that looks nearest on the screen; slot 4
    // is left out as it repeats slot 0. The corners must be current, hence the call after
    // RebuildOutline in Drag.
    int const corner = NearestPoint(mScreen[5], mScreen[0], 4, 1e16, nullptr);
    if (corner < 0)
        return;
    copy3(mScreen[corner], mScreen[6]);
    float v[3];
    // The world end is derived from the window one, as RebuildOutline does for the corners, so
    // leader and box meet at the same point.
    Convert("outer window", mScreen[6], "viewpoint", v);
    Convert("viewpoint", v, "world", mWorld[6]);
}

void EModifyCloud::AttachLeaderForMove()
{
    if (!mHasLeader)
        return;
    float anchor[3];
    Convert("world", mWorld[5], "viewpoint", anchor);
    float const *o = mDragOrigin;
    // The box goes on the side of the pointer away from the anchor, so the leader does not cross
    // it. With the anchor at (0, 0), the pointer at (10, 5) and a box of 4 by 2, x0 is 10 and y1
    // is 7: the box spans (10, 5) to (14, 7), and the pointer is on the corner facing the anchor.
    float const x0 = anchor[0] < o[0] ? o[0] : o[0] - mWidth;
    float const y1 = anchor[1] > o[1] ? o[1] : o[1] + mHeight;
    float const corners[5][3] = {{x0, y1, o[2]},
                                 {x0 + mWidth, y1, o[2]},
                                 {x0 + mWidth, y1 - mHeight, o[2]},
                                 {x0, y1 - mHeight, o[2]},
                                 {x0, y1, o[2]}};
    for (int i = 0; i < 5; ++i) {
        Convert("viewpoint", corners[i], "world", mWorld[i]);
        Convert("viewpoint", corners[i], "outer window", mScreen[i]);
    }
    Convert("viewpoint", o, "world", mWorld[6]);
    Convert("viewpoint", o, "outer window", mScreen[6]);
    // Loads the newly placed corners as the pair to be moved; otherwise the next Drag would go on
    // from the box as it was before it was placed.
    Spanning(0, 2);
}

void EModifyCloud::RebuildOutline()
{
    float points[5][3];
    // The outline is made in window coordinates and the world points follow from it. From here on
    // slot 2 is the dragged corner and slots 0 and 4 the opposite one, whatever handle was
    // pressed.
    outline(mDraggedWindow, mOppositeWindow, points[0]);
    for (int i = 0; i < 5; ++i) {
        copy3(points[i], mScreen[i]);
        float v[3];
        Convert("outer window", mScreen[i], "viewpoint", v);
        Convert("viewpoint", v, "world", mWorld[i]);
    }
}

void EModifyCloud::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    open_preview(manager, mView);
    // In an anchor drag the cloud itself is still in the item, so the leader is enough. In the
    // other drags the item is gone and the box has to be drawn here.
    if (mHandle == kAnchor) {
        manager->TC_Insert_Line(mScreen[5][0], mScreen[5][1], mScreen[5][2], mScreen[6][0], mScreen[6][1],
                                mScreen[6][2]);
    } else {
        manager->TC_Insert_Polyline(5, mScreen[0]);
        if (mHasLeader)
            manager->TC_Insert_Line(mScreen[5][0], mScreen[5][1], mScreen[5][2], mScreen[6][0], mScreen[6][1],
                                    mScreen[6][2]);
    }
    close_preview(manager, mView);
}

void EModifyCloud::Drag(float const *point, NevraEventInfo &)
{
    float window[3];
    Convert("viewpoint", point, "outer window", window);
    if (mHandle == kAnchor) {
        float target[3];
        copy3(point, target);
        // target starts as the pointer, and the anchor may snap to the model. The corner and whole
        // drags further down use the pointer as it is.
        mSnap->SnapToClosestPoint(window, target, target, true);
        Convert("viewpoint", target, "world", mWorld[5]);
        Convert("viewpoint", target, "outer window", mScreen[5]);
        Spanning(5, 6);
        DrawPreview();
        return;
    }
    if (mWhole) {
        // Both corners take the same shift in the view, and the outline is rebuilt from them
        // below. With a leader, AttachLeaderForMove then places the box anew at the pointer.
        for (float *p : {mDragged, mOppositePoint}) {
            float v[3];
            Convert("world", p, "viewpoint", v);
            v[0] += point[0] - mDragOrigin[0];
            v[1] += point[1] - mDragOrigin[1];
            Convert("viewpoint", v, "world", p);
            Convert("viewpoint", v, "outer window", p == mDragged ? mDraggedWindow : mOppositeWindow);
        }
        // Must come before AttachLeaderForMove, which reads the origin as the place where the
        // leader ends.
        copy3(point, mDragOrigin);
    } else {
        // The corner follows the pointer on each axis where the box still
        // holds the text.
        float previous[3], opposite[3], next[3];
        Convert("world", mDragged, "viewpoint", previous);
        Convert("world", mOppositePoint, "viewpoint", opposite);
        copy3(point, next);
        // Each axis is tested by itself: with the opposite corner at x = 0 and a least width of 5,
        // a pointer at x = 3 keeps the old x while y may still move. The distance is absolute, so
        // at x = -6 the corner passes to the other side.
        if (std::fabs(next[0] - opposite[0]) < mMinWidth)
            next[0] = previous[0];
        if (std::fabs(next[1] - opposite[1]) < mMinHeight)
            next[1] = previous[1];
        Convert("viewpoint", next, "world", mDragged);
        Convert("viewpoint", next, "outer window", mDraggedWindow);
    }
    // The leader can be attached just after this, since the corners it looks for in mScreen are
    // the ones made here.
    RebuildOutline();
    if (mWhole)
        AttachLeaderForMove();
    else
        AttachLeaderToNearestCorner();
    DrawPreview();
}

TC_Key EModifyCloud::EndDrag(float const *, NevraEventInfo &)
{
    DeletePreview(kPreview, true);
    mEnded = true;
    TC_Key result = mItemKey;
    if (mHandle == kAnchor) {
        float anchor[3], end[3], v[3];
        // The ends are taken back from the window points that the preview showed.
        Convert("outer window", mScreen[5], "viewpoint", v);
        Convert("viewpoint", v, "world", anchor);
        Convert("outer window", mScreen[6], "viewpoint", v);
        Convert("viewpoint", v, "world", end);
        TC_Key const item = RecreateItem();
        ECmdInsertLeader command(Document(), item, anchor, end);
        RunCommand(command);
        result = item;
    } else {
        RebuildOutline();
        float position[3] = {0, 0, 0};
        if (mHasLeader) {
            // With a leader the text hangs at the leader's end, which the last attach has put on
            // the box.
            float v[3];
            Convert("outer window", mScreen[6], "viewpoint", v);
            Convert("viewpoint", v, "world", position);
        } else if (mTextCount > 0) {
            float text[3], top_right[3];
            Convert("world", &mTextPositions[0], "viewpoint", text);
            Convert("world", mWorld[1], "viewpoint", top_right);
            text[0] += top_right[0] - mTopRight[0];
            text[1] += top_right[1] - mTopRight[1];
            Convert("viewpoint", text, "world", position);
        }
        std::string joined;
        for (int i = 0; i < mTextCount; ++i) {
            char const *t = mTexts[i].GetAsUTF8();
            // Joined with line breaks between the texts and none in front: "A" and "B" become
            // "A\nB". A null string counts as empty, since building a std::string from null is
            // undefined.
            joined += (i ? "\n" : "") + std::string(t ? t : "");
        }
        // Without replace and leader points this takes the building path of InsertText, which
        // reads the size from mDragged and mOppositePoint. The texts can be freed after it because
        // joined is a copy.
        InsertText(position, EString(joined), false, nullptr, nullptr);
        FreeTexts();
        // The cloud is written anew under its own name: its key is the
        // item's from here on.
        result = RecreateItem();
    }
    CommitItem();
    UpdateDisplay();
    return result;
}

void EModifyCloud::ApplyTextDialog(ESheetDialog *dialog)
{
    // Settled before the base class handles the dialog, so the refit below does not depend on what
    // the dialog holds afterwards.
    bool const accepted =
        dialog && dialog->GetSheetID() == EMarkupTextDialog::kSheetId && dialog->WasAccepted();
    EModifyMarkup::ApplyTextDialog(dialog);
    if (!accepted || !mView)
        return;
    // Runs after the base call, as the cloud has to be fitted around the text that call puts in.
    RefitCloudsToText(mView, mParentKey, mItemKey);
    mView->Update();
}

void EModifyCloud::InsertText(float const *point, EString const &text, bool replace, float const *leader_start,
                              float const *leader_end)
{
    if (replace && point && leader_start && leader_end) {
        // A text edit: the new text hangs where the old one did, and the
        // cloud is built again around it (ApplyTextDialog), the leader
        // keeping its tip.
        EModifyMarkup::InsertText(point, text, replace, leader_start, leader_end);
        return;
    }
    float reference[3] = {0, 0, 0}, anchor[3] = {0, 0, 0};
    if (point)
        Convert("world", point, "viewpoint", reference);
    if (mHasLeader)
        Convert("world", mWorld[5], "viewpoint", anchor);
    // A leader given by the caller overrides the stored anchor, and its end becomes the reference.
    // Setting mHasLeader makes the command below receive the anchor.
    if (leader_start && leader_end) {
        Convert("world", leader_start, "viewpoint", anchor);
        Convert("world", leader_end, "viewpoint", reference);
        mHasLeader = true;
    }
    // The size stays -1 when no box is being dragged: for a replacement, and for an anchor drag,
    // where mDragged and mOppositePoint hold the leader's ends and not two corners.
    float width = -1, height = -1;
    if (!replace && !(mBegun && mHandle == kAnchor)) {
        float d[3], o[3];
        Convert("world", mDragged, "viewpoint", d);
        Convert("world", mOppositePoint, "viewpoint", o);
        width = std::fabs(d[0] - o[0]);
        height = std::fabs(d[1] - o[1]);
        // With a leader the reference is its end on the box. For a resized box it is the corner
        // with the larger x and y: (2, 8) and (6, 3) give (6, 8), width 4 and height 5. A whole
        // move without a leader keeps the point passed in.
        if (mHasLeader) {
            Convert("world", mWorld[6], "viewpoint", reference);
        } else if (!mWhole) {
            reference[0] = std::max(d[0], o[0]);
            reference[1] = std::max(d[1], o[1]);
            reference[2] = d[2];
        }
    }
    // A null anchor stands for a cloud without a leader; the reference and anchor handed over are
    // view coordinates, not world ones.
    BuildCloudCommand(mView, mParentKey, mItemName, reference, width, height, mHasLeader ? anchor : nullptr, text,
                      mAutoWrap, mWrapFormat, mWrapRect);
}

bool EModifyCloud::GetExtents(float *min, float *max)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return false;
    int read = 0;
    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_Begin_Contents_Search(".", "marker");
    EString type;
    TC_Key key = -1;
    while (read < 4 && manager->TC_Find_Contents(type, &key)) {
        float p[3];
        manager->TC_Show_Marker(key, &p[0], &p[1], &p[2]);
        for (int k = 0; k < 3; ++k) {
            // The first marker seeds the box, so the caller's old values are not read.
            min[k] = read ? std::min(min[k], p[k]) : p[k];
            max[k] = read ? std::max(max[k], p[k]) : p[k];
        }
        ++read;
    }
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    // All four corner markers are needed. With fewer, min and max may already have been changed,
    // so they are not to be used after false.
    return read == 4;
}

bool EModifyCloud::GetLeaderEnd(float *point)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const line = FirstOfKind(mItemKey, "line");
    if (!manager || line == -1)
        return false;
    float start[3];
    // The start of the line is read into a local and dropped; the caller gets the end. On false,
    // point is left untouched.
    manager->TC_Show_Line(line, &start[0], &start[1], &start[2], &point[0], &point[1], &point[2]);
    return true;
}
