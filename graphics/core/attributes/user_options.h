/*
 * user_options.h - the application's own data on segments and geometry:
 * user options (named 8-bit text values), unicode options (the same in
 * 16-bit text), user indices (integer keys mapped to pointer-sized values)
 * and the user value.
 *
 * The first three share one attribute record (type 29, "user options"), so
 * that setting one kind keeps the other two; the user value is a record of
 * its own (type 30). The core stores these values without reading them.
 * Option names are not known in advance: the user-option and
 * unicode-option keyword tables grow as names are first used, so option
 * codes follow the order in which names first appeared in the system, and
 * each list is kept sorted by code.
 *
 * Relies on option lists (database/options.h), the attribute store
 * (attributes.h) and the lookups (net_lookup.h). Values are pointer-sized
 * (intptr_t): the model/view layer keeps object addresses in them.
 */
#pragma once

#include <cstdint>
#include <string>

#include "runtime/object.h"

struct tt_option_list;
struct tt_segment;

/* One user index and its value. */
struct tt_user_index_pair {
    int32_t index;
    intptr_t value;
};

/* The user-options record (type 29). It owns both lists and the index
 * array; pairs stand in ascending order of index, no index twice. */
struct tt_user_options {
    tt_object_header header;
    tt_option_list *user_options;     // rows of the user-option table, ascending code, one item per code
    tt_option_list *unicode_options;  // rows of the unicode-option table, likewise
    tt_user_index_pair *indices;      // index_capacity pairs, or null
    int32_t index_count;
    int32_t index_capacity;
    // The last item of each list when known, else null. Whoever changes a
    // list other than through the builders below sets its entry to null.
    tt_option_list *user_last;
    tt_option_list *unicode_last;
};

/* The user-value record (type 30). */
struct tt_user_value {
    tt_object_header header;
    intptr_t value;
};

/* Pairs at which the index array stops growing by one pair and grows by a
 * fifth of its count instead. */
constexpr int32_t USER_INDEX_LINEAR_LIMIT = 32;

/* The capacity a full index array of `count` pairs grows to: count + 1
 * below USER_INDEX_LINEAR_LIMIT pairs, else count x 1.2 truncated. */
int32_t grown_user_index_capacity(int32_t count);

/* What the user-option builders take: a parsed, code-sorted list and
 * whether a builder has taken it over already. The first builder call
 * takes the list itself (and sets `taken`); later calls copy it. Whoever
 * made the request frees the list when `taken` is still false. */
struct tt_user_option_request {
    tt_option_list *list;
    bool taken;
};

/* Builders of type 29 for the store (attributes.h protocol). Each answers
 * a new record, never "no change":
 *  - merge_user_options: the requested list merged over the old record's
 *    user options (the requested items win for equal codes, negated items
 *    stay as items), the old unicode options and user indices kept;
 *  - merge_unicode_options: the same with the roles of the lists
 *    exchanged.
 * The new record takes over what the old one owns (the store deletes the
 * old record once the new one is linked) and merges the requested items
 * into it in place: a merge costs the requested items and the old items
 * up to the last requested code, and nothing of the old list when every
 * requested code comes after it (names used for the first time), so that
 * a segment given a million options record by record is given them in
 * time linear in their number. `data` points to a tt_user_option_request. */
tt_object_header *merge_user_options(tt_segment *segment, tt_object_header *old, const void *data);
tt_object_header *merge_unicode_options(tt_segment *segment, tt_object_header *old, const void *data);

/* One user index to set. */
struct tt_user_index_request {
    int32_t index;
    intptr_t value;
};

/* The builder of type 29 for one user index: the new record takes the old
 * record's option lists (and its index array when that has room or the
 * index is present), which the old record gives up so that its deletion
 * leaves them alone; the pair is inserted in index order or its value
 * replaced. `data` points to a tt_user_index_request. */
tt_object_header *set_user_index_builder(tt_segment *segment, tt_object_header *old, const void *data);

/* A new type 29 record holding duplicates of both lists and of the index
 * array of `source` (count and capacity the source's count); the header is
 * left for the caller to fill. Used when segments are copied. */
tt_object_header *duplicate_user_options(const tt_object_header *source);

/* Answers the text of the user options of a record as the Show_ entry
 * points write it: items separated by ",", "no name", "name",
 * "name=value" or "name=(v1,v2)", names and values quoted like the %qn
 * directive of the formatter. Unbounded; the caller cuts it. */
std::string format_user_options(const tt_user_options *record);

/* The same for the unicode options, unquoted, in 16-bit text. */
std::u16string format_unicode_options(const tt_user_options *record);
