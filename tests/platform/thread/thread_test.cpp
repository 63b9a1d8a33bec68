// Tests of the re-entrant critical section, the semaphore with a maximum
// count and thread ids.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/thread/thread.h"

namespace {

using namespace std::chrono_literals;

// Checks that enters are counted: two enters by the owner need two leaves before another thread
// gets in.
TEST(CriticalSectionTest, TheOwnerMayEnterAgainOthersWaitUntilItLeavesAsOften)
{
    platform::CriticalSection section;
    section.enter();
    EXPECT_TRUE(section.try_enter()) << "re-entry by the owner";
    std::atomic<int> other{-1};
    // Tries from a new thread, because a try on the test's own thread would be a re-entry and
    // succeed. A successful try is undone on the same thread, so the probe leaves the section as
    // it found it.
    auto probe = [&] {
        std::thread t([&] {
            other = section.try_enter() ? 1 : 0;
            if (other == 1)
                section.leave();
        });
        t.join();
        return other.load();
    };
    EXPECT_EQ(probe(), 0);
    section.leave();
    EXPECT_EQ(probe(), 0) << "still held once";
    section.leave();
    EXPECT_EQ(probe(), 1);
}

TEST(SemaphoreTest, ReleasesBeyondTheMaximumFailAndChangeNothing)
{
    // A release works only if it is positive and the sum stays within the maximum. From 1 of 16,
    // adding 16 would make 17, so it fails and the count stays 1 instead of being filled up to 16.
    struct {
        int32_t initial, maximum, release;
        bool ok;
        int32_t count_after;
    } cases[] = {
        {0, 1, 1, true, 1}, {1, 1, 1, false, 1}, {0, 16, 16, true, 16}, {1, 16, 16, false, 1},
        {0, 4, 0, false, 0}, {0, 4, -3, false, 0}, {3, 4, 1, true, 4},
    };
    for (const auto &c : cases) {
        platform::Semaphore s(c.initial, c.maximum);
        EXPECT_EQ(s.release(c.release), c.ok) << c.initial << "/" << c.maximum << " +" << c.release;
        EXPECT_EQ(s.count(), c.count_after);
    }
}

TEST(SemaphoreTest, WaitTakesOneCountAndTimesOutWithoutOne)
{
    platform::Semaphore s(2, 10);
    s.wait();
    // The first wait took the count from 2 to 1; this one takes the last without waiting, although
    // its time-out is 0.
    EXPECT_TRUE(s.wait_for(0));
    EXPECT_EQ(s.count(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.wait_for(30));
    // The bound is a little under the 30 asked for, which leaves room for clock granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

TEST(SemaphoreTest, ReleasingNWakesNWaiters)
{
    platform::Semaphore s(0, 100);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i)
        waiters.emplace_back([&] {
            // A bounded wait: a lost wake-up makes the totals below wrong instead of hanging the
            // test.
            if (s.wait_for(10000))
                ++through;
        });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(through, 0);
    ASSERT_TRUE(s.release(4));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (through < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Gives a wrongly woken fifth waiter time to show before the count is compared.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(through, 4);
    // Lets the last two through, so that the joins end soon; six counts given and six taken leave
    // 0.
    ASSERT_TRUE(s.release(2));
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(through, 6);
    EXPECT_EQ(s.count(), 0);
}

TEST(ThreadIdTest, IdsAreStablePerThreadAndDistinctAmongLiveThreads)
{
    uint32_t mine = platform::current_thread_id();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(platform::current_thread_id(), mine);
    std::set<uint32_t> ids{mine};
    // Sized before the threads start, so each writes its own element and needs no lock.
    std::vector<uint32_t> seen(4);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = platform::current_thread_id();
            ++ready;
            // No thread ends before all four have their ids, since the system may give the id of a
            // finished thread to a new one.
            while (ready < static_cast<int>(seen.size()))
                std::this_thread::yield();  // all alive at once
        });
    for (auto &t : threads)
        t.join();
    for (uint32_t id : seen) {
        EXPECT_NE(id, 0u);
        // The set already holds the test thread's id, so a clash with it is caught like one among
        // the four.
        EXPECT_TRUE(ids.insert(id).second) << id;
    }
}

} // namespace
