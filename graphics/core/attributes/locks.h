/*
 * locks.h - attribute locks: the two lock arrays a rendering-options
 * record carries, the grammar of the "attribute lock" option, how a new
 * lock string merges with the old one, and how locks are written back.
 *
 * A lock makes a segment's own value of an attribute win over the values
 * its subsegments set. A lock names whole attribute types and, for colour
 * and visibility, single colour targets, single material components of a
 * target and single visibility kinds. A lock is in force where both the
 * mask bit (the string named it) and the value bit are set. How the net
 * lookup applies locks is net_lookup.cpp's.
 */
#pragma once

#include <cstdint>
#include <string>

#include "attributes/reconcile.h"
#include "database/options.h"

/* Word layout (LOCK_WORDS words, reconcile.h): word 0 attribute types (bit
 * 1 << type), word 1 colour targets, words 2 to 18 the material components
 * of colour target bit 0 to 16, word 19 visibility kinds, word 20 always
 * 0. */
constexpr int LOCK_WORD_FIRST_COMPONENTS = 2;
constexpr int LOCK_COMPONENT_TARGETS = 17;

/* The types "attribute lock" alone, "everything" and "on" lock: every
 * type but window and metafile. */
constexpr uint32_t LOCK_ALL_TYPES = 0xff7ffeff;
/* The targets a colour lock without a target list locks: every target
 * but cut edge and cut face. */
constexpr uint32_t LOCK_DEFAULT_COLOR_TARGETS = 0x67fff;
/* The material components lock texts write back. */
constexpr uint32_t LOCK_WRITTEN_COMPONENTS = 0x607f;
/* Every visibility kind. */
constexpr uint32_t LOCK_ALL_VISIBILITY = 0x3f3fff;

/* The two lock arrays. */
struct tt_attribute_locks {
    uint32_t masks[LOCK_WORDS];
    uint32_t values[LOCK_WORDS];
};

/* The nested keyword table of the "attribute lock" option (its value
 * list of lock types), for the rendering-options table. */
extern const tt_option_keyword_table attribute_lock_types;

/* A keyword table with the one row "attribute lock" (synonyms "attribute
 * locks", "lock", "locks"), for parsing a lock string on its own. */
extern const tt_option_keyword_table attribute_lock_option;

/* Applies a non-negated "attribute lock" item: `values` is the item's
 * nested list (null for "attribute lock" alone). Changes the group words'
 * attribute-lock bit and the arrays as the string says. */
void parse_attribute_locks(uint32_t *group_mask, uint32_t *group_value, tt_attribute_locks *locks,
                           const tt_option_list *values);

/* "no attribute lock": names the group off and clears both arrays. */
void clear_attribute_locks(uint32_t *group_mask, uint32_t *group_value, tt_attribute_locks *locks);

/* Merges the old record's locks into a new record's (only when the old
 * group value holds the attribute-lock bit): per word, new value |= old
 * value & ~new mask, new mask |= old mask. */
void merge_attribute_locks(tt_attribute_locks *locks, const tt_attribute_locks &old, uint32_t old_group_value);

/* The last step of every merge: no lock value stays under a level that is
 * not both named and on, and a level named but off is named in full. */
void normalize_attribute_locks(uint32_t group_mask, uint32_t group_value, tt_attribute_locks *locks);

/* Parses a whole lock string ("attribute lock=(...)", "no attribute
 * lock") into the group words and arrays, merges with `old` (when given,
 * with its group value) and normalises. False when the string does not
 * parse (message in the thread's format buffer); nothing is changed then. */
bool parse_attribute_lock_string(const char *text, uint32_t *group_mask, uint32_t *group_value,
                                 tt_attribute_locks *locks, const tt_attribute_locks *old, uint32_t old_group_value);

/* Appends the lock list to `out`; with `one_option` the names are left
 * out, as the one-option query writes values only. Writes nothing when
 * masks word 0 is 0. */
void format_attribute_locks(std::string *out, bool one_option, const uint32_t *masks, const uint32_t *values);
