/*
 * clock.h - the tick counts of the graphics core.
 *
 * tick_count_ms is a 32-bit millisecond count that wraps after about 49.7
 * days, as the core's timers expect; differences of two ticks taken less
 * than that apart are exact in unsigned arithmetic. monotonic_ms is a 64-bit
 * count that never wraps. Both start from an arbitrary origin and never go
 * backwards.
 */
#pragma once

#include <cstdint>

namespace platform {

uint32_t tick_count_ms();
uint64_t monotonic_ms();

/* Milliseconds from tick `earlier` to tick `later`, correct across a wrap. */
constexpr uint32_t ticks_between(uint32_t earlier, uint32_t later) { return later - earlier; }

} // namespace platform
