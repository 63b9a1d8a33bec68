/*
 * memory_pool.cpp - the memory pool of the graphics core (see
 * memory_pool.h for the size classes and the numbers they give).
 *
 * A slot allocation is a list pop and a free a list push; only pages and
 * large blocks cost a heap call. In threading modes 1 and 2 the pops and
 * pushes of the world's pool go to the calling thread's cache first, and
 * the pool section is entered only to move a batch of slots between the
 * cache and the shared list. Under AddressSanitizer free slots are
 * poisoned, so that a use of a freed record is caught although its memory
 * stays in the pool; the pool itself reaches a free slot's link only
 * through slot_link and set_slot_link.
 */
#include "runtime/memory_pool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/heap_release.h"
#include "runtime/work_memory.h"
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

/* A thread's cache of free slots of the world's pool. Only the owning
 * thread touches its lists; the counts are also read, under the pool
 * section, by the statistics of other threads, so the owner writes them
 * with relaxed atomic stores. The registry links change under the pool
 * section only. */
struct tt_pool_cache {
    tt_pool_cache *next;           // next cache of the pool's registry
    tt_pool_cache **back;          // the cell that points to this cache
    tt_memory_pool *pool;          // the pool the slots belong to; null when unregistered
    uint64_t serial;               // serial of the system record that pool belongs to
    bool closed;                   // the thread is ending: no more caching
    void *heads[POOL_CLASS_COUNT]; // first cached slot of each class
    int32_t counts[POOL_CLASS_COUNT];
};

namespace {

/* The calling thread's cache (zero: registered nowhere). */
thread_local tt_pool_cache t_cache;

/* Gives the thread's cache back when the thread ends; armed when the cache
 * is first registered, so that threads that never cache pay nothing. */
struct cache_owner {
    bool armed = false;
    ~cache_owner();
};
thread_local cache_owner t_cache_owner;

/* What heap_free gives blocks back through (heap_release.h); null: free.
 * Atomic because threads that end give their blocks back while a test
 * may be setting it. */
std::atomic<tt_heap_release> g_heap_release{nullptr};

void *heap_request(size_t size)
{
    return core_hooks.heap_request ? core_hooks.heap_request(size) : std::malloc(size);
}

/* heap_request's zeroed twin: calloc leaves the pages it takes fresh from
 * the system as they come, zero and untouched, where a memset would touch
 * (and so keep) every one of them. */
void *heap_request_zeroed(size_t size)
{
    if (!core_hooks.heap_request)
        return std::calloc(1, size);
    void *memory = core_hooks.heap_request(size);
    if (memory)
        std::memset(memory, 0, size);
    return memory;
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

/* ---- thread caches ---- */

void set_cached_count(tt_pool_cache *cache, int size_class, int32_t count)
{
    std::atomic_ref<int32_t>(cache->counts[size_class]).store(count, std::memory_order_relaxed);
}

int32_t cached_count(const tt_pool_cache *cache, int size_class)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(cache->counts[size_class])).load(std::memory_order_relaxed);
}

/* True when the cache holds slots of `world`'s pool (it is registered
 * there). */
bool cache_current(const tt_pool_cache *cache, const tt_world *world)
{
    return cache->pool == &world->memory_pool && cache->serial == world->serial;
}

/* Makes the cache the calling thread's cache of `world`'s pool: a cache
 * left from an earlier system record is dropped (its slots went with that
 * record's pages) and the cache joins the pool's registry. False once the
 * thread is ending. The pool section is held by the caller. */
bool adopt_cache(tt_pool_cache *cache, tt_world *world)
{
    if (cache->closed)
        return false;
    if (cache_current(cache, world))
        return true;
    for (int k = 0; k < POOL_CLASS_COUNT; ++k) {
        cache->heads[k] = nullptr;
        set_cached_count(cache, k, 0);
    }
    tt_memory_pool *pool = &world->memory_pool;
    cache->next = pool->caches;
    cache->back = &pool->caches;
    if (cache->next)
        cache->next->back = &cache->next;
    pool->caches = cache;
    cache->pool = pool;
    cache->serial = world->serial;
    t_cache_owner.armed = true;
    return true;
}

/* Moves the cached slots of one class after the first `keep` to the front
 * of the pool's shared list; the pool section is held by the caller. */
void return_cached_slots(tt_pool_cache *cache, tt_memory_pool *pool, int size_class, int32_t keep)
{
    if (cache->counts[size_class] <= keep)
        return;
    void *kept_tail = nullptr;
    void *first = cache->heads[size_class];
    if (keep > 0) {
        kept_tail = first;
        for (int32_t i = 1; i < keep; ++i)
            kept_tail = slot_link(kept_tail);
        first = slot_link(kept_tail);
    }
    void *last = first;
    for (void *n = slot_link(last); n; n = slot_link(last))
        last = n;
    set_slot_link(last, pool->free_lists[size_class]);
    pool->free_lists[size_class] = first;
    if (kept_tail)
        set_slot_link(kept_tail, nullptr);
    else
        cache->heads[size_class] = nullptr;
    set_cached_count(cache, size_class, keep);
}

/* Gives back every slot of the cache and leaves the registry when `leave`;
 * the pool section is held by the caller. */
void empty_cache(tt_pool_cache *cache, bool leave)
{
    tt_memory_pool *pool = cache->pool;
    for (int k = 0; k < POOL_CLASS_COUNT; ++k)
        if (cache->heads[k])
            return_cached_slots(cache, pool, k, 0);
    if (leave) {
        *cache->back = cache->next;
        if (cache->next)
            cache->next->back = cache->back;
        cache->next = nullptr;
        cache->back = nullptr;
        cache->pool = nullptr;
        cache->serial = 0;
    }
}

cache_owner::~cache_owner()
{
    tt_pool_cache *cache = &t_cache;
    cache->closed = true;
    tt_world *world = _TOLVAR;
    if (!armed || !world || !cache_current(cache, world) || !world->pool_section)
        return;
    // Entered whatever the threading mode: other threads may still use the
    // shared lists.
    world->pool_section->enter();
    empty_cache(cache, true);
    world->pool_section->leave();
}

/* The slow path of a cached allocation: the class's cache is empty (or
 * not yet registered). Takes one slot for the caller and up to a batch
 * more for the cache from the shared list, making a page when the list is
 * empty. Null when the heap refuses. */
void *refill_and_take(tt_world *world, int size_class)
{
    pool_guard guard;
    tt_memory_pool *pool = &world->memory_pool;
    tt_pool_cache *cache = &t_cache;
    if (!pool->free_lists[size_class] && !make_page(pool, size_class))
        return nullptr;
    void *memory = pool->free_lists[size_class];
    pool->free_lists[size_class] = slot_link(memory);
    if (!adopt_cache(cache, world))
        return memory;
    void *head = pool->free_lists[size_class];
    void *tail = nullptr;
    int32_t n = 0;
    for (void *s = head; s && n < pool_cache_batch(size_class); s = slot_link(s)) {
        tail = s;
        ++n;
    }
    if (n > 0) {
        pool->free_lists[size_class] = slot_link(tail);
        set_slot_link(tail, cache->heads[size_class]);
        cache->heads[size_class] = head;
        set_cached_count(cache, size_class, cache->counts[size_class] + n);
    }
    return memory;
}

/* Pushes a freed slot on the calling thread's cache, giving a batch back
 * to the shared list when the class holds more than two; false when the
 * thread no longer caches. */
bool cache_free(tt_world *world, void *memory, int size_class)
{
    tt_pool_cache *cache = &t_cache;
    if (!cache_current(cache, world)) {
        pool_guard guard;
        if (!adopt_cache(cache, world))
            return false;
    }
    POOL_POISON(memory, pool_slot_size(size_class));
    set_slot_link(memory, cache->heads[size_class]);
    cache->heads[size_class] = memory;
    const int32_t count = cache->counts[size_class] + 1;
    set_cached_count(cache, size_class, count);
    const int32_t batch = pool_cache_batch(size_class);
    if (count > 2 * batch) {
        pool_guard guard;
        return_cached_slots(cache, &world->memory_pool, size_class, batch);
    }
    return true;
}

} // namespace

void pool_return_thread_cache()
{
    tt_world *world = _TOLVAR;
    tt_pool_cache *cache = &t_cache;
    if (!world || !cache_current(cache, world))
        return;
    pool_guard guard;
    empty_cache(cache, false);
}

tt_heap_request set_heap_request(tt_heap_request request)
{
    tt_heap_request old = core_hooks.heap_request;
    core_hooks.heap_request = request;
    return old;
}

namespace {

/* heap_allocate, zeroed or not. */
void *heap_allocate_with(size_t size, bool zeroed)
{
    if (size == 0)
        size = 1;
    auto request = zeroed ? heap_request_zeroed : heap_request;
    void *memory = request(size);
    if (memory)
        return memory;
    tt_thread_context *context = current_context();
    if (context)
        push_routine_name(context);
    relinquish_memory();
    if (context && _TOLVAR)
        pop_routine_name(context);
    return request(size);
}

/* allocate_large_block, its payload zeroed or not. */
void *large_block_with(size_t size, tt_memory_pool *pool, bool zeroed)
{
    if (size > UINT32_MAX - POOL_BLOCK_HEADER_SIZE - POOL_SLOT_ALIGNMENT)
        return nullptr;
    size_t total = pool_large_block_total(size);
    auto *block = static_cast<tt_block_header *>(heap_allocate_with(total, zeroed));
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

} // namespace

void *heap_allocate(size_t size) { return heap_allocate_with(size, false); }

tt_heap_release set_heap_release(tt_heap_release release)
{
    return g_heap_release.exchange(release);
}

void heap_free(void *memory)
{
    if (tt_heap_release release = g_heap_release.load(std::memory_order_relaxed))
        release(memory);
    else
        std::free(memory);
}

void *allocate_large_block(size_t size, const void *, tt_memory_pool *pool)
{
    return large_block_with(size, pool, false);
}

void *small_block_alloc(size_t size, size_t threshold, const void *hint, tt_memory_pool *pool)
{
    void *memory = nullptr;
    tt_world *world = _TOLVAR;
    if (size <= threshold) {
        const int size_class = pool_size_class(size);
        if (!world || world->threading_mode == THREADING_NONE) {
            // One thread: no section to enter and no cache.
            if (pool->free_lists[size_class] || make_page(pool, size_class)) {
                memory = pool->free_lists[size_class];
                pool->free_lists[size_class] = slot_link(memory);
                POOL_UNPOISON(memory, size ? size : 1);
                return memory;
            }
            report_memory_exhausted();
        }
        if (pool == &world->memory_pool) {
            tt_pool_cache *cache = &t_cache;
            if (cache_current(cache, world) && cache->heads[size_class]) {
                memory = cache->heads[size_class];
                cache->heads[size_class] = slot_link(memory);
                set_cached_count(cache, size_class, cache->counts[size_class] - 1);
            } else {
                memory = refill_and_take(world, size_class);
            }
            if (!memory)
                report_memory_exhausted();
            POOL_UNPOISON(memory, size ? size : 1);
            return memory;
        }
    }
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
    if (size <= threshold) {
        const int size_class = pool_size_class(size);
        tt_world *world = _TOLVAR;
        if (!world || world->threading_mode == THREADING_NONE) {
            // One thread: no section to enter and no cache.
            POOL_POISON(memory, pool_slot_size(size_class));
            set_slot_link(memory, pool->free_lists[size_class]);
            pool->free_lists[size_class] = memory;
            return;
        }
        if (pool == &world->memory_pool && cache_free(world, memory, size_class))
            return;
    }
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
    // Builders' kept working memory goes first: it is only a speed-up. (The
    // pool's block list is read only under the pool section: another thread
    // may be adding a block to it.)
    release_work_memory();
    // The calling thread's cached slots may be all that keeps a page.
    pool_return_thread_cache();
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
    for (int k = 0; k < POOL_CLASS_COUNT; ++k) {
        for (void *s = pool->free_lists[k]; s; s = slot_link(s))
            ++stats.free_slots;
        for (const tt_pool_cache *c = pool->caches; c; c = c->next)
            stats.free_slots += cached_count(c, k);
    }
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
    for (const tt_pool_cache *c = pool->caches; c; c = c->next)
        count += cached_count(c, size_class);
    return count;
}

void pool_usage(const tt_memory_pool *pool, int64_t *allocated, int64_t *in_use)
{
    int64_t heap = 0, headers = 0, free_bytes = 0;
    if (pool) {
        pool_guard guard;
        for (const tt_block_header *block = pool->blocks; block; block = block->next) {
            heap += block->size;
            headers += static_cast<int64_t>(POOL_BLOCK_HEADER_SIZE);
        }
        for (int k = 0; k < POOL_CLASS_COUNT; ++k) {
            int64_t count = 0;
            for (void *s = pool->free_lists[k]; s; s = slot_link(s))
                ++count;
            for (const tt_pool_cache *c = pool->caches; c; c = c->next)
                count += cached_count(c, k);
            free_bytes += count * static_cast<int64_t>(pool_slot_size(k));
        }
    }
    if (allocated)
        *allocated = heap;
    if (in_use)
        *in_use = heap - headers - free_bytes;
}

void report_memory_usage()
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    int64_t allocated = 0, in_use = 0;
    pool_usage(&world->memory_pool, &allocated, &in_use);
    char line[128];
    std::snprintf(line, sizeof line, "Memory usage: %lld bytes allocated, %lld bytes in use",
                  static_cast<long long>(allocated), static_cast<long long>(in_use));
    report_error_line(ERROR_MEMORY_USAGE, SEVERITY_INFO, line);
}

/* The common case of pool_alloc and pool_free inline: a slot of the shared
 * list with one thread, of the thread's cache with several; everything
 * else (a missing record, an empty list, large blocks) goes the long way. */
void *pool_alloc(size_t size)
{
    tt_world *world = _TOLVAR;
    if (world && size <= POOL_SMALL_BLOCK_THRESHOLD) [[likely]] {
        const int size_class = pool_size_class(size);
        void *memory;
        if (world->threading_mode == THREADING_NONE) {
            memory = world->memory_pool.free_lists[size_class];
            if (memory) [[likely]] {
                world->memory_pool.free_lists[size_class] = slot_link(memory);
                POOL_UNPOISON(memory, size ? size : 1);
                return memory;
            }
        } else {
            tt_pool_cache *cache = &t_cache;
            memory = cache->heads[size_class];
            if (memory && cache_current(cache, world)) [[likely]] {
                cache->heads[size_class] = slot_link(memory);
                set_cached_count(cache, size_class, cache->counts[size_class] - 1);
                POOL_UNPOISON(memory, size ? size : 1);
                return memory;
            }
        }
    }
    if (!world)
        world = create_world();
    return small_block_alloc(size, POOL_SMALL_BLOCK_THRESHOLD, nullptr, &world->memory_pool);
}

void *pool_alloc_may_fail(size_t size)
{
    if (size <= POOL_SMALL_BLOCK_THRESHOLD)
        return pool_alloc(size);
    tt_world *world = _TOLVAR;
    if (!world)
        world = create_world();
    pool_guard guard;
    return allocate_large_block(size, nullptr, &world->memory_pool);
}

void *pool_alloc_zeroed(size_t size)
{
    if (size > POOL_SMALL_BLOCK_THRESHOLD) {
        // Zeroed by the heap: the pages of a large array that are never
        // written are never touched.
        tt_world *world = _TOLVAR;
        if (!world)
            world = create_world();
        void *memory;
        {
            pool_guard guard;
            memory = large_block_with(size, &world->memory_pool, true);
        }
        if (!memory)
            report_memory_exhausted();
        return memory;
    }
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
    tt_world *world = _TOLVAR;
    if (!memory || !world)
        return;
    if (size <= POOL_SMALL_BLOCK_THRESHOLD) [[likely]] {
        const int size_class = pool_size_class(size);
        if (world->threading_mode == THREADING_NONE) {
            POOL_POISON(memory, pool_slot_size(size_class));
            set_slot_link(memory, world->memory_pool.free_lists[size_class]);
            world->memory_pool.free_lists[size_class] = memory;
            return;
        }
        tt_pool_cache *cache = &t_cache;
        const int32_t count = cache->counts[size_class] + 1;
        if (cache_current(cache, world) && count <= 2 * pool_cache_batch(size_class)) [[likely]] {
            POOL_POISON(memory, pool_slot_size(size_class));
            set_slot_link(memory, cache->heads[size_class]);
            cache->heads[size_class] = memory;
            set_cached_count(cache, size_class, count);
            return;
        }
    }
    small_block_free(size, memory, POOL_SMALL_BLOCK_THRESHOLD, &world->memory_pool);
}

/* ---- public entry ---- */

TC_API void TC_Flush_Free_Chains(void)
{
    // Only a system that exists has free chains; the entry must not start one.
    if (!_TOLVAR)
        return;
    tt_thread_context *context = enter_routine("Flush_Free_Chains");
    push_routine_name(context);
    relinquish_memory();
    pop_routine_name(context);
}
