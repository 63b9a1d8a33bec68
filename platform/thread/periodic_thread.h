/*
 * periodic_thread.h - a thread that runs a routine at a fixed period and
 * can be paused, resumed, and stopped and joined.
 *
 * The routine runs on the thread once per period while the thread is
 * running; a paused thread waits on a condition variable until resumed or
 * stopped. stop() returns only after the thread has ended (joined), so
 * nothing the routine touches may be freed before it returns.
 *
 * The system may refuse a thread (no memory for its stack, too many
 * threads): the object is then made all the same, without a thread, and
 * started() answers false; nothing is thrown. A test can make every start
 * refused (refuse_periodic_thread_starts).
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class PeriodicThread {
public:
    /* Makes the thread, paused; `routine` runs every `period_ms`. When
     * the system refuses the thread, the object has none (started()). */
    PeriodicThread(uint32_t period_ms, std::function<void()> routine);
    /* Stops and joins the thread. */
    ~PeriodicThread();
    PeriodicThread(const PeriodicThread &) = delete;
    PeriodicThread &operator=(const PeriodicThread &) = delete;

    /* Whether the thread was made: false when the system refused it. */
    bool started() const { return started_; }
    /* Lets the thread run (again); the first run comes one period later.
     * False once the thread was stopped, and for a thread never started. */
    bool resume();
    /* Holds the thread before its next run. */
    void pause();
    /* Ends the thread and waits for it; idempotent. */
    void stop();
    bool running() const;

private:
    void main();

    const uint32_t period_ms_;
    std::function<void()> routine_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
};

/* For tests: while `refuse` is true, every PeriodicThread made afterwards
 * is refused its thread, as when the system cannot start one. */
void refuse_periodic_thread_starts(bool refuse);

} // namespace platform
