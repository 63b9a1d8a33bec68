/*
 * streaming_merge.h - merging two attribute records of one type when a
 * streaming segment's chain of sub-segments is folded back into it.
 */
#pragma once

#include "runtime/object.h"

/* Merges `earlier` into `later`, two live records of the same type from
 * one streaming chain, `later` set after `earlier`: `later` stays the
 * record kept and takes the merged settings in place, its own winning.
 * Rendering options, selectability, visibility, driver options and
 * heuristics merge as their setters merge a new setting into an old
 * record (option by option, the masks united); modelling matrices
 * compose, the later matrix applying first; user options, unicode options
 * and user indices gain the entries whose key only `earlier` has. Other
 * types, and records of different types, are left as they are. `earlier`
 * keeps whatever it owns (or, where the merge took over its settings, what
 * `later` owned before) and is dropped by the caller. Installed as
 * core_hooks.deletion.merge_attribute_records. */
void merge_streaming_attribute_records(tt_object_header *earlier, tt_object_header *later);
