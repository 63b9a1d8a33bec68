/*
 * sizes.h - the single-size attributes: line weight (type 20), edge weight
 * (15), marker size (21) and text spacing (28), each a value with a unit
 * code (size_units.h).
 *
 * Edge weights and marker sizes set on an open edge or vertex of a shell
 * or mesh go into the shell's per-element arrays instead.
 */
#pragma once

#include <cstdint>

#include "attributes/size_units.h"
#include "runtime/object.h"

struct tt_segment;

/* A size record. */
struct tt_size {
    tt_object_header header;
    float value;
    uint8_t unit;  // SIZE_UNIT_NONE for a bare number
};

/* The builder of the size types; `data` is a tt_size_value. No change
 * when the old record has the same value and unit. */
tt_object_header *build_size(tt_segment *segment, tt_object_header *old, const void *data);

/* A bare marker size is this many subscreen units per unit of size. */
constexpr float MARKER_SIZE_SRU = 0.03f;
