// Fuzz target of the Hershey font reader and the built-in font's
// composition (tools/stroked_font): the input is read as a ".jhf" text;
// the glyphs read, repeated to fill every set, are composed into glyph
// data, which must then walk as well-formed glyph records to its end:
// a code, five metric bytes, polylines of 1 to 127 points and an end
// byte. A damaged record must end in a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hershey_glyphs.h"

namespace {

void check_glyph_data(const std::vector<uint8_t> &data)
{
    if (data.size() < 4 || data[0] != 3 || data[1] != hershey::EM_HEIGHT)
        std::abort();
    size_t at = 4;
    int previous = -1;
    while (at < data.size()) {
        if (data.size() - at < 7)
            std::abort();
        const int code = (data[at] << 8) | data[at + 1];
        if (code <= previous)
            std::abort();
        previous = code;
        at += 7;
        for (;;) {
            if (at >= data.size())
                std::abort();
            const auto c = static_cast<int8_t>(data[at++]);
            if (c == 0)
                break;
            if (c < 0 || data.size() - at < 2 * static_cast<size_t>(c))
                std::abort();
            at += 2 * static_cast<size_t>(c);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<hershey::glyph> glyphs;
    std::string error;
    const bool read = hershey::read_glyphs(reinterpret_cast<const char *>(data), size, glyphs, error);
    if (!read && error.empty())
        std::abort();
    if (glyphs.empty())
        return 0;
    hershey::sources sources;
    for (size_t i = 0; i < hershey::SET_RECORDS; ++i) {
        const hershey::glyph &g = glyphs[i % glyphs.size()];
        sources.roman.push_back(g);
        sources.greek.push_back(g);
        sources.math.push_back(g);
        sources.symbolic.push_back(g);
    }
    std::vector<uint8_t> font;
    if (hershey::build_builtin_font(sources, font, error))
        check_glyph_data(font);
    else if (error.empty())
        std::abort();
    return 0;
}
