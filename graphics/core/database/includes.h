/*
 * includes.h - includes: a segment appearing, with its subtree, a second
 * time inside another segment (the includer), optionally only while a
 * condition expression holds.
 *
 * An include (tt_include, segments.h) goes at the head of the includer's
 * contents, ahead of older includes and of all subsegments, and at the
 * head of the included segment's referrers list. With "sanity checking"
 * on, an include equal to an existing one (same segment, same condition)
 * is not made again and one that would form a cycle is not made at all.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "tolvar.h"

struct tt_segment;
struct tt_include;
struct tt_condition_list;

/* Includes every segment `pathname` names into the open segment (or, with
 * nothing open, what the store opens), under `condition` (null or empty:
 * unconditionally). Answers the key of the one include made or found, 0
 * when none resulted (no open segment, a condition that does not compile,
 * nothing matched), -1 when several resulted. */
TC_Key include_segments_by_path(const char *pathname, const char *condition);

/* As include_segments_by_path for the one segment of `key`, without a
 * condition; -1 for a key that names no live segment. */
TC_Key include_segment_by_key(TC_Key key);

/* Remakes an include of `segment` at the head of `includer`'s contents
 * under `conditions` (null: none); answers the new include, or null when
 * none was made (a duplicate or a cycle under "sanity checking"). The
 * caller holds the exclusive side of the database lock. */
tt_include *include_for_move(tt_segment *includer, const tt_condition_list *conditions, tt_segment *segment);

/* True when `target` is `segment` or one of its ancestors, or is reached
 * the same way from a segment that includes (through a live include)
 * `segment` or one of its ancestors. */
bool segment_reaches(tt_segment *segment, tt_segment *target);
