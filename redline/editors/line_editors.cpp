/*
 * line_editors.cpp - the line and curve editors: reading the item, the
 * handle, the drags with their previews and cursors, and the commit.
 */
#include "redline/editors/line_editors.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/snap_highlight.h"
#include "redline/operators/line_operator.h"
#include "redline/operators/markup_operator.h"

namespace {

// Drawing and deleting a preview must use the same name. The line's preview lies under the view's
// window-space segment, the curve's inside the item itself.
constexpr char kLinePreview[] = "line";
constexpr char kCurvePreview[] = "EModifyCurve";
/* The cursor while the dragged end sits on a model point. */
constexpr unsigned int kLineEditSnappedCursor = 426;
/* The event flag that turns the axis snap off: the right button's bit. */
constexpr uint32_t kNoAxisSnap = platform::ui::kMouseRight;

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

// Needs at least one point, since the first one seeds both corners. Points (1,5,0) and (4,2,0)
// give min (1,2,0) and max (4,5,0).
void box_of(float const *points, int count, float *min, float *max)
{
    copy3(points, min);
    copy3(points, max);
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], points[3 * i + k]);
            max[k] = std::max(max[k], points[3 * i + k]);
        }
}

} // namespace

// ---- line ----

EModifyLine::EModifyLine(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyLine::~EModifyLine()
{
    // A drag that was begun but never ended still has its preview in the view. After EndDrag it is
    // already gone, which mEnded records.
    if (mBegun && !mEnded)
        DeletePreview(kLinePreview, true);
    if (EDocument *document = Document())
        document->UI()->MouseCursorMgr()->ClearMouseCursor(this);
}

void EModifyLine::ShowCursor(EMouseCursor const &cursor)
{
    mCursor = cursor;
    // The cursor is registered under this editor's address, and the destructor clears it by the
    // same address, so an editor must not leave without that call.
    if (EDocument *document = Document())
        document->UI()->MouseCursorMgr()->SetMouseCursor(cursor, this);
}

void EModifyLine::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    // Must come before the deletion below, while the item still exists; EndDrag makes the item
    // again with RecreateItem.
    KeepItem();
    TC_Key const line = FirstOfKind(mItemKey, "line");
    if (line != -1)
        manager->TC_Show_Line(line, &mFixed[0], &mFixed[1], &mFixed[2], &mDragged[0], &mDragged[1], &mDragged[2]);
    float first[3], second[3];
    Convert("world", mFixed, "viewpoint", first);
    Convert("world", mDragged, "viewpoint", second);
    // A press halfway (up to the rounding of the pointer's position)
    // counts as a tie, which keeps the second end dragged.
    double const tie = 1e-5 * PlanarDistance(first, second);
    // The stored second end is dragged unless the first is clearly nearer. With ends at x = 0 and
    // 10 and a press at 2, 8 exceeds 2.0001, so the ends swap and the one at 0 is dragged. A press
    // at 5 gives 5 against 5.0001 and swaps nothing.
    if (PlanarDistance(second, point) > PlanarDistance(first, point) + tie) {
        std::swap_ranges(mFixed, mFixed + 3, mDragged);
        // The viewpoint copies swap along with the world points, or the window positions computed
        // below would belong to the wrong ends.
        std::swap_ranges(first, first + 3, second);
    }
    if (mItemKey != -1)
        manager->TC_Delete_By_Key(mItemKey);
    Convert("viewpoint", first, "outer window", mFixedWindow);
    Convert("viewpoint", second, "outer window", mDraggedWindow);
    mBegun = true;
    DrawPreview();
    if (mMoveWhole)
        copy3(point, mDragOrigin);
}

// Replaces the previous preview line with one between the two window positions, so both must be up
// to date before each call.
void EModifyLine::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    manager->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    manager->TC_Open_Segment(kLinePreview);
    manager->TC_Flush_Segment(".");
    manager->TC_Insert_Line(mFixedWindow[0], mFixedWindow[1], mFixedWindow[2], mDraggedWindow[0], mDraggedWindow[1],
                            mDraggedWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    UpdateDisplay();
}

// Moves either the whole line or one end. A dragged end tries a model point first and an axis
// second, the latter only while the event lacks the right button's bit; a whole move does not
// snap. World and window positions are updated together, since the preview draws the window ones
// and EndDrag stores the world ones.
void EModifyLine::Drag(float const *point, NevraEventInfo &event)
{
    float window[3];
    Convert("viewpoint", point, "outer window", window);
    EMouseCursor cursor = MarkupCursor(kLineEditCursor);
    bool snapped = false;
    if (!mMoveWhole) {
        float target[3];
        copy3(point, target);
        // A hit sets both forms of the dragged end here and skips the block below, which would
        // otherwise put the end back under the pointer.
        if (mSnap->SnapToClosestPoint(window, target, target, false)) {
            snapped = true;
            cursor = MarkupCursor(kLineEditSnappedCursor);
            Convert("viewpoint", target, "world", mDragged);
            Convert("viewpoint", target, "outer window", mDraggedWindow);
        } else if (!(event.flags & kNoAxisSnap)) {
            // Works on the window position, which the last branch below then turns into the
            // dragged end.
            SnapLineToAxis(mFixedWindow, window, cursor, true);
        }
    }
    if (!snapped) {
        if (mMoveWhole) {
            // Both ends shift by the pointer's movement since the last event, in viewpoint x and
            // y; their depth stays.
            for (float *p : {mFixed, mDragged}) {
                float v[3];
                Convert("world", p, "viewpoint", v);
                v[0] += point[0] - mDragOrigin[0];
                v[1] += point[1] - mDragOrigin[1];
                Convert("viewpoint", v, "world", p);
                Convert("viewpoint", v, "outer window", p == mFixed ? mFixedWindow : mDraggedWindow);
            }
            // The origin must follow the pointer, because the ends already contain the shift. From
            // origin x = 2, a pointer at 5 moves the line by 3; the next one at 6 moves it by 1,
            // not 4.
            copy3(point, mDragOrigin);
        } else {
            float v[3];
            Convert("outer window", window, "viewpoint", v);
            Convert("viewpoint", v, "world", mDragged);
            copy3(window, mDraggedWindow);
        }
    }
    ShowCursor(cursor);
    DrawPreview();
}

// Stores the ends as the last Drag left them; the release point itself is not used. The item was
// deleted in BeginDrag, so it has to be made again before the line can be inserted at its path,
// and the key returned is that of the new item.
TC_Key EModifyLine::EndDrag(float const *, NevraEventInfo &)
{
    ShowCursor(MarkupCursor(kLineEditCursor));
    DeletePreview(kLinePreview, true);
    mEnded = true;
    TC_Key const item = RecreateItem();
    EDocument *document = Document();
    ECmdInsertLine command(document, MakeRelativeSegmentPath(document, item), mFixed, mDragged);
    RunCommand(command);
    CommitItem();
    return item;
}

bool EModifyLine::GetExtents(float *min, float *max)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const line = FirstOfKind(mItemKey, "line");
    if (!manager || line == -1)
        return false;
    float ends[6];
    manager->TC_Show_Line(line, &ends[0], &ends[1], &ends[2], &ends[3], &ends[4], &ends[5]);
    box_of(ends, 2, min, max);
    return true;
}

// ---- curve ----

EModifyCurve::EModifyCurve(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyCurve::~EModifyCurve() = default;

// Unlike the line editor, this one keeps the item's segment and empties it of geometry, so the
// item key stays valid for the preview and for EndDrag.
void EModifyCurve::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    KeepItem();
    TC_Key const curve = FirstOfKind(mItemKey, "nurbs curve");
    int32_t degree = 0, count = 0, knots = 0;
    if (curve != -1)
        manager->TC_Show_NURBS_Curve_Count(curve, &degree, &count, &knots);
    // Without a curve the count stays 0, the point arrays are empty and the handle ends up as -1.
    mCount = std::max<int32_t>(count, 0);
    mPoints.assign(3 * static_cast<size_t>(mCount), 0.0f);
    mViewPoints.assign(mPoints.size(), 0.0f);
    if (mCount > 0)
        manager->TC_Show_NURBS_Curve(curve, &degree, &count, mPoints.data(), nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < mCount; ++i)
        Convert("world", &mPoints[3 * i], "viewpoint", &mViewPoints[3 * i]);
    int const nearest = NearestPoint(point, mViewPoints.data(), mCount, 1e16, nullptr);
    // A handle of -1 moves the whole curve. The points next to the ends stand for the ends: with
    // five points, nearest 1 gives handle 0 and nearest 3 gives handle 4, while 2 is dragged by
    // itself.
    if (mMoveWhole || nearest < 0)
        mHandle = -1;
    else if (nearest == 1)
        mHandle = 0;
    else if (nearest == mCount - 2)
        mHandle = mCount - 1;
    else
        mHandle = nearest;
    if (mItemKey != -1) {
        manager->TC_Open_Segment_By_Key(mItemKey);
        manager->TC_Flush_Geometry(".");
        manager->TC_Close_Segment();
    }
    DrawPreview();
    copy3(point, mDragOrigin);
}

// Draws the curve from its world points in a subsegment of the item, so it takes on the item's own
// attributes.
void EModifyCurve::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return;
    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_Open_Segment(kCurvePreview);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Rendering_Options("general curve=view dependent");
    // The degree is fixed at 2 here; the one read from the stored curve is not kept.
    if (mCount > 0)
        manager->TC_Insert_NURBS_Curve(2, mCount, mPoints.data(), nullptr, nullptr, 0, 1);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    UpdateDisplay();
}

void EModifyCurve::Drag(float const *point, NevraEventInfo &)
{
    float window[3], target[3];
    copy3(point, target);
    Convert("viewpoint", point, "outer window", window);
    // Only the end points snap to the model. With no points, mCount - 1 equals the handle -1, and
    // the test for a handle above 0 keeps that case from snapping.
    if (mHandle == 0 || (mHandle == mCount - 1 && mHandle > 0))
        mSnap->SnapToClosestPoint(window, target, target, false);
    if (mHandle < 0) {
        for (int i = 0; i < mCount; ++i) {
            float *v = &mViewPoints[3 * i];
            // The viewpoint position is taken afresh from the world point, shifted in x and y, and
            // written back, so the world points remain the ones that count.
            Convert("world", &mPoints[3 * i], "viewpoint", v);
            v[0] += target[0] - mDragOrigin[0];
            v[1] += target[1] - mDragOrigin[1];
            Convert("viewpoint", v, "world", &mPoints[3 * i]);
        }
        copy3(target, mDragOrigin);
    } else if (mHandle < mCount) {
        float world[3];
        Convert("viewpoint", target, "world", world);
        copy3(world, &mPoints[3 * mHandle]);
        // An end and its neighbour are kept at the same place: with five points, handle 0 writes
        // points 0 and 1, handle 4 writes 4 and 3. A single point has no neighbour, and writing
        // one would leave the array.
        if (mHandle == 0 && mCount > 1)
            copy3(world, &mPoints[3]);
        else if (mHandle == mCount - 1 && mCount > 1)
            copy3(world, &mPoints[3 * (mCount - 2)]);
    }
    DrawPreview();
}

TC_Key EModifyCurve::EndDrag(float const *, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (manager && mItemKey != -1) {
        // The preview lies inside the item, so it must be deleted before the curve is written
        // there, or both would remain in it.
        manager->TC_Open_Segment_By_Key(mItemKey);
        if (TolvarUtils::SegmentExists(kCurvePreview))
            manager->TC_Delete_Segment(kCurvePreview);
        manager->TC_Close_Segment();
    }
    ECmdInsertPolyline command(mCount, Document(), mItemKey, mPoints.data(), false);
    RunCommand(command);
    CommitItem();
    return mItemKey;
}

bool EModifyCurve::GetExtents(float *min, float *max)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const curve = FirstOfKind(mItemKey, "nurbs curve");
    if (!manager || curve == -1)
        return false;
    int32_t degree = 0, count = 0, knots = 0;
    manager->TC_Show_NURBS_Curve_Count(curve, &degree, &count, &knots);
    // The box needs at least one point to start from.
    if (count <= 0)
        return false;
    std::vector<float> points(3 * static_cast<size_t>(count));
    manager->TC_Show_NURBS_Curve(curve, &degree, &count, points.data(), nullptr, nullptr, nullptr, nullptr);
    // This is the box of the control points, which can be larger than the curve as drawn.
    box_of(points.data(), count, min, max);
    return true;
}
