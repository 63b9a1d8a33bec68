/*
 * thread.h - locks, semaphores and thread ids for the graphics core.
 *
 * CriticalSection is re-entrant for the thread that owns it, so a routine
 * that holds it may call another routine that takes it again. Semaphore has
 * a count and a maximum; a release that would raise the count above the
 * maximum fails and changes nothing. Thread ids are the kernel's 32-bit
 * thread ids, unique among live threads (an id may come back after its
 * thread ends).
 *
 * Relies on the standard library's mutexes and condition variables only.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

/* A lock its owner may enter again; each enter needs one leave. */
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void enter() { mutex_.lock(); }
    /* Enters when the lock is free or already held by the caller; answers
     * false without waiting otherwise. */
    bool try_enter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

    /* Adapters for std::lock_guard and std::unique_lock. */
    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return try_enter(); }

private:
    std::recursive_mutex mutex_;
};

/* A counting semaphore with a maximum count. */
class Semaphore {
public:
    /* initial must lie in 0..maximum and maximum must be at least 1. */
    Semaphore(int32_t initial, int32_t maximum);
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    /* Raises the count by n (n >= 1) and wakes that many waiters. Answers
     * false, changing nothing, when n is below 1 or the count would exceed
     * the maximum. */
    bool release(int32_t n = 1);
    /* Waits until the count is positive, then lowers it by one. */
    void wait();
    /* As wait, but gives up after timeout_ms milliseconds; answers true
     * when the count was taken. */
    bool wait_for(uint32_t timeout_ms);
    /* The current count (for tests and statistics; it may change at once). */
    int32_t count() const;
    int32_t maximum() const { return maximum_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    int32_t count_;
    int32_t maximum_;
};

/* The calling thread's id; never 0. */
uint32_t current_thread_id();

} // namespace platform
