/*
 * line_operator.h - the line tool: straight line markups, alone or in a
 * chain.
 *
 * A press, a drag and a release draw one line; a click starts a chain in
 * which every further click ends one line and starts the next at the same
 * point, until a double click ends the chain. Each line is its own item
 * line_<n>, written by the insert-line command, and marks the model
 * changed as every finished markup does (EndMarkup without leaving).
 * Unlike the other shape tools the line tool stays current after a line;
 * a middle-button camera drag leaves it on release, as does choosing
 * another tool.
 *
 * While the end point moves without a model point to snap to, it snaps to
 * the horizontal or the vertical through the start point when it is close
 * to one (SnapLineToAxis), unless the event's flags hold the right
 * button's bit; the cursor shows which snap took place.
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

/* Cursor ids of the line tool and of the line editor. */
enum : unsigned int {
    kLineCursor = 310,           // the tool's default
    kLineSnappedCursor = 423,    // the pointer snapped to a model point
    kLineHorizontalCursor = 421, // the end point snapped to the horizontal
    kLineVerticalCursor = 422,   // the end point snapped to the vertical
    kLineEditCursor = 301,       // the editor's default
    kLineEditHorizontalCursor = 424,
    kLineEditVerticalCursor = 425,
};

/* Moves end (window coordinates, in and out) onto the horizontal or the
 * vertical through start when the line from start to end is at least 0.02
 * window units long and its end lies within 0.1 of that axis (measured
 * across it). cursor receives the tool's (editor false) or the editor's
 * default cursor, or the horizontal or vertical one when the end moved.
 * Answers whether the end moved. */
REDLINE_EXPORT bool SnapLineToAxis(float const *start, float *end, EMouseCursor &cursor, bool editor);

class REDLINE_EXPORT EOpLine : public EOpMarkup {
public:
    /* Cursor 310 of the add-in's resource library. */
    EOpLine(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Drops a line in progress. */
    ~EOpLine() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDblClk(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    /* Drops the rubber band of a line in progress; always true, so a
     * camera drag leaves the tool on release. */
    bool AbortDrawing() override;

    bool IsStarted() const { return mStarted; }

private:
    /* Snaps the current viewpoint point to the model; when it moved, the
     * snapped cursor shows and the current window point follows. */
    bool SnapStep();
    void RubberBand(NevraEventInfo &event);
    void FinishLine(NevraEventInfo &event);
    /* Removes the rubber band and ends the chain. */
    void DropLine();

    bool mStarted = false;
};
