/*
 * format.h - the core's bounded formatter and the result strings of the
 * Show_ entry points.
 *
 * core_formatter writes into a caller's range and never past its end; it
 * needs no locale and allocates nothing. Its directives suit the core's
 * data: counted names quoted with back-quotes when they hold special
 * characters, segment pathnames, keys in hexadecimal, and a float printer
 * of at most six significant digits whose every step is a 32-bit float.
 *
 *   %%            a percent sign
 *   %d %D         32-bit integer (address of)            signed decimal
 *   %f %F         float / double (address of)            float printing
 *   %.Nf %.NF     as above, precision digit N (0..9)
 *   %n            counted text (address of)              the characters
 *   %N            counted text (address of)              as a name, quoted when needed
 *   %qn           counted text (address of)              as %N, a colon counting as a quote
 *   %qs           terminated string                      quoted when needed
 *   %s            terminated string                      the characters
 *   %S            terminated string                      in double quotes, \ before " and \
 *   %X            32-bit integer (address of)            upper-case hexadecimal
 *   %k            32-bit integer (address of)            "@" and hexadecimal (a key)
 *   %o            32-bit integer (address of)            "0" and six octal digits of the low 16 bits
 *   %x            32-bit integer (address of)            "0x" and four hex digits of the low 16 bits
 *   %p            segment                                its pathname
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* Formats `format` with `argument` (the one argument every directive of
 * the format uses) into [out, end). Answers the position after the output,
 * or null when it does not fit or a directive is unknown. Writes no
 * terminator. */
char *core_formatter(char *out, char *end, const char *format, const void *argument);

/* Formats a message with up to two integer and two pointer arguments into
 * `buffer` (which must hold FORMAT_BUFFER_SIZE characters), or into the
 * calling thread's format buffer when `buffer` is null; answers the text.
 * %d, %o, %x take integer1 then integer2; the other directives take
 * pointer1 then pointer2 as they are. A directive that does not fit
 * becomes "?"; an unknown directive (or %N) answers null. */
const char *format_message(char *buffer, const char *format, int32_t integer1, int32_t integer2,
                           const void *pointer1, const void *pointer2);

/* Hands a result text to a caller. field_length -1: at most "c string
 * length" - 1 characters and a terminator. Otherwise a fixed field of
 * field_length characters: the text cut to the field, then, when room is
 * left, a terminator and blanks up to the field's end. Answers the
 * position after what was written. */
char *copy_result_string(char *destination, const char *source, int32_t length, int32_t field_length);

/* Copies 16-bit text, at most "c string length" - 1 characters, and ends
 * it with a 16-bit zero. Answers the position after the terminator. */
char16_t *copy_result_wide_string(const char16_t *source, int32_t length, char16_t *destination);

/* Converts count 16-bit characters into a text encoding (1 8-bit; 2 to 4
 * multi-byte; 5 16-bit big-endian; 6 16-bit native) at `destination`,
 * bounded by "c string length" bytes with the terminator. */
void copy_result_encoded(int32_t count, int32_t encoding, void *destination, const char16_t *source);

/* core_formatter bounded by "c string length" - 1, then a terminator;
 * answers the terminator's position, or null when the text does not fit
 * (the destination then holds an empty string). */
char *format_result(char *destination, const char *format, const void *argument);

/* Whether a counted name must be written in back-quotes to read back as
 * the same name; with colon_allowed false a colon counts as a quote. */
bool needs_quotes(const tt_counted_text *name, bool colon_allowed);
/* Whether a terminated string must be quoted (anything beyond lower-case
 * letters, digits, # $ + - . _ and single blanks). */
bool needs_quotes_c(const char *text);

/* Writes a counted name as %N does (quoted and back-quotes doubled when
 * needs_quotes says so) into [out, end); null when it does not fit. */
char *format_name(char *out, char *end, const tt_counted_text *name, bool colon_allowed);

/* Writes the pathname of a segment into [out, end) as %p does; null when
 * it does not fit. The segment module supplies the segment's name and
 * streaming flag through segment_pathname_parts. */
char *format_segment_pathname(char *out, char *end, const tt_object_header *segment);

/* The parts of a segment that its pathname needs: its name (length 0 for a
 * segment without one) and whether it is a streaming segment. Defined by
 * the segment module; until segments exist every segment prints as its
 * key. */
struct tt_segment_path_parts {
    tt_counted_text name;
    bool streaming;
};
/* The name and streaming flag of `segment`; an empty name and false for
 * null or an object that is no segment. */
tt_segment_path_parts segment_pathname_parts(const tt_object_header *segment);
