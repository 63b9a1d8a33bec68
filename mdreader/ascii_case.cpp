/*
 * ascii_case.cpp - the ASCII case-blind compare of entry names and
 * extensions. The locale plays no part: only A-Z fold to a-z.
 */
#include "mdreader/ascii_case.h"

namespace mdreader {

bool equal_ignoring_ascii_case(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (a_len != b_len)
        return false;
    for (size_t i = 0; i < a_len; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace mdreader
