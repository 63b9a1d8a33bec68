/*
 * work_memory.cpp - the per-thread working memory of derived-data builders.
 *
 * Each thread has one set of kept blocks per builder (owner). A set joins
 * one process-wide registry the first time it holds a block, so that a
 * memory purge on any thread can find every thread's blocks. The registry
 * section guards the registry, the sets' in-use words and, while a set is
 * not in use, its block list; the owning thread changes its blocks only
 * while its set is in use, so the two never meet.
 *
 * Blocks are rounded up to whole pages and are never smaller than one, so
 * they are always large blocks of the pool: giving them back never touches
 * a thread's slot cache, which may already be gone when a thread ends.
 * Blocks leave the registry under its section but are given back to the
 * pool after it is left, since freeing enters the pool section and a
 * purge may run from inside a refused allocation that holds that section.
 */
#include "runtime/work_memory.h"

#include <mutex>

#include "runtime/memory_pool.h"
#include "runtime/world.h"

struct tt_work_block {
    void *memory;
    size_t size;
};

struct tt_work_set {
    tt_work_set *next;          // next set of the registry
    tt_work_set **back;         // the cell that points to this set
    uint64_t serial;            // system record the blocks belong to; 0 when none
    bool in_use;                // a build holds the set
    bool linked;                // in the registry; read and written by the owning thread only
    tt_work_block blocks[WORK_BLOCKS_PER_OWNER];
};

namespace {

std::mutex g_registry_section;
tt_work_set *g_registry = nullptr;

/* The calling thread's sets; given back when the thread ends. */
struct thread_sets {
    tt_work_set sets[WORK_OWNER_COUNT] = {};
    ~thread_sets();
};
thread_local thread_sets t_sets;

constexpr size_t WORK_BLOCK_GRAIN = POOL_PAGE_SIZE;

/* Blocks taken out of sets, to be given back once the registry section is
 * left. */
struct block_batch {
    tt_work_block blocks[WORK_OWNER_COUNT * WORK_BLOCKS_PER_OWNER];
    int count = 0;
};

/* Moves the set's blocks of the current system record into `out` (or
 * forgets them when they belong to an earlier one). Under the registry
 * section, or on a set no other thread can see. */
void take_blocks(tt_work_set *set, uint64_t current_serial, tt_work_block *out, int *count)
{
    for (tt_work_block &b : set->blocks) {
        if (b.memory && set->serial == current_serial && out)
            out[(*count)++] = b;
        b = {nullptr, 0};
    }
}

void free_blocks(const tt_work_block *blocks, int count)
{
    for (int i = 0; i < count; ++i)
        pool_free(blocks[i].size, blocks[i].memory);
}

void unlink_set(tt_work_set *set)
{
    if (!set->back)
        return;
    *set->back = set->next;
    if (set->next)
        set->next->back = set->back;
    set->next = nullptr;
    set->back = nullptr;
}

void link_set(tt_work_set *set)
{
    if (set->back)
        return;
    set->next = g_registry;
    set->back = &g_registry;
    if (set->next)
        set->next->back = &set->next;
    g_registry = set;
}

uint64_t current_serial()
{
    tt_world *world = _TOLVAR;
    return world ? world->serial : 0;
}

thread_sets::~thread_sets()
{
    block_batch batch;
    const uint64_t serial = current_serial();
    {
        std::lock_guard<std::mutex> lock(g_registry_section);
        for (tt_work_set &set : sets) {
            unlink_set(&set);
            set.linked = false;
            take_blocks(&set, serial, batch.blocks, &batch.count);
            set.serial = 0;
        }
    }
    if (serial)
        free_blocks(batch.blocks, batch.count);
}

} // namespace

work_memory_scope::work_memory_scope(tt_work_owner owner) : set_(nullptr), own_(false)
{
    tt_work_set *set = &t_sets.sets[owner];
    const uint64_t serial = current_serial();
    {
        std::lock_guard<std::mutex> lock(g_registry_section);
        if (!set->in_use) {
            // Blocks of an earlier system record went with its pool.
            if (set->serial != serial) {
                take_blocks(set, serial, nullptr, nullptr);
                set->serial = serial;
            }
            set->in_use = true;
            set_ = set;
            return;
        }
    }
    set_ = new tt_work_set{};
    set_->serial = serial;
    set_->in_use = true;
    own_ = true;
}

work_memory_scope::~work_memory_scope()
{
    if (own_) {
        block_batch batch;
        take_blocks(set_, set_->serial, batch.blocks, &batch.count);
        if (set_->serial == current_serial())
            free_blocks(batch.blocks, batch.count);
        delete set_;
        return;
    }
    std::lock_guard<std::mutex> lock(g_registry_section);
    set_->in_use = false;
}

void *work_memory_scope::block(int index, size_t bytes)
{
    if (bytes == 0 || index < 0 || index >= WORK_BLOCKS_PER_OWNER)
        return nullptr;
    tt_work_block &b = set_->blocks[index];
    if (b.memory && b.size >= bytes)
        return b.memory;
    // A size that cannot be rounded is left as it is: the pool refuses it
    // as exhausted memory, like any other request it cannot hold.
    const size_t size = bytes > SIZE_MAX - WORK_BLOCK_GRAIN
                            ? bytes
                            : (bytes + WORK_BLOCK_GRAIN - 1) / WORK_BLOCK_GRAIN * WORK_BLOCK_GRAIN;
    if (b.memory)
        pool_free(b.size, b.memory);
    b.memory = nullptr;
    b.size = 0;
    void *memory = pool_alloc(size);
    b.memory = memory;
    b.size = size;
    // Not `back`: other threads rewrite it under the section as their sets
    // join and leave the registry beside this one.
    if (!own_ && !set_->linked) {
        std::lock_guard<std::mutex> lock(g_registry_section);
        link_set(set_);
        set_->linked = true;
    }
    return memory;
}

void release_work_memory()
{
    block_batch batch;
    tt_work_block *out = batch.blocks;
    int count = 0;
    int capacity = WORK_OWNER_COUNT * WORK_BLOCKS_PER_OWNER;
    const uint64_t serial = current_serial();
    // Other threads' sets are released in rounds of one batch, so that
    // freeing happens outside the registry section.
    for (;;) {
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(g_registry_section);
            for (tt_work_set *set = g_registry; set; set = set->next) {
                if (set->in_use)
                    continue;
                int held = 0;
                for (const tt_work_block &b : set->blocks)
                    held += b.memory != nullptr;
                if (held == 0)
                    continue;
                if (count + held > capacity) {
                    more = true;
                    break;
                }
                take_blocks(set, serial, out, &count);
            }
        }
        if (serial)
            free_blocks(out, count);
        count = 0;
        if (!more)
            return;
    }
}

uint64_t kept_work_memory_bytes()
{
    const uint64_t serial = current_serial();
    uint64_t total = 0;
    std::lock_guard<std::mutex> lock(g_registry_section);
    for (tt_work_set *set = g_registry; set; set = set->next) {
        if (set->serial != serial || set->in_use)
            continue;
        for (const tt_work_block &b : set->blocks)
            total += b.memory ? b.size : 0;
    }
    return total;
}
