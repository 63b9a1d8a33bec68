/*
 * driver_events.cpp - the drivers' side of the event queue: taking events
 * off it with the checks on their drivers, polling the drivers, bringing
 * their event settings into force, and the typed strings and histories of
 * their keyboards (see driver_events.h).
 */
#include "attributes/driver_events.h"

#include <cstring>
#include <vector>

#include "attributes/driver.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/events.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Allocating, copying and freeing a driver's own key table all use this one size. The pool is told
// the size again on free, so the three have to agree.
constexpr size_t KEY_TABLE_BYTES = sizeof(int32_t) * KEY_TABLE_SIZE;

/* ---- records ---- */

void release_driver_of(tt_driver *driver, tt_release_list *pending)
{
    // The guard keeps a null driver from being turned into the address of its header.
    if (driver)
        release_held(pending, &driver->header);
}

// Hands the references the event holds to the pending list instead of releasing them on the spot,
// then gives the record back to the pool. The fields must be read before the record is freed.
void free_button_event(tt_object_header *object, tt_release_list *pending)
{
    auto *e = reinterpret_cast<tt_button_event *>(object);
    release_driver_of(e->driver, pending);
    release_held(pending, e->string_event);
    pool_free(sizeof *e, e);
}

void free_location_event(tt_object_header *object, tt_release_list *pending)
{
    auto *e = reinterpret_cast<tt_location_event *>(object);
    release_driver_of(e->driver, pending);
    release_held(pending, e->selection_event);
    pool_free(sizeof *e, e);
}

// Unlike the other two event records, this one owns its text outright, so the text is freed here
// rather than put on the pending list.
void free_string_event(tt_object_header *object, tt_release_list *pending)
{
    auto *e = reinterpret_cast<tt_string_event *>(object);
    release_driver_of(e->driver, pending);
    free_counted_wide_text(&e->text);
    pool_free(sizeof *e, e);
}

// Each of these three constants ties an event type to the function that frees its records. An
// event type with fields of its own to let go of needs such an entry.
const tt_release_registration button_release(TYPE_BUTTON_EVENT, free_button_event);
const tt_release_registration location_release(TYPE_LOCATION_EVENT, free_location_event);
const tt_release_registration string_release(TYPE_STRING_EVENT, free_string_event);

/* ---- the queue ---- */

/* Takes the first event off the queue (the caller then holds the queue's
 * reference to it); null when the queue is empty. */
tt_object_header *take_first(tt_world *world)
{
    tt_object_header *e = world->event_head;
    if (!e)
        return nullptr;
    // An event's back field holds the address of the cell that points to it: the previous event's
    // next, or event_head for the first one. The new first event is therefore pointed at
    // event_head.
    world->event_head = e->next;
    if (e->next)
        e->next->back = &world->event_head;
    e->next = nullptr;
    e->back = nullptr;
    // The last event is counted twice, once for its place in the queue and once for event_tail.
    // Dropping the tail's count here leaves the caller with exactly one reference, as for every
    // other event.
    if (e == world->event_tail) {
        world->event_tail = nullptr;
        release_reference(e);  // the tail's extra reference
    }
    return e;
}

// A null driver counts as dying, so an event without a driver is never wanted by the checks below.
bool driver_dying(const tt_driver *driver) { return !driver || (driver->state & DRIVER_DEAD); }

/* The key table entry of a key code; -1 for codes that are always wanted. */
int32_t key_index(int32_t key)
{
    const int32_t high = (key >> 8) & 0xFF;
    // Only high bytes 0 and 0x80 have table entries. Key 0 and a code such as 0x0141 give -1,
    // which still_wanted takes as wanted, provided the driver has a key table in force.
    if (key == 0 || (high != 0 && high != 0x80))
        return -1;
    // Plain codes map to 0..255 and codes with high byte 0x80 to 256..511: 0x41 gives 65 and
    // 0x8025 gives 0x125, which is 293.
    return high == 0x80 ? 0x100 + (key & 0xFF) : key & 0xFF;
}

// Decides at the moment of taking, not of queueing, whether an event still counts, so input queued
// before a driver died or its settings changed is dropped.
bool still_wanted(tt_object_header *e)
{
    switch (e->type) {
    case TYPE_BUTTON_EVENT: {
        auto *b = reinterpret_cast<tt_button_event *>(e);
        // A driver with no key table in force wants no button events at all, not even those whose
        // code has no table entry.
        if (driver_dying(b->driver) || !b->driver->in_force.key_enables)
            return false;
        const int32_t index = key_index(b->key);
        return index < 0 || b->driver->in_force.key_enables[index] > 0;
    }
    case TYPE_LOCATION_EVENT: {
        auto *l = reinterpret_cast<tt_location_event *>(e);
        // Tested against the driver's own location_enables, not location_in_force, which may also
        // carry bits added on behalf of a selection target.
        return !driver_dying(l->driver) && (l->kind & l->driver->location_enables) != 0;
    }
    case TYPE_SELECTION_EVENT:
        // Without a hook to ask, selection events are kept.
        return !core_hooks.events.selection_event_wanted || core_hooks.events.selection_event_wanted(e);
    case TYPE_STRING_EVENT: {
        auto *s = reinterpret_cast<tt_string_event *>(e);
        return !driver_dying(s->driver) && s->driver->in_force.string_enables > 0;
    }
    case TYPE_WAKEUP_EVENT: {
        tt_wakeup *w = reinterpret_cast<tt_wakeup_event *>(e)->wakeup;
        --w->queued;
        return w->active != 0;
    }
    default:
        return true;
    }
}

/* Links an event (its one reference is the caller's) after `*tail` of a
 * private list. */
void append_private(tt_object_header **head, tt_object_header **tail, tt_object_header *e)
{
    // In an empty list the cell is the caller's own head variable, so the first event's back
    // points at that variable until the caller moves the list elsewhere and corrects it.
    tt_object_header **cell = *tail ? &(*tail)->next : head;
    *cell = e;
    e->back = cell;
    e->next = nullptr;
    *tail = e;
}

/* ---- wakeups, the event checker, polling ---- */

void run_event_checker(tt_world *world, tt_thread_context *context)
{
    if (!world->event_checker)
        return;
    // Two names are pushed, one for the callback and one for the routine inside it, so two pops
    // must follow the call to leave the name stack as it was.
    push_routine_name(context);
    set_routine_name(context, "Defined Event Checker (callback)");
    push_routine_name(context);
    set_routine_name(context, "Event Checker routine");
    world->event_checker();
    pop_routine_name(context);
    pop_routine_name(context);
}

bool windows_visible(const tt_driver *driver)
{
    const tt_segment *segment = as_segment(driver->header.owner);
    // A driver whose owner is not a segment counts as visible; only the segment's flag can switch
    // its windows off.
    return !segment || !(segment->segment_flags & SEGMENT_WINDOWS_OFF);
}

// Due wakeups and the event checker run on every call. Only the requests to drivers are held back
// until EVENT_POLL_INTERVAL has passed since last_poll.
void poll_drivers(tt_world *world, tt_thread_context *context, int64_t now)
{
    fire_due_wakeups(now);
    run_event_checker(world, context);
    if (!world->driver_list || now - world->last_poll < EVENT_POLL_INTERVAL)
        return;
    for (auto *d = reinterpret_cast<tt_driver *>(world->driver_list), *next = d; d; d = next) {
        // The next driver is read before any request is sent, because a driver may leave the list
        // while it handles one.
        next = d->next_driver;
        if (!(d->state & DRIVER_STARTED) || !windows_visible(d))
            continue;
        // DRIVER_INPUT is kept up to date by apply_started_driver and means that location or
        // keyboard input is in force. Drivers without it are asked only about pending updates, and
        // only when both state bits are set.
        if (d->state & DRIVER_INPUT) {
            if (d->location_in_force)
                send_driver_request(d, EVENT_REQUEST_FETCH_LOCATION);
            if (d->keyboard_in_force)
                send_driver_request(d, EVENT_REQUEST_FETCH_KEYBOARD);
        } else if ((d->state & (DRIVER_ASKS_PENDING | DRIVER_ACTIVE)) == (DRIVER_ASKS_PENDING | DRIVER_ACTIVE)) {
            // An answer of 0 ends the asking: the bit goes, and later polls pass this driver by
            // until it is set again.
            if (send_driver_request(d, EVENT_REQUEST_UPDATE_PENDING) == 0)
                d->state &= ~DRIVER_ASKS_PENDING;
        }
    }
    world->last_poll = now;
}

/* ---- driver event settings ---- */

/* Makes `*slot` hold `object` (counted), letting go of what it held. */
void hold(tt_object_header **slot, tt_object_header *object)
{
    if (*slot == object)
        return;
    // The new object is counted and the slot switched before the old one is released, so whatever
    // the release sets off finds the slot already holding a counted object.
    if (object)
        add_reference(object);
    tt_object_header *old = *slot;
    *slot = object;
    if (old)
        release_reference(old);
}

void hold_driver(tt_driver **slot, tt_driver *driver)
{
    // The cast works because a driver record begins with its object header, so a pointer to one is
    // a pointer to the other.
    hold(reinterpret_cast<tt_object_header **>(slot), driver ? &driver->header : nullptr);
}

tt_string_history_entry *history_of(const tt_driver *d)
{
    return static_cast<tt_string_history_entry *>(d->keyboard.history);
}

bool typed_equals(const tt_driver_keyboard_input &k, const tt_counted_wide_text &t)
{
    // The length test comes first so that two empty strings are equal without their text pointers
    // being read. The comparison is exact, with no case folding.
    return k.length == t.length && (k.length == 0 || std::memcmp(k.text, t.text, sizeof(char16_t) * k.length) == 0);
}

void free_history_entry(tt_string_history_entry *entry)
{
    free_counted_wide_text(&entry->text);
    pool_free(sizeof *entry, entry);
}

int32_t history_count(const tt_driver *d)
{
    int32_t n = 0;
    for (const tt_string_history_entry *e = history_of(d); e; e = e->next)
        ++n;
    return n;
}

/* Puts the typed string at the front of the history (when it is not
 * empty, differs from the newest entry and the limit allows entries) and
 * empties it. */
void commit_typed_string_of(tt_world *world, tt_driver *d)
{
    tt_driver_keyboard_input &k = d->keyboard;
    const int32_t limit = world->string_history_limit;
    tt_string_history_entry *newest = history_of(d);
    // A repeat of the newest entry is not stored, but an equal string further back does not
    // prevent it: typing A, B, A gives three entries when the limit allows.
    if (k.length > 0 && limit > 0 && !(newest && typed_equals(k, newest->text))) {
        if (history_count(d) >= limit) {
            auto **cell = reinterpret_cast<tt_string_history_entry **>(&k.history);
            // The walk needs at least one entry, which is certain here: the count has reached a
            // limit greater than 0. With a limit of 3 and 3 entries, the last and oldest goes and
            // the new one makes 3 again.
            while ((*cell)->next)
                cell = &(*cell)->next;
            free_history_entry(*cell);
            *cell = nullptr;
        }
        auto *entry = static_cast<tt_string_history_entry *>(pool_alloc_zeroed(sizeof(tt_string_history_entry)));
        entry->text = make_counted_wide_text(k.text, k.length);
        entry->next = history_of(d);
        k.history = entry;
    }
    // Emptying happens whether or not the string was stored. The buffer and its capacity are kept
    // for the next typing; only release_driver_input frees them.
    k.length = 0;
    if (k.text)
        k.text[0] = 0;
    k.position = 0;
    k.recalled = -1;
}

/* Sends `request` to `driver` and clears `mark` on it when it refuses. */
void ask_or_clear(tt_driver *driver, int32_t request, uint32_t mark)
{
    // An answer of 0 is a refusal. Clearing the mark matters beyond this call, since
    // apply_location_settings reads the same marks again further down and on later runs.
    if (send_driver_request(driver, request) == 0)
        driver->state &= ~mark;
}

// Works out which location events the driver must deliver, tells the old and new sources about a
// change between them, and then switches single event kinds on or off. The source is the selection
// target, or the driver itself when it has none.
void apply_location_settings(tt_driver *d, tt_driver *old_target)
{
    tt_driver *target = d->in_force.selection_target;
    // A target that is no longer live is dropped from both sets of settings and selection is
    // turned off, so that the next apply does not bring it back from the requested set.
    if (target && !live(&target->header)) {
        d->in_force.selection_enables = 0;
        d->requested.selection_enables = 0;
        if (d->requested.selection_target == target)
            hold_driver(&d->requested.selection_target, nullptr);
        hold_driver(&d->in_force.selection_target, nullptr);
        target = nullptr;
    }
    uint32_t wanted = d->location_enables;
    // With selection on, the target's wishes are added to the driver's own. If neither asks for
    // anything, button-down is used, as selection would otherwise get no location events.
    if (target && d->in_force.selection_enables > 0) {
        wanted |= target->location_enables;
        if (wanted == 0)
            wanted = LOCATION_BUTTON_DOWN;
    }
    tt_driver *source = target ? target : d;
    tt_driver *old = old_target ? old_target : d;
    const uint32_t current = d->location_in_force;
    const bool source_changed = source != old;
    if (wanted == current && !source_changed)
        return;
    // The new source is told before the old one is let go. A driver that is its own source and
    // marked DRIVER_LOCATER_FOR_SELF gets its own request; one without that mark is asked with
    // EVENT_REQUEST_SOURCE_GAINED instead.
    if ((current == 0 && wanted != 0) || source_changed) {
        d->location_state = 0;
        if (source == d && (d->state & DRIVER_LOCATER_FOR_SELF))
            ask_or_clear(d, EVENT_REQUEST_OWN_SOURCE_ON, DRIVER_LOCATER_FOR_SELF);
        else if (source != d ? (source->state & DRIVER_LOCATER_FOR_OTHERS) != 0
                             : !(d->state & DRIVER_LOCATER_FOR_SELF))
            ask_or_clear(source, EVENT_REQUEST_SOURCE_GAINED, DRIVER_LOCATER_FOR_OTHERS);
    }
    if ((current != 0 && wanted == 0) || source_changed) {
        if (old == d && (d->state & DRIVER_LOCATER_FOR_SELF))
            send_driver_request(d, EVENT_REQUEST_OWN_SOURCE_OFF);
        else if (old->state & DRIVER_LOCATER_FOR_OTHERS)
            send_driver_request(old, EVENT_REQUEST_SOURCE_LOST);
    }
    // Tested after the requests above, since a source that refused has lost its mark and adds
    // nothing. The two extra bits can make a later run get past the early return, but they are
    // added again there, so `changed` still comes out as 0.
    if (wanted && source != d && (source->state & DRIVER_LOCATER_FOR_OTHERS))
        wanted |= LOCATION_MOTION | LOCATION_STILL_DOWN;
    const uint32_t changed = wanted ^ current;
    static const uint32_t bits[4] = {LOCATION_BUTTON_UP, LOCATION_BUTTON_DOWN, LOCATION_MOTION,
                                     LOCATION_STILL_DOWN};
    bool refused = false;
    for (int i = 0; i < 4; ++i) {
        if (!(changed & bits[i]))
            continue;
        // The requests lie in on/off pairs in the order of `bits`: button-up on is the base,
        // button-up off is base + 1, and motion (i = 2) off is base + 5. Reordering either side
        // breaks the match.
        const int32_t request = EVENT_REQUEST_BUTTON_UP_ON + 2 * i + ((wanted & bits[i]) ? 0 : 1);
        if (send_driver_request(d, request) == 0)
            refused = true;
    }
    // One refusal leaves location_in_force as it was, even if other kinds were accepted, and
    // clears the reapply mark so that later applies skip this step until the mark is set again.
    if (refused) {
        d->state &= ~DRIVER_LOCATION_REAPPLY;
        return;
    }
    d->location_in_force = wanted;
    if (static_cast<uint32_t>(d->location_state) & changed)
        d->location_state = 0;
}

void apply_keyboard_settings(tt_driver *d)
{
    tt_object_header *cursor = d->in_force.echo_cursor;
    // An echo cursor that is no longer live is let go of in both sets, as with a dead selection
    // target, and echo is turned off.
    if (cursor && !live(cursor)) {
        if (d->requested.echo_cursor == cursor)
            hold(&d->requested.echo_cursor, nullptr);
        hold(&d->in_force.echo_cursor, nullptr);
        d->in_force.echo_enables = 0;
    }
    // One string request or a key table in force is enough to need the keyboard.
    const bool wanted = d->in_force.string_enables > 0 || d->in_force.key_enables;
    if (wanted) {
        if (!d->keyboard_in_force) {
            // Only an accepted request marks the keyboard as in force. A refusal clears the
            // reapply mark, so the driver is not asked again on each apply.
            if (send_driver_request(d, EVENT_REQUEST_KEYBOARD_ON) != 0)
                d->keyboard_in_force = -1;
            else
                d->state &= ~DRIVER_KEYBOARD_REAPPLY;
        } else if (d->state & DRIVER_KEY_TABLE_COPY) {
            // The keyboard is already on, so the driver only has to hear that the table's contents
            // changed. This relies on the copy mark still being set, which is why
            // apply_started_driver clears it last.
            send_driver_request(d, EVENT_REQUEST_KEY_TABLE_CHANGED);
        }
    } else if (d->keyboard_in_force) {
        send_driver_request(d, EVENT_REQUEST_KEYBOARD_OFF);
        d->keyboard_in_force = 0;
    }
}

void apply_started_driver(tt_world *world, tt_driver *d)
{
    tt_driver_input_settings &want = d->requested;
    tt_driver_input_settings &now = d->in_force;
    // The typed string is committed when string input is switched on, or
    // when it moves to another echo text.
    const bool same_echo = !want.echo_cursor ||
                           (now.echo_cursor && want.echo_cursor->owner == now.echo_cursor->owner);
    // This must come before the copying below, which would make both sets equal and hide the
    // change. Going from 0 to 1 string enables commits; going from 1 to 2 with the same echo owner
    // does not.
    if (want.string_enables > 0 && !(now.string_enables > 0 && same_echo))
        commit_typed_string_of(world, d);

    // The old selection target stays held until the location step has
    // told it that it lost the driver.
    tt_driver *old_target = now.selection_target;
    if (old_target)
        add_reference(&old_target->header);
    // Object slots are changed through the counting helpers because each set holds its own
    // references; the plain values after them are simply copied.
    hold_driver(&now.selection_target, want.selection_target);
    hold(&now.echo_cursor, want.echo_cursor);
    for (int i = 0; i < 4; ++i)
        now.carried[i] = want.carried[i];
    now.selection_enables = want.selection_enables;
    now.further = want.further;
    now.key_enables_total = want.key_enables_total;
    now.string_enables = want.string_enables;
    now.echo_enables = want.echo_enables;
    // The driver gets a private copy of the key table, so later edits to the requested table have
    // no effect until the next apply with this mark. Without the mark, the table in force is left
    // alone.
    if (d->state & DRIVER_KEY_TABLE_COPY) {
        if (want.key_enables) {
            if (!d->own_key_enables)
                d->own_key_enables = static_cast<int32_t *>(pool_alloc(KEY_TABLE_BYTES));
            std::memcpy(d->own_key_enables, want.key_enables, KEY_TABLE_BYTES);
            now.key_enables = d->own_key_enables;
        } else {
            if (d->own_key_enables)
                pool_free(KEY_TABLE_BYTES, d->own_key_enables);
            d->own_key_enables = nullptr;
            now.key_enables = nullptr;
        }
    }
    if (d->state & DRIVER_LOCATION_REAPPLY)
        apply_location_settings(d, old_target);
    if (d->state & DRIVER_KEYBOARD_REAPPLY)
        apply_keyboard_settings(d);
    if (old_target)
        release_reference(&old_target->header);
    // Computed after both steps, because either may have been refused and the bit must reflect
    // what is really in force. poll_drivers depends on it.
    if (d->location_in_force || d->keyboard_in_force)
        d->state |= DRIVER_INPUT;
    else
        d->state &= ~DRIVER_INPUT;
    d->state &= ~(DRIVER_SETTINGS_PENDING | DRIVER_KEY_TABLE_COPY);
}

/* Every driver of both lists; a driver may leave a list while its
 * requests run, so the lists are read first. */
std::vector<tt_driver *> all_drivers(tt_world *world)
{
    std::vector<tt_driver *> drivers;
    for (tt_object_header *list : {world->driver_list, world->isolated_driver_list})
        for (auto *d = reinterpret_cast<tt_driver *>(list); d; d = d->next_driver)
            drivers.push_back(d);
    return drivers;
}

} // namespace

void commit_typed_string(tt_driver *driver)
{
    if (driver)
        commit_typed_string_of(_TOLVAR, driver);
}

/* ---- the queue ---- */

bool take_next_event()
{
    tt_world *world = _TOLVAR;
    // The previous current event is held until the next one is asked for, so a pointer to it does
    // not outlive this call unless it is counted separately.
    if (tt_object_header *current = world->current_event) {
        world->current_event = nullptr;
        release_reference(current);
    }
    while (tt_object_header *e = take_first(world)) {
        // A wanted event passes its queue reference to current_event without a change of count; an
        // unwanted one has that reference released and the search goes on.
        if (still_wanted(e)) {
            world->current_event = e;
            return true;
        }
        release_reference(e);
    }
    return false;
}

/* ---- checking and flushing ---- */

int32_t TC_Check_For_Events()
{
    tt_thread_context *context = enter_routine("Check_For_Events");
    tt_world *world = _TOLVAR;
    // Settings come first so that the polling and the filtering below work with the enables now in
    // force.
    if (world->event_settings_changed)
        apply_driver_event_settings();
    // Only the main driver list counts here: with that list empty the result is 0 and the queue is
    // not looked at.
    if (!world->driver_list)
        return 0;
    const int64_t now = elapsed_milliseconds();
    // Inside the interval only wakeups are fired. After it, drivers are polled only if nothing is
    // queued, so waiting events are handled before more are fetched.
    if (now - world->last_poll < EVENT_POLL_INTERVAL)
        fire_due_wakeups(now);
    else if (!world->event_head)
        poll_drivers(world, context, now);

    // take_next_event releases the current event, so it is set aside here and put back at the end;
    // checking must not change what the caller is working on.
    tt_object_header *aside = world->current_event;
    world->current_event = nullptr;
    tt_object_header *head = nullptr, *tail = nullptr;
    int32_t count = 0;
    // Runs the whole queue through the wanted test and collects the survivors in order on a
    // private list. With three events queued, one of them for a dead driver, two remain and 2 is
    // returned.
    while (take_next_event()) {
        tt_object_header *e = world->current_event;
        world->current_event = nullptr;
        append_private(&head, &tail, e);
        ++count;
    }
    // The queue is empty by now, so the private list can simply take its place. The first event's
    // back still points at the local `head` and has to be moved to event_head.
    world->event_head = head;
    if (head)
        head->back = &world->event_head;
    world->event_tail = tail;
    // Restores the second count on the last event, which take_first will release when it takes
    // that event.
    if (tail)
        add_reference(tail);
    world->current_event = aside;
    return count;
}

// Discards input at both ends: started, visible drivers of both lists are told to drop what they
// hold, whatever the poll interval, and then the queue is emptied.
int32_t TC_Flush_All_Events()
{
    tt_thread_context *context = enter_routine("Flush_All_Events");
    tt_world *world = _TOLVAR;
    const int64_t now = elapsed_milliseconds();
    fire_due_wakeups(now);
    run_event_checker(world, context);
    for (tt_driver *d : all_drivers(world))
        if ((d->state & DRIVER_STARTED) && windows_visible(d))
            send_driver_request(d, EVENT_REQUEST_DISCARD_INPUT);
    world->last_poll = now;
    // Each round releases the event taken by the round before. The last call finds nothing and
    // leaves current_event null, so the caller's current event is gone too.
    while (take_next_event()) {
    }
    return 0;
}

/* ---- driver event settings ---- */

void apply_driver_event_settings()
{
    tt_world *world = _TOLVAR;
    // Cleared before the loop, not after, so that a change marked while drivers handle their
    // requests, or a driver not yet started, leaves the flag set for the next check.
    world->event_settings_changed = 0;
    for (tt_driver *d : all_drivers(world)) {
        if (!(d->state & DRIVER_SETTINGS_PENDING))
            continue;
        // A dead driver will never use its settings, so the mark is dropped rather than carried
        // along.
        if (d->state & DRIVER_DEAD) {
            d->state &= ~DRIVER_SETTINGS_PENDING;
            continue;
        }
        if (!(d->state & DRIVER_STARTED)) {
            world->event_settings_changed = -1;  // tried again at the next check
            continue;
        }
        apply_started_driver(world, d);
    }
}

// Lets go of everything the input side of a driver holds. References go to the pending list, while
// memory the driver owns alone is freed at once; each slot is emptied so that nothing is released
// twice.
void release_driver_input(tt_driver *driver, tt_release_list *pending)
{
    for (tt_driver_input_settings *set : {&driver->requested, &driver->in_force}) {
        if (set->selection_target)
            release_held(pending, &set->selection_target->header);
        set->selection_target = nullptr;
        release_held(pending, set->echo_cursor);
        set->echo_cursor = nullptr;
    }
    if (driver->own_key_enables)
        pool_free(KEY_TABLE_BYTES, driver->own_key_enables);
    driver->own_key_enables = nullptr;
    // The table in force may be the private copy just freed, so this pointer must go with it.
    driver->in_force.key_enables = nullptr;
    while (tt_string_history_entry *entry = history_of(driver)) {
        // The entry is unlinked before it is freed, because its next pointer cannot be read
        // afterwards.
        driver->keyboard.history = entry->next;
        free_history_entry(entry);
    }
    tt_driver_keyboard_input &k = driver->keyboard;
    // The buffer has one unit more than its capacity, for the closing zero: a capacity of 31 means
    // 32 units, or 64 bytes. The size must be worked out before the capacity is reset.
    if (k.text)
        pool_free(sizeof(char16_t) * (static_cast<size_t>(k.capacity) + 1), k.text);
    k.text = nullptr;
    k.length = k.capacity = 0;
}

