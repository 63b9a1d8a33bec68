// Fuzz target: glyph programs from documents. The input is validated as a
// program, defined as a glyph, shown back and searched for. Checks
// that validation never reads past the input (the input is copied into a
// buffer of its exact size) and that a valid program round-trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_runs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // A fresh system now and then, so that definitions do not pile up.
    if (g_runs++ % 256 == 0) {
        TC_Reset_System();
        TC_Open_Segment("/fuzz");
    }
    std::vector<char> program(data, data + size);
    const auto length = static_cast<int32_t>(size);
    uint32_t flags = 0;
    float radius = 0.0f;
    const bool valid = validate_glyph_program(program.data(), length, &flags, &radius);
    TC_Define_Glyph("fuzzed", length, program.data());
    int32_t shown = -1;
    TC_Show_Glyph_Size("fuzzed", &shown);
    if (valid) {
        if (shown != length || (flags & ~0x2Fu) != 0 || !(radius == radius))
            std::abort();
        std::vector<char> back(static_cast<size_t>(length) + 1);
        TC_Show_Glyph("fuzzed", back.data());
        if (std::memcmp(back.data(), program.data(), size) != 0)
            std::abort();
    }
    char name[64];
    TC_Begin_Glyph_Search();
    while (TC_Find_Glyph(name) == -1) {
    }
    TC_End_Glyph_Search();
    return 0;
}
