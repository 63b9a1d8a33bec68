/*
 * snap_highlight.h - the snap marker of the markup tools and editors.
 *
 * While a tool or an editor follows the pointer, the view looks for the
 * model point nearest to it; when there is one, a small disc is drawn there
 * (white for an ordinary point, yellow for one the view flags, a vertex in
 * this viewer) and the pointer is moved onto the point. The disc lives in
 * the segment "HIGHLIGHT_SEG" under the view's scene segment and is sized
 * from the window's diagonal in viewpoint units at every showing, so that
 * it keeps its size on the screen whatever the zoom.
 *
 * Runs on the viewer's GUI thread; every graphics call goes through the
 * calling thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"

class TolvarView;

class REDLINE_EXPORT ESnapHighlight {
public:
    /* A hidden marker for view (not owned; the marker must not outlive
     * it); its radius is 0.004 of the window diagonal. Picks nothing. */
    explicit ESnapHighlight(TolvarView *view);
    /* Deletes "HIGHLIGHT_SEG" under the scene when it exists, and asks the
     * view to update when the marker was shown. */
    ~ESnapHighlight();
    ESnapHighlight(const ESnapHighlight &) = delete;
    ESnapHighlight &operator=(const ESnapHighlight &) = delete;

    /* The distance in x and y between the window corners (-1, -1) and
     * (1, 1) converted to viewpoint coordinates: the window's diagonal in
     * viewpoint units. 0 without a view. */
    float WindowDiagonal();
    /* Draws the disc at point (viewpoint coordinates): yellow faces when
     * flag is set, white otherwise, black edges; then asks the view to
     * update. Nothing without a view. */
    void Show(float const *point, bool flag);
    /* Empties the marker's segment and asks the view to update, when the
     * marker is shown; otherwise nothing. */
    void Hide();
    /* Hides the marker, then asks the view for the model point nearest to
     * the pointer at window_point ("outer window" coordinates); when it
     * finds one, point and second_point (viewpoint coordinates, in and out;
     * they may be the same array) receive it and the marker is shown at
     * second_point. Answers whether a point was found. */
    bool SnapToClosestPoint(float const *window_point, float *point, float *second_point, bool option);

    bool IsShown() const { return mShown; }
    /* The disc's radius in viewpoint units, as of the last showing. */
    float Radius() const { return mRadius; }

private:
    TolvarView *mView;
    bool mShown = false;
    float mRadius = 0.0003f;
};
