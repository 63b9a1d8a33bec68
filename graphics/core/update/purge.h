/*
 * purge.h - memory purge: once an update has drawn the scene, the geometry
 * of every segment under the heuristic "memory purge" is deleted and
 * replaced by one missing-geometry item (type 60, database/missing_geometry.h)
 * that remembers which kinds of geometry were there, in the bits of the
 * segment contains word.
 *
 * The update engine calls purge_segment_geometry on the root segment, with
 * the purge flag 0, at the end of every update that was not interrupted,
 * when the root's contains word has CONTAINS_PURGEABLE. The caller holds
 * the exclusive side of the database lock.
 *
 * Also here: the guard band the draw side keeps around a window's clip
 * rectangle.
 */
#pragma once

#include <cstdint>

#include "database/missing_geometry.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_net_rendition;

/* Pixels a window's clip rectangle is widened by on every side. */
constexpr float WINDOW_CLIP_GUARD = 4.0f;

/* The contains-word bits that removing an item of geometry type `type`
 * leaves in a missing-geometry item (0 for the kinds that leave none). */
uint32_t purged_kind_bits(int type);

/* The purge flag (1 on, 0 off) an attribute list leaves when entered with
 * `purge`: style references (their source's list, followed through
 * nested styles up to a fixed depth) and heuristics attributes whose mask
 * names memory purge, in list order, later ones overriding earlier ones. */
int32_t find_memory_purge_setting(tt_object_header *attributes, int32_t purge);

/* Purges `segment` when its own attributes (entered with `purge`) leave
 * the flag on: every geometry item is removed, a run of missing-geometry
 * items folds into its last one, which takes the kinds removed before it;
 * kinds removed after the last such item go into a new missing-geometry
 * item (no user key, no attributes, creation serial 0) put first. Then
 * each subsegment and included segment, in contents order, is visited
 * with the flag when the flag is on or its contains word has
 * CONTAINS_PURGEABLE. */
void purge_segment_geometry(tt_segment *segment, int32_t purge);

/* Sets the window part's float clip rectangle (left, right, bottom, top)
 * to its integer pixel rectangle widened by WINDOW_CLIP_GUARD on every
 * side, and the display's clip guard to WINDOW_CLIP_GUARD. The part is
 * written in place: the rectangle follows from the part's own pixel
 * rectangle, so every holder of a shared part wants the same value. */
void set_guarded_window_rectangle(tt_net_rendition *rendition);
