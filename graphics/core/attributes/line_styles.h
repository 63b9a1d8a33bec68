/*
 * line_styles.h - line style definitions: named descriptions of how a line
 * is drawn (dashes, blanks, glyphs, caps and arrows, weight and offset,
 * parallel lines), parsed from their definition text, with the stipple
 * masks derived from simple styles, and the segment attribute that holds
 * a segment's definitions (type 34, "line pattern definitions").
 *
 * A style is shared by reference: the definitions record that holds it,
 * the listings of TC_Begin_Line_Style_Search and copies each hold one; the
 * last release frees it with its elements and records. Definitions of a
 * segment shadow same-named definitions of its ancestors; the root holds
 * the standard styles.
 *
 * Relies on the attribute store, the local lookup, trim_blanks and
 * scan_float, and the pool. Definitions are few (tens per segment) and
 * parsed once; the draw side reads the parsed elements.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/object.h"
#include "runtime/word_checks.h"

struct tt_segment;

/* Flags of an element (one parallel line); a style's flags are the or of
 * its elements' flags with the mask-valid bits. */
#define TT_LINE_STYLE_FLAGS(X)                                                          \
    X(LINE_STYLE_SOLID, 0x1)             /* drawn without gaps */                      \
    X(LINE_STYLE_MASK_16, 0x2)           /* style: the 16-bit mask is valid */          \
    X(LINE_STYLE_MASK_32, 0x4)           /* style: the 32-bit mask is valid */          \
    X(LINE_STYLE_ABSOLUTE_LENGTH, 0x8)                                                  \
    X(LINE_STYLE_ABSOLUTE_WEIGHT, 0x10)                                                 \
    X(LINE_STYLE_RECORDS, 0x20)          /* the sequence names records */               \
    X(LINE_STYLE_LONG_LENGTH, 0x40)      /* a plain length above 127 */                 \
    X(LINE_STYLE_CONTRAST, 0x80)                                                        \
    X(LINE_STYLE_SEQUENCE_GLYPHS, 0x100) /* glyphs in the sequence */                   \
    X(LINE_STYLE_OFFSET, 0x400)                                                         \
    X(LINE_STYLE_MIDDLE_GLYPH, 0x800)                                                   \
    X(LINE_STYLE_START_GLYPH, 0x1000)                                                   \
    X(LINE_STYLE_END_GLYPH, 0x2000)                                                     \
    X(LINE_STYLE_FIXED_OFFSET, 0x4000)                                                  \
    X(LINE_STYLE_WEIGHT, 0x8000)                                                        \
    X(LINE_STYLE_FIXED_WEIGHT, 0x10000)                                                 \
    X(LINE_STYLE_SEGMENTED, 0x20000)                                                    \
    X(LINE_STYLE_PERCENT_UNITS, 0x40000)                                                \
    X(LINE_STYLE_JOIN, 0x80000)                                                         \
    X(LINE_STYLE_FIT_CENTER, 0x200000)                                                  \
    X(LINE_STYLE_FIT_STRETCH, 0x400000)

/* Flags of a record (a dash, blank, contrast or glyph entry). */
#define TT_LINE_STYLE_RECORD_FLAGS(X) \
    X(LINE_RECORD_INSET, 0x1)         \
    X(LINE_RECORD_FIXED, 0x2)         \
    X(LINE_RECORD_INLINE, 0x4)        \
    X(LINE_RECORD_MIRROR, 0x10)       \
    X(LINE_RECORD_ROTATED, 0x20)

/* Sequence entries below 0 take the element's next record, of this kind. */
#define TT_LINE_STYLE_ENTRIES(X)       \
    X(LINE_ENTRY_DASH, -1)             \
    X(LINE_ENTRY_BLANK, -2)            \
    X(LINE_ENTRY_CONTRAST, -3)         \
    X(LINE_ENTRY_GLYPH, -4)

#define TT_DEFINE_LINE_STYLE_WORD(name, value) constexpr uint32_t name = value;
TT_LINE_STYLE_FLAGS(TT_DEFINE_LINE_STYLE_WORD)
TT_LINE_STYLE_RECORD_FLAGS(TT_DEFINE_LINE_STYLE_WORD)
#undef TT_DEFINE_LINE_STYLE_WORD
#define TT_DEFINE_LINE_ENTRY(name, value) constexpr int32_t name = value;
TT_LINE_STYLE_ENTRIES(TT_DEFINE_LINE_ENTRY)
#undef TT_DEFINE_LINE_ENTRY

namespace line_style_words_check {
#define TT_LINE_STYLE_WORD_VALUE(name, value) value,
constexpr uint32_t flags[] = {TT_LINE_STYLE_FLAGS(TT_LINE_STYLE_WORD_VALUE)};
constexpr uint32_t record_flags[] = {TT_LINE_STYLE_RECORD_FLAGS(TT_LINE_STYLE_WORD_VALUE)};
#undef TT_LINE_STYLE_WORD_VALUE
static_assert(sizeof flags / sizeof flags[0] == 21, "line style flags: update the users of the list");
static_assert(word_checks::single_distinct_bits(flags), "each line style flag is one bit with one name");
static_assert(word_checks::single_distinct_bits(record_flags), "each record flag is one bit with one name");
} // namespace line_style_words_check

/* The element flags that make a one-element style not solid. */
constexpr uint32_t LINE_STYLE_NOT_SOLID =
    LINE_STYLE_ABSOLUTE_LENGTH | LINE_STYLE_ABSOLUTE_WEIGHT | LINE_STYLE_RECORDS | LINE_STYLE_LONG_LENGTH |
    LINE_STYLE_CONTRAST | LINE_STYLE_SEQUENCE_GLYPHS | 0x200 | LINE_STYLE_OFFSET | LINE_STYLE_MIDDLE_GLYPH |
    LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH | LINE_STYLE_WEIGHT | LINE_STYLE_SEGMENTED |
    LINE_STYLE_FIT_CENTER | LINE_STYLE_FIT_STRETCH;
static_assert(LINE_STYLE_NOT_SOLID == 0x62bff8, "the flags that end solidity");

/* Unit codes of lengths, weights, offsets and glyph sizes (as sizes). */
constexpr uint8_t LINE_UNIT_OBJECT = 1;
constexpr uint8_t LINE_UNIT_SUBSCREEN = 2;
constexpr uint8_t LINE_UNIT_WINDOW = 3;
constexpr uint8_t LINE_UNIT_PIXELS = 4;
constexpr uint8_t LINE_UNIT_POINTS = 5;
constexpr uint8_t LINE_UNIT_PERCENT = 6;

/* A length written without a number: as long as the line. */
constexpr float LINE_LENGTH_WHOLE = 2147483648.0f;

/* Limits of one element; longer definitions are refused. */
constexpr int32_t LINE_STYLE_SEQUENCE_LIMIT = 4096;
constexpr int32_t LINE_STYLE_RECORD_LIMIT = 4096;
constexpr int32_t LINE_STYLE_GLYPH_TEXT_LIMIT = 4096;  // characters of a glyph item, terminator included

/* A record: a dash, blank or contrast length, or a glyph. */
struct tt_line_style_record {
    char *name;            // glyphs: pool copy (NUL-terminated); null for lengths
    int32_t name_length;
    int32_t name_hash;
    float value;           // the length, or the glyph's size when a number was given
    uint8_t unit;          // LINE_UNIT_ code
    uint32_t flags;        // LINE_RECORD_ bits
    float rotation;        // degrees
};

/* One parallel line. */
struct tt_line_style_element {
    tt_line_style_element *next;
    uint32_t flags;
    float offset;
    int32_t offset_unit;
    float weight;
    int32_t weight_unit;
    tt_line_style_record *start_glyph;
    tt_line_style_record *middle_glyph;
    tt_line_style_record *end_glyph;
    tt_line_style_record *records;   // record_count entries
    int32_t *sequence;               // sequence_count entries
    int32_t record_count;
    int32_t sequence_count;
};

/* A style (a pool record, not an attribute). */
struct tt_line_style {
    std::atomic<int32_t> reference_count;  // 1 when made
    tt_counted_text name;                  // pool copy
    int32_t name_hash;
    uint32_t flags;
    tt_counted_text definition;            // the trimmed definition text
    tt_line_style_element *elements;       // the last parallel line first
    int32_t element_count;
    int32_t repeat_32;
    int32_t repeat_16;
    uint32_t mask_32;
    uint32_t mask_16;
};

/* The definitions a segment sets (type 34). */
struct tt_line_style_definitions {
    tt_object_header header;
    tt_line_style **styles;  // count entries, one reference each
    int32_t *hashes;         // their name hashes
    int32_t count;
};

/* The hash styles are compared by: (sum of the name's characters as
 * signed bytes) << 8, or'ed with the low byte of the length; 0 for an
 * empty name. */
int32_t line_style_name_hash(const char *name, int32_t length);

/* Makes a style of `name` (taken over: the style owns it afterwards, also
 * when parsing fails and the style is freed) from `definition` (trimmed
 * and copied). Answers the style with reference count 1, or null when the
 * definition does not parse (the name is then freed). */
tt_line_style *make_line_style(tt_counted_text *name, const char *definition);

/* A nameless one-element style whose plain sequence is `counts` (count
 * entries of 8-bit or, with `sixteen_bit`, 16-bit lengths), with both
 * stipple masks, and the absolute-length flag on element and style when
 * asked. Null for a count below 1 or above the sequence limit, or null
 * counts. Reference count 1. */
tt_line_style *make_counted_line_style(int32_t count, const void *counts, bool sixteen_bit, bool absolute_length);

/* A deep copy of a style with reference count 1 (null for null). */
tt_line_style *copy_line_style(const tt_line_style *style);

/* Adds a reference to a style. */
void retain_line_style(tt_line_style *style);

/* Drops a reference; the last frees the style with its elements, records
 * and texts. Null does nothing. */
void free_line_style(tt_line_style *style);

/* The stipple mask of `width` bits (16 or 32) of an element's plain
 * lengths, stored in the style with its repeat factor and flag
 * (LINE_STYLE_MASK_16 or _32). True when a mask was made; false when the
 * lengths do not fit the width (or there are none). */
bool build_stipple_mask(const tt_line_style_element *element, tt_line_style *style, int32_t width);

/* The style of that name the open segment defines itself, with one
 * reference added (the caller frees it with free_line_style), or null.
 * Takes the shared side of the database lock itself. */
tt_line_style *find_local_line_style(const char *name);

/* The first style of a net definitions list (count entries) whose name
 * equals the normalised pattern text exactly, or null; no reference is
 * added. The draw side's lookup of line and edge patterns. */
tt_line_style *find_line_style_by_name(const char *pattern, tt_line_style *const *styles, int32_t count);

/* As find_line_style_by_name with the standard name of a pattern code; a
 * code below 0 or above 9 counts as 0. */
tt_line_style *find_line_style_by_code(int32_t code, tt_line_style *const *styles, int32_t count);

/* The builder of type 34: `data` is a tt_line_style_request; the request's
 * style reference passes to the new record (taken set true). Always makes
 * a new record. */
struct tt_line_style_request {
    tt_line_style *style;
    bool taken;
};
tt_object_header *build_line_style_definitions(tt_segment *segment, tt_object_header *old, const void *data);
