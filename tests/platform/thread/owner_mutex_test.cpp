// Tests of the owner-tracking mutex: who holds it, re-entry by the owner,
// refusal of a release by another thread, waiting without a time-out, and
// the reportable creation failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread/owner_mutex.h"
#include "platform/thread/thread.h"

namespace {

using namespace std::chrono_literals;

/* Runs fn on a new thread and answers its result. */
template <class Fn>
auto on_other_thread(Fn fn) {
    // The result is made empty first and assigned by the new thread, so fn must return a value of
    // a type that can be default-made and assigned. The join comes before the return, which makes
    // the write visible here and lets fn use the caller's locals by reference.
    decltype(fn()) result{};
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

TEST(OwnerMutexTest, AnswersItsOwnerOnlyToTheHolder)
{
    auto mutex = platform::OwnerMutex::create();
    ASSERT_NE(mutex, nullptr);
    // 0 stands for no owner.
    EXPECT_EQ(mutex->owner(), 0u);
    EXPECT_FALSE(mutex->held_by_caller());

    mutex->lock();
    EXPECT_EQ(mutex->owner(), platform::current_thread_id());
    EXPECT_TRUE(mutex->held_by_caller());
    EXPECT_FALSE(on_other_thread([&] { return mutex->held_by_caller(); }));
    // The owner's id can be read from another thread too. The expected id is taken outside the
    // lambda, so it is that of the test's thread, which holds the mutex.
    EXPECT_EQ(on_other_thread([&] { return mutex->owner(); }), platform::current_thread_id());

    EXPECT_TRUE(mutex->unlock());
    EXPECT_EQ(mutex->owner(), 0u);
    EXPECT_FALSE(mutex->held_by_caller());
}

TEST(OwnerMutexTest, TheOwnerTakesItAgainAndMustGiveEveryTakeBack)
{
    auto mutex = platform::OwnerMutex::create();
    ASSERT_NE(mutex, nullptr);
    mutex->lock();
    // This and the next line raise the takes to three. Two unlocks then leave one, and the other
    // thread is still refused until the third.
    EXPECT_TRUE(mutex->try_lock()) << "re-entry by the owner";
    EXPECT_TRUE(mutex->lock_for(0));
    EXPECT_FALSE(on_other_thread([&] { return mutex->try_lock(); }));
    EXPECT_TRUE(mutex->unlock());
    EXPECT_TRUE(mutex->unlock());
    EXPECT_TRUE(mutex->held_by_caller()) << "one take left";
    EXPECT_FALSE(on_other_thread([&] { return mutex->try_lock(); }));
    EXPECT_TRUE(mutex->unlock());
    EXPECT_FALSE(mutex->unlock()) << "nothing left to give back";
    // The take and the release have to happen on the same thread, because only the owner may
    // unlock.
    EXPECT_TRUE(on_other_thread([&] {
        bool taken = mutex->try_lock();
        return taken && mutex->unlock();
    }));
}

TEST(OwnerMutexTest, AnotherThreadCannotReleaseIt)
{
    auto mutex = platform::OwnerMutex::create();
    ASSERT_NE(mutex, nullptr);
    mutex->lock();
    // The refused release must not use up the owner's take, as the checks after it show.
    EXPECT_FALSE(on_other_thread([&] { return mutex->unlock(); }));
    EXPECT_TRUE(mutex->held_by_caller());
    EXPECT_TRUE(mutex->unlock());
}

TEST(OwnerMutexTest, AWaiterGetsItWhenTheOwnerLetsGo)
{
    auto mutex = platform::OwnerMutex::create();
    ASSERT_NE(mutex, nullptr);
    mutex->lock();
    std::atomic<bool> entered{false};
    std::atomic<uint32_t> owner_seen{0};
    std::thread waiter([&] {
        // Blocks until the test's thread unlocks; entered is set only after that, so it tells
        // whether the waiter got through.
        mutex->lock();
        entered = true;
        owner_seen = mutex->owner();
        mutex->unlock();
    });
    // Bounded: the waiter must still be waiting after a while ...
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load());
    // A timed wait gives up while the mutex is held, even with another waiter queued.
    EXPECT_FALSE(on_other_thread([&] { return mutex->lock_for(20); }));
    // ... and get the mutex once it is free.
    mutex->unlock();
    // Once joined, the waiter has also released the mutex, so the owner must be 0 again below.
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_NE(owner_seen.load(), 0u);
    EXPECT_NE(owner_seen.load(), platform::current_thread_id());
    EXPECT_EQ(mutex->owner(), 0u);
}

TEST(OwnerMutexTest, CreationFailureIsReported)
{
    // The switch is not tied to one mutex, so it is turned off before anything is checked;
    // otherwise later creations would fail too.
    platform::owner_mutex_fail_creation_for_testing(true);
    auto failed = platform::OwnerMutex::create();
    platform::owner_mutex_fail_creation_for_testing(false);
    EXPECT_EQ(failed, nullptr);
    EXPECT_NE(platform::OwnerMutex::create(), nullptr);
}

} // namespace
