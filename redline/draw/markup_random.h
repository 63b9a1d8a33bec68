/*
 * markup_random.h - the markup add-in's own random numbers: the small
 * irregularities of hand-drawn shapes (the scallops of a cloud). A linear
 * congruential generator of the add-in's own, so that tests can seed it
 * and see the same shape twice.
 *
 * Used on the viewer's GUI thread only; the state is the process's one.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

/* The next number, 0 to 32767. */
REDLINE_EXPORT int MarkupRandom();
/* Restarts the sequence from seed. */
REDLINE_EXPORT void SeedMarkupRandom(uint32_t seed);
/* How many numbers were drawn since the last seeding (tests count the
 * draws of a shape with it). */
REDLINE_EXPORT uint64_t MarkupRandomDraws();
