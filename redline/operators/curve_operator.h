/*
 * curve_operator.h - the curve tool: one smooth curve markup, a quadratic
 * NURBS curve over control points the user places one by one.
 *
 * The first release decides the mode: a release on the first point
 * (within the pick distance) places the points by clicks, a release away
 * from it by strokes of press, drag and release. A click on the last point
 * (by clicks) or a press away from the last stroke's end (by strokes)
 * finishes the curve; the growing curve shows in the comment's "curve"
 * subsegment. The finish makes the item curve_<n>, runs the
 * insert-polyline command in its curve form and the next release leaves
 * the tool. A camera drag, or leaving the tool otherwise, writes the curve
 * drawn so far; a save while it is drawn writes none of it (the "curve"
 * subsegment is set aside for the save, SetUnfinishedAside).
 *
 * A written curve holds at least three control points: the first point
 * twice and the last point repeated.
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

#include <vector>

class REDLINE_EXPORT EOpCurve : public EOpMarkup {
public:
    /* Cursor 319 of the add-in's resource library. */
    EOpCurve(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Writes a curve in progress. */
    ~EOpCurve() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    /* Writes a curve in progress; always true, so a camera drag leaves
     * the tool on release. */
    bool AbortDrawing() override;

    int PointCount() const { return mCount; }

protected:
    /* The curve drawn so far: the comment's "curve". */
    std::vector<TC_Key> UnfinishedSegments() const override;

private:
    /* Makes room for two points past the count. */
    void Grow();
    void StorePoint(int index, float const *point);
    void ShowCurve(int extra, bool update);
    void AddPoint(NevraEventInfo &event);
    void RubberBand(NevraEventInfo &event);
    void Finish(bool snap);

    int mCount = 0;
    int mCapacity = 0;
    std::vector<float> mPoints; // three floats per point, mCapacity points
    bool mStarted = false;
    bool mByClicks = false;
    int mDegree = 2;
    bool mFinished = false;
};
