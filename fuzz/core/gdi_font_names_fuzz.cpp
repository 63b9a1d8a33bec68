// Fuzz target: GDI font names. The input is split by the name grammar;
// a name it accepts has a face of 1 to 31 characters without a hyphen
// and only known word bits, and building a request name from the face and
// splitting that again gives the same face and the words asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/gdi_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    tt_gdi_font_name name;
    const bool accepted = parse_gdi_font_name(input.data(), input.size(), &name);
    if (!accepted)
        return 0;
    const size_t face = std::strlen(name.face);
    if (face == 0 || face > static_cast<size_t>(GDI_FACE_NAME_LIMIT) || std::strchr(name.face, '-'))
        std::abort();
    constexpr uint32_t all = GDI_WORD_GDI | GDI_WORD_VECTOR | GDI_WORD_RASTER | GDI_WORD_ITALIC |
                             GDI_WORD_UNDERLINE | GDI_WORD_STRIKEOUT | GDI_WORD_BOLD;
    if (name.words & ~all)
        std::abort();
    const bool italic = name.words & GDI_WORD_ITALIC, bold = name.words & GDI_WORD_BOLD;
    const std::string request = gdi_font_request_name(name.face, italic, bold);
    tt_gdi_font_name again;
    if (!parse_gdi_font_name(request.data(), request.size(), &again) || std::strcmp(again.face, name.face) != 0 ||
        !again.hyphen)
        std::abort();
    const uint32_t expected =
        GDI_WORD_GDI | GDI_WORD_VECTOR | (italic ? GDI_WORD_ITALIC : 0) | (bold ? GDI_WORD_BOLD : 0);
    if (again.words != expected)
        std::abort();
    return 0;
}
