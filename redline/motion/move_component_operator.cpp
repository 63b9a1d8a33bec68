/*
 * move_component_operator.cpp - the Move Component operator and the
 * per-document record of the component motion handlers.
 */
#include "redline/motion/move_component_operator.h"

#include <algorithm>
#include <iterator>

#include "platform/nevraview/camera_move_handler.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/model/review_model.h"
#include "redline/motion/component_drag_handlers.h"
#include "redline/motion/move_triad.h"
#include "redline/motion/triad_handlers.h"

namespace {

/* The Move Component tool's cursor in the add-in's resources. */
constexpr unsigned int kMoveCursor = 301;

// The same list serves subscribing and unsubscribing in OnViewerEvent, so an id added here is also
// dropped again; OnViewerEvent must handle it too, since it ignores other ids.
int32_t const kRecordEvents[] = {nevraview::kEventOperatorDispatcher};

char const *const kGhostStyleName = "compPosMoveStyle";

// Null for a null document, so callers test the result before using it.
EScnScene *scene_of(EDocument *document) { return document ? document->Scene() : nullptr; }

} // namespace

/* ---- the record ---- */

MoveComponentHandlers::MoveComponentHandlers(EDocument *document)
    : mListener(CurrentEventSource(), &MoveComponentHandlers::OnViewerEvent, this, true), mDocument(document)
{
    // The overlay comes first because the three handler objects below are given its raw pointer;
    // the destructor releases them in the reverse order.
    mOverlay = std::make_unique<MoveTriadOverlay>(document);
    mTriadHandlers = std::make_unique<TriadHandlers>(document, mOverlay.get());
    mDragHandlers = std::make_unique<ComponentDragHandlers>(document, this, mOverlay.get());
    mRotateHandler = std::make_unique<ComponentRotateDragHandler>(document, mOverlay.get());
}

MoveComponentHandlers::~MoveComponentHandlers()
{
    // A move operator over this record ends first: it detaches itself
    // while the handler sets still exist.
    if (mDocument && mDocument->GetOperatorMgr())
        mDocument->GetOperatorMgr()->ExitOperator(MoveComponentOperatorId());
    // One that left its stack during an event waits for its deletion
    // until the event returns: it lets go of the record now.
    std::vector<EOpMoveComponent *> const waiting = mOperators;
    // DropOwner runs Deactivate, which uses the handler objects, the overlay and the ghost style,
    // so this loop has to come before the resets below. It also clears each operator's pointer to
    // this record, so the operator's later destructor does not touch the deleted record.
    for (EOpMoveComponent *op : waiting)
        op->DropOwner();
    mOperators.clear();

    mRotateHandler.reset();
    mDragHandlers.reset();
    mTriadHandlers.reset();
    mOverlay.reset();
    // A style is still here when Activate ran for an announced dispatcher and no Deactivate
    // followed; after a Deactivate the pointer is already null.
    if (mGhostStyle) {
        if (EScnScene *scene = scene_of(mDocument))
            scene->GetStyleMgr()->DeleteStyle(mGhostStyle);
        mGhostStyle = nullptr;
    }
}

// Static callback: context is the record that the constructor passed with its listener.
// Subscription requests arrive through this same function as ordinary events do, told apart by
// kind, and are answered before the event is looked at.
void MoveComponentHandlers::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *record = static_cast<MoveComponentHandlers *>(context);
    if (!record)
        return;
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        record->mListener.Subscription(kind, kRecordEvents, std::size(kRecordEvents));
        return;
    }
    if (!event || event->Id() != nevraview::kEventOperatorDispatcher)
        return;
    // Announcements for other documents are ignored, so a record adds its handlers only to
    // dispatchers of its own document.
    auto const announced = event->Payload<NevraDispatcherAnnouncement>();
    if (announced.document == record->mDocument && announced.dispatcher)
        record->Activate(announced.dispatcher);
}

// Reached from the constructor of a move operator and from each announcement for this document.
// The dispatcher receives raw pointers to handlers this record owns, so they must be removed
// before the record frees them.
void MoveComponentHandlers::Activate(EOpEventDispatcher *dispatcher)
{
    if (!dispatcher)
        return;
    mOverlay->Ready();
    EScnScene *scene = scene_of(mDocument);
    // Every announced dispatcher activates: the ghost style is made once
    // and kept until the move operator detaches.
    bool const makes_style = !mGhostStyle && scene;
    // For example, the first activation finds no style, makes one and requests a redraw; a second
    // finds it and does neither. After Deactivate has cleared the pointer, the next activation
    // makes it anew. If creation fails the pointer stays null and the next activation tries again.
    if (makes_style) {
        mGhostStyle = scene->GetStyleMgr()->CreateNewStyle(kGhostStyleName);
        if (mGhostStyle) {
            EDbEnSegment const &style = mGhostStyle->GetSegment();
            // Three quarters of each colour channel passes through the faces, so what lies behind
            // a ghost stays visible; the ghost itself is not to be picked.
            style.Color().Set("faces=(transmission=(r=.75 g=.75 b=.75))");
            style.Selectability().Set("off");
            style.RenderingOptions().SetOneAttributeLock("selectability");
        }
    }
    // Each registration from here down has its counterpart in Deactivate with the same button and
    // handler; a handler added here needs a matching removal there.
    dispatcher->AddDragHandler(kDispatchRight, mRotateHandler.get());

    dispatcher->AddDragHandler(kDispatchLeft, mDragHandlers.get());
    dispatcher->AddKeyPressHandler(mDragHandlers.get());
    dispatcher->AddClickHandler(kDispatchLeft, mDragHandlers.get());

    dispatcher->AddMoveHandler(mTriadHandlers.get());
    dispatcher->AddClickHandler(kDispatchLeft, mTriadHandlers.get());
    dispatcher->AddDragHandler(kDispatchLeft, mTriadHandlers.get());
    dispatcher->AddClickHandler(kDispatchMiddle, mTriadHandlers.get());
    dispatcher->AddDragHandler(kDispatchMiddle, mTriadHandlers.get());
    dispatcher->AddKeyPressHandler(mTriadHandlers.get());

    // The cursor is registered under this record's address, the key by which Deactivate clears it.
    if (mDocument)
        mDocument->UI()->MouseCursorMgr()->SetMouseCursor(EMouseCursor(kMoveCursor, RedlineResources()), this);
    // Only a new ghost style asks for the scene to be drawn again: the
    // handlers and the cursor draw nothing, and every tool a person
    // chooses announces its dispatcher, where a redraw of everything would
    // draw a large model whole for each choice.
    if (makes_style)
        scene->RequestUpdate();
}

// Undoes Activate. A move operator calls it once, from its destructor or from DropOwner, because
// both then null its owner pointer. With a null dispatcher the cursor, triad and style are still
// cleared and only the handler removal is skipped.
void MoveComponentHandlers::Deactivate(EOpEventDispatcher *dispatcher)
{
    if (mDocument)
        mDocument->UI()->MouseCursorMgr()->ClearMouseCursor(this);
    ShowTriad(false);
    if (dispatcher) {
        dispatcher->RemoveDragHandler(kDispatchRight, mRotateHandler.get());
        dispatcher->RemoveDragHandler(kDispatchLeft, mDragHandlers.get());
        dispatcher->RemoveKeyPressHandler(mDragHandlers.get());
        dispatcher->RemoveClickHandler(kDispatchLeft, mDragHandlers.get());
        dispatcher->RemoveMoveHandler(mTriadHandlers.get());
        dispatcher->RemoveClickHandler(kDispatchLeft, mTriadHandlers.get());
        dispatcher->RemoveDragHandler(kDispatchLeft, mTriadHandlers.get());
        dispatcher->RemoveClickHandler(kDispatchMiddle, mTriadHandlers.get());
        dispatcher->RemoveDragHandler(kDispatchMiddle, mTriadHandlers.get());
        dispatcher->RemoveKeyPressHandler(mTriadHandlers.get());
    }
    EScnScene *scene = scene_of(mDocument);
    if (mGhostStyle && scene)
        scene->GetStyleMgr()->DeleteStyle(mGhostStyle);
    // Cleared even when there is no scene to delete the style from, so no stale pointer remains
    // for the next Activate to mistake for a live style.
    mGhostStyle = nullptr;
    if (scene)
        scene->RequestUpdate();
}

void MoveComponentHandlers::ShowTriad(bool show)
{
    // Repeated calls with the same state end here, without placing the triad again or requesting a
    // redraw.
    if (show == mOverlay->IsShown())
        return;
    mOverlay->SetShown(show);
    // Showing places the triad for the present selection; hiding must allow for there being no
    // current triad.
    if (show)
        mOverlay->PlaceForSelection(true);
    else if (MoveTriad *triad = mOverlay->CurrentTriad())
        triad->Show(false);
    if (EScnScene *scene = scene_of(mDocument))
        scene->RequestUpdate();
}

// The constructor enters the new operator in mOperators and activates it, so it is already wired
// to this record when returned.
NevraOperator *MoveComponentHandlers::MakeOperator() { return new EOpMoveComponent(this); }

bool MoveComponentHandlers::ResetPlacement() { return ResetComponentPlacement(mDocument); }

// No menu item is handled here: both arguments are ignored.
bool MoveComponentHandlers::RunMenuItem(int, int) { return false; }

/* ---- the operator ---- */

EOpMoveComponent::EOpMoveComponent(MoveComponentHandlers *owner)
    : EOpEventDispatcher(owner ? owner->GetDocument() : nullptr, true), mOwner(owner)
{
    EDocument *document = GetDocument();
    mSelect = std::make_unique<ECompSelectMouseHandler>(document);
    mCamera = std::make_unique<ECameraMoveMouseHandler>(document);

    // The camera takes the middle button, keys and wheel, selection takes moves and the left and
    // right buttons. These are registered before the record's handlers, which Activate adds to the
    // same dispatcher.
    AddDragHandler(kDispatchMiddle, mCamera.get());
    AddKeyPressHandler(mCamera.get());
    AddMouseWheelHandler(mCamera.get());
    AddMoveHandler(mSelect.get());
    AddClickHandler(kDispatchLeft, mSelect.get());
    AddDragHandler(kDispatchLeft, mSelect.get());
    AddClickHandler(kDispatchRight, mSelect.get());
    AddDragHandler(kDispatchRight, mSelect.get());
    mSelect->SetAlwaysAllowed(true);

    if (mOwner) {
        // Listed so that the record's destructor can reach an operator that outlives it. With a
        // null owner the tool has camera and selection handling only.
        mOwner->mOperators.push_back(this);
        mOwner->Activate(this);
    }
    if (EScnScene *scene = scene_of(document))
        scene->UpdateDisplay(false);
}

EOpMoveComponent::~EOpMoveComponent()
{
    // Skipped after DropOwner, when the record has already deactivated this operator and may be
    // gone.
    if (mOwner) {
        mOwner->Deactivate(this);
        auto &ops = mOwner->mOperators;
        ops.erase(std::remove(ops.begin(), ops.end(), this), ops.end());
        mOwner = nullptr;
    }
    // The dispatcher holds raw pointers to these two handlers, so they are unregistered before
    // being freed.
    RemoveMouseWheelHandler(mCamera.get());
    RemoveKeyPressHandler(mCamera.get());
    RemoveDragHandler(kDispatchMiddle, mCamera.get());
    RemoveMoveHandler(mSelect.get());
    RemoveClickHandler(kDispatchLeft, mSelect.get());
    RemoveDragHandler(kDispatchLeft, mSelect.get());
    RemoveClickHandler(kDispatchRight, mSelect.get());
    RemoveDragHandler(kDispatchRight, mSelect.get());
    mCamera.reset();
    mSelect.reset();
    if (EScnScene *scene = scene_of(GetDocument()))
        scene->UpdateDisplay(false);
}

void EOpMoveComponent::SetIsCurrentOperator(bool current)
{
    // The base class is told first; the triad then follows the same flag, unless the record has
    // been dropped.
    EOpEventDispatcher::SetIsCurrentOperator(current);
    // The triad is the tool's own: it shows while the tool is the one in
    // use, and goes while another tool is put over it.
    if (mOwner)
        mOwner->ShowTriad(current);
}

int32_t EOpMoveComponent::GetOperatorID() { return MoveComponentOperatorId(); }

// Called by the record's destructor. It does not take the operator out of mOperators, which the
// record empties itself afterwards; a second call does nothing.
void EOpMoveComponent::DropOwner()
{
    if (!mOwner)
        return;
    mOwner->Deactivate(this);
    mOwner = nullptr;
}
