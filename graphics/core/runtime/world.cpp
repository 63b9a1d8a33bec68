/*
 * world.cpp - the system record, thread contexts, the entry frame and the
 * database lock.
 *
 * The entry frame runs at the start of every entry point, so its common
 * path is a pointer load in threading mode 0 and a thread-local lookup in
 * modes 1 and 2; the walk of the context list by thread id happens only
 * the first time a thread meets a given system record.
 */
#include "runtime/world.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/deferred_releases.h"
#include "runtime/held_changes.h"
#include "runtime/errors.h"
#include "platform/thread/thread.h"

tt_world *_TOLVAR = nullptr;

namespace {

std::atomic<uint64_t> g_world_serial{0};

std::recursive_mutex g_startup_mutex;
std::atomic<tt_world *> g_started_world{nullptr};

/* The calling thread's context for the system record with this serial. */
thread_local tt_thread_context *t_context = nullptr;
thread_local uint64_t t_world_serial = 0;

void clear_error_state(tt_thread_context *context)
{
    context->error_severity = -1;
    context->error_category = -1;
    context->error_number = -1;
}

/* A context in its initial state (the memory is zeroed by the caller). */
void init_context(tt_thread_context *context, tt_world *world, uint32_t thread_id)
{
    context->thread_id = thread_id;
    context->routine_top = context->routine_names;
    clear_error_state(context);
    init_open_marker(context, world);
}

/* The context cache and the links of the context list are read by every
 * thread without a lock: a context is filled before a release store
 * publishes it, and readers load with acquire, so that a thread that finds
 * a context also sees its fields. */
tt_thread_context *load_published(tt_thread_context *&cell)
{
    return std::atomic_ref<tt_thread_context *>(cell).load(std::memory_order_acquire);
}

void publish(tt_thread_context *&cell, tt_thread_context *context)
{
    std::atomic_ref<tt_thread_context *>(cell).store(context, std::memory_order_release);
}

tt_thread_context *context_of_caller(tt_world *world)
{
    tt_thread_context *context = load_published(world->context_cache);
    if (world->threading_mode == THREADING_NONE)
        return context;
    if (t_context && t_world_serial == world->serial)
        return t_context;
    context = find_thread_context(platform::current_thread_id());
    t_context = context;
    t_world_serial = world->serial;
    return context;
}

/* What the calling thread holds of one database lock: the lock, how many
 * granted requests it has not left yet, and whether the first of them was
 * the exclusive side. */
struct tt_lock_hold {
    const tt_database_lock *lock;
    int32_t depth;
    bool exclusive;
};
thread_local tt_lock_hold t_hold = {nullptr, 0, false};

bool holds(const tt_database_lock *lock) { return t_hold.depth > 0 && t_hold.lock == lock; }

void hand_over_to_writer(tt_database_lock *lock)
{
    lock->writers->release(1);
    lock->active_writers = 1;
    --lock->waiting_writers;
}

} // namespace

/* ---- the system record ---- */

std::unique_lock<std::recursive_mutex> startup_lock()
{
    return std::unique_lock<std::recursive_mutex>(g_startup_mutex);
}

tt_world *started_world()
{
    return g_started_world.load(std::memory_order_acquire);
}

void publish_started_world(tt_world *world)
{
    g_started_world.store(world, std::memory_order_release);
}

tt_world *create_world()
{
    if (tt_world *world = started_world())
        return world;
    auto creating = startup_lock();
    if (_TOLVAR)
        return _TOLVAR;
    auto *world = static_cast<tt_world *>(heap_allocate(sizeof(tt_world)));
    if (!world)
        report_memory_exhausted();
    std::memset(static_cast<void *>(world), 0, sizeof *world);
    world->header.reference_count = 1;
    world->header.type = TYPE_WORLD;
    world->header.key = NO_KEY;
    world->header.internal_key = NO_KEY;
    world->version = WORLD_VERSION;
    world->pivot_counter = INITIAL_PIVOT_COUNTER;
    world->c_string_length = DEFAULT_C_STRING_LENGTH;
    world->string_history_limit = DEFAULT_STRING_HISTORY_LIMIT;
    world->video_memory_limit = NO_VIDEO_MEMORY_LIMIT;
    world->camera_near_limit = DEFAULT_CAMERA_NEAR_LIMIT;
    world->text_encoding = 1;
    world->system_flags = DEFAULT_SYSTEM_FLAGS;
    world->version_banner_pending = -1;
    world->threading_mode = THREADING_NONE;
    world->serial = ++g_world_serial;

    world->pool_section = new platform::CriticalSection;
    world->reference_section = new platform::CriticalSection;
    world->context_list_section = new platform::CriticalSection;
    world->transparency_section = new platform::CriticalSection;
    world->font_info_section = new platform::CriticalSection;
    world->derived_data_section = new platform::CriticalSection;
    world->update_section = new platform::CriticalSection;
    world->polyhedron_section = new platform::CriticalSection;
    world->database_lock = create_database_lock();

    auto *keys = static_cast<tt_internal_key_table *>(heap_allocate(sizeof(tt_internal_key_table)));
    if (!keys)
        report_memory_exhausted();
    std::memset(static_cast<void *>(keys), 0, sizeof *keys);
    world->internal_keys = keys;

    init_context(&world->primary_context, world, 0);
    world->context_cache = &world->primary_context;
    _TOLVAR = world;
    return world;
}

void destroy_world(tt_world *world)
{
    if (!world)
        return;
    delete world->pool_section;
    delete world->reference_section;
    delete world->context_list_section;
    delete world->transparency_section;
    delete world->font_info_section;
    delete world->derived_data_section;
    delete world->update_section;
    delete world->polyhedron_section;
    destroy_database_lock(world->database_lock);
    heap_free(world->internal_keys);
    if (_TOLVAR == world)
        _TOLVAR = nullptr;
    tt_world *published = world;
    g_started_world.compare_exchange_strong(published, nullptr, std::memory_order_acq_rel);
    heap_free(world);
}

/* ---- contexts and the entry frame ---- */

void init_open_marker(tt_thread_context *context, tt_world *world)
{
    tt_open_list *marker = &context->open_marker;
    std::memset(static_cast<void *>(marker), 0, sizeof *marker);
    marker->header.reference_count = OPEN_MARKER_REFERENCES;
    marker->header.type = TYPE_OPEN_LIST;
    marker->header.owner = &world->header;
    marker->header.open_kind = OPEN_NOTHING;
    marker->header.key = NO_KEY;
    marker->header.internal_key = NO_KEY;
    context->open_top = &marker->header;
}

tt_thread_context *enter_routine(const char *routine_name)
{
    tt_world *world = started_world();
    if (!world) {
        // Not started, or being started: by another thread (wait for it) or
        // by this one, whose nested entry points find the record marked
        // started and carry on.
        auto starting = startup_lock();
        world = _TOLVAR;
        if (!world || !world->started) {
            system_startup(routine_name);
            return current_context();
        }
    }
    tt_thread_context *context = context_of_caller(world);
    context->routine_name = routine_name;
    if (context->routine_top == context->routine_names && context->routine_overflow == 0)
        clear_error_state(context);
    return context;
}

tt_thread_context *current_context()
{
    tt_world *world = _TOLVAR;
    return world ? context_of_caller(world) : nullptr;
}

tt_thread_context *find_thread_context(uint32_t thread_id)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    tt_thread_context *cached = load_published(world->context_cache);
    if (world->threading_mode == THREADING_NONE || cached->thread_id == thread_id)
        return cached;
    // Contexts are only ever added (right after the primary one) and are
    // published whole, so the walk needs no lock.
    for (tt_thread_context *c = &world->primary_context; c; c = load_published(c->next)) {
        if (c->thread_id == thread_id) {
            publish(world->context_cache, c);
            return c;
        }
    }
    auto *context = static_cast<tt_thread_context *>(heap_allocate(sizeof(tt_thread_context)));
    if (!context)
        report_memory_exhausted();
    std::memset(static_cast<void *>(context), 0, sizeof *context);
    init_context(context, world, thread_id);
    {
        tt_world_section section(&tt_world::context_list_section);
        context->next = load_published(world->primary_context.next);
        publish(world->primary_context.next, context);
    }
    publish(world->context_cache, context);
    return context;
}

void push_routine_name(tt_thread_context *context)
{
    if (context->routine_top < context->routine_names + ROUTINE_STACK_SIZE)
        *context->routine_top++ = context->routine_name;
    else
        ++context->routine_overflow;  // nesting beyond the stack is counted, never stored
}

void pop_routine_name(tt_thread_context *context)
{
    if (context->routine_overflow > 0) {
        // The name of an unstored push is gone; the current name stays.
        --context->routine_overflow;
        return;
    }
    if (context->routine_top > context->routine_names)
        context->routine_name = *--context->routine_top;
}

void push_routine_name()
{
    if (tt_thread_context *context = current_context())
        push_routine_name(context);
}

void pop_routine_name()
{
    if (tt_thread_context *context = current_context())
        pop_routine_name(context);
}

int32_t routine_depth(const tt_thread_context *context)
{
    return static_cast<int32_t>(context->routine_top - context->routine_names) + context->routine_overflow;
}

/* ---- the database lock ---- */

tt_database_lock *create_database_lock()
{
    auto *lock = static_cast<tt_database_lock *>(heap_allocate(sizeof(tt_database_lock)));
    if (!lock)
        report_memory_exhausted();
    std::memset(static_cast<void *>(lock), 0, sizeof *lock);
    lock->section = new platform::CriticalSection;
    // A leaving writer admits every waiting reader at once, so the reader
    // semaphore has no small maximum.
    lock->readers = new platform::Semaphore(0, INT32_MAX);
    lock->writers = new platform::Semaphore(0, 1);
    lock->upgrade = new platform::Semaphore(0, 1);
    return lock;
}

void destroy_database_lock(tt_database_lock *lock)
{
    if (!lock)
        return;
    delete lock->section;
    delete lock->readers;
    delete lock->writers;
    delete lock->upgrade;
    heap_free(lock);
}

namespace {

/* A thread granted the exclusive side of the world's lock first makes
 * what readers held for it (runtime/held_changes.h), so that no writer
 * finds the database without those changes. */
void make_changes_held_for(const tt_database_lock *lock)
{
    if (_TOLVAR && lock == _TOLVAR->database_lock)
        make_held_changes();
}

} // namespace

void lock_database_shared(tt_database_lock *lock)
{
    if (holds(lock)) {
        ++t_hold.depth;
        return;
    }
    lock->section->enter();
    // A reader waiting to upgrade stands for a writer: a reader let in now
    // would keep it waiting.
    if (lock->waiting_writers + lock->active_writers + lock->upgrading != 0) {
        ++lock->waiting_readers;
    } else {
        lock->readers->release(1);
        ++lock->active_readers;
    }
    lock->section->leave();
    lock->readers->wait();
    t_hold = {lock, 1, false};
}

bool lock_database_exclusive(tt_database_lock *lock)
{
    if (holds(lock)) {
        if (!t_hold.exclusive)
            return false;
        ++t_hold.depth;
        return true;
    }
    lock->section->enter();
    if (lock->active_readers + lock->active_writers + lock->waiting_writers != 0) {
        ++lock->waiting_writers;
    } else {
        lock->writers->release(1);
        lock->active_writers = 1;
    }
    lock->section->leave();
    lock->writers->wait();
    t_hold = {lock, 1, true};
    make_changes_held_for(lock);
    return true;
}

void unlock_database(tt_database_lock *lock)
{
    if (holds(lock)) {
        // Leaving the outermost exclusive hold of the world's lock: what
        // was released while other threads could still read it is freed
        // now, while no reader can be inside.
        if (t_hold.depth == 1 && t_hold.exclusive && _TOLVAR && lock == _TOLVAR->database_lock)
            release_deferred_objects();
        if (--t_hold.depth > 0)
            return;
        t_hold = {nullptr, 0, false};
    }
    lock->section->enter();
    if (lock->active_writers != 0) {
        --lock->active_writers;
        if (lock->waiting_writers > 0) {
            hand_over_to_writer(lock);
        } else {
            int32_t n = lock->waiting_readers;
            if (n > 0) {
                lock->readers->release(n);
                lock->active_readers += n;
                lock->waiting_readers = 0;
            }
        }
    } else if (lock->active_readers > 0) {
        --lock->active_readers;
        if (lock->upgrading && lock->active_readers == 1) {
            // Only the upgrading reader is left: it becomes the writer,
            // ahead of the writers that wait.
            lock->upgrading = 0;
            lock->active_readers = 0;
            lock->active_writers = 1;
            lock->upgrade->release(1);
        } else if (lock->active_readers == 0 && lock->waiting_writers > 0) {
            hand_over_to_writer(lock);
        }
    }
    lock->section->leave();
}

bool upgrade_database_lock(tt_database_lock *lock)
{
    if (!holds(lock))
        return false;
    if (t_hold.exclusive)
        return true;
    if (t_hold.depth != 1)
        return false;
    lock->section->enter();
    if (lock->upgrading) {
        lock->section->leave();
        return false;
    }
    const bool alone = lock->active_readers == 1;
    if (alone) {
        lock->active_readers = 0;
        lock->active_writers = 1;
    } else {
        lock->upgrading = 1;
    }
    lock->section->leave();
    if (!alone)
        lock->upgrade->wait();
    t_hold.exclusive = true;
    make_changes_held_for(lock);
    return true;
}

bool downgrade_database_lock(tt_database_lock *lock)
{
    if (!holds(lock) || !t_hold.exclusive || t_hold.depth != 1)
        return false;
    if (_TOLVAR && lock == _TOLVAR->database_lock)
        release_deferred_objects();
    lock->section->enter();
    lock->active_writers = 0;
    lock->active_readers = 1;
    // The readers that wait come in beside this one; a waiting writer
    // waits for all of them to leave, as it would for any reader.
    if (const int32_t n = lock->waiting_readers; n > 0) {
        lock->readers->release(n);
        lock->active_readers += n;
        lock->waiting_readers = 0;
    }
    lock->section->leave();
    t_hold.exclusive = false;
    return true;
}

tt_shared_database_section::tt_shared_database_section() : lock_(nullptr)
{
    tt_world *world = _TOLVAR;
    if (world && world->threading_mode == THREADING_FULL && world->database_lock) {
        lock_ = world->database_lock;
        lock_database_shared(lock_);
    }
}

tt_shared_database_section::~tt_shared_database_section()
{
    if (lock_)
        unlock_database(lock_);
}

void report_database_change_refused()
{
    report_error_line(ERROR_DATABASE_READ_HELD, SEVERITY_ERROR,
                      "The database cannot be changed by a thread that is reading it (from inside an update "
                      "or a query); the call was ignored");
}

bool thread_reads_database(const tt_database_lock *lock) { return holds(lock) && !t_hold.exclusive; }

bool thread_writes_database(const tt_database_lock *lock) { return holds(lock) && t_hold.exclusive; }

bool database_change_refused()
{
    tt_world *world = _TOLVAR;
    return world && world->threading_mode == THREADING_FULL && world->database_lock &&
           thread_reads_database(world->database_lock);
}

tt_exclusive_database_section::tt_exclusive_database_section() : lock_(nullptr)
{
    tt_world *world = _TOLVAR;
    if (world && world->threading_mode == THREADING_FULL && world->database_lock) {
        if (lock_database_exclusive(world->database_lock)) {
            lock_ = world->database_lock;
        } else {
            refused_ = true;
            report_database_change_refused();
        }
    }
}

tt_exclusive_database_section::~tt_exclusive_database_section()
{
    if (lock_)
        unlock_database(lock_);
}

tt_world_section::tt_world_section(platform::CriticalSection *tt_world::*which) : section_(nullptr)
{
    tt_world *world = _TOLVAR;
    if (world && world->threading_mode != THREADING_NONE && world->*which) {
        section_ = world->*which;
        section_->enter();
    }
}

tt_world_section::~tt_world_section()
{
    if (section_)
        section_->leave();
}

bool reserve_display_list_memory(tt_world *world, int64_t bytes)
{
    if (!world || bytes < 0)
        return false;
    const int64_t limit = world->video_memory_limit;
    if (world->display_list_memory + bytes > limit)
        return false;
    world->display_list_memory += bytes;
    return true;
}
