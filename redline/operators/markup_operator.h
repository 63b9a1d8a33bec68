/*
 * markup_operator.h - what every interactive markup tool shares: the
 * operator that keeps the camera usable while a tool is current
 * (EOpCameraMove) and the base of the markup tools (EOpMarkup).
 *
 * EOpCameraMove is an event dispatcher whose camera handler takes the
 * middle-button drag, the keys and the wheel, so the user can turn and
 * zoom the view while a tool waits for its next point.
 *
 * EOpMarkup knows the comment that receives the markup (made by the first
 * left press when none is open), names each new item after its prefix and
 * the highest number the comment already uses, follows the pointer in
 * window, world and viewpoint coordinates, shows the snap marker, and
 * decides what a camera drag does to a drawing in progress (AbortDrawing).
 * A tool ends a finished markup with EndMarkup, which marks the model
 * changed and, when asked, leaves the tool: the operator manager then
 * deletes the operator after the event it is in has returned.
 *
 * Every graphics call goes through the calling thread's graphics manager,
 * looked up afresh at each use. GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/nevraview/event_dispatcher.h"
#include "redline/addin/viewer_event_listener.h"
#include "tolvar.h"

class ECameraMoveMouseHandler;
class ESnapHighlight;
class ITolvarManager;
class RedlineAddIn;
class TolvarView;

/* A cursor of the add-in's resource library by id (no cursor when the
 * library is missing). */
REDLINE_EXPORT EMouseCursor MarkupCursor(unsigned int id);

class REDLINE_EXPORT EOpCameraMove : public EOpEventDispatcher {
public:
    /* A dispatcher of document's events that announces itself, with the
     * camera handler as the middle button's drag handler, the key handler
     * and the wheel handler. Clears the markup selection. */
    EOpCameraMove(EDocument *document, RedlineAddIn *addin);
    ~EOpCameraMove() override;

    bool NeedsCleanState() override { return true; }
    /* Takes the viewer's own timer 65518 and no other. */
    int OnTimer(NevraEventInfo &event) override;

    RedlineAddIn *AddIn() const { return mAddIn; }

    /* The viewer's timer the tools report as handled. */
    static constexpr int32_t kViewerTimer = 65518;

private:
    RedlineAddIn *mAddIn;
    ECameraMoveMouseHandler *mCameraHandler;
};

class REDLINE_EXPORT EOpMarkup : public EOpCameraMove {
public:
    /* A tool of document that writes items named prefix<n> into comment
     * (-1: the first left press makes one). Listens for viewer event 2006
     * on the thread's event source and makes the snap marker. */
    EOpMarkup(EDocument *document, RedlineAddIn *addin, TC_Key comment, EString const &prefix);
    ~EOpMarkup() override;

    bool IsAddingGeometry() override { return mBusy; }
    /* Makes a comment recording the view when none is open; sets busy. */
    int OnLButtonDown(NevraEventInfo &event) override;
    /* Asks AbortDrawing until a tool gives up its drawing, then moves the
     * camera. */
    int OnMButtonDownAndMove(NevraEventInfo &event) override;
    /* Ends the camera drag; leaves the tool when the drawing was given up. */
    int OnMButtonUp(NevraEventInfo &event) override;
    /* Follows the pointer and shows the snap marker. */
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;

    /* Finishes a markup: busy cleared, the model marked changed (both
     * flags); with leave, ExitOperator. */
    virtual void EndMarkup(bool leave);
    /* Clears the document's operator stack and refreshes the add-in's
     * command states. The operator is deleted by the operator manager (at
     * the end of the event it is in); nothing may touch it afterwards. */
    virtual void ExitOperator();
    /* Whether a camera drag ends the drawing in progress (the tool then
     * ended it itself) and so leaves the tool on release. The base keeps
     * drawing: false. */
    virtual bool AbortDrawing() { return false; }
    /* The option handed to the view's closest-point look-up while the
     * pointer moves; false. */
    virtual bool GetSnapOption() { return false; }
    /* A save is about to write the markup (aside set) or has written it
     * (aside clear). What the tool keeps in the comment of an item it has
     * not finished (UnfinishedSegments) is moved out of the comment for
     * the save and back into it afterwards, so that a file holds finished
     * items only while the gesture goes on where it was. A second call
     * with the same value changes nothing; a segment of the same name made
     * in the comment meanwhile is kept and the one set aside deleted. */
    void SetUnfinishedAside(bool aside);

    TC_Key CommentKey() const { return mCommentKey; }
    TC_Key MarkupKey() const { return mMarkupKey; }
    EString const &MarkupName() const { return mMarkupName; }
    ESnapHighlight *SnapMarker() const { return mSnap; }

    /* Names and makes the next item of the comment, which the caller has
     * open: prefix followed by one more than the highest number that
     * follows the prefix in the name of any subsegment of the comment (1
     * when none does). The new item's segment is left open on top of the
     * comment and its key kept as the markup key. */
    void CreateMarkupSegment();
    /* Moves the current viewpoint point onto the model point nearest the
     * pointer and shows the snap marker there; true when one was found. */
    bool UpdateSnap(bool option);
    /* The pick distance of the tools in viewpoint units: five times the
     * snap marker's radius, which is set to 0.004 times the window
     * diagonal first. */
    float PickTolerance();

protected:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    TolvarView *View() const;
    /* The calling thread's graphics manager, or null. */
    static ITolvarManager *Manager();
    /* Redraws the view. */
    void UpdateView() const;
    /* Deletes the named subsegment of the view's window-space segment (a
     * rubber band or preview) when it exists. */
    void DeleteWindowSegment(char const *name) const;
    /* The subsegments of the comment that hold what the tool shows of an
     * item it has not finished: none here. */
    virtual std::vector<TC_Key> UnfinishedSegments() const { return {}; }
    /* The subsegment of the comment named name, -1 when there is none. */
    TC_Key CommentChild(char const *name) const;

    ViewerEventListener mListener;
    float mCurrentWindow[3] = {0, 0, 0};
    float mAnchorWindow[3] = {0, 0, 0};
    float mCurrentWorld[3] = {0, 0, 0};
    float mAnchorWorld[3] = {0, 0, 0};
    float mCurrentViewpoint[3] = {0, 0, 0};
    float mAnchorViewpoint[3] = {0, 0, 0};
    bool mClickMode = false;
    TC_Key mCommentKey;
    EString mPrefix;
    EString mMarkupName;
    TC_Key mMarkupKey = -1;
    bool mAbortState = false;
    bool mBusy = false;
    ESnapHighlight *mSnap = nullptr;

private:
    /* Moves what was set aside back into the comment (into_comment, when
     * the comment is still there and has no segment of the same name) or
     * deletes it, and removes the holder once it is empty. */
    void TakeAsideBack(bool into_comment);

    /* What SetUnfinishedAside moved out of the comment, until it goes
     * back. */
    std::vector<TC_Key> mAside;
};
