// Tests of the working memory builders keep between calls: reuse by the
// next build on the thread, the purge, nested builds, a reset and threads
// that end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/memory_pool.h"
#include "runtime/work_memory.h"
#include "runtime/world.h"

namespace {

// Checks how scratch blocks move between builds, a thread's kept set and the memory pool. A scope
// hands out blocks by owner and index; when it ends they stay with the thread for its next scope
// of that owner, until a purge, a reset or the thread's end takes them away. The tests watch two
// figures: the pool's count of large blocks, which includes blocks in use, and the kept bytes,
// which cover idle blocks in whole pages. Entering a routine after a reset provides the system
// record that holds the pool.
class WorkMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Work_Memory_Test");
    }
    void TearDown() override
    {
        // The idle blocks go back while the pool they came from still exists.
        relinquish_memory();
        TC_Reset_System();
    }
    static int32_t large_blocks() { return pool_statistics(&_TOLVAR->memory_pool).large_blocks; }
};

TEST_F(WorkMemoryTest, TheNextBuildOnTheThreadGetsTheSameBlockWithItsContents)
{
    // Counts are compared with this starting value, so large blocks the system holds for itself do
    // not matter.
    const int32_t before = large_blocks();
    unsigned char *first;
    {
        work_memory_scope scope(WORK_TRIANGLE_STRIPS);
        first = static_cast<unsigned char *>(scope.block(0, 100000));
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xA5, 100000);
    }
    // Whole pages: 100,000 bytes keep 25 pages of 4096.
    EXPECT_EQ(kept_work_memory_bytes(), 25u * 4096u);
    EXPECT_EQ(large_blocks(), before + 1) << "a kept block is a pool block, counted by the pool";
    {
        work_memory_scope scope(WORK_TRIANGLE_STRIPS);
        unsigned char *again = static_cast<unsigned char *>(scope.block(0, 60000));
        EXPECT_EQ(again, first);
        EXPECT_EQ(again[0], 0xA5);
        // This byte lies beyond the 60000 requested but inside the kept block, which is handed out
        // whole and not trimmed.
        EXPECT_EQ(again[99999], 0xA5);
        // A larger request replaces the block.
        unsigned char *grown = static_cast<unsigned char *>(scope.block(0, 200000));
        ASSERT_NE(grown, nullptr);
        std::memset(grown, 0, 200000);
    }
    // Growing frees the old block, so the count stays one above the start; 200000 bytes round up
    // to 49 pages.
    EXPECT_EQ(large_blocks(), before + 1);
    EXPECT_EQ(kept_work_memory_bytes(), 49u * 4096u);
}

TEST_F(WorkMemoryTest, BadRequestsAnswerNull)
{
    work_memory_scope scope(WORK_FACE_TRIANGULATOR);
    EXPECT_EQ(scope.block(0, 0), nullptr);
    EXPECT_EQ(scope.block(-1, 10), nullptr);
    // Valid indexes end one below this constant.
    EXPECT_EQ(scope.block(WORK_BLOCKS_PER_OWNER, 10), nullptr);
    // Eight bytes for each element would come to about twice SIZE_MAX, so the size has to be
    // checked before it can wrap.
    EXPECT_EQ(scope.array<double>(0, SIZE_MAX / 4), nullptr);
}

TEST_F(WorkMemoryTest, APurgeGivesBackIdleBlocksAndLeavesABuildsBlocksAlone)
{
    const int32_t before = large_blocks();
    {
        work_memory_scope strips(WORK_TRIANGLE_STRIPS);
        strips.block(0, 8192);
        strips.block(1, 8192);
    }
    // This scope stays open through the purge, unlike the one above, so its block counts as in
    // use.
    work_memory_scope triangulator(WORK_FACE_TRIANGULATOR);
    char *held = static_cast<char *>(triangulator.block(0, 5000));
    EXPECT_EQ(large_blocks(), before + 3);
    relinquish_memory();
    EXPECT_EQ(large_blocks(), before + 1) << "the idle owner's two blocks went back";
    std::memset(held, 1, 5000);  // still the build's: the sanitizer would catch a freed block
    // The held block is still in the pool but is not counted here, since it is not idle.
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
}

TEST_F(WorkMemoryTest, ANestedBuildOfTheSameOwnerGetsBlocksOfItsOwn)
{
    const int32_t before = large_blocks();
    work_memory_scope outer(WORK_TRIANGLE_STRIPS);
    char *a = static_cast<char *>(outer.block(0, 4096));
    std::memset(a, 7, 4096);
    {
        work_memory_scope inner(WORK_TRIANGLE_STRIPS);
        char *b = static_cast<char *>(inner.block(0, 4096));
        EXPECT_NE(a, b);
        std::memset(b, 9, 4096);
        EXPECT_EQ(large_blocks(), before + 2);
    }
    EXPECT_EQ(large_blocks(), before + 1) << "the nested build's block is freed when it ends";
    // The last byte of the outer block still has its own pattern, so the inner fill of 9 did not
    // reach it.
    EXPECT_EQ(a[4095], 7);
}

TEST_F(WorkMemoryTest, AResetForgetsTheBlocksOfTheEarlierSystemRecord)
{
    {
        work_memory_scope scope(WORK_TRIANGLE_STRIPS);
        scope.block(0, 4096);
        scope.block(3, 50000);
    }
    ASSERT_GT(kept_work_memory_bytes(), 0u);
    // The reset frees the pool with the blocks in it; the thread's set must
    // neither free them again nor hand them out.
    TC_Reset_System();
    enter_routine("Work_Memory_Test");
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    {
        work_memory_scope scope(WORK_TRIANGLE_STRIPS);
        // Index 3 held 50000 bytes before the reset. A set that still remembered that block would
        // hand it out for this small request; the single page counted below shows a new one.
        char *fresh = static_cast<char *>(scope.block(3, 1000));
        ASSERT_NE(fresh, nullptr);
        std::memset(fresh, 0, 1000);
    }
    EXPECT_EQ(kept_work_memory_bytes(), 4096u);
    relinquish_memory();
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
}

// Two threads build over and over while a third purges; when the builders
// end, their blocks are back in the pool.
TEST_F(WorkMemoryTest, ThreadsKeepTheirOwnBlocksAndGiveThemBackWhenTheyEnd)
{
    // The mode is set before the threads start and put back after the last join, so no thread sees
    // it change.
    _TOLVAR->threading_mode = THREADING_BASIC;
    const int32_t before = large_blocks();
    std::atomic<bool> done{false};
    auto builder = [](int seed) {
        for (int i = 0; i < 100; ++i) {
            work_memory_scope scope(WORK_TRIANGLE_STRIPS);
            // Sizes run from one to five pages: seed 1 at i = 2 asks for four, 16384 bytes. The
            // index repeats every three rounds and the size every five, so a block is sometimes
            // reused and sometimes replaced.
            const size_t n = 4096u * static_cast<size_t>(1 + (i + seed) % 5);
            unsigned char *p = static_cast<unsigned char *>(scope.block(i % 3, n));
            std::memset(p, seed, n);
            // One byte in every 512 is enough to notice another thread's fill, which uses a
            // different seed.
            for (size_t k = 0; k < n; k += 512)
                ASSERT_EQ(p[k], seed) << "another thread wrote into this thread's block";
        }
    };
    std::thread purger([&] {
        while (!done.load())
            relinquish_memory();
    });
    std::thread a(builder, 1), b(builder, 2);
    a.join();
    b.join();
    // The flag is set only after both builders have ended, so the purging continues through all
    // their builds.
    done = true;
    purger.join();
    EXPECT_EQ(large_blocks(), before);
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    _TOLVAR->threading_mode = THREADING_NONE;
}

} // namespace
