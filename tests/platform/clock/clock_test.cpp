// Tests of the tick counts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock/clock.h"

namespace {

// Checks the platform clocks in two ways: against real elapsed time, with bounds that leave room
// for scheduling, and exactly, by installing functions that return chosen values. An installed
// source holds for the whole process, so each test that sets one passes nullptr before it ends,
// and the next test then reads the real clock. The chosen tick source reads a variable that its
// test moves by hand, which puts the 32-bit wrap within reach without waiting.
TEST(ClockTest, TicksAdvanceWithTimeAndAgreeWithTheWideClock)
{
    uint64_t wide_before = platform::monotonic_ms();
    uint32_t before = platform::tick_count_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t after = platform::tick_count_ms();
    uint64_t wide_after = platform::monotonic_ms();
    EXPECT_GE(platform::ticks_between(before, after), 25u);
    EXPECT_GE(wide_after - wide_before, 25u);
    EXPECT_EQ(static_cast<uint32_t>(wide_after) - after, static_cast<uint32_t>(wide_before) - before)
        << "the 32-bit tick is the wide clock's low word";
}

TEST(ClockTest, DifferencesAreExactAcrossTheWrap)
{
    struct {
        // The third row crosses the wrap: 0x10 - 0xFFFFFFF0 modulo 2^32 is 0x20, 16 ticks up to
        // zero and 16 after it.
        uint32_t earlier, later, difference;
    } cases[] = {{0, 0, 0}, {10, 25, 15}, {0xFFFFFFF0u, 0x10u, 0x20u}, {0xFFFFFFFFu, 0u, 1u}};
    for (const auto &c : cases)
        EXPECT_EQ(platform::ticks_between(c.earlier, c.later), c.difference);
}

} // namespace

namespace {

double fixed_seconds() { return 42.5; }

TEST(ClockTest, AnimationClockFollowsAnInstalledSourceUntilRestored)
{
    double real_before = platform::animation_seconds();
    platform::set_animation_clock(fixed_seconds);
    EXPECT_EQ(platform::animation_seconds(), 42.5);
    EXPECT_EQ(platform::animation_seconds(), 42.5);
    platform::set_animation_clock(nullptr);
    double real_after = platform::animation_seconds();
    EXPECT_GE(real_after, real_before) << "the restored clock is the monotonic one again";
    EXPECT_NEAR(real_after, platform::monotonic_ms() / 1000.0, 1.0);
}

uint32_t test_tick = 0;
uint32_t chosen_ticks() { return test_tick; }

TEST(ClockTest, TickCountFollowsAnInstalledSourceAcrossTheWrapUntilRestored)
{
    platform::set_tick_clock(chosen_ticks);
    test_tick = 0xFFFFFF00u;
    uint32_t const before = platform::tick_count_ms();
    EXPECT_EQ(before, 0xFFFFFF00u);
    // 0xFFFFFF00 + 0x200 leaves 0x100 in 32 bits, yet the unsigned difference is still 0x200.
    test_tick += 0x200; // wraps
    EXPECT_EQ(platform::ticks_between(before, platform::tick_count_ms()), 0x200u);
    platform::set_tick_clock(nullptr);
    uint32_t const restored = platform::tick_count_ms();
    // The restored tick has to be read first; in the other order a single millisecond would wrap
    // to nearly 2^32.
    EXPECT_LE(platform::ticks_between(restored, static_cast<uint32_t>(platform::monotonic_ms())), 50u)
        << "the restored ticks are the steady clock's again";
}

// Cut to 32 bits this would read 705032704, so the exact comparison also proves the width.
int64_t fixed_wall() { return 5000000000LL; } // beyond 32 bits

TEST(ClockTest, WallClockIsSecondsSince1970UntilATestFixesIt)
{
    int64_t const now = platform::wall_seconds();
    // Later than 2020-01-01 and 64 bits wide.
    EXPECT_GT(now, 1577836800LL);
    platform::set_wall_clock(fixed_wall);
    EXPECT_EQ(platform::wall_seconds(), 5000000000LL);
    platform::set_wall_clock(nullptr);
    EXPECT_GE(platform::wall_seconds(), now);
}

} // namespace
