/*
 * event_dispatcher.h - an operator that hands the pointer, key and wheel
 * events it receives to handler objects, and the handler interfaces.
 *
 * Tools that are made of several cooperating pieces (a camera move, the
 * markup and stamp edit handlers, component drags, the section plane's
 * handle) do not each become an operator: they are handlers added to the
 * current operator's EOpEventDispatcher. Drag and click handlers are added
 * under a button code (kDispatchLeft 1, kDispatchMiddle 2, kDispatchRight
 * 4); move, key, context-menu and wheel handlers take every event of
 * their kind.
 *
 * How events are offered:
 * - Handlers are offered an event in the order they were added.
 * - Move (no button held): every move handler is called, each told
 *   whether an earlier one took the move.
 * - Click, double click, key, context menu and wheel: handlers are offered
 *   the event until one takes it (answers true).
 * - A press of a button only notes the press. The first move with that
 *   button held that reaches another pixel or window position starts a
 *   drag: the drag handlers of the button's code are offered the drag
 *   begin with the press event until one takes it; that one alone then
 *   receives every further drag step and the drag end (the release
 *   event). A press that a drag of another button is still under way for
 *   is offered only to handlers that answer CanHandleNestedDrag.
 * - A release without a drag is a click for the click handlers of the
 *   code; the right button's click is then offered to the context-menu
 *   handlers as well. The release after a double click is no click.
 * - A drag in progress when the operator stops being current, or whose
 *   handler is removed, is cancelled (OnCancelDrag).
 * A handler removed while events are being offered is not called again.
 * The dispatcher does not own its handlers; whoever added one removes it
 * before it goes, or lets it outlive the dispatcher.
 *
 * A dispatcher made with announce true sends event 202 on the current
 * application's event source the first time it becomes current: the
 * payload is a NevraDispatcherAnnouncement (the document and the
 * dispatcher), the source the dispatcher. Its derived operator has added
 * its own handlers by then, so handlers that listeners add come after
 * them. A dispatcher that announced itself sends event 204 with the same
 * payload from its destructor, so that whoever added handlers to it on
 * the announcement forgets it (it is no longer to be called then).
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/export.h"
#include "platform/nevraview/operators.h"

class EDocument;
class EOpEventDispatcher;

/* Button codes of AddDragHandler and AddClickHandler. */
enum : int32_t { kDispatchLeft = 1, kDispatchMiddle = 2, kDispatchRight = 4 };

/* Pointer moves while no button is held. */
class PLATFORM_EXPORT EMouseMoveHandler {
public:
    virtual ~EMouseMoveHandler();
    /* A move; handled: an earlier move handler took it. True when this
     * handler took it. */
    virtual bool OnMouseMove(NevraEventInfo &event, bool handled) = 0;
    /* The pointer left the view. The base takes nothing. */
    virtual bool OnMouseLeave(NevraEventInfo &event);
};

/* Clicks and double clicks of the button codes it was added under. */
class PLATFORM_EXPORT EMouseClickHandler {
public:
    virtual ~EMouseClickHandler();
    /* The release of a click (a press and release without a drag). The
     * base takes nothing. */
    virtual bool OnClick(NevraEventInfo &event);
    /* The second press of a double click. The base takes nothing. */
    virtual bool OnDoubleClick(NevraEventInfo &event);
};

/* Drags of the button codes it was added under. */
class PLATFORM_EXPORT EMouseDragHandler {
public:
    virtual ~EMouseDragHandler();
    /* Whether the handler takes a drag that starts while a drag of another
     * button is under way. The base does not. */
    virtual bool CanHandleNestedDrag();
    /* A drag starts; event is the press. True takes the drag. */
    virtual bool OnBeginDrag(NevraEventInfo &event) = 0;
    /* A move of the drag this handler took. */
    virtual bool OnDrag(NevraEventInfo &event) = 0;
    /* The drag this handler took ends without its release. */
    virtual bool OnCancelDrag() = 0;
    /* The drag this handler took ends; event is the release. */
    virtual bool OnEndDrag(NevraEventInfo &event) = 0;
};

/* Key presses. */
class PLATFORM_EXPORT EKeyPressHandler {
public:
    virtual ~EKeyPressHandler();
    virtual bool OnKeyDown(NevraEventInfo &event) = 0;
    /* The base takes nothing. */
    virtual bool OnKeyUp(NevraEventInfo &event);
};

/* The context menu, asked for by a right click. */
class PLATFORM_EXPORT EContextMenuHandler {
public:
    virtual ~EContextMenuHandler();
    virtual bool OnContextMenu(NevraEventInfo &event) = 0;
};

/* The mouse wheel. */
class PLATFORM_EXPORT EMouseWheelHandler {
public:
    virtual ~EMouseWheelHandler();
    virtual bool OnMouseWheel(NevraEventInfo &event) = 0;
};

/* The payload of event 202. */
struct NevraDispatcherAnnouncement {
    EDocument *document;
    EOpEventDispatcher *dispatcher;
};

class PLATFORM_EXPORT EOpEventDispatcher : public NevraOperator {
public:
    /* A dispatcher of document's events (the document may be null in
     * tests); announce: send event 202 when it first becomes current. Its
     * id is a new one (GetNextOperatorID). */
    EOpEventDispatcher(EDocument *document, bool announce);
    ~EOpEventDispatcher() override;

    EDocument *GetDocument() const { return mDocument; }

    /* Adding a handler that is already in the list (under that code) adds
     * nothing; a null handler or a code other than 1, 2 or 4 is ignored.
     * Removing one that is not there does nothing. */
    void AddDragHandler(int32_t button, EMouseDragHandler *handler);
    void RemoveDragHandler(int32_t button, EMouseDragHandler *handler);
    void AddClickHandler(int32_t button, EMouseClickHandler *handler);
    void RemoveClickHandler(int32_t button, EMouseClickHandler *handler);
    void AddMoveHandler(EMouseMoveHandler *handler);
    void RemoveMoveHandler(EMouseMoveHandler *handler);
    void AddKeyPressHandler(EKeyPressHandler *handler);
    void RemoveKeyPressHandler(EKeyPressHandler *handler);
    void AddContextMenuHandler(EContextMenuHandler *handler);
    void RemoveContextMenuHandler(EContextMenuHandler *handler);
    void AddMouseWheelHandler(EMouseWheelHandler *handler);
    void RemoveMouseWheelHandler(EMouseWheelHandler *handler);

    /* Whether a drag of the button code is under way. */
    bool IsDragging(int32_t button) const;

    void SetIsCurrentOperator(bool current) override;
    int OnMouseLeave(NevraEventInfo &event) override;
    int OnLButtonDown(NevraEventInfo &event) override;
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnLButtonDblClk(NevraEventInfo &event) override;
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnMButtonDown(NevraEventInfo &event) override;
    int OnMButtonUp(NevraEventInfo &event) override;
    int OnMButtonDblClk(NevraEventInfo &event) override;
    int OnMButtonDownAndMove(NevraEventInfo &event) override;
    int OnRButtonDown(NevraEventInfo &event) override;
    int OnRButtonUp(NevraEventInfo &event) override;
    int OnRButtonDblClk(NevraEventInfo &event) override;
    int OnRButtonDownAndMove(NevraEventInfo &event) override;
    int OnLRButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    int OnKeyDown(NevraEventInfo &event) override;
    int OnKeyUp(NevraEventInfo &event) override;
    int OnMouseWheel(NevraEventInfo &event) override;

private:
    struct Button {
        explicit Button(int32_t c) : code(c) {}
        int32_t code;
        bool pressed = false;
        bool dragging = false;
        bool after_double_click = false;
        bool nested = false;               // pressed while another drag was under way
        NevraEventInfo press;
        EMouseDragHandler *owner = nullptr; // the handler that took the drag
        std::vector<EMouseDragHandler *> drags;
        std::vector<EMouseClickHandler *> clicks;
    };
    Button *FindButton(int32_t code);
    /* Sends event_id (202 or 204) about this dispatcher on the current
     * application's event source, when there is one. */
    void Tell(int32_t const *event_id);
    int Press(int32_t code, NevraEventInfo &event, bool double_click);
    int Release(int32_t code, NevraEventInfo &event);
    int Move(NevraEventInfo &event);
    void CancelDrags();

    EDocument *mDocument;
    bool mAnnounce;
    bool mAnnounced = false;
    Button mButtons[3] = {Button(kDispatchLeft), Button(kDispatchMiddle), Button(kDispatchRight)};
    std::vector<EMouseMoveHandler *> mMoves;
    std::vector<EKeyPressHandler *> mKeys;
    std::vector<EContextMenuHandler *> mMenus;
    std::vector<EMouseWheelHandler *> mWheels;
};
