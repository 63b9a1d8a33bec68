/*
 * layout_numbers.cpp - the numbers of the document layout's user options,
 * read with from_chars, which knows only the "C" form of a number.
 */
#include "platform/nevraview/layout_numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace nevraview {

namespace {

bool separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == ',' || c == '(' || c == ')';
}

} // namespace

int parse_layout_numbers(char const *text, size_t length, float *out, int count)
{
    if (!text || !out || count <= 0)
        return 0;
    char const *const zero = static_cast<char const *>(std::memchr(text, 0, length));
    char const *const end = zero ? zero : text + length;
    int n = 0;
    char const *p = text;
    while (n < count) {
        while (p < end && separator(*p))
            ++p;
        if (p >= end)
            break;
        // from_chars takes no leading plus sign; the layout may write one.
        char const *start = p;
        if (*start == '+' && start + 1 < end && *(start + 1) != '-')
            ++start;
        double value = 0;
        std::from_chars_result const r = std::from_chars(start, end, value);
        if (r.ec != std::errc() || (r.ptr < end && !separator(*r.ptr)) || !std::isfinite(value) ||
            std::fabs(value) > 3.4e38)
            break;
        out[n++] = static_cast<float>(value);
        p = r.ptr;
    }
    return n;
}

} // namespace nevraview
