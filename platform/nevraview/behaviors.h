/*
 * behaviors.h - two changes of a view that can be queued on its
 * display-state manager (played there at once) or added to a behaviour
 * manager (brought to the times of its animation): moving one component by
 * a translation, and fitting the camera to the scene.
 *
 * Everything here runs on the viewer's GUI thread, through its graphics
 * manager.
 */
#pragma once

#include "platform/base/export.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/display_state.h"
#include "tolvar.h"

class TolvarView;

/* Moves the component segment `component` from where it stands by the
 * translation of matrix (its elements 12 to 14; the explode's moves are
 * pure translations). Played as a display change, the whole translation is
 * appended to the segment's modelling matrix; evaluated as a behaviour, the
 * component has moved by the fraction of the translation its span has run
 * at that time (none before start, all of it from start + duration on). */
class PLATFORM_EXPORT EBhvrMoveComponent : public NevraDisplayChange, public NevraBehavior {
public:
    enum { kType = 3 };

    EBhvrMoveComponent(float start, float duration, TC_Key component, float const matrix[16], TolvarView *view);

    void Play(TolvarView *view, bool fire_events) override;
    /* A move with a duration runs over its span of a timed playback: at
     * each step the component stands where Evaluate puts it for the
     * step's fraction. */
    bool IsTimed() const override { return NevraBehavior::GetDuration() > 0.0f; }
    void PlayAt(TolvarView *view, bool fire_events, float fraction) override;
    /* The component is where the time puts it, whatever times came
     * before, so starting afresh needs nothing of its own. */
    void Evaluate(float time) override;

    /* Tells the move that its component already stands fraction of the
     * way (another move of the same translation took it there), so that
     * its time line starts from there. */
    void SetMoved(float fraction) { mDone = fraction; }

    TC_Key GetComponent() const { return NevraBehavior::GetTarget(); }
    float const *GetMatrix() const { return mMatrix; }
    TolvarView *GetView() const { return mView; }

private:
    /* Moves the component by fraction of the translation more. */
    void MoveBy(float fraction);

    float mMatrix[16];
    TolvarView *mView;
    /* The fraction of the translation the component has been given. */
    float mDone = 0.0f;
};

/* Fits view's camera to the scene (TolvarView::ZoomToFit): at once when
 * played as a display change, and at every evaluation from its start on
 * when evaluated as a behaviour, so that it ends fitted to the components
 * that move in the same playback. segment is the
 * segment the fit is for and the five flags are the viewer's; they are
 * kept for whoever reads the change. */
class PLATFORM_EXPORT EBhvrZoomToFit : public NevraDisplayChange, public NevraBehavior {
public:
    enum { kType = 4 };

    EBhvrZoomToFit(TolvarView *view, float start, float duration, TC_Key segment, bool flag1, bool flag2,
                   bool flag3, bool flag4, bool flag5);

    void Play(TolvarView *view, bool fire_events) override;
    /* In a timed playback the camera is fitted again at every step from
     * the fit's start on, so that it follows components that move in the
     * same playback and ends fitted to where they end. */
    void PlayAt(TolvarView *view, bool fire_events, float fraction) override;
    void Evaluate(float time) override;
    void InitToStart() override { mFitted = false; }

    TolvarView *GetView() const { return mView; }
    TC_Key GetSegment() const { return NevraBehavior::GetTarget(); }
    /* Flag i (0 to 4) as given; false out of range. */
    bool GetFlag(int i) const { return i >= 0 && i < 5 ? mFlags[i] : false; }
    /* How many times the camera was fitted. */
    int FitCount() const { return mFits; }

private:
    TolvarView *mView;
    bool mFlags[5];
    bool mFitted = false;
    int mFits = 0;
};
