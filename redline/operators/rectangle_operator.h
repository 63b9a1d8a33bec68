/*
 * rectangle_operator.h - the rectangle tool: one screen-aligned rectangle
 * markup from two opposite corners.
 *
 * The corners come from a press, a drag and a release, or from a click, a
 * move and a click. A rubber band ("rectangle" under the window-space
 * segment) shows the outline; the finish places the outline in the plane
 * through the camera's target (viewpoint depth = the camera's distance to
 * its target), makes the item rectangle_<n> and runs the insert-polyline
 * command with the closed five-point outline. The tool is left afterwards.
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

class REDLINE_EXPORT EOpRectangle : public EOpMarkup {
public:
    /* Cursor 315 of the add-in's resource library. */
    EOpRectangle(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Removes the rubber band. */
    ~EOpRectangle() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;

private:
    void TrackPointer(NevraEventInfo &event);
    void RubberBand(NevraEventInfo &event);
    void Finish(NevraEventInfo &event);

    bool mCornerPlaced = false;
    float mOutline[5][3] = {};
};
