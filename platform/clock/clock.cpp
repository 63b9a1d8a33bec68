/*
 * clock.cpp - tick counts over the steady clock (see clock.h).
 */
#include "platform/clock/clock.h"

#include <chrono>

namespace platform {

uint64_t monotonic_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t tick_count_ms()
{
    return static_cast<uint32_t>(monotonic_ms());
}

} // namespace platform
