/*
 * fresh_memory.cpp - large-page advice and prefaulting of fresh blocks
 * (Linux madvise: MADV_HUGEPAGE, MADV_POPULATE_WRITE from Linux 5.14).
 *
 * Both calls are advice: a kernel without them, a system whose large pages
 * are off, or memory the kernel will not prefault (it answers an error)
 * leaves the block to be faulted in page by page as before. The range is
 * cut to whole pages inside the block, so that memory around it (other
 * allocations sharing its first or last page) is never affected.
 */
#include "platform/base/fresh_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

uintptr_t round_up(uintptr_t v, uintptr_t step) { return (v + step - 1) & ~(step - 1); }
uintptr_t round_down(uintptr_t v, uintptr_t step) { return v & ~(step - 1); }
#endif

} // namespace

void advise_large_pages(void *block, size_t bytes)
{
#if defined(__linux__)
    if (block == nullptr)
        return;
    // Large pages only where a whole 2 MB frame lies inside the block.
    uintptr_t const start = reinterpret_cast<uintptr_t>(block);
    uintptr_t const large_first = round_up(start, kLargePage), large_last = round_down(start + bytes, kLargePage);
    if (large_last > large_first)
        madvise(reinterpret_cast<void *>(large_first), large_last - large_first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

size_t prepare_fresh_block(void *block, size_t bytes)
{
#if defined(__linux__)
    if (block == nullptr || bytes < kFreshBlockMinimum)
        return 0;
    static uintptr_t const page = [] {
        long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<uintptr_t>(size) : uintptr_t{4096};
    }();
    uintptr_t const start = reinterpret_cast<uintptr_t>(block);
    uintptr_t const end = start + bytes;
    uintptr_t const first = round_up(start, page), last = round_down(end, page);
    if (last <= first)
        return 0;
    advise_large_pages(block, bytes);
    if (madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE) != 0)
        return 0;
    return last - first;
#else
    (void)block;
    (void)bytes;
    return 0;
#endif
}

} // namespace platform
