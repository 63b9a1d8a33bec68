/*
 * insert_frame.cpp - the insert and show frames of the geometry entries and
 * the aligned point blocks (see insert_frame.h).
 */
#include "geometry/insert_frame.h"

#include <cstring>

#include "attributes/attributes.h"
#include "database/delete.h"
#include "geometry/geometry_init.h"
#include "runtime/memory_pool.h"

tt_geometry_insert_section::tt_geometry_insert_section() : world_(nullptr)
{
    geometry_init();
    // Built in the body so that geometry_init runs before the lock is taken. The optional lets the
    // destructor leave the lock ahead of its own end.
    lock_.emplace();
    world_ = _TOLVAR;
    if (world_)
        ++world_->update_suppression;
}

tt_geometry_insert_section::~tt_geometry_insert_section()
{
    // Only the world counted up in the constructor is counted down: when _TOLVAR has changed in
    // between, the saved pointer is not followed. The count drops while the lock is still held.
    if (world_ && _TOLVAR == world_)
        --world_->update_suppression;
    // Left to member destruction, the lock would go only after this body, with the update below
    // already run under it.
    lock_.reset();
    run_continuous_update_if_due();
}

void prepare_insert_target(tt_thread_context *context)
{
    if (context && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
}

tt_object_header *insert_target(tt_thread_context *context)
{
    // A thread that reads the database (an insert called back from inside
    // an update) has no target: the refused insert changes nothing.
    if (!context || database_change_refused())
        return nullptr;
    tt_object_header *top = context->open_top;
    if (top->open_kind == OPEN_SEGMENT || top->open_kind == OPEN_LOD)
        return top;
    return nullptr;
}

tt_object_header *find_item_of_type(TC_Key key, int type)
{
    if (key == NO_KEY)
        return nullptr;
    tt_object_header *item = is_internal_key(key) ? find_internal_key_object(key) : find_object_by_key(nullptr, key);
    if (!item || item->type != type || (item->flags & OBJECT_DELETED))
        return nullptr;
    return item;
}

namespace {

constexpr size_t BLOCK_ALIGNMENT = 16;

void *align_block(unsigned char *block)
{
    // A block already on the boundary moves on by 16, not 0, so a byte for the distance always
    // lies before the first entry. An address with remainder 8 moves on by 8.
    size_t distance = BLOCK_ALIGNMENT - reinterpret_cast<uintptr_t>(block) % BLOCK_ALIGNMENT;  // 1 to 16
    unsigned char *first = block + distance;
    first[-1] = static_cast<unsigned char>(distance);
    return first;
}

} // namespace

void *new_aligned_block(size_t count, size_t entry_bytes)
{
    // Four entries of 16 bytes take 5 * 16 + 16 = 96 bytes. free_aligned_block repeats this sum,
    // so it needs the same arguments.
    size_t bytes = (count + 1) * entry_bytes + BLOCK_ALIGNMENT;
    auto *block = static_cast<unsigned char *>(pool_alloc_zeroed(bytes));
    return align_block(block);
}

void free_aligned_block(void *first, size_t count, size_t entry_bytes)
{
    if (!first)
        return;
    auto *p = static_cast<unsigned char *>(first);
    pool_free((count + 1) * entry_bytes + BLOCK_ALIGNMENT, p - p[-1]);
}

float *new_point_block(int32_t count)
{
    if (count <= 0)
        return nullptr;
    size_t bytes = static_cast<size_t>(count) * 12 + BLOCK_ALIGNMENT;
    auto *block = static_cast<unsigned char *>(pool_alloc(bytes));
    return static_cast<float *>(align_block(block));
}

void free_point_block(float *points, int32_t count)
{
    if (!points || count <= 0)
        return;
    auto *p = reinterpret_cast<unsigned char *>(points);
    pool_free(static_cast<size_t>(count) * 12 + BLOCK_ALIGNMENT, p - p[-1]);
}
