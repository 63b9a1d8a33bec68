/*
 * module.h - the server module of a program or library: its lock count and,
 * for a program that serves classes, the shutdown monitor thread.
 *
 * The lock count keeps a server alive: each object (com.h's live count)
 * and each explicit lock counts. When the count falls to 0 the monitor
 * wakes; it waits the idle time-out (5000 ms) and, when nothing took a lock
 * meanwhile and the count is still 0, hides the class objects, waits the
 * pause (1000 ms) and runs the shutdown routine the program gave (the
 * program's main loop ends). end() stops and joins the monitor before the
 * module goes, so the routine never runs after it.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/com/com.h"

namespace platform::com {

class ServerModule {
public:
    static constexpr uint32_t kIdleTimeoutMs = 5000;
    static constexpr uint32_t kPauseMs = 1000;

    ServerModule(uint32_t idle_timeout_ms = kIdleTimeoutMs, uint32_t pause_ms = kPauseMs);
    /* Ends the module (see end). */
    ~ServerModule();
    ServerModule(const ServerModule &) = delete;
    ServerModule &operator=(const ServerModule &) = delete;

    /* Takes a lock; answers the new count. */
    int32_t lock();
    /* Gives one back; answers the new count. Falling to 0 wakes the
     * monitor. */
    int32_t unlock();
    /* The explicit locks plus the live objects of this binary. */
    int32_t lock_count() const;

    /* Starts the monitor thread with the routine to run at shutdown (which
     * must not end the module itself); false when it runs already. A module
     * that was ended may be started again. */
    bool start_monitor(std::function<void()> on_shutdown);
    bool monitor_running() const;
    /* Whether the monitor decided to shut down. */
    bool shut_down() const;
    /* Stops and joins the monitor; idempotent. */
    void end();

    uint32_t idle_timeout_ms() const { return idle_timeout_ms_; }
    uint32_t pause_ms() const { return pause_ms_; }

private:
    void monitor();

    const uint32_t idle_timeout_ms_, pause_ms_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int32_t locks_ = 0;
    bool idle_signalled_ = false;
    bool activity_ = false;
    bool stopping_ = false;
    bool shut_down_ = false;
    std::function<void()> on_shutdown_;
    std::thread thread_;
};

/* The server module of this binary (each library and program has its
 * own): what DllCanUnloadNow and the class factories of the binary lock. */
ServerModule &this_module();

} // namespace platform::com
