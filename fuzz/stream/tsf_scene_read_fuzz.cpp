// Fuzz target: reading a whole TSF file into the scene. The input is the
// file; HTK_Read_Stream_File reads it through a scene-bound toolkit into a
// scratch segment of a graphics core that lives for the whole run, and the
// scratch segment is deleted after each input. Every damaged input must
// end in a status, never a crash, a leak or an unbounded allocation, and
// the core's open-segment stack must be as deep after the read as before
// it (the process aborts otherwise). The reader runs with the caps a
// service reading untrusted files would set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"
#include "memory_toolkit.h"
#include "tolvar.h"
#include "fuzz/scene_counts.h"

namespace {

constexpr uint64_t kInflatedCap = uint64_t(64) << 20;
constexpr size_t kIndexTableCap = size_t(32) << 20;

using Input_Toolkit = Memory_Toolkit<HStreamFileToolkit>;

// The core's error reports are expected on damaged input: kept quiet.
void quiet(int32_t, int32_t, int32_t, int32_t, char const *const *, int32_t, char const *const *) {}

using fuzz_support::open_segments;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    static bool started = false;
    if (!started) {
        TC_Define_Error_Handler(quiet);
        started = true;
    }
    if (size > (1u << 20))
        return 0;
    TC_Open_Segment("/fuzz scratch");
    int32_t depth = open_segments();
    {
        Input_Toolkit tk(data, size);
        tk.SetInflatedLimit(kInflatedCap);
        tk.SetIndexTableLimit(kIndexTableCap);
        tk.SetBufferLimit(size % 3 == 0 ? 32768 : static_cast<int>(1 + size % 97));
        HTK_Read_Stream_File("input.tsf", &tk);
    }
    if (open_segments() != depth) {
        std::fprintf(stderr, "open-segment depth %d after the read, %d before; input of %zu bytes:",
                     static_cast<int>(open_segments()), static_cast<int>(depth), size);
        for (size_t i = 0; i < size && i < 256; ++i)
            std::fprintf(stderr, " %02x", data[i]);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    TC_Close_Segment();
    TC_Delete_Segment("/fuzz scratch");
    return 0;
}
