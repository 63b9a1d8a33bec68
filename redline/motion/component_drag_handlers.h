/*
 * component_drag_handlers.h - the per-document handler sets that move the
 * selected components of an assembly with the mouse, and the reset of
 * their placement.
 *
 * ComponentDragHandlers: dragging a selected component moves every
 * selected component freely with snapping (drag_styles.h); Control held
 * when the drag begins copies them instead; the key s steps through the
 * snap candidates; a double click on a selected component takes the
 * selection back to its placement as read. ComponentRotateDragHandler: a
 * drag over the selection (button code 4) turns the selected components
 * about the move triad's origin.
 *
 * Each drag builds one ECmdTransformComponent (a copy: one
 * ECmdDuplicateComponent) over the selected set, previews it at every step
 * with its style's matrix, and at the end hands it to the document's
 * command stack (which executes and keeps it for undo and redo) or, when
 * cancelled, restores the components and deletes it. A drag left pending
 * (its dispatcher went away without ending it) is cancelled the same way
 * at the next drag begin or when the set goes.
 *
 * Both sets belong to the document's MoveComponentHandlers record and are
 * added to the current operator's event dispatcher by it. GUI thread only.
 */
#pragma once

#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"

class ComponentDragStyle;
class ECmdTransformComponent;
class EDocument;
class ESel_Component_Selector;
class MoveComponentHandlers;
class MoveTriadOverlay;

/* The ghost style the dragged components wear. */
extern REDLINE_EXPORT char const *const kComponentGhostStyle; // "compPosMoveStyle"

/* True when document is an assembly (model type 3) whose active
 * configuration holds more than one component. */
REDLINE_EXPORT bool CanMoveComponents(EDocument *document);
/* True when document is an assembly whose component tree holds more than
 * one top-level component, or one that is a subassembly. */
REDLINE_EXPORT bool CanRotateComponents(EDocument *document);
/* Takes the selected components back to their placement as read, as one
 * animated command on the document's command stack; false, with nothing
 * on the stack, when that would change nothing. */
REDLINE_EXPORT bool ResetComponentPlacement(EDocument *document);

class REDLINE_EXPORT ComponentDragHandlers : public EKeyPressHandler,
                                             public EMouseDragHandler,
                                             public EMouseClickHandler {
public:
    /* owner and overlay are not owned; overlay may be null (no guides). */
    ComponentDragHandlers(EDocument *document, MoveComponentHandlers *owner, MoveTriadOverlay *overlay);
    /* Cancels a drag still pending. */
    ~ComponentDragHandlers() override;
    ComponentDragHandlers(ComponentDragHandlers const &) = delete;
    ComponentDragHandlers &operator=(ComponentDragHandlers const &) = delete;

    bool OnKeyDown(NevraEventInfo &event) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;
    bool OnDoubleClick(NevraEventInfo &event) override;

    /* The drag under way, for the handlers' owner and tests: the pending
     * command and the style, null when idle. */
    ECmdTransformComponent *GetPendingCommand() const { return mCommand; }
    ComponentDragStyle *GetDragStyle() const { return mStyle; }

private:
    void SetGhost(bool on);
    bool Finish(bool end);
    /* Restores and drops a drag that never ended. */
    void CancelPending();

    EDocument *mDocument;
    MoveComponentHandlers *mOwner;
    MoveTriadOverlay *mOverlay;
    ESel_Component_Selector *mSelector;
    ECmdTransformComponent *mCommand = nullptr;
    ComponentDragStyle *mStyle = nullptr;
};

class REDLINE_EXPORT ComponentRotateDragHandler : public EMouseDragHandler {
public:
    ComponentRotateDragHandler(EDocument *document, MoveTriadOverlay *overlay);
    ~ComponentRotateDragHandler() override;
    ComponentRotateDragHandler(ComponentRotateDragHandler const &) = delete;
    ComponentRotateDragHandler &operator=(ComponentRotateDragHandler const &) = delete;

    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;

    ECmdTransformComponent *GetPendingCommand() const { return mCommand; }
    ComponentDragStyle *GetDragStyle() const { return mStyle; }

private:
    bool Finish(bool end);
    void CancelPending();

    EDocument *mDocument;
    MoveTriadOverlay *mOverlay;
    ESel_Component_Selector *mSelector;
    ECmdTransformComponent *mCommand = nullptr;
    ComponentDragStyle *mStyle = nullptr;
};
