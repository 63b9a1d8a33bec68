// Fuzz target: the rendering-options reader of the scene binding. The
// input is a rendering-options text as the core shows one; the record is
// filled from it (HTK_Rendering_Options::parse_options) and the option
// texts it would send are made for an old and a new graphics system.
// Every text must end in a status, never a crash or an unbounded
// allocation. Colour names go to the core's colour evaluation, with the
// core's error reports off.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/binding/rendering_options_handler.h"
#include "tolvar.h"

namespace {

void quiet(int32_t, int32_t, int32_t, int32_t, char const *const *, int32_t, char const *const *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    static bool started = false;
    if (!started) {
        TC_Define_Error_Handler(quiet);
        started = true;
    }
    if (size > (1u << 16))
        return 0;
    std::string const text(reinterpret_cast<char const *>(data), size);
    HTK_Rendering_Options record;
    char const *message = nullptr;
    record.parse_options(text.c_str(), &message);
    for (int version : {700, 1502}) {
        std::vector<std::string> texts;
        record.option_texts(version, &texts, &message);
    }
    return 0;
}
