// Tests of prepare_fresh_block: the bytes of the block never change, only
// whole pages inside the block are touched, small and null blocks are left
// alone, and a prepared block is resident.
#include "platform/base/fresh_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

TEST(FreshMemory, SmallAndNullBlocksAreLeftAlone)
{
    std::vector<unsigned char> small(platform::kFreshBlockMinimum - 1, 0x5A);
    EXPECT_EQ(platform::prepare_fresh_block(small.data(), small.size()), 0u);
    EXPECT_EQ(platform::prepare_fresh_block(nullptr, size_t{64} << 20), 0u);
    for (unsigned char b : small)
        ASSERT_EQ(b, 0x5A);
}

TEST(FreshMemory, BytesInAndAroundTheBlockAreKept)
{
    // A block cut out of a larger one at an odd offset: the bytes before
    // and after it share its first and last pages.
    size_t const total = (size_t{6} << 20) + 3 * 4096;
    auto *whole = static_cast<unsigned char *>(std::malloc(total));
    ASSERT_NE(whole, nullptr);
    for (size_t i = 0; i < total; ++i)
        whole[i] = static_cast<unsigned char>(i * 131 + 7);
    size_t const offset = 1234, bytes = (size_t{5} << 20) + 777;
    size_t const done = platform::prepare_fresh_block(whole + offset, bytes);
    EXPECT_LE(done, bytes);
    EXPECT_EQ(done % static_cast<size_t>(sysconf(_SC_PAGESIZE)), 0u);
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(whole[i], static_cast<unsigned char>(i * 131 + 7)) << "byte " << i;
    std::free(whole);
}

#if defined(__linux__)
TEST(FreshMemory, APreparedBlockIsResident)
{
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t const bytes = size_t{8} << 20;
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::vector<unsigned char> residency(bytes / page);
    ASSERT_EQ(mincore(mapped, bytes, residency.data()), 0);
    size_t resident_before = 0;
    for (unsigned char r : residency)
        resident_before += r & 1;
    EXPECT_EQ(resident_before, 0u); // a fresh mapping has no page yet
    size_t const done = platform::prepare_fresh_block(mapped, bytes);
    if (done == 0) {
        munmap(mapped, bytes);
        GTEST_SKIP() << "this kernel does not prefault on request";
    }
    EXPECT_EQ(done, bytes);
    ASSERT_EQ(mincore(mapped, bytes, residency.data()), 0);
    for (size_t i = 0; i < residency.size(); ++i)
        ASSERT_EQ(residency[i] & 1, 1) << "page " << i;
    // Still zero-filled, as fresh memory is.
    auto const *p = static_cast<unsigned char const *>(mapped);
    for (size_t i = 0; i < bytes; i += 997)
        ASSERT_EQ(p[i], 0);
    munmap(mapped, bytes);
}
#endif

} // namespace
