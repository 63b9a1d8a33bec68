// Tests of the memory pool: size classes, pages, large blocks,
// relinquishing free pages and exhausted memory.
//
// The numbers for a 64-bit machine: 32-byte block header, slots rounded up
// to 8 bytes, a 4096-byte page holding 4064 bytes of slots.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include "runtime/errors.h"
#include "runtime/heap_release.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

class MemoryPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Pool_Test");
        // A pool of its own, so that page counts are exact.
        pool = &own_pool;
    }
    void TearDown() override
    {
        set_heap_request(nullptr);
        set_heap_release(nullptr);
        release_pool_blocks(&own_pool);
        TC_Reset_System();
    }

    void *take(size_t size) { return small_block_alloc(size, POOL_SMALL_BLOCK_THRESHOLD, nullptr, pool); }
    void give(size_t size, void *memory) { small_block_free(size, memory, POOL_SMALL_BLOCK_THRESHOLD, pool); }
    static tt_block_header *header(void *memory)
    {
        return reinterpret_cast<tt_block_header *>(static_cast<char *>(memory) - POOL_BLOCK_HEADER_SIZE);
    }

    tt_memory_pool own_pool{};
    tt_memory_pool *pool = nullptr;
    const tt_pool_statistics baseline{};
};

TEST_F(MemoryPoolTest, APageHoldsWhatIsLeftOfFourKilobytesAfterItsHeader)
{
    // A 4096-byte page keeps a 32-byte header, so 4064 bytes of 8-byte
    // slots fit: 508 requests of 8 bytes fill exactly one page, and the
    // next one opens a second. The slots follow the header in the page.
    std::vector<void *> blocks;
    for (int i = 0; i < 508; ++i)
        blocks.push_back(take(8));
    EXPECT_EQ(pool_statistics(pool).pages, baseline.pages + 1);
    EXPECT_EQ(pool_free_slot_count(pool, pool_size_class(8)), 0);
    const auto *first = static_cast<const char *>(blocks.front());
    const auto *last = static_cast<const char *>(blocks.back());
    EXPECT_EQ(static_cast<size_t>(last - first), (508u - 1u) * 8u) << "slots of one page lie 8 bytes apart";
    blocks.push_back(take(8));
    EXPECT_EQ(pool_statistics(pool).pages, baseline.pages + 2);
    for (void *b : blocks)
        give(8, b);
}

TEST_F(MemoryPoolTest, SizeClassesSlotsAndSlotsPerPage)
{
    struct {
        size_t size;
        int size_class;
        size_t slot;
        int per_page;
    } cases[] = {
        {1, 0, 8, 508},   {4, 0, 8, 508},    {5, 1, 8, 508},   {8, 1, 8, 508},       {9, 2, 16, 254},
        {12, 2, 16, 254}, {13, 3, 16, 254},  {100, 24, 104, 39}, {511, 127, 512, 7}, {512, 127, 512, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pool_size_class(c.size), c.size_class) << c.size;
        EXPECT_EQ(pool_slot_size(c.size_class), c.slot) << c.size;
        EXPECT_EQ(pool_slots_per_page(c.size_class), c.per_page) << c.size;
    }
    EXPECT_EQ(pool_large_block_total(513), 552u);
}

TEST_F(MemoryPoolTest, SmallestRequestsShareClassZeroAndAPageHoldsItsSlots)
{
    std::vector<void *> blocks;
    for (size_t size = 1; size <= 4; ++size)
        blocks.push_back(take(size));
    tt_pool_statistics stats = pool_statistics(pool);
    EXPECT_EQ(stats.pages, baseline.pages + 1) << "four requests of 1 to 4 bytes share one page";
    EXPECT_EQ(pool_free_slot_count(pool, 0), 508 - 4);
    // Slots of one page lie 8 bytes apart, in address order.
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<char *>(blocks[i]) - static_cast<char *>(blocks[i - 1]), 8);

    // The page runs out after 508 slots; the 509th request makes a page.
    for (int i = 4; i < 508; ++i)
        blocks.push_back(take(3));
    EXPECT_EQ(pool_free_slot_count(pool, 0), 0);
    EXPECT_EQ(pool_statistics(pool).pages, baseline.pages + 1);
    blocks.push_back(take(2));
    EXPECT_EQ(pool_statistics(pool).pages, baseline.pages + 2);
    for (void *b : blocks)
        give(4, b);
}

TEST_F(MemoryPoolTest, LargestSlotAndFirstLargeBlock)
{
    void *slot = take(512);
    EXPECT_EQ(pool_free_slot_count(pool, 127), 7 - 1);
    EXPECT_EQ(pool_statistics(pool).large_blocks, baseline.large_blocks);

    void *large = take(513);
    tt_pool_statistics stats = pool_statistics(pool);
    EXPECT_EQ(stats.large_blocks, baseline.large_blocks + 1);
    EXPECT_EQ(header(large)->size, 552u);
    EXPECT_EQ(header(large)->size_class, -1);
    EXPECT_EQ(header(large)->slot_count, -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 8, 0u);

    give(513, large);
    EXPECT_EQ(pool_statistics(pool).large_blocks, baseline.large_blocks);
    give(512, slot);
    EXPECT_EQ(pool_free_slot_count(pool, 127), 7);
}

TEST_F(MemoryPoolTest, FreeingALargeBlockWithAMismatchedSizeLeavesItAllocated)
{
    void *large = take(1000);
    static_cast<char *>(large)[999] = 'z';
    // 1000 and 1001 round to different totals (1032 and 1040): ignored.
    give(1001, large);
    EXPECT_EQ(pool_statistics(pool).large_blocks, baseline.large_blocks + 1);
    EXPECT_EQ(static_cast<char *>(large)[999], 'z');
    // 995 rounds to the same total as 1000 and frees it.
    give(995, large);
    EXPECT_EQ(pool_statistics(pool).large_blocks, baseline.large_blocks);
}

TEST_F(MemoryPoolTest, RelinquishingAFullyFreePoolReturnsEveryPage)
{
    std::vector<std::pair<size_t, void *>> blocks;
    for (size_t size : {1, 8, 24, 100, 256, 512})
        for (int i = 0; i < 600; ++i)
            blocks.emplace_back(size, take(size));
    EXPECT_GT(pool_statistics(pool).pages, baseline.pages);
    for (auto &[size, memory] : blocks)
        give(size, memory);
    relinquish_pool(pool);
    tt_pool_statistics stats = pool_statistics(pool);
    EXPECT_EQ(stats.pages, 0);
    EXPECT_EQ(stats.free_slots, 0);
    for (int k = 0; k < POOL_CLASS_COUNT; ++k)
        EXPECT_EQ(pool->free_lists[k], nullptr) << "class " << k;
}

TEST_F(MemoryPoolTest, RelinquishingKeepsPagesInUseAndTheirFreeSlots)
{
    std::vector<void *> blocks;
    for (int i = 0; i < 508 * 3; ++i)
        blocks.push_back(take(8));
    // Keep one slot of the first page alive; free everything else.
    void *kept = blocks.front();
    for (size_t i = 1; i < blocks.size(); ++i)
        give(8, blocks[i]);
    relinquish_pool(pool);
    EXPECT_EQ(pool_statistics(pool).pages, 1);
    EXPECT_EQ(pool_free_slot_count(pool, 1), 507);
    EXPECT_EQ(pool->blocks->slot_count, 508) << "the count is restored after gathering";
    EXPECT_EQ(pool->blocks->gathered, nullptr);
    // The free slots are usable again and none of them is the kept one.
    std::vector<void *> again;
    for (int i = 0; i < 507; ++i) {
        again.push_back(take(8));
        EXPECT_NE(again.back(), kept);
    }
    EXPECT_EQ(pool_statistics(pool).pages, 1);
    for (void *b : again)
        give(8, b);
    give(8, kept);
}

/* A heap that refuses the first request after it is armed. */
int g_refusals = 0;
void *refusing_heap(size_t size)
{
    if (g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return std::malloc(size);
}

TEST_F(MemoryPoolTest, AHeapRefusalIsRetriedAfterFreePagesAreGivenBack)
{
    // The retry relinquishes the world's pool: give it a page that is free
    // as a whole (use up the free slots of the class, so that the next
    // request makes a page, then free that request).
    tt_memory_pool *world_pool = &_TOLVAR->memory_pool;
    const size_t size = 500;
    std::vector<void *> held;
    while (pool_free_slot_count(world_pool, pool_size_class(size)) > 0)
        held.push_back(pool_alloc(size));
    void *slot = pool_alloc(size);
    pool_free(size, slot);
    int32_t pages_with_free_page = pool_statistics(world_pool).pages;
    tt_thread_context *context = current_context();
    set_routine_name(context, "Caller_Routine");
    g_refusals = 1;
    set_heap_request(refusing_heap);
    void *large = take(2000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(g_refusals, 0);
    EXPECT_LT(pool_statistics(world_pool).pages, pages_with_free_page) << "the retry gave the free page back";
    EXPECT_STREQ(context->routine_name, "Caller_Routine") << "the retry runs under its own name";
    EXPECT_EQ(routine_depth(context), 0);
    give(2000, large);
    for (void *h : held)
        pool_free(size, h);
}

TEST_F(MemoryPoolTest, ThreadsShareTheWorldPoolWithoutLosingABlock)
{
    // Every thread takes blocks of several classes (and large ones) from
    // the world's pool, fills them with its own byte, checks them and gives
    // them back; a block handed to two threads at once shows as a wrong
    // byte here and as a race in the thread sanitizer build.
    _TOLVAR->threading_mode = THREADING_BASIC;
    constexpr int THREADS = 6;
    std::vector<int> damaged(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t, &damaged] {
            enter_routine("Pool_Worker");
            const size_t sizes[] = {8, 24, 200, 1000, POOL_SMALL_BLOCK_THRESHOLD + 64};
            std::vector<std::pair<size_t, unsigned char *>> held;
            for (int round = 0; round < 200; ++round) {
                for (size_t size : sizes) {
                    auto *block = static_cast<unsigned char *>(pool_alloc(size));
                    std::memset(block, t + 1, size);
                    held.emplace_back(size, block);
                }
                if (held.size() > 40) {
                    for (auto &[size, block] : held) {
                        for (size_t i = 0; i < size; ++i)
                            if (block[i] != t + 1) {
                                ++damaged[static_cast<size_t>(t)];
                                break;
                            }
                        pool_free(size, block);
                    }
                    held.clear();
                }
            }
            for (auto &[size, block] : held)
                pool_free(size, block);
        });
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(damaged[static_cast<size_t>(t)], 0) << t;
    _TOLVAR->threading_mode = THREADING_NONE;
}

/* Slots of one class in the pages of a pool, counted from its pages. */
int32_t slots_in_pages(const tt_memory_pool *pool, int size_class)
{
    int32_t pages = 0;
    for (const tt_block_header *b = pool->blocks; b; b = b->next)
        if (b->size_class == size_class)
            ++pages;
    return pages * pool_slots_per_page(size_class);
}

/* Slots on the shared free list of one class alone (no thread caches). */
int32_t slots_on_shared_list(const tt_memory_pool *pool, int size_class)
{
    int32_t count = 0;
    for (void *s = pool->free_lists[size_class]; s;) {
        // Free slots are poisoned under AddressSanitizer: read the link as
        // the pool does.
        void *next;
        ASAN_UNPOISON_MEMORY_REGION(s, sizeof next);
        std::memcpy(&next, s, sizeof next);
        ASAN_POISON_MEMORY_REGION(s, sizeof next);
        s = next;
        ++count;
    }
    return count;
}

bool inside_a_page(const tt_memory_pool *pool, const void *memory)
{
    for (const tt_block_header *b = pool->blocks; b; b = b->next) {
        const char *first = reinterpret_cast<const char *>(b) + POOL_BLOCK_HEADER_SIZE;
        if (b->size_class >= 0 && memory >= first && memory < first + POOL_PAGE_PAYLOAD)
            return true;
    }
    return false;
}

/* A gate the test opens for parked threads, and a count of arrivals. */
struct gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int opened = 0;

    void arrive_and_wait(int round)
    {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return opened >= round; });
    }
    void wait_for(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived >= count; });
    }
    void open(int round)
    {
        std::lock_guard lock(mutex);
        opened = round;
        changed.notify_all();
    }
};

TEST_F(MemoryPoolTest, ThreadCachesKeepTheCountsExactAndGoBackWhenTheThreadsEnd)
{
    // A class nothing else uses: every slot of its pages is free once the
    // threads have freed their blocks, whether it sits on the shared list
    // or in a thread's cache; when the threads end, all are on the list.
    _TOLVAR->threading_mode = THREADING_BASIC;
    tt_memory_pool *world_pool = &_TOLVAR->memory_pool;
    const size_t size = 236;
    const int k = pool_size_class(size);
    constexpr int THREADS = 4;
    gate parked;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&parked, size, t] {
            enter_routine("Pool_Worker");
            std::vector<void *> held;
            for (int i = 0; i < 300 + 37 * t; ++i)
                held.push_back(pool_alloc(size));
            for (void *h : held)
                pool_free(size, h);
            void *one = pool_alloc(size);  // one block still held while parked
            parked.arrive_and_wait(1);
            pool_free(size, one);
        });
    parked.wait_for(THREADS);
    EXPECT_EQ(pool_free_slot_count(world_pool, k), slots_in_pages(world_pool, k) - THREADS);
    EXPECT_LT(slots_on_shared_list(world_pool, k), slots_in_pages(world_pool, k) - THREADS)
        << "the parked threads keep slots in their caches";
    parked.open(1);
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(pool_free_slot_count(world_pool, k), slots_in_pages(world_pool, k));
    EXPECT_EQ(slots_on_shared_list(world_pool, k), slots_in_pages(world_pool, k)) << "the caches went back at thread exit";
    const int32_t pages = pool_statistics(world_pool).pages;
    relinquish_pool(world_pool);
    EXPECT_EQ(slots_in_pages(world_pool, k), 0) << "every page of the class is free as a whole";
    EXPECT_LT(pool_statistics(world_pool).pages, pages);
    _TOLVAR->threading_mode = THREADING_NONE;
}

/* A heap that hands the block of a freed system record out again for the
 * next one, as a heap without quarantine may: the new record, and so its
 * pool, land at the address of the old. Every other block is malloc's. */
void *g_world_block = nullptr;  // the block of the record to recycle
void *g_kept_block = nullptr;   // that block, freed and waiting for the next record

void *recycling_request(size_t size)
{
    if (size == sizeof(tt_world) && g_kept_block) {
        void *memory = g_kept_block;
        g_kept_block = nullptr;
        return memory;
    }
    return std::malloc(size);
}

void recycling_release(void *memory)
{
    if (memory && memory == g_world_block && !g_kept_block) {
        g_kept_block = memory;
        return;
    }
    std::free(memory);
}

TEST_F(MemoryPoolTest, AThreadCacheOfAnEarlierSystemRecordIsDroppedByAReset)
{
    // A thread fills its cache, the system is reset under it, and its next
    // blocks must come from the new record's pages (a slot of the old
    // pages would be freed memory). The new record may land anywhere, the
    // old address included: then the cache's pool pointer names the new
    // pool, and only the record's serial tells the two apart.
    for (const bool same_address : {false, true}) {
        SCOPED_TRACE(same_address ? "the new record at the old address" : "the new record elsewhere");
        TC_Reset_System();
        enter_routine("Pool_Test");
        tt_world *old_world = _TOLVAR;
        if (same_address) {
            g_world_block = old_world;
            set_heap_request(recycling_request);
            set_heap_release(recycling_release);
        }
        _TOLVAR->threading_mode = THREADING_BASIC;
        const size_t size = 120;
        const int k = pool_size_class(size);
        gate parked;
        std::vector<void *> after_reset;
        std::thread worker([&] {
            enter_routine("Pool_Worker");
            std::vector<void *> held;
            for (int i = 0; i < 100; ++i)
                held.push_back(pool_alloc(size));
            for (void *h : held)
                pool_free(size, h);
            parked.arrive_and_wait(1);
            enter_routine("Pool_Worker");
            for (int i = 0; i < 100; ++i) {
                after_reset.push_back(pool_alloc(size));
                std::memset(after_reset.back(), 0x5A, size);
            }
            parked.arrive_and_wait(2);
            for (void *h : after_reset)
                pool_free(size, h);
        });
        parked.wait_for(1);
        TC_Reset_System();
        enter_routine("Pool_Test");
        if (same_address) {
            EXPECT_EQ(_TOLVAR, old_world) << "the heap handed the old record's block out again";
        }
        _TOLVAR->threading_mode = THREADING_BASIC;
        parked.open(1);
        parked.wait_for(2);
        tt_memory_pool *world_pool = &_TOLVAR->memory_pool;
        for (void *h : after_reset)
            EXPECT_TRUE(inside_a_page(world_pool, h));
        EXPECT_EQ(pool_free_slot_count(world_pool, k), slots_in_pages(world_pool, k) - 100);
        parked.open(2);
        worker.join();
        EXPECT_EQ(slots_on_shared_list(world_pool, k), slots_in_pages(world_pool, k));
        _TOLVAR->threading_mode = THREADING_NONE;
        set_heap_request(nullptr);
        set_heap_release(nullptr);
        std::free(g_kept_block);
        g_kept_block = g_world_block = nullptr;
    }
}

TEST(MemoryPoolDeathTest, ExhaustedMemoryIsAFatalReportNotANullBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TC_Reset_System();
            enter_routine("Pool_Test");
            g_refusals = 1000;
            set_heap_request(refusing_heap);
            // A new page of an empty class cannot be made.
            void *memory = small_block_alloc(300, POOL_SMALL_BLOCK_THRESHOLD, nullptr, &_TOLVAR->memory_pool);
            static_cast<char *>(memory)[0] = 1;
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "Out of memory");
}

TEST(MemoryPoolDeathTest, AnArraySizeThatOverflowsIsAFatalReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TC_Reset_System();
            enter_routine("Pool_Test");
            pool_alloc_array(SIZE_MAX / 4, 8);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "Out of memory");
}

} // namespace
