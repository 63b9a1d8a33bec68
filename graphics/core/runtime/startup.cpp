/*
 * startup.cpp - starting the graphics core on the first call of any entry
 * point, and TC_Reset_System.
 *
 * Start-up runs a fixed sequence of named phases, each visible as the
 * current routine name so that a report raised inside a phase names it.
 * Phases whose work lies with other parts of the system call the routines
 * installed through set_startup_hooks. Start-up runs on the thread of the
 * first call and takes no lock.
 */
#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace {

/* Database locks of reset systems that still had threads waiting on them
 * or inside them: those threads leave through the lock, so it lives on
 * until a later reset finds it idle. */
struct tt_retired_lock {
    tt_retired_lock *next;
    tt_database_lock *lock;
};
tt_retired_lock *g_retired_locks = nullptr;

bool lock_in_use(tt_database_lock *lock)
{
    lock->section->enter();
    bool busy = lock->active_readers + lock->active_writers + lock->waiting_readers + lock->waiting_writers != 0;
    lock->section->leave();
    return busy;
}

/* Frees the retired locks that nobody holds or waits on any more. */
void free_idle_retired_locks()
{
    for (tt_retired_lock **link = &g_retired_locks; *link;) {
        tt_retired_lock *r = *link;
        if (lock_in_use(r->lock)) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        destroy_database_lock(r->lock);
        delete r;
    }
}

/* The error handler in force while the default handlers are installed:
 * any report ends the process after the built-in alert has shown it. */
void startup_error_handler(int32_t, int32_t, int32_t severity, int32_t line_count, const char *const *lines,
                           int32_t name_count, const char *const *names)
{
    default_error_handler(ERROR_STARTUP_FAILURE.category, ERROR_STARTUP_FAILURE.number,
                          severity != 0 ? SEVERITY_FATAL : SEVERITY_INFO, line_count, lines, name_count, names);
    // A start that failed is not a success: the exit code says so.
    std::fflush(nullptr);
    std::exit(FATAL_EXIT_CODE);
}

void register_drivers_phase(tt_thread_context *context)
{
    set_routine_name(context, "Drivers' Start (internal)");
    if (core_hooks.startup.register_drivers)
        core_hooks.startup.register_drivers();
}

} // namespace

tt_startup_hooks set_startup_hooks(const tt_startup_hooks &hooks)
{
    tt_startup_hooks old = core_hooks.startup;
    core_hooks.startup = hooks;
    return old;
}

const char *find_environment_value(const char *name)
{
    const char *value = std::getenv(name);
    if ((!value || !*value) && core_hooks.startup.profile_value)
        value = core_hooks.startup.profile_value(name);
    return value && *value ? value : nullptr;
}

void system_startup(const char *routine_name)
{
    tt_world *world = create_world();
    tt_thread_context *context = &world->primary_context;
    world->started = -1;
    context->thread_id = platform::current_thread_id();
    context->routine_name = routine_name;
    world->context_cache = context;
    ++world->update_suppression;

    push_routine_name(context);
    set_routine_name(context, "Tolvar Startup (internal)");
    push_routine_name(context);

    set_routine_name(context, "System-specific Start (internal)");
    if (core_hooks.startup.system_specific_start)
        core_hooks.startup.system_specific_start();
    if (core_hooks.startup.reset_driver_configs)
        core_hooks.startup.reset_driver_configs();
    world->detected_processor_features = world->processor_features;

    set_routine_name(context, "Init Time (internal)");
    world->start_ticks = static_cast<uint32_t *>(pool_alloc(2 * sizeof(uint32_t)));
    uint32_t now = platform::tick_count_ms();
    world->start_ticks[0] = now;
    world->start_ticks[1] = now;

    set_routine_name(context, "Default Handlers (internal)");
    // Nested entry points run under their own names, between a push and
    // a pop, so the phase name is current again afterwards.
    startup_nested(context, [] { TC_Define_Error_Handler(startup_error_handler); });
    startup_nested(context, [] { TC_Define_Exit_Handler(TC_Reset_System); });
    if (core_hooks.startup.define_null_callback)
        core_hooks.startup.define_null_callback();

    set_routine_name(context, "Consistency Checking (internal)");

    set_routine_name(context, "Define Default Colors (internal)");
    if (core_hooks.startup.define_default_colors)
        core_hooks.startup.define_default_colors();

    set_routine_name(context, "Define Fonts (internal)");
    if (core_hooks.startup.define_fonts)
        core_hooks.startup.define_fonts();
    startup_create_segment(context, "/");
    if (core_hooks.startup.set_root_defaults)
        core_hooks.startup.set_root_defaults();
    if (core_hooks.scene_startup.define_default_aliases)
        core_hooks.scene_startup.define_default_aliases();

    register_drivers_phase(context);

    set_routine_name(context, "Local Start (internal)");
    startup_nested(context, [] { TC_Define_Error_Handler(default_error_handler); });
    startup_nested(context, [] { TC_UnDefine_Error_Handler(startup_error_handler); });

    pop_routine_name(context);
    if (core_hooks.scene_startup.environment_startup)
        core_hooks.scene_startup.environment_startup(0);
    world->segment_created = 0;

    if ((world->debug & DEBUG_VERSION_BANNER) && world->version_banner_pending && core_hooks.startup.print_version)
        startup_nested(context, [] { core_hooks.startup.print_version(); });

    pop_routine_name(context);
    --world->update_suppression;
    publish_started_world(world);
    if (world->update_suppression == 0 && core_hooks.scene_startup.continuous_update_step)
        core_hooks.scene_startup.continuous_update_step();
}

void TC_Reset_System()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    enter_routine("Reset_System");
    // After a fatal report the process is ending, and the reporting thread
    // may itself hold the database lock (which is not re-entrant): the
    // reset then does not wait for the lock.
    bool locked = world->threading_mode == THREADING_FULL && world->database_lock && !world->fatal_exit;
    if (locked && !lock_database_exclusive(world->database_lock)) {
        // Called back from inside an update or a query of this thread: the
        // records it reads cannot be freed under it.
        report_database_change_refused();
        return;
    }
    world->resetting = -1;

    // The subsystems that hold threads, devices and caches are stopped
    // first, while the records they use still exist.
    if (core_hooks.startup.remove_driver_configs)
        core_hooks.startup.remove_driver_configs();
    if (core_hooks.startup.stop_drivers)
        core_hooks.startup.stop_drivers();
    if (world->running_updates > 0 && core_hooks.startup.stop_update_interrupt_thread)
        core_hooks.startup.stop_update_interrupt_thread();
    if (core_hooks.startup.shut_down_font_engine)
        core_hooks.startup.shut_down_font_engine();
    if (core_hooks.startup.purge_glyph_cache)
        core_hooks.startup.purge_glyph_cache();
    if (core_hooks.startup.unregister_window_classes)
        core_hooks.startup.unregister_window_classes();

    // Every record below lives in pool pages, which go back to the heap
    // whole; only the heap records (contexts, world, locks) are freed one
    // by one.
    world->start_ticks = nullptr;
    {
        tt_world_section section(&tt_world::context_list_section);
        tt_thread_context *context = world->primary_context.next;
        world->primary_context.next = nullptr;
        while (context) {
            tt_thread_context *next = context->next;
            heap_free(context);
            context = next;
        }
    }
    release_pool_blocks(&world->memory_pool);

    if (locked)
        unlock_database(world->database_lock);
    // A lock that threads still wait on (or were just admitted to) is not
    // freed under them: it is kept until it is idle.
    free_idle_retired_locks();
    if (world->database_lock && lock_in_use(world->database_lock)) {
        g_retired_locks = new tt_retired_lock{g_retired_locks, world->database_lock};
        world->database_lock = nullptr;
    }
    destroy_world(world);
}

void startup_create_segment(tt_thread_context *context, const char *pathname)
{
    startup_nested(context, [&] { TC_Create_Segment(pathname); });
}
