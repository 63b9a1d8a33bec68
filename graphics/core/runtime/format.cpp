/*
 * format.cpp - the core's bounded formatter, message formatting and result
 * strings (see format.h for the directives).
 *
 * Every write is checked against the end of the caller's range; a
 * directive that does not fit makes the whole call fail, and callers put
 * "?" in its place or cut the answer. Float printing keeps every step in
 * 32-bit floats, so that the digits are the same on every machine (the
 * build forbids fused multiply-adds).
 */
#include "runtime/format.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
// The room a float must find before any of it is written, not the longest text it can produce: a
// minus sign, six integer digits, a point and ten decimals make 18 characters. That is why
// put_float still checks its later puts.
constexpr int FLOAT_ROOM = 13;
constexpr int HEX_ROOM = 9;
// The longest 32-bit decimal, -2147483648, has exactly 11 characters.
constexpr int DECIMAL_ROOM = 11;
constexpr int MAX_FRACTION_DIGITS = 10;

/* 10^-(N+1) for precision digits N = 0..9. */
constexpr float ROUNDING_STEP[10] = {1e-1f, 1e-2f, 1e-3f, 1e-4f, 1e-5f, 1e-6f, 1e-7f, 1e-8f, 1e-9f, 1e-10f};

/* The bound of an answer of the calling thread (system_options.h). */
int32_t c_string_length() { return result_string_length(); }

/* A writer over [out, end): every put checks the room. */
struct cursor {
    // Next position to write. It must never pass end, because the block put below casts end - out
    // to an unsigned size and a negative distance would look like huge room.
    char *out;
    char *end;
    bool put(char c)
    {
        if (out >= end)
            return false;
        *out++ = c;
        return true;
    }
    // Writes all n characters or none, so a failed call leaves out where it was.
    bool put(const char *s, size_t n)
    {
        if (static_cast<size_t>(end - out) < n)
            return false;
        if (n == 0)
            return true; // an empty counted name may carry no text pointer
        std::memcpy(out, s, n);
        out += n;
        return true;
    }
    ptrdiff_t room() const { return end - out; }
};

// Upper-case letters are not in the set, so a name such as Abc counts as needing quotes and prints
// as `Abc`.
bool is_plain_name_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '$' || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

// Unlike the other writers, this one answers a lack of room itself: with fewer than DECIMAL_ROOM
// characters left it writes "?" and succeeds, even for a short number like 5. It fails only when
// not even the "?" fits.
bool put_decimal(cursor &c, int32_t value)
{
    if (c.room() < DECIMAL_ROOM)
        return c.put('?');
    char digits[12];
    int n = 0;
    // Widened to 64 bits so that negating -2147483648 does not overflow.
    int64_t v = value;
    bool negative = v < 0;
    if (negative)
        v = -v;
    do {
        // Digits come out lowest first and are written back in reverse below; the do loop makes
        // zero print as one digit.
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        c.put('-');
    while (n)
        c.put(digits[--n]);
    return true;
}

// Writes upper-case digits without leading zeros: 0x1F gives 1F and zero gives 0. Room for
// HEX_ROOM characters is demanded even when the value is shorter, so the puts below cannot fail
// and their results are ignored.
bool put_hex(cursor &c, uint32_t value)
{
    if (c.room() < HEX_ROOM)
        return false;
    char digits[8];
    int n = 0;
    do {
        digits[n++] = HEX_DIGITS[value & 0xF];
        value >>= 4;
    } while (value);
    while (n)
        c.put(digits[--n]);
    return true;
}

// Repeated multiplication by 0.1f leaves small errors, so a quotient can land just outside 0 to 9;
// without the clamp a 10 would print as the character after '9'.
int clamp_digit(int d) { return d < 0 ? 0 : (d > 9 ? 9 : d); }

/* Float printing: at most six significant digits (or a fixed number of
 * decimals with a precision digit), an exponent from 1e6 up and, without a
 * precision digit, below 0.01. */
bool put_float(cursor &c, float x, int precision)
{
    if (c.room() < FLOAT_ROOM)
        return false;
    // b is the rounding step: half of it is added to x before any digit is taken, and decimals
    // stop once the remainder is no larger than it. Without a precision digit it is set further
    // down, from the size of the number.
    float b = precision >= 0 ? ROUNDING_STEP[precision] : 0.0f;
    if (!(std::fabs(x) >= 1e-30f))
        x = 0.0f;  // tiny values (and anything that is not a number) print as zero
    else if (std::fabs(x) > 1e30f)
        x = x < 0 ? -1e30f : 1e30f;
    if (x < 0) {
        c.put('-');
        x = -x;
    }
    // Scales x to one leading digit and counts the steps: 1500000 becomes 1.5 with e = 6 and
    // prints as 1.5e+6, while 0.005 becomes 5 with e = -3 and prints as 5e-3.
    int e = 0;
    if (x >= 1000000.0f) {
        while (x >= 10.0f) {
            x *= 0.1f;
            ++e;
        }
    } else if (x < 0.01f && x > 0 && precision < 0) {
        while (x < 1.0f) {
            x *= 10.0f;
            --e;
        }
    }
    // Finds the power of ten of the leading digit, starting from 100000 because x is below a
    // million here. For zero no power is small enough, so the break is what ends the loop.
    float p = 100000.0f;
    while (p > x) {
        p *= 0.1f;
        if (p < 1e-30f)
            break;
    }
    // Five places below the leading digit, which gives six significant digits. For 3.14159, p is 1
    // and b is 0.00001, so the decimals stop after 14159.
    if (precision < 0)
        b = p * 0.00001f;
    x += b * 0.5f;
    float ten_p = 10.0f * p;
    // Adding half a step may have carried into a new leading digit: 0.9999999 has p = 0.1 but
    // becomes slightly more than 1, so printing must start at the ones place to give 1.
    float place = x >= ten_p ? ten_p : p;
    // The limit is 0.99 rather than 1 because the ones place, reached through multiplications by
    // 0.1f, may be slightly below 1.
    if (place < 0.99f) {
        if (!c.put('0'))
            return false;
    } else {
        while (place >= 0.99f) {
            int d = clamp_digit(static_cast<int>(x / place));
            if (!c.put(static_cast<char>('0' + d)))
                return false;
            x -= static_cast<float>(d) * place;
            place *= 0.1f;
        }
    }
    // With a precision digit the point and at least one decimal are always written. Precision 2
    // has the step 0.001: 2.5 becomes 2.5005, writes the 5, and stops because 0.0005 is left,
    // giving 2.5 without trailing zeros. Without a precision digit a whole number gets no point.
    if (precision >= 0 || x > b) {
        if (!c.put('.'))
            return false;
        place = 0.1f;
        int written = 0;
        do {
            int d = clamp_digit(static_cast<int>(x / place));
            if (!c.put(static_cast<char>('0' + d)))
                return false;
            x -= static_cast<float>(d) * place;
            place *= 0.1f;
        } while (x > b && ++written < MAX_FRACTION_DIGITS);
    }
    if (e != 0) {
        int magnitude = e < 0 ? -e : e;
        if (!c.put('e') || !c.put(e < 0 ? '-' : '+'))
            return false;
        // Two digits are enough for the exponent, since x was limited to between 1e-30 and 1e30
        // above.
        if (magnitude >= 10 && !c.put(static_cast<char>('0' + magnitude / 10 % 10)))
            return false;
        if (!c.put(static_cast<char>('0' + magnitude % 10)))
            return false;
    }
    return true;
}

/* Characters between back-quotes, inner back-quotes doubled. */
bool put_back_quoted(cursor &c, const char *s, size_t n)
{
    if (!c.put('`'))
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '`' && !c.put('`'))
            return false;
        if (!c.put(s[i]))
            return false;
    }
    return c.put('`');
}

// An empty name succeeds and writes nothing, whereas a null name fails. The room check covers only
// the bare characters; the quoted form is longer and is checked character by character as it is
// written.
bool put_name(cursor &c, const tt_counted_text *name, bool colon_allowed)
{
    if (!name)
        return false;
    size_t n = name->length > 0 && name->text ? static_cast<size_t>(name->length) : 0;
    if (c.room() < static_cast<ptrdiff_t>(n))
        return false;
    if (needs_quotes(name, colon_allowed))
        return put_back_quoted(c, name->text, n);
    return c.put(name->text, n);
}

// Puts a backslash before each double quote and backslash, so a"b becomes "a\"b".
bool put_double_quoted(cursor &c, const char *s)
{
    if (!c.put('"'))
        return false;
    for (; *s; ++s) {
        if ((*s == '"' || *s == '\\') && !c.put('\\'))
            return false;
        if (!c.put(*s))
            return false;
    }
    return c.put('"');
}

/* Segments of the chain from `segment` up: the depth below the root. */
int depth_below_root(const tt_object_header *segment)
{
    // The root itself, a null pointer and an object that is not a segment all give 0; a direct
    // child of the root gives 1.
    int depth = 0;
    for (const tt_object_header *s = segment; s && s->type == TYPE_SEGMENT; s = s->owner) {
        if (!s->owner || s->owner->type != TYPE_SEGMENT)
            break;  // s is the root
        ++depth;
    }
    return depth;
}


} // namespace

/* Until the segment module supplies the parts, a segment has no name and is
 * not streaming, so its pathname shows its key. */
__attribute__((weak)) tt_segment_path_parts segment_pathname_parts(const tt_object_header *)
{
    return tt_segment_path_parts{{nullptr, 0}, false};
}

// Tells whether a name must be put between back-quotes to be written. Plain characters and single
// spaces may stand bare, and a part already enclosed in matching quote marks may hold anything.
// Two spaces in a row, another character outside such a part, or a part left open at the end call
// for quotes. A null or empty name does not.
bool needs_quotes(const tt_counted_text *name, bool colon_allowed)
{
    if (!name || name->length <= 0 || !name->text)
        return false;
    const auto *s = reinterpret_cast<const unsigned char *>(name->text);
    int32_t n = name->length;
    // The quote mark of the part being scanned, or 0 outside one. Only the same mark closes it, so
    // 'a"b' is one complete part.
    unsigned char open = 0;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char ch = s[i];
        if (open) {
            if (ch == open) {
                if (i + 1 < n && s[i + 1] == open)
                    ++i;  // a doubled quote stands for itself
                else
                    open = 0;
            }
            continue;
        }
        if (is_plain_name_char(ch))
            continue;
        if (ch == ' ') {
            if (i + 1 < n && s[i + 1] == ' ')
                return true;
            continue;
        }
        if (ch == ':' && colon_allowed)
            continue;
        if (ch == '"' || ch == '\'' || ch == '`' || ch == ':') {
            open = ch;
            continue;
        }
        return true;
    }
    return open != 0;
}

// Stricter than needs_quotes: quote marks and colons always call for quoting here, even when they
// are paired.
bool needs_quotes_c(const char *text)
{
    if (!text)
        return false;
    for (const auto *s = reinterpret_cast<const unsigned char *>(text); *s; ++s) {
        if (is_plain_name_char(*s))
            continue;
        // s[1] is at worst the terminating zero, so a single space at the end is accepted.
        if (*s == ' ' && s[1] != ' ')
            continue;
        return true;
    }
    return false;
}

// Returns the position after the last character, without writing a terminator, or null when the
// name is null or does not fit. After a failure part of a quoted name may already be in the range.
char *format_name(char *out, char *end, const tt_counted_text *name, bool colon_allowed)
{
    cursor c{out, end};
    return put_name(c, name, colon_allowed) ? c.out : nullptr;
}

// Writes one "/" and a name for each segment below the root, or "@" and the key in hexadecimal for
// a segment without a name. A child a of the root holding an unnamed segment with key 0x1F gives
// /a/@1F, and the root alone gives "/". No terminator is written.
char *format_segment_pathname(char *out, char *end, const tt_object_header *segment)
{
    if (!segment || segment->type != TYPE_SEGMENT)
        return nullptr;
    // A streaming segment prints as the outermost segment of the unbroken
    // chain of streaming segments above it.
    if (segment_pathname_parts(segment).streaming) {
        while (segment->owner && segment->owner->type == TYPE_SEGMENT &&
               segment_pathname_parts(segment->owner).streaming)
            segment = segment->owner;
    }
    cursor c{out, end};
    int depth = depth_below_root(segment);
    if (depth == 0)
        return c.put('/') ? c.out : nullptr;
    // Every level needs at least two characters, which also bounds the walk.
    if (c.room() < 2 * static_cast<ptrdiff_t>(depth))
        return nullptr;
    // The chain is taken once, from the segment up, and written from the
    // top: a walk up from the segment for every level would make a deep
    // segment's pathname cost the square of its depth.
    std::vector<const tt_object_header *> chain(static_cast<size_t>(depth));
    const tt_object_header *up = segment;
    for (int level = 0; level < depth; ++level, up = up->owner)
        chain[static_cast<size_t>(level)] = up;
    // The chain holds the segment itself at index 0 and the root's child at depth - 1, so counting
    // down writes from the top. The root is not in it; the leading "/" stands for it.
    for (int level = depth - 1; level >= 0; --level) {
        const tt_object_header *s = chain[static_cast<size_t>(level)];
        tt_segment_path_parts parts = segment_pathname_parts(s);
        if (!c.put('/'))
            return nullptr;
        if (parts.name.length > 0) {
            if (!put_name(c, &parts.name, true))
                return nullptr;
        } else if (!c.put('@') || !put_hex(c, static_cast<uint32_t>(s->key))) {
            return nullptr;
        }
    }
    return c.out;
}

// Expands the format into [out, end) and returns the position after the last character. It writes
// no terminator, so callers keep a place for one beyond end. Every directive reads the same
// argument, so a format with two directives shows one value twice. On failure it returns null, and
// the text written so far remains in the range.
char *core_formatter(char *out, char *end, const char *format, const void *argument)
{
    if (!out || !end || !format)
        return nullptr;
    cursor c{out, end};
    const char *f = format;
    while (*f) {
        if (*f != '%') {
            if (!c.put(*f++))
                return nullptr;
            continue;
        }
        ++f;
        char directive = *f;
        if (directive == '\0')
            return nullptr;
        ++f;
        bool ok = true;
        switch (directive) {
        case '%':
            ok = c.put('%');
            break;
        case 'd':
        case 'D':
            ok = argument && put_decimal(c, *static_cast<const int32_t *>(argument));
            break;
        case 'f':
            ok = argument && put_float(c, *static_cast<const float *>(argument), -1);
            break;
        case 'F':
            ok = argument && put_float(c, static_cast<float>(*static_cast<const double *>(argument)), -1);
            break;
        case '.': {
            // The digit is tested first, so f[1] is read only when f[0] is not the terminator. The
            // check also keeps precision within the ten entries of ROUNDING_STEP.
            if (f[0] < '0' || f[0] > '9' || (f[1] != 'f' && f[1] != 'F'))
                return nullptr;
            int precision = f[0] - '0';
            bool is_double = f[1] == 'F';
            f += 2;
            if (!argument)
                return nullptr;
            float x = is_double ? static_cast<float>(*static_cast<const double *>(argument))
                                : *static_cast<const float *>(argument);
            ok = put_float(c, x, precision);
            break;
        }
        case 'n': {
            const auto *text = static_cast<const tt_counted_text *>(argument);
            if (!text)
                return nullptr;
            size_t n = text->length > 0 && text->text ? static_cast<size_t>(text->length) : 0;
            ok = c.put(text->text, n);
            break;
        }
        case 'N':
            ok = put_name(c, static_cast<const tt_counted_text *>(argument), true);
            break;
        case 'q': {
            char kind = *f;
            if (kind == '\0')
                break;  // "%q" at the end writes nothing
            ++f;
            if (kind == 'n') {
                ok = put_name(c, static_cast<const tt_counted_text *>(argument), false);
            } else if (kind == 's') {
                const char *s = static_cast<const char *>(argument);
                // For strings a null argument writes nothing and still succeeds, here and in %s
                // and %S; the number and name directives fail on null.
                if (s)
                    ok = needs_quotes_c(s) ? put_back_quoted(c, s, std::strlen(s)) : c.put(s, std::strlen(s));
            }
            break;
        }
        case 's': {
            const char *s = static_cast<const char *>(argument);
            if (s)
                ok = c.put(s, std::strlen(s));
            break;
        }
        case 'S': {
            const char *s = static_cast<const char *>(argument);
            if (s)
                ok = put_double_quoted(c, s);
            break;
        }
        case 'X':
            ok = argument && put_hex(c, *static_cast<const uint32_t *>(argument));
            break;
        case 'k':
            // put_hex checks for HEX_ROOM again after the "@" is out, so this directive needs ten
            // free characters in all.
            ok = argument && c.room() >= HEX_ROOM && c.put('@') &&
                 put_hex(c, *static_cast<const uint32_t *>(argument));
            break;
        case 'o': {
            if (!argument || c.room() < 7)
                return nullptr;
            // Only the low 16 bits are shown, always as a zero and six octal digits: 0xFFFF gives
            // 0177777. The first shift of 15 leaves a single bit for the top digit. Room for all
            // seven was checked above, so the puts go unchecked.
            uint32_t v = *static_cast<const uint32_t *>(argument) & 0xFFFF;
            c.put('0');
            for (int shift = 15; shift >= 0; shift -= 3)
                c.put(static_cast<char>('0' + ((v >> shift) & 7)));
            break;
        }
        case 'x': {
            if (!argument || c.room() < 6)
                return nullptr;
            uint32_t v = *static_cast<const uint32_t *>(argument) & 0xFFFF;
            c.put('0');
            c.put('x');
            // Four digits with leading zeros, unlike %X: 31 gives 0x001F.
            for (int shift = 12; shift >= 0; shift -= 4)
                c.put(HEX_DIGITS[(v >> shift) & 0xF]);
            break;
        }
        case 'p': {
            char *after = format_segment_pathname(c.out, c.end, static_cast<const tt_object_header *>(argument));
            if (!after)
                return nullptr;
            // The pathname was written through a cursor of its own, so this one has to be moved
            // past it.
            c.out = after;
            break;
        }
        default:
            return nullptr;
        }
        if (!ok)
            return nullptr;
    }
    return c.out;
}

// Integers and pointers are counted separately: "%d %s %d" takes integer1, pointer1 and integer2.
// Text that is too long is cut and terminated, and a directive that fails shows as "?". A
// malformed or unknown directive returns null instead, leaving the area without a terminator. With
// a null buffer the answer lives in storage of the calling thread, and that thread's next such
// call overwrites it.
const char *format_message(char *buffer, const char *format, int32_t integer1, int32_t integer2,
                           const void *pointer1, const void *pointer2)
{
    thread_local char t_fallback[FORMAT_BUFFER_SIZE];
    // The caller's buffer holds FORMAT_BUFFER_SIZE characters, so the text
    // is built in place; without one it goes to the thread's buffer.
    char *area = buffer;
    if (!area) {
        tt_thread_context *context = current_context();
        area = context ? context->format_buffer : t_fallback;
    }
    if (!format) {
        area[0] = '\0';
        return area;
    }
    char *out = area;
    // Keeps the last character of the area for the terminator.
    char *end = area + FORMAT_BUFFER_SIZE - 1;
    int integers_used = 0;
    int pointers_used = 0;
    const char *f = format;
    while (*f && out < end) {
        if (*f != '%') {
            *out++ = *f++;
            continue;
        }
        // The directive with its ".N" or "q" prefix.
        char directive[5] = {'%', 0, 0, 0, 0};
        ++f;
        if (*f == '%') {
            *out++ = '%';
            ++f;
            continue;
        }
        int n = 1;
        if (*f == '.') {
            if (f[1] == '\0' || f[2] == '\0')
                return nullptr;
            directive[n++] = *f++;
            directive[n++] = *f++;
        } else if (*f == 'q') {
            directive[n++] = *f++;
        }
        char kind = *f;
        if (kind == '\0')
            return nullptr;
        directive[n++] = *f++;
        const void *argument;
        // Both %qn and %qs take their argument from the pointers, whatever letter follows the q.
        if (directive[1] == 'q')
            kind = 'q';
        switch (kind) {
        case 'd':
        case 'o':
        case 'x':
            // More directives than arguments reuse the last argument.
            argument = integers_used++ == 0 ? &integer1 : &integer2;
            break;
        case 'D':
        case 'f':
        case 'F':
        case 'k':
        case 'n':
        case 'p':
        case 's':
        case 'S':
        case 'X':
        case 'q':
            argument = pointers_used++ == 0 ? pointer1 : pointer2;
            break;
        default:
            return nullptr;  // unknown directive, %N included
        }
        // A precision digit on anything but a float fails the whole message, where
        // core_formatter's refusal alone would only have shown as "?".
        if (directive[1] == '.' && kind != 'f' && kind != 'F')
            return nullptr;
        // The single directive is run as a format of its own. If it fails, out has not moved, so
        // the "?" overwrites whatever it had begun to write; the loop condition guarantees that
        // one character fits.
        char *after = core_formatter(out, end, directive, argument);
        if (after)
            out = after;
        else
            *out++ = '?';
    }
    *out = '\0';
    return area;
}

// A field_length of -1 asks for a terminated string cut to the thread's bound, and the result
// points past the terminator. A field_length of 0 or more asks for a fixed field, and the result
// points past the field, so that fields can be filled one after another. Other negative values
// write nothing.
char *copy_result_string(char *destination, const char *source, int32_t length, int32_t field_length)
{
    if (!destination)
        return nullptr;
    if (length < 0 || !source)
        length = 0;
    if (field_length == -1) {
        int32_t n = length < c_string_length() - 1 ? length : c_string_length() - 1;
        std::memcpy(destination, source ? source : "", static_cast<size_t>(n));
        destination[n] = '\0';
        return destination + n + 1;
    }
    if (field_length < 0)
        return destination;
    int32_t n = length < field_length ? length : field_length;
    std::memcpy(destination, source ? source : "", static_cast<size_t>(n));
    // A short text gets a terminator and then blanks: abc in a field of 6 is a, b, c, zero and two
    // blanks. A text that fills the field has no terminator.
    if (n < field_length) {
        destination[n] = '\0';
        std::memset(destination + n + 1, ' ', static_cast<size_t>(field_length - n - 1));
    }
    return destination + field_length;
}

// The bound counts 16-bit units here, not bytes, so the destination needs twice as many bytes as
// for a char answer.
char16_t *copy_result_wide_string(const char16_t *source, int32_t length, char16_t *destination)
{
    if (!destination)
        return nullptr;
    if (length < 0 || !source)
        length = 0;
    int32_t n = length < c_string_length() - 1 ? length : c_string_length() - 1;
    for (int32_t i = 0; i < n; ++i)
        destination[i] = source[i];
    destination[n] = 0;
    return destination + n + 1;
}

// Here the bound counts bytes in every encoding, terminator included. A null source or negative
// count gives an empty string, and an encoding outside 1 to 6 leaves the destination untouched.
void copy_result_encoded(int32_t count, int32_t encoding, void *destination, const char16_t *source)
{
    constexpr int32_t ENCODING_8BIT = 1;
    constexpr int32_t ENCODING_MULTIBYTE_FIRST = 2;
    constexpr int32_t ENCODING_MULTIBYTE_LAST = 4;
    constexpr int32_t ENCODING_16BIT_BIG_ENDIAN = 5;
    constexpr int32_t ENCODING_16BIT_NATIVE = 6;
    if (!destination)
        return;
    if (count < 0 || !source)
        count = 0;
    int64_t c = c_string_length();
    auto *out = static_cast<unsigned char *>(destination);
    if (encoding == ENCODING_8BIT) {
        int64_t n = count < c - 1 ? count : c - 1;
        for (int64_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(source[i] & 0xFF);
        out[n] = 0;
    } else if (encoding >= ENCODING_MULTIBYTE_FIRST && encoding <= ENCODING_MULTIBYTE_LAST) {
        int64_t written = 0;
        for (int32_t i = 0; i < count; ++i) {
            char16_t ch = source[i];
            int64_t bytes = ch >= 256 ? 2 : 1;
            // Both bytes of a character and the terminator must fit, so a two-byte character is
            // never split at the cut.
            if (written + bytes + 1 > c)
                break;
            if (ch >= 256)
                out[written++] = static_cast<unsigned char>(ch >> 8);
            out[written++] = static_cast<unsigned char>(ch & 0xFF);
        }
        out[written] = 0;
    } else if (encoding == ENCODING_16BIT_BIG_ENDIAN || encoding == ENCODING_16BIT_NATIVE) {
        // The terminator takes two bytes here: a bound of 256 leaves (256 - 2) / 2 = 127
        // characters, which with the terminator fill 256 bytes.
        int64_t limit = (c - 2) / 2;
        int64_t n = count < limit ? count : limit;
        for (int64_t i = 0; i < n; ++i) {
            char16_t ch = source[i];
            if (encoding == ENCODING_16BIT_BIG_ENDIAN) {
                out[2 * i] = static_cast<unsigned char>(ch >> 8);
                out[2 * i + 1] = static_cast<unsigned char>(ch & 0xFF);
            } else {
                std::memcpy(out + 2 * i, &ch, sizeof ch);
            }
        }
        out[2 * n] = 0;
        out[2 * n + 1] = 0;
    }
}

// All or nothing, unlike format_message: when the text does not fit or a directive fails, the
// destination becomes an empty string and the answer is null. On success the result points at the
// terminator, not past it as in the copy functions, so more text can be appended there.
char *format_result(char *destination, const char *format, const void *argument)
{
    if (!destination)
        return nullptr;
    char *end = destination + (c_string_length() - 1);
    char *after = core_formatter(destination, end, format, argument);
    if (!after) {
        destination[0] = '\0';
        return nullptr;
    }
    *after = '\0';
    return after;
}
