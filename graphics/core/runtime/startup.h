/*
 * startup.h - the start-up sequence of the graphics core and the phases
 * that other parts of the system fill in.
 *
 * Start-up runs a fixed sequence of named phases on the first call of any
 * entry point (system_startup, declared in world.h). Phases whose work
 * belongs to other parts of the system (colour names, fonts, root
 * defaults, driver registration, the profile source, per-card driver
 * configurations, the version banner, the option setters of attributes)
 * call the routines installed here; a routine not installed is skipped, so
 * the sequence and its phase names stay fixed while the system grows.
 * The reset calls its own installed routines the same way (stopping the
 * drivers, the update interrupt thread and the font engine). The scene's
 * own part of start-up (the default aliases and library segments, the
 * environment variables, the first continuous-update step) runs through
 * the hook table's scene_startup slots, which set_startup_hooks leaves.
 */
#pragma once

#include <cstdint>

#include "runtime/hooks.h"
#include "runtime/world.h"


/* Fills the start-up slots of the hook table (runtime/hooks.h); answers
 * the previous set. The structure is copied. */
tt_startup_hooks set_startup_hooks(const tt_startup_hooks &hooks);

/* A variable of the environment start-up: the process environment first,
 * then the profile source; null when unset or empty. */
const char *find_environment_value(const char *name);

/* Runs a call of start-up work as a nested call: under the current
 * routine name pushed, so that what it reports names the phase. */
template <typename F>
void startup_nested(tt_thread_context *context, F &&call)
{
    push_routine_name(context);
    call();
    pop_routine_name(context);
}

/* Creates a segment of the start-up as a nested call. */
void startup_create_segment(tt_thread_context *context, const char *pathname);
