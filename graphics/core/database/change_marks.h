/*
 * change_marks.h - change marks on database objects and their propagation
 * up the segment tree, the contains word of segments, the upward carrying
 * of changed bounding volumes, and the clearing of marks after an update.
 *
 * Every segment, geometry item, include and attribute record has a
 * change-flag word (word A of its header) holding what changed since the
 * last update, and a previous change word (word B) holding the word of the
 * last finished update. A change sets bits on the changed object and
 * carries them to the root and across includes, so that the next update
 * redraws no more than it must. A mark stops climbing as soon as an
 * ancestor already holds its bits, so repeated changes in one subtree cost
 * a few steps.
 *
 * Relies on segments and includes (segments.h), the system options
 * (world.h) and, for the window regions of display and window segments, on
 * the window records that the attribute store installs through
 * set_segment_window_lookup. Runs inside entry points that hold the
 * exclusive side of the database lock in full threading mode.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "database/containers.h"
#include "runtime/object.h"
#include "runtime/hooks.h"

struct tt_segment;
struct tt_bounding;

/* ---- window regions ----
 * Left, right, bottom, top in window coordinates, where -1..1 spans the
 * window. */
struct tt_window_region {
    float left, right, bottom, top;
};

constexpr tt_window_region WHOLE_WINDOW_REGION = {-1.0f, 1.0f, -1.0f, 1.0f};

/* True when the region covers the whole window (left and bottom at most
 * -0.9999, right and top at least 0.9999). */
bool region_covers_window(const tt_window_region &region);

/* Maps a region of a child window to its parent, `extent` being the child
 * window's extent in the parent's coordinates. */
void region_to_parent(tt_window_region *region, const tt_window_region &extent);
/* Maps a region of the parent into a child window of that extent. */
void region_to_child(tt_window_region *region, const tt_window_region &extent);
/* region = the smallest region holding both. */
void region_union(tt_window_region *region, const tt_window_region &other);
/* out = the overlap of a and b; false when they overlap by less than
 * 0.0001 in either direction (out is then partly written). */
bool region_intersect(tt_window_region *out, const tt_window_region &a, const tt_window_region &b);

/* The three window fields a mark reads and writes: held by the window
 * attribute of a window segment and by the driver attribute of a display
 * segment. */
struct tt_window_fields {
    tt_window_region extent;            // in the parent's window coordinates
    tt_window_region damage;            // in the window's own coordinates
    tt_window_region previous_damage;
};

/* What the attribute store answers for a segment's window: its fields and
 * the record whose change word carries CHANGED_DAMAGE (the window record,
 * or the live driver attribute). */
struct tt_segment_window {
    tt_window_fields *fields;
    tt_object_header *record;
};

/* Finds the window record of a segment with a window of its own (segment
 * flags 0x8 or 0x20); false when it has none. */

/* Installs the window lookup of the attribute store; answers the one it
 * replaces. Until one is installed, segments are treated as having no
 * window record, and marks carry no damage regions through them. */
tt_segment_window_lookup set_segment_window_lookup(tt_segment_window_lookup lookup);

/* Called with (segment, old word, new word) when the change word of a
 * segment with segment flag 0x200000 changes. The attribute store installs
 * the routine that finds the "segment activity change" callback binding;
 * answers the routine it replaces. */
tt_activity_notifier set_activity_notifier(tt_activity_notifier notifier);

/* ---- attribute records the propagations read ----
 * Style references (attributes.h) stand in the referrers list of their
 * source beside the includes that name it. The matrix of a modelling
 * matrix attribute (type 24) is answered by the matrix code, which
 * installs its reader; until then attribute lists contribute no matrix. */
tt_modelling_matrix_reader set_modelling_matrix_reader(tt_modelling_matrix_reader reader);

/* The next record of a segment's referrers list after `referrer` (an
 * include or a style reference), or null. */
tt_object_header *next_referrer(const tt_object_header *referrer);

/* ---- marks ---- */

/* The core mark: sets `bits` on `object` (a segment, geometry item,
 * include or attribute record; null does nothing) and carries them up to
 * the root and across includes as far as they must go. `region` is the
 * changed part of the object's window; `geometric` non-zero lets the mark
 * re-mark items drawn over the object. Marks even when "update control" is
 * off. */
void mark_changed(tt_object_header *object, uint32_t bits, const tt_window_region &region, int32_t geometric);

/* With "update control" on: mark_changed(object, bits, whole window,
 * bits & 0x2F), then the continuous-update step. Callers usually skip the
 * call when the object's word already holds every bit. */
void mark_changed_and_update(tt_object_header *object, uint32_t bits);

/* With "update control" on: clamps the region to -1..1, ignores it when it
 * is 0.0001 or less wide or high, keeps 0x100 only when it covers the
 * whole window, marks the segment with it and runs the continuous-update
 * step. */
void mark_region_changed(const tt_window_region &region, uint32_t bits, tt_segment *segment);

/* When "continuous update" is on, changes are pending and updates are not
 * held off (update_suppression 0): runs the display update under the
 * caller's routine name pushed. */
void continuous_update_step();

/* Runs the display update; installed by the update engine. Until one is
 * installed the continuous-update step has nothing to run. */
tt_update_routine set_display_update_routine(tt_update_routine routine);

/* ---- contains flags ---- */

/* Adds `bits` to the contains word of the segment and of every ancestor
 * and includer (style references receive the part in 0x10FF0000); the
 * climb stops at the first ancestor that holds everything left. */
void propagate_contains_flags(tt_segment *segment, uint32_t bits);

/* Adds `bits` to the segment's contains word and to every segment styled
 * by it; no upward walk. */
void propagate_style_flags(tt_segment *segment, uint32_t bits);

/* Whether nothing in `segment` is drawn by any display: a segment at or
 * above it has its own visibility hiding every kind, no record between
 * them shows a kind again, no lock above the hiding one can force a kind
 * on, and no include draws the segment or one above it along another
 * path (the visibility code answers it). */
bool hidden_by_visibility(const tt_segment *segment);

/* What an item put into such a segment does not mark: the bits that ask
 * a display to draw. The segment's later visibility change that shows
 * the item marks its redraw. */
constexpr uint32_t MARK_UNSEEN_INSERT_DROPS = CHANGED_UPDATE_BITS | CHANGED_SPECIAL_DRAWING | CHANGED_LIGHTING |
                                              CHANGED_HEURISTIC | CHANGED_WITH_DESCENDANTS;

/* ---- bounding propagation ---- */

/* Accumulates the live modelling matrices of an attribute list (style
 * references followed) into *matrix, allocating the record when *matrix
 * is null (reference count 1). The record's matrix applies first and the
 * matrix accumulated so far after it. */
void accumulate_modelling_matrices(tt_object_header *attributes, tt_matrix **matrix);

/* Drops one reference of a matrix record (under the world's
 * reference-count section), freeing it at 0. */
void release_matrix_record(tt_matrix *matrix);

/* Carries a changed bounding volume `volume` of `child` (null when the
 * volume is the segment's own content) into `segment` and upward, through
 * the child's modelling matrices, stopping at windows, cameras and at the
 * first ancestor whose volume does not grow. Does nothing with the
 * "bounding volumes" option off or an empty volume. */
void propagate_bounding_change(tt_segment *segment, const tt_bounding *volume, tt_segment *child);

/* Re-checks a camera with an automatic near limit after the segment's
 * volume changed from `old_volume`. Installed by the camera code; does
 * nothing until then. */
tt_near_limit_check set_near_limit_check(tt_near_limit_check check);

/* ---- after an update ---- */

/* Clears the change words of the tree from `segment` (the root after a
 * finished update) and releases what was deleted since the last update.
 * Clearing from the root also moves the answer of
 * changed_outside_quick_moves into its previous part and clears it. */
void clear_change_flags(tt_segment *segment);

/* Whether a mark asking for a redraw started outside every segment under
 * the "quick moves" heuristic since the marks were last cleared from the
 * root; with `with_previous`, also before that clearing (what a
 * swap-buffered display draws again). Marks that climbed out of a
 * quick-moves segment lose the bits that would show this, so an update
 * asks here whether anything else changed. */
bool changed_outside_quick_moves(bool with_previous);

/* Shells and meshes: rotates the change counters of their drawing caches;
 * installed by the geometry code. */
tt_shell_counter_rotation set_shell_counter_rotation(tt_shell_counter_rotation rotation);
