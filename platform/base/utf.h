/*
 * utf.h - conversions between UTF-8, UTF-16 and UTF-32.
 *
 * Narrow text at the system's edges is UTF-8 and 16-bit text is UTF-16
 * (char16_t). Every conversion is exact: an ill-formed sequence (a stray
 * continuation byte, an overlong or truncated UTF-8 sequence, a surrogate
 * encoded in UTF-8, a code point above U+10FFFF, an unpaired UTF-16
 * surrogate) becomes one U+FFFD per maximal ill-formed subpart, and nothing
 * is cut short. A file's name is bytes, not always UTF-8: name_to_utf16 and
 * name_from_utf16 carry it through 16-bit text without loss, and
 * printable_text is the one way a name (or any text from a file) is put
 * on a terminal or in a window.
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

/* A file's name, which on this system is any bytes, as 16-bit text and
 * back without loss: what is well-formed UTF-8 becomes its UTF-16, and
 * each byte that is not (0x80 to 0xFF, alone or in a broken sequence)
 * becomes the unpaired low surrogate U+DC80 to U+DCFF, which no
 * well-formed text holds. name_from_utf16 turns those back into the very
 * bytes, and answers every other unit as utf16_to_utf8 does (another
 * unpaired surrogate becomes U+FFFD). So name_from_utf16(name_to_utf16(n))
 * is n for every n, and a name that is UTF-8 converts as utf8_to_utf16
 * converts it. */
std::u16string name_to_utf16(std::string_view name);
std::string name_from_utf16(std::u16string_view text);

/* Text from a file, or a file's name, made fit to print on a terminal or
 * in a window, so that what is printed stands for one text only:
 * - "\" becomes "\\";
 * - control characters (C0 and DEL) and bytes that are not UTF-8 become
 *   "\xHH" (below 0x80 a control character, from 0x80 a stray byte);
 * - C1 controls, the format characters (bidirectional marks, embeddings,
 *   overrides and isolates, zero-width spaces and joiners, the byte order
 *   mark, tags and the rest of their kind), the other characters that show
 *   nothing (variation selectors, fillers) and the line and paragraph
 *   separators become "\uHHHH", or "\UHHHHHHHH" above U+FFFF;
 * - every other character stays as it is.
 * Each escape has its fixed length, and a backslash never stands alone, so
 * the text can be read back from what is printed: two different texts
 * never print the same. Escaping is done once, by whoever puts the text
 * into a line or a box; text made so and escaped again shows its
 * backslashes doubled. After `most` characters the rest becomes "...". */
std::string printable_text(std::string_view text, size_t most = SIZE_MAX);

} // namespace platform
