/*
 * arc_operator.cpp - the arc tool's gestures, rubber bands and finish.
 */
#include "redline/operators/arc_operator.h"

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

constexpr float kPi = 3.14159265358979f;
constexpr char kTemporary[] = "EOpArc";
constexpr char kSceneHeuristics[] = "no backplane culls,no hidden surfaces,quick moves";
constexpr char kCommentHeuristics[] = "no backplane culls,no hidden surfaces";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

/* Length in x and y only. */
float planar_length(float const *a, float const *b)
{
    // With z set to 0, a difference in depth alone gives length 0. The second form serves when
    // there is no manager.
    float const d[3] = {a[0] - b[0], a[1] - b[1], 0};
    return static_cast<float>(TolvarUtils::Manager() ? TolvarUtils::Manager()->TC_Compute_Vector_Length(d)
                                                     : std::hypot(d[0], d[1]));
}

float length3(float const *a, float const *b)
{
    float const d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

/* The temporary shapes' look in the scene and in the comment. */
void set_temporary_look(ITolvarManager *manager, char const *heuristics)
{
    // These settings go to whichever segment is open, so the caller must have opened the temporary
    // segment first.
    manager->TC_Set_Heuristics(heuristics);
    manager->TC_Set_Visibility("polygons=off,edges=on,cutting planes=off");
    manager->TC_Set_Visibility("lighting=off");
}

} // namespace

EOpArc::EOpArc(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("arc_"))
{
    SetCursor(MarkupCursor(317));
}

EOpArc::~EOpArc()
{
    RemoveTemporarySegments();
    mCentrePlaced = false;
}

int32_t EOpArc::GetOperatorID() { return ArcOperatorId(); }

std::vector<TC_Key> EOpArc::UnfinishedSegments() const { return {CommentChild(kTemporary)}; }

// The arcsine alone covers only the -x half of the circle, from -pi/2 to pi/2. Points with dx
// above 0 are mirrored with pi - a, and negative angles on the other half are raised by 2 pi. For
// radius 2 about the origin, (-2, 0) gives 0, (0, 2) gives pi/2, (2, 0) gives pi and (0, -2) gives
// 3 pi/2.
float EOpArc::AngleOf(float const *p, float const *centre, float radius)
{
    float const dx = p[0] - centre[0];
    float const dy = p[1] - centre[1];
    // Rounding can put a point on the circle a hair outside it.
    float const ratio = std::clamp(dy / radius, -1.0f, 1.0f);
    float const a = std::asin(ratio);
    if (dx > 0)
        return kPi - a;
    if (dy < 0)
        return a + 2 * kPi;
    return a;
}

// The inverse of AngleOf: pi/2 gives the point straight above the centre in y. Angles beyond 2 pi
// are fine, since sine and cosine repeat, and SweepRubberBand relies on that.
void EOpArc::PointAtAngle(float phi, float out[3]) const
{
    out[0] = mCentre[0] - mRadius * std::cos(phi);
    out[1] = mCentre[1] + mRadius * std::sin(phi);
    out[2] = mStart[2];
}

void EOpArc::OnCentrePlane(float const *point, float *out) const
{
    // Where the view cannot convert, the point keeps its place.
    if (!AtDepthOf(View(), point, mCentre, out))
        copy3(point, out);
}

void EOpArc::TrackPointer(NevraEventInfo &event)
{
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    // The event's points are copied in before the snap. The window and world points are then both
    // derived from the viewpoint point, so that all three describe the same place.
    UpdateSnap(false);
    ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "outer window", mCurrentWindow);
    ConvertViewPoint(View(), "viewpoint", mCurrentViewpoint, "world", mCurrentWorld);
}

// The flags tell which stage a press belongs to, and the order of the tests matters. After a
// dragged radius mSweepingByDrag is set, and this press adds mSweepingByClicks, so its release
// finishes the arc. After a clicked radius only mSweepingByClicks is set, and the press itself
// finishes.
int EOpArc::OnLButtonDown(NevraEventInfo &event)
{
    EOpMarkup::OnLButtonDown(event);
    if (mClickMode) {
        FixRadius(event);
    } else if (mSweepingByDrag) {
        // The release of this press finishes the arc, swept to where the
        // press is; a drag before the release sweeps it on.
        mSweepingByClicks = true;
        SweepRubberBand(event);
    } else if (mSweepingByClicks) {
        Finish();
    } else if (!mCentrePlaced) {
        TrackPointer(event);
        // Start and radius point begin on the centre, so the band has no length until the pointer
        // moves.
        copy3(mCurrentViewpoint, mCentre);
        copy3(mCurrentViewpoint, mStart);
        copy3(mCurrentWindow, mCentreWindow);
        copy3(mCurrentWindow, mRadiusWindow);
        mCentrePlaced = true;
    }
    return 1;
}

int EOpArc::OnLButtonUp(NevraEventInfo &event)
{
    // mCentrePlaced stays true from the first press until FixRadius, so this branch belongs to the
    // release of the centre press.
    if (mCentrePlaced) {
        TrackPointer(event);
        OnCentrePlane(mCurrentViewpoint, mStart);
        // A release within 0.001 of the centre counts as a click: 0.0005 away waits for a second
        // click to set the radius, while 0.2 away fixes it at once.
        if (planar_length(mCurrentViewpoint, mCentre) < 0.001f)
            mClickMode = true;
        else
            FixRadius(event);
    } else if (mSweepingByClicks && mSweepingByDrag) {
        Finish();
    }
    return 1;
}

int EOpArc::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (mCentrePlaced) {
        RadiusRubberBand(event);
        return 1;
    }
    // This flag covers both ways of working, because a press after a dragged radius sets it too.
    if (mSweepingByClicks) {
        SweepRubberBand(event);
        return 1;
    }
    return 0;
}

int EOpArc::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mSweepingByClicks) {
        if (mClickMode)
            RadiusRubberBand(event);
        else
            SweepRubberBand(event);
    } else if (mClickMode) {
        RadiusRubberBand(event);
    } else if (mSweepingByDrag) {
        // The radius was dragged: the arc follows the pointer until the
        // click that ends it, as after a clicked radius.
        SweepRubberBand(event);
    } else {
        EOpMarkup::OnNoButtonDownAndMove(event);
    }
    return 1;
}

void EOpArc::RadiusRubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    copy3(event.window_point, mRadiusWindow);
    // The raw window point serves unless the snap took hold; then the line's end is worked out
    // again from the viewpoint point, so that it meets the snapped place.
    if (UpdateSnap(false))
        ConvertViewPoint(view, "viewpoint", mCurrentViewpoint, "outer window", mRadiusWindow);
    OnCentrePlane(mCurrentViewpoint, mStart);

    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    EString which, space;
    float colour[3] = {0, 0, 0};
    // The colour is read while the window-space segment is open and given to the circle in the
    // scene further down, so that the line and the circle match.
    manager->TC_Show_Color_By_Value(which, space, &colour[0], &colour[1], &colour[2]);
    manager->TC_Open_Segment(kTemporary);
    // The segment is emptied on each move; otherwise the bands of earlier moves would pile up.
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Insert_Line(mCentreWindow[0], mCentreWindow[1], mCentreWindow[2], mRadiusWindow[0],
                            mRadiusWindow[1], mRadiusWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Open_Segment(kTemporary);
    manager->TC_Flush_Contents(".", "everything");
    float const radius = length3(mStart, mCentre);
    set_temporary_look(manager, kSceneHeuristics);
    DrawBandInFront();
    if (!space.IsEmpty())
        manager->TC_Set_Color_By_Value("geometry", space.GetAsUTF8(), colour[0], colour[1], colour[2]);
    // A radius this small draws no circle, though the old one has already been flushed.
    if (radius > 0.001f) {
        HPoint centre(mCentre[0], mCentre[1], mCentre[2]);
        HUtility::CreateAxisCircle(centre, radius, 0, true);
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

// Ends the radius stage, by click or by release, and sets up the sweep. The end starts on the
// start point with the same angle, so the sweep begins at nothing.
void EOpArc::FixRadius(NevraEventInfo &event)
{
    TrackPointer(event);
    OnCentrePlane(mCurrentViewpoint, mStart);
    copy3(mStart, mEnd);
    mRadius = length3(mStart, mCentre);
    mStartAngle = AngleOf(mStart, mCentre, mRadius);
    mEndAngle = mStartAngle;
    RemoveTemporarySegments();
    mCentrePlaced = false;
    // mClickMode is read here to choose how the sweep will end, so it may be cleared only
    // afterwards.
    if (mClickMode)
        mSweepingByClicks = true;
    else
        mSweepingByDrag = true;
    mClickMode = false;
}

void EOpArc::SweepRubberBand(NevraEventInfo &event)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    copy3(event.viewpoint_point, mCurrentViewpoint);
    copy3(event.window_point, mCurrentWindow);
    // The last arc is emptied before the snap runs. It also has to go now because no new arc is
    // drawn when the three points turn out to lie on one line.
    if (mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        if (TolvarUtils::SegmentExists(kTemporary))
            manager->TC_Flush_Contents(kTemporary, "everything");
        manager->TC_Close_Segment();
    }
    copy3(event.window_point, mEndWindow);
    if (UpdateSnap(false))
        ConvertViewPoint(view, "viewpoint", mCurrentViewpoint, "outer window", mEndWindow);
    OnCentrePlane(mCurrentViewpoint, mEnd);

    // The pointer projected onto the circle, at the centre's depth.
    float const d[2] = {mEnd[0] - mCentre[0], mEnd[1] - mCentre[1]};
    float const length = std::hypot(d[0], d[1]);
    // A pointer exactly on the centre has no direction, and the division below would be by zero.
    if (length == 0) {
        copy3(mCentre, mEnd);
    } else {
        // The offset is scaled to the radius: with the centre at the origin and radius 2, a
        // pointer at (3, 4) has length 5 and lands on (1.2, 1.6).
        mEnd[0] = mCentre[0] + d[0] * mRadius / length;
        mEnd[1] = mCentre[1] + d[1] * mRadius / length;
        mEnd[2] = mCentre[2];
    }

    float middle[3] = {0, 0, mStart[2]};
    if (mRadius != 0) {
        float const theta = AngleOf(mEnd, mCentre, mRadius);
        float const s = mStartAngle;
        float const e = mEndAngle;
        // The angles alone cannot say which way round the arc goes, so the direction is chosen at
        // the first move off the start angle and then kept. It changes only when the sweep is seen
        // to pass back over its start, by comparing the new angle with the last one, e.
        if (mDirection == 0) {
            if (theta > s)
                mDirection = 1;
            else if (theta < s)
                mDirection = 2;
        } else if (theta > s && s > e && theta - e < kPi) {
            // The end was just below the start and is now just above it: s = 1.0, e = 0.9, theta =
            // 1.1. A jump of pi or more, such as e = 0.1 to theta = 6.2, is a wrap through 0 and
            // leaves the direction alone.
            mDirection = 1;
        } else if (e > 1.5f * kPi && theta < 0.5f * kPi && theta < s && mDirection == 1) {
            // The sweep passed 2 pi going on in its direction.
        } else if (s < e && (theta < s || theta - e > kPi)) {
            // The end went back over the start, as from e = 1.1 to theta = 0.9 with s = 1.0, or
            // over the start and 0 together, as from e = 0.2 to theta = 6.2 with s = 0.1. The
            // empty branch before this one must stay first, or a forward sweep past 2 pi would be
            // turned round here.
            mDirection = 2;
        }
        float const half = (s + theta) / 2;
        // Stored only after the tests above, which need the angle of the previous move.
        mEndAngle = theta;
        // The plain mean lies on the arc when the sweep did not pass 0; otherwise the opposite
        // point does. In direction 1 with s = 1 and theta = 0.2 the mean is 0.6, and the middle is
        // 0.6 + pi, about 3.74.
        if (mDirection == 1)
            PointAtAngle(theta > s ? half : half + kPi, middle);
        else if (mDirection == 2)
            PointAtAngle(theta > s ? half + kPi : half, middle);
    }

    // These world points outlive the move: Finish writes the arc from them, so it gets the arc of
    // the last sweep.
    ConvertViewPoint(view, "viewpoint", mStart, "world", mStartWorld);
    ConvertViewPoint(view, "viewpoint", middle, "world", mMiddleWorld);
    ConvertViewPoint(view, "viewpoint", mEnd, "world", mEndWorld);
    // Replaces the pointer's window point, so the radius line ends on the circle and not under the
    // pointer.
    ConvertViewPoint(view, "world", mEndWorld, "outer window", mEndWindow);

    HPoint const a(mStartWorld[0], mStartWorld[1], mStartWorld[2]);
    HPoint const b(mMiddleWorld[0], mMiddleWorld[1], mMiddleWorld[2]);
    HPoint const c(mEndWorld[0], mEndWorld[1], mEndWorld[2]);
    if (mCommentKey != -1 && !TolvarUtils::PointsAreColinear(a, b, c)) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        manager->TC_Open_Segment(kTemporary);
        manager->TC_Flush_Contents(".", "everything");
        set_temporary_look(manager, kCommentHeuristics);
        manager->TC_Insert_Circular_Arc(mStartWorld, mMiddleWorld, mEndWorld);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }

    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kTemporary);
    manager->TC_Flush_Geometry(".");
    manager->TC_Insert_Line(mCentreWindow[0], mCentreWindow[1], mCentreWindow[2], mEndWindow[0], mEndWindow[1],
                            mEndWindow[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

// Uses the world points of the last SweepRubberBand and does not read the pointer itself, so the
// sweep has to be up to date before this is called.
void EOpArc::Finish()
{
    RemoveTemporarySegments();
    ITolvarManager *manager = Manager();
    if (manager && mCommentKey != -1) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        CreateMarkupSegment();
        CloseCurrentSegment();
        manager->TC_Close_Segment();
        // The item is made first, so that a degenerate arc leaves it empty.
        HPoint const a(mStartWorld[0], mStartWorld[1], mStartWorld[2]);
        HPoint const b(mMiddleWorld[0], mMiddleWorld[1], mMiddleWorld[2]);
        HPoint const c(mEndWorld[0], mEndWorld[1], mEndWorld[2]);
        if (!TolvarUtils::PointsAreColinear(a, b, c)) {
            ECmdInsertArc command(GetDocument(), mMarkupKey, mStartWorld, mMiddleWorld, mEndWorld, true);
            RunCommand(command);
        }
    }
    mDirection = 0;
    mSweepingByClicks = false;
    mCentrePlaced = false;
    EndMarkup(true);
}

// Each segment is tested for before it is deleted, so this can be called at any stage, whichever
// of the three exist. FixRadius, Finish and the destructor all rely on that.
void EOpArc::RemoveTemporarySegments()
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    // The window-space segment holds only temporary shapes: all of its
    // geometry goes (its own attributes stay).
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Flush_Geometry("...");
    if (TolvarUtils::SegmentExists(kTemporary))
        manager->TC_Delete_Segment(kTemporary);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    if (TolvarUtils::SegmentExists(kTemporary))
        manager->TC_Delete_Segment(kTemporary);
    manager->TC_Close_Segment();
    // The key is checked for validity as well as for being set, since the segment is about to be
    // opened by that key.
    if (mCommentKey != -1 && TolvarUtils::IsValidSegmentKey(mCommentKey)) {
        manager->TC_Open_Segment_By_Key(mCommentKey);
        if (TolvarUtils::SegmentExists(kTemporary))
            manager->TC_Delete_Segment(kTemporary);
        manager->TC_Close_Segment();
    }
    view->Update();
}
