/*
 * delete.h - how objects leave the database: TC_Delete_By_Key,
 * TC_Delete_Segment, TC_Flush_Geometry and TC_Flush_Segment, the deletion
 * core delete_object with its chain routines, and the segment flush.
 *
 * Deletion is two-staged. An object is flagged deleted and detached at
 * once from everything that counts it (counters, keys, name index,
 * instances); an object that was never drawn (CHANGED_NEW) is also
 * unlinked and released at once, while one that was drawn stays linked
 * (geometry moves to its segment's deleted-geometry list) until the next
 * update has erased it and releases it.
 *
 * Every routine raises the update suppression count while it works; the
 * entry points run the continuous update after releasing the exclusive
 * side of the database lock.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/hooks.h"
#include "tolvar.h"

struct tt_segment;
struct tt_condition_list;

/* Deletes one object of any type (see the file comment). */
void delete_object(tt_object_header *object);

/* Deletes a segment, geometry item, include, style reference, attribute
 * or display list as TC_Delete_By_Key does (marks of what it leaves
 * included), for a caller that holds the exclusive side of the database
 * lock already. A null or deleted object does nothing. */
void delete_keyed_object(tt_object_header *object);

/* Delete every not yet deleted object of a chain, following next links
 * from `first`. keep_windows leaves window attributes unflagged. */
void delete_geometry_chain(tt_object_header *first);
void delete_attribute_chain(tt_object_header *first, bool keep_windows);
void delete_contents_chain(tt_object_header *first);

/* Deletes a segment unless it, or anything below it, is open in some
 * thread; marks its parent changed first. Answers true when it deleted. */
bool delete_segment_checked(tt_segment *segment);

/* Runs the reconciliation of every live attribute of the style source
 * named by `style_reference` on `segment` as a removal (nested styles
 * followed), through the attribute store (core_hooks.store.style_removed;
 * nothing without it). */
void remove_style_effects(tt_segment *segment, tt_object_header *style_reference);

/* The per-segment step of the flush entry points. */
int32_t flush_segment_callback(tt_segment *segment, void *data);

/* Removes the geometry and includes of a segment, rebuilds its contains
 * word from its subsegments and, for a streaming segment, flushes the
 * chain of streaming subsegments and folds it back into the segment.
 * Answers the segment. */
tt_segment *flush_segment_contents(tt_segment *segment);

/* Folds a streaming segment's chain of streaming subsegments into it:
 * their attributes are merged by type (later settings win) and the
 * calling thread's entries that open the segment insert into it again. */
void merge_streaming_chain(tt_segment *segment);

/* Frees the draw-side cache of a segment, include or instance (through
 * the hook the update code installs) and, recursively, of its contents. */
void free_driver_cache_records(tt_object_header *item);

/* Releases the display-list caches of a geometry item (all drivers when
 * `driver` is null), and of the items after it when follow_chain is set;
 * through the hook the driver code installs. */
void release_display_lists(tt_object_header *item, tt_object_header *driver, bool follow_chain);

/* The same for a whole subtree. */
void release_display_lists_in_subtree(tt_object_header *item, tt_object_header *driver);

/* Fills the deletion slots of the hook table (runtime/hooks.h); null
 * empties them. */
void set_deletion_hooks(const tt_deletion_hooks *hooks);

/* Runs the display update when the suppression count is 0, "continuous
 * update" is on and changes are pending; called after the exclusive side
 * of the database lock is released. */
void run_continuous_update_if_due();
