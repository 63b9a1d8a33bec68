/*
 * styles.h - style references: a segment takes the attributes of another
 * (the style source) underneath its own, optionally only while a
 * condition expression holds.
 *
 * A reference is an attribute of type 0 (tt_style_reference,
 * attributes.h) at the front of the styling segment's attribute list, in
 * the order the references were added, with a key of its own. It holds one
 * reference of its source and stands in the source's referrers list. The
 * net lookup and the draw traversal fold the source's attributes at the
 * place of the reference. Deleting a reference (deletion, delete.cpp, and
 * its release routine, attributes.cpp) drops the hold on the source,
 * leaves the referrers list and releases the condition names.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "tolvar.h"

struct tt_segment;

/* Styles the open segment (or, with nothing open, "?picture" as the store
 * opens it) by every segment `pathname` names, under `condition` (null or
 * empty: unconditionally). Answers the key of the one reference made or
 * found, 0 when nothing was added, -1 when several resulted. */
TC_Key style_by_pathname(const char *pathname, const char *condition);

/* As style_by_pathname for the one segment of `key`; -1 for a key that
 * names no live segment. */
TC_Key style_by_key(TC_Key key, const char *condition);

/* True when `candidate` uses the segment whose referrers list starts at
 * `referrers` as a style, directly or through other styles. */
bool style_would_cycle(tt_object_header *referrers, tt_segment *candidate);

/* Fills the hook slots through which the database asks the attribute
 * store about copies, deletions and includes (core_hooks.store): the
 * default segment, style sources, the reconciliation of styles linked and
 * removed, window flags and the transparency of item colours. The store
 * (attributes.cpp) runs it once when the program is loaded. */
void init_store_hooks();
