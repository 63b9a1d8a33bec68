/*
 * event_dispatcher.cpp - the handler interfaces' defaults and the event
 * dispatcher operator (see event_dispatcher.h).
 *
 * Handlers may add or remove handlers, or end the operator, while they are
 * called: every offer walks a copy of the list and asks before each call
 * whether the handler is still in the live one. The operator itself is
 * deleted by the operator manager only after the event returns.
 */
#include "platform/nevraview/event_dispatcher.h"

#include <algorithm>

#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"

// Turns raw button, move, key and wheel callbacks into clicks, drags and single offers to
// registered handlers. A button callback goes through Press or Release, which keep one state
// record per button, and a move with a button held goes through Move, which decides when a press
// becomes a drag. Release then reads that decision to choose between ending the drag and reporting
// a click. Other events go straight to their handler list. Results are 1 when the event was taken
// and 0 when not, except that a plain press answers 1 as soon as its button has drag or click
// handlers.
EMouseMoveHandler::~EMouseMoveHandler() = default;
bool EMouseMoveHandler::OnMouseLeave(NevraEventInfo &) { return false; }
EMouseClickHandler::~EMouseClickHandler() = default;
bool EMouseClickHandler::OnClick(NevraEventInfo &) { return false; }
bool EMouseClickHandler::OnDoubleClick(NevraEventInfo &) { return false; }
EMouseDragHandler::~EMouseDragHandler() = default;
// A handler has to override this to join a drag pressed during another button's drag; with this
// default, Move passes over it for such a press.
bool EMouseDragHandler::CanHandleNestedDrag() { return false; }
EKeyPressHandler::~EKeyPressHandler() = default;
bool EKeyPressHandler::OnKeyUp(NevraEventInfo &) { return false; }
EContextMenuHandler::~EContextMenuHandler() = default;
EMouseWheelHandler::~EMouseWheelHandler() = default;

namespace {

// Compares addresses only and never dereferences them, so it can be asked about a handler that has
// been deleted after its removal.
template <class T>
bool contains(std::vector<T *> const &list, T *handler)
{
    return std::find(list.begin(), list.end(), handler) != list.end();
}

// Keeps the lists free of nulls and duplicates, so the offering loops call through entries without
// a null check, and one removal is enough to take a handler out.
template <class T>
void add_once(std::vector<T *> &list, T *handler)
{
    if (handler && !contains(list, handler))
        list.push_back(handler);
}

template <class T>
void remove(std::vector<T *> &list, T *handler)
{
    list.erase(std::remove(list.begin(), list.end(), handler), list.end());
}

/* Offers an event to a copy of list until call answers true; handlers
 * removed meanwhile are skipped. */
template <class T, class F>
bool offer_until_taken(std::vector<T *> const &list, F call)
{
    // A handler may change list during its call, which could invalidate iterators into it, so the
    // loop runs over the copy. A handler added meanwhile is not in the copy and is first offered
    // the next event.
    std::vector<T *> const snapshot = list;
    for (T *handler : snapshot) {
        if (contains(list, handler) && call(handler))
            return true;
    }
    return false;
}

// Compares components 0 and 1 exactly, with no tolerance: a press at pixel (10, 10) and an event
// at (11, 10) count as moved. A change in the window position alone is enough too.
bool moved_from(NevraEventInfo const &press, NevraEventInfo const &event)
{
    for (int i = 0; i < 2; ++i) {
        if (press.pixel_point[i] != event.pixel_point[i] || press.window_point[i] != event.window_point[i])
            return true;
    }
    return false;
}

} // namespace

// Nothing is announced here; that waits for SetIsCurrentOperator, when the derived constructor has
// finished.
EOpEventDispatcher::EOpEventDispatcher(EDocument *document, bool announce)
    : NevraOperator(NevraOperator::GetNextOperatorID()), mDocument(document), mAnnounce(announce)
{
}

// The handlers are not the dispatcher's: nothing is called on them here
// (the derived operator may have deleted them already). Those who added
// handlers on the announcement hear that the dispatcher goes.
EOpEventDispatcher::~EOpEventDispatcher()
{
    if (mAnnounced)
        Tell(&nevraview::kEventOperatorDispatcherGone);
}

void EOpEventDispatcher::Tell(int32_t const *event_id)
{
    EApplication *app = EApplication::GetApplication();
    ViewerEventSource *events = app ? app->GetEventSource() : nullptr;
    // Without an application or an event source the announcement is dropped silently.
    if (!events)
        return;
    // The event is a local, so the pointer handed to Send is valid only until Tell returns.
    EAppEvent event(event_id, this, NevraDispatcherAnnouncement{mDocument, this});
    events->Send(&event);
}

// Codes are matched whole, not as a bit mask: 3 finds nothing rather than left and middle
// together. The result points into the member array, so it stays valid while handlers run.
EOpEventDispatcher::Button *EOpEventDispatcher::FindButton(int32_t code)
{
    for (Button &b : mButtons) {
        if (b.code == code)
            return &b;
    }
    return nullptr;
}

void EOpEventDispatcher::AddDragHandler(int32_t button, EMouseDragHandler *handler)
{
    if (Button *b = FindButton(button))
        add_once(b->drags, handler);
}

void EOpEventDispatcher::RemoveDragHandler(int32_t button, EMouseDragHandler *handler)
{
    Button *b = FindButton(button);
    if (!b || !handler)
        return;
    remove(b->drags, handler);
    // The owner is cleared before the callback, so OnCancelDrag runs with the drag already given
    // up. The handler must still be alive here. dragging stays set: the gesture passes to no other
    // handler, and its release does not become a click.
    if (b->owner == handler) {
        b->owner = nullptr;
        handler->OnCancelDrag();
    }
}

void EOpEventDispatcher::AddClickHandler(int32_t button, EMouseClickHandler *handler)
{
    if (Button *b = FindButton(button))
        add_once(b->clicks, handler);
}

void EOpEventDispatcher::RemoveClickHandler(int32_t button, EMouseClickHandler *handler)
{
    if (Button *b = FindButton(button))
        remove(b->clicks, handler);
}

void EOpEventDispatcher::AddMoveHandler(EMouseMoveHandler *handler) { add_once(mMoves, handler); }
void EOpEventDispatcher::RemoveMoveHandler(EMouseMoveHandler *handler) { remove(mMoves, handler); }
void EOpEventDispatcher::AddKeyPressHandler(EKeyPressHandler *handler) { add_once(mKeys, handler); }
void EOpEventDispatcher::RemoveKeyPressHandler(EKeyPressHandler *handler) { remove(mKeys, handler); }
void EOpEventDispatcher::AddContextMenuHandler(EContextMenuHandler *handler) { add_once(mMenus, handler); }
void EOpEventDispatcher::RemoveContextMenuHandler(EContextMenuHandler *handler) { remove(mMenus, handler); }
void EOpEventDispatcher::AddMouseWheelHandler(EMouseWheelHandler *handler) { add_once(mWheels, handler); }
void EOpEventDispatcher::RemoveMouseWheelHandler(EMouseWheelHandler *handler) { remove(mWheels, handler); }

// True also for a drag that no handler took, or whose owner was removed, because it reads the
// gesture's state and not the owner.
bool EOpEventDispatcher::IsDragging(int32_t button) const
{
    for (Button const &b : mButtons) {
        if (b.code == button)
            return b.pressed && b.dragging;
    }
    return false;
}

void EOpEventDispatcher::CancelDrags()
{
    for (Button &b : mButtons) {
        EMouseDragHandler *owner = b.owner;
        // Whether the owner is still registered is settled first, then the state is cleared, and
        // only then is the handler called, so a call back into the dispatcher finds this button
        // idle. With pressed cleared, a release arriving later returns 0 and makes no click.
        bool const live = owner && contains(b.drags, owner);
        b.pressed = b.dragging = b.after_double_click = b.nested = false;
        b.owner = nullptr;
        if (live)
            owner->OnCancelDrag();
    }
}

void EOpEventDispatcher::SetIsCurrentOperator(bool current)
{
    NevraOperator::SetIsCurrentOperator(current);
    if (!current) {
        CancelDrags();
        return;
    }
    if (!mAnnounce || mAnnounced)
        return;
    // Set before sending, so that becoming current again, even from within a listener, does not
    // announce a second time.
    mAnnounced = true;
    Tell(&nevraview::kEventOperatorDispatcher);
}

// Callers pass one of the three button codes, so the lookup is not checked for null. A plain press
// calls no handler; a double click is offered at once, yet is recorded as a press too and can
// still grow into a drag.
int EOpEventDispatcher::Press(int32_t code, NevraEventInfo &event, bool double_click)
{
    Button *b = FindButton(code);
    bool nested = false;
    // Nesting is fixed at the press. If left is already dragging when right goes down, right is
    // nested; if both go down before any movement, neither is.
    for (Button const &other : mButtons)
        nested = nested || (other.code != code && other.pressed && other.dragging);
    b->pressed = true;
    b->dragging = false;
    b->after_double_click = double_click;
    b->nested = nested;
    b->press = event;
    b->owner = nullptr;
    if (double_click) {
        return offer_until_taken(b->clicks, [&](EMouseClickHandler *h) { return h->OnDoubleClick(event); }) ? 1
                                                                                                             : 0;
    }
    return b->drags.empty() && b->clicks.empty() ? 0 : 1;
}

int EOpEventDispatcher::Release(int32_t code, NevraEventInfo &event)
{
    Button *b = FindButton(code);
    if (!b->pressed)
        return 0;
    // The state is copied out and reset before any handler is called, so a handler that asks
    // IsDragging for this button during its callback gets false.
    bool const dragging = b->dragging;
    bool const after_double_click = b->after_double_click;
    EMouseDragHandler *owner = b->owner;
    b->pressed = b->dragging = b->after_double_click = b->nested = false;
    b->owner = nullptr;
    // Tested before the double-click flag, so a drag begun from a double click still gets its end.
    // A drag without a registered owner returns 0.
    if (dragging)
        return owner && contains(b->drags, owner) && owner->OnEndDrag(event) ? 1 : 0;
    if (after_double_click)
        return 0;
    bool taken = offer_until_taken(b->clicks, [&](EMouseClickHandler *h) { return h->OnClick(event); });
    // A right click also asks for the context menu, whether or not a click
    // handler took it (the click selects what the menu is about).
    if (code == kDispatchRight)
        taken = offer_until_taken(mMenus, [&](EContextMenuHandler *h) { return h->OnContextMenu(event); }) || taken;
    return taken ? 1 : 0;
}

// Walks the buttons in the order left, middle, right and may advance several drags with one event.
// The move that starts a drag also delivers its first step: after a press at (10, 10), a move to
// (11, 10) gives OnBeginDrag the press and then OnDrag the move.
int EOpEventDispatcher::Move(NevraEventInfo &event)
{
    bool taken = false;
    for (Button &b : mButtons) {
        if (!b.pressed)
            continue;
        if (!b.dragging) {
            if (!moved_from(b.press, event))
                continue;
            // From here on the gesture is a drag, taken or not: its release
            // is no click.
            b.dragging = true;
            // Handlers get a copy because they receive a non-const reference; the stored press
            // stays as it was.
            NevraEventInfo press = b.press;
            bool const nested = b.nested;
            b.owner = nullptr;
            std::vector<EMouseDragHandler *> const snapshot = b.drags;
            for (EMouseDragHandler *h : snapshot) {
                if (!contains(b.drags, h) || (nested && !h->CanHandleNestedDrag()))
                    continue;
                if (h->OnBeginDrag(press)) {
                    b.owner = h;
                    break;
                }
            }
        }
        // Checked again because OnBeginDrag or an earlier button's handler may have removed the
        // owner. With no owner, further moves of this drag are offered to nobody.
        if (b.owner && contains(b.drags, b.owner) && b.owner->OnDrag(event))
            taken = true;
    }
    return taken ? 1 : 0;
}

// Does not stop at the first taker, so each handler still registered can drop its hover state.
int EOpEventDispatcher::OnMouseLeave(NevraEventInfo &event)
{
    std::vector<EMouseMoveHandler *> const snapshot = mMoves;
    bool taken = false;
    for (EMouseMoveHandler *h : snapshot) {
        if (contains(mMoves, h) && h->OnMouseLeave(event))
            taken = true;
    }
    return taken ? 1 : 0;
}

int EOpEventDispatcher::OnLButtonDown(NevraEventInfo &event) { return Press(kDispatchLeft, event, false); }
int EOpEventDispatcher::OnLButtonUp(NevraEventInfo &event) { return Release(kDispatchLeft, event); }
int EOpEventDispatcher::OnLButtonDblClk(NevraEventInfo &event) { return Press(kDispatchLeft, event, true); }
// The button named by the callback is not passed on: Move consults the recorded presses, so all
// the button-held variants can share it.
int EOpEventDispatcher::OnLButtonDownAndMove(NevraEventInfo &event) { return Move(event); }
int EOpEventDispatcher::OnMButtonDown(NevraEventInfo &event) { return Press(kDispatchMiddle, event, false); }
int EOpEventDispatcher::OnMButtonUp(NevraEventInfo &event) { return Release(kDispatchMiddle, event); }
int EOpEventDispatcher::OnMButtonDblClk(NevraEventInfo &event) { return Press(kDispatchMiddle, event, true); }
int EOpEventDispatcher::OnMButtonDownAndMove(NevraEventInfo &event) { return Move(event); }
int EOpEventDispatcher::OnRButtonDown(NevraEventInfo &event) { return Press(kDispatchRight, event, false); }
int EOpEventDispatcher::OnRButtonUp(NevraEventInfo &event) { return Release(kDispatchRight, event); }
int EOpEventDispatcher::OnRButtonDblClk(NevraEventInfo &event) { return Press(kDispatchRight, event, true); }
int EOpEventDispatcher::OnRButtonDownAndMove(NevraEventInfo &event) { return Move(event); }
int EOpEventDispatcher::OnLRButtonDownAndMove(NevraEventInfo &event) { return Move(event); }

int EOpEventDispatcher::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    std::vector<EMouseMoveHandler *> const snapshot = mMoves;
    bool taken = false;
    for (EMouseMoveHandler *h : snapshot) {
        // taken goes in as it stands before the call. Three handlers answering false, true, false
        // are told false, false, true, and the result is 1.
        if (contains(mMoves, h) && h->OnMouseMove(event, taken))
            taken = true;
    }
    return taken ? 1 : 0;
}

int EOpEventDispatcher::OnKeyDown(NevraEventInfo &event)
{
    return offer_until_taken(mKeys, [&](EKeyPressHandler *h) { return h->OnKeyDown(event); }) ? 1 : 0;
}

int EOpEventDispatcher::OnKeyUp(NevraEventInfo &event)
{
    // Key releases are offered afresh from the front of the list, so the handler that took the key
    // down is not necessarily the one that takes the key up.
    return offer_until_taken(mKeys, [&](EKeyPressHandler *h) { return h->OnKeyUp(event); }) ? 1 : 0;
}

int EOpEventDispatcher::OnMouseWheel(NevraEventInfo &event)
{
    return offer_until_taken(mWheels, [&](EMouseWheelHandler *h) { return h->OnMouseWheel(event); }) ? 1 : 0;
}
