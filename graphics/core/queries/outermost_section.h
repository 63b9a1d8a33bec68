/*
 * outermost_section.h - the shared side of the database lock for a query
 * entry point, taken only by the outermost entry of a call chain.
 *
 * A query that reads records and net attributes holds the shared side of
 * the world's lock (full threading mode) for as long as it reads. When one
 * entry point calls another (its routine name pushed first), the outer one
 * already holds the lock and the inner one reads under it: the inner entry
 * does not take the lock a second time. Whether an entry is the outermost
 * is read from the thread's routine-name stack, which is at its base then.
 */
#pragma once

#include <optional>

#include "runtime/world.h"

/* Holds the shared side for its lifetime when `context` is at the base of
 * its routine-name stack (and the threading mode is full, as for every
 * tt_shared_database_section); otherwise takes nothing. A null context
 * takes nothing. */
class tt_outermost_shared_section {
public:
    explicit tt_outermost_shared_section(const tt_thread_context *context)
    {
        if (context && routine_depth(context) == 0)
            section_.emplace();
    }
    tt_outermost_shared_section(const tt_outermost_shared_section &) = delete;
    tt_outermost_shared_section &operator=(const tt_outermost_shared_section &) = delete;

    /* Whether this section took the lock (or would have, outside full
     * threading mode). */
    bool outermost() const { return section_.has_value(); }

private:
    std::optional<tt_shared_database_section> section_;
};
