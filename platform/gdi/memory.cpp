/*
 * memory.cpp - movable memory blocks: owned buffers behind handles of the
 * GDI object table, locked to reach their bytes. A block is freed only
 * when unlocked, so a pointer from global_lock stays valid until the
 * matching unlock.
 */
#include <new>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

Handle global_alloc(uint32_t flags, size_t size)
{
    if (size == 0 || size > kMaxMemoryBlock || (flags & ~uint32_t(kMemMoveable | kMemZeroInit)) != 0)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto m = std::make_shared<MemoryBlock>();
    try {
        m->data.assign(size, 0); // always zeroed: no stale bytes reach a caller
    } catch (const std::bad_alloc &) {
        return fail(kErrorNotEnoughMemory, kNullHandle);
    }
    return objects().insert(m);
}

void *global_lock(Handle block)
{
    Lock lock(layer_mutex());
    auto m = get_as<MemoryBlock>(block, ObjectKind::MemoryBlock);
    if (!m)
        return fail(kErrorInvalidHandle, static_cast<void *>(nullptr));
    ++m->locks;
    return m->data.data();
}

bool global_unlock(Handle block)
{
    Lock lock(layer_mutex());
    auto m = get_as<MemoryBlock>(block, ObjectKind::MemoryBlock);
    if (!m || m->locks == 0)
        return fail(kErrorInvalidParameter, false);
    --m->locks;
    return m->locks > 0;
}

bool global_free(Handle block)
{
    Lock lock(layer_mutex());
    auto m = get_as<MemoryBlock>(block, ObjectKind::MemoryBlock);
    if (!m || m->locks != 0)
        return fail(kErrorInvalidParameter, false);
    objects().remove(block);
    return true;
}

size_t global_size(Handle block)
{
    Lock lock(layer_mutex());
    auto m = get_as<MemoryBlock>(block, ObjectKind::MemoryBlock);
    return m ? m->data.size() : 0;
}

} // namespace platform::gdi
