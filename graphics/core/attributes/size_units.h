/*
 * size_units.h - sizes written with units: a number followed by a unit
 * word ("2 pixels", "0.5 sru", "1 world"), read into a value and a unit
 * code and written back as text.
 *
 * Line and edge weights, marker sizes and the hidden-line weight option
 * take such sizes. A size set from a bare number has unit SIZE_UNIT_NONE;
 * what the bare number means depends on the attribute (a weight in
 * pixels, a marker size in steps of 0.03 sru).
 *
 * Relies on the option scanners (scan_float, scan_name), format_message
 * and core_formatter; parses need no lock.
 */
#pragma once

#include <cstdint>

/* Unit codes and the names sizes are shown with. Code 7 is not used and
 * shows as the empty name. */
#define TT_SIZE_UNITS(X)                                  \
    X(SIZE_UNIT_NONE, 0, "???")        /* a bare number */ \
    X(SIZE_UNIT_OBJECT, 1, "oru")      /* object relative */ \
    X(SIZE_UNIT_SUBSCREEN, 2, "sru")   /* subscreen relative */ \
    X(SIZE_UNIT_WINDOW, 3, "wru")      /* window relative */ \
    X(SIZE_UNIT_PIXELS, 4, "pixels")                     \
    X(SIZE_UNIT_POINTS, 5, "points")                     \
    X(SIZE_UNIT_PERCENT, 6, "%")                         \
    X(SIZE_UNIT_WORLD, 8, "wsu")       /* world space */

#define TT_DEFINE_SIZE_UNIT(name, code, text) constexpr uint8_t name = code;
TT_SIZE_UNITS(TT_DEFINE_SIZE_UNIT)
#undef TT_DEFINE_SIZE_UNIT

/* The messages of the size parser (formats for format_message). */
#define TT_SIZE_MESSAGES(X)                                                            \
    X(MSG_SIZE_CANT_SCAN, "Can't scan '%s' - %s")                                     \
    X(MSG_SIZE_TRAILING_TEXT, "'%s' is not a reasonable units specifier for '%s'")    \
    X(MSG_SIZE_UNKNOWN_UNITS, "'%n' is not a reasonable units specifier for '%s'")

#define TT_DEFINE_SIZE_MESSAGE(name, text) inline constexpr char name[] = text;
TT_SIZE_MESSAGES(TT_DEFINE_SIZE_MESSAGE)
#undef TT_DEFINE_SIZE_MESSAGE

/* A size: its value and unit code (SIZE_UNIT_NONE for a bare number). */
struct tt_size_value {
    float value;
    uint8_t unit;
};

/* The name a unit code is shown with ("???" for SIZE_UNIT_NONE, "" for an
 * unused code). A static text. */
const char *size_unit_name(int32_t unit);

/* Reads "number unit" from `text`: leading blanks, a number (scan_float),
 * one unit word ("oru", "sru", "wru", "wsu" or "world", "pixels",
 * "pixel", "pxl", "px", "points", "point", "pts", "pt"; folded), and
 * nothing after it but blanks. A bare number is not accepted.
 * Answers null with *result filled on success; otherwise the message
 * (MSG_SIZE_...) formatted with `option_name` into the calling thread's
 * format buffer, and *result untouched. A null text is read as empty. A
 * negative value is accepted here; the callers refuse it. */
const char *parse_size_with_units(tt_size_value *result, const char *text, const char *option_name);

/* Writes a size as text: the value with "%f" (core_formatter), then, for
 * a unit other than SIZE_UNIT_NONE, a blank and the unit's name. Writes
 * into [out, end) without a terminator; answers the position after the
 * text, or null when it does not fit. */
char *write_size_with_units(char *out, char *end, const tt_size_value &size);

/* write_size_with_units into a caller's result buffer, bounded by the "c
 * string length" system option, and terminated. Answers the terminator's
 * position; when the text does not fit the buffer holds the empty text
 * and the answer is the buffer itself. */
char *format_size_with_units(const tt_size_value &size, char *buffer);
