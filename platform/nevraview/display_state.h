/*
 * display_state.h - what a view shows beyond its camera that a saved view
 * brings back: the display-state manager with its queue of display changes
 * (a camera move, or a change another library queues), the look of an
 * assembly's components from their records, the layers of a drawing, and
 * the overlays (mesh, table, title) a document may carry.
 *
 * Components are the segments at any depth below the view's configuration
 * whose names contain "assem"; a component is named by its segment's last
 * name. What a component looks like by default comes from its own user
 * options "defaultvisibility", "defaulttransmission" and "defaultcolor"
 * (docs/document-layout.md, version 2). A record (display_records.h) is
 * the user options of a segment "comp%d" of a comment.
 *
 * Layers are the segments directly below the segment "layers" of the
 * view's container (the current sheet of a drawing), in their order; a
 * layer's name is its user option "layername" (any text) or, without one,
 * its segment's name; a layer is hidden when its segment sets visibility
 * "everything=off", shown when its segment sets no visibility.
 *
 * Our documents carry no overlays: ThirdPartyUtils finds none, so nothing
 * is there to toggle.
 *
 * Everything goes through the calling thread's graphics manager (nothing
 * changes on a thread without one) and runs on the viewer's GUI thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/display_records.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "tolvar.h"

class TolvarView;

/* One change of a view's display, queued on its display-state manager and
 * played by ExecuteDisplayStateChanges. start and end are the fraction of
 * the playback time the change starts and ends at (0 and 1: the whole
 * run); segment is the segment the change works on (-1: none); type is the
 * kind of change.
 *
 * A change is played at once (Play), or, in a timed playback (see
 * NevraDisplayStateMgr), brought to each step's fraction of the playback
 * (PlayAt). */
class PLATFORM_EXPORT NevraDisplayChange {
public:
    enum { kMoveCamera = 1, kSection = 2 };

    NevraDisplayChange(float start, float end, TC_Key segment, int type)
        : mStart(start), mEnd(end), mSegment(segment), mType(type)
    {
    }
    NevraDisplayChange(const NevraDisplayChange &) = delete;
    NevraDisplayChange &operator=(const NevraDisplayChange &) = delete;
    virtual ~NevraDisplayChange() = default;

    /* Carries the change out on view; fire_events says whether the view
     * tells its listeners (as a user's change would). */
    virtual void Play(TolvarView *view, bool fire_events) = 0;
    /* Whether the change runs over a span of the playback time, so that a
     * timed playback shows it step by step; the base's change is made in
     * one go. */
    virtual bool IsTimed() const { return false; }
    /* Brings the change to fraction (0 to 1) of a timed playback. The base
     * plays the whole change the first time fraction reaches its start. */
    virtual void PlayAt(TolvarView *view, bool fire_events, float fraction)
    {
        if (mPlayedAt || fraction < mStart)
            return;
        mPlayedAt = true;
        Play(view, fire_events);
    }

    float GetStart() const { return mStart; }
    float GetEnd() const { return mEnd; }
    TC_Key GetSegment() const { return mSegment; }
    int GetType() const { return mType; }

private:
    float mStart, mEnd;
    TC_Key mSegment;
    int mType;
    bool mPlayedAt = false;
};

/* Moves the view's camera from one camera to another. The move is made at
 * once: the view's SetCamera with the target camera; with events fired,
 * the view then announces the camera change (HBaseView signal 2). */
class PLATFORM_EXPORT EBhvrMoveCamera : public NevraDisplayChange {
public:
    /* smooth asks for a smooth move, which the immediate move has no use
     * for; it is kept for whoever reads the change. */
    EBhvrMoveCamera(float start, float end, TC_Key scene, TolvarCamera const &from, TolvarCamera const &to,
                    bool smooth)
        : NevraDisplayChange(start, end, scene, kMoveCamera), mFrom(from), mTo(to), mSmooth(smooth)
    {
    }
    void Play(TolvarView *view, bool fire_events) override;

    TolvarCamera const &GetFrom() const { return mFrom; }
    TolvarCamera const &GetTo() const { return mTo; }
    bool GetSmooth() const { return mSmooth; }

private:
    TolvarCamera mFrom, mTo;
    bool mSmooth;
};

/* The display state of one view; the view owns it. */
class PLATFORM_EXPORT NevraDisplayStateMgr {
public:
    explicit NevraDisplayStateMgr(TolvarView *view) : mView(view) {}
    NevraDisplayStateMgr(const NevraDisplayStateMgr &) = delete;
    NevraDisplayStateMgr &operator=(const NevraDisplayStateMgr &) = delete;
    virtual ~NevraDisplayStateMgr() = default;

    /* Whether played changes tell the view's listeners; set until
     * changed. */
    void SetFireEvents(bool fire) { mFireEvents = fire; }
    bool GetFireEvents() const { return mFireEvents; }
    /* How long a playback of the queued changes lasts, in seconds; 0 until
     * set. */
    void SetTotalPlayBackTime(float seconds) { mTotalTime = seconds; }
    float GetTotalPlayBackTime() const { return mTotalTime; }

    /* Applies the component records of the comment: for each subsegment
     * "comp%d" of comment, the record in its user options is read
     * (ParseComponentRecord) and, when whole, applied to the component
     * named by its "path" below the view's configuration: visibility,
     * transmission, face colour, modelling matrix (a translation or the 16
     * elements), and the options "displaymode", "edgesinshaded",
     * "texname", "texangle" and "texscale" set on the component as given.
     * A damaged record, or one naming no component, changes nothing. With
     * restore_defaults, every component not named by a damaged record
     * first gets its default visibility and transmission back, its
     * default colour when it declares one, and loses its modelling matrix
     * and its "displaymode" and "edgesinshaded" options, since a part a
     * record leaves out was at its default when the record was made. Nothing happens for key -1 or a key
     * that names no segment. */
    virtual void SetupDisplayState(TC_Key comment, bool restore_defaults);
    /* Queues change, which the manager owns from now on; null is
     * ignored. */
    virtual void AddDisplayChange(NevraDisplayChange *change);
    /* The queued changes, oldest first. */
    size_t PendingChangeCount() const { return mChanges.size(); }
    NevraDisplayChange *PendingChange(size_t index) const
    {
        return index < mChanges.size() ? mChanges[index].get() : nullptr;
    }
    /* Plays the queued changes in the order they were queued and drops
     * them; a change queued while they play waits for the next call.
     *
     * The changes are played at once, unless the view draws into a window,
     * a playback time is set and one of the changes is timed (IsTimed):
     * then they play on the animation clock (platform/clock) over the
     * playback time, each step (StepPlayback) bringing every change to the
     * fraction of the time run so far (PlayAt) and redrawing the view;
     * this call makes the first step. Event 203 goes out with 1 when the
     * changes start and with 0 when they have all been made: at once, or at
     * the end of a timed playback. A call while a timed playback runs
     * first finishes that one. */
    virtual void ExecuteDisplayStateChanges();
    /* Whether a timed playback runs. */
    bool IsPlaying() const { return !mPlaying.empty(); }
    /* One step of a timed playback at the present time of the animation
     * clock; the last step (the time has run out) makes every change whole
     * and ends the playback. Answers whether the playback still runs;
     * false, and nothing happens, when none runs. */
    bool StepPlayback();
    /* Makes every change of a running timed playback whole and ends it. */
    void FinishPlayback();
    /* What was played so far, oldest first: each change's type, segment
     * and span (kept for tests and diagnostics; the changes themselves are
     * gone once played). */
    struct PlayedChange {
        int type;
        TC_Key segment;
        float start, end;
    };
    std::vector<PlayedChange> const &GetPlayedChanges() const { return mPlayed; }

private:
    /* Brings the running playback to fraction; at 1 it ends. */
    void PlayTo(float fraction);

    TolvarView *mView;
    bool mFireEvents = true;
    float mTotalTime = 0.0f;
    std::vector<PlayedChange> mPlayed;
    std::vector<std::unique_ptr<NevraDisplayChange>> mChanges;
    /* The changes of the timed playback that runs, and its start on the
     * animation clock (seconds) and length. */
    std::vector<std::unique_ptr<NevraDisplayChange>> mPlaying;
    double mPlaybackStart = 0.0;
    float mPlaybackTime = 0.0f;
};

/* Appends the components below segment (at any depth, in the scene's
 * order, a component before the ones below it) to found; nothing for a key
 * that names no segment. */
PLATFORM_EXPORT void CollectComponents(TC_Key segment, std::vector<TC_Key> &found);

/* Applies record to the component segment of key (see
 * NevraDisplayStateMgr::SetupDisplayState); nothing for a key that names
 * no segment. */
PLATFORM_EXPORT void ApplyComponentRecord(TC_Key component, nevraview::ComponentRecord const &record);

/* One layer of a drawing. */
class PLATFORM_EXPORT NevraLayer {
public:
    NevraLayer(TC_Key segment, EString const &name, bool visible)
        : mSegment(segment), mName(name), mVisible(visible)
    {
    }
    EString const &GetName() const { return mName; }
    /* The layer's visibility as last read or set. */
    bool GetVisibility() const { return mVisible; }
    /* Sets the visibility the next DisplayLayers shows. */
    void SetVisibility(bool visible) { mVisible = visible; }
    TC_Key GetSegment() const { return mSegment; }

private:
    TC_Key mSegment;
    EString mName;
    bool mVisible;
};

/* The layers of a view's drawing. */
class PLATFORM_EXPORT NevraLayerMgr {
public:
    explicit NevraLayerMgr(TolvarView *view) : mView(view) {}
    NevraLayerMgr(const NevraLayerMgr &) = delete;
    NevraLayerMgr &operator=(const NevraLayerMgr &) = delete;

    /* The layers of the view's container read afresh from the scene, in
     * their order (empty without layers); the list and its layers stay
     * valid until the next call. */
    std::vector<NevraLayer> &GetLayers();
    /* Writes the visibility of each layer of the last GetLayers list on
     * its segment. */
    void DisplayLayers();

private:
    TolvarView *mView;
    std::vector<NevraLayer> mLayers;
};

/* The overlays a document's container may carry. */
class PLATFORM_EXPORT ThirdPartyUtils {
public:
    /* Whether the container of view carries a mesh (table, title) overlay;
     * shown (when given) receives whether it is shown. Our documents carry
     * none: false, and shown false. */
    static bool HasMesh(TolvarView *view, TC_Key container, bool *shown);
    static bool HasTable(TolvarView *view, TC_Key container, bool *shown);
    static bool HasTitle(TolvarView *view, TC_Key container, bool *shown);
};

/* Shows or hides an overlay of the view's container: overlay 0 the mesh,
 * 1 the table, 2 the title; flag 0 toggles. Executing it changes nothing
 * when the container carries no such overlay (ThirdPartyUtils), which is
 * so for all our documents. */
class PLATFORM_EXPORT ECmdToggleDisplay : public ECommand {
public:
    ECmdToggleDisplay(TolvarView *view, int overlay, int flag) : mView(view), mOverlay(overlay), mFlag(flag) {}
    void Execute() override;
    int GetOverlay() const { return mOverlay; }
    int GetFlag() const { return mFlag; }

private:
    TolvarView *mView;
    int mOverlay;
    int mFlag;
};
