/*
 * animation.h - the animations of a view's model and their playback:
 * behaviours, animations, the animations of each configuration, the
 * view's animation manager, the behaviour manager that plays one
 * animation, and the view's player state (NevraAnimate).
 *
 * An animation is a list of behaviours on one time line, in seconds from
 * 0. A behaviour works over a span [start, start + duration] of it: told a
 * time, it brings its target (a component, the camera ...) to the state it
 * has then. The behaviours of the viewer come from the animation files the
 * model imports; this library only keeps and times them.
 *
 * A behaviour manager plays one animation: its time runs on the animation
 * clock (platform/clock's animation_seconds, which tests replace), scaled
 * by the playback speed (negative plays backwards), from the start time it
 * was made with; the loop type says what happens at the ends: 0 it stops
 * there, 1 it starts over, 2 it turns round (back and forth). Its time is
 * read from the clock whenever asked, so that stopping reports the exact
 * time reached; Tick brings the behaviours to that time.
 *
 * Per configuration the manager also keeps whether the configuration is
 * shown exploded, whether it has animations to offer (the animation tab is
 * shown then), and its explode animation with the state that animation
 * left the model in.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class TolvarView;

/* One timed change of an animation. The base changes nothing; the kinds
 * of behaviour derive from it. */
class PLATFORM_EXPORT NevraBehavior {
public:
    /* A behaviour over [start, start + duration] seconds of its
     * animation, working on target (-1: none), of kind type. A negative
     * duration counts as 0. */
    NevraBehavior(float start, float duration, TC_Key target, int type);
    NevraBehavior(const NevraBehavior &) = delete;
    NevraBehavior &operator=(const NevraBehavior &) = delete;
    virtual ~NevraBehavior() = default;

    /* Brings the target to its state at time of the animation: before the
     * span its start state, after it its end state. The base does
     * nothing. */
    virtual void Evaluate(float time);
    /* Forgets what the last run left (the behaviour starts afresh). */
    virtual void InitToStart() {}

    float GetStart() const { return mStart; }
    float GetDuration() const { return mDuration; }
    float GetEnd() const { return mStart + mDuration; }
    TC_Key GetTarget() const { return mTarget; }
    int GetType() const { return mType; }

private:
    float mStart;
    float mDuration;
    TC_Key mTarget;
    int mType;
};

/* One animation of a configuration: a name and its behaviours. */
class PLATFORM_EXPORT NevraAnimation {
public:
    NevraAnimation() = default;
    explicit NevraAnimation(EString const &name) : mName(name) {}
    NevraAnimation(const NevraAnimation &) = delete;
    NevraAnimation &operator=(const NevraAnimation &) = delete;

    EString const &GetName() const { return mName; }

    /* Keeps behavior (the animation owns it from now on); null is
     * ignored. */
    void AddBehavior(NevraBehavior *behavior);
    size_t GetBehaviorCount() const { return mBehaviors.size(); }
    NevraBehavior *GetBehavior(size_t index) const
    {
        return index < mBehaviors.size() ? mBehaviors[index].get() : nullptr;
    }

    /* How long the animation plays, in seconds: the time set with
     * SetTotalPlayBackTime when one was set, else the end of its last
     * behaviour (0 without behaviours). */
    float GetTotalPlaybackTime() const;
    void SetTotalPlayBackTime(float seconds) { mTotalTime = seconds; }
    /* The playing time as the animation list shows it: seconds with one
     * decimal and " s" ("2.5 s"), in the C locale. */
    EString GetTotalPlaybackTimeString() const;

    /* Brings every target back to its state at time 0 (the behaviours in
     * reverse order, so that the earliest one's start state is the one
     * left on a target that several move). */
    void ResetComponentsToStartPosition();
    /* Every behaviour starts afresh (InitToStart). */
    void InitBehaviorsToStart();

    /* Whether the animation left the model in its exploded state. */
    bool IsExploded() const { return mExploded; }
    void SetExploded(bool exploded) { mExploded = exploded; }
    /* Whether the explode animation has been played: playing it is what
     * leaves the model exploded, so this is the same state. */
    bool GetExplodePlayed() const { return mExploded; }
    void SetExplodePlayed(bool played) { mExploded = played; }

private:
    EString mName;
    std::vector<std::unique_ptr<NevraBehavior>> mBehaviors;
    float mTotalTime = -1.0f;
    bool mExploded = false;
};

/* The animations of one configuration. */
class PLATFORM_EXPORT NevraConfigAnimationMgr {
public:
    /* Whether the configuration is shown exploded. */
    bool IsExploded() const { return mExploded; }
    void SetExploded(bool exploded) { mExploded = exploded; }
    /* Whether the configuration has animations to offer. */
    bool IsAvailable() const { return mAvailable; }
    void SetAvailable(bool available) { mAvailable = available; }
    /* The configuration's explode animation, or null. */
    NevraAnimation *GetExplodeAnimation() const { return mExplode.get(); }
    NevraAnimation *MakeExplodeAnimation();

    /* Keeps animation after the others (owned from now on); null is
     * ignored. */
    void AddAnimation(NevraAnimation *animation);
    /* The names of the animations, in the order they were added. */
    std::vector<EString> GetAnimationNames() const;
    /* The first animation named name (exactly), or null. The names are
     * kept in a hash table, so a look-up compares name with the few
     * animations whose names hash alike, however many there are: an
     * imported file may bring a hundred thousand animations, each read
     * checked against those read before it. */
    NevraAnimation *FindAnimation(EString const &name) const;
    /* How many names the look-ups by name have compared so far: the
     * measure of their work. */
    uint64_t GetNamesCompared() const { return mNamesCompared; }
    size_t GetAnimationCount() const { return mAnimations.size(); }
    NevraAnimation *GetAnimation(size_t index) const
    {
        return index < mAnimations.size() ? mAnimations[index].get() : nullptr;
    }

private:
    bool mExploded = false;
    bool mAvailable = false;
    std::unique_ptr<NevraAnimation> mExplode;
    std::vector<std::unique_ptr<NevraAnimation>> mAnimations;
    /* The first animation of each name, by the hash of its name (names
     * that hash alike share a hash). */
    std::unordered_multimap<size_t, NevraAnimation *> mByName;
    mutable uint64_t mNamesCompared = 0;

    /* The first animation named name among those of hash, or null. */
    NevraAnimation *Lookup(size_t hash, EString const &name) const;
};

class NevraBehaviorManager;

/* The animations of a view's model, per configuration segment. */
class PLATFORM_EXPORT NevraAnimationMgr {
public:
    /* The animations of view's model (a view makes its own); without a
     * view the manager holds only what it is given. */
    explicit NevraAnimationMgr(TolvarView *view = nullptr) : mView(view) {}

    /* The animations of configuration config, or null when it has none. */
    NevraConfigAnimationMgr *GetConfigAnimationMgr(TC_Key config) const;
    /* The animations of configuration config, made when missing. */
    NevraConfigAnimationMgr *MakeConfigAnimationMgr(TC_Key config);

    /* Reads the animations of the view's model that it does not hold yet
     * (animation_scene.h), then marks each configuration available
     * exactly when it holds an animation (after an import). */
    void LoadAnimations();
    /* Each configuration shows exploded exactly when it has an explode
     * animation that has been played (after an import, or once an explode
     * was played or built). */
    void UpdateExplodedState();
    /* Gives manager the animation name of configuration config; false
     * (manager unchanged) when there is no such animation or manager is
     * null. */
    bool LoadBehaviorManager(TC_Key config, EString const &name, NevraBehaviorManager *manager) const;

    /* The animation the user chose last (empty until set). */
    EString const &GetLastAnimationName() const { return mLastName; }
    void SetLastAnimationName(EString const &name) { mLastName = name; }

private:
    TolvarView *mView = nullptr;
    std::map<TC_Key, std::unique_ptr<NevraConfigAnimationMgr>> mConfigs;
    EString mLastName;
};

/* Plays one animation of a view (see the banner). */
class PLATFORM_EXPORT NevraBehaviorManager {
public:
    enum LoopType { kOnce = 0, kLoop = 1, kBackAndForth = 2 };

    /* A new manager for view (the caller owns it until it hands it to the
     * view with TolvarView::SetAnimationBhvrManager): reverse plays the
     * animation from its end to its start, paused keeps it from running
     * when started (until Play), redraw updates the view at every Tick;
     * loop_type is a LoopType (others count as kOnce); start_time is the
     * time of the animation it starts at. reserved is the viewer's and
     * unused. Null for a null view. */
    static NevraBehaviorManager *CreateBehaviorManager(TolvarView *view, bool reverse, bool paused, bool redraw,
                                                       int loop_type, float start_time, void *reserved);
    NevraBehaviorManager(const NevraBehaviorManager &) = delete;
    NevraBehaviorManager &operator=(const NevraBehaviorManager &) = delete;
    /* A manager that goes while it plays ends its animation: event 203
     * with 0 is sent as Stop sends it. */
    virtual ~NevraBehaviorManager();

    /* The animation to play (not owned; it must outlive the manager). */
    void SetAnimation(NevraAnimation *animation) { mAnimation = animation; }
    NevraAnimation *GetAnimation() const { return mAnimation; }

    /* Starts (or resumes) playing from the current time, unless made
     * paused and never played. Start is what the view calls when it is
     * given the manager; Play runs it whatever the paused flag said. */
    void Start();
    void Play();
    /* Stops playing and answers the time reached (the time it holds
     * afterwards). */
    float Stop();
    /* Back to time 0 (the end when reverse), stopped; the behaviours
     * start afresh and the targets are brought to that time. */
    void Reset();
    /* Brings the behaviours to the current time; answers whether the
     * animation still plays (a once-through run that reached its end
     * stops there). */
    bool Tick();

    bool IsPlaying() const { return mPlaying; }
    /* The animation's time now: while playing, the time it started from
     * plus the clock's seconds since then times the speed, bent by the
     * loop type into [0, total]. */
    float GetCurrentTime() const;

    /* Keeps behavior beside the animation's own (the manager owns it and
     * brings it to the same times as them); null is ignored. */
    void AddBehavior(NevraBehavior *behavior);
    size_t GetBehaviorCount() const { return mBehaviors.size(); }
    NevraBehavior *GetBehavior(size_t index) const
    {
        return index < mBehaviors.size() ? mBehaviors[index].get() : nullptr;
    }
    /* How long this manager plays its animation, in seconds: the time set
     * here when one was set (negative: none), else the animation's own
     * (NevraAnimation::GetTotalPlaybackTime), 0 without an animation. */
    void SetTotalPlayBackTime(float seconds) { mTotalTime = seconds; }
    float GetTotalPlaybackTime() const { return Total(); }

    int GetLoopType() const { return mLoopType; }
    void SetLoopType(int loop_type);
    float GetPlaybackSpeed() const { return mSpeed; }
    /* Changes the speed from now on; the time reached so far stays. */
    void SetPlaybackSpeed(float speed);
    TolvarView *GetView() const { return mView; }
    bool IsReverse() const { return mReverse; }

private:
    NevraBehaviorManager(TolvarView *view, bool reverse, bool paused, bool redraw, int loop_type, float start_time);
    /* The unbent time line position now. */
    double RawTime() const;
    float Bend(double raw) const;
    float Total() const
    {
        if (mTotalTime >= 0.0f)
            return mTotalTime;
        return mAnimation ? mAnimation->GetTotalPlaybackTime() : 0.0f;
    }
    /* Brings the animation's behaviours and the manager's own to time. */
    void Evaluate(float time);

    TolvarView *mView;
    NevraAnimation *mAnimation = nullptr;
    bool mReverse;
    bool mPaused;
    bool mRedraw;
    int mLoopType;
    float mSpeed = 1.0f;
    bool mPlaying = false;
    /* The raw time at mOrigin (seconds of the animation clock). */
    double mBase;
    double mOrigin = 0.0;
    float mTotalTime = -1.0f;
    std::vector<std::unique_ptr<NevraBehavior>> mBehaviors;
};

/* The view's player: whether an animation of its current configuration
 * can be played. */
class PLATFORM_EXPORT NevraAnimate {
public:
    explicit NevraAnimate(TolvarView *view) : mView(view) {}
    /* The number of animations of the view's current configuration that
     * hold a behaviour (0: nothing can play; also without animations). */
    int GetAnimationValue() const;
    bool CanPlay() const { return GetAnimationValue() != 0; }

private:
    TolvarView *mView;
};
