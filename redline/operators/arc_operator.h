/*
 * arc_operator.h - the arc tool: one circular-arc markup into the open
 * comment.
 *
 * The user places the centre, then fixes the radius and the start of the
 * arc, then sweeps the arc about the centre; each stage takes either a
 * click, a move and a click, or a press, a drag and a release, and the two
 * can be mixed. While the user works, rubber bands in three temporary
 * segments named "EOpArc" (under the window-space segment, under the scene
 * and in the comment) show the radius and the arc, in front of the model.
 * The radius and the arc lie in the plane through the centre square to the
 * line of sight, whatever depth the pointer's points have. The last click
 * makes the item arc_<n> and, when the three points of the arc do not lie
 * on one line, runs the insert-arc command that writes it. One arc per
 * activation: the tool is left afterwards. A save while the arc is swept
 * writes no part of it (the comment's "EOpArc" is set aside for the save,
 * SetUnfinishedAside), and the sweep goes on after it.
 *
 * Angles about the centre K for radius r run from 0 to 2 pi, starting on
 * the side of -x and turning towards +y: the point at angle phi is
 * (K.x - r cos phi, K.y + r sin phi).
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

class REDLINE_EXPORT EOpArc : public EOpMarkup {
public:
    /* Cursor 317 of the add-in's resource library. */
    EOpArc(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Removes the temporary segments. */
    ~EOpArc() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;

    /* The angle of viewpoint point p about centre for radius, in [0, 2 pi)
     * as above. The ratio whose arcsine gives it is held to [-1, 1], so a
     * point that rounding puts a little off the circle still has one. */
    static float AngleOf(float const *p, float const *centre, float radius);

protected:
    /* The arc swept so far: the comment's "EOpArc". */
    std::vector<TC_Key> UnfinishedSegments() const override;

private:
    void TrackPointer(NevraEventInfo &event);
    /* Viewpoint point carried along the line of sight into the plane of
     * the centre, square to it: every point of the arc lies there, so a
     * radius or sweep snapped onto the model or pointed over the
     * background, or a centre on a face, makes the arc the pointer drew. */
    void OnCentrePlane(float const *point, float *out) const;
    void RadiusRubberBand(NevraEventInfo &event);
    void FixRadius(NevraEventInfo &event);
    void SweepRubberBand(NevraEventInfo &event);
    void Finish();
    void RemoveTemporarySegments();
    /* The viewpoint point at angle phi on the circle, at the start point's
     * depth. */
    void PointAtAngle(float phi, float out[3]) const;

    float mCentre[3] = {0, 0, 0};
    float mStart[3] = {0, 0, 0};
    float mEnd[3] = {0, 0, 0};
    float mCentreWindow[3] = {0, 0, 0};
    float mRadiusWindow[3] = {0, 0, 0};
    float mEndWindow[3] = {0, 0, 0};
    float mStartWorld[3] = {0, 0, 0};
    float mMiddleWorld[3] = {0, 0, 0};
    float mEndWorld[3] = {0, 0, 0};
    bool mCentrePlaced = false;
    bool mSweepingByClicks = false;
    bool mSweepingByDrag = false;
    float mRadius = 0;
    float mStartAngle = 0;
    float mEndAngle = 0;
    /* 0 undecided; 1 and 2 the two directions of the sweep. */
    int mDirection = 0;
};
