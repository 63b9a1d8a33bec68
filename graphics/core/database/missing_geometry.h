/*
 * missing_geometry.h - the missing-geometry item (type 60): what a memory
 * purge leaves in a segment in place of the geometry it deleted, naming
 * the kinds of that geometry in contains-word bits. The purge makes it
 * (update/purge.h); copying a segment copies it like any other item.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* The missing-geometry item: the geometry fields, then the kinds of the
 * geometry it stands for (contains-word bits). */
struct tt_missing_geometry {
    tt_object_header header;       // type 60
    tt_object_header *attributes;  // always null: it takes no attributes
    int32_t creation_serial;       // 0: made by the purge, not inserted
    uint32_t geometry_flags;
    uint32_t kinds;
};
