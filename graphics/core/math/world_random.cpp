/*
 * world_random.cpp - the atomic step of the world's random seed (see
 * world_random.h).
 */
#include "math/world_random.h"

#include <atomic>

#include "runtime/world.h"

uint32_t world_random(uint32_t range)
{
    tt_world *world = _TOLVAR;
    if (!world || range == 0)
        return 0;
    std::atomic_ref<int32_t> seed(world->pivot_counter);
    int32_t old = seed.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do
        next = static_cast<uint32_t>(old) * 69069u + 1u;
    while (!seed.compare_exchange_weak(old, static_cast<int32_t>(next), std::memory_order_relaxed));
    return next % range;
}
