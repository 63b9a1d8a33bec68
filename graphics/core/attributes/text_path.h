/*
 * text_path.h - the text path attribute (type 27): the unit direction in
 * which the characters of text items below a segment advance.
 *
 * Relies on the attribute store (attributes.h) and the contains flags of
 * the change marks.
 */
#pragma once

#include "runtime/object.h"

struct tt_segment;

struct tt_text_path {
    tt_object_header header;  // flags: GEOMETRY_OUT_OF_PLANE when z is not 0
    float direction[3];       // unit length
};

/* The builder; `data` points to three floats, the unit direction. No
 * change when the old record holds the same three values; otherwise a new
 * record, which, when z is not 0, is flagged as leaving the z = 0 plane
 * and raises the owner's out-of-plane contains flag. */
tt_object_header *build_text_path_attribute(tt_segment *segment, tt_object_header *old, const void *data);
