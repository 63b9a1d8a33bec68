/*
 * events.cpp - the event queue, wakeups, elapsed time and the update
 * interrupt check (see events.h).
 */
#include "runtime/events.h"

#include <cstring>
#include <vector>

#include "platform/clock/clock.h"
#include "runtime/counted_text.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- records ---- */

void free_special_event(tt_object_header *object, tt_release_list *)
{
    auto *e = reinterpret_cast<tt_special_event *>(object);
    free_counted_text(&e->type);
    free_counted_text(&e->value);
    pool_free(sizeof *e, e);
}

void free_wakeup_event(tt_object_header *object, tt_release_list *pending)
{
    auto *e = reinterpret_cast<tt_wakeup_event *>(object);
    // Gives back the reference that fire_due_wakeups took when it queued this event, so a wakeup
    // outlives its removal from the list while events still name it.
    release_held(pending, &e->wakeup->header);
    pool_free(sizeof *e, e);
}

void free_wakeup(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_wakeup), object);
}

const tt_release_registration special_release(TYPE_SPECIAL_EVENT, free_special_event);
const tt_release_registration wakeup_event_release(TYPE_WAKEUP_EVENT, free_wakeup_event);
const tt_release_registration wakeup_release(TYPE_WAKEUP, free_wakeup);

} // namespace

/* ---- time ---- */

int64_t elapsed_milliseconds()
{
    const tt_world *world = _TOLVAR;
    // Before there is a system record with start ticks, the elapsed time reads as 0.
    if (!world || !world->start_ticks)
        return 0;
    return platform::ticks_between(world->start_ticks[0], platform::tick_count_ms());
}

float TC_Show_Time()
{
    enter_routine("Show_Time");
    return static_cast<float>(static_cast<double>(elapsed_milliseconds()) * 0.001);
}

/* ---- the queue ---- */

void queue_event(tt_event *event)
{
    tt_world *world = _TOLVAR;
    event->time = elapsed_milliseconds();
    tt_object_header *e = &event->header;
    tt_object_header *old_tail = world->event_tail;
    // The cell is whichever pointer must lead to the new event: the old tail's next, or the queue
    // head when there is no tail. Its address also becomes the event's back link.
    tt_object_header **cell = old_tail ? &old_tail->next : &world->event_head;
    *cell = e;
    e->back = cell;
    e->next = nullptr;
    add_reference(e);  // the tail's extra reference
    world->event_tail = e;
    // Dropped only after the old tail's next has been written, since this may be its last
    // reference.
    if (old_tail)
        release_reference(old_tail);
}

tt_object_header *current_selection_event()
{
    tt_world *world = _TOLVAR;
    tt_object_header *e = world ? world->current_event : nullptr;
    return e && e->type == TYPE_SELECTION_EVENT ? e : nullptr;
}

void TC_Queue_Special_Event(const char *type, const char *value)
{
    enter_routine("Queue_Special_Event");
    auto *e = reinterpret_cast<tt_special_event *>(
        new_object(sizeof(tt_special_event), TYPE_SPECIAL_EVENT, &_TOLVAR->header));
    // A null type or value is queued as an empty text.
    const char *t = type ? type : "";
    const char *v = value ? value : "";
    e->type = make_counted_text(t, static_cast<int32_t>(std::strlen(t)));
    e->value = make_counted_text(v, static_cast<int32_t>(std::strlen(v)));
    queue_event(&e->event);
}

/* ---- wakeups ---- */

void link_wakeup(tt_wakeup *wakeup)
{
    tt_world *world = _TOLVAR;
    tt_object_header **cell = &world->wakeups;
    // Keeps the list in ascending due order. The comparison is strict, so a wakeup due at 200 goes
    // in ahead of others already due at 200.
    while (*cell && reinterpret_cast<tt_wakeup *>(*cell)->due < wakeup->due)
        cell = &(*cell)->next;
    link_object_at(cell, &wakeup->header);
}

void fire_due_wakeups(int64_t now)
{
    tt_world *world = _TOLVAR;
    std::vector<tt_wakeup *> due;
    // Collected first because the loop below relinks entries. The scan runs to the end of the
    // list, as an inactive wakeup may stand behind ones not yet due.
    for (tt_object_header *o = world->wakeups; o; o = o->next) {
        auto *w = reinterpret_cast<tt_wakeup *>(o);
        if (now >= w->due || !w->active)
            due.push_back(w);
    }
    for (tt_wakeup *w : due) {
        if (!w->active) {
            unlink_listed_object(&w->header);
            release_reference(&w->header);
            continue;
        }
        // With two events already counted, this firing adds none, but the due time below still
        // moves on.
        if (w->queued < 2) {
            auto *e = reinterpret_cast<tt_wakeup_event *>(
                new_object(sizeof(tt_wakeup_event), TYPE_WAKEUP_EVENT, &world->header));
            add_reference(&w->header);
            e->wakeup = w;
            ++w->queued;
            queue_event(&e->event);
        }
        // Whole intervals, so that a late wakeup keeps its phase.
        const int64_t interval = w->interval > 0 ? w->interval : 1;
        // The result is always later than now: due 1000, interval 300 and now 1700 give 700 / 300
        // = 2, plus 1, times 300, so 1900. An interval of zero or less counts as 1, which also
        // avoids dividing by zero.
        w->due += ((now - w->due) / interval + 1) * interval;
        // The due time has changed, so the wakeup is taken out and inserted again at its sorted
        // place.
        unlink_listed_object(&w->header);
        link_wakeup(w);
    }
}

/* ---- interrupting updates ---- */

bool input_pending()
{
    tt_thread_context *context = current_context();
    // Saves the caller's routine name around the public call made from inside the core.
    push_routine_name(context);
    TC_Check_For_Events();
    pop_routine_name(context);
    for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next) {
        switch (e->type) {
        case TYPE_LOCATION_EVENT:
            if (reinterpret_cast<tt_location_event *>(e)->kind & INTERRUPTING_LOCATION_KINDS)
                return true;
            break;
        case TYPE_SELECTION_EVENT:
            // Without the hook, a selection event does not interrupt.
            if (core_hooks.events.selection_event_interrupts && core_hooks.events.selection_event_interrupts(e))
                return true;
            break;
        case TYPE_WAKEUP_EVENT:
            break;
        // Event types not named above, special events among them, interrupt at once.
        default:
            return true;
        }
    }
    return false;
}

int32_t check_update_interruption(tt_display_interruption *words, bool interrupts_off)
{
    if (interrupts_off)
        return 0;
    // Once set, the answer sticks: later checks return it without looking at the clock or the
    // queue.
    if (words->interrupted)
        return words->interrupted;
    tt_thread_context *context = current_context();
    // A passed deadline interrupts whether or not the display accepts input, and leaves
    // interrupted_by_input untouched.
    if (context->update_time_limited && elapsed_milliseconds() >= context->update_deadline) {
        words->interrupted = -1;
        context->update_interrupt.store(-1, std::memory_order_relaxed);
        return -1;
    }
    // The flag only asks for a look at the input. The queue is polled when both accepts_input
    // words are set; if they are not, or nothing is pending, the flag is cleared and later checks
    // skip the poll until it is raised again.
    if (context->update_interrupt.load(std::memory_order_relaxed)) {
        if (words->accepts_input[0] && words->accepts_input[1] && input_pending()) {
            words->interrupted = -1;
            words->interrupted_by_input = -1;
        } else {
            context->update_interrupt.store(0, std::memory_order_relaxed);
        }
    }
    return words->interrupted;
}
