// Allocation probe over the sanitizer runtime's malloc hooks.
#include "alloc_probe.h"

#include <atomic>
#include <cstdint>

extern "C" {
// Weak references resolve to null when no sanitizer runtime is linked, instead of breaking the
// link; install() tests them before use.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *))
    __attribute__((weak));
size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
}

namespace test_support {

namespace {

std::atomic<bool> g_active{false};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_peak{0};
size_t g_baseline = 0;

void on_malloc(const volatile void *, size_t size)
{
    if (!g_active.load(std::memory_order_relaxed))
        return;
    size_t largest = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads largest with the current value, so the loop ends once this size is
    // stored or another thread has recorded one at least as large.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
    size_t now = __sanitizer_get_current_allocated_bytes();
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void on_free(const volatile void *) {}

bool install()
{
    if (!__sanitizer_install_malloc_and_free_hooks || !__sanitizer_get_current_allocated_bytes)
        return false;
    return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}

} // namespace

bool AllocationProbe::Available()
{
    // The static runs install() on the first call alone, so the hooks are registered once however
    // many probes are made.
    static const bool installed = install();
    return installed;
}

AllocationProbe::AllocationProbe()
{
    if (!Available())
        return;
    // The figures are reset before g_active is set, so the hook starts from this probe's baseline
    // and not from an earlier probe's peak.
    g_largest = 0;
    g_baseline = __sanitizer_get_current_allocated_bytes();
    g_peak = g_baseline;
    g_active = true;
}

AllocationProbe::~AllocationProbe()
{
    g_active = false;
}

size_t AllocationProbe::LargestBlock() const
{
    return g_largest.load();
}

size_t AllocationProbe::PeakGrowth() const
{
    size_t peak = g_peak.load();
    return peak > g_baseline ? peak - g_baseline : 0;
}

} // namespace test_support
