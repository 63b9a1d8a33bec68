/*
 * section_handle.cpp - hovering over, dragging and placing the section
 * plane in the view.
 */
#include "redline/sections/section_handle.h"

#include <iterator>

#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/commands/markup_command.h"
#include "redline/model/review_model.h"
#include "redline/sections/section_commands.h"
#include "redline/sections/section_plane.h"

namespace {

/* The section handle's cursor in the add-in's resources. */
constexpr unsigned int kSectionCursor = 320;

// The event lists handed to Subscription together with their length. The per-document set uses the
// first to hear of new dispatchers; the drag handler uses the second while it waits for a face.
int32_t const kRecordEvents[] = {nevraview::kEventOperatorDispatcher};
int32_t const kWaitEvents[] = {nevraview::kEventFaceSelected};

TolvarView *view_of(EDocument *document) { return document ? document->GetView() : nullptr; }

// Asks for a redraw through the view; without a document or view there is nothing to do.
void request_update(EDocument *document)
{
    if (TolvarView *view = view_of(document))
        view->RequestUpdate();
}

} // namespace

/* ---- the handler ---- */

SectionPlaneDragHandler::SectionPlaneDragHandler(EDocument *document)
    : mListener(CurrentEventSource(), &SectionPlaneDragHandler::OnViewerEvent, this, false), mDocument(document)
{
}

// Has to be defined where ESectionPlane is a complete type, because the header only declares it
// and the unique_ptr member deletes one here.
SectionPlaneDragHandler::~SectionPlaneDragHandler()
{
    // The listener passes this object as its context, so a wait still pending is withdrawn before
    // the object goes away.
    if (mWaitSubscribed)
        mListener.Subscription(ViewerEventListener::kUnsubscribe, kWaitEvents, std::size(kWaitEvents));
}

// Static callback; context is the handler given to the listener at construction. Other event
// kinds, other event ids and face selections in other documents are ignored and leave the wait in
// place.
void SectionPlaneDragHandler::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *handler = static_cast<SectionPlaneDragHandler *>(context);
    if (!handler || kind != ViewerEventListener::kNotify || !event || event->Id() != nevraview::kEventFaceSelected)
        return;
    if (event->Payload<NevraDocumentPayload>().document != handler->mDocument)
        return;
    // One selection ends the wait, whatever it gives.
    handler->mListener.Subscription(ViewerEventListener::kUnsubscribe, kWaitEvents, std::size(kWaitEvents));
    handler->mWaitSubscribed = false;
    // Passing false keeps a selection without a usable face from starting another wait.
    handler->PlaceAtSelection(false);
}

// The cursor is set and cleared with this handler as its owner, so both calls must pass the same
// pointer.
void SectionPlaneDragHandler::ClearCursor()
{
    if (mDocument)
        mDocument->UI()->MouseCursorMgr()->ClearMouseCursor(this);
}

// Runs a point selection over the scene at the event's window position and looks at one result,
// the first. It is a hit when the cutting planes segment is among the keys of that result, so
// geometry selected ahead of the plane makes this false.
bool SectionPlaneDragHandler::HitsPlane(NevraEventInfo const &event)
{
    TolvarView *view = view_of(mDocument);
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    if (!view || !scene)
        return false;
    TC_Key const planes = view->GetCuttingPlanesKey();
    EScnSelector selector(scene, &scene->GetSegment(), EString("everything"));
    selector.SetSelectionProximityLimit(0.1f);
    selector.SetRelatedSelectionLimit(0);
    selector.SetupSelectionForPoint(EGeoPoint(event.window_point[0], event.window_point[1], 0));
    bool hit = false;
    if (selector.FindNextSelection() && selector.GetCurrentSelection()) {
        EDbSelectedItem const *item = selector.GetCurrentSelection()->GetDbSelectedItem();
        for (TC_Key key : item ? item->GetSelectionIDs() : std::vector<TC_Key>())
            hit = hit || key == planes;
    }
    // Balances SetupSelectionForPoint whether or not something was found, so no return may be
    // added between the two.
    selector.SetdownSelection();
    return hit;
}

// The flag, not the segment, decides whether anything changed: it flips and true is returned even
// when there is no valid cutting planes segment to colour. Repeated calls with the same value cost
// nothing.
bool SectionPlaneDragHandler::SetHighlight(bool on)
{
    if (on == mHighlighted)
        return false;
    mHighlighted = on;
    TolvarView *view = view_of(mDocument);
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const planes = view ? view->GetCuttingPlanesKey() : -1;
    if (manager && planes != -1 && TolvarUtils::IsValidSegmentKey(planes)) {
        manager->TC_Open_Segment_By_Key(planes);
        // Colours the edges on the segment holding the planes; dropping the highlight unsets just
        // the edge colour, and only when a colour is set there.
        if (on)
            manager->TC_Set_Color("edges=green");
        else if (manager->TC_Show_Existence("color") > 0)
            manager->TC_UnSet_One_Color("edges");
        manager->TC_Close_Segment();
    }
    return true;
}

// Leaves highlight and cursor matching the pointer: both on over the plane, both off when another
// handler took the move or the pointer is elsewhere. With no section only the cursor is cleared. A
// redraw is requested just when the highlight flips, not on every move, and true is returned only
// for a hit.
bool SectionPlaneDragHandler::OnMouseMove(NevraEventInfo &event, bool handled)
{
    bool changed = false;
    bool taken = false;
    if (handled) {
        changed = SetHighlight(false);
        ClearCursor();
    } else if (!CuttingPlaneExists(view_of(mDocument))) {
        ClearCursor();
    } else if (HitsPlane(event)) {
        changed = SetHighlight(true);
        mDocument->UI()->MouseCursorMgr()->SetMouseCursor(EMouseCursor(kSectionCursor, RedlineResources()), this);
        taken = true;
    } else {
        changed = SetHighlight(false);
        ClearCursor();
    }
    if (changed)
        request_update(mDocument);
    return taken;
}

// Uses the face selected most recently rather than the click's own position, and does not wait
// when there is none. The result is false either way.
bool SectionPlaneDragHandler::OnDoubleClick(NevraEventInfo &)
{
    if (CuttingPlaneExists(view_of(mDocument)))
        PlaceAtSelection(false);
    return false;
}

// Starts a drag only when the pointer is on the plane. It prepares the working plane and the point
// from which OnDrag measures its first step.
bool SectionPlaneDragHandler::OnBeginDrag(NevraEventInfo &event)
{
    TolvarView *view = view_of(mDocument);
    if (!CuttingPlaneExists(view) || !HitsPlane(event))
        return false;
    // OnCancelDrag drops the working plane, so each new drag builds one from the view's section as
    // it then stands.
    if (!mDragPlane)
        mDragPlane = std::make_unique<ESectionPlane>(view);
    mDragPlane->ComputeBox();
    mLastPoint = EGeoPoint(event.world_point[0], event.world_point[1], event.world_point[2]);
    if (SetHighlight(true))
        request_update(mDocument);
    return true;
}

// Moves the plane by the step since the previous event, not since the start of the drag. If the
// section has gone in the meantime, the drag is declined.
bool SectionPlaneDragHandler::OnDrag(NevraEventInfo &event)
{
    if (!CuttingPlaneExists(view_of(mDocument)))
        return false;
    EGeoPoint const point(event.world_point[0], event.world_point[1], event.world_point[2]);
    if (mDragPlane) {
        float const motion[3] = {point.x - mLastPoint.x, point.y - mLastPoint.y, point.z - mLastPoint.z};
        mDragPlane->MoveBy(motion);
    }
    // Must follow every step. With world x going 2.0, 2.5, 3.5 the steps are 0.5 and 1.0, in all
    // 1.5; if the point stayed at 2.0 the second step would be 1.5 and the plane would overshoot.
    mLastPoint = point;
    request_update(mDocument);
    return true;
}

// Common end of finished and cancelled drags. The working plane is released before the section is
// checked, so it goes even when the section no longer exists.
bool SectionPlaneDragHandler::OnCancelDrag()
{
    mDragPlane.reset();
    if (!CuttingPlaneExists(view_of(mDocument)))
        return false;
    if (SetHighlight(false))
        request_update(mDocument);
    return true;
}

bool SectionPlaneDragHandler::OnEndDrag(NevraEventInfo &) { return OnCancelDrag(); }

// Acts at once when the latest selected component item has a planar face; otherwise, with wait, it
// subscribes so that OnViewerEvent calls back here. Nothing happens without an existing section,
// since this moves a plane and does not start one.
void SectionPlaneDragHandler::PlaceAtSelection(bool wait)
{
    TolvarView *view = view_of(mDocument);
    if (!CuttingPlaneExists(view))
        return;
    ESel_Component_Selector *selector = mDocument->SelectionMgr()->GetComponentSelector();
    ESel_Component_Item const *item =
        selector ? selector->GetSelectedComponents()->GetMostRecentComponentSelection() : nullptr;
    EGeoPlane face;
    if (item && item->GetFace() && item->GetFace()->GetPlane(face)) {
        // The face's plane is in its component's frame and the picked point
        // in the world's: the plane is carried into the world.
        if (EScnComponent *component = item->GetComponent())
            face = component->GetSegment().Transform().GetNet().TransformPlane(face);
        EGeoPoint const n = face.GetNormalVec();
        EGeoPoint const p = item->GetBestPointOnFace();
        float const normal[3] = {n.x, n.y, n.z}, zero[3] = {0, 0, 0}, point[3] = {p.x, p.y, p.z};
        // The plane starts with the face's normal and a zero offset; PlaceThroughPoint then shifts
        // it to the picked point.
        ESectionPlane plane(normal, zero, view);
        plane.PlaceThroughPoint(point);
        // The command copies the plane and runs before this returns, so both can be locals.
        ECmdSetCrossSection command(mDocument, plane, true, true);
        RunCommand(command);
        return;
    }
    // The flag prevents a second subscription while one is pending, and tells the destructor
    // whether there is one to withdraw.
    if (wait && !mWaitSubscribed) {
        mListener.Subscription(ViewerEventListener::kSubscribe, kWaitEvents, std::size(kWaitEvents));
        mWaitSubscribed = true;
    }
}

/* ---- the per-document set ---- */

SectionPlaneHandlers::SectionPlaneHandlers(EDocument *document)
    : mListener(CurrentEventSource(), &SectionPlaneHandlers::OnViewerEvent, this, true), mDocument(document),
      mHandler(std::make_unique<SectionPlaneDragHandler>(document))
{
}

SectionPlaneHandlers::~SectionPlaneHandlers() = default;

void SectionPlaneHandlers::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *set = static_cast<SectionPlaneHandlers *>(context);
    if (!set)
        return;
    // The listener reports here when it is time to subscribe or unsubscribe; the same kind is
    // passed straight on for the dispatcher event.
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        set->mListener.Subscription(kind, kRecordEvents, std::size(kRecordEvents));
        return;
    }
    if (!event || event->Id() != nevraview::kEventOperatorDispatcher)
        return;
    auto const announced = event->Payload<NevraDispatcherAnnouncement>();
    // Announcements reach the set for all documents, so the document is compared before the
    // handler is registered.
    if (announced.document == set->mDocument && announced.dispatcher)
        set->Activate(announced.dispatcher);
}

// One handler object takes all three roles. The dispatcher is given a plain pointer while mHandler
// keeps ownership, so the handler has to outlive its use by the dispatcher.
void SectionPlaneHandlers::Activate(EOpEventDispatcher *dispatcher)
{
    dispatcher->AddMoveHandler(mHandler.get());
    dispatcher->AddClickHandler(kDispatchLeft, mHandler.get());
    dispatcher->AddDragHandler(kDispatchLeft, mHandler.get());
}

void SectionPlaneHandlers::StartPointPick(bool start)
{
    // A face that is already selected is used immediately; the wait starts only when there is
    // none.
    if (start)
        mHandler->PlaceAtSelection(true);
}
