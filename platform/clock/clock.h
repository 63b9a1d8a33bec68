/*
 * clock.h - the tick counts of the graphics core.
 *
 * tick_count_ms is a 32-bit millisecond count that wraps after about 49.7
 * days, as the core's timers expect; differences of two ticks taken less
 * than that apart are exact in unsigned arithmetic. monotonic_ms is a 64-bit
 * count that never wraps. Both start from an arbitrary origin and never go
 * backwards.
 *
 * wall_seconds is the calendar time in seconds since 1970 (UTC), 64 bits
 * wide, for the dates the system stores; a test fixes it with
 * set_wall_clock. The two are visible from the graphics library, which
 * holds this clock, so that the process has one wall clock whichever
 * library reads it.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace platform {

uint32_t tick_count_ms();
uint64_t monotonic_ms();

/* Milliseconds from tick `earlier` to tick `later`, correct across a wrap. */
constexpr uint32_t ticks_between(uint32_t earlier, uint32_t later) { return later - earlier; }

/* The clock that animations read: seconds on the monotonic clock, from an
 * arbitrary origin. A test replaces it with set_animation_clock(source) so
 * that animated routines see the times it chooses; a null source restores
 * the monotonic clock. The source is read on every call, from any thread.
 * Like the wall clock, the two are visible from the graphics library, so
 * that the viewer library's animations and a test read one clock. */
using animation_clock_source = double (*)();
PLATFORM_EXPORT double animation_seconds();
PLATFORM_EXPORT void set_animation_clock(animation_clock_source source);

/* The source of tick_count_ms: a test replaces it with
 * set_tick_clock(source) so that routines that time themselves with the
 * tick count (the core's show time) see the ticks it chooses; a null
 * source restores the steady clock. Read on every call, from any thread;
 * visible from the graphics library like the animation clock. */
using tick_clock_source = uint32_t (*)();
PLATFORM_EXPORT void set_tick_clock(tick_clock_source source);

/* The wall clock: seconds since 1970-01-01 UTC. A test replaces it with
 * set_wall_clock(source) so that stored dates are the ones it chooses; a
 * null source restores the system clock. Read on every call, from any
 * thread. */
using wall_clock_source = int64_t (*)();
PLATFORM_EXPORT int64_t wall_seconds();
PLATFORM_EXPORT void set_wall_clock(wall_clock_source source);

} // namespace platform
