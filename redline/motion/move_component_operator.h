/*
 * move_component_operator.h - the Move Component tool: the operator that
 * carries the document's component motion handlers, and the per-document
 * record that owns those handlers and attaches them to dispatchers.
 *
 * The handler sets (component drags, the rotate drag, the triad's handlers
 * with the triad overlay) exist once per document in its
 * MoveComponentHandlers. They are attached to the move operator while it
 * runs, and to every operator event dispatcher the viewer announces for
 * the document (event 202), so components can be moved whatever tool is
 * current. Attaching makes the see-through "compPosMoveStyle" that
 * dragged components wear and sets the tool's cursor; detaching from the
 * move operator undoes that. The triad shows on the selection only while
 * a move operator is its document's current operator: it goes when the
 * tool is switched off or another tool is put over it.
 *
 * The record ends a move operator still running over it before it goes,
 * so no operator keeps a pointer to a dead record.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/nevraview/event_dispatcher.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/viewer_event_listener.h"

class ComponentDragHandlers;
class ComponentRotateDragHandler;
class ECameraMoveMouseHandler;
class ECompSelectMouseHandler;
class EDocument;
class EScnStyle;
class EOpMoveComponent;
class MoveTriadOverlay;
class TriadHandlers;


class REDLINE_EXPORT MoveComponentHandlers : public MoveComponentHolder {
public:
    /* Builds the triad overlay, the triad handlers, the component drag
     * handlers and the rotate drag handler of document, and listens for
     * announced dispatchers. */
    explicit MoveComponentHandlers(EDocument *document);
    /* Ends a move operator still over this record, then destroys the
     * handler sets in reverse order. */
    ~MoveComponentHandlers() override;

    /* Makes the ghost style when there is none, registers the handler
     * sets with dispatcher and sets the cursor. */
    void Activate(EOpEventDispatcher *dispatcher);
    /* Clears the cursor, hides the triad, removes the handler sets from
     * dispatcher and destroys the ghost style. */
    void Deactivate(EOpEventDispatcher *dispatcher);
    /* Shows the triad on the selection (and on each later selection), or
     * hides it; only a move operator that is its document's current
     * operator shows it, so the dispatchers of other tools, which carry
     * the handler sets too, never bring it up. */
    void ShowTriad(bool show);

    /* MoveComponentHolder: a new move operator over this record. */
    NevraOperator *MakeOperator() override;
    /* Animates the selected components back to their unmoved placement
     * (one command on the document's stack); true when anything moved. */
    bool ResetPlacement() override;
    /* No component menus are served here. */
    bool RunMenuItem(int menu, int index) override;

    EDocument *GetDocument() const { return mDocument; }
    MoveTriadOverlay *Overlay() const { return mOverlay.get(); }
    TriadHandlers *Triad() const { return mTriadHandlers.get(); }
    ComponentDragHandlers *Drags() const { return mDragHandlers.get(); }
    ComponentRotateDragHandler *Rotate() const { return mRotateHandler.get(); }
    EScnStyle *GhostStyle() const { return mGhostStyle; }

private:
    friend class EOpMoveComponent;
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    ViewerEventListener mListener;
    EDocument *mDocument;
    std::unique_ptr<MoveTriadOverlay> mOverlay;
    std::unique_ptr<TriadHandlers> mTriadHandlers;
    std::unique_ptr<ComponentDragHandlers> mDragHandlers;
    std::unique_ptr<ComponentRotateDragHandler> mRotateHandler;
    EScnStyle *mGhostStyle = nullptr;
    /* Move operators alive over this record (on a stack or waiting for
     * their deletion). */
    std::vector<EOpMoveComponent *> mOperators;
};

class REDLINE_EXPORT EOpMoveComponent : public EOpEventDispatcher {
public:
    /* The operator over owner's document; it attaches owner's handler
     * sets to itself. */
    explicit EOpMoveComponent(MoveComponentHandlers *owner);
    /* Detaches the handler sets and redraws. */
    ~EOpMoveComponent() override;

    int32_t GetOperatorID() override;
    /* The triad shows while this operator is current. */
    void SetIsCurrentOperator(bool current) override;
    MoveComponentHandlers *Owner() const { return mOwner; }

private:
    friend class MoveComponentHandlers;
    /* The owner goes first: detach now and forget it. */
    void DropOwner();

    MoveComponentHandlers *mOwner;
    std::unique_ptr<ECompSelectMouseHandler> mSelect;
    std::unique_ptr<ECameraMoveMouseHandler> mCamera;
};
