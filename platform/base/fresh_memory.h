/*
 * fresh_memory.h - making a freshly allocated large block resident before
 * it is filled.
 *
 * The first write to each page of fresh memory costs a page fault, and on a
 * virtual machine a fault is dear (tens of microseconds a 4 KB page): a
 * reader that fills a 16 MB array spends more time in faults than in
 * decoding. prepare_fresh_block asks the system to back the whole pages of
 * the block with large pages where it can and to make them resident in one
 * call, so that the fill runs without faults. It changes no byte of the
 * block and no ownership: the block is freed as it was allocated.
 */
#pragma once

#include <cstddef>

namespace platform {

/* Blocks smaller than this are left alone: their few faults cost less than
 * the system calls. */
constexpr size_t kFreshBlockMinimum = size_t{1} << 20;

/* Prepares the whole pages inside [block, block + bytes) for being written
 * in full soon: large-page advice for the 2 MB frames inside the block,
 * then the pages made resident and writable. Only for memory the caller is
 * about to fill entirely (every prepared page becomes resident); a null
 * block, a block below kFreshBlockMinimum, a system without these calls or
 * one that refuses them leaves the block as it is. Answers the bytes made
 * resident (0 when nothing was done). */
size_t prepare_fresh_block(void *block, size_t bytes);

/* Large-page advice alone, for a block that is kept and filled only in
 * part: asks for large pages under the whole 2 MB frames inside
 * [block, block + bytes) and makes nothing resident. Nothing changes where
 * the system gives no large pages. */
void advise_large_pages(void *block, size_t bytes);

} // namespace platform
