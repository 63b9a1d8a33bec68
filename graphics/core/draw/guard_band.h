/*
 * guard_band.h - reassembling a filled polygon that the device-coordinate
 * clipper cut at the guard rectangle (the window's pixel rectangle
 * enlarged by 256 pixels on every side).
 *
 * The clipper hands over the runs of the clipped outline: stretches inside
 * the rectangle, each entering through one side and leaving through one
 * side. The runs' crossings are sorted by their place along the
 * rectangle's perimeter (from the bottom-left corner up the left side,
 * along the top, down the right side and back along the bottom); each
 * consecutive pair of crossings stands for a stretch of the boundary that
 * lies inside the polygon. Joining runs along those stretches, with the
 * rectangle's corners where a stretch turns around one, closes the
 * polygons again, which are then drawn.
 *
 * Relies on the net rendition (window rectangle, transform and rendering
 * options), the display's polygon action and the plane of the item being
 * drawn. Runs only for polygons reaching beyond the margin; it allocates
 * one point buffer per closed polygon and one small record per chain.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_dc_point;

/* The margin of the guard rectangle around the window, in pixels. */
constexpr int32_t GUARD_BAND_MARGIN = 256;

/* Sides of the guard rectangle. */
#define TT_GUARD_SIDES(X)      \
    X(GUARD_SIDE_LEFT, 1)      \
    X(GUARD_SIDE_TOP, 2)       \
    X(GUARD_SIDE_RIGHT, 4)     \
    X(GUARD_SIDE_BOTTOM, 8)
#define TT_GUARD_SIDE(name, value) constexpr int32_t name = value;
TT_GUARD_SIDES(TT_GUARD_SIDE)
#undef TT_GUARD_SIDE

/* Direction marks of a crossing: the first of its pair walks the boundary
 * towards increasing measure, the second towards decreasing measure. */
constexpr int32_t GUARD_FIRST_OF_PAIR = -1;
constexpr int32_t GUARD_SECOND_OF_PAIR = 0;

struct tt_guard_piece;
struct tt_guard_chain;

/* Where a run enters or leaves the guard rectangle (part of a piece). */
struct tt_guard_crossing {
    tt_guard_crossing *chain_next;   // next crossing of its chain
    tt_guard_crossing *sorted_next;  // next crossing in perimeter order
    tt_guard_piece *piece;
    tt_guard_chain *chain;           // or null
    tt_dc_point *point;              // the run's first point (start) or last point (end)
    int32_t measure;                 // place along the perimeter
    int32_t direction;               // GUARD_FIRST_OF_PAIR or GUARD_SECOND_OF_PAIR
    int32_t side;                    // GUARD_SIDE_...
};

/* One run of the clipped outline; made and freed by the clipper. */
struct tt_guard_piece {
    tt_guard_piece *next;
    tt_guard_crossing start;  // where the run enters
    tt_guard_crossing end;    // where it leaves
};

/* Pieces joined so far: following chain links from the first crossing
 * passes each piece through both its crossings. */
struct tt_guard_chain {
    tt_guard_crossing *first;
    tt_guard_crossing *last;
};

/* The guard rectangle of a rendition: its window's pixel rectangle
 * enlarged by the margin (left, right, bottom, top). */
struct tt_guard_rectangle {
    float left, right, bottom, top;
};
tt_guard_rectangle guard_rectangle(const tt_net_rendition *rendition);

/* A point's place along the perimeter, by its side: left y - B, top
 * H + (x - L), right H + W + (T - y), bottom 2H + W + (R - x), truncated
 * toward zero (L, R, B, T the rectangle, W and H its width and height). */
int32_t guard_perimeter_measure(const tt_guard_rectangle &rect, int32_t side, const tt_dc_point &point);

/* Computes the crossing's measure (from its side and point, against the
 * rendition's guard rectangle) and inserts it before the first crossing of
 * the list whose measure is not smaller: a crossing goes before those of
 * equal measure already there. Answers the new head. */
tt_guard_crossing *insert_guard_crossing(const tt_net_rendition *rendition, tt_guard_crossing *crossing,
                                         tt_guard_crossing *head);

/* The clipper's entry: joins the runs of the pieces (their points in the
 * array from `first` to `last`, a run whose start lies at or after its end
 * wrapping past `last` to `first`) into closed polygons and draws each
 * once. `phase` is set when the rectangle's bottom-left corner lies inside
 * the polygon. `item` is the polygon's geometry item (its plane gives the
 * inserted corners their depth), or null. Pieces and points stay the
 * clipper's; an odd number of crossings (a broken outline) draws what
 * closed and drops the rest. */
void join_guard_pieces(tt_guard_piece *first_piece, tt_net_rendition *rendition, tt_dc_point *first,
                       tt_dc_point *last, bool phase, tt_object_header *item);

/* Builds, draws and frees the closed outline of a chain (see
 * join_guard_pieces). */
void draw_guard_chain(tt_net_rendition *rendition, tt_guard_chain *chain, tt_dc_point *first, tt_dc_point *last,
                      tt_object_header *item);

/* Copy points from `from` to `to` inclusive, forwards (wrapping from
 * `last` to `first`) or backwards (wrapping from `first` to `last`), into
 * `destination`; answer the position after the last point written. */
tt_dc_point *copy_points_forward(tt_dc_point *destination, const tt_dc_point *from, const tt_dc_point *to,
                                 const tt_dc_point *first, const tt_dc_point *last);
tt_dc_point *copy_points_backward(tt_dc_point *destination, const tt_dc_point *from, const tt_dc_point *to,
                                  const tt_dc_point *first, const tt_dc_point *last);

/* Fills in the depth of an inserted corner: 0 for a projecting transform,
 * otherwise the depth of the item's plane at the corner (0 when the plane
 * is parallel to the view or there is no item). */
void set_guard_corner_depth(tt_net_rendition *rendition, tt_dc_point *point, tt_object_header *item);
