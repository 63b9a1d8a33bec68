/*
 * world_random.h - draws from the world's shared random seed, the pivot
 * counter every quick sort in the core steps (seed = seed x 69069 + 1,
 * 32-bit wrap). Shows may sort concurrently under the shared database
 * lock, so each step is one atomic exchange.
 */
#pragma once

#include <cstdint>

/* Steps the world's seed and answers the new seed modulo `range` (range
 * > 0); 0 without a world. */
uint32_t world_random(uint32_t range);
