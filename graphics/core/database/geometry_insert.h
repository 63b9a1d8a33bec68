/*
 * geometry_insert.h - linking new geometry items into the database, the
 * order of a segment's geometry list, and the four subtree counters of
 * segments (lights, cutting planes, transparency, simple shadows).
 *
 * A segment's geometry list is sorted by geometry type; within a type the
 * item linked last comes first; brought-to-front items follow all others.
 * A 25-slot table per segment holds the first item of each type (slot
 * t - 37) and the first front item (slot 24), so that linking next to an
 * item of the same type costs one lookup. A segment makes its table when
 * its list takes a second item (made from the list then) and keeps it
 * until the segment goes; a segment that only ever held one item has
 * none, and readers of the table take the list instead.
 *
 * Relies on segments (segments.h), change marks (change_marks.h) and
 * bounding volumes (bounding.h). Callers hold the exclusive side of the
 * database lock.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/hooks.h"

struct tt_segment;

/* Slots of the per-type first-item table: 24 geometry types and the first
 * front item. */
constexpr int TYPE_TABLE_SLOTS = 25;
constexpr int TYPE_TABLE_FRONT_SLOT = 24;

/* Levels of detail 1 to 8 (level 0 is the item itself). */
constexpr int LOD_LEVEL_LISTS = 8;

/* The levels-of-detail record (type 63) of a shell, mesh or segment: the
 * header (owner: the shell, mesh or segment; back: that owner's lods
 * field), then one geometry list per level 1..8. Items filed in a level
 * have no owner. */
struct tt_lods {
    tt_object_header header;
    tt_object_header *levels[LOD_LEVEL_LISTS];
};

/* Geometry flags bit 2 of the header flags byte: the item was linked with
 * data (and, for most kinds, leaves the z = 0 plane). */
constexpr uint8_t GEOMETRY_HAS_DATA = 0x04;

/* Contains-word bit added to the kind bits of an item linked with data. */
constexpr uint32_t KIND_HAS_DATA = 0x10000;

/* Links a new geometry item. `target` is a segment, or an open-stack
 * entry of the calling thread (a segment entry: its insertion target; a
 * level-of-detail entry: the level of the opened shell, mesh or segment).
 * `empty` is non-zero for an item without data; `mark` is the change mask
 * the caller wants on the segment. The item receives reference count 1,
 * its creation serial and (unless empty) header flag 0x4. Answers the
 * linked item (for level 0 of a shell or mesh: the shell or mesh that took
 * over the item's data), or null when the target cannot take it (the
 * caller then still owns the item). */
tt_object_header *link_new_geometry(tt_object_header *target, tt_object_header *item, int32_t empty, uint32_t mark);

/* Marks the display-list cache entries of a segment stale before its
 * geometry changes; installed by the driver that keeps such caches. */
tt_display_list_staler set_display_list_staler(tt_display_list_staler staler);

/* Links an item at its type's place in the segment's geometry list (the
 * type table made first when the list is not empty and has none). */
void link_geometry_by_type(tt_segment *segment, tt_object_header *item);

/* Links an item at the end of the geometry list, recording it as the
 * first front item when there is none. */
void append_front_geometry(tt_segment *segment, tt_object_header *item);

/* Before an item leaves the geometry list of its owner: when it is the
 * first item of its type (or the first front item, for a front item), the
 * slot takes the next item when that is of the same kind, else empties. */
void leave_type_table(tt_object_header *item);

/* Makes the zeroed type table of a segment when it has none. */
void new_type_table(tt_segment *segment);

/* Frees the type table of a segment. */
void free_type_table(tt_segment *segment);

/* The contains-word bits that a geometry item contributes. */
uint32_t geometry_kind_bits(const tt_object_header *item);

/* ---- subtree counters ----
 * Each counts the items of its kind at or below the segment, through
 * includes. The add form raises the segment's counter by `amount` and
 * carries the change to its owners and includers (stopping at window and
 * driver segments); the subtract form adds the negated amount. The
 * cutting-plane counter never goes below 0 (a change that would is not
 * made); the others may. */
void add_light_count(tt_segment *segment, int32_t amount);
void add_cutting_plane_count(tt_segment *segment, int32_t amount);
void add_transparency_count(tt_segment *segment, int32_t amount);
void add_shadow_count(tt_segment *segment, int32_t amount);
void subtract_light_count(int32_t amount, tt_segment *segment);
void subtract_cutting_plane_count(int32_t amount, tt_segment *segment);
void subtract_transparency_count(int32_t amount, tt_segment *segment);
void subtract_shadow_count(int32_t amount, tt_segment *segment);

/* Change masks a counter change puts on each segment it passes. */
constexpr uint32_t LIGHT_COUNT_MARK = 0x84919A;
constexpr uint32_t CUTTING_PLANE_COUNT_MARK = 0x194119A;
constexpr uint32_t TRANSPARENCY_COUNT_MARK = 0x4939B;
constexpr uint32_t SHADOW_COUNT_MARK = 0x4939B;
