/*
 * memory_pool.h - the memory pool of the graphics core.
 *
 * Every record of the core comes from the pool of the system record. Small
 * requests (up to 512 bytes) are slots of fixed-size classes, cut from
 * pages and kept on one free list per class; larger requests are blocks of
 * their own from the process heap. Pages and large blocks carry a header
 * and are kept on one doubly linked list so that they can be found again.
 * The caller states the size of a block when it takes it and again when it
 * gives it back; slots carry no size of their own.
 *
 * Numbers on a 64-bit machine (a free slot links to the next through its
 * first 8 bytes, and slots stay 8-byte aligned):
 *   - 128 classes, class k = (size - 1) / 4 for sizes 1..512;
 *     a slot of class k is 4 * (k + 1) bytes rounded up to a multiple of 8,
 *     so classes 0 and 1 both have 8-byte slots and class 127 has 512;
 *   - the block header is 32 bytes (next, back, gathered, size, class,
 *     slot count), so a 4096-byte page holds 4064 bytes of slots: 508 slots
 *     of class 0, 7 slots of class 127;
 *   - a large block of n bytes takes n + 32 bytes from the heap rounded up
 *     to a multiple of 8: a request of 513 bytes takes 552.
 *
 * In threading modes 1 and 2 the world's pool section guards the pool's
 * shared lists, and each thread keeps a cache of free slots of the world's
 * pool: one short list per class, filled from the shared list and given
 * back to it a batch at a time, so that the section is entered once per
 * batch rather than once per call. A thread's cache goes back to the
 * shared lists when the thread ends; a reset drops every cache with the
 * pages. Cached slots count as free slots in the pool's statistics.
 * Exhausted memory is not returned to callers: after the heap refuses a
 * request twice (with free pages given back in between) the system reports
 * a fatal error and stops, so pool callers never see null.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/hooks.h"

struct tt_world;

constexpr size_t POOL_SMALL_BLOCK_THRESHOLD = 512;
constexpr int POOL_CLASS_COUNT = 128;
constexpr size_t POOL_PAGE_SIZE = 4096;
constexpr size_t POOL_SLOT_ALIGNMENT = 8;

/* Header in front of every block taken from the heap. */
struct tt_block_header {
    tt_block_header *next;    // next block of the pool's list
    tt_block_header **back;   // the cell that points to this block
    void *gathered;           // free slots gathered back into this page while relinquishing
    uint32_t size;            // bytes of the whole block with this header
    int16_t size_class;       // class of the page's slots; -1 for a large block
    int16_t slot_count;       // slots of the page (counted down while relinquishing); -1 for a large block
};
static_assert(sizeof(tt_block_header) == 32, "the pool's derived numbers assume a 32-byte header");

constexpr size_t POOL_BLOCK_HEADER_SIZE = sizeof(tt_block_header);
constexpr size_t POOL_PAGE_PAYLOAD = POOL_PAGE_SIZE - POOL_BLOCK_HEADER_SIZE; // 4064

/* Size class of a small request (size 1..512); a size of 0 counts as 1. */
constexpr int pool_size_class(size_t size) { return size == 0 ? 0 : static_cast<int>((size - 1) / 4); }
/* Slot size of a class: 4 * (k + 1) rounded up to a multiple of 8. */
constexpr size_t pool_slot_size(int size_class)
{
    return (4 * static_cast<size_t>(size_class + 1) + POOL_SLOT_ALIGNMENT - 1) & ~(POOL_SLOT_ALIGNMENT - 1);
}
/* Slots a page of the class holds. */
constexpr int pool_slots_per_page(int size_class) { return static_cast<int>(POOL_PAGE_PAYLOAD / pool_slot_size(size_class)); }
/* Heap bytes a large block of `size` bytes takes, header included. */
constexpr size_t pool_large_block_total(size_t size)
{
    return (size + POOL_BLOCK_HEADER_SIZE + POOL_SLOT_ALIGNMENT - 1) & ~(POOL_SLOT_ALIGNMENT - 1);
}

/* Slots a thread's cache takes from (and gives back to) a shared list at
 * once: about 2 KB of slots, at least 8 and at most 16. A class's cache
 * holds at most two batches. Small caches keep a thread's slots in its own
 * processor cache; larger ones enter the section less often but hand
 * around memory other threads touched last, which costs more. */
constexpr int pool_cache_batch(int size_class)
{
    int n = static_cast<int>(2048 / pool_slot_size(size_class));
    return n < 8 ? 8 : n > 16 ? 16 : n;
}

struct tt_pool_cache;

struct tt_memory_pool {
    void *free_lists[POOL_CLASS_COUNT];  // first free slot of each class
    tt_block_header *blocks;             // all pages and large blocks, newest first
    tt_pool_cache *caches;               // the threads' caches of this pool (the world's only)
};

/* Takes `size` bytes: a slot of its class when size <= threshold (always
 * 512), else a large block. `hint` is not used. Never null. */
void *small_block_alloc(size_t size, size_t threshold, const void *hint, tt_memory_pool *pool);

/* Gives back a block taken with small_block_alloc; `size` must be the size
 * it was taken with. A large block whose rounded size differs from the one
 * it was made with stays allocated. */
void small_block_free(size_t size, void *memory, size_t threshold, tt_memory_pool *pool);

/* Takes a block of `size` bytes from the heap behind a new header, links it
 * at the head of the pool's list and answers the memory after the header;
 * null when the heap refuses twice or the size cannot be held. */
void *allocate_large_block(size_t size, const void *hint, tt_memory_pool *pool);

/* The heap request with one retry: when the heap refuses, free pages are
 * given back (relinquish_memory, under its own routine name) and the
 * request is made once more. Null when it fails again. */
void *heap_allocate(size_t size);
/* Gives a block of heap_allocate back to the heap. */
void heap_free(void *memory);

/* Gives every completely free page of the world's pool back to the heap
 * and rebuilds the free lists of the pages that stay. Routine name
 * "Relinquish Memory" (the caller pushes its own name first). */
void relinquish_memory();

/* The work of relinquish_memory on any pool: gives its completely free
 * pages back to the heap and rebuilds the free lists of the others. */
void relinquish_pool(tt_memory_pool *pool);

/* Returns every block of the pool to the heap at once, without looking at
 * free lists, and empties the pool (used when the system is reset). */
void release_pool_blocks(tt_memory_pool *pool);

/* Gives the calling thread's cached slots back to the world's shared free
 * lists (done by itself when the thread ends, and before relinquishing). */
void pool_return_thread_cache();

/* What the pool holds, for reports and tests. */
struct tt_pool_statistics {
    int32_t pages;            // pages of slots
    int32_t large_blocks;     // blocks of their own
    uint64_t heap_bytes;      // heap bytes of both, headers included
    int32_t free_slots;       // slots on the free lists and in the threads' caches
};
/* The counts of `pool` at the time of the call. */
tt_pool_statistics pool_statistics(const tt_memory_pool *pool);

/* Number of free slots of one class: on its free list and in the threads'
 * caches. */
int32_t pool_free_slot_count(const tt_memory_pool *pool, int size_class);

/* The memory a pool holds and the part of it its callers hold:
 * `allocated` is the heap bytes of every page and large block, headers
 * included; `in_use` is that minus one block header per page and large
 * block and minus every free slot (on the free lists and in the threads'
 * caches) at its slot size. The slack at the end of a page that no slot
 * fits into counts as in use. Both are 64-bit. */
void pool_usage(const tt_memory_pool *pool, int64_t *allocated, int64_t *in_use);

/* Reports the world's pool usage as one informational message
 * (ERROR_MEMORY_USAGE, runtime/errors.h): "Memory usage: <allocated>
 * bytes allocated, <in use> bytes in use". The display update calls it
 * after every run while the "debug" system option has
 * DEBUG_MEMORY_USAGE_REPORT (runtime/world.h). */
void report_memory_usage();

/* Replaces the process heap request (tests use it to make the heap refuse);
 * null restores malloc. Answers the routine that was in force. */
tt_heap_request set_heap_request(tt_heap_request request);

/* ---- helpers of the rest of the core ----
 * The world's pool, with the threshold filled in. */

/* `size` bytes from the world's pool (uninitialised). Never null. */
void *pool_alloc(size_t size);
/* `size` bytes from the world's pool that may be refused: a request above
 * the small-block threshold that the heap refuses (twice, with free pages
 * given back in between) answers null instead of stopping the system.
 * Freed with pool_free, like any pool block; a reset frees it with the
 * pool. For blocks whose size comes from outside (image pixels). */
void *pool_alloc_may_fail(size_t size);
/* `size` zeroed bytes from the world's pool. Never null. */
void *pool_alloc_zeroed(size_t size);
/* Gives `size` bytes at `memory` back to the world's pool; null does nothing. */
void pool_free(size_t size, void *memory);

/* A T made in pool memory (value-initialised). */
template <typename T, typename... Args>
T *pool_new(Args &&...args)
{
    return new (pool_alloc(sizeof(T))) T(std::forward<Args>(args)...);
}
/* Destroys a T of pool_new and gives its memory back; null does nothing. */
template <typename T>
void pool_delete(T *object)
{
    if (!object)
        return;
    object->~T();
    pool_free(sizeof(T), object);
}

/* count zeroed elements of element_size bytes from the world's pool; null
 * for count 0. A product that overflows is a fatal report, like exhausted
 * memory. */
void *pool_alloc_array(size_t count, size_t element_size);

/* An array of count zeroed T from the pool (T trivially constructible);
 * freed with pool_free(count * sizeof(T), p). count 0 gives null. */
template <typename T>
T *pool_array(size_t count)
{
    return static_cast<T *>(pool_alloc_array(count, sizeof(T)));
}
