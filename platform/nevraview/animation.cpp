/*
 * animation.cpp - behaviours, animations, the per-configuration animation
 * managers, the behaviour manager's timing over the animation clock and
 * the view's player state.
 */
#include "platform/nevraview/animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/nevraview/animation_scene.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"

// Holds timed behaviours in animations, finds animations by configuration and name, and plays one
// of them against the animation clock. Scene reading fills the per-configuration managers,
// LoadBehaviorManager lends a found animation to a behaviour manager, and Tick then passes it the
// time to show. Playing time is not stored as it runs: it is worked out from a base, a clock
// origin and the speed, then bent by the loop type. Whatever changes the speed or loop type while
// playing must therefore move base and origin together. Starting and stopping are announced to the
// view's document.
NevraBehavior::NevraBehavior(float start, float duration, TC_Key target, int type)
    : mStart(start), mDuration(duration > 0.0f ? duration : 0.0f), mTarget(target), mType(type)
{
}

void NevraBehavior::Evaluate(float) {}

void NevraAnimation::AddBehavior(NevraBehavior *behavior)
{
    // Scene reading passes on null for a component frame that has no usable target or steps, so
    // such frames drop out here.
    if (behavior)
        mBehaviors.emplace_back(behavior);
}

float NevraAnimation::GetTotalPlaybackTime() const
{
    if (mTotalTime >= 0.0f)
        return mTotalTime;
    // Behaviours need not be in order of time, so each end is compared: spans 0 to 3 and 1 to 2
    // give 3. Starting from 0 keeps the result from being negative.
    float end = 0.0f;
    for (auto const &behavior : mBehaviors)
        end = std::max(end, behavior->GetEnd());
    return end;
}

EString NevraAnimation::GetTotalPlaybackTimeString() const
{
    // Formatted by hand rather than through printf so that the decimal
    // point is the C locale's whatever locale the viewer runs in.
    long const tenths = std::lround(static_cast<double>(GetTotalPlaybackTime()) * 10.0);
    char text[48];
    std::snprintf(text, sizeof text, "%ld.%ld s", tenths / 10, tenths % 10);
    return EString(text);
}

void NevraAnimation::ResetComponentsToStartPosition()
{
    for (auto behavior = mBehaviors.rbegin(); behavior != mBehaviors.rend(); ++behavior)
        (*behavior)->Evaluate(0.0f);
}

void NevraAnimation::InitBehaviorsToStart()
{
    for (auto const &behavior : mBehaviors)
        behavior->InitToStart();
}

NevraAnimation *NevraConfigAnimationMgr::MakeExplodeAnimation()
{
    // The explode animation is kept apart from the list, so neither the count nor a look-up by
    // name includes it.
    if (!mExplode)
        mExplode = std::make_unique<NevraAnimation>();
    return mExplode.get();
}

namespace {

/* The hash of an animation's name, over its text as UTF-8. */
size_t name_hash(EString const &name)
{
    // A null text hashes as the empty one, since a string_view must not be built from a null
    // pointer.
    char const *text = name.GetAsUTF8();
    return std::hash<std::string_view>()(text ? std::string_view(text) : std::string_view());
}

} // namespace

void NevraConfigAnimationMgr::AddAnimation(NevraAnimation *animation)
{
    if (!animation)
        return;
    // The list owns the animation while the name table holds a bare pointer. That pointer stays
    // good when the list grows, because only the owning pointers move.
    mAnimations.emplace_back(animation);
    // Only the first of a name is found by it.
    size_t const hash = name_hash(animation->GetName());
    if (!Lookup(hash, animation->GetName()))
        mByName.emplace(hash, animation);
}

std::vector<EString> NevraConfigAnimationMgr::GetAnimationNames() const
{
    std::vector<EString> names;
    names.reserve(mAnimations.size());
    for (auto const &animation : mAnimations)
        names.push_back(animation->GetName());
    return names;
}

NevraAnimation *NevraConfigAnimationMgr::Lookup(size_t hash, EString const &name) const
{
    // Different names can share a hash, so the full comparison below decides.
    auto const [first, last] = mByName.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        ++mNamesCompared;
        if (it->second->GetName().Compare(name) == 0)
            return it->second;
    }
    return nullptr;
}

NevraAnimation *NevraConfigAnimationMgr::FindAnimation(EString const &name) const
{
    return Lookup(name_hash(name), name);
}

NevraConfigAnimationMgr *NevraAnimationMgr::GetConfigAnimationMgr(TC_Key config) const
{
    auto found = mConfigs.find(config);
    return found == mConfigs.end() ? nullptr : found->second.get();
}

NevraConfigAnimationMgr *NevraAnimationMgr::MakeConfigAnimationMgr(TC_Key config)
{
    // Indexing the map inserts an empty slot for a new key, which is filled at once so that other
    // methods never meet a null manager.
    std::unique_ptr<NevraConfigAnimationMgr> &slot = mConfigs[config];
    if (!slot)
        slot = std::make_unique<NevraConfigAnimationMgr>();
    return slot.get();
}

void NevraAnimationMgr::LoadAnimations()
{
    if (mView)
        ReadSceneAnimations(mView, *this);
    // This must follow the reading, which can also make a configuration manager that ends up with
    // no animations.
    for (auto &config : mConfigs)
        config.second->SetAvailable(config.second->GetAnimationCount() > 0);
}

void NevraAnimationMgr::UpdateExplodedState()
{
    for (auto &config : mConfigs) {
        NevraAnimation const *explode = config.second->GetExplodeAnimation();
        config.second->SetExploded(explode != nullptr && explode->GetExplodePlayed());
    }
}

bool NevraAnimationMgr::LoadBehaviorManager(TC_Key config, EString const &name,
                                            NevraBehaviorManager *manager) const
{
    NevraConfigAnimationMgr *animations = GetConfigAnimationMgr(config);
    NevraAnimation *animation = animations ? animations->FindAnimation(name) : nullptr;
    if (!animation || !manager)
        return false;
    // Only the animation is exchanged; the manager's time and playing state stay as they were.
    manager->SetAnimation(animation);
    return true;
}

/* ---- the behaviour manager ---- */

NevraBehaviorManager *NevraBehaviorManager::CreateBehaviorManager(TolvarView *view, bool reverse, bool paused,
                                                                   bool redraw, int loop_type, float start_time,
                                                                   void *)
{
    if (!view)
        return nullptr;
    return new NevraBehaviorManager(view, reverse, paused, redraw, loop_type, start_time);
}

NevraBehaviorManager::NevraBehaviorManager(TolvarView *view, bool reverse, bool paused, bool redraw, int loop_type,
                                           float start_time)
    : mView(view), mReverse(reverse), mPaused(paused), mRedraw(redraw), mLoopType(kOnce), mBase(start_time)
{
    // Nothing plays yet, so this only checks the value: 7, for instance, becomes kOnce.
    SetLoopType(loop_type);
}

void NevraBehaviorManager::SetLoopType(int loop_type)
{
    if (mPlaying) {
        // The time reached stays: the new bend starts from it.
        mBase = GetCurrentTime();
        mOrigin = platform::animation_seconds();
    }
    mLoopType = loop_type == kLoop || loop_type == kBackAndForth ? loop_type : kOnce;
}

double NevraBehaviorManager::RawTime() const
{
    if (!mPlaying)
        return mBase;
    // From base 1, two clock seconds at speed 1.5 give 4; a negative speed can take the result
    // below 0.
    return mBase + (platform::animation_seconds() - mOrigin) * static_cast<double>(mSpeed);
}

float NevraBehaviorManager::Bend(double raw) const
{
    double const total = Total();
    // A zero total would make fmod below answer NaN.
    if (total <= 0.0)
        return 0.0f;
    switch (mLoopType) {
    case kLoop: {
        // fmod keeps the sign of raw, hence the correction: with a total of 4, -1 becomes 3.
        double position = std::fmod(raw, total);
        if (position < 0.0)
            position += total;
        return static_cast<float>(position);
    }
    case kBackAndForth: {
        // One period is there and back. With a total of 4, raw 5 lies on the way back and gives 3,
        // and raw -1 becomes 7 and gives 1.
        double position = std::fmod(raw, 2.0 * total);
        if (position < 0.0)
            position += 2.0 * total;
        return static_cast<float>(position <= total ? position : 2.0 * total - position);
    }
    default:
        return static_cast<float>(std::clamp(raw, 0.0, total));
    }
}

float NevraBehaviorManager::GetCurrentTime() const { return Bend(RawTime()); }

void NevraBehaviorManager::Start()
{
    if (!mPaused)
        Play();
}

namespace {

/* Event 203 for the document of view: 1 when its animation starts
 * playing, 0 when it stops. */
void announce_playing(TolvarView *view, void *source, bool playing)
{
    EApplication *application = EApplication::GetApplication();
    EDocument *document = application && view ? application->FindDocumentOfView(view) : nullptr;
    nevraview::SendDocumentFlag(&nevraview::kEventViewAnimation, document, source, playing ? 1 : 0);
}

} // namespace

NevraBehaviorManager::~NevraBehaviorManager()
{
    // The view drops its manager while it plays when another takes its
    // place or the view goes: whoever waits for the end hears it.
    if (mPlaying)
        announce_playing(mView, this, false);
}

void NevraBehaviorManager::Play()
{
    mPaused = false;
    if (mPlaying)
        return;
    // Bends the start time into range, so the animation or a total time must be set before this:
    // with a total of 0 the start time becomes 0.
    mBase = GetCurrentTime();
    mOrigin = platform::animation_seconds();
    mPlaying = true;
    announce_playing(mView, this, true);
}

float NevraBehaviorManager::Stop()
{
    // Read while still playing, because afterwards RawTime answers only the base. A second Stop
    // answers the same time and sends no event.
    float const reached = GetCurrentTime();
    mBase = reached;
    if (mPlaying) {
        mPlaying = false;
        announce_playing(mView, this, false);
    }
    return reached;
}

void NevraBehaviorManager::SetPlaybackSpeed(float speed)
{
    if (mPlaying) {
        // Takes the raw time, not the bent one, so a back-and-forth run keeps its direction: with
        // a total of 4, raw 5 stays on the way back.
        mBase = RawTime();
        mOrigin = platform::animation_seconds();
    }
    mSpeed = speed;
}

void NevraBehaviorManager::AddBehavior(NevraBehavior *behavior)
{
    if (behavior)
        mBehaviors.emplace_back(behavior);
}

void NevraBehaviorManager::Evaluate(float time)
{
    // The animation's behaviours go first, so the manager's own have the last word on a target
    // both change.
    if (mAnimation) {
        for (size_t i = 0; i < mAnimation->GetBehaviorCount(); ++i)
            mAnimation->GetBehavior(i)->Evaluate(time);
    }
    for (auto const &behavior : mBehaviors)
        behavior->Evaluate(time);
}

void NevraBehaviorManager::Reset()
{
    if (mPlaying) {
        mPlaying = false;
        announce_playing(mView, this, false);
    }
    mBase = 0.0;
    if (!mAnimation && mBehaviors.empty())
        return;
    if (mAnimation)
        mAnimation->InitBehaviorsToStart();
    for (auto const &behavior : mBehaviors)
        behavior->InitToStart();
    // Comes after InitToStart, so that the behaviours take up this position afresh. The base stays
    // 0 even in reverse, since only the time handed to them is mirrored.
    Evaluate(mReverse ? Total() : 0.0f);
}

bool NevraBehaviorManager::Tick()
{
    // The clock is read once, so the position shown and the test for the end agree.
    double const raw = RawTime();
    float const played = Bend(raw);
    if (mAnimation || !mBehaviors.empty())
        Evaluate(mReverse ? Total() - played : played);
    // Tested on the raw time, against the end the speed runs towards; at speed 0 no end is
    // reached.
    bool const at_end = mSpeed > 0.0f ? raw >= Total() : mSpeed < 0.0f && raw <= 0.0;
    if (mPlaying && mLoopType == kOnce && at_end) {
        // The final state has been applied above, and the base keeps the clamped time: raw 4.2 of
        // 4 is held as 4.
        mBase = played;
        mPlaying = false;
        announce_playing(mView, this, false);
    }
    if (mRedraw && mView)
        mView->Update();
    return mPlaying;
}

/* ---- the view's player ---- */

int NevraAnimate::GetAnimationValue() const
{
    NevraAnimationMgr *animations = mView ? mView->GetAnimationMgr() : nullptr;
    NevraConfigAnimationMgr *config = animations ? animations->GetConfigAnimationMgr(mView->GetCurrentConfigKey(0))
                                                 : nullptr;
    if (!config)
        return 0;
    int playable = 0;
    // Each comparison adds 1 or 0, so an animation left without behaviours is not counted.
    for (size_t i = 0; i < config->GetAnimationCount(); ++i)
        playable += config->GetAnimation(i)->GetBehaviorCount() > 0;
    return playable;
}
