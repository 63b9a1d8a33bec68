/*
 * view_events.cpp - events of a view handed to the current operator (see
 * view_events.h).
 */
#include "platform/nevraview/view_events.h"

#include "graphics/modelview/HEventInfo.h"
#include "platform/nevraview/documents.h"
#include "platform/ui/ui.h"

namespace nevraview {
namespace {

void copy_point(HPoint const &from, float to[3])
{
    to[0] = from.x;
    to[1] = from.y;
    to[2] = from.z;
}

// Runs a move in two stages and gives the answer of the second; OnMouseMove's own result is not
// used. Comparing op with the manager's current operator after the first stage is sound because
// the caller's event scope keeps op from being deleted meanwhile.
int move(EDocOperatorMgr *mgr, NevraOperator *op, NevraEventInfo &event, uint32_t flags)
{
    namespace ui = platform::ui;
    op->OnMouseMove(event);
    // An operator that left the stack in OnMouseMove gets no more of the
    // move.
    if (mgr->GetOperator() != op)
        return 0;
    bool const left = flags & ui::kMouseLeft;
    bool const right = flags & ui::kMouseRight;
    // The pair is tested before the single buttons, since the left test alone would also match it.
    // The order also settles other mixes: flags 0x3 go to the left-and-right handler, 0x11 (left
    // and middle) to the left one, 0x12 (right and middle) to the middle one.
    if (left && right)
        return op->OnLRButtonDownAndMove(event);
    if (left)
        return op->OnLButtonDownAndMove(event);
    if (flags & ui::kMouseMiddle)
        return op->OnMButtonDownAndMove(event);
    if (right)
        return op->OnRButtonDownAndMove(event);
    return op->OnNoButtonDownAndMove(event);
}

} // namespace

// Translates bit by bit, so combinations carry over and a bit without a test here is dropped.
unsigned int ViewFlags(uint32_t flags)
{
    namespace ui = platform::ui;
    unsigned int out = 0;
    if (flags & ui::kMouseLeft)
        out |= MVO_LBUTTON;
    if (flags & ui::kMouseRight)
        out |= MVO_RBUTTON;
    if (flags & ui::kMouseMiddle)
        out |= MVO_MBUTTON;
    if (flags & ui::kMouseShift)
        out |= MVO_SHIFT;
    if (flags & ui::kMouseControl)
        out |= MVO_CONTROL;
    return out;
}

void ComputeEventPoints(TolvarView *view, int32_t x, int32_t y, NevraEventInfo &event)
{
    event.pixel_point[0] = static_cast<float>(x);
    event.pixel_point[1] = static_cast<float>(y);
    event.pixel_point[2] = 0;
    // The pixel point is filled before this return, so an event without a scene still carries it;
    // the other three points keep the values the event was made with.
    if (!view || view->GetSceneKey() == -1)
        return;
    HEventInfo info(view);
    info.SetPoint(0, x, y, ViewFlags(event.flags));
    copy_point(info.GetMouseWindowPos(), event.window_point);
    copy_point(info.GetMouseWorldPos(), event.world_point);
    copy_point(info.GetMouseViewpointPos(), event.viewpoint_point);
}

EMouseCursor ShownCursor(EDocument *document)
{
    if (!document)
        return EMouseCursor();
    // A cursor set by a handler wins over the operator's own, so the operator is asked only when
    // the manager gives none.
    if (EMouseCursor const *cursor = document->UI()->MouseCursorMgr()->GetMouseCursor())
        return *cursor;
    NevraOperator *op = document->GetOperatorMgr() ? document->GetOperatorMgr()->GetOperator() : nullptr;
    return op ? op->GetCursor() : EMouseCursor();
}

int DeliverViewEvent(EDocument *document, ViewEvent kind, int32_t x, int32_t y, uint32_t flags, int32_t value)
{
    EDocOperatorMgr *mgr = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *op = mgr ? mgr->GetOperator() : nullptr;
    if (!op)
        return 0;
    NevraEventInfo event;
    event.flags = flags;
    ComputeEventPoints(document->GetView(), x, y, event);
    // The one value argument means something different for each kind, so it goes into the matching
    // field only and is ignored for buttons, moves and leaving.
    switch (kind) {
    case ViewEvent::Wheel: event.wheel_delta = value; break;
    case ViewEvent::KeyDown:
    case ViewEvent::KeyUp: event.key = static_cast<uint32_t>(value); break;
    case ViewEvent::Timer: event.timer_id = value; break;
    default: break;
    }
    // The scope must open before the handler runs. Each return below computes its answer first and
    // closes the scope afterwards, so op stays alive through both stages of a move.
    EDocOperatorMgr::EventScope scope(mgr);
    switch (kind) {
    case ViewEvent::LeftDown: return op->OnLButtonDown(event);
    case ViewEvent::LeftUp: return op->OnLButtonUp(event);
    case ViewEvent::LeftDoubleClick: return op->OnLButtonDblClk(event);
    case ViewEvent::MiddleDown: return op->OnMButtonDown(event);
    case ViewEvent::MiddleUp: return op->OnMButtonUp(event);
    case ViewEvent::MiddleDoubleClick: return op->OnMButtonDblClk(event);
    case ViewEvent::RightDown: return op->OnRButtonDown(event);
    case ViewEvent::RightUp: return op->OnRButtonUp(event);
    case ViewEvent::RightDoubleClick: return op->OnRButtonDblClk(event);
    case ViewEvent::Move: return move(mgr, op, event, flags);
    case ViewEvent::Leave: return op->OnMouseLeave(event);
    case ViewEvent::Wheel: return op->OnMouseWheel(event);
    case ViewEvent::KeyDown: return op->OnKeyDown(event);
    case ViewEvent::KeyUp: return op->OnKeyUp(event);
    case ViewEvent::Timer: return op->OnTimer(event);
    }
    return 0;
}

} // namespace nevraview
