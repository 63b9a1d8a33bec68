/*
 * module.cpp - the server module and its shutdown monitor of module.h.
 *
 * The monitor follows the usual rule of an out-of-process server: a lock
 * count that falls to 0 starts an idle time-out; a lock taken meanwhile
 * (activity) starts it over; when it runs out with the count still 0, the
 * class objects are hidden so that no new client arrives, and if the count
 * is still 0 the server shuts down after the pause.
 */
#include "platform/com/module.h"

#include <chrono>

#include "platform/com/class_table.h"

namespace platform::com {

ServerModule::ServerModule(uint32_t idle_timeout_ms, uint32_t pause_ms)
    : idle_timeout_ms_(idle_timeout_ms), pause_ms_(pause_ms)
{
}

ServerModule::~ServerModule() { end(); }

int32_t ServerModule::lock()
{
    std::lock_guard<std::mutex> guard(mutex_);
    activity_ = true;
    return ++locks_;
}

int32_t ServerModule::unlock()
{
    std::lock_guard<std::mutex> guard(mutex_);
    int32_t left = --locks_;
    if (left == 0) {
        activity_ = true;
        idle_signalled_ = true;
        wake_.notify_all();
    }
    return left;
}

int32_t ServerModule::lock_count() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return locks_;
}

bool ServerModule::start_monitor(std::function<void()> on_shutdown)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable())
        return false;
    stopping_ = false;
    shut_down_ = false;
    idle_signalled_ = false;
    on_shutdown_ = std::move(on_shutdown);
    thread_ = std::thread([this] { monitor(); });
    return true;
}

bool ServerModule::monitor_running() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return thread_.joinable() && !stopping_ && !shut_down_;
}

bool ServerModule::shut_down() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return shut_down_;
}

void ServerModule::end()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        wake_.notify_all();
        thread = std::move(thread_);
    }
    if (thread.joinable())
        thread.join();
}

void ServerModule::monitor()
{
    using std::chrono::milliseconds;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || idle_signalled_; });
        if (stopping_)
            return;
        idle_signalled_ = false;
        // Wait out the idle time-out; any lock taken meanwhile starts it
        // over.
        do {
            activity_ = false;
            wake_.wait_for(lock, milliseconds(idle_timeout_ms_), [this] { return stopping_; });
            if (stopping_)
                return;
        } while (activity_);
        if (locks_ != 0)
            continue;
        lock.unlock();
        suspend_class_objects();
        lock.lock();
        if (!activity_ && locks_ == 0)
            break;
    }
    shut_down_ = true;
    if (wake_.wait_for(lock, milliseconds(pause_ms_), [this] { return stopping_; }))
        return;
    std::function<void()> routine = on_shutdown_;
    lock.unlock();
    if (routine)
        routine();
}

ServerModule &this_module()
{
    static ServerModule module;
    return module;
}

} // namespace platform::com
