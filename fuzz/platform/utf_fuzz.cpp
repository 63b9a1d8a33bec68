// Fuzz target: UTF-8 and UTF-16 decoding of arbitrary bytes. Checks that
// conversion never fails and that what it produces is well-formed and
// round-trips, that a file's name comes back from 16-bit text as its very
// bytes, and that a name made printable holds no control byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string narrow(reinterpret_cast<const char *>(data), size);
    std::u16string wide = platform::utf8_to_utf16(narrow);
    std::string back = platform::utf16_to_utf8(wide);
    if (!platform::is_valid_utf8(back))
        std::abort();
    if (platform::utf16_to_utf8(platform::utf8_to_utf16(back)) != back)
        std::abort();
    if (platform::is_valid_utf8(narrow) && back != narrow)
        std::abort();

    // A file's name crosses 16-bit text with its bytes, and prints with no
    // byte a terminal acts on.
    if (platform::name_from_utf16(platform::name_to_utf16(narrow)) != narrow)
        std::abort();
    for (unsigned char b : platform::printable_text(narrow))
        if (b < 0x20 || b == 0x7F)
            std::abort();

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    std::string from_units = platform::utf16_to_utf8(units);
    if (!platform::is_valid_utf8(from_units))
        std::abort();
    return 0;
}
