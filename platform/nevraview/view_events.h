/*
 * view_events.h - how the pointer, key, wheel and timer events of a
 * document's view reach the document's current operator.
 *
 * The view window turns each window message into one call of
 * DeliverViewEvent; tests call it the same way to inject events from a
 * pixel position and flags. The event's points are computed by the view:
 * the pixel (x, y) is converted from "local pixels" to "outer window",
 * "world" and "viewpoint" under the view's scene segment (HEventInfo), the
 * window point's z set to 0 and the window point clamped to -1 .. 1.
 *
 * Every delivery runs inside the operator manager's event scope, so an
 * operator that leaves the stack during its own event is deleted only
 * after the event returns.
 *
 * GUI thread only.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/nevraview/operators.h"

class EDocument;
class TolvarView;

namespace nevraview {

/* The events a view hands on. */
enum class ViewEvent {
    LeftDown,
    LeftUp,
    LeftDoubleClick,
    MiddleDown,
    MiddleUp,
    MiddleDoubleClick,
    RightDown,
    RightUp,
    RightDoubleClick,
    Move,  // OnMouseMove, then the operation of the buttons held (flags)
    Leave, // the pointer left the view
    Wheel, // value: signed turn, 120 a notch
    KeyDown, // value: key code (platform/ui/keys.h)
    KeyUp,
    Timer, // value: timer id
};

/* The model/view layer's event flags (MVO_ buttons, Shift and Control) of
 * the window layer's mouse bits. */
PLATFORM_EXPORT unsigned int ViewFlags(uint32_t flags);

/* Fills the window, world and viewpoint points and the pixel point of
 * event for pixel (x, y) of view's window; without a view or scene only
 * the pixel point is set. */
PLATFORM_EXPORT void ComputeEventPoints(TolvarView *view, int32_t x, int32_t y, NevraEventInfo &event);

/* Hands one event at pixel (x, y) with flags (platform/ui's mouse bits:
 * left 0x1, right 0x2, Shift 0x4, Control 0x8, middle 0x10) to document's
 * current operator. A move calls OnMouseMove and then, by the buttons in
 * flags, OnLRButtonDownAndMove (left and right), OnLButtonDownAndMove,
 * OnMButtonDownAndMove, OnRButtonDownAndMove or OnNoButtonDownAndMove.
 * Answers the operator's answer (of the second call for a move); 0 without
 * a document, operator manager or current operator. */
PLATFORM_EXPORT int DeliverViewEvent(EDocument *document, ViewEvent kind, int32_t x, int32_t y, uint32_t flags,
                                     int32_t value = 0);

/* The cursor document's view shows: the newest one a handler set through
 * the document's EDocUI_MouseCursor_Mgr, else the current operator's; the
 * empty cursor (the arrow) without either or without a document. */
PLATFORM_EXPORT EMouseCursor ShownCursor(EDocument *document);

} // namespace nevraview
