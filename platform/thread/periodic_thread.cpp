/*
 * periodic_thread.cpp - the pausable periodic thread.
 */
#include "platform/thread/periodic_thread.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace platform {

namespace {

std::atomic<bool> g_refuse_starts{false};

} // namespace

void refuse_periodic_thread_starts(bool refuse) { g_refuse_starts.store(refuse); }

PeriodicThread::PeriodicThread(uint32_t period_ms, std::function<void()> routine)
    : period_ms_(period_ms), routine_(std::move(routine))
{
    // The system's refusal (std::system_error) leaves the object without a
    // thread; callers learn it from started(), never from an exception. A
    // refusal a test asks for is thrown as the system's would be.
    try {
        if (g_refuse_starts.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread start refused for a test");
        thread_ = std::thread([this] { main(); });
        started_ = true;
    } catch (const std::system_error &) {
        started_ = false;
    }
}

PeriodicThread::~PeriodicThread() { stop(); }

bool PeriodicThread::resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !started_)
        return false;
    running_ = true;
    wake_.notify_all();
    return true;
}

void PeriodicThread::pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_all();
}

void PeriodicThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool PeriodicThread::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && !stopping_;
}

void PeriodicThread::main()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || running_; });
        if (stopping_)
            return;
        // Sleep one period; a pause or stop meanwhile cuts it short.
        const bool woken = wake_.wait_for(lock, std::chrono::milliseconds(period_ms_),
                                          [this] { return stopping_ || !running_; });
        if (woken)
            continue;
        lock.unlock();
        routine_();
        lock.lock();
    }
}

} // namespace platform
