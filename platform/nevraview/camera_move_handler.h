/*
 * camera_move_handler.h - the handler that keeps the camera usable while a
 * tool is current: added to a tool's event dispatcher as the drag handler
 * of the middle button, as a key-press handler and as the wheel handler.
 *
 * - A drag orbits the camera about its target, as the document's own
 *   orbit does with the left button: across the whole window turns it 180
 *   degrees about the up vector, down the window 180 degrees about the
 *   horizontal. It also takes a drag that starts during another button's
 *   drag.
 * - The wheel zooms the view towards the pointer (HBaseView::OnMouseWheel;
 *   with Shift it widens or narrows the field).
 * - Keys: the arrow keys orbit by 15 degrees, Page Up and Page Down narrow
 *   and widen the camera field by a factor of 1.25, Home fits the whole
 *   scene. Other keys are left to other handlers.
 * Every camera change tells the view (CameraPositionChanged) and redraws.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"

class EDocument;

class PLATFORM_EXPORT ECameraMoveMouseHandler : public EMouseWheelHandler,
                                                public EMouseDragHandler,
                                                public EKeyPressHandler {
public:
    /* The handler of document's view (null: it takes nothing). */
    explicit ECameraMoveMouseHandler(EDocument *document);
    ~ECameraMoveMouseHandler() override;

    /* Degrees the camera turns for a drag across the whole window (2 in
     * window units), and for one arrow key. */
    static constexpr double kDragDegrees = 180.0;
    static constexpr double kKeyDegrees = 15.0;
    /* The field factor of Page Up (narrower) and Page Down (wider). */
    static constexpr double kKeyZoom = 1.25;

    bool OnMouseWheel(NevraEventInfo &event) override;
    bool CanHandleNestedDrag() override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;
    bool OnKeyDown(NevraEventInfo &event) override;

private:
    /* Orbits by theta about the up vector and phi about the horizontal;
     * false without a view. */
    bool Orbit(double theta, double phi);

    EDocument *mDocument;
    float mLast[2] = {0, 0};
    bool mDragging = false;
};
