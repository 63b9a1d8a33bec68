/*
 * component_drag_handlers.cpp - free and copying component drags with
 * snapping, the rotate drag about the triad's origin, the double click and
 * the reset of component placement.
 *
 * A drag is one pending command and one style, both made at drag begin
 * and both gone at drag end or cancel: the command to the document's
 * command stack (end) or restored and deleted (cancel), the style deleted
 * after its guides are removed.
 */
#include "redline/motion/component_drag_handlers.h"

#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/ui/ui.h"
#include "redline/motion/drag_styles.h"
#include "redline/motion/move_triad.h"

// Turns mouse and key events into moves, copies, rotations and placement resets of the selected
// components of an assembly. The handlers pass each mouse event to a drag style, take a matrix
// from it, hand that to the pending command and let the command preview it, with a redraw
// requested when the picture changed. A pending command is what marks a drag as running, so drag,
// key and finish calls that come without one return false and do nothing. Ending and cancelling
// share one finishing path, which differs only in whether the command is executed or rolled back.
char const *const kComponentGhostStyle = "compPosMoveStyle";

namespace {

// True when at least one bit of flag is set, so a mask of several bits would match on any one of
// them: flags 5 with flag 4 gives 4, hence true.
bool Held(NevraEventInfo const &event, uint32_t flag)
{
    return (event.flags & flag) != 0;
}

EGeoPoint WindowPoint(NevraEventInfo const &event)
{
    return EGeoPoint(event.window_point[0], event.window_point[1], event.window_point[2]);
}

// Each step of the chain from document to tree may be missing; the first null makes the result
// null, so callers need only one check.
EScnComponentTree *ActiveComponentTree(EDocument *document)
{
    EScnScene *scene = document ? document->Scene() : nullptr;
    EScnModel *model = scene ? scene->GetModel() : nullptr;
    EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
    return config ? config->GetComponentTree() : nullptr;
}

bool IsAssembly(EDocument *document)
{
    return document && document->GetNevraType() == TolvarModel::kAssembly;
}

void RequestUpdate(EDocument *document)
{
    if (EScnScene *scene = document ? document->Scene() : nullptr)
        scene->RequestUpdate();
}

// Without a scene this answers a default-constructed segment rather than failing.
EDbEnSegment ActiveSegment(EDocument *document)
{
    EScnScene *scene = document ? document->Scene() : nullptr;
    return scene ? scene->GetActiveSegment() : EDbEnSegment();
}

void SendEvent(int32_t const *id, EDocument *document, void *source, void const *data)
{
    nevraview::SendDocumentEvent(id, document, source, data);
}

// Previews the style's present candidate: a snapped move is announced
// first. Whether the preview or the guides changed the picture.
bool PreviewStep(EDocument *document, void *source, ECmdTransformComponent *command, ComponentDragStyle *style)
{
    bool changed;
    if (style->IsSnapped()) {
        SendEvent(&nevraview::kEventSnapPreview, document, source, nullptr);
        changed = command->Preview(true);
    } else {
        changed = command->Preview(false);
    }
    // The guides are called after the preview whatever it returned, because they have to follow
    // the new candidate even when the preview already reported a change.
    if (style->Guides(true))
        changed = true;
    return changed;
}

// The overlay the styles draw their guides on, once it is bound to the
// scene (it binds itself on first use); null before, and the styles then
// draw nothing.
EScnSegment *GuideOverlay(MoveTriadOverlay *overlay)
{
    return overlay && overlay->GetScene() ? overlay : nullptr;
}

} // namespace

// One component alone is not enough: a count of 1 gives false, 2 gives true. Documents that are
// not assemblies, or have no active configuration, give false too.
bool CanMoveComponents(EDocument *document)
{
    EScnComponentTree *tree = IsAssembly(document) ? ActiveComponentTree(document) : nullptr;
    return tree && tree->GetComponentCount() > 1;
}

// Looser than the test for moving, as a single top-level component qualifies when it is a
// sub-assembly. The size test before front() also keeps an empty tree from being read.
bool CanRotateComponents(EDocument *document)
{
    EScnComponentTree *tree = IsAssembly(document) ? ActiveComponentTree(document) : nullptr;
    if (!tree)
        return false;
    std::vector<EScnComponent *> const &top = tree->GetComponents();
    return top.size() > 1 || (top.size() == 1 && top.front()->IsSubAssem());
}

// Builds a command for the selected components with no move set and runs it through the command
// stack. False means that nothing was changed.
bool ResetComponentPlacement(EDocument *document)
{
    // Checked before the command is made, so that a command worth running has a stack to go to.
    if (!document || !document->GetCommandStack())
        return false;
    ESel_Component_Selector *selector = document->SelectionMgr()->GetComponentSelector();
    auto *command = new ECmdTransformComponent(selector->GetSelectedComponents());
    // No move set: the identity, taken from the placements as read.
    command->AppendMatrix(false);
    command->UseAnimation(true);
    // A command without effect is deleted here and never reaches the stack.
    if (!command->WillThisCommandDoAnything()) {
        delete command;
        return false;
    }
    document->GetCommandStack()->DoCommand(command);
    return true;
}

/* ---- ComponentDragHandlers ---- */

ComponentDragHandlers::ComponentDragHandlers(EDocument *document, MoveComponentHandlers *owner,
                                             MoveTriadOverlay *overlay)
    : mDocument(document), mOwner(owner), mOverlay(overlay),
      mSelector(document ? document->SelectionMgr()->GetComponentSelector() : nullptr)
{
}

// A handler destroyed in mid-drag rolls the drag back, so no preview placement or guide outlives
// it.
ComponentDragHandlers::~ComponentDragHandlers()
{
    CancelPending();
}

// Takes the components from the pending command, so it has to run while mCommand is still set. The
// handler itself is the key under which the style is set, and passing null under the same key
// takes it off again.
void ComponentDragHandlers::SetGhost(bool on)
{
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    EScnStyle *ghost = scene ? scene->GetStyleMgr()->FindStyleByName(kComponentGhostStyle) : nullptr;
    if (!ghost || !mCommand)
        return;
    for (EScnComponent *component : mCommand->GetComponents())
        component->SetStyle(this, on ? ghost : nullptr);
}

void ComponentDragHandlers::CancelPending()
{
    // A drag whose end never came: the components go back to where they
    // were, without the ghost, and the guides go with the style.
    if (mCommand) {
        // Must come before the command is deleted, since the component list is read from it.
        SetGhost(false);
        mCommand->RestoreToOriginal();
        delete mCommand;
        mCommand = nullptr;
    }
    if (mStyle) {
        mStyle->Guides(false);
        delete mStyle;
        mStyle = nullptr;
    }
}

// Starts a drag only when the pointer is over a selected component. Control held at this moment
// decides between copying and moving; later changes of the key do not alter the kind of command.
bool ComponentDragHandlers::OnBeginDrag(NevraEventInfo &event)
{
    if (!CanMoveComponents(mDocument) || !mSelector)
        return false;
    // Runs before the hit test, so a leftover drag is rolled back even when this press misses the
    // selection.
    CancelPending();
    ESel_Component_Set *selected = mSelector->GetSelectedComponents();
    if (mSelector->IsMouseOverASelectedComponent(ActiveSegment(mDocument), WindowPoint(event), true, false,
                                                  Held(event, platform::ui::kMouseShift))) {
        // The first component supplies the tree the copies are made for; with an empty set the
        // plain move command is used even if Control is held.
        EScnComponent *first = selected->GetComponent(0);
        if (Held(event, platform::ui::kMouseControl) && first)
            mCommand = new ECmdDuplicateComponent(first->GetComponentTree(), selected);
        else
            mCommand = new ECmdTransformComponent(selected);
    }
    // Still null when the pointer was not over a selected component: no style, ghost or event has
    // been set up yet, so there is nothing to undo.
    if (!mCommand)
        return false;
    SetGhost(true);
    mStyle = new FreeDragStyle(mDocument, GuideOverlay(mOverlay), selected->GetOwningView());
    mStyle->BeginWith(event);
    if (TolvarView *view = mDocument->GetView()) {
        view->SetFastDisplay(true, false);
        view->DestroyShadows();
    }
    // Sent once command, ghost and style are in place, with the selected set as data; the matching
    // ended event comes from Finish.
    SendEvent(&nevraview::kEventComponentDragStarted, mDocument, this, selected);
    if (mSelector->ClearHoverItems())
        RequestUpdate(mDocument);
    return true;
}

// Style first, command second: the style digests the mouse event, then its matrix goes to the
// command, which previews it. Control is read afresh on each event here and switches the argument
// of GetMatrix to false while it is held.
bool ComponentDragHandlers::OnDrag(NevraEventInfo &event)
{
    if (!mCommand)
        return false;
    if (!mStyle)
        return true;
    mStyle->DragWith(event);
    EGeoMatrix const move = mStyle->GetMatrix(!Held(event, platform::ui::kMouseControl));
    // When the command turns the matrix down, the step ends without preview, moved event or
    // redraw, but the mouse event still counts as handled.
    if (!mCommand->SetTransformMatrix(move))
        return true;
    bool const changed = PreviewStep(mDocument, this, mCommand, mStyle);
    SendEvent(&nevraview::kEventComponentDragMoved, mDocument, this, nullptr);
    if (changed)
        RequestUpdate(mDocument);
    return true;
}

// Steps to the style's next snap candidate without any mouse movement and previews it as a drag
// step would, except that no moved event is sent.
bool ComponentDragHandlers::OnKeyDown(NevraEventInfo &event)
{
    if (!mCommand || !mStyle || !IsSnapStepKey(event))
        return false;
    // With one candidate or none there is nothing to step to; the key is still consumed because a
    // drag is running.
    if (mStyle->GetCandidateCount() <= 1)
        return true;
    if (!mCommand->SetTransformMatrix(mStyle->NextCandidate()))
        return true;
    if (PreviewStep(mDocument, this, mCommand, mStyle))
        RequestUpdate(mDocument);
    return true;
}

// Common end of a drag: end true executes the command, false restores the placements. Without a
// command stack, an end is treated like a cancel.
bool ComponentDragHandlers::Finish(bool end)
{
    if (!mCommand)
        return false;
    // Has to precede the clearing of mCommand below, because SetGhost does nothing without a
    // command.
    SetGhost(false);
    if (mStyle) {
        mStyle->Guides(false);
        delete mStyle;
        mStyle = nullptr;
    }
    ECmdTransformComponent *command = mCommand;
    // The member is cleared before the command is run, so a later CancelPending cannot restore or
    // delete a command that the stack has taken over.
    mCommand = nullptr;
    if (end && mDocument->GetCommandStack()) {
        mDocument->GetCommandStack()->DoCommand(command);
    } else {
        command->RestoreToOriginal();
        delete command;
    }
    // Reverses the fast display and the shadow removal made at drag begin, for ended and cancelled
    // drags alike.
    if (TolvarView *view = mDocument->GetView()) {
        view->SetFastDisplay(false, true);
        view->UpdateShadows();
    }
    SendEvent(&nevraview::kEventComponentDragEnded, mDocument, this, nullptr);
    RequestUpdate(mDocument);
    return true;
}

bool ComponentDragHandlers::OnCancelDrag()
{
    return Finish(false);
}

bool ComponentDragHandlers::OnEndDrag(NevraEventInfo &)
{
    return Finish(true);
}

// Resets the selected components when one of them is double-clicked. If the reset has nothing to
// do, the answer is false and the selection stays.
bool ComponentDragHandlers::OnDoubleClick(NevraEventInfo &event)
{
    if (!CanMoveComponents(mDocument) || !mSelector)
        return false;
    if (!mSelector->IsMouseOverASelectedComponent(ActiveSegment(mDocument), WindowPoint(event), true, false, false))
        return false;
    if (!ResetComponentPlacement(mDocument))
        return false;
    // Only after the reset, which reads the selected components to know what to put back.
    mSelector->ClearSelectedItems();
    RequestUpdate(mDocument);
    return true;
}

/* ---- ComponentRotateDragHandler ---- */

ComponentRotateDragHandler::ComponentRotateDragHandler(EDocument *document, MoveTriadOverlay *overlay)
    : mDocument(document), mOverlay(overlay),
      mSelector(document ? document->SelectionMgr()->GetComponentSelector() : nullptr)
{
}

ComponentRotateDragHandler::~ComponentRotateDragHandler()
{
    CancelPending();
}

// Here no ghost has to be taken off, since the rotate drag sets none.
void ComponentRotateDragHandler::CancelPending()
{
    if (mCommand) {
        mCommand->RestoreToOriginal();
        delete mCommand;
        mCommand = nullptr;
    }
    if (mStyle) {
        mStyle->Guides(false);
        delete mStyle;
        mStyle = nullptr;
    }
}

// Uses a wider hit test than the move drag, with Control and Shift passed on to it, and makes a
// plain transform command whatever keys are held.
bool ComponentRotateDragHandler::OnBeginDrag(NevraEventInfo &event)
{
    if (!CanRotateComponents(mDocument) || !mSelector)
        return false;
    CancelPending();
    ESel_Component_Set *selected = mSelector->GetSelectedComponents();
    if (!mSelector->IsMouseOverASelection(ActiveSegment(mDocument), WindowPoint(event),
                                          Held(event, platform::ui::kMouseControl),
                                          Held(event, platform::ui::kMouseShift)))
        return false;
    mCommand = new ECmdTransformComponent(selected);
    // The centre is read once, at drag begin, and given to the style; with no overlay or no triad
    // it is a default-constructed point.
    MoveTriad *triad = mOverlay ? mOverlay->CurrentTriad() : nullptr;
    EGeoPoint const centre = triad ? triad->Origin() : EGeoPoint();
    mStyle = new FreeRotateStyle(mDocument, GuideOverlay(mOverlay), selected->GetOwningView(), centre);
    mStyle->BeginWith(event);
    if (TolvarView *view = mDocument->GetView()) {
        view->SetFastDisplay(true, false);
        view->DestroyShadows();
    }
    if (mSelector->ClearHoverItems())
        RequestUpdate(mDocument);
    return true;
}

// Unlike the move drag, this ignores the result of SetTransformMatrix and previews each time,
// never as a snapped move; no drag events are sent either.
bool ComponentRotateDragHandler::OnDrag(NevraEventInfo &event)
{
    if (!mCommand)
        return false;
    if (mStyle) {
        mStyle->DragWith(event);
        mCommand->SetTransformMatrix(mStyle->GetMatrix(!Held(event, platform::ui::kMouseControl)));
    }
    bool changed = mCommand->Preview(false);
    if (mStyle && mStyle->Guides(true))
        changed = true;
    if (changed)
        RequestUpdate(mDocument);
    return true;
}

bool ComponentRotateDragHandler::Finish(bool end)
{
    if (!mCommand)
        return false;
    if (mStyle) {
        mStyle->Guides(false);
        delete mStyle;
        mStyle = nullptr;
    }
    // Taken out of the member first, so the handler no longer holds the command once it is
    // executed or deleted.
    ECmdTransformComponent *command = mCommand;
    mCommand = nullptr;
    if (end && mDocument->GetCommandStack()) {
        mDocument->GetCommandStack()->DoCommand(command);
    } else {
        command->RestoreToOriginal();
        delete command;
    }
    if (TolvarView *view = mDocument->GetView()) {
        view->SetFastDisplay(false, true);
        view->UpdateShadows();
    }
    RequestUpdate(mDocument);
    return true;
}

bool ComponentRotateDragHandler::OnCancelDrag()
{
    return Finish(false);
}

bool ComponentRotateDragHandler::OnEndDrag(NevraEventInfo &)
{
    return Finish(true);
}
