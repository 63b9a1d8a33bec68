/*
 * utf.h - conversions between UTF-8, UTF-16 and UTF-32.
 *
 * Narrow text at the system's edges is UTF-8 and 16-bit text is UTF-16
 * (char16_t). Every conversion is exact: an ill-formed sequence (a stray
 * continuation byte, an overlong or truncated UTF-8 sequence, a surrogate
 * encoded in UTF-8, a code point above U+10FFFF, an unpaired UTF-16
 * surrogate) becomes one U+FFFD per maximal ill-formed subpart, and nothing
 * is cut short.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t kReplacementChar = 0xFFFD;

std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);
std::u32string utf8_to_utf32(std::string_view s);
std::string utf32_to_utf8(std::u32string_view s);
std::u32string utf16_to_utf32(std::u16string_view s);
std::u16string utf32_to_utf16(std::u32string_view s);

/* Appends the UTF-8 form of code point cp (U+FFFD for invalid ones). */
void append_utf8(std::string &out, char32_t cp);
/* Appends the UTF-16 form of code point cp (U+FFFD for invalid ones). */
void append_utf16(std::u16string &out, char32_t cp);

/* Decodes one code point from s at pos and advances pos; ill-formed input
 * answers U+FFFD and advances past the maximal ill-formed subpart. pos must
 * be below s.size(). */
char32_t decode_utf8(std::string_view s, size_t &pos);

/* True when s is well-formed UTF-8. */
bool is_valid_utf8(std::string_view s);

/* Text from a file, or a file's name, made fit to print on a terminal or
 * in a window: control characters (C0, DEL and C1) become "\xHH" or
 * "\uHHHH", bytes that are not UTF-8 "\xHH"; after `most` characters the
 * rest becomes "...". Text already made so comes back unchanged (without a
 * limit), so a line may be made fit again by whoever prints it. */
std::string printable_text(std::string_view text, size_t most = SIZE_MAX);

} // namespace platform
