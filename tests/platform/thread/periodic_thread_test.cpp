// Tests of the pausable periodic thread: it runs its routine while
// resumed, holds while paused, ends on stop, and a thread the system
// refuses leaves an object without a thread instead of throwing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread/periodic_thread.h"

namespace {

using namespace std::chrono_literals;

/* Waits (at most a generous bound) until `count` reaches `at_least`. */
bool reaches(const std::atomic<int> &count, int at_least)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count.load() < at_least) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PeriodicThreadTest, RunsOnlyWhileResumedAndEndsOnStop)
{
    std::atomic<int> runs{0};
    platform::PeriodicThread thread(1, [&runs] { ++runs; });
    ASSERT_TRUE(thread.started());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs.load(), 0) << "made paused";
    EXPECT_FALSE(thread.running());

    ASSERT_TRUE(thread.resume());
    EXPECT_TRUE(thread.running());
    ASSERT_TRUE(reaches(runs, 3));

    thread.pause();
    EXPECT_FALSE(thread.running());
    // A run under way when the pause came may still finish; none follows.
    std::this_thread::sleep_for(5ms);
    const int paused_at = runs.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs.load(), paused_at);

    thread.stop();
    EXPECT_FALSE(thread.resume()) << "a stopped thread does not resume";
    EXPECT_FALSE(thread.running());
    thread.stop();  // idempotent
}

TEST(PeriodicThreadTest, AThreadTheSystemRefusesLeavesAnObjectWithoutAThread)
{
    std::atomic<int> runs{0};
    platform::refuse_periodic_thread_starts(true);
    {
        platform::PeriodicThread refused(1, [&runs] { ++runs; });
        platform::refuse_periodic_thread_starts(false);
        EXPECT_FALSE(refused.started());
        EXPECT_FALSE(refused.resume());
        EXPECT_FALSE(refused.running());
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(runs.load(), 0);
        refused.pause();
        refused.stop();
    }  // the destructor has no thread to join

    // The hook lifted, threads start again.
    platform::PeriodicThread later(1, [&runs] { ++runs; });
    ASSERT_TRUE(later.started());
    ASSERT_TRUE(later.resume());
    EXPECT_TRUE(reaches(runs, 1));
}

} // namespace
