/*
 * segment_depths.cpp - the table of kept segment depths and segment_depth
 * (see segment_depths.h).
 *
 * The table is direct-mapped: a segment's address picks its one slot, and
 * a segment made later with the same slot takes it. A reader making a
 * chain asks for the depth of the segment it made one step before, which
 * is always still there; any other question costs at most a walk to the
 * nearest kept ancestor (to the root at worst, as without the table).
 */
#include "database/segment_depths.h"

#include <cstdint>
#include <functional>

#include "database/segments.h"

namespace {

struct tt_kept_depth {
    const tt_segment *segment;
    int32_t depth;
    uint32_t moves;  // the count of moves when it was kept
};

constexpr size_t KEPT_DEPTHS = 4096;  // a power of two
tt_kept_depth kept_depths[KEPT_DEPTHS];

/* Stepped whenever a segment changes parent; a kept depth holds while the
 * count is the one it was kept with. */
uint32_t segment_moves = 1;

tt_kept_depth &slot_of(const tt_segment *segment)
{
    return kept_depths[std::hash<const tt_segment *>{}(segment) % KEPT_DEPTHS];
}

/* The kept depth of a segment, or -1. */
int32_t kept_depth(const tt_segment *segment)
{
    const tt_kept_depth &slot = slot_of(segment);
    return slot.segment == segment && slot.moves == segment_moves ? slot.depth : -1;
}

} // namespace

int32_t segment_depth(const tt_segment *segment)
{
    int32_t steps = 0;
    for (const tt_segment *s = segment;;) {
        const int32_t kept = kept_depth(s);
        if (kept >= 0)
            return steps + kept;
        const tt_object_header *owner = s->header.owner;
        if (!owner || owner->type != TYPE_SEGMENT)
            return steps;
        ++steps;
        s = reinterpret_cast<const tt_segment *>(owner);
    }
}

void record_segment_depth(const tt_segment *segment)
{
    if (!segment)
        return;
    const int32_t depth = segment_depth(segment);
    slot_of(segment) = tt_kept_depth{segment, depth, segment_moves};
}

void note_segment_moved()
{
    // Zero stands for no count at all, so slots never filled never hold.
    if (++segment_moves == 0)
        segment_moves = 1;
}

void forget_segment_depth(const tt_segment *segment)
{
    tt_kept_depth &slot = slot_of(segment);
    if (slot.segment == segment)
        slot = tt_kept_depth{};
}
