// Fuzz target: the spaced-text marker reading of the "KRDrawSpacedText"
// draw callback ("<KRTS=" width ">" three digits) over arbitrary texts.
// The input is taken as 16-bit character codes, low byte first (an odd
// last byte is dropped), as a text item hands them to the callback; texts
// longer than the callback searches are included. Checks that nothing is
// read outside the characters (ASan) and that a reading keeps within the
// text: the characters drawn are at most those after the shortest marker.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/manager/draw_callbacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Texts past the limit are all treated alike; a little beyond it is
    // enough to cover them.
    size_t const count = std::min(size / 2, static_cast<size_t>(draw_callbacks::kSpacedTextLimit) + 64);
    std::vector<uint16_t> characters(count);
    for (size_t i = 0; i < count; ++i)
        characters[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    auto const marker = draw_callbacks::read_spaced_text_marker(characters.data(), static_cast<int32_t>(count));
    using Kind = draw_callbacks::SpacedTextMarker::Kind;
    if (marker.kind == Kind::Spaced) {
        // "<KRTS=" ">" and the three digits take ten characters at least.
        if (marker.drawn < 1 || static_cast<size_t>(marker.drawn) + 10 > count)
            std::abort();
    } else if (marker.drawn != 0) {
        std::abort();
    }
    if (count > static_cast<size_t>(draw_callbacks::kSpacedTextLimit) && marker.kind != Kind::None)
        std::abort();
    return 0;
}
