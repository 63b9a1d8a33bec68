/*
 * copy.h - copying segment trees (TC_Copy_Segment and its forms) and the
 * per-type copy rules that every attribute and geometry type supplies.
 *
 * A copy duplicates a source segment's bound, attributes, geometry,
 * includes and subsegments into a new segment at a destination and hooks
 * the copy into its parent's instances, counters, bounds and change marks.
 * Keys: internal keys are always new; a user key above 0 that its object
 * holds in its owner's scope goes along into the copy's owner scope,
 * other user keys do not. A key mapping reports, for keys the caller
 * names, the internal key of each copy made.
 *
 * The copy rules. Each attribute type and each geometry type has one slot
 * in the hook table (core_hooks.attribute_copiers, .geometry_copiers):
 * the code that owns a type's record registers its rule once, with a
 * static registration in its own file:
 *
 *     const tt_attribute_copy_registration r(TYPE_X, copy_x);
 *     const tt_geometry_copy_registration g(TYPE_Y, copy_y);
 *
 * A rule gets the source record and the object the copy will belong to,
 * and answers a new pool record of the same size with the type's own
 * fields duplicated: everything the record owns (arrays, texts, lists)
 * copied, everything it holds (counted references) held once more. It
 * need not touch the header, nor a geometry item's attribute list: the
 * copy code gives the copy a new internal key, the source's type and
 * flags byte, reference count 1, change-flag word 0x1800 and its owner,
 * copies a geometry item's attributes with copy_attribute_chain, links
 * and counts it. A rule answers null to leave its records out of copies
 * (a type without a rule is left out the same way). Streaming mode
 * (type 36) is copied by the copy code itself; the rule of style
 * references (type 0) makes a new reference to the same source, which the
 * copy code then maps and gives its kept user key. Rules run under the
 * exclusive side of the database lock.
 *
 * Relies on segments (segments.h), includes, geometry insertion and the
 * subtree counters (geometry_insert.h), change marks and bounds.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/change_words.h"
#include "runtime/hooks.h"
#include "runtime/object.h"
#include "runtime/pool_copy.h"
#include "tolvar.h"

struct tt_segment;

/* Segment flag of the top copy while its body is copied, so that a copy
 * made inside its own source tree is not copied again. The pathname walk
 * uses the same bit only while it collects, before any copy starts. */
constexpr uint32_t SEGMENT_COPY_IN_PROGRESS = SEGMENT_COLLECTED;

/* Change-flag word of every copied item. */
constexpr uint32_t COPY_CHANGES = 0x1800;

/* What TC_Copy_Segment_With_Mapping reports: for each of `count` old keys
 * the internal key of the copy of the object that held it (-1 when nothing
 * copied held it). */
struct tt_key_mapping {
    int32_t count;
    const TC_Key *old_keys;
    TC_Key *new_keys;
};

/* ---- registering copy rules ---- */

/* Install the rule of a type and answer the one it replaces; a type code
 * outside the kind's range changes nothing and answers null. */
tt_attribute_copier set_attribute_copier(int type, tt_attribute_copier copier);
tt_geometry_copier set_geometry_copier(int type, tt_geometry_copier copier);

struct tt_attribute_copy_registration {
    tt_attribute_copy_registration(int type, tt_attribute_copier copier) { set_attribute_copier(type, copier); }
};
struct tt_geometry_copy_registration {
    tt_geometry_copy_registration(int type, tt_geometry_copier copier) { set_geometry_copier(type, copier); }
};

/* Helpers for rules. A rule for a record whose fields own nothing copies
 * the record whole; the copy code gives the copy its own header. */
template <typename Record>
tt_object_header *copy_whole_record(const tt_object_header *source, tt_object_header *)
{
    return static_cast<tt_object_header *>(pool_copy(source, sizeof(Record)));
}

/* A new pool array holding `count` elements of `array`; null when the array
 * is null or the count is 0. */
template <typename T>
T *copy_pool_array(const T *array, size_t count)
{
    return array && count > 0 ? static_cast<T *>(pool_copy(array, count * sizeof(T))) : nullptr;
}

/* ---- copying ---- */

/* Copies the attribute chain starting at `first` (only that record unless
 * follow_chain is set) for `owner`, skipping deleted records and stopping
 * at the first object that is no attribute. Every copy is made as the
 * file comment says, in source order; style references are new references
 * to the same source (one more hold, at the head of its referrers list,
 * with a copy of their condition list) and are mapped and keep their user
 * key as other copies do. Answers the first copy, whose back link is
 * null: the caller links the chain (link_copied_chain); null when nothing
 * was copied. The caller holds the exclusive side of the database lock. */
tt_object_header *copy_attribute_chain(tt_object_header *first, tt_object_header *owner, bool follow_chain,
                                       tt_key_mapping *mapping);

/* Puts a chain answered by copy_attribute_chain (or copy_geometry_item)
 * at `cell`, which must be empty. */
void link_copied_chain(tt_object_header **cell, tt_object_header *chain);

/* A copy of one geometry item by its type's rule, with its attribute list
 * copied (no mapping) and owner `owner`; not linked anywhere and not
 * counted. Null when the type has no rule. */
tt_object_header *copy_geometry_item(tt_object_header *item, tt_object_header *owner);

/* For a geometry rule whose new record another record comes to hold while
 * the rule runs (an image copy that the copied texture definition made
 * from its source takes as its image): counts one such hold. The copy
 * code gives the rule's record its header afterwards, with a reference
 * count of 1 (its segment's) plus the holds counted while the rule ran. */
void hold_new_copy();

/* Gives `copy` (whose owner is set) the user key `source` keeps: one above
 * 0 that the source holds in its own owner's scope, entered in the copy's
 * owner's scope. Other keys are not carried over. For the rules of records
 * that copy parts of their own with copy_geometry_item (a text's string
 * cursors). */
void carry_kept_user_key(tt_object_header *source, tt_object_header *copy);

/* A new levels-of-detail record (type 63) with every item of its eight
 * levels copied in order (items in levels have no owner); its owner and
 * back link are set to `owner` and `cell`. Null for null. */
tt_object_header *copy_levels_of_detail(const tt_object_header *lods, tt_object_header *owner,
                                        tt_object_header **cell);

/* Copies the segments `source` names to `destination` (see TC_Copy_Segment
 * in tolvar.h), reporting through `mapping` when given (its new keys are
 * set to -1 first). Answers the key of the one copy made (or of the source
 * itself when it is its own destination), -1 when none or several
 * resulted. Takes the exclusive side of the database lock. */
TC_Key copy_segments(tt_key_mapping *mapping, const char *destination, const char *source);
