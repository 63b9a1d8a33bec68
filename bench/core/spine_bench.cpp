// Benchmarks of the core's runtime spine: the entry frame, pool slots,
// key lookups and the formatter. Data come from a fixed seed; each
// benchmark reports a hash of what it computed in its counters, so that two
// builds can be seen to compute the same thing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"

namespace {

// Takes in a whole 64-bit value per step, xor first and then multiply, so the order of the values
// counts as well as the values themselves. Unsigned overflow simply wraps.
uint64_t mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001B3ull; }

void BM_EntryFrame(benchmark::State &state)
{
    TC_Reset_System();
    enter_routine("Bench");
    _TOLVAR->threading_mode = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(enter_routine("Bench_Entry"));
    TC_Reset_System();
}
BENCHMARK(BM_EntryFrame)->Arg(THREADING_NONE)->Arg(THREADING_BASIC);

void BM_PoolSlots(benchmark::State &state)
{
    TC_Reset_System();
    enter_routine("Bench");
    std::mt19937 random(1234);
    std::vector<size_t> sizes(4096);
    // Sizes run from 1 to the threshold inclusive, so no request is for zero bytes. They are drawn
    // before the loop to keep the generator out of the timing.
    for (size_t &s : sizes)
        s = 1 + random() % POOL_SMALL_BLOCK_THRESHOLD;
    std::vector<void *> blocks(sizes.size());
    uint64_t hash = 0xCBF29CE484222325ull;
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            blocks[i] = pool_alloc(sizes[i]);
        // Freeing starts only once all 4096 blocks are live, and goes in allocation order. Each
        // block is handed back with the size it was requested with.
        for (size_t i = 0; i < sizes.size(); ++i)
            pool_free(sizes[i], blocks[i]);
        // The hash carries over between iterations, so its final value depends on the iteration
        // count too.
        hash = mix(hash, pool_statistics(&_TOLVAR->memory_pool).pages);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
    // The remainder stays below 2^53, so the double holds it exactly.
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    TC_Reset_System();
}
BENCHMARK(BM_PoolSlots);

void BM_KeyLookup(benchmark::State &state)
{
    TC_Reset_System();
    enter_routine("Bench");
    const int count = static_cast<int>(state.range(0));
    tt_object_header *owner = new_object(64, TYPE_SEGMENT, &_TOLVAR->header);
    std::vector<TC_Key> internal(count);
    for (int i = 0; i < count; ++i) {
        tt_object_header *o = new_object(64, TYPE_POLYLINE, owner);
        internal[i] = o->key;
        // User keys are 0 to count - 1, the range the even probes draw from.
        insert_user_key(o, i, false);
    }
    std::mt19937 random(99);
    std::vector<TC_Key> probes(1024);
    // Odd slots get an internal key and even slots a user key, 512 of each, so both kinds of
    // lookup alternate.
    for (size_t i = 0; i < probes.size(); ++i)
        probes[i] = (i % 2) ? internal[random() % count] : static_cast<TC_Key>(random() % count);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (auto _ : state)
        for (TC_Key key : probes) {
            tt_object_header *o = find_object_by_key(nullptr, key);
            // A miss mixes in 0. Hashing the internal key gives the same value whichever kind of
            // key found the object.
            hash = mix(hash, static_cast<uint32_t>(o ? o->internal_key : 0));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    TC_Reset_System();
}
BENCHMARK(BM_KeyLookup)->Arg(1000)->Arg(100000);

void BM_FloatFormatting(benchmark::State &state)
{
    TC_Reset_System();
    enter_routine("Bench");
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1e7f, 1e7f);
    std::vector<float> values(1024);
    // Dividing by 1 to 100000 varies the magnitude: 5,000,000 over 50,000 gives 100.
    for (float &v : values)
        v = spread(random) / static_cast<float>(1 + random() % 100000);
    char out[64];
    uint64_t hash = 0xCBF29CE484222325ull;
    for (auto _ : state)
        for (float v : values) {
            char *end = core_formatter(out, out + sizeof out, "%f", &v);
            // Only the characters up to the returned end are hashed, since the buffer keeps
            // leftovers of longer numbers.
            for (char *c = out; c < end; ++c)
                hash = mix(hash, static_cast<unsigned char>(*c));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
    state.counters["hash"] = static_cast<double>(hash % 1000000007ull);
    TC_Reset_System();
}
BENCHMARK(BM_FloatFormatting);

} // namespace
