/*
 * camera_move_handler.cpp - camera moves by middle drag, wheel and keys
 * (see camera_move_handler.h).
 */
#include "platform/nevraview/camera_move_handler.h"

#include "graphics/modelview/HEventInfo.h"
#include "platform/nevraview/documents.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui.h"

namespace {

// Turns drags, wheel steps and keys into camera changes on the document's view. Drags and arrow
// keys meet in Orbit, wheel events are translated for the view's own wheel handling, and the page
// keys rescale the camera field. This look-up answers null for a missing document or view or a
// scene key of -1, and the handlers that use it then answer false. OnBeginDrag must come before
// OnDrag, because it stores the point from which the first step is measured.
TolvarView *view_of(EDocument *document)
{
    TolvarView *view = document ? document->GetView() : nullptr;
    return view && view->GetSceneKey() != -1 ? view : nullptr;
}

} // namespace

ECameraMoveMouseHandler::ECameraMoveMouseHandler(EDocument *document) : mDocument(document) {}

ECameraMoveMouseHandler::~ECameraMoveMouseHandler() = default;

bool ECameraMoveMouseHandler::Orbit(double theta, double phi)
{
    TolvarView *view = view_of(mDocument);
    if (!view)
        return false;
    // A zero turn still counts as done, but skips the camera notification and the redraw.
    if (theta == 0 && phi == 0)
        return true;
    TC_Open_Segment_By_Key(view->GetSceneKey());
    TC_Orbit_Camera(theta, phi);
    TC_Close_Segment();
    view->CameraPositionChanged(true, false);
    view->Update();
    return true;
}

bool ECameraMoveMouseHandler::OnMouseWheel(NevraEventInfo &event)
{
    TolvarView *view = view_of(mDocument);
    if (!view || event.wheel_delta == 0)
        return false;
    // The event's modifier bits are mapped one by one to the view's own flags; other bits are
    // dropped.
    unsigned int flags = 0;
    if (event.flags & platform::ui::kMouseShift)
        flags |= MVO_SHIFT;
    if (event.flags & platform::ui::kMouseControl)
        flags |= MVO_CONTROL;
    HEventInfo info(view);
    info.SetPoint(0, static_cast<int>(event.pixel_point[0]), static_cast<int>(event.pixel_point[1]), flags);
    info.SetMouseWheelDelta(event.wheel_delta);
    view->OnMouseWheel(info);
    view->Update();
    return true;
}

bool ECameraMoveMouseHandler::CanHandleNestedDrag() { return true; }

bool ECameraMoveMouseHandler::OnBeginDrag(NevraEventInfo &event)
{
    if (!view_of(mDocument))
        return false;
    mLast[0] = event.window_point[0];
    mLast[1] = event.window_point[1];
    mDragging = true;
    return true;
}

bool ECameraMoveMouseHandler::OnDrag(NevraEventInfo &event)
{
    if (!mDragging)
        return false;
    // Half the drag distance in window units, as the window is 2 across.
    double const theta = (event.window_point[0] - mLast[0]) * kDragDegrees / 2.0;
    double const phi = (event.window_point[1] - mLast[1]) * kDragDegrees / 2.0;
    // Moving the reference point on makes each call turn by the latest step alone: x going from 0
    // to 0.1 to 0.3 turns for 0.1 and then 0.2, not 0.3.
    mLast[0] = event.window_point[0];
    mLast[1] = event.window_point[1];
    // The signs match the arrow keys: growing x gives a negative theta like the right key, and
    // growing y a positive phi like the down key.
    return Orbit(-theta, phi);
}

bool ECameraMoveMouseHandler::OnCancelDrag()
{
    // Answers whether a drag was under way; turns already made by it stay in place.
    bool const was = mDragging;
    mDragging = false;
    return was;
}

bool ECameraMoveMouseHandler::OnEndDrag(NevraEventInfo &event)
{
    if (!mDragging)
        return false;
    // Applies the last stretch up to the release point. It has to run before mDragging is cleared,
    // since OnDrag does nothing without it.
    OnDrag(event);
    mDragging = false;
    return true;
}

bool ECameraMoveMouseHandler::OnKeyDown(NevraEventInfo &event)
{
    namespace ui = platform::ui;
    TolvarView *view = view_of(mDocument);
    if (!view)
        return false;
    switch (event.key) {
    case ui::kKeyLeft: return Orbit(kKeyDegrees, 0);
    case ui::kKeyRight: return Orbit(-kKeyDegrees, 0);
    case ui::kKeyUp: return Orbit(0, -kKeyDegrees);
    case ui::kKeyDown: return Orbit(0, kKeyDegrees);
    case ui::kKeyPageUp:
    case ui::kKeyPageDown: {
        // The two factors are reciprocal, so one key undoes the other: if kKeyZoom were 1.25, page
        // up would take a field of 10 to 8 and page down would bring it back to 10.
        double const f = event.key == ui::kKeyPageUp ? 1.0 / kKeyZoom : kKeyZoom;
        float w = 0, h = 0;
        TC_Open_Segment_By_Key(view->GetSceneKey());
        TC_Show_Net_Camera_Field(&w, &h);
        // Both extents are scaled by the same factor, which keeps the field's proportions.
        TC_Set_Camera_Field(f * w, f * h);
        TC_Close_Segment();
        view->CameraPositionChanged(true, false);
        view->Update();
        return true;
    }
    case ui::kKeyHome:
        view->ZoomToFit();
        return true;
    default:
        return false;
    }
}
