/*
 * update_control.h - telling the next update what to do for a segment, a
 * geometry item or a window area, outside the automatic change tracking.
 *
 * An update-control option string ("redraw everything", "unset redraw",
 * "mark interesting", "compute bounding volumes" ...) is parsed into a
 * tt_update_control record of change bits to add and remove, header flags
 * to add and remove, an area of the window and a request to compute
 * bounding volumes. Applying the record to an object changes its change
 * words and flags, those of the objects up to its segment, and (for the
 * clearing part) the segment's whole subtree where something is marked;
 * the set bits are then carried up the tree by the change marks. The
 * update engine acts on the bits on its next run.
 *
 * Relies on the option parser (database/options.h), the change marks
 * (database/change_marks.h), bounding volumes and the segment records.
 * Runs under the exclusive side of the database lock (threading mode 2);
 * never call it from inside an update on the same thread.
 */
#pragma once

#include <cstdint>

#include "database/change_marks.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_option_table;

/* Codes of the update-control keywords, from one list. */
#define TT_UPDATE_CONTROL_CODES(X)          \
    X(CONTROL_REDRAW_EVERYTHING, 1)         \
    X(CONTROL_REDRAW_GEOMETRY, 2)           \
    X(CONTROL_REDRAW_PARTIAL_ERASE, 3)      \
    X(CONTROL_REDO_RADIOSITY, 4)            \
    X(CONTROL_SET_CREATED, 5)               \
    X(CONTROL_UNSET_REDRAW, 6)              \
    X(CONTROL_REFRESH, 7)                   \
    X(CONTROL_MARK_INTERESTING, 8)          \
    X(CONTROL_CLEAR_INTERESTING, 9)         \
    X(CONTROL_BOUNDING_RETENTION, 10)       \
    X(CONTROL_COMPUTE_BOUNDING, 11)         \
    X(CONTROL_SET_SHADOW, 12)               \
    X(CONTROL_UNSET_SHADOW, 13)             \
    X(CONTROL_SET_CUT_GEOMETRY, 14)         \
    X(CONTROL_UNSET_CUT_GEOMETRY, 15)       \
    X(CONTROL_SET_DERIVED_GEOMETRY, 16)     \
    X(CONTROL_UNSET_DERIVED_GEOMETRY, 17)   \
    X(CONTROL_RESET_DEVICE, 18)
#define TT_DEFINE_CONTROL_CODE(name, value) constexpr int32_t name = value;
TT_UPDATE_CONTROL_CODES(TT_DEFINE_CONTROL_CODE)
#undef TT_DEFINE_CONTROL_CODE

/* The change bits each keyword adds to the set mask (or, for the "unset"
 * keywords, to the clear mask), from one list. */
#define TT_UPDATE_CONTROL_MASKS(X)                                                   \
    X(CONTROL_MASK_REDRAW_EVERYTHING, 0x1004139f)                                    \
    X(CONTROL_MASK_REDRAW_GEOMETRY, 0x4119a)                                         \
    X(CONTROL_MASK_REDRAW_PARTIAL_ERASE, 0x411f8)                                    \
    X(CONTROL_MASK_REDO_RADIOSITY, 0x4919a)                                          \
    X(CONTROL_MASK_SET_CREATED, 0x4999a)                                             \
    X(CONTROL_MASK_UNSET_REDRAW, 0xffffefff) /* every bit but CHANGED_BELOW */       \
    X(CONTROL_MASK_REFRESH, 0x11194)                                                 \
    X(CONTROL_MASK_SHADOW, 0x7000000)                                                \
    X(CONTROL_MASK_CUT_GEOMETRY, 0x100000)                                           \
    X(CONTROL_MASK_DERIVED_GEOMETRY, 0x1100000)                                      \
    X(CONTROL_MASK_RESET_DEVICE, 0x804139f)
#define TT_DEFINE_CONTROL_MASK(name, value) constexpr uint32_t name = value;
TT_UPDATE_CONTROL_MASKS(TT_DEFINE_CONTROL_MASK)
#undef TT_DEFINE_CONTROL_MASK

static_assert(CONTROL_MASK_UNSET_REDRAW == ~CHANGED_BELOW, "unset redraw keeps only the below-changed bit");

/* Bits that do not travel from an item to its segment: the item's own
 * damage and "new" bits. */
constexpr uint32_t CONTROL_ITEM_ONLY_BITS = CHANGED_DAMAGE | CHANGED_NEW;

/* A parsed option string; lives for one call. */
struct tt_update_control {
    uint32_t clear_mask;        // change bits to remove
    uint32_t set_mask;          // change bits to add
    uint8_t flags_to_clear;     // header flags to remove
    uint8_t flags_to_set;       // header flags to add
    tt_window_region area;      // the part of the window; -1, 1, -1, 1 by default
    int32_t compute_bounding;   // -1: compute the segment's bounding volume
};

/* The prepared keyword table of update control. */
tt_option_table *update_control_table();

/* Resets the record (masks and flag bytes 0, the whole window, no
 * computing) and applies each option of `options` in order. Answers -1 on
 * success, 0 when the string does not parse (the record is then reset and
 * nothing else happens). A null string parses as empty. */
int32_t parse_update_control(tt_update_control *control, const char *options);

/* Applies a parsed record to `object` (a segment, geometry item, include
 * or attribute record): the objects up to its segment take the record
 * directly, the segment clears its subtree and is marked with the set bits
 * over the area, and its flags and bounding volume follow. The caller holds
 * the exclusive side of the database lock. */
void apply_update_control(tt_object_header *object, const tt_update_control &control);

/* Ors `bits` into the object's flags byte; for a segment the same bits go
 * to every segment that includes it and to its owners, stopping at the
 * world or at a segment that already has all the bits. */
void mark_object_flags(tt_object_header *object, uint8_t bits);

/* Grows an area that is not the whole window by four pixels of the display
 * that shows `segment` (a left or bottom edge above 0 moves outward, a right
 * or top edge below 0 likewise). With no display found the area stays. */
void widen_area_for_display(tt_segment *segment, tt_window_region *area);
