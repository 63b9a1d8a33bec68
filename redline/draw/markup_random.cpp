/*
 * markup_random.cpp - the add-in's own random numbers: a linear
 * congruential generator with the classic 15-bit output.
 */
#include "redline/draw/markup_random.h"

namespace {

uint32_t gState = 1;
uint64_t gDraws = 0;

} // namespace

int MarkupRandom()
{
    gState = gState * 1103515245u + 12345u;
    ++gDraws;
    return static_cast<int>((gState >> 16) & 0x7fff);
}

void SeedMarkupRandom(uint32_t seed)
{
    gState = seed;
    gDraws = 0;
}

uint64_t MarkupRandomDraws() { return gDraws; }
