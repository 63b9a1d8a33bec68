/*
 * net_lookup.h - what a segment (or the open item) sets itself, and the
 * value in force there once everything above it is taken into account.
 *
 * The local lookup answers the live record on one attribute list. The
 * net lookup folds the attribute lists of the root and of every ancestor
 * down to the segment, in that order, following style references,
 * switching conditions on and off as the walk passes conditions records
 * and honouring attribute locks. Types whose net value is merged (colour,
 * rendering options, conditions ...) are merged by the routine their code
 * installs in the hook table; every other type is taken whole from the
 * nearest record. Stored records are only read: a merged value is a new
 * record the caller owns.
 *
 * Every lookup answers a record with one reference added, or null; the
 * caller releases it with release_reference.
 */
#pragma once

#include <cstdint>

#include "attributes/reconcile.h"
#include "runtime/hooks.h"
#include "runtime/object.h"
#include "tolvar.h"

struct tt_segment;

/* The fold's lock state: the lock words of a rendering-options record in
 * force above (a bit set: a descendant's value for it is not taken). */
struct tt_lock_state {
    uint32_t words[LOCK_WORDS];
};

struct tt_camera;

/* Flags of a lookup context. */
constexpr uint32_t NET_MASK_TRANSFORMS = 0x1;  // the modelling matrix takes the rendering options' mask transforms
constexpr uint32_t NET_PATH_ONLY = 0x2;  // key paths: fold the path's own lists only, no ancestors of its first entry

/* What coordinate computation gives a lookup: a lock state to start from
 * (or null) and flags; for the mask transforms the net camera and the
 * aspect (height over width) of the area the segment is drawn into. */
struct tt_net_context {
    const tt_lock_state *start_locks;
    uint32_t flags;
    const tt_camera *camera;
    float aspect;
};

/* The live record of `type` on the segment's list, one reference added, or
 * null. With `climb_streaming` and nothing found, the search repeats on
 * the owner while that owner is a segment in streaming mode. */
tt_object_header *find_segment_attribute(tt_segment *segment, int type, bool climb_streaming);

/* The record the open item (or the one segment `pathname` designates)
 * sets itself, one reference added, or null. A negative type is taken by
 * its absolute value. Without a pathname: for an open segment its
 * insertion target; for an open geometry item its own list; for an open
 * edge, vertex or face the item's own values once the geometry code
 * answers them; null for anything else. */
tt_object_header *find_local_attribute(int type, const char *pathname);

/* The record the top open geometry item, edge, vertex or face sets itself
 * (one reference), or null. */
tt_object_header *find_open_item_attribute(int type);

/* The net value of `type` at the segment `pathname` designates (null: the
 * open item; with nothing open, "?picture" as the store opens it), one
 * reference added, or null when no record of the type lies on the path. A
 * built value's owner is the segment looked up. */
tt_object_header *find_net_attribute(const char *pathname, int type, const tt_net_context *context);

/* The same for `segment` directly (no open item). */
tt_object_header *find_net_attribute_of(tt_segment *segment, int type, const tt_net_context *context);

/* Folds the attribute lists from the root down to `segment` into *net;
 * `locks` and `conditions` (of `condition_words` words) carry the fold's
 * state. */
void fold_ancestor_attributes(tt_segment *segment, tt_object_header **net, int type, tt_lock_state *locks,
                              uint32_t *conditions, int32_t condition_words);

/* Folds one attribute list (its first record) into *net. */
void fold_net_attributes(tt_object_header *list, tt_object_header **net, int type, tt_lock_state *locks,
                         uint32_t *conditions, int32_t condition_words);

/* Entries of a key path may not exceed this many. */
constexpr int32_t KEY_PATH_LIMIT = 4096;

/* Turns a key path (innermost key first) into the segments it passes,
 * outermost first, with the segments between a key's object and the
 * previous entry inserted, and a geometry item accepted as the last key.
 * Answers the number of entries written to `entries` (at most `capacity`),
 * 0 on failure. */
int32_t key_path_to_segments(int32_t count, const TC_Key *keys, tt_object_header **entries, int32_t capacity);

/* The net value of `type` along a key path, one reference added, or null. */
tt_object_header *find_net_attribute_by_path(int32_t count, const TC_Key *keys, int type);

/* Folds the lists of `entries` (the first with its ancestors unless the
 * context says NET_PATH_ONLY) into a net value of `type`. */
tt_object_header *fold_path_attributes(int32_t count, tt_object_header *const *entries, int type,
                                       const tt_net_context *context);

/* Installs the merge routine of a type; answers the one it replaces. */
tt_net_merge set_net_merge(int type, tt_net_merge merge);
