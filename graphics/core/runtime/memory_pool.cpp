/*
 * memory_pool.cpp - the memory pool of the graphics core (see
 * memory_pool.h for the size classes and the numbers they give).
 *
 * A slot allocation is a list pop and a free a list push; only pages and
 * large blocks cost a heap call. Under AddressSanitizer free slots are
 * poisoned, so that a use of a freed record is caught although its memory
 * stays in the pool; the pool itself reaches a free slot's link only
 * through slot_link and set_slot_link.
 */
#include "runtime/memory_pool.h"

#include <cstdlib>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/world.h"
#include "platform/thread/thread.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLVAR_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAR_POOL_POISONING 1
#endif
#endif

#ifdef TOLVAR_POOL_POISONING
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

void *heap_request(size_t size)
{
    return core_hooks.heap_request ? core_hooks.heap_request(size) : std::malloc(size);
}

/* Enters the world's pool section for its lifetime in threading modes 1
 * and 2 (remembering whether it did, since the mode may change). */
class pool_guard {
public:
    pool_guard()
    {
        tt_world *world = _TOLVAR;
        if (world && world->threading_mode != THREADING_NONE && world->pool_section) {
            section_ = world->pool_section;
            section_->enter();
        }
    }
    ~pool_guard()
    {
        if (section_)
            section_->leave();
    }
    pool_guard(const pool_guard &) = delete;
    pool_guard &operator=(const pool_guard &) = delete;

private:
    platform::CriticalSection *section_ = nullptr;
};

void *slot_link(void *slot)
{
    void *next;
    POOL_UNPOISON(slot, sizeof(void *));
    std::memcpy(&next, slot, sizeof next);
    POOL_POISON(slot, sizeof(void *));
    return next;
}

void set_slot_link(void *slot, void *next)
{
    POOL_UNPOISON(slot, sizeof(void *));
    std::memcpy(slot, &next, sizeof next);
    POOL_POISON(slot, sizeof(void *));
}

tt_block_header *header_of(void *memory)
{
    return reinterpret_cast<tt_block_header *>(static_cast<char *>(memory) - POOL_BLOCK_HEADER_SIZE);
}

char *payload_of(tt_block_header *block)
{
    return reinterpret_cast<char *>(block) + POOL_BLOCK_HEADER_SIZE;
}

void unlink_block(tt_block_header *block)
{
    *block->back = block->next;
    if (block->next)
        block->next->back = block->back;
}

/* Makes a page of class k and links its slots, in address order, into the
 * class's free list. False when the heap refuses. */
bool make_page(tt_memory_pool *pool, int size_class)
{
    size_t slot = pool_slot_size(size_class);
    int count = pool_slots_per_page(size_class);
    void *memory = allocate_large_block(slot * static_cast<size_t>(count), nullptr, pool);
    if (!memory)
        return false;
    tt_block_header *page = header_of(memory);
    page->size_class = static_cast<int16_t>(size_class);
    page->slot_count = static_cast<int16_t>(count);
    char *first = static_cast<char *>(memory);
    POOL_POISON(first, slot * count);
    void *next = pool->free_lists[size_class];
    for (int i = count - 1; i >= 0; --i) {
        char *s = first + slot * static_cast<size_t>(i);
        set_slot_link(s, next);
        next = s;
    }
    pool->free_lists[size_class] = next;
    return true;
}

/* Gives every completely free page back and rebuilds the free lists of the
 * others; the pool section is held by the caller. */
void relinquish_pages(tt_memory_pool *pool)
{
    tt_block_header *block = pool->blocks;
    while (block) {
        tt_block_header *next_block = block->next;
        if (block->size_class >= 0) {
            int size_class = block->size_class;
            size_t slot = pool_slot_size(size_class);
            char *first = payload_of(block);
            char *limit = first + slot * static_cast<size_t>(pool_slots_per_page(size_class));
            // Move every free slot of this page from the class list to the
            // page's gathered list.
            void **cell = &pool->free_lists[size_class];
            void *gathered = block->gathered;
            void *s = *cell;
            void *previous = nullptr;  // slot whose link is the cell, null for the head
            while (s) {
                void *after = slot_link(s);
                char *c = static_cast<char *>(s);
                if (c >= first && c < limit) {
                    if (previous)
                        set_slot_link(previous, after);
                    else
                        *cell = after;
                    set_slot_link(s, gathered);
                    gathered = s;
                    --block->slot_count;
                } else {
                    previous = s;
                }
                s = after;
            }
            block->gathered = gathered;
            if (block->slot_count == 0) {
                unlink_block(block);
                block->size = 0;
                POOL_UNPOISON(block, POOL_BLOCK_HEADER_SIZE + (limit - first));
                heap_free(block);
            }
        }
        block = next_block;
    }
    // The pages that stay put their gathered slots back at the front of
    // their class's list.
    for (block = pool->blocks; block; block = block->next) {
        if (block->size_class < 0 || !block->gathered)
            continue;
        void *head = block->gathered;
        void *tail = head;
        for (void *n = slot_link(tail); n; n = slot_link(tail))
            tail = n;
        set_slot_link(tail, pool->free_lists[block->size_class]);
        pool->free_lists[block->size_class] = head;
        block->gathered = nullptr;
        block->slot_count = static_cast<int16_t>(pool_slots_per_page(block->size_class));
    }
}

} // namespace

tt_heap_request set_heap_request(tt_heap_request request)
{
    tt_heap_request old = core_hooks.heap_request;
    core_hooks.heap_request = request;
    return old;
}

void *heap_allocate(size_t size)
{
    if (size == 0)
        size = 1;
    void *memory = heap_request(size);
    if (memory)
        return memory;
    tt_thread_context *context = current_context();
    if (context)
        push_routine_name(context);
    relinquish_memory();
    if (context && _TOLVAR)
        pop_routine_name(context);
    return heap_request(size);
}

void heap_free(void *memory)
{
    std::free(memory);
}

void *allocate_large_block(size_t size, const void *, tt_memory_pool *pool)
{
    if (size > UINT32_MAX - POOL_BLOCK_HEADER_SIZE - POOL_SLOT_ALIGNMENT)
        return nullptr;
    size_t total = pool_large_block_total(size);
    auto *block = static_cast<tt_block_header *>(heap_allocate(total));
    if (!block)
        return nullptr;
    block->next = pool->blocks;
    block->back = &pool->blocks;
    if (block->next)
        block->next->back = &block->next;
    pool->blocks = block;
    block->gathered = nullptr;
    block->size = static_cast<uint32_t>(total);
    block->size_class = -1;
    block->slot_count = -1;
    return payload_of(block);
}

void *small_block_alloc(size_t size, size_t threshold, const void *hint, tt_memory_pool *pool)
{
    void *memory = nullptr;
    {
        pool_guard guard;
        if (size > threshold) {
            memory = allocate_large_block(size, hint, pool);
        } else {
            int size_class = pool_size_class(size);
            if (pool->free_lists[size_class] || make_page(pool, size_class)) {
                memory = pool->free_lists[size_class];
                pool->free_lists[size_class] = slot_link(memory);
                POOL_UNPOISON(memory, size ? size : 1);
            }
        }
    }
    if (!memory)
        report_memory_exhausted();
    return memory;
}

void small_block_free(size_t size, void *memory, size_t threshold, tt_memory_pool *pool)
{
    if (!memory)
        return;
    pool_guard guard;
    if (size > threshold) {
        tt_block_header *block = header_of(memory);
        if (size > UINT32_MAX - POOL_BLOCK_HEADER_SIZE - POOL_SLOT_ALIGNMENT ||
            block->size != pool_large_block_total(size))
            return;  // not the size the block was made with: leave it allocated
        unlink_block(block);
        block->size = 0;
        heap_free(block);
        return;
    }
    int size_class = pool_size_class(size);
    POOL_POISON(memory, pool_slot_size(size_class));
    set_slot_link(memory, pool->free_lists[size_class]);
    pool->free_lists[size_class] = memory;
}

void relinquish_memory()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    tt_thread_context *context = current_context();
    if (context)
        set_routine_name(context, "Relinquish Memory");
    if (!world->memory_pool.blocks)
        return;
    // The pool section alone keeps other threads away from the pool. The
    // database lock is not taken here: this runs inside allocations, often
    // under an entry point that already holds that lock, and the lock is
    // not re-entrant.
    relinquish_pool(&world->memory_pool);
}

void relinquish_pool(tt_memory_pool *pool)
{
    pool_guard guard;
    relinquish_pages(pool);
}

void release_pool_blocks(tt_memory_pool *pool)
{
    tt_block_header *block = pool->blocks;
    while (block) {
        tt_block_header *next = block->next;
        POOL_UNPOISON(block, block->size);
        heap_free(block);
        block = next;
    }
    std::memset(pool, 0, sizeof *pool);
}

tt_pool_statistics pool_statistics(const tt_memory_pool *pool)
{
    tt_pool_statistics stats{};
    pool_guard guard;
    for (const tt_block_header *block = pool->blocks; block; block = block->next) {
        if (block->size_class >= 0)
            ++stats.pages;
        else
            ++stats.large_blocks;
        stats.heap_bytes += block->size;
    }
    for (int k = 0; k < POOL_CLASS_COUNT; ++k)
        for (void *s = pool->free_lists[k]; s; s = slot_link(s))
            ++stats.free_slots;
    return stats;
}

int32_t pool_free_slot_count(const tt_memory_pool *pool, int size_class)
{
    if (size_class < 0 || size_class >= POOL_CLASS_COUNT)
        return 0;
    pool_guard guard;
    int32_t count = 0;
    for (void *s = pool->free_lists[size_class]; s; s = slot_link(s))
        ++count;
    return count;
}

void *pool_alloc(size_t size)
{
    tt_world *world = _TOLVAR ? _TOLVAR : create_world();
    return small_block_alloc(size, POOL_SMALL_BLOCK_THRESHOLD, nullptr, &world->memory_pool);
}

void *pool_alloc_zeroed(size_t size)
{
    void *memory = pool_alloc(size);
    std::memset(memory, 0, size);
    return memory;
}

void *pool_alloc_array(size_t count, size_t element_size)
{
    if (count == 0)
        return nullptr;
    if (element_size != 0 && count > SIZE_MAX / element_size)
        report_memory_exhausted();
    return pool_alloc_zeroed(count * element_size);
}

void pool_free(size_t size, void *memory)
{
    if (!memory || !_TOLVAR)
        return;
    small_block_free(size, memory, POOL_SMALL_BLOCK_THRESHOLD, &_TOLVAR->memory_pool);
}
