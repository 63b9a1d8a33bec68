/*
 * text_alignment.h - the text alignment attribute (type 25): where a text
 * string sits relative to its insertion point, and how its lines are
 * justified. Written as up to three characters: a vertical one ("v", "^",
 * "." centred, "*" default), a horizontal one ("<", ">", "*" centred) and
 * a justification ("[" left, "]" right, "|" centre).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* Alignment flags; none of left and right centres horizontally, none of
 * the vertical ones is the default vertical position. */
#define TT_TEXT_ALIGNMENT_FLAGS(X)          \
    X(TEXT_ALIGN_LEFT, 0x1)                 \
    X(TEXT_ALIGN_RIGHT, 0x2)                \
    X(TEXT_ALIGN_BOTTOM, 0x4)               \
    X(TEXT_ALIGN_TOP, 0x8)                  \
    X(TEXT_ALIGN_VERTICAL_CENTRE, 0x10)

#define TT_DEFINE_TEXT_ALIGNMENT_FLAG(name, value) constexpr uint16_t name = value;
TT_TEXT_ALIGNMENT_FLAGS(TT_DEFINE_TEXT_ALIGNMENT_FLAG)
#undef TT_DEFINE_TEXT_ALIGNMENT_FLAG

/* Justification codes. */
constexpr uint16_t TEXT_JUSTIFY_LEFT = 0;
constexpr uint16_t TEXT_JUSTIFY_RIGHT = 1;
constexpr uint16_t TEXT_JUSTIFY_CENTRE = 2;

/* The parser's marks of a part the text leaves unset. */
constexpr uint16_t TEXT_ALIGNMENT_UNSET = 127;
constexpr uint16_t TEXT_JUSTIFICATION_UNSET = 15;

struct tt_text_alignment {
    tt_object_header header;
    uint16_t alignment;
    uint16_t justification;
};

/* Parses an alignment text into the two words (each may stay unset);
 * false when a character is not part of the grammar. */
bool parse_text_alignment(const char *text, uint16_t *alignment, uint16_t *justification);

/* Writes the three characters of an alignment and a terminator into
 * `out` (at least 4 characters); the empty text for a value outside the
 * grammar. */
void format_text_alignment(uint16_t alignment, uint16_t justification, char *out);

/* The builder; `data` points to two uint16_t words as the parser left
 * them. No change when both equal the old record's; otherwise an unset
 * part takes the old record's value (0 without one). */
tt_object_header *build_text_alignment(tt_segment *segment, tt_object_header *old, const void *data);
