/*
 * options_scan.cpp - the value and name scanners of option strings.
 *
 * Each scanner works on a cursor into NUL-terminated text, stores its value
 * and moves the cursor on success, and answers a fixed message while
 * leaving the cursor alone on failure. Numbers are read without the C
 * library, so that the process locale never changes what a string means.
 */
#include <cmath>
#include <cstring>

#include "runtime/memory_pool.h"
#include "database/options.h"

namespace {

const char *skip_blanks(const char *p)
{
    while (*p == ' ')
        ++p;
    return p;
}

bool is_name_terminator(unsigned c)
{
    switch (c) {
    case '\0':
    case '\n':
    case '!':
    case '(':
    case ')':
    case '*':
    case ',':
    case '/':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

bool is_quote(unsigned c) { return c == '"' || c == '\'' || c == '`'; }

/* Characters allowed outside quotes in a name. */
bool is_legal_name_char(unsigned c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    switch (c) {
    case ' ':
    case '#':
    case '$':
    case '%':
    case '&':
    case '+':
    case '-':
    case '.':
    case ':':
    case '[':
    case '\\':
    case ']':
    case '_':
        return true;
    default:
        break;
    }
    return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7;
}

int hex_digit(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool at_end(const char *p, const char *end) { return end && p >= end; }

/* Lower-case form of an ASCII letter, for the words of booleans. */
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool spells(const char *p, const char *word)
{
    for (; *word; ++p, ++word)
        if (lower(*p) != *word)
            return false;
    return true;
}

/* The integer scanners, with an optional end bound. */
const char *scan_integer_bounded(const char *end, const char **cursor, int32_t *output)
{
    const char *p = skip_blanks(*cursor);
    bool negative = false;
    if (!at_end(p, end) && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    if (!at_end(p, end) && *p == '0' && !at_end(p + 1, end) && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        int digits = 0;
        while (!at_end(p, end) && hex_digit(static_cast<unsigned char>(*p)) >= 0) {
            // Digits accumulate in 32 bits without an overflow check, as
            // designed: large constants wrap.
            value = value * 16 + static_cast<uint32_t>(hex_digit(static_cast<unsigned char>(*p)));
            ++p;
            ++digits;
        }
        if (digits == 0)
            return MSG_BAD_HEX;
    } else if (!at_end(p, end) && *p == '0') {
        ++p;
        while (!at_end(p, end) && *p >= '0' && *p <= '9') {
            if (*p == '8' || *p == '9')
                return MSG_BAD_OCTAL;
            value = value * 8 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
    } else {
        int digits = 0;
        while (!at_end(p, end) && *p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0)
            return MSG_INTEGER_MISSING;
    }
    if (negative)
        value = 0u - value;
    *output = static_cast<int32_t>(value);
    while (!at_end(p, end) && *p == ' ')
        ++p;
    *cursor = p;
    return nullptr;
}

/* 10 (or 0.1) to a non-negative power by repeated squaring. */
long double power_of_ten(int exponent, bool negative)
{
    long double base = negative ? 0.1L : 10.0L;
    long double result = 1.0L;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

/* The character classes of a name work on codes: a byte counts as
 * unsigned, and a wide code past ASCII is never a terminator or a quote. */
unsigned code_of(char c) { return static_cast<unsigned char>(c); }
unsigned code_of(char16_t c) { return c; }

template <typename Char>
bool ends_name(Char c)
{
    unsigned code = code_of(c);
    return code < 128 && is_name_terminator(code);
}

template <typename Char>
bool opens_quote(Char c)
{
    unsigned code = code_of(c);
    return code < 128 && is_quote(code);
}

/* First pass of a name scan from `start`, past the leading blanks: finds
 * where the token ends and where its kept part ends (one past the last
 * character that is not a trailing unquoted blank), and checks that every
 * quote closes. A "..." ends the token only after its first character. */
template <typename Char>
const char *measure_name(const Char *start, const Char **token_end, const Char **kept_end)
{
    const Char *p = start;
    const Char *last_kept = start;
    bool any = false;
    while (!ends_name(*p)) {
        if (any && p[0] == '.' && p[1] == '.' && p[2] == '.')
            break;
        if (opens_quote(*p)) {
            Char q = *p++;
            for (;;) {
                if (*p == 0)
                    return MSG_UNBALANCED_QUOTES;
                if (*p == q) {
                    if (p[1] == q) {
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                ++p;
            }
            last_kept = p;
        } else {
            if (*p != ' ')
                last_kept = p + 1;
            ++p;
        }
        any = true;
    }
    *token_end = p;
    *kept_end = last_kept;
    return nullptr;
}

/* Copies the quoted part that opens at `s` to `copy` from `*length` on, a
 * doubled quote standing for one, and answers the character after the
 * closing quote (the first pass has made sure there is one). */
template <typename Char>
const Char *copy_quoted(const Char *s, Char *copy, int32_t *length)
{
    Char q = *s++;
    for (;;) {
        if (*s == q) {
            if (s[1] != q)
                return s + 1;
            copy[(*length)++] = q;
            s += 2;
            continue;
        }
        copy[(*length)++] = *s++;
    }
}

} // namespace

const char *scan_boolean(int32_t *output, const char **cursor)
{
    const char *p = skip_blanks(*cursor);
    int32_t value;
    switch (*p) {
    case '0':
        value = 0;
        ++p;
        break;
    case '1':
        value = -1;
        ++p;
        break;
    case 'f':
    case 'F':
        value = 0;
        ++p;
        if (spells(p, "alse"))
            p += 4;
        break;
    case 'n':
    case 'N':
        value = 0;
        ++p;
        if (lower(*p) == 'o')
            ++p;
        break;
    case 't':
    case 'T':
        value = -1;
        ++p;
        if (spells(p, "rue"))
            p += 3;
        break;
    case 'y':
    case 'Y':
        value = -1;
        ++p;
        if (spells(p, "es"))
            p += 2;
        break;
    case 'o':
    case 'O':
        if (lower(p[1]) == 'n') {
            value = -1;
            p += 2;
        } else if (lower(p[1]) == 'f' && lower(p[2]) == 'f') {
            value = 0;
            p += 3;
        } else {
            return MSG_BAD_BOOLEAN;
        }
        break;
    default:
        return MSG_BAD_BOOLEAN;
    }
    *output = value;
    *cursor = skip_blanks(p);
    return nullptr;
}

const char *scan_float(const char **cursor, const char *end, float *output)
{
    constexpr int DIGIT_LIMIT = 30;
    const char *p = *cursor;
    while (!at_end(p, end) && *p == ' ')
        ++p;
    bool negative = false;
    if (!at_end(p, end) && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    long double value = 0.0L;
    int integer_digits = 0;
    // The digit balance follows the decimal order of the value: each
    // significant integer digit raises it, each leading zero of a fraction
    // whose integer part is zero lowers it.
    int balance = 0;
    while (!at_end(p, end) && *p >= '0' && *p <= '9') {
        if (++integer_digits > DIGIT_LIMIT)
            return MSG_FLOAT_OVERFLOW;
        value = value * 10.0L + static_cast<long double>(*p - '0');
        if (value != 0.0L)
            ++balance;
        ++p;
    }
    int fraction_digits = 0;
    if (!at_end(p, end) && *p == '.') {
        ++p;
        const long double tenth = static_cast<long double>(0.1f);
        long double weight = tenth;
        bool leading = value == 0.0L;
        while (!at_end(p, end) && *p >= '0' && *p <= '9') {
            if (leading && *p == '0') {
                if (--balance < -DIGIT_LIMIT)
                    return MSG_FLOAT_UNDERFLOW;
            } else {
                leading = false;
            }
            value += static_cast<long double>(*p - '0') * weight;
            weight *= tenth;
            ++fraction_digits;
            ++p;
        }
    }
    if (integer_digits == 0 && fraction_digits == 0)
        return MSG_FLOAT_MISSING;
    if (negative)
        value = -value;
    if (!at_end(p, end) && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        while (!at_end(q, end) && *q == ' ')
            ++q;
        bool exponent_negative = false;
        if (!at_end(q, end) && (*q == '+' || *q == '-')) {
            exponent_negative = *q == '-';
            ++q;
        }
        int exponent = 0;
        int exponent_digits = 0;
        while (!at_end(q, end) && *q >= '0' && *q <= '9') {
            if (exponent <= 999)
                exponent = exponent * 10 + (*q - '0');
            ++exponent_digits;
            ++q;
        }
        if (exponent_digits == 0)
            return MSG_FLOAT_SYNTAX;
        if (exponent > 999)
            return exponent_negative ? MSG_FLOAT_UNDERFLOW : MSG_FLOAT_OVERFLOW;
        // One order more is let through when the value comes to no more
        // than 1e30: that is what the number writer clamps to and prints
        // as "1e+30", and a value it wrote must read back.
        if (!exponent_negative && balance + exponent > DIGIT_LIMIT + 1)
            return MSG_FLOAT_OVERFLOW;
        if (exponent_negative && balance - exponent < -DIGIT_LIMIT)
            return MSG_FLOAT_UNDERFLOW;
        value *= power_of_ten(exponent, exponent_negative);
        if (!exponent_negative && balance + exponent > DIGIT_LIMIT && std::fabs(static_cast<float>(value)) > 1e30f)
            return MSG_FLOAT_OVERFLOW;
        p = q;
    }
    *output = static_cast<float>(value);
    while (!at_end(p, end) && *p == ' ')
        ++p;
    *cursor = p;
    return nullptr;
}

const char *scan_integer(const char *end, const char **cursor, int32_t *output)
{
    return scan_integer_bounded(end, cursor, output);
}

const char *scan_integer_unbounded(const char **cursor, int32_t *output)
{
    return scan_integer_bounded(nullptr, cursor, output);
}

const char *scan_name(const char **cursor, tt_counted_text *output)
{
    const char *start = skip_blanks(*cursor);
    const char *token_end;
    const char *last_kept;
    if (const char *message = measure_name(start, &token_end, &last_kept))
        return message;
    if (last_kept == start) {
        *output = tt_counted_text{nullptr, 0};
        *cursor = token_end;
        return nullptr;
    }
    // Second pass: copy, folding unquoted letters and refusing characters
    // that need quotes. The copy is never longer than the token.
    size_t room = static_cast<size_t>(last_kept - start) + 1;
    char *copy = static_cast<char *>(pool_alloc(room));
    int32_t length = 0;
    for (const char *s = start; s < last_kept;) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (is_quote(c)) {
            s = copy_quoted(s, copy, &length);
            continue;
        }
        if (!is_legal_name_char(c)) {
            pool_free(room, copy);
            return MSG_ILLEGAL_CHARACTER;
        }
        copy[length++] = static_cast<char>(latin1_fold[c]);
        ++s;
    }
    copy[length] = '\0';
    if (length == 0) {
        // Only empty quoted parts: an empty name.
        pool_free(room, copy);
        *output = tt_counted_text{nullptr, 0};
    } else if (static_cast<size_t>(length) + 1 == room) {
        // Nothing was dropped (no quotes): the block already has the size
        // the counted text implies, and is freed by its length.
        *output = tt_counted_text{copy, length};
    } else {
        // Keep the block at the size the counted text implies, so that it
        // can be freed by its length.
        *output = make_counted_text(copy, length);
        pool_free(room, copy);
    }
    *cursor = token_end;
    return nullptr;
}

const char *scan_name_wide(const char16_t **cursor, tt_counted_wide_text *output)
{
    const char16_t *start = *cursor;
    while (*start == u' ')
        ++start;
    const char16_t *token_end;
    const char16_t *last_kept;
    if (const char *message = measure_name(start, &token_end, &last_kept))
        return message;
    size_t room = static_cast<size_t>(last_kept - start) + 1;
    char16_t *copy = room > 1 ? static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * room)) : nullptr;
    int32_t length = 0;
    for (const char16_t *s = start; s < last_kept;) {
        if (opens_quote(*s)) {
            s = copy_quoted(s, copy, &length);
            continue;
        }
        // Only Latin-1 characters are folded: the folding table knows no
        // other script, and folding the low byte of a wider code would
        // change the character.
        copy[length++] = fold_wide_char(*s++);
    }
    if (length == 0) {
        *output = tt_counted_wide_text{nullptr, 0};
    } else {
        *output = make_counted_wide_text(copy, length);
    }
    if (copy)
        pool_free(sizeof(char16_t) * room, copy);
    *cursor = token_end;
    return nullptr;
}
