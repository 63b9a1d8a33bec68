/*
 * update_engine.cpp - the display update, starting pending displays,
 * keeping marks after an aborted update, and the events and marks held
 * back while an update runs.
 *
 * A driver request may change the driver lists (a callback deletes a
 * display, sets a driver): each driver keeps a reference while it is sent
 * requests, and when it left its list during a request the walk starts
 * over from the head. Drivers already handled in this run carry the run's
 * count and are passed over, so the walk still ends.
 */
#include "update/update_engine.h"

#include <vector>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/options.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "runtime/events.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/absent_drivers.h"
#include "update/attribute_folding.h"
#include "update/display_lists.h"
#include "update/display_query_payloads.h"
#include "update/driver_instances.h"
#include "update/driver_lookup.h"
#include "update/purge.h"
#include "update/redraw_requests.h"

namespace {

/* The display segment of a driver record (its owner), or null. */
tt_segment *segment_of(const tt_driver *driver) { return as_segment(driver->header.owner); }

tt_driver *first_driver(tt_world *world) { return reinterpret_cast<tt_driver *>(world->driver_list); }

/* A driver that may be sent requests: live, on a live segment. */
bool usable(const tt_driver *driver)
{
    const tt_segment *segment = segment_of(driver);
    return live(&driver->header) && segment && live(&segment->header);
}

/* Whether a driver left its list (it was unlinked or freed while handling
 * a request); the walk then starts over. */
bool left_list(const tt_driver *driver) { return !live(&driver->header) || !driver->driver_back; }

/* Whether an update pass has displays to start (start_displays_for_update
 * would send a request); read under either side. */
bool displays_waiting_to_start(tt_world *world)
{
    if (!world || !world->driver_list || !world->root || !(world->root->header.change_flags & CHANGED_BELOW))
        return false;
    for (tt_driver *d = first_driver(world); d; d = d->next_driver) {
        if (!usable(d) || (d->state & DRIVER_DEAD))
            continue;
        if (!(d->state & DRIVER_STARTED))
            return true;
        if ((d->state & DRIVER_CLASS_MARK) && (segment_of(d)->header.change_flags & CHANGED_BELOW))
            return true;
    }
    return false;
}

/* Sends request 3 with the change bits as payload. An answer of 0 makes
 * the display inactive; with `follow_window`, a display whose window
 * changed during the request passes the change on to the displays that
 * follow it. */
void send_update_request(tt_world *world, tt_driver *driver, uint32_t bits, bool follow_window)
{
    const int32_t window_state = driver->window_state;
    driver->state |= DRIVER_UPDATING;
    uint32_t payload = bits;
    add_reference(&driver->header);
    const int32_t answer = send_driver_request_with(driver, DRIVER_REQUEST_UPDATE, &payload);
    if (answer == 0) {
        driver->state &= ~(DRIVER_UPDATING | DRIVER_ACTIVE);
        if (tt_segment *segment = segment_of(driver))
            segment->segment_flags &= ~SEGMENT_OWN_WINDOW;
    } else if (follow_window && driver->window_state != window_state) {
        for (tt_driver *list : {first_driver(world), reinterpret_cast<tt_driver *>(world->isolated_driver_list)})
            for (tt_driver *d = list; d; d = d->next_driver)
                if (d->depends_on == driver) {
                    d->state |= DRIVER_SETTINGS_PENDING;
                    world->event_settings_changed = -1;
                    world->dependent_drivers = -1;
                }
    }
    release_reference(&driver->header);
}

/* `driver` when it is on one of the world's driver lists and live, else
 * null. */
const tt_driver *listed_driver(tt_world *world, const tt_driver *driver)
{
    for (tt_driver *list : {first_driver(world), reinterpret_cast<tt_driver *>(world->isolated_driver_list)})
        for (const tt_driver *d = list; d; d = d->next_driver)
            if (d == driver)
                return live(&d->header) ? d : nullptr;
    return nullptr;
}

/* Replaces CHANGED_NEW by CHANGED_DAMAGE in one change word. */
void keep_word(tt_object_header *object)
{
    if (object->change_flags & CHANGED_NEW)
        object->change_flags = (object->change_flags & ~CHANGED_NEW) | CHANGED_DAMAGE;
}

/* Step 5: when nothing changed, only displays that ask to be polled hear
 * from the update. True when a poll answer re-entered the update, which
 * then goes on to the display pass. */
bool poll_quiet_displays(tt_world *world, tt_update_state *u)
{
    for (tt_driver *d = first_driver(world), *next; d; d = next) {
        next = d->next_driver;
        if ((d->state & DRIVER_POLLED) != DRIVER_POLLED || !usable(d))
            continue;
        add_reference(&d->header);
        const int32_t answer = send_driver_request(d, DRIVER_REQUEST_UPDATE_PENDING);
        const bool restart_walk = left_list(d);
        release_reference(&d->header);
        if (answer == 0)
            d->state &= ~DRIVER_ASKS_PENDING;
        else if (u->state != UPDATE_RUNNING)
            return true;
        if (restart_walk)
            next = nullptr;  // the list changed under the poll: polling ends here
    }
    return false;
}

/* Step 6: the display pass. */
void display_pass(tt_world *world, tt_update_state *u)
{
    for (tt_driver *d = first_driver(world), *next; d; d = next) {
        next = d->next_driver;
        if (!usable(d) || d->update_stamp >= world->update_count || (d->state & DRIVER_UPDATABLE) != DRIVER_UPDATABLE ||
            (d->state & DRIVER_DEAD))
            continue;
        add_reference(&d->header);
        tt_segment *segment = segment_of(d);
        uint32_t bits = display_change_bits(d);
        bool leave = false;
        if (!(bits & CHANGED_REDRAW) && (d->state & DRIVER_ASKS_PENDING)) {
            if (send_driver_request(d, DRIVER_REQUEST_UPDATE_PENDING) != 0)
                bits |= segment->header.change_flags;
            else
                d->state &= ~DRIVER_ASKS_PENDING;
            leave = u->state == UPDATE_ABORT;
        }
        if (!leave && (bits & CHANGED_REDRAW))
            send_update_request(world, d, bits, true);
        if (leave || u->state == UPDATE_ABORT) {
            release_reference(&d->header);
            return;
        }
        d->update_stamp = world->update_count;
        if (left_list(d))
            next = first_driver(world);
        release_reference(&d->header);
    }
}

void deliver_held_events(tt_world *world, tt_thread_context *context)
{
    while (tt_held_event *e = world->held_events) {
        world->held_events = e->next;
        push_routine_name(context);
        TC_Queue_Special_Event(e->type.text ? e->type.text : "", e->value.text ? e->value.text : "");
        pop_routine_name(context);
        free_counted_text(&e->type);
        free_counted_text(&e->value);
        pool_delete(e);
    }
}

void mark_held(tt_object_header *object, uint32_t bits)
{
    if (!object)
        return;
    if (live(object) && (object->change_flags & bits) != bits)
        mark_changed_and_update(object, bits);
    release_reference(object);
}

/* Marks change the database: they are applied under the exclusive side,
 * with the continuous update held off until the side is left. */
void apply_held_marks(tt_world *world)
{
    if (!world->held_marks)
        return;
    {
        tt_exclusive_database_section lock;
        if (lock.refused())
            return;
        ++world->update_suppression;
        while (tt_held_marks *m = world->held_marks) {
            world->held_marks = m->next;
            mark_held(m->first, m->first_bits);
            mark_held(m->second, m->second_bits);
            pool_delete(m);
        }
        --world->update_suppression;
    }
    run_continuous_update_if_due();
}

/* Resets the interrupt bookkeeping of a run that starts now. */
void start_run_clock(tt_thread_context *context, tt_update_state *u)
{
    u->interrupt_ticks = 0;
    u->start_time = elapsed_milliseconds() - 1000 * static_cast<int64_t>(u->interrupt_ticks);
    context->update_interrupt.store(0, std::memory_order_relaxed);
}

/* The locks of one run of the display update in threading mode 2. A run
 * draws under the shared side, so that queries of other threads go on
 * meanwhile, and inside the world's update section, so that the runs of
 * other threads wait for it: two runs would send one display its requests
 * at once and clear the marks each other had not drawn yet. Clearing the
 * marks releases what was deleted, which changes the database, so the run
 * upgrades to the exclusive side for it (take_exclusive); no writer gets
 * in between, so no change is cleared before it was drawn.
 *
 * A run that starts inside an entry point holding the exclusive side (the
 * continuous update of a change) takes neither: that side keeps every
 * other thread out already, and a run waiting there for the update
 * section would wait for a run that waits for this thread's lock. A thread
 * that holds only the shared side (a query) cannot run an update at all:
 * the upgrade would have to pass its own outer reader. */
class tt_update_run_lock {
public:
    explicit tt_update_run_lock(tt_world *world)
    {
        if (!world || world->threading_mode != THREADING_FULL || !world->database_lock)
            return;
        tt_database_lock *lock = world->database_lock;
        if (thread_reads_database(lock)) {
            refused_ = true;
            return;
        }
        if (!thread_writes_database(lock)) {
            section_ = world->update_section;
            section_->enter();
        }
        lock_database_shared(lock);
        lock_ = lock;
    }
    ~tt_update_run_lock()
    {
        release_database();
        if (section_)
            section_->leave();
    }
    tt_update_run_lock(const tt_update_run_lock &) = delete;
    tt_update_run_lock &operator=(const tt_update_run_lock &) = delete;

    bool refused() const { return refused_; }

    /* True when the run may change the database now: the exclusive side is
     * held (the shared side upgraded), or no lock is used in this
     * threading mode. */
    bool take_exclusive() { return !lock_ || upgrade_database_lock(lock_); }

    /* Runs `step` under the exclusive side and goes on under the side held
     * before: a run that holds only the shared side upgrades it for the
     * step and turns it back into the shared side, with no writer in
     * between (a change made there would be cleared at the end of the pass
     * without having been seen: a display made then would never start);
     * a run that holds the exclusive side, or uses no lock, runs the step
     * at once. The start of pending displays is such a step. Answers
     * whether the step ran. */
    template <typename Step>
    bool exclusively(Step step)
    {
        if (!lock_ || thread_writes_database(lock_)) {
            step();
            return true;
        }
        if (!upgrade_database_lock(lock_))
            return false;
        step();
        downgrade_database_lock(lock_);
        return true;
    }

    /* Leaves the database lock; the update section stays held until the
     * run ends, so that the events and marks held back during the run are
     * handed on by this run alone. */
    void release_database()
    {
        if (lock_)
            unlock_database(lock_);
        lock_ = nullptr;
    }

private:
    tt_database_lock *lock_ = nullptr;
    platform::CriticalSection *section_ = nullptr;
    bool refused_ = false;
};

void run_display_update() { update_displays(); }

struct update_engine_registration {
    update_engine_registration()
    {
        core_hooks.display_update_routine = run_display_update;
        core_hooks.driver_list.start_pending_displays = start_pending_displays;
        // The update side of drivers: instances of driver classes, and the
        // answer of drivers this build has no device for.
        core_hooks.drivers.start_instances = start_class_instances;
        core_hooks.drivers.report_not_available = report_driver_not_available;
        // Display lists the drivers keep: released through request 36 to
        // each driver still registered, marked stale before changes.
        core_hooks.deletion.release_item_display_lists = release_item_display_lists;
        core_hooks.deletion.release_segment_display_lists = release_segment_display_lists;
        core_hooks.deletion.mark_display_lists_stale = mark_display_lists_stale;
        core_hooks.display_list_staler = mark_display_lists_stale;
        init_attribute_folding();
    }
};
const update_engine_registration update_engine_hooks;

} // namespace

tt_update_state *update_state_of(tt_thread_context *context)
{
    if (!context->update)
        context->update = static_cast<tt_update_state *>(pool_alloc_zeroed(sizeof(tt_update_state)));
    return context->update;
}

uint32_t display_change_bits(const tt_driver *driver)
{
    const tt_segment *segment = segment_of(driver);
    if (!segment)
        return 0;
    const bool second = driver->second_change_words != 0;
    uint32_t bits = segment->header.change_flags | (second ? segment->header.previous_changes : 0);
    uint32_t above = 0;
    for (const tt_segment *s = as_segment(segment->header.owner); s; s = as_segment(s->header.owner))
        above |= s->header.change_flags | (second ? s->header.previous_changes : 0);
    if (above & (CHANGED_FACES | CHANGED_DRAW_AGAIN))
        bits |= above & CHANGED_INHERITED_BITS;
    return bits;
}

namespace {

/* The update state of this thread when a run may begin on it, or null:
 * not while updates are held off, and not inside this thread's own run,
 * which is told to restart instead (a display must never be sent
 * request 3 while it may be inside request 3 already). */
tt_update_state *begin_update_run(tt_world *world, tt_thread_context *context)
{
    if (!world || !context || world->update_suppression > 0)
        return nullptr;
    tt_update_state *u = update_state_of(context);
    if (u->state != UPDATE_IDLE) {
        u->state = UPDATE_RESTART;
        return nullptr;
    }
    return u;
}

} // namespace

int32_t update_displays()
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    tt_update_state *u = begin_update_run(world, context);
    if (!u)
        return 0;
    tt_update_run_lock run(world);
    if (run.refused() || world->update_suppression > 0)
        return 0;
    ++world->update_count;
    start_run_clock(context, u);

    for (;;) {
        // Pass start.
        context->update_interrupt.store(0, std::memory_order_relaxed);
        u->state = UPDATE_RUNNING;
        // Starting displays changes the database: under the exclusive side.
        // (The upgrade is refused only while another reader upgrades, which
        // an update run, one at a time, never meets.)
        if (displays_waiting_to_start(world))
            run.exclusively(start_displays_for_update);
        if (world->dependent_drivers)
            refresh_dependent_drivers();

        tt_segment *root = world->root;
        if (!root || !(root->header.change_flags & (CHANGED_REDRAW | CHANGED_BELOW)) || !world->pending_changes) {
            if (!poll_quiet_displays(world, u)) {
                u->state = UPDATE_IDLE;
                return -1;
            }
        }
        display_pass(world, u);
        if (u->state == UPDATE_RESTART && world->held_events)
            u->state = UPDATE_ABORT;
        if (u->state == UPDATE_RESTART)
            continue;

        // Keeping or clearing the marks changes the database (clearing
        // releases what was deleted): the run upgrades to the exclusive
        // side, which it keeps to its end.
        if (!run.take_exclusive()) {
            u->state = UPDATE_IDLE;
            return 0;
        }
        root = world->root;
        if (u->state == UPDATE_ABORT) {
            keep_change_flags(root);
        } else {
            clear_change_flags(root);
            // A segment below asks for its geometry to be purged once drawn.
            if (root && (root->contains & CONTAINS_PURGEABLE))
                purge_segment_geometry(root, 0);
            world->pending_changes = 0;
        }
        if (world->dependent_drivers) {
            refresh_dependent_drivers();
            if (u->state == UPDATE_RESTART)
                continue;
        }
        break;
    }
    u->state = UPDATE_IDLE;
    run.release_database();

    deliver_held_events(world, context);
    apply_held_marks(world);
    write_held_subscreens();
    // A diagnosis the "debug" option asks for: what the pool holds now
    // that the run has released its temporary blocks.
    if (world->debug & DEBUG_MEMORY_USAGE_REPORT)
        report_memory_usage();
    return world->pending_changes ? 0 : 1;
}

int32_t update_one_display(const char *pathname)
{
    tt_world *world = _TOLVAR;
    tt_thread_context *context = current_context();
    tt_update_state *u = begin_update_run(world, context);
    if (!u)
        return 0;
    // The display is found, and started when it must be, before the run
    // takes its lock: a start needs the exclusive side, which the run's
    // shared side would refuse. The record is held until the run ends.
    tt_driver *driver = hold_started_driver(pathname);
    if (!driver)
        return 0;
    tt_update_run_lock run(world);
    if (run.refused() || world->update_suppression > 0) {
        release_reference(&driver->header);
        return 0;
    }
    start_run_clock(context, u);
    u->state = UPDATE_RUNNING;
    int32_t result = 0;
    if (usable(driver) && (driver->state & DRIVER_UPDATABLE) == DRIVER_UPDATABLE && !(driver->state & DRIVER_DEAD)) {
        const uint32_t bits = display_change_bits(driver);
        if (bits & CHANGED_REDRAW)
            send_update_request(world, driver, bits, false);
        if (u->state == UPDATE_RESTART && world->held_events)
            u->state = UPDATE_ABORT;
        tt_segment *segment = segment_of(driver);
        if (run.take_exclusive()) {
            if (u->state == UPDATE_ABORT) {
                keep_change_flags(segment);
            } else {
                clear_change_flags(segment);
                result = 1;
            }
        }
    }
    u->state = UPDATE_IDLE;
    release_reference(&driver->header);
    run.release_database();
    write_held_subscreens();
    return result;
}

namespace {

/* Request 0 to one driver neither started nor dead, with what follows
 * the answer: a refused driver becomes exactly DRIVER_DEAD; a started one
 * gains DRIVER_STARTED, its segment the own-window flag and the started
 * marks, and a driver class answers request 2 while its segment looks
 * new. The caller holds a reference on the record. */
void start_one_driver(tt_driver *d)
{
    tt_segment *segment = segment_of(d);
    if (send_driver_request(d, DRIVER_REQUEST_START) == 0) {
        d->state = DRIVER_DEAD;
        segment->segment_flags &= ~SEGMENT_OWN_WINDOW;
        return;
    }
    d->state |= DRIVER_STARTED;
    if (d->state & DRIVER_ACTIVE)
        segment->segment_flags |= SEGMENT_OWN_WINDOW;
    if ((d->state & DRIVER_CLASS_MARK) && !(segment->header.change_flags & CHANGED_NEW)) {
        // The display sees itself as new while it answers request 2.
        const uint32_t saved = segment->header.change_flags;
        segment->header.change_flags |= CHANGED_NEW | CHANGED_BELOW;
        const int32_t answer = send_driver_request(d, DRIVER_REQUEST_START_INSTANCES);
        segment->header.change_flags = saved | (segment->header.change_flags & ~(CHANGED_NEW | CHANGED_BELOW));
        if (answer == 0)
            d->state &= ~DRIVER_CLASS_MARK;
    }
    if (d->state & DRIVER_ACTIVE) {
        segment->header.change_flags |= DISPLAY_STARTED_MARK;
        tt_object_header *owner = segment->header.owner;
        if (owner && owner->type == TYPE_SEGMENT && (owner->change_flags & DISPLAY_OWNER_MARK) != DISPLAY_OWNER_MARK)
            mark_changed_and_update(owner, DISPLAY_OWNER_MARK);
    }
}

/* Request 0 to every driver of the list neither started nor dead; with
 * working_only, only to drivers whose entry is not the absent driver. */
void start_unstarted_drivers(tt_world *world, bool working_only)
{
    for (tt_driver *d = first_driver(world), *next; d; d = next) {
        next = d->next_driver;
        if (!usable(d) || (d->state & (DRIVER_STARTED | DRIVER_DEAD)))
            continue;
        if (working_only && (d->entry == absent_driver || d->handler == absent_driver))
            continue;
        add_reference(&d->header);
        start_one_driver(d);
        if (left_list(d))
            next = first_driver(world);
        release_reference(&d->header);
    }
}

/* The body of start_pending_displays; the caller holds the exclusive side
 * (or no lock is used in this threading mode). */
void start_pending_displays_now()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->driver_list || !world->root || !(world->root->header.change_flags & CHANGED_BELOW))
        return;
    start_unstarted_drivers(world, false);
    for (tt_driver *d = first_driver(world), *next; d; d = next) {
        next = d->next_driver;
        if (!usable(d) || (d->state & DRIVER_DEAD) || !(d->state & DRIVER_CLASS_MARK) ||
            !(segment_of(d)->header.change_flags & CHANGED_BELOW))
            continue;
        add_reference(&d->header);
        if (send_driver_request(d, DRIVER_REQUEST_START_INSTANCES) == 0)
            d->state &= ~DRIVER_CLASS_MARK;
        const bool restart_walk = left_list(d);
        release_reference(&d->header);
        if (restart_walk)
            break;  // the lists changed; the next start reaches the rest
    }
}

/* Runs `start` under the exclusive side: a start sends the display its
 * requests and sets marks, driver states and segment flags, which other
 * threads read under the shared side. A thread that holds no side takes
 * it for the start; one that holds the exclusive side (or no lock in this
 * threading mode) starts at once; one that reads the database cannot
 * take it, and its displays wait for the next update or look-up that
 * can. Answers whether `start` ran. */
template <typename Start>
bool start_exclusively(Start start)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return false;
    if (world->threading_mode != THREADING_FULL || !world->database_lock ||
        thread_writes_database(world->database_lock)) {
        start();
        return true;
    }
    if (thread_reads_database(world->database_lock))
        return false;
    tt_exclusive_database_section lock;
    if (lock.refused())
        return false;
    start();
    return true;
}

} // namespace

void start_pending_displays()
{
    start_exclusively(start_pending_displays_now);
}

void start_displays_for_update()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->driver_list || !world->root || !(world->root->header.change_flags & CHANGED_BELOW))
        return;
    start_pending_displays_now();
    // The instances a class made while it answered request 2 just now get
    // their start in this same pass, so that the update that made a display
    // also draws it. Only here, at the start of an update pass: a start
    // the setting of an attribute or a look-up asks for may come before
    // the display's options are complete. And only working drivers: an
    // instance of a driver this build lacks would merely refuse and warn,
    // which it does when it is asked for by name or at a later start.
    start_unstarted_drivers(world, true);
}

bool start_display_driver(tt_driver *driver)
{
    if (!driver || !_TOLVAR)
        return false;
    bool started = false;
    const bool ran = start_exclusively([driver, &started] {
        if (!usable(driver) || (driver->state & DRIVER_DEAD))
            return;
        if (!(driver->state & DRIVER_STARTED)) {
            add_reference(&driver->header);
            start_one_driver(driver);
            release_reference(&driver->header);
        }
        started = (driver->state & DRIVER_STARTED) != 0;
    });
    // A reader starts nothing; it answers what it finds.
    if (!ran)
        started = usable(driver) && !(driver->state & DRIVER_DEAD) && (driver->state & DRIVER_STARTED);
    return started;
}

void keep_change_flags(tt_segment *segment)
{
    if (!segment)
        return;
    std::vector<tt_segment *> pending{segment};
    while (!pending.empty()) {
        tt_segment *s = pending.back();
        pending.pop_back();
        keep_word(&s->header);
        for (tt_object_header *a = s->attributes; a; a = a->next)
            keep_word(a);
        for (tt_object_header *g = s->geometry; g; g = g->next)
            keep_word(g);
        for (tt_object_header *c = s->contents; c; c = c->next) {
            keep_word(c);
            if (tt_segment *sub = as_segment(c))
                if (sub->header.change_flags & CHANGED_BELOW)
                    pending.push_back(sub);
        }
    }
}

void refresh_dependent_drivers()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    for (tt_driver *list : {first_driver(world), reinterpret_cast<tt_driver *>(world->isolated_driver_list)})
        for (tt_driver *d = list; d; d = d->next_driver)
            if ((d->state & DRIVER_STARTED) && (d->state & DRIVER_SETTINGS_PENDING) && d->depends_on) {
                // The link is not counted: it is followed only to a driver
                // that is still on a list.
                if (const tt_driver *followed = listed_driver(world, d->depends_on))
                    d->window_state = followed->window_state;
            }
    world->dependent_drivers = 0;
}

void abort_running_update()
{
    tt_thread_context *context = current_context();
    if (context && context->update && context->update->state != UPDATE_IDLE)
        context->update->state = UPDATE_ABORT;
}

void hold_special_event(const char *type, const char *value)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    auto *e = pool_new<tt_held_event>();
    const char *t = type ? type : "";
    const char *v = value ? value : "";
    e->type = make_counted_text(t, static_cast<int32_t>(std::char_traits<char>::length(t)));
    e->value = make_counted_text(v, static_cast<int32_t>(std::char_traits<char>::length(v)));
    tt_held_event **tail = &world->held_events;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
}

void hold_change_marks(tt_object_header *first, uint32_t first_bits, tt_object_header *second, uint32_t second_bits)
{
    tt_world *world = _TOLVAR;
    if (!world || (!first && !second))
        return;
    auto *m = pool_new<tt_held_marks>();
    if (first)
        add_reference(first);
    if (second)
        add_reference(second);
    *m = tt_held_marks{nullptr, first, first_bits, second, second_bits};
    tt_held_marks **tail = &world->held_marks;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m;
}

/* ---- update ---- */

TC_API int32_t TC_Update_Display(void)
{
    enter_routine("Update_Display");
    return update_displays();
}

TC_API int32_t TC_Update_One_Display(const char *pathname)
{
    enter_routine("Update_One_Display");
    return update_one_display(pathname);
}
