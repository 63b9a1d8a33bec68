/*
 * options.h - option strings: keyword tables, the scanners, the parser and
 * canonical names.
 *
 * Nearly every routine of the core that takes options takes one option
 * string: comma-separated items, each an option name, a name after the word
 * "no", or a name with "=" and a value or a parenthesised list of values.
 * Each option family declares a static keyword table (rows of
 * tt_option_keyword); on its first parse the table is hashed into a
 * tt_option_table of tt_option_type rows (database objects of type 75) and
 * kept in the system record until reset. The parser turns a string into a
 * tt_option_list that the caller owns and frees with free_option_list.
 *
 * Three tables grow instead of rejecting names they do not hold: user
 * options, unicode options (16-bit names, parsed by option_parser_wide) and
 * conditions.
 *
 * Parse failures leave their message in the calling thread's format buffer
 * and report nothing. Relies on the pool (memory_pool.h), object headers and
 * reference counts (object.h), the entry frame and contexts (world.h) and
 * format_message (format.h). Parses are far more frequent than table
 * preparation: tables are hashed once, with the cheap sum of the name's
 * bytes, and static names are never copied.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/parse_messages.h"
#include "runtime/counted_text.h"  // make_counted_text and the like, used with every parsed text
#include "runtime/object.h"

struct tt_option_table;
struct tt_option_type;

/* Value kinds of a keyword row. */
enum tt_option_value_kind : int16_t {
    OPTION_NONE = 0,           // no value (value count 0)
    OPTION_BOOLEAN = 1,        // 32-bit integer, -1 true, 0 false
    OPTION_NUMBER = 2,         // 32-bit float
    OPTION_INTEGER = 3,        // 32-bit integer
    OPTION_NAME = 4,           // counted text, folded outside quotes
    OPTION_STRING = 5,         // counted text, raw up to the next "," or ")"
    OPTION_INTEGER_ALT = 6,    // as OPTION_INTEGER; owners may tell them apart
    OPTION_TEXT = 7,           // one counted text: everything up to the next top-level ","
    OPTION_NESTED = 8,         // a nested option list (values points at its first item)
    OPTION_UNITS = 9,          // tt_option_units: a number and a unit code
    OPTION_INTEGER_WIDE = 10,  // 32-bit integer, no end bound
    OPTION_WIDE_TEXT = 11,     // counted 16-bit text
    OPTION_WIDE_TEXT_B = 12,   // counted 16-bit text (known only to free_option_list)
    OPTION_WIDE_TEXT_C = 13,   // counted 16-bit text (known only to free_option_list)
    OPTION_CONDITION = 14,     // condition name, no value
    OPTION_INTEGER_OR_NESTED = 15,  // becomes OPTION_INTEGER or OPTION_NESTED
    OPTION_NUMBER_OR_NESTED = 16,   // becomes OPTION_NUMBER or OPTION_NESTED
};

/* Value count meaning "an open list" (up to 999 values). */
constexpr int16_t OPTION_OPEN_LIST = -999;

struct tt_option_keyword;

/* A static keyword table: its row count and first row. Nested tables (the
 * sub-options of kinds 8, 15 and 16, and the unit words of kind 9) are
 * given by such a descriptor. */
struct tt_option_keyword_table {
    int32_t row_count;
    const tt_option_keyword *rows;
};

/* One row of a static keyword table. Names are lower case with single
 * blanks between words. Synonyms are separate rows with the same code. */
struct tt_option_keyword {
    int32_t code;                          // what the owner switches on
    const char *name;
    int32_t name_length;
    int16_t value_kind;                    // tt_option_value_kind
    int16_t value_count;                   // 0 none; n exactly n; -n up to n
    int32_t negatable;                     // non-zero when "no name" is allowed
    const tt_option_keyword_table *nested; // kinds 8, 9, 15, 16; else null
};

/* Builds a row, counting the name's length at compile time. */
constexpr tt_option_keyword option_row(int32_t code, const char *name, int16_t kind, int16_t count,
                                       int32_t negatable, const tt_option_keyword_table *nested = nullptr)
{
    return tt_option_keyword{code, name, static_cast<int32_t>(std::char_traits<char>::length(name)), kind, count,
                             negatable, nested};
}

/* What a prepared table does with a name it does not hold. */
enum tt_option_table_growth : int32_t {
    TABLE_FIXED = 0,         // the name is an error
    TABLE_USER_OPTIONS = 1,  // a new row: kind 7, value count -1, negatable, next user-option code
    TABLE_CONDITIONS = 2,    // a new row: kind 14, value count 0, negatable, a condition index
    TABLE_UNICODE = 3,       // a new 16-bit row: kind 11, value count -1, negatable, next user-option code
    TABLE_SYSTEM_INFO = 4,   // the table's row "unknown request", when it has one
};

/* Header flag of a row whose nested table belongs to another family's
 * table (the search types borrow the attribute families' tables): freeing
 * the row leaves that table alone. The bit is the one other types use for
 * borrowed point arrays. */
constexpr uint8_t OPTION_NESTED_BORROWED = OBJECT_POINTS_NOT_OWNED;

/* A prepared keyword table: chains of tt_option_type rows by name hash. */
struct tt_option_table {
    tt_option_type **buckets;  // null until prepared
    int32_t bucket_count;      // a power of two
    int32_t row_count;
    int32_t growth;            // tt_option_table_growth
};

/* A hashed row (object type 75, "option type"). The header's next/back
 * place it in its bucket chain; its reference count is 1 for the table and
 * one more for every list item that refers to it. Header flag
 * OBJECT_COMPACT marks a row made from a static table, which points at the
 * static name instead of owning a copy. Rows of the unicode table have
 * 16-bit names. */
struct tt_option_type {
    tt_object_header header;
    tt_world *world;
    int32_t code;
    union {
        const char *name;
        const char16_t *wide_name;
    };
    int32_t name_length;  // characters (16-bit units for wide names)
    int16_t value_kind;
    int16_t value_count;
    int32_t negatable;
    tt_option_table *nested;  // prepared nested table, or null
    tt_option_table *table;   // the table whose chain holds the row
};

/* A number with its unit code (kind 9). */
struct tt_option_units {
    float value;
    int32_t units;
};

/* One item of a parsed option list. */
struct tt_option_list {
    tt_option_list *next;
    tt_option_type *row;     // one reference held
    void *values;            // array of values, or the nested list for kind 8
    int32_t negated;         // non-zero for "no name" (or name=false)
    int32_t value_count;     // values present; 1 for a non-empty nested list
    int32_t value_kind;      // the row's kind; 15 and 16 become the kind read
};

/* Parser flags. */
constexpr int32_t PARSE_NAMES_ONLY = 1;  // names without values (the UnSet_One_ routines)
constexpr int32_t PARSE_ONE_ITEM = 2;    // a single item (the Show_One_ routines)
constexpr int32_t PARSE_NESTED = 4;      // internal: a nested list

/* The scanners' messages come from parse_messages.h. */

/* ---- case folding ---- */

/* The Latin-1 case-folding table: "A".."Z" and the capitals 0xC0..0xD6 and
 * 0xD8..0xDE move up by 32; every other byte maps to itself. */
extern const unsigned char latin1_fold[256];

/* Folds one 8-bit character through latin1_fold. */
inline char fold_char(char c) { return static_cast<char>(latin1_fold[static_cast<unsigned char>(c)]); }
/* Folds a 16-bit character; only codes below 256 are touched. */
inline char16_t fold_wide_char(char16_t c) { return c < 256 ? static_cast<char16_t>(latin1_fold[c]) : c; }

/* ---- tables ---- */

/* Hashes a static table into `table` when its bucket array is still null:
 * bucket count = the largest power of two not above the row count; rows are
 * inserted last to first at the chain heads, so each chain keeps the static
 * order and the earlier of two rows with one name is found. Nested tables
 * are prepared recursively, each row getting its own copy. Does nothing for
 * a prepared table. */
void prepare_keyword_table(const tt_option_keyword *rows, int32_t row_count, tt_option_table *table);

/* The prepared table of a static keyword table, kept in the system record
 * (made and prepared on the first call for those rows). */
tt_option_table *keyword_table(const tt_option_keyword *rows, int32_t row_count);

/* Makes a growing table when `table` has none yet: 64 buckets at first,
 * doubled whenever it holds more than two rows per bucket, names chained by
 * a mixing hash (static tables keep the byte sum). A doubling runs under
 * the world's reference-count section, as the adding of rows does and the
 * lookups in a growing table do. */
void prepare_growing_table(tt_option_table *table, tt_option_table_growth growth);

/* The system record's growing tables, made on first use. */
tt_option_table *user_option_table();
tt_option_table *unicode_option_table();
tt_option_table *condition_table();

/* Finds the row of a (folded) name: the chain of the name's hash, compared
 * by length, then bytes. Null when the table holds none. A growing table is
 * walked under the world's reference-count section. */
tt_option_type *find_option_row(const tt_option_table *table, const char *name, int32_t length);
tt_option_type *find_option_row_wide(const tt_option_table *table, const char16_t *name, int32_t length);
/* Whether a table is prepared (has its buckets). A growing table replaces
 * its bucket array as it grows, so the check reads it inside the reference
 * section; any thread may ask. */
bool option_table_ready(const tt_option_table *table);

/* Rows added for names a growing table does not hold yet; each owns a pool
 * copy of its name and is counted in the table. A condition row has
 * reference count 1 (the table's). A user-option or unicode row has 0: the
 * table links it without holding it, the items that name it hold it, and
 * free_option_list of the last of them unlinks and frees it. */
tt_option_type *add_user_option_row(tt_option_table *table, const char *name, int32_t length);
tt_option_type *add_condition_row(tt_option_table *table, const char *name, int32_t length);
tt_option_type *add_unicode_option_row(tt_option_table *table, const char16_t *name, int32_t length);

/* The first empty slot of the system record's condition-row array, which
 * then holds `row`. The array grows by 32 slots when full (its storage
 * doubles underneath); the first growth puts a nameless, unlinked row of
 * code 0 into slot 0, so condition codes start at 1. Amortised constant
 * time. */
int32_t allocate_condition_index(tt_option_type *row);

/* The row of a condition code, or null. */
tt_option_type *condition_row(int32_t code);

/* Slots of the condition-row array (a multiple of 32; 0 before the first
 * condition). */
int32_t condition_capacity();

/* ---- scanners ----
 * Each works on a cursor into NUL-terminated text. On success it answers
 * null, stores the value and moves the cursor past the token and the blanks
 * after it (scan_name stops at the character that ended the token); on
 * failure it answers one of the messages above and leaves the cursor. Only
 * the blank character counts as a blank; a tab does not. */

const char *scan_boolean(int32_t *output, const char **cursor);
const char *scan_float(const char **cursor, const char *end, float *output);
const char *scan_integer(const char *end, const char **cursor, int32_t *output);
const char *scan_integer_unbounded(const char **cursor, int32_t *output);

/* The name scanner: the token runs to a terminator (NUL, line feed, "!",
 * "(", ")", "*", ",", "/", "<", "=", ">", "?", "@", "^", "{", "}") or to
 * "..." after at least one character; quoted parts (", ', `) are copied
 * verbatim without their quotes (a doubled quote inside stands for one);
 * unquoted letters are folded; trailing blanks are dropped. An empty token
 * gives {null, 0}. The copy is pool memory owned by the caller. */
const char *scan_name(const char **cursor, tt_counted_text *output);

/* The 16-bit name scanner of unicode options: the same terminators and
 * quoting; folds only characters below 256; rejects no character. */
const char *scan_name_wide(const char16_t **cursor, tt_counted_wide_text *output);

/* ---- the parser ---- */

/* Parses `text` against a prepared table. Answers -1 with the list in
 * *output (null for an empty text), or 0 with no list and the message, if
 * any, in the thread's format buffer. Flags: PARSE_NAMES_ONLY,
 * PARSE_ONE_ITEM. */
int32_t option_parser(const char *text, tt_option_table *table, tt_option_list **output, int32_t flags);

/* Lets go of the lists the calling thread keeps of texts it parsed more
 * than once against fixed tables (option_parser answers a repeat of such a
 * text with a copy of the kept list) and answers how many it freed. The
 * next parse of any text parses it afresh. */
int32_t forget_parsed_texts();

/* The 16-bit parser of unicode options: every name not yet in the table is
 * added; a non-negated item with "=" takes the text up to the next
 * top-level comma. PARSE_NESTED lets an empty text count as an empty nested
 * list. */
int32_t option_parser_wide(const char16_t *text, tt_option_table *table, tt_option_list **output, int32_t flags);

/* Frees a list: each item's values by its row's kind, its row reference (a
 * row with a count of 1 leaves its table first, and is freed at 0), then
 * the item. Null does nothing. */
void free_option_list(tt_option_list *list);

/* Frees one item (not the rest of its chain). */
void free_option_item(tt_option_list *item);

/* A duplicate of a list (options_copy.cpp): one new item per item, in
 * order, referring to the same keyword row (which gains one reference),
 * with the negated flag, value count and value kind of the original and
 * its values duplicated by the row's kind (words, counted texts, counted
 * 16-bit texts, units, nested lists). A negated item, or one without
 * values, gets none. The caller owns the copy and frees it with
 * free_option_list. Null copies to null. */
tt_option_list *copy_option_list(const tt_option_list *list);

/* ---- canonical names ---- */

/* Leading blanks and tabs skipped, every run of blanks and tabs turned into
 * one blank, trailing ones dropped, every other character folded. An empty
 * result is {null, 0}; otherwise a pool copy owned by the caller. */
void trim_blanks(const char *text, tt_counted_text *output);
void trim_blanks_wide(const char16_t *text, tt_counted_wide_text *output);

/* As trim_blanks, but quoted parts (", ', `) keep their blanks and letters.
 * With keep_quotes 0 the quote characters are removed and a doubled one
 * inside a quoted part yields one; otherwise they stay. */
void scan_name_token(const char *text, tt_counted_text *output, int32_t keep_quotes);
