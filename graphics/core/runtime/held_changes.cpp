/*
 * held_changes.cpp - the list of changes held for the exclusive side
 * (held_changes.h).
 *
 * The list is short (one entry per include or segment a walk could not
 * change) and lives in the world's pool, with the serial of the system
 * record it belongs to; its own mutex guards it, since readers of several
 * threads hold changes at once. Entries are made only by threads without
 * the exclusive side and made (applied) only by the one thread that holds
 * it, so an entry never changes while its routine runs.
 */
#include "runtime/held_changes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"

namespace {

struct tt_held_change {
    tt_held_change *next;
    tt_held_change_routine routine;
    tt_object_header *object;  // one reference held
    void *data;
    size_t data_size;
};

std::mutex g_held_mutex;
tt_held_change *g_held_head = nullptr;
tt_held_change **g_held_tail = &g_held_head;
uint64_t g_held_serial = 0;
std::atomic<bool> g_anything_held{false};

/* Forgets a list left from an earlier system record; under the mutex. */
void follow_system_record(const tt_world *world)
{
    if (g_held_serial == world->serial)
        return;
    g_held_head = nullptr;
    g_held_tail = &g_held_head;
    g_held_serial = world->serial;
}

} // namespace

bool changes_must_wait()
{
    const tt_world *world = _TOLVAR;
    return world && world->threading_mode == THREADING_FULL && world->database_lock && !world->resetting &&
           !thread_writes_database(world->database_lock);
}

void hold_change(tt_held_change_routine routine, tt_object_header *object, size_t data_size,
                 tt_held_change_filler fill, const void *argument)
{
    tt_world *world = _TOLVAR;
    if (!world || !routine || !object)
        return;
    std::lock_guard<std::mutex> hold(g_held_mutex);
    follow_system_record(world);
    tt_held_change *change = g_held_head;
    while (change && !(change->routine == routine && change->object == object))
        change = change->next;
    const bool fresh = change == nullptr;
    if (fresh) {
        change = static_cast<tt_held_change *>(pool_alloc_zeroed(sizeof(tt_held_change)));
        change->routine = routine;
        add_reference(object);
        change->object = object;
        change->data_size = data_size;
        change->data = data_size ? pool_alloc_zeroed(data_size) : nullptr;
        *g_held_tail = change;
        g_held_tail = &change->next;
        g_anything_held.store(true, std::memory_order_release);
    }
    if (fill)
        fill(change->data, fresh, argument);
}

void visit_held_changes(tt_held_change_routine routine,
                        void (*visit)(tt_object_header *object, const void *data, void *argument), void *argument)
{
    const tt_world *world = _TOLVAR;
    if (!world || !visit || !g_anything_held.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(g_held_mutex);
    if (g_held_serial != world->serial)
        return;
    for (const tt_held_change *change = g_held_head; change; change = change->next)
        if (change->routine == routine)
            visit(change->object, change->data, argument);
}

bool changes_held() { return g_anything_held.load(std::memory_order_acquire); }

void make_held_changes()
{
    if (!g_anything_held.load(std::memory_order_acquire))
        return;
    tt_world *world = _TOLVAR;
    tt_held_change *list = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_held_mutex);
        if (world && g_held_serial == world->serial)
            list = g_held_head;
        g_held_head = nullptr;
        g_held_tail = &g_held_head;
        g_anything_held.store(false, std::memory_order_relaxed);
    }
    if (!world || world->resetting)
        return;
    while (list) {
        tt_held_change *change = list;
        list = change->next;
        change->routine(change->object, change->data);
        release_reference(change->object);
        if (change->data)
            pool_free(change->data_size, change->data);
        pool_free(sizeof(tt_held_change), change);
    }
}

void make_held_changes_now()
{
    if (!changes_held())
        return;
    const tt_world *world = _TOLVAR;
    if (!world || world->threading_mode != THREADING_FULL || !world->database_lock)
        return;
    if (thread_reads_database(world->database_lock) || thread_writes_database(world->database_lock))
        return;
    // The grant of the exclusive side makes them.
    tt_exclusive_database_section lock;
}
