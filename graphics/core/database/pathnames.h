/*
 * pathnames.h - segment pathname specifications: their tokens, the
 * checks made before any walk, the alias table they expand, and the walker
 * that finds every segment a specification names.
 *
 * A specification names one segment ("/model/part"), or with wildcards,
 * groups and lists any number of them ("/model/(a*,b)/.../x"). The
 * tokenizer folds names to lower case outside quotes; validation fixes the
 * depth of every step, refuses what the caller's flags forbid and expands
 * aliases ("?picture"). Consumers walk the token list: the creating
 * resolver of segments.cpp, and for_each_matching_segment here.
 *
 * Failures are answered as a null token list; the validation message, if
 * any, is left in the calling thread's format buffer. Relies on the name
 * scanner (options.h), segments (segments.h) and the open stack
 * (open_stack.h).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* Token kinds. */
enum tt_path_token_kind : int32_t {
    PATH_ANY_LEVELS = 0,    // "..."
    PATH_OPEN_SEGMENT = 1,  // "."
    PATH_SEPARATOR = 2,     // "/"
    PATH_ONE_CHARACTER = 3, // "%" at the start of a token
    PATH_PARENT = 4,        // "^" or ".."
    PATH_ALIAS = 5,         // "?" and a name
    PATH_ALTERNATIVE = 6,   // ","
    PATH_GROUP_OPEN = 7,    // "("
    PATH_GROUP_CLOSE = 8,   // ")"
    PATH_NAME = 9,          // a name or a literal part of a name pattern
    PATH_ANY_CHARACTERS = 10, // "*"
    PATH_BRACE_OPEN = 11,   // a run of "{"
    PATH_BRACE_CLOSE = 12,  // a run of "}"
    PATH_ANGLE_CLOSE = 13,  // a run of ">"
    PATH_ANGLE_OPEN = 14,   // a run of "<"
    PATH_KEY = 16,          // "@" and hexadecimal digits
};

/* One token (small-block pool memory). */
struct tt_path_token {
    tt_path_token *next;
    int32_t kind;             // tt_path_token_kind
    tt_counted_text name;     // names and alias references (owned)
    tt_path_token *expansion; // alias reference: the alias's tokens (owned by the alias), set by validation
    TC_Key key;               // key reference
    int32_t repeat;           // angle and brace tokens
};

/* Parse flags. */
constexpr int32_t PATH_IN_CONTEXT = 1;  // relative parts need the open segment; aliases are expanded
constexpr int32_t PATH_WILDCARDS = 2;   // wildcards and alternatives allowed
constexpr int32_t PATH_QUIET = 4;       // accepted, no effect

/* Classes of the element before a token, for validation. */
enum tt_path_class : int32_t {
    PATH_CLASS_START = 0,
    PATH_CLASS_LEADING_SLASH = 1,
    PATH_CLASS_INNER_SLASH = 2,
    PATH_CLASS_OPEN = 3,    // after "." or a key reference
    PATH_CLASS_NAME = 4,    // after a name part or wildcard
    PATH_CLASS_PARENT = 5,  // after "^"
};

/* Deepest nesting of groups a specification may have. */
constexpr int32_t PATH_GROUP_NESTING_LIMIT = 64;

/* Depth before anything fixed it. */
constexpr int32_t PATH_DEPTH_UNKNOWN = -2147483647 - 1;
/* Depth taken when it cannot be known (no context, key references). */
constexpr int32_t PATH_DEPTH_ANY = 9999;

/* Tokenizes and validates `text`. Answers the first token of a valid
 * specification, owned by the caller (free_pathname_specification), or
 * null for an empty or blank text, an unbalanced group, a bad token or a
 * failed validation (whose message is in the thread's format buffer). */
tt_path_token *parse_pathname_specification(const char *text, int32_t flags);

/* The tokens of `text` without validation: null for an empty or blank
 * text, an unbalanced group or a bad token. */
tt_path_token *tokenize_pathname_specification(const char *text);

/* A continuation: the tokens to go on with when a token list ends (after
 * an alias expansion or a group alternative). */
struct tt_path_continuation {
    const tt_path_token *rest;
    const tt_path_continuation *next;
    bool in_group;        // the rest lies inside a group: "," and ")" end it
    bool rest_in_alias;   // the rest belongs to an alias expansion
};

/* Checks a token list: null when it is acceptable, else the text of the
 * first problem (fixed, or formatted in the thread's format buffer). */
const char *validate_pathname_specification(tt_path_token *first, const tt_path_continuation *continuation,
                                            int32_t previous_class, int32_t flags, int32_t depth);

/* Frees every token and the names they own (not alias expansions). */
void free_pathname_specification(tt_path_token *first);

/* Whether a token kind is one of the angle or brace tokens, which end a
 * specification of a list as "," does. */
bool is_angle_or_brace_token(int32_t kind);

/* The token after the ")" that closes the group opened at `open`, or null
 * when the group runs to the end of the list. */
const tt_path_token *token_after_group(const tt_path_token *open);

/* Calls visit(separator) for each alternative of the group that `open`
 * (a PATH_GROUP_OPEN token) starts, in order: first for `open` itself,
 * then for each "," at the group's own level; an alternative's tokens
 * start after its separator. Nested groups are passed over. The walk stops
 * when visit answers false; answers false then, true otherwise. */
template <typename Visit>
bool for_each_group_alternative(const tt_path_token *open, Visit visit)
{
    int level = 0;
    for (const tt_path_token *a = open; a; a = a->next) {
        bool starts_alternative = false;
        if (a->kind == PATH_GROUP_OPEN) {
            starts_alternative = level++ == 0;
        } else if (a->kind == PATH_GROUP_CLOSE) {
            if (--level == 0)
                break;
        } else if (a->kind == PATH_ALTERNATIVE && level == 1) {
            starts_alternative = true;
        }
        if (starts_alternative && !visit(a))
            return false;
    }
    return true;
}

/* The first token from `t` on that, outside any group, ends a
 * specification of a list ("," or an angle or brace token), or null when
 * none does. */
const tt_path_token *next_list_separator(const tt_path_token *t);

/* ---- aliases ---- */

/* An alias definition (type 67). Header flag OBJECT_COMPACT (0x40) marks an
 * alias whose expansion is being validated; ALIAS_WRAPPED an expansion that
 * was wrapped in a group. */
struct tt_alias {
    tt_object_header header;
    tt_path_token *expansion;  // owned
    tt_counted_text name;      // folded, without the "?"
};
constexpr uint8_t ALIAS_BEING_EXPANDED = 0x40;
constexpr uint8_t ALIAS_WRAPPED = 0x80;

constexpr int32_t ALIAS_BUCKETS = 128;

/* The system record's alias table: chains through the records' header
 * links, new records at the end of their chain. */
struct tt_alias_table {
    tt_object_header *buckets[ALIAS_BUCKETS];
};

/* The link that holds the alias of that name (*link is the record), or the
 * empty link at the end of its chain where it would go. The name must have
 * at least one character. */
tt_object_header **find_alias(const char *name, int32_t length);

/* The alias of that name, or null. */
tt_alias *lookup_alias(const char *name, int32_t length);

/* Makes an alias record from a name and its parsed expansion (both taken
 * over) and links it into the table, which must not hold the name yet.
 * An expansion holding an alternative or an angle or brace token outside
 * any group is wrapped in a group, so that an alias for a list can stand
 * inside a path. Answers the record. */
tt_alias *link_alias_definition(tt_counted_text name, tt_path_token *expansion);

/* ---- walking ---- */

/* A routine called for each segment a specification names. */
using tt_segment_routine = int32_t (*)(tt_segment *segment, void *data);

/* Calls `routine` for each segment `text` names, each once, in the order
 * they were found. "." and "^" (or "..") with a segment open, and "@" with
 * hexadecimal digits only, are answered at once with the routine's result;
 * anything else is parsed with wildcards and context, walked, and answers
 * 0. Segments deleted by an earlier call of the routine are skipped. The
 * caller holds the exclusive side of the database lock (threading mode 2);
 * a thread that reads the database walks nothing and answers 0. */
int32_t for_each_matching_segment(const char *text, tt_segment_routine routine, void *data);

/* Appends every segment the tokens name, from `start`, to the list (one
 * reference each; segment flag 0x1000 while listed, unless the list keeps
 * its own set of the segments listed, as a walk that only reads does). */
struct tt_segment_collection;
void collect_matching_segments(const tt_path_token *tokens, const tt_path_continuation *continuation,
                               tt_segment *start, tt_segment_collection *list);

/* Whether the name pattern [first, end) ("*" any run, "%" one character,
 * literal parts exactly) matches the whole name. */
bool match_name_pattern(const tt_path_token *first, const tt_path_token *end, const char *name, int32_t length);

/* The one segment a specification names, or null when it names none or
 * several. The walk marks no segment and builds a name tree only for a
 * thread that may change the database, so it runs under the shared side
 * of the database lock,
 * which it takes itself in threading mode 2 (a thread that holds either
 * side already holds it again); it works from inside an update or a query
 * as well. The answer is not held: a caller that uses it after any lock
 * it held is left takes a reference first. */
tt_segment *find_one_segment(const char *text);
