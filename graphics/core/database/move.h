/*
 * move.h - items changing place without being copied: renaming and moving
 * segments, moving segments, includes and geometry by key, and the drawing
 * order among siblings (priorities, bringing to the front).
 *
 * A segment's includes and subsegments are drawn in contents order; an
 * item brought to the front gets a priority above its siblings' and goes
 * to the end of the contents (the parent gets SEGMENT_FRONT_CONTENTS, so
 * lookups no longer trust name order alone). Front geometry goes to the
 * end of its segment's geometry list. New segments made beside a sibling
 * that has a priority are placed by priority too.
 *
 * Callers hold the exclusive side of the database lock.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* Gives a segment or include the priority `priority`: the parent's name
 * and order trees are built when missing, the item re-enters the order
 * tree under its new priority and moves in the parent's contents (and its
 * instance records among their siblings') behind the last item that does
 * not draw after it. The item becomes a front item and the parent gets
 * SEGMENT_FRONT_CONTENTS; a window segment is marked, else the parent. */
void set_item_priority(tt_object_header *item, int32_t priority);

/* Brings a segment or include to the front of its parent (`previous`
 * null), and, when it is a segment with a window, its parent to the front
 * of its own parent in turn, up to the root's children or the nearest
 * window or driver segment. The last item of the contents keeps its place
 * while no sibling has a priority. A streaming parent changes nothing. */
void bring_contents_item_to_front(tt_object_header *item, tt_object_header *previous);

/* For the window code: a segment that gains a window is brought to the
 * front of its parent, and its ancestors of theirs (as above). */
void bring_window_segment_to_front(tt_segment *segment);

/* Makes a geometry item a front item, last in its segment's geometry
 * list; cutting planes and items of streaming segments stay. */
void bring_geometry_to_front(tt_object_header *item);

/* bring_geometry_to_front or bring_contents_item_to_front by the item's
 * kind. */
void bring_item_to_front(tt_object_header *item);

/* Makes a segment nameless: it leaves its parent's name index and, unless
 * it is a front item, moves to where nameless segments stand (after the
 * includes, before the named subsegments and front items). */
void remove_segment_name(tt_segment *segment);

/* After a new segment was made next to `examined` (the item the placing
 * search looked at last): when that item has a non-zero priority the new
 * segment is given priority 0 through set_item_priority, which places it
 * by priority among front items. */
void place_new_segment_by_priority(tt_segment *segment, tt_object_header *examined);
