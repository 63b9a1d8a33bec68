/*
 * document_texts.cpp - texts a viewer session reads from outside (see
 * document_texts.h).
 */
#include "platform/nevraview/document_texts.h"

#include <cstdlib>
#include <cstring>

namespace nevraview {
namespace {

constexpr int32_t kDefaultWidth = 800;
constexpr int32_t kDefaultHeight = 600;
// At this cap on both sides the picture has 16384 * 16384 = 268435456 pixels, a count that still
// fits an int32_t.
constexpr int32_t kLargestSide = 16384;

} // namespace

// The defaults are stored first, so each early return below leaves 800 x 600 and a half-valid text
// never changes just one side.
void picture_size(char const *text, int32_t *width, int32_t *height)
{
    *width = kDefaultWidth;
    *height = kDefaultHeight;
    if (!text || !*text)
        return;
    char *end = nullptr;
    // A number too large for long comes back as the type's limit, which the range check below
    // turns down.
    long const w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return;
    char const *rest = end + 1;
    long const h = std::strtol(rest, &end, 10);
    // strtol skips leading blanks and takes a sign, so the first character of each number is
    // checked too: " 800x600" and "800x+600" keep the defaults.
    if (end == rest || *end != '\0' || !(text[0] >= '0' && text[0] <= '9') || !(rest[0] >= '0' && rest[0] <= '9'))
        return;
    if (w < 1 || h < 1 || w > kLargestSide || h > kLargestSide)
        return;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
}

std::string picture_path(char const *env, std::string const &document)
{
    if (env && *env)
        return env;
    size_t const slash = document.rfind('/');
    std::string name = slash == std::string::npos ? document : document.substr(slash + 1);
    size_t const dot = name.rfind('.');
    // A dot in first place is part of the name: ".tsf" becomes ".tsf.png", while "a.b.tsf" loses
    // just its last extension and becomes "a.b.png".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // Reached when document is empty or ends in '/'.
    if (name.empty())
        name = "picture";
    return name + ".png";
}

int tsf_header_version(char const *bytes, size_t size)
{
    static char const kPrefix[] = "; TSF V";
    size_t const prefix = sizeof kPrefix - 1;
    // The size test comes before memcmp so that a short buffer is not read past its end; it asks
    // for the opcode, the prefix and at least one byte of number.
    if (!bytes || size < 1 + prefix + 1 || bytes[0] != ';' || std::memcmp(bytes + 1, kPrefix, prefix) != 0)
        return -1;
    int version = 0, digits = 0;
    // Dots are dropped, not scaled, so the decimals written count: "14.50" gives 1450, "14.5"
    // gives 145.
    for (size_t i = 1 + prefix; i < size && bytes[i] != ' '; ++i) {
        if (bytes[i] == '.')
            continue;
        if (bytes[i] < '0' || bytes[i] > '9' || ++digits > 8)
            return -1;
        version = version * 10 + (bytes[i] - '0');
    }
    return digits ? version : -1;
}

bool dialog_rectangle(char const *text, int32_t out[4])
{
    if (!text)
        return false;
    int32_t values[4];
    char const *p = text;
    for (int i = 0; i < 4; ++i) {
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        int digits = 0;
        int64_t value = 0;
        // Taking up to nine digits lets the check below see a number that is too long, while value
        // stays bounded for any input.
        while (*p >= '0' && *p <= '9' && digits < 9) {
            value = value * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 8)
            return false;
        values[i] = static_cast<int32_t>(negative ? -value : value);
        if (i < 3) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    // Equal edges pass, so an empty rectangle is accepted.
    if (*p != '\0' || values[2] < values[0] || values[3] < values[1])
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = values[i];
    return true;
}

std::string dialog_rectangle_text(int32_t const rect[4])
{
    return std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," + std::to_string(rect[2]) + "," +
           std::to_string(rect[3]);
}

bool profile_number(char const *text, uint32_t *out)
{
    if (!text || !*text)
        return false;
    unsigned base = 10;
    char const *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint64_t value = 0;
    int digits = 0;
    for (; *p; ++p, ++digits) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        // Checked after every digit, so value is at most 32 bits before the next multiplication
        // and cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    // Catches a bare "0x".
    if (digits == 0)
        return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

} // namespace nevraview
