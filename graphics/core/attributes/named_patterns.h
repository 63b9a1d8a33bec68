/*
 * named_patterns.h - the line pattern (type 19), edge pattern (type 14)
 * and marker symbol (type 22) attributes: a name the draw side looks up
 * (a line style, a marker glyph) with the decoration codes of its ends
 * and joins.
 *
 * Set on an open edge or vertex of a shell or mesh, an edge pattern or
 * marker symbol goes into the element's entry of the shell's local name
 * table instead (without decorations).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* A pattern or symbol record. */
struct tt_named_pattern {
    tt_object_header header;
    tt_counted_text name;   // pool copy owned by the record
    int32_t name_hash;      // the line style name hash
    uint32_t decorations;   // PATTERN_ codes; 0 for a marker symbol
};

/* What the set entries hand the builder: the name (taken over by the new
 * record, `taken` set) and its decoration codes. */
struct tt_named_pattern_request {
    tt_counted_text name;
    uint32_t decorations;
    bool taken;
};

/* The builder of types 14, 19 and 22: no change when the old record has
 * the same name and codes; otherwise a new record that takes the name. */
tt_object_header *build_named_pattern(tt_segment *segment, tt_object_header *old, const void *data);
