/*
 * counting_allocator.h - the bytes in use and their peak, for the benchmarks
 * that report memory: included by exactly one file of a benchmark program,
 * it replaces the C allocator's entry points of that program.
 */
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

/* ---- bytes in use: every malloc of the process is counted ---------------
 * The benchmark replaces the C allocator's entry points with counting
 * forwarders to glibc's own, so that operator new, the libraries' own pools
 * and zlib's allocations are all seen. Built with the address sanitizer,
 * whose allocator owns those entry points, it counts through the
 * sanitizer's allocation hooks instead. */

namespace {

std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

void note_bytes(int64_t bytes)
{
    int64_t now = g_in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer runtime's allocation hooks and block sizes.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}

namespace {

void on_sanitizer_malloc(const volatile void *, size_t size) { note_bytes(static_cast<int64_t>(size)); }
void on_sanitizer_free(const volatile void *p)
{
    if (p != nullptr)
        note_bytes(-static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

[[maybe_unused]] bool const g_sanitizer_hooks = [] {
    __sanitizer_install_malloc_and_free_hooks(on_sanitizer_malloc, on_sanitizer_free);
    return true;
}();

} // namespace

#else

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

void note_allocated(void *p)
{
    if (p != nullptr)
        note_bytes(static_cast<int64_t>(malloc_usable_size(p)));
}

void note_freed(void *p)
{
    if (p != nullptr)
        g_in_use.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    note_allocated(p);
    return p;
}
void free(void *p)
{
    note_freed(p);
    __libc_free(p);
}
void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    note_allocated(p);
    return p;
}
void *realloc(void *old, size_t size)
{
    note_freed(old);
    void *p = __libc_realloc(old, size);
    // A failed realloc leaves the old block in place.
    note_allocated(p != nullptr || size == 0 ? p : old);
    return p;
}
void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    note_allocated(p);
    return p;
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *p = memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

#endif

namespace {

/* Every block of 1 MB or more is mapped fresh from the system and given
 * back when freed, as in a process opening its first document: without
 * this the allocator's adaptive threshold keeps freed blocks after the
 * first iteration and later iterations skip the page faults a real open
 * pays. */
[[maybe_unused]] bool const g_fresh_large_blocks = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    return true;
}();

} // namespace
