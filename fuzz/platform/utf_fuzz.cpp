// Fuzz target: UTF-8 and UTF-16 decoding of arbitrary bytes. Checks that
// conversion never fails and that what it produces is well-formed and
// round-trips.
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

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    std::string from_units = platform::utf16_to_utf8(units);
    if (!platform::is_valid_utf8(from_units))
        std::abort();
    return 0;
}
