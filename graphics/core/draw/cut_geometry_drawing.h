/*
 * cut_geometry_drawing.h - computing and drawing the cut geometry of a
 * segment after the segment walk has drawn its subtree: the cut edges and
 * capping faces where its geometry meets the cutting planes in force.
 *
 * The cut items are computed once (draw/cut_walk.h, then the loops
 * closed by draw/cut_geometry.h) and kept in the segment's driver
 * cache record until a change of the segment invalidates them. Each item
 * is drawn through a derived action table named "draw cut geometry" with a
 * rendition of its own: the plane that made it no longer cuts it, the
 * cut-face and cut-edge parts (or the matched colours) colour it, and the
 * visibility of cut geometry decides which of its kinds show.
 *
 * Runs on the thread that updates the display.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_segment;

/* The name of the derived table the cut items are drawn through. */
extern const char *const DRAW_CUT_GEOMETRY_TABLE;  // "draw cut geometry"

/* Computes the cut items of `segment` when its cache holds none computed
 * (the display's segment being cut is `segment` meanwhile; `level` is the
 * cut-geometry level the segment was entered with: segment-tree level
 * closes what the whole subtree gathered into edges and capping faces,
 * segment level closes the segment's own cut into edges only, entity level
 * has closed each item as it was cut, and level 0, a segment inside a
 * segment tree, leaves its cut gathered on the display for the segment
 * that closes the tree), then,
 * unless the deferred-window replay is in force, draws every item that
 * has geometry through the table "draw cut geometry" of the rendition's
 * display and pops it again. `rendition` is not written. The segment's
 * driver cache record is made when missing. */
void draw_segment_cut_geometry(tt_net_rendition *rendition, tt_segment *segment, int32_t level);
