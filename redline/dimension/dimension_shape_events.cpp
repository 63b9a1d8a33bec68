/*
 * dimension_shape_events.cpp - the mouse events of a drawn dimension: the
 * first click places a new shape, a click on a select dot grabs it, a drag
 * moves the grabbed part, the release records the new form as a command.
 * While unplaced, the shape follows the pointer.
 */
#include "redline/dimension/dimension_shapes.h"

#include "platform/nevraview/commands.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/operators.h"
#include "redline/addin/addin_lookups.h"
#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_mgr.h"

namespace {

/* Follows the pointer; an angle turned into its supplement announces its
 * new value (event 2009, radians). */
void PlaceAndAnnounce(EDimShape &shape, float const *near_point, float const *far_point)
{
    if (!shape.PlaceFromRay(near_point, far_point))
        return;
    auto const *angle = dynamic_cast<EAngleDimShape const *>(&shape);
    ViewerEventSource *source = CurrentEventSource();
    if (!angle || !source)
        return;
    EAppEvent announce(&nevraview::kEventDimensionAngle, nullptr, double(angle->value));
    source->Send(&announce);
}

} // namespace

bool EDimShape::OnButtonDown(NevraEventInfo &event)
{
    if (!placed) {
        // The first click only puts the shape down.
        MarkPlaced();
        return true;
    }
    return HitSelectDots(event.window_point);
}

bool EDimShape::OnDrag(NevraEventInfo &event)
{
    if (!placementGrabbed && !textGrabbed)
        return false;
    FollowPointer(event);
    return true;
}

bool EDimShape::OnButtonUp(NevraEventInfo &)
{
    if (!placementGrabbed && !textGrabbed)
        return false;
    PostRecordCommand();
    MarkPlaced();
    if (placementGrabbed)
        placementGrabbed = false;
    else
        textGrabbed = false;
    return true;
}

bool EDimShape::OnMouseMove(NevraEventInfo &event)
{
    if (placed || SeenEdgeOn())
        return false;
    FollowPointer(event);
    return true;
}

void EDimShape::FollowPointer(NevraEventInfo const &event)
{
    float near_point[3], far_point[3];
    if (MouseRay(event, near_point, far_point))
        PlaceAndAnnounce(*this, near_point, far_point);
    Draw();
    if (manager)
        manager->Redraw();
}

void EDimShape::PostRecordCommand() const
{
    CommandRunner *runner = CurrentCommandRunner();
    if (!runner)
        return;
    ECmdDimensionRecord command(DocumentOfView(manager ? manager->view : nullptr), ToText());
    runner->Execute(&command);
}
