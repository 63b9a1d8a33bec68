/*
 * behaviors.cpp - the component move and the zoom to fit.
 */
#include "platform/nevraview/behaviors.h"

#include <algorithm>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/documents.h"
#include "platform/thread/thread.h"

namespace {

// Carries out a component move and a camera fit, each either played at once or brought to a given
// time. The move keeps in mDone the fraction of its translation already applied; its callers work
// out the fraction wanted and hand MoveBy the difference, so times may come in any order. The fit
// computes no camera itself and calls ZoomToFit on a view. The segment check here makes MoveBy
// skip a key that is -1 or names something other than a segment.
bool is_segment(ITolvarManager *m, TC_Key key)
{
    if (!m || key == -1)
        return false;
    EString type;
    m->TC_Show_Key_Type(key, type);
    return type.CompareNoCase(EString("segment")) == 0;
}

} // namespace

EBhvrMoveComponent::EBhvrMoveComponent(float start, float duration, TC_Key component, float const matrix[16],
                                       TolvarView *view)
    : NevraDisplayChange(start, start + duration, component, kType),
      NevraBehavior(start, duration, component, kType), mView(view)
{
    // Without a matrix this fills in the identity (elements 0, 5, 10 and 15 are 1), whose
    // translation is zero, so the move leaves the component in place.
    for (int i = 0; i < 16; ++i)
        mMatrix[i] = matrix ? matrix[i] : (i % 5 == 0 ? 1.0f : 0.0f);
}

void EBhvrMoveComponent::MoveBy(float fraction)
{
    if (fraction == 0.0f)
        return;
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TC_Key const component = GetComponent();
    if (!is_segment(manager, component))
        return;
    manager->TC_Open_Segment_By_Key(component);
    manager->TC_Translate_Object(mMatrix[12] * fraction, mMatrix[13] * fraction, mMatrix[14] * fraction);
    manager->TC_Close_Segment();
    // Counted only once the translation has been issued: after an early return mDone is unchanged,
    // and a later call still applies the whole difference.
    mDone += fraction;
}

void EBhvrMoveComponent::Play(TolvarView *, bool)
{
    // Applies just what is left: after an evaluation at 0.25 this adds 0.75, and a second Play
    // adds nothing.
    MoveBy(1.0f - mDone);
}

void EBhvrMoveComponent::PlayAt(TolvarView *, bool, float fraction)
{
    Evaluate(fraction);
}

void EBhvrMoveComponent::Evaluate(float time)
{
    float const start = NevraBehavior::GetStart();
    float const duration = NevraBehavior::GetDuration();
    float fraction;
    if (time <= start)
        fraction = 0.0f;
    else if (duration <= 0.0f || time >= start + duration)
        fraction = 1.0f;
    else
        fraction = (time - start) / duration;
    // With start 2 and duration 4, time 3 gives 0.25 and time 5 gives 0.75, so the second call
    // moves by 0.5; going back to time 3 moves by -0.5.
    MoveBy(fraction - mDone);
}

EBhvrZoomToFit::EBhvrZoomToFit(TolvarView *view, float start, float duration, TC_Key segment, bool flag1,
                               bool flag2, bool flag3, bool flag4, bool flag5)
    : NevraDisplayChange(start, start + std::max(duration, 0.0f), segment, kType),
      NevraBehavior(start, duration, segment, kType), mView(view), mFlags{flag1, flag2, flag3, flag4, flag5}
{
}

void EBhvrZoomToFit::Play(TolvarView *view, bool)
{
    // The view passed in wins; the one given at construction is the fallback.
    TolvarView *target = view ? view : mView;
    if (!target)
        return;
    ++mFits;
    target->ZoomToFit();
}

void EBhvrZoomToFit::PlayAt(TolvarView *view, bool fire_events, float fraction)
{
    if (fraction >= NevraDisplayChange::GetStart())
        Play(view, fire_events);
}

void EBhvrZoomToFit::Evaluate(float time)
{
    // Fitted at every step from the start on, after the behaviours that
    // move components in the same playback: the camera follows them and
    // ends fitted to where they end, not to where they were at the start.
    if (time < NevraBehavior::GetStart())
        return;
    mFitted = true;
    Play(mView, false);
}
