/*
 * owner_mutex.cpp - the owner-tracking, re-entrant mutex.
 *
 * The owner and the depth live under a small std::mutex; waiters sleep on a
 * condition variable until the owner gives the last take back.
 */
#include "platform/thread/owner_mutex.h"

#include <atomic>
#include <chrono>
#include <new>

#include "platform/thread/thread.h"

namespace platform {

namespace {
std::atomic<bool> g_fail_creation{false};
}

// The constructor is private, so std::make_unique could not call it; this friend can. The nothrow
// form turns a lack of memory into the null that create() passes on.
struct OwnerMutexAccess {
    static OwnerMutex *make() { return new (std::nothrow) OwnerMutex(); }
};

void owner_mutex_fail_creation_for_testing(bool fail) { g_fail_creation.store(fail); }

std::unique_ptr<OwnerMutex> OwnerMutex::create() {
    if (g_fail_creation.load())
        return nullptr;
    return std::unique_ptr<OwnerMutex>(OwnerMutexAccess::make());
}

OwnerMutex::~OwnerMutex() = default;

// A holder's repeated take passes the wait at once and only raises the depth: after two takes
// depth_ is 2, the first unlock leaves 1 with the owner kept, and the second frees the mutex.
void OwnerMutex::lock() {
    uint32_t self = current_thread_id();
    std::unique_lock<std::mutex> guard(mutex_);
    released_.wait(guard, [&] { return owner_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
}

bool OwnerMutex::lock_for(uint32_t timeout_ms) {
    uint32_t self = current_thread_id();
    std::unique_lock<std::mutex> guard(mutex_);
    // The condition is tested before sleeping and again at the time-out, so 0 milliseconds still
    // takes a free mutex.
    if (!released_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                            [&] { return owner_ == 0 || owner_ == self; }))
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

bool OwnerMutex::try_lock() {
    uint32_t self = current_thread_id();
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != 0 && owner_ != self)
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

bool OwnerMutex::unlock() {
    uint32_t self = current_thread_id();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (owner_ != self || depth_ == 0)
            return false;
        if (--depth_ > 0)
            return true;
        owner_ = 0;
    }
    // One wake-up is enough, since only one waiter can become the owner.
    released_.notify_one();
    return true;
}

uint32_t OwnerMutex::owner() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_;
}

// The answer stays true after the guard is gone, because only the caller can take or give back its
// own ownership.
bool OwnerMutex::held_by_caller() const {
    uint32_t self = current_thread_id();
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_ == self;
}

} // namespace platform
