/*
 * thread.cpp - semaphores and thread ids (see thread.h).
 *
 * The semaphore is a count under a mutex with one condition variable;
 * waiters re-check the count after every wake-up, so spurious wake-ups and
 * stolen counts are harmless.
 */
#include "platform/thread/thread.h"

#include <chrono>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum)
{
    if (count_ > maximum_)
        count_ = maximum_;
}

bool Semaphore::release(int32_t n)
{
    if (n < 1)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n > maximum_ - count_)
            return false;
        count_ += n;
    }
    if (n == 1)
        available_.notify_one();
    else
        available_.notify_all();
    return true;
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::wait_for(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!available_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

int32_t Semaphore::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

uint32_t current_thread_id()
{
    // The kernel id is cached per thread: the system call costs more than
    // the entry frame that asks for it.
    thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace platform
