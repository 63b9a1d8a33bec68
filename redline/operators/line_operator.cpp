/*
 * line_operator.cpp - the line tool's gestures, the axis snap, the rubber
 * band and the writing of each line.
 */
#include "redline/operators/line_operator.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/ui.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"

namespace {

// Turns left-button gestures into line markups. A press fixes the anchor in window and world
// coordinates, moves redraw a rubber band in the view's window-space segment, and either a release
// or a later press runs FinishLine, which writes the item. mStarted says an anchor exists, and
// mClickMode says the next press, not the release, ends the line. Each handler first copies the
// event's points into the mCurrent fields, because the snapping helpers work on those and not on
// the event.
constexpr char kWindowBand[] = "line";
/* The event flag that turns the axis snap off: the right button's bit. */
constexpr uint32_t kNoAxisSnap = platform::ui::kMouseRight;

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

} // namespace

// Only x and y are compared, and end[2] stays as it is. From (0, 0) to (0.5, 0.06) the angle is
// about 0.12, so the line counts as horizontal, lies 0.06 off the axis and ends at (0.5, 0). With
// y at 0.12 it stays free. A line between 0.02 and about 0.14 long snaps whatever its direction,
// since its smaller component is then under 0.1.
bool SnapLineToAxis(float const *start, float *end, EMouseCursor &cursor, bool editor)
{
    // Made once, at the first call, and kept for the program's life.
    static EMouseCursor const cursors[6] = {
        MarkupCursor(kLineCursor),     MarkupCursor(kLineHorizontalCursor),     MarkupCursor(kLineVerticalCursor),
        MarkupCursor(kLineEditCursor), MarkupCursor(kLineEditHorizontalCursor), MarkupCursor(kLineEditVerticalCursor),
    };
    int const base = editor ? 3 : 0;
    // Set before the early returns, so the caller has a valid cursor even when nothing snaps.
    cursor = cursors[base];
    double const dx = end[0] - start[0];
    double const dy = end[1] - start[1];
    double const length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.02)
        return false;
    // Fold the direction into -pi/2 .. pi/2: a line and its reverse snap
    // alike.
    double a = std::atan2(dy, dx);
    if (std::fabs(a) > 1.5707963267949)
        a += a > 0 ? -3.1415926535898 : 3.1415926535898;
    bool const horizontal = std::fabs(a) < 0.78539816339745;
    double const across = horizontal ? std::sin(a) * length : std::cos(a) * length;
    if (std::fabs(across) >= 0.1)
        return false;
    if (horizontal) {
        end[1] = start[1];
        cursor = cursors[base + 1];
    } else {
        end[0] = start[0];
        cursor = cursors[base + 2];
    }
    return true;
}

EOpLine::EOpLine(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("line_"))
{
    SetCursor(MarkupCursor(kLineCursor));
}

// The base destructor can no longer reach this class's AbortDrawing, so the band has to be removed
// here.
EOpLine::~EOpLine() { AbortDrawing(); }

int32_t EOpLine::GetOperatorID() { return LineOperatorId(); }

// Expects mCurrentWindow and mCurrentViewpoint to hold the event's points already. The snap moves
// the viewpoint point, so the window point is derived from it again to keep both on the same spot.
bool EOpLine::SnapStep()
{
    if (!UpdateSnap(false))
        return false;
    SetCursor(MarkupCursor(kLineSnappedCursor));
    ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
    return true;
}

int EOpLine::OnLButtonDown(NevraEventInfo &event)
{
    // Comes first because it makes the comment when mCommentKey is -1, and FinishLine writes
    // nothing without one.
    EOpMarkup::OnLButtonDown(event);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    if (mClickMode) {
        FinishLine(event);
    } else if (!mStarted) {
        mStarted = true;
        mClickMode = false;
        UpdateSnap(false);
        // Both anchors are derived from the snapped viewpoint point, so the band and the written
        // line start at the same place.
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
        ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mAnchorWorld);
        copy3(mCurrentWindow, mAnchorWindow);
    }
    return 1;
}

int EOpLine::OnLButtonUp(NevraEventInfo &event)
{
    if (!mStarted)
        return 0;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    UpdateSnap(false);
    ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mCurrentWorld);
    SetCursor(MarkupCursor(kLineCursor));
    float const d[3] = {mCurrentWorld[0] - mAnchorWorld[0], mCurrentWorld[1] - mAnchorWorld[1],
                        mCurrentWorld[2] - mAnchorWorld[2]};
    // A release within 0.001 world units of the anchor counts as a click and starts a chain.
    // Within a chain, the press has already finished the line, so a release further away does
    // nothing.
    if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 0.001f)
        mClickMode = true;
    else if (!mClickMode)
        FinishLine(event);
    return 1;
}

int EOpLine::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (!mStarted)
        return 0;
    RubberBand(event);
    return 1;
}

int EOpLine::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mClickMode) {
        RubberBand(event);
        return 1;
    }
    copy3(event.window_point, mCurrentWindow);
    copy3(event.world_point, mCurrentWorld);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    SetCursor(MarkupCursor(UpdateSnap(false) ? kLineSnappedCursor : kLineCursor));
    return 0;
}

int EOpLine::OnLButtonDblClk(NevraEventInfo &event)
{
    if (!mStarted)
        return EOpEventDispatcher::OnLButtonDblClk(event);
    // Lines already written stay; only the pending one goes. The release that follows finds
    // mStarted false and returns 0.
    DropLine();
    return 1;
}

bool EOpLine::AbortDrawing()
{
    if (mStarted)
        DropLine();
    return true;
}

void EOpLine::DropLine()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (manager && view) {
        manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
        manager->TC_Flush_Geometry("...");
        if (TolvarUtils::SegmentExists(kWindowBand))
            manager->TC_Delete_Segment(kWindowBand);
        manager->TC_Close_Segment();
        RedrawWholeView(view);
        view->Update();
    }
    // Cleared even without a manager or view, so the gesture ends in either case.
    mStarted = false;
    mClickMode = false;
}

void EOpLine::RubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    EMouseCursor cursor = MarkupCursor(kLineCursor);
    // A model point wins over the axis. The axis snap moves only the window point, which is enough
    // for drawing; FinishLine works out the other coordinates itself.
    if (SnapStep())
        cursor = MarkupCursor(kLineSnappedCursor);
    else if (!(event.flags & kNoAxisSnap))
        SnapLineToAxis(mAnchorWindow, mCurrentWindow, cursor, false);
    SetCursor(cursor);
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kWindowBand);
    // Empties the band first, otherwise each move would add another line to it.
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Insert_Line(mAnchorWindow[0], mAnchorWindow[1], mAnchorWindow[2], mCurrentWindow[0],
                            mCurrentWindow[1], mCurrentWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

void EOpLine::FinishLine(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.window_point, mCurrentWindow);
    copy3(event.viewpoint_point, mCurrentViewpoint);
    // Snapping is repeated from this event's points, as the last move may have been elsewhere. The
    // axis snap changes window coordinates, so they are carried back to the viewpoint before the
    // world end point is computed.
    if (!SnapStep() && !(event.flags & kNoAxisSnap)) {
        EMouseCursor cursor;
        if (SnapLineToAxis(mAnchorWindow, mCurrentWindow, cursor, false))
            ConvertViewPoint(view, "outer window", mCurrentWindow, "viewpoint", mCurrentViewpoint);
    }
    ConvertViewPoint(view, "viewpoint", mCurrentViewpoint, "world", mCurrentWorld);

    SetCursor(MarkupCursor(kLineCursor));
    DeleteWindowSegment(kWindowBand);

    if (mClickMode) {
        // A click on the chain's start point makes no line.
        float start[3], end[3];
        ConvertViewPoint(view, "world", mAnchorWorld, "viewpoint", start);
        ConvertViewPoint(view, "world", mCurrentWorld, "viewpoint", end);
        // The tolerance is 0.02 of the window diagonal, in viewpoint units, hence the conversions
        // above. Returning here leaves the flags and the anchor alone, so the chain goes on from
        // the same point.
        if (PickTolerance() > std::hypot(end[0] - start[0], end[1] - start[1])) {
            view->Update();
            return;
        }
    }

    if (mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        // Needs the comment open and leaves the new item open on top of it, so two closes follow,
        // item first. It also sets mMarkupKey, from which the command's path is made.
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        EString const path = MakeRelativeSegmentPath(GetDocument(), mMarkupKey);
        ECmdInsertLine command(GetDocument(), path, mAnchorWorld, mCurrentWorld);
        RunCommand(command);
        // Each line made is a change a save keeps; the tool stays chosen.
        EndMarkup(false);
    }

    // Read before the flags are cleared. EndMarkup has also cleared mBusy, so a continuing chain
    // sets it again below.
    bool const chain = mClickMode;
    mStarted = false;
    mClickMode = false;
    if (chain) {
        // The next line of the chain starts where this one ended.
        copy3(mCurrentWindow, mAnchorWindow);
        copy3(mCurrentWorld, mAnchorWorld);
        mStarted = true;
        mClickMode = true;
        mBusy = true;
    }
}
