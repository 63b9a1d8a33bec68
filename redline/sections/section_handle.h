/*
 * section_handle.h - the section plane's drag handle: while a section
 * exists, hovering over its grid highlights the cutting planes' edges in
 * green and sets the add-in's cursor 320, a left drag moves the plane along
 * its normal, and a double click lays the plane through the face picked
 * last.
 *
 * The document's SectionPlaneHandlers (owned by the document's add-in data)
 * registers its handler with every operator event dispatcher announced for
 * the document (event 202), so the handle works whatever operator is
 * current. A face pick with no usable selection can wait for the next
 * selection of a face in the document (event 179), once. The plane goes
 * through the picked point of the face with the face's normal, both taken
 * in world coordinates (the face's own plane is in its component's frame).
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <memory>

#include "graphics/manager/EGeoPoint.h"
#include "platform/nevraview/event_dispatcher.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"

class EDocument;
class ESectionPlane;

class REDLINE_EXPORT SectionPlaneDragHandler : public EMouseMoveHandler,
                                               public EMouseClickHandler,
                                               public EMouseDragHandler {
public:
    explicit SectionPlaneDragHandler(EDocument *document);
    ~SectionPlaneDragHandler() override;

    bool OnMouseMove(NevraEventInfo &event, bool handled) override;
    bool OnDoubleClick(NevraEventInfo &event) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;

    /* Whether the event's window point lies on the section's grid. */
    bool HitsPlane(NevraEventInfo const &event);
    /* Sets or drops the green edges on the cutting planes; whether that
     * changed anything. */
    bool SetHighlight(bool on);
    /* Lays the plane through the most recently picked face; without one,
     * with wait, does so at the next face selection. */
    void PlaceAtSelection(bool wait);

    bool IsHighlighted() const { return mHighlighted; }
    bool IsWaitingForSelection() const { return mWaitSubscribed; }
    ESectionPlane *DragPlane() const { return mDragPlane.get(); }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void ClearCursor();

    ViewerEventListener mListener;
    EDocument *mDocument;
    std::unique_ptr<ESectionPlane> mDragPlane;
    EGeoPoint mLastPoint;
    bool mHighlighted = false;
    bool mWaitSubscribed = false;
};

class REDLINE_EXPORT SectionPlaneHandlers : public SectionHandleHolder {
public:
    explicit SectionPlaneHandlers(EDocument *document);
    ~SectionPlaneHandlers() override;

    /* Registers the handler with dispatcher as move, left click and left
     * drag handler. */
    void Activate(EOpEventDispatcher *dispatcher);
    /* SectionHandleHolder: start waits for the face to lay the plane
     * through (when none is picked yet); stop ends the wait. */
    void StartPointPick(bool start) override;

    SectionPlaneDragHandler *Handler() const { return mHandler.get(); }
    EDocument *GetDocument() const { return mDocument; }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    ViewerEventListener mListener;
    EDocument *mDocument;
    std::unique_ptr<SectionPlaneDragHandler> mHandler;
};
