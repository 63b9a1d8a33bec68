/*
 * exclusive_hold_probe.h - a display update routine for the tests of the
 * continuous update in full threading mode.
 *
 * The real update reads the scene under the shared side of the database
 * lock; a thread that still holds the exclusive side would then update a
 * scene in the middle of its own change. Entry points hold updates off
 * while they hold the lock and run the continuous update once they have
 * left it, and this probe checks exactly that: it asks the lock itself
 * whether a writer is active and fails the running test when one is. It
 * does not look at the hold-off count, so that a hold-off that does not
 * hold shows up here.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "database/change_marks.h"
#include "platform/thread/thread.h"
#include "runtime/world.h"

namespace exclusive_hold_probe {

/* Runs of the probe, and runs that found the exclusive side held. */
inline std::atomic<int> g_runs{0};
inline std::atomic<int> g_runs_under_exclusive{0};

/* The update routine: counts the run and fails the test when the
 * database lock has an active writer. */
inline void update_routine()
{
    g_runs.fetch_add(1);
    tt_database_lock *lock = _TOLVAR->database_lock;
    lock->section->enter();
    const int32_t writers = lock->active_writers;
    lock->section->leave();
    if (writers != 0) {
        g_runs_under_exclusive.fetch_add(1);
        ADD_FAILURE() << "the display update ran while the exclusive side of the database lock was held";
    }
}

/* Installs the probe as the display update routine, with continuous
 * update on and threading mode "full", for its lifetime; the routine,
 * the options and the mode in force before come back afterwards. */
class installed {
public:
    installed()
        : world_(_TOLVAR), previous_routine_(set_display_update_routine(update_routine)),
          previous_flags_(world_->system_flags), previous_mode_(world_->threading_mode)
    {
        g_runs = 0;
        g_runs_under_exclusive = 0;
        world_->system_flags |= SYSTEM_CONTINUOUS_UPDATE;
        world_->threading_mode = THREADING_FULL;
    }
    ~installed()
    {
        world_->threading_mode = previous_mode_;
        world_->system_flags = previous_flags_;
        set_display_update_routine(previous_routine_);
    }
    installed(const installed &) = delete;
    installed &operator=(const installed &) = delete;

private:
    tt_world *world_;
    tt_update_routine previous_routine_;
    uint32_t previous_flags_;
    decltype(tt_world::threading_mode) previous_mode_;
};

} // namespace exclusive_hold_probe
