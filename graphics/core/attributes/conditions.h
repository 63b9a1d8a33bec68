/*
 * conditions.h - the conditions attribute (type 35) and the sets of
 * conditions in force (condition expressions and the references on
 * condition names: database/condition_expressions.h).
 *
 * Conditions are named boolean switches. A segment turns conditions on or
 * off for itself and everything below with its conditions attribute;
 * conditional styles and includes carry a compiled expression over
 * condition names and apply only while it holds for the conditions in
 * force where they stand. The names are rows of the world's growing
 * condition table (database/options.h); a row's code is its condition
 * index. Every conditions record and every compiled expression holds one
 * reference on each row it names.
 */
#pragma once

#include <cstdint>

#include "database/condition_expressions.h"
#include "runtime/object.h"

struct tt_segment;

/* The conditions attribute (type 35). The mask words name the conditions
 * the record sets, the value words say on (1) or off (0); both arrays have
 * `word_count` words (the capacity when the record was built). The record
 * holds one reference on every condition its mask names. */
struct tt_conditions {
    tt_object_header header;
    uint32_t *mask;
    uint32_t *value;
    int32_t word_count;
};

/* Words that hold one bit for each of `conditions` conditions: (conditions
 * + 31) / 32, at least one. */
int32_t condition_words_for(int32_t conditions);

/* Words of an active-condition set: condition_words_for the condition
 * capacity. */
int32_t condition_set_words();

/* A zeroed pool array of condition_set_words() words (freed by
 * free_condition_set with the count it was made with). */
uint32_t *new_condition_set(int32_t words);
void free_condition_set(uint32_t *set, int32_t words);

/* Applies a conditions record to an active set of `words` words: the set
 * is cleared under the record's mask, then takes its values. */
void apply_conditions(const tt_conditions *record, uint32_t *set, int32_t words);

/* The builder of type 35; `data` is a tt_condition_words. Never answers
 * "no change". */
struct tt_condition_words {
    const uint32_t *mask;
    const uint32_t *value;
    int32_t word_count;
};
tt_object_header *build_conditions(tt_segment *segment, tt_object_header *old, const void *data);

/* The net fold's merge of type 35 (hooks.h, tt_net_merge): the first
 * record is copied into a record of the current capacity, later ones are
 * merged by mask; each condition newly named takes a reference. */
tt_object_header *merge_conditions(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);

/* Fills the hook slots the conditions code serves (the release of
 * condition lists on deletion, release_condition_names). Run once when the program is loaded. */
void init_condition_hooks();
