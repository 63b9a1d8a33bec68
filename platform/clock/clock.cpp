/*
 * clock.cpp - tick counts over the steady clock and the wall clock over the
 * system clock (see clock.h).
 */
#include "platform/clock/clock.h"

#include <atomic>
#include <chrono>

namespace platform {

// Ticks, animation seconds and wall seconds are read the same way: each reader loads its own
// atomic function pointer on every call and falls back to a std::chrono clock while that pointer
// is null. The setters only store the pointer, so a change takes effect at the next read. The tick
// count's fallback is this 64-bit count, which has no override.
uint64_t monotonic_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
std::atomic<tick_clock_source> tick_source{nullptr};
}

uint32_t tick_count_ms()
{
    // Loaded once, so the test and the call use the same pointer even if another thread stores
    // null in between.
    tick_clock_source source = tick_source.load(std::memory_order_acquire);
    if (source)
        return source();
    // Keeps the low 32 bits: 4294967301 ms reads as 5.
    return static_cast<uint32_t>(monotonic_ms());
}

void set_tick_clock(tick_clock_source source)
{
    tick_source.store(source, std::memory_order_release);
}

namespace {
std::atomic<animation_clock_source> animation_source{nullptr};
}

double animation_seconds()
{
    animation_clock_source source = animation_source.load(std::memory_order_acquire);
    if (source)
        return source();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_animation_clock(animation_clock_source source)
{
    animation_source.store(source, std::memory_order_release);
}

namespace {
std::atomic<wall_clock_source> wall_source{nullptr};
}

int64_t wall_seconds()
{
    wall_clock_source source = wall_source.load(std::memory_order_acquire);
    if (source)
        return source();
    using namespace std::chrono;
    return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

void set_wall_clock(wall_clock_source source)
{
    wall_source.store(source, std::memory_order_release);
}

} // namespace platform
