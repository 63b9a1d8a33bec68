// The update interrupt thread: it raises every context's flag about every
// 41 milliseconds while started, holds still while suspended, and a reset
// stops and joins it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread/thread.h"
#include "runtime/events.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using Clock = std::chrono::steady_clock;

bool all_raised(tt_world *world)
{
    std::lock_guard<platform::CriticalSection> lock(*world->context_list_section);
    for (tt_thread_context *c = &world->primary_context; c; c = c->next)
        if (c->update_interrupt.load() != -1)
            return false;
    return true;
}

void clear_all(tt_world *world)
{
    std::lock_guard<platform::CriticalSection> lock(*world->context_list_section);
    for (tt_thread_context *c = &world->primary_context; c; c = c->next)
        c->update_interrupt.store(0);
}

/* Milliseconds until every flag is raised, or -1 after `limit_ms`. */
int64_t wait_raised(tt_world *world, int64_t limit_ms)
{
    const auto start = Clock::now();
    while (!all_raised(world)) {
        if (Clock::now() - start > std::chrono::milliseconds(limit_ms))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(UpdateInterruptThreadTest, RaisesEveryContextAndStopsWithTheReset)
{
    TC_Reset_System();
    TC_Define_System_Options("multi-threading=full");
    tt_world *world = _TOLVAR;
    // A second thread's context joins the list while the thread runs.
    ASSERT_EQ(start_update_interrupt_thread(), -1);
    std::thread other([] { enter_routine("Other_Thread"); });
    other.join();
    ASSERT_NE(world->primary_context.next, nullptr);

    clear_all(world);
    const int64_t first = wait_raised(world, 1000);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 400);  // one period is 41 ms; allow a loaded machine

    // Suspended: no more raises.
    suspend_update_interrupt_thread();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    clear_all(world);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(world->primary_context.update_interrupt.load(), 0);

    // Resumed, then reset with an update counted as running: the reset
    // returns promptly with the thread joined (ASan/TSan see no use after
    // free of the contexts).
    ASSERT_EQ(start_update_interrupt_thread(), -1);
    world->running_updates = 1;
    const auto before = Clock::now();
    TC_Reset_System();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
}

TEST(UpdateInterruptThreadTest, ResetWithoutRunningUpdatesStillJoinsIt)
{
    TC_Reset_System();
    TC_Define_System_Options("");
    ASSERT_EQ(start_update_interrupt_thread(), -1);
    EXPECT_NE(_TOLVAR->system_specific->update_thread, nullptr);
    TC_Reset_System();  // the system-specific shutdown stops and joins it
    TC_Define_System_Options("");
    EXPECT_EQ(_TOLVAR->system_specific->update_thread, nullptr);
    TC_Reset_System();
}

TEST(UpdateInterruptThreadTest, UpdatingThreadReadsTheRaisedFlagWithoutTheLock)
{
    TC_Reset_System();
    TC_Define_System_Options("");
    ASSERT_EQ(start_update_interrupt_thread(), -1);
    // The updating thread checks its flag as a long update does: no lock,
    // the flag cleared again when no input is waiting.
    tt_display_interruption words{};
    int raised = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(300)) {
        if (current_context()->update_interrupt.load() == -1)
            ++raised;
        EXPECT_EQ(check_update_interruption(&words, false), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(raised, 2);  // about seven periods passed
    TC_Reset_System();
}

} // namespace
