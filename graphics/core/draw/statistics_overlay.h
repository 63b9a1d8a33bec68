/*
 * statistics_overlay.h - the counters a display keeps of what one update
 * drew, and the overlay the driver option "display stats" draws with them
 * in the window's top left corner after the tree.
 *
 * The request handler clears the counters at every update request; the
 * drawing actions raise them. The overlay writes one line per counter that
 * is not zero, on a white box that grows with the widest line and the
 * number of lines and never shrinks while the display lives.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_net_rendition;

/* The counters (index into tt_display::statistics), the text of their
 * lines in the order the overlay writes them, and the word that asks the
 * device information for one of them. */
#define TT_DISPLAY_STATISTICS(X)                                               \
    X(STATISTIC_DC_DOTS, 0, "dc dots: %d", "dc dots") \
    X(STATISTIC_3D_DOTS, 1, "3d dots: %d", "3d dots") \
    X(STATISTIC_DC_LINES, 2, "dc lines: %d", "dc lines") \
    X(STATISTIC_3D_LINES, 3, "3d lines: %d", "3d lines") \
    X(STATISTIC_DC_POLYGONS, 4, "dc polygons: %d", "dc polygons") \
    X(STATISTIC_3D_POLYGONS, 5, "3d polygons: %d", "3d polygons") \
    X(STATISTIC_DC_TRIANGLES, 6, "dc triangles: %d", "dc triangles") \
    X(STATISTIC_3D_TRIANGLES, 7, "3d triangles: %d", "3d triangles") \
    X(STATISTIC_RASTERS, 8, "rasters: %d", "rasters") \
    X(STATISTIC_ANALYTICS, 9, "analytics: %d", "analytics") \
    X(STATISTIC_OCCLUSIONS, 10, "occlusions: %d", "occlusion queries") \
    X(STATISTIC_POLYHEDRONS, 11, "polyhedrons: %d", "polyhedrons") \
    X(STATISTIC_TRISTRIPS, 12, "tristrips: %d", "tristrips")
#define TT_DEFINE_STATISTIC(name, value, text, word) constexpr int32_t name = value;
TT_DISPLAY_STATISTICS(TT_DEFINE_STATISTIC)
#undef TT_DEFINE_STATISTIC

/* The overlay's text size in window pixels; lines are 1.5 sizes apart and
 * the first baseline lies 1.25 sizes below the window's top. */
constexpr float STATISTICS_TEXT_SIZE = 12.0f;

/* Draws the statistics overlay of the display of `rendition` through the
 * table in use: a white box (draw_dc_polytriangle, a strip of four points)
 * and one black line of text per non-zero counter (draw_font_text), at
 * the window's left edge plus 5 pixels. Nothing is drawn when every
 * counter is zero or no font can be prepared for the display. The box size
 * kept on the display grows as needed. Null does nothing. */
void draw_statistics_overlay(tt_net_rendition *rendition);

namespace statistics_overlay_check {
#define TT_STATISTIC_VALUE(name, value, text, word) value,
constexpr int32_t statistics[] = {TT_DISPLAY_STATISTICS(TT_STATISTIC_VALUE)};
#undef TT_STATISTIC_VALUE
static_assert(sizeof statistics / sizeof statistics[0] == 13, "one line per display counter");
} // namespace statistics_overlay_check
