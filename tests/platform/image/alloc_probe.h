// Measures heap use while a piece of code runs, so that tests can show that
// a hostile input is refused without a large allocation.
//
// It relies on the sanitizer runtime's allocation hooks; in a build without
// it Available() is false and the probe records nothing.
#pragma once

#include <cstddef>

namespace test_support {

class AllocationProbe {
public:
    /* True when allocations can be observed in this build. */
    static bool Available();

    /* Starts recording; only one probe may be active at a time. */
    AllocationProbe();
    /* Stops recording. */
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe &) = delete;
    AllocationProbe &operator=(const AllocationProbe &) = delete;

    /* The largest single block allocated while recording. */
    size_t LargestBlock() const;
    /* How far the bytes in use rose above their level at the start. */
    size_t PeakGrowth() const;
};

} // namespace test_support
