/*
 * segment_depths.h - the depths of recently made segments, so that
 * segment_depth (segments.h) answers in constant time for a segment made
 * below one made shortly before.
 *
 * A stream reader makes a tree one level at a time, each segment below the
 * one opened last, and every relative pathname it opens asks for the depth
 * of the open segment: walking to the root each time would make reading a
 * deep tree quadratic in its depth. The depths of the segments made last
 * are kept in a small table indexed by address; a depth found there holds
 * until any segment changes parent (note_segment_moved) or the segment is
 * freed (forget_segment_depth). A segment not in the table is measured by
 * walking up to the nearest ancestor that is.
 *
 * Written only while the tree changes (under the exclusive side of the
 * database lock), read under either side.
 */
#pragma once

struct tt_segment;

/* Keeps the depth of a segment just linked below its parent. */
void record_segment_depth(const tt_segment *segment);

/* Called whenever a segment changes parent: every kept depth lapses. */
void note_segment_moved();

/* Called when a segment's record is freed: its address may be reused. */
void forget_segment_depth(const tt_segment *segment);
