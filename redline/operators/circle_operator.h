/*
 * circle_operator.h - the circle tool: one circle markup in the plane of
 * the screen through its centre.
 *
 * The first press places the centre; a drag to the radius and its
 * release, or a click, a move and a second click, fix the radius. A rubber
 * band shows the radius ("circle" under the window-space segment) and the
 * circle ("EOpCircle" under the scene, in front of the model). The
 * finish makes the item circle_<n> and, when the last rubber band drew a
 * circle, runs the insert-arc command in its full-circle form through
 * three points of the circle. The tool is left afterwards.
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

class REDLINE_EXPORT EOpCircle : public EOpMarkup {
public:
    /* Cursor 318 of the add-in's resource library. */
    EOpCircle(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Removes the rubber band's segments. */
    ~EOpCircle() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;

private:
    /* Snaps the current viewpoint point; when it moved, window receives
     * its window point. */
    void Snapped(float window[3]);
    /* Viewpoint point carried along the line of sight into the plane of
     * the centre, square to it, where the radius is measured: a centre
     * snapped onto a face and a rim over the background make the circle
     * the pointer drew. */
    void OnCentrePlane(float const *point, float *out) const;
    void RubberBand(NevraEventInfo &event);
    void Finish(NevraEventInfo &event);

    float mCentre[3] = {0, 0, 0};
    float mRadiusPoint[3] = {0, 0, 0};
    float mCentreWindow[3] = {0, 0, 0};
    float mRadiusWindow[3] = {0, 0, 0};
    float mWorld[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    bool mCentrePlaced = false;
    bool mCircleShown = false;
};
