/*
 * owner_mutex.h - a mutex that knows which thread holds it.
 *
 * OwnerMutex behaves like the process-local mutex of the platform it stands
 * in for: the thread that holds it may take it again (each take needs one
 * release), a thread that does not hold it cannot release it, and anyone may
 * ask who holds it. The graphics manager's stream lock is one: it is waited
 * for without a time-out and must answer "held by me" truthfully, which a
 * bare std::mutex cannot.
 *
 * Creation goes through create(), which answers null when the mutex cannot
 * be made, so that a library that needs one can treat the failure as a
 * start-up error instead of recording an owner of nothing.
 *
 * Relies on std::mutex and std::condition_variable; thread ids are those of
 * current_thread_id() (thread.h).
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class OwnerMutex {
public:
    /* Makes an unheld mutex; null when it cannot be made (out of memory, or
     * the test switch below is on). The caller owns the result. */
    static std::unique_ptr<OwnerMutex> create();

    OwnerMutex(const OwnerMutex &) = delete;
    OwnerMutex &operator=(const OwnerMutex &) = delete;
    ~OwnerMutex();

    /* Waits, without a time-out, until the mutex is free or already held by
     * the caller, then takes it (once more). */
    void lock();
    /* As lock, but gives up after timeout_ms milliseconds; true when taken. */
    bool lock_for(uint32_t timeout_ms);
    /* Takes the mutex only when that needs no wait; true when taken. */
    bool try_lock();
    /* Gives back one take. Answers false, changing nothing, when the caller
     * does not hold the mutex. The last give-back frees it and wakes one
     * waiter. */
    bool unlock();

    /* The id of the holding thread, 0 when free (it may change at once
     * unless the caller is the holder). */
    uint32_t owner() const;
    /* True exactly when the calling thread holds the mutex. */
    bool held_by_caller() const;

private:
    OwnerMutex() = default;
    friend struct OwnerMutexAccess;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    uint32_t owner_ = 0;   // guarded by mutex_
    uint32_t depth_ = 0;   // takes by the owner, guarded by mutex_
};

/* Test switch: while on, OwnerMutex::create() answers null, so tests can
 * drive the start-up failure of a library that needs a mutex. */
void owner_mutex_fail_creation_for_testing(bool fail);

} // namespace platform
