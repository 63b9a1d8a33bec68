/*
 * msw_option_texts.cpp - the "output format" DC number and the printer
 * entry, read with a bound on every step.
 */
#include "msw/msw_option_texts.h"

namespace {

// Letters are decoded whatever the base and weeded out by the final comparison: 'a' becomes 10,
// which passes for base 16 but gives -1 for base 10.
int digit_value(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

std::string_view trimmed(std::string_view field)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    return field;
}

} // namespace

uint32_t msw_output_format_number(const char *text)
{
    if (!text)
        return 0;
    int base = 10;
    // text[1] is read only after text[0] proved to be '0', so an empty string is never read past
    // its terminator.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (!*text)
        return 0;
    uint64_t value = 0;
    for (; *text; ++text) {
        const int d = digit_value(*text, base);
        // Signs, blanks and trailing characters all end here, so " 12" and "12 " give 0.
        if (d < 0)
            return 0;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Testing after each digit keeps the 64-bit value from wrapping: the largest it can reach
        // is 0xFFFFFFFF * 16 + 15.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

bool msw_split_printer_entry(std::string_view entry, std::string fields[3])
{
    for (int i = 0; i < 3; ++i) {
        // The last field gets npos, so substr takes the whole remainder.
        const size_t comma = i < 2 ? entry.find(',') : std::string_view::npos;
        if (i < 2 && comma == std::string_view::npos)
            return false;
        const std::string_view field = trimmed(entry.substr(0, comma));
        if (field.empty())
            return false;
        fields[i] = std::string(field);
        if (i < 2)
            entry.remove_prefix(comma + 1);
    }
    return true;
}
