/*
 * heap_release.h - replacing how the memory pool gives heap blocks back.
 *
 * The partner of set_heap_request (memory_pool.h), for tests: with the
 * pair a test can make the heap hand a freed block out again, as a heap
 * without quarantine does, so that a new system record lands at the
 * address of the one before it. Kept apart from memory_pool.h, which most
 * of the core includes, since only the pool and such tests need it.
 */
#pragma once

/* Gives a block of the heap request back. */
using tt_heap_release = void (*)(void *memory);

/* Replaces what heap_free does with a block; null restores free. Answers
 * the routine that was in force. Like the heap request, it outlives a
 * reset of the system. */
tt_heap_release set_heap_release(tt_heap_release release);
