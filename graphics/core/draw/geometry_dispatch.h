/*
 * geometry_dispatch.h - the standard draw_segment action: the geometry list
 * of one segment handed, item by item, to the routine the application
 * bound for the item's kind or to the kind's action of the table in use.
 *
 * The list is ordered by type code, so the items of one kind are
 * consecutive: the dispatch chooses a routine once per run of one kind.
 * A kind that the rendition's visibility hides costs one look into the
 * segment's per-kind table (database/segments.h), not a walk over its
 * items. Markers that no routine intercepts are gathered into batches of
 * up to MARKER_BATCH_SIZE positions and drawn as one polymarker.
 *
 * Relies on the net rendition (visibility in force, callback part), the
 * display's table in use and its current-item word, and the update
 * interrupt check (runtime/events). Runs on the thread that updates the
 * display.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;

/* Markers gathered into one polymarker at most. */
constexpr int32_t MARKER_BATCH_SIZE = 1024;

/* Draws the geometry list that starts at `first_item` (see above). Kinds
 * outside the geometry codes, and string cursors, end the list; cutting
 * planes, NURBS surfaces and missing geometry are never drawn; a text with
 * no characters and no lines is skipped. The display's current item names
 * the item being drawn and is cleared at the end. Answers 0 when the list
 * is done, or the non-zero answer of check_update_interrupt when the
 * update must stop (the rest of the list is left undrawn). */
int32_t draw_segment_geometry(tt_net_rendition *rendition, tt_object_header *first_item);

/* The draw_segment slot's form of draw_segment_geometry. */
void default_draw_segment(tt_net_rendition *rendition, tt_object_header *first_item);

/* Draws `count` marker positions (three floats each, lent for the call) as
 * one polymarker: through draw_3d_polymarker of the table in use, in a
 * private clone of the rendition whose vertex-marker part is its marker
 * part, with a polymarker record of `count` positions flagged
 * POLYMARKER_LOOSE_POSITIONS. Nothing for a count below 1. */
void draw_marker_batch(tt_net_rendition *rendition, int32_t count, const float *positions);

/* Draws the run of markers that starts at `item` through the table in use:
 * batches of up to MARKER_BATCH_SIZE positions through draw_marker_batch,
 * a lone marker through draw_3d_marker. Answers the item after the run. */
tt_object_header *draw_markers_in_batches(tt_net_rendition *rendition, tt_object_header *item);
