/*
 * work_memory.h - working memory that derived-data builders keep between
 * calls.
 *
 * A builder that makes large scratch arrays on every call (triangle strips,
 * the face triangulator) spends more on fresh heap memory than on its work:
 * the first touch of a fresh page costs tens of microseconds. Such a
 * builder keeps its arrays per thread instead, as blocks of the world's
 * pool, so that a later build on the same thread reuses them.
 *
 * The blocks are ordinary pool blocks, so every memory figure of the pool
 * counts them. They go back:
 *   - when relinquish_memory runs (the explicit memory purge, and the
 *     retry of a refused heap request), for every thread whose builder is
 *     not inside a build at that moment;
 *   - when the thread ends;
 *   - at a reset of the system, with the pool they came from (a thread's
 *     blocks of an earlier system record are forgotten, never freed).
 *
 * A build holds its owner's blocks through a work_memory_scope for its
 * whole length. A scope of an owner that the same thread already holds (a
 * builder re-entered through a callback) gets blocks of its own, freed when
 * it ends, so the outer build's arrays are never handed out twice.
 */
#pragma once

#include <cstddef>
#include <cstdint>

/* The builders that keep working memory; each keeps up to
 * WORK_BLOCKS_PER_OWNER blocks per thread. */
enum tt_work_owner : int {
    WORK_TRIANGLE_STRIPS = 0,
    WORK_FACE_TRIANGULATOR = 1,
    WORK_OWNER_COUNT = 2,
};
constexpr int WORK_BLOCKS_PER_OWNER = 12;

struct tt_work_set;

/* Holds the calling thread's kept blocks of one owner for the length of a
 * build. Needs the system record (_TOLVAR) to exist. */
class work_memory_scope {
public:
    explicit work_memory_scope(tt_work_owner owner);
    ~work_memory_scope();
    work_memory_scope(const work_memory_scope &) = delete;
    work_memory_scope &operator=(const work_memory_scope &) = delete;

    /* At least `bytes` bytes (8-byte aligned) as block `index`
     * (0 .. WORK_BLOCKS_PER_OWNER - 1) of the owner. The contents are what
     * an earlier build left there, or unspecified when the block was made
     * or grown by this call (a grown block does not keep its old
     * contents). The memory stays valid until the scope ends or the same
     * index is asked for with a larger size. Never null for bytes > 0;
     * null for 0 bytes or an index out of range. */
    void *block(int index, size_t bytes);

    /* block() for `count` elements of T; null when the byte count would
     * overflow. */
    template <typename T>
    T *array(int index, size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            return nullptr;
        return static_cast<T *>(block(index, count * sizeof(T)));
    }

private:
    tt_work_set *set_;   // the thread's kept set, or this scope's own when nested
    bool own_;           // true when set_ is this scope's own (nested scope)
};

/* Gives back every kept block of every thread whose owner is not inside a
 * build now (relinquish_memory calls it). Safe from any thread, also from
 * inside a refused allocation. */
void release_work_memory();

/* Bytes of pool memory kept by all threads' builders between builds
 * (blocks of the current system record; the blocks of a build running now
 * are not counted), for reports and tests. */
uint64_t kept_work_memory_bytes();
