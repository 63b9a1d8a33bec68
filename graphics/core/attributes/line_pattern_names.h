/*
 * line_pattern_names.h - the names of line and edge patterns: the
 * decoration characters written around a pattern name, the synonyms of the
 * standard patterns, the standard names by numeric code, and the text form
 * of a decorated name.
 *
 * A line or edge pattern names a line style ("-.", "dashed", "center"...)
 * and may carry decorations: line-end characters before and after the
 * name ("(---)" has round ends) and a join character at the very end
 * ("---#"). Any regular repetition of a standard pattern ("-.-.-." or
 * ".-.-") stands for that pattern, and a single digit for the standard
 * pattern of that code. The line pattern, edge pattern and hidden-line
 * pattern options all normalise their text here, so that the draw side
 * finds the style by its exact name.
 *
 * Needs only the pool and trim_blanks (database/options.h); no lock, no
 * open segment.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/word_checks.h"

/* Decoration codes, summed into one word. The start codes come from the
 * first character after leading blanks, the second-start codes from the
 * character after it, the end codes from the last character (or the one
 * before a join character) and the join codes from the last character. */
#define TT_PATTERN_DECORATIONS(X)                                     \
    X(PATTERN_START_ROUND, 0x1, '(')      /* "(" or ")" first */      \
    X(PATTERN_START_SQUARE, 0x2, '[')     /* "[" or "]" first */      \
    X(PATTERN_START_POINTED, 0x4, '<')    /* "<" or ">" first */      \
    X(PATTERN_SECOND_ROUND, 0x10, '(')    /* "(" or ")" second */     \
    X(PATTERN_SECOND_SQUARE, 0x20, '[')   /* "[" or "]" second */     \
    X(PATTERN_SECOND_POINTED, 0x40, '<')  /* "<" or ">" second */     \
    X(PATTERN_SECOND_BAR, 0x80, '|')      /* "|" second */            \
    X(PATTERN_END_ROUND, 0x100, ')')      /* "(" or ")" last */       \
    X(PATTERN_END_SQUARE, 0x200, '|')     /* "[", "]" or "|" last */  \
    X(PATTERN_JOIN_ROUND, 0x1000, '@')    /* "@" last: round joins */ \
    X(PATTERN_JOIN_MITRE, 0x2000, '#')    /* "#" last: mitred joins */\
    X(PATTERN_JOIN_BEVEL, 0x4000, '^')    /* "^" last: bevelled joins */

#define TT_DEFINE_PATTERN_DECORATION(name, value, character) constexpr uint32_t name = value;
TT_PATTERN_DECORATIONS(TT_DEFINE_PATTERN_DECORATION)
#undef TT_DEFINE_PATTERN_DECORATION

namespace pattern_decoration_check {
#define TT_PATTERN_DECORATION_VALUE(name, value, character) value,
constexpr uint32_t values[] = {TT_PATTERN_DECORATIONS(TT_PATTERN_DECORATION_VALUE)};
#undef TT_PATTERN_DECORATION_VALUE
static_assert(sizeof values / sizeof values[0] == 12, "pattern decorations: update the users of the list");
static_assert(word_checks::single_distinct_bits(values), "each decoration is one bit with one name");
} // namespace pattern_decoration_check

constexpr uint32_t PATTERN_START_CODES = PATTERN_START_ROUND | PATTERN_START_SQUARE | PATTERN_START_POINTED;
constexpr uint32_t PATTERN_SECOND_CODES =
    PATTERN_SECOND_ROUND | PATTERN_SECOND_SQUARE | PATTERN_SECOND_POINTED | PATTERN_SECOND_BAR;
constexpr uint32_t PATTERN_END_CODES = PATTERN_END_ROUND | PATTERN_END_SQUARE;
constexpr uint32_t PATTERN_JOIN_CODES = PATTERN_JOIN_ROUND | PATTERN_JOIN_MITRE | PATTERN_JOIN_BEVEL;

/* Pattern texts longer than this (terminator included) are refused. */
constexpr int32_t PATTERN_TEXT_LIMIT = 1024;

/* Numeric pattern codes run from 0 to this. */
constexpr int32_t PATTERN_CODE_LAST = 9;

/* The standard pattern name of a numeric code ("-" for 0, "-." for 1 ...
 * "finedot" for 9); a code outside 0..9 counts as 0. A static text. */
const char *standard_pattern_name(int32_t code);

/* Normalises a line or edge pattern text: reads the decorations (leading
 * and trailing blanks skipped; a doubled start character of one group
 * counts once), cuts them off, maps a regular repetition of a standard
 * pattern to its standard name and a single digit to the standard name of
 * that code, and trims and folds the rest (trim_blanks). A null text
 * gives the empty name.
 * Answers true with the name in *name (a pool copy the caller owns and
 * frees with free_counted_text; {null, 0} when empty) and the summed
 * decoration codes in *decorations; false, with *name empty and
 * *decorations 0, for a text of PATTERN_TEXT_LIMIT characters or more. */
bool normalize_line_pattern_name(const char *text, tt_counted_text *name, uint32_t *decorations);

/* Writes a decorated pattern name as it reads back: the start and second
 * characters, the name (a one-character "." written "...", "-" written
 * "---"), the end and join characters. Writes into [out, end) without a
 * terminator and answers the position after it; answers `out` itself
 * (nothing written) when `decorations` holds a code outside the list
 * above, and null when the text does not fit. */
char *write_line_pattern(char *out, char *end, const tt_counted_text &name, uint32_t decorations);
