/*
 * utf.cpp - UTF-8 / UTF-16 / UTF-32 conversions, file names through
 * 16-bit text, and text made printable.
 *
 * The UTF-8 decoder follows the "maximal subpart" practice: a lead byte whose
 * continuation is missing or out of range yields one U+FFFD for the bytes
 * consumed so far, and decoding resumes at the offending byte.
 */
#include "platform/base/utf.h"

#include <cstdio>

namespace platform {

namespace {

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && !is_surrogate(cp); }

/* A file name's byte b that is not UTF-8 travels in 16-bit text as the
 * unpaired low surrogate kNameByteBase + b (name_to_utf16). */
constexpr char16_t kNameByteBase = 0xDC00;

} // namespace

char32_t decode_utf8(std::string_view s, size_t &pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        ++pos; // continuation byte or invalid lead
        return kReplacementChar;
    }
    size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return kReplacementChar;
        }
        unsigned char b = byte(i);
        unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            pos = i; // resume at the byte that broke the sequence
            return kReplacementChar;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void append_utf8(std::string &out, char32_t cp)
{
    if (!is_scalar(cp))
        cp = kReplacementChar;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_utf16(std::u16string &out, char32_t cp)
{
    if (!is_scalar(cp))
        cp = kReplacementChar;
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

namespace {

/* Decodes one code point of UTF-16 at pos; unpaired surrogates give U+FFFD. */
char32_t decode_utf16(std::u16string_view s, size_t &pos)
{
    char16_t u = s[pos++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[pos] - 0xDC00);
            ++pos;
            return cp;
        }
        return kReplacementChar;
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
        return kReplacementChar;
    return u;
}

} // namespace

std::u16string utf8_to_utf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();)
        append_utf16(out, decode_utf8(s, pos));
    return out;
}

std::string utf16_to_utf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size() * 3);
    for (size_t pos = 0; pos < s.size();)
        append_utf8(out, decode_utf16(s, pos));
    return out;
}

std::u32string utf8_to_utf32(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();)
        out.push_back(decode_utf8(s, pos));
    return out;
}

std::string utf32_to_utf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size() * 4);
    for (char32_t cp : s)
        append_utf8(out, cp);
    return out;
}

std::u32string utf16_to_utf32(std::u16string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();)
        out.push_back(decode_utf16(s, pos));
    return out;
}

std::u16string utf32_to_utf16(std::u32string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char32_t cp : s)
        append_utf16(out, cp);
    return out;
}

bool is_valid_utf8(std::string_view s)
{
    for (size_t pos = 0; pos < s.size();) {
        size_t before = pos;
        char32_t cp = decode_utf8(s, pos);
        if (cp == kReplacementChar) {
            // A genuine U+FFFD is EF BF BD; anything else decoding to it was ill-formed.
            if (pos - before != 3 || static_cast<unsigned char>(s[before]) != 0xEF)
                return false;
        }
    }
    return true;
}

std::u16string name_to_utf16(std::string_view name)
{
    std::u16string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        size_t const start = pos;
        char32_t const c = decode_utf8(name, pos);
        if (c == kReplacementChar && name.substr(start, pos - start) != "\xEF\xBF\xBD") {
            // A stray byte is always 0x80 or above: ASCII is well-formed.
            for (size_t i = start; i < pos; ++i)
                out.push_back(static_cast<char16_t>(kNameByteBase + static_cast<unsigned char>(name[i])));
        } else {
            append_utf16(out, c);
        }
    }
    return out;
}

std::string name_from_utf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t pos = 0; pos < text.size();) {
        char16_t const u = text[pos];
        // A low surrogate that no high one comes before stands for a byte.
        if (u >= kNameByteBase + 0x80 && u <= kNameByteBase + 0xFF) {
            out.push_back(static_cast<char>(u - kNameByteBase));
            ++pos;
            continue;
        }
        append_utf8(out, decode_utf16(text, pos));
    }
    return out;
}

namespace {

/* Characters printed escaped although they are well-formed: the C1
 * controls, the format characters (general category Cf), the characters
 * that are ignored where they are not understood and so show nothing
 * (default ignorable), and the line and paragraph separators. Ranges of
 * code points, in order. */
constexpr char32_t kEscapedRanges[][2] = {
    {0x0080, 0x009F},   // C1 controls
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x0600, 0x0605},   // Arabic number signs
    {0x061C, 0x061C},   // Arabic letter mark
    {0x06DD, 0x06DD},   // Arabic end of ayah
    {0x070F, 0x070F},   // Syriac abbreviation mark
    {0x0890, 0x0891},   // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},   // Arabic disputed end of ayah
    {0x115F, 0x1160},   // Hangul fillers
    {0x17B4, 0x17B5},   // Khmer inherent vowels
    {0x180B, 0x180F},   // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},   // zero-width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x2028, 0x202E},   // line and paragraph separators; bidirectional embeddings and overrides
    {0x2060, 0x206F},   // word joiner, invisible operators, bidirectional isolates, deprecated format characters
    {0x3164, 0x3164},   // Hangul filler
    {0xFE00, 0xFE0F},   // variation selectors
    {0xFEFF, 0xFEFF},   // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},   // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},   // unassigned specials and interlinear annotation
    {0x110BD, 0x110BD}, // Kaithi number sign
    {0x110CD, 0x110CD}, // Kaithi number sign above
    {0x13430, 0x1343F}, // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3}, // shorthand format controls
    {0x1D173, 0x1D17A}, // musical symbol format controls
    {0xE0000, 0xE0FFF}, // tags and variation selectors supplement
};

bool printed_escaped(char32_t c)
{
    for (auto const &range : kEscapedRanges) {
        if (c < range[0])
            return false;
        if (c <= range[1])
            return true;
    }
    return false;
}

} // namespace

std::string printable_text(std::string_view text, size_t most)
{
    auto hex = [](std::string &out, const char *prefix, unsigned value, int digits) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
        out += buffer;
    };
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t shown = 0; pos < text.size(); ++shown) {
        if (shown == most) {
            out += "...";
            break;
        }
        size_t const start = pos;
        char32_t const c = decode_utf8(text, pos);
        std::string_view const bytes = text.substr(start, pos - start);
        if (c == kReplacementChar && bytes != "\xEF\xBF\xBD") {
            // Bytes that are not UTF-8, each as its value.
            for (char b : bytes)
                hex(out, "\\x", static_cast<unsigned char>(b), 2);
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            hex(out, "\\x", static_cast<unsigned>(c), 2);
        } else if (printed_escaped(c)) {
            if (c > 0xFFFF)
                hex(out, "\\U", static_cast<unsigned>(c), 8);
            else
                hex(out, "\\u", static_cast<unsigned>(c), 4);
        } else {
            out += bytes;
        }
    }
    return out;
}

} // namespace platform
