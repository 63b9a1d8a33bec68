/*
 * triad_handlers.cpp - hover, highlight and constrained drags of the move
 * triad's elements.
 */
#include "redline/motion/triad_handlers.h"

#include <cmath>

#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"

#include "platform/nevraview/commands.h"
#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "redline/motion/drag_styles.h"
#include "redline/motion/move_triad.h"

namespace {

/* The mouse is near the triad within this many pixels of its origin. */
constexpr float kNearPixels = 100.0f;
/* The pick reach of the triad's lines and faces, in window units. */
constexpr float kPickReach = 0.1f;
/* Control held: plain motion, no snapping (platform/ui's bit). */
constexpr uint32_t kControlFlag = 0x8;

char const *const kGhostStyleName = "compPosMoveStyle";

EGeoPoint window_of(NevraEventInfo const &event)
{
    return EGeoPoint(event.window_point[0], event.window_point[1], event.window_point[2]);
}

} // namespace

// The class deletes neither pointer, and both may be null: the methods that dereference them test
// them first. The selector is fetched once, here, and stays null without a document, so a drag
// then works on a null component set.
TriadHandlers::TriadHandlers(EDocument *document, MoveTriadOverlay *overlay)
    : mDocument(document), mOverlay(overlay),
      mSelector(document ? document->SelectionMgr()->GetComponentSelector() : nullptr)
{
}

TriadHandlers::~TriadHandlers()
{
    // A drag the dispatcher never ended (its operator went mid-drag) is
    // cancelled, so the components do not stay at the previewed place.
    if (mCommand)
        Finish(false);
    delete mStyle;
    delete mCommand;
}

void TriadHandlers::SendEvent(int32_t const *id, void const *data) const
{
    nevraview::SendDocumentEvent(id, mDocument, const_cast<TriadHandlers *>(this), data);
}

void TriadHandlers::RequestUpdate() const
{
    if (EScnScene *scene = mDocument ? mDocument->Scene() : nullptr)
        scene->RequestUpdate();
}

// Picks geometry of the given kinds under the triads' segment and resolves the hit's segment path,
// first to a triad and then to one of its elements. The outputs are written only on a hit and the
// result is read back from triad, so the caller must pass in a null triad and a zero element.
bool TriadHandlers::FindElement(char const *kinds, float const window[3], MoveTriad *&triad, int &element) const
{
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    if (!scene || !mOverlay || !mOverlay->Ready() || !mOverlay->TriadsSegment().IsValid())
        return false;
    EScnSelector selector(scene, &mOverlay->TriadsSegment(), kinds);
    selector.SetSelectionProximityLimit(kPickReach);
    selector.SetupSelectionForPoint(EGeoPoint(window[0], window[1], window[2]));
    // Just the first selection is looked at: if its path belongs to no triad, the search ends as a
    // miss.
    if (selector.FindNextSelection()) {
        EScnSelectedItem *item = selector.GetCurrentSelection();
        if (item && item->GetDbSelectedItem()) {
            EString const path = item->GetDbSelectedItem()->GetSelectedSegment().GetFullPath();
            triad = mOverlay->FindTriad(path);
            if (triad)
                element = MoveTriad::ElementFromPath(path);
        }
    }
    // Reached on a hit and on a miss alike, which keeps the setup above paired with its setdown. A
    // return added inside the block would break that pairing.
    selector.SetdownSelection();
    return triad != nullptr;
}

bool TriadHandlers::HoverTest(NevraEventInfo const &event)
{
    MoveTriad *triad = nullptr;
    int element = 0;
    // Lines are tried first and faces only when no line was hit, so a line drawn across a face
    // wins the pick.
    if (!FindElement("lines", event.window_point, triad, element))
        FindElement("faces", event.window_point, triad, element);

    // This stands before the early return below because nearness can change while the hovered pair
    // does not, as when the mouse approaches over empty space.
    if (MoveTriad *current = mOverlay ? mOverlay->CurrentTriad() : nullptr) {
        if (current->IsShown()) {
            EScnCoordinateConverter &convert = mOverlay->GetCoordConv();
            EGeoPoint const origin = convert.ConvertPoint(current->Origin(), "world", "local pixels");
            EGeoPoint const mouse = convert.ConvertPoint(window_of(event), "local window", "local pixels");
            // Depth is left out of the distance, and the limit is exclusive: offsets of 60 and 80
            // pixels give exactly 100, which does not count as near.
            float const dx = origin.x - mouse.x, dy = origin.y - mouse.y;
            current->SetNear(std::sqrt(dx * dx + dy * dy) < kNearPixels);
        }
    }

    if (triad == mHoveredTriad && element == mHoveredElement)
        return false;
    // The old triad loses its highlight while its pointer is still held. Lighting the new element
    // is left to the caller.
    if (mHoveredTriad)
        mHoveredTriad->Highlight(0);
    mHoveredTriad = triad;
    mHoveredElement = element;
    return true;
}

bool TriadHandlers::OnMouseMove(NevraEventInfo &event, bool handled)
{
    // The hovered pair is frozen for the length of a drag, because OnDrag and Finish go on using
    // it.
    if (mDragging)
        return true;
    if (handled) {
        // Another handler took the move, so the highlight goes out, but the hovered pair is kept.
        if (mHoveredTriad && mHoveredTriad->Highlight(0))
            RequestUpdate();
        return false;
    }
    bool changed = HoverTest(event);
    // Highlight is called even when HoverTest saw no change, because a handled move may have put
    // the light out on the same pair. It stands before the "||" so that it is not skipped.
    if (mHoveredTriad)
        changed = mHoveredTriad->Highlight(mHoveredElement) || changed;
    if (changed)
        RequestUpdate();
    return mHoveredTriad != nullptr;
}

bool TriadHandlers::OnClick(NevraEventInfo &) { return mHoveredTriad != nullptr && mHoveredElement != 0; }

bool TriadHandlers::OnDoubleClick(NevraEventInfo &) { return mHoveredTriad != nullptr && mHoveredElement != 0; }

// Builds the drag constraint for the grabbed element from the triad's origin and directions as
// they are now. The caller owns the result, which is null for element 0 or any other value without
// a case.
ComponentDragStyle *TriadHandlers::MakeStyle(MoveTriad *triad, int element) const
{
    ESel_Component_Set *selected = mSelector ? mSelector->GetSelectedComponents() : nullptr;
    EScnView *view = selected ? selected->GetOwningView() : nullptr;
    EScnSegment *overlay = mOverlay;
    EGeoPoint const origin = triad->Origin();
    EGeoPoint const x = triad->XDirection(), y = triad->YDirection(), z = triad->ZDirection();
    switch (element) {
    case MoveTriad::kXAxis:
        return new AxisDragStyle(mDocument, overlay, view, origin, x);
    case MoveTriad::kYAxis:
        return new AxisDragStyle(mDocument, overlay, view, origin, y);
    case MoveTriad::kZAxis:
        return new AxisDragStyle(mDocument, overlay, view, origin, z);
    // An arc turns about the line through the origin along the axis its plane leaves out: both XY
    // arcs turn about z. The last argument is the in-plane axis named at the end of the case,
    // which tells the two halves apart.
    case MoveTriad::kXYArcPrefX:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(z)), x);
    case MoveTriad::kXYArcPrefY:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(z)), y);
    case MoveTriad::kXZArcPrefX:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(y)), x);
    case MoveTriad::kXZArcPrefZ:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(y)), z);
    case MoveTriad::kYZArcPrefY:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(x)), y);
    case MoveTriad::kYZArcPrefZ:
        return new AxisRotateStyle(mDocument, overlay, view, EGeoLine(origin, origin.Add(x)), z);
    case MoveTriad::kXYPlane:
        return new PlaneDragStyle(mDocument, overlay, view, EGeoPlane(origin, z));
    case MoveTriad::kXZPlane:
        return new PlaneDragStyle(mDocument, overlay, view, EGeoPlane(origin, y));
    case MoveTriad::kYZPlane:
        return new PlaneDragStyle(mDocument, overlay, view, EGeoPlane(origin, x));
    default:
        return nullptr;
    }
}

void TriadHandlers::Ghost(bool on)
{
    // The ghost is worn as a style under this set's key, so a component's
    // own colour, selectability and locks stay as they are underneath.
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    EScnStyle *style = scene ? scene->GetStyleMgr()->FindStyleByName(kGhostStyleName) : nullptr;
    // The components come from the command, so this must run while mCommand is set: after its
    // creation in OnBeginDrag, and before Finish clears it.
    if (!mCommand)
        return;
    for (EScnComponent *component : mCommand->GetComponents()) {
        if (!component)
            continue;
        // A scene without the style leaves the components as they are, while taking the ghost off
        // needs no style and so works in either case.
        if (on && style)
            component->SetStyle(this, style);
        else if (!on)
            component->SetStyle(this, nullptr);
    }
}

bool TriadHandlers::OnBeginDrag(NevraEventInfo &event)
{
    // A pending drag that never ended is cancelled first.
    if (mCommand)
        Finish(false);
    // The hover is tested again at the press, so the drag takes the element under this event's
    // point rather than the one from the last move.
    bool changed = HoverTest(event);
    if (mHoveredTriad) {
        changed = mHoveredTriad->Highlight(mHoveredElement) || changed;
        if (mDocument)
            changed = mDocument->SelectionMgr()->ClearHoverItems() || changed;
        ESel_Component_Set *selected = mSelector ? mSelector->GetSelectedComponents() : nullptr;
        mCommand = new ECmdTransformComponent(selected);
        Ghost(true);
        mStyle = MakeStyle(mHoveredTriad, mHoveredElement);
        // An element without a style still starts a drag: the command exists and the events are
        // sent, but OnDrag moves nothing.
        if (mStyle)
            mStyle->BeginWith(event);
        if (TolvarView *view = mDocument ? mDocument->GetView() : nullptr) {
            view->SetFastDisplay(true, false);
            view->DestroyShadows();
        }
        mDragging = true;
        // The record is a local, so its address holds only during the call; a receiver that wants
        // it later must copy it.
        TriadConstraint const record = mHoveredTriad->Constraint();
        SendEvent(&nevraview::kEventTriadDragStarted, &record);
    }
    if (changed)
        RequestUpdate();
    return mHoveredTriad != nullptr;
}

// Needs both mStyle and mCommand, which OnDrag and OnKeyDown check before calling. Guides stands
// before the "||" so that the guides are refreshed even when the preview already reported a
// change.
bool TriadHandlers::PreviewStep()
{
    bool changed = false;
    if (mStyle->IsSnapped()) {
        SendEvent(&nevraview::kEventSnapPreview, nullptr);
        changed = mCommand->Preview(true);
    } else {
        changed = mCommand->Preview(false);
    }
    changed = mStyle->Guides(true) || changed;
    return changed;
}

bool TriadHandlers::OnDrag(NevraEventInfo &event)
{
    if (!mDragging || !mHoveredTriad)
        return false;
    if (!mStyle || !mCommand)
        return true;
    bool changed = mStyle->DragWith(event);
    // Snapping is on unless Control is down: flags of 0x9 contain the 0x8 bit and give false,
    // flags of 0x1 give true.
    bool const snap = (event.flags & kControlFlag) == 0;
    // A refused matrix brings neither a preview nor a moved event; a redraw then depends on what
    // DragWith reported.
    if (mCommand->SetTransformMatrix(mStyle->GetMatrix(snap))) {
        changed = PreviewStep() || changed;
        SendEvent(&nevraview::kEventTriadDragMoved, nullptr);
    }
    if (changed)
        RequestUpdate();
    return true;
}

bool TriadHandlers::OnKeyDown(NevraEventInfo &event)
{
    if (!mCommand || !mStyle || !IsSnapStepKey(event))
        return false;
    // With one candidate or none there is nothing to step to, but the key still counts as handled.
    if (mStyle->GetCandidateCount() <= 1)
        return true;
    if (!mCommand->SetTransformMatrix(mStyle->NextCandidate()))
        return true;
    if (PreviewStep())
        RequestUpdate();
    return true;
}

// The common ending of a drag, for release, cancel, a new press and destruction. It returns false
// when nothing is under way, so a second call does nothing.
bool TriadHandlers::Finish(bool end)
{
    if (!mDragging && !mCommand)
        return false;
    Ghost(false);
    if (mHoveredTriad)
        mHoveredTriad->Highlight(0);
    mHoveredTriad = nullptr;
    mHoveredElement = 0;
    mDragging = false;
    if (mStyle) {
        // The guides are taken down through the style, so this must come before it is deleted.
        mStyle->Guides(false);
        delete mStyle;
        mStyle = nullptr;
    }
    // The member is cleared before the command runs or is undone, so IsDragging already answers
    // false to code called from there.
    ECmdTransformComponent *command = mCommand;
    mCommand = nullptr;
    if (command) {
        ECmdCommandStack *stack = mDocument ? mDocument->GetCommandStack() : nullptr;
        // DoCommand takes the command over, so it is not deleted on that path. An ended drag
        // without a command stack is put back just like a cancelled one.
        if (end && stack) {
            stack->DoCommand(command);
        } else {
            command->RestoreToOriginal();
            delete command;
        }
    }
    if (TolvarView *view = mDocument ? mDocument->GetView() : nullptr) {
        view->SetFastDisplay(false, true);
        view->UpdateShadows();
    }
    // Sent last, once the drag's state is cleared and the display restored, so listeners find no
    // drag under way.
    SendEvent(&nevraview::kEventTriadDragEnded, nullptr);
    RequestUpdate();
    return true;
}

bool TriadHandlers::OnCancelDrag() { return Finish(false); }

bool TriadHandlers::OnEndDrag(NevraEventInfo &) { return Finish(true); }
