/*
 * fill_patterns.h - the face pattern (type 16: the fill of faces, or of
 * the open face or region of a shell) and the window pattern (type 7: the
 * background of a window, with the gradient directions and "blend"),
 * chosen from fixed keyword tables.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* A pattern record of types 7 and 16. The two words compare as one. */
struct tt_pattern_code {
    tt_object_header header;
    int16_t code;
    int16_t second;  // always 0 from the entries
};

/* One row of a keyword table; a row with an empty keyword ends the table. */
struct tt_pattern_keyword {
    char keyword[12];
    int32_t skip_blanks;  // blanks allowed after each copy of the keyword
    int32_t repeat;       // further copies of the keyword accepted
    int32_t code;
};

/* The tables of the two attributes. */
extern const tt_pattern_keyword face_pattern_keywords[];
extern const tt_pattern_keyword window_pattern_keywords[];

/* Window pattern codes the core itself tells apart. */
constexpr int32_t WINDOW_PATTERN_SOLID = 0;
constexpr int32_t WINDOW_PATTERN_FIRST_DIRECTION = 18;  // "n" ... "nw": gradients
constexpr int32_t WINDOW_PATTERN_LAST_DIRECTION = 25;
constexpr int32_t WINDOW_PATTERN_BLEND = 26;           // "blend": the window lets its parent show

/* Matches a text against a table: trailing blanks ignored, leading ones
 * not; letters folded; the first row that accepts the whole text gives
 * *code. False for an empty text or no row. */
bool match_pattern_keyword(const tt_pattern_keyword *table, const char *text, int32_t *code);

/* The first keyword of a table with that code, or "" when none has it. */
const char *pattern_keyword(const tt_pattern_keyword *table, int32_t code);

/* The builders: `data` points to the int32_t code. No change when the old
 * record has the same code. The window pattern builder also gives the
 * segment the patterned-window contains flag for any code but solid and
 * clear, and the special-drawing flag for the gradient directions. */
tt_object_header *build_face_pattern(tt_segment *segment, tt_object_header *old, const void *data);
tt_object_header *build_window_pattern(tt_segment *segment, tt_object_header *old, const void *data);
