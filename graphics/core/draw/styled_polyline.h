/*
 * styled_polyline.h - the standard draw_dc_polyline: every line a driver
 * does not draw itself (wide, dashed, with several parallel lines, offset,
 * with glyphs, caps, joins or arrows) broken into what every driver draws:
 * thin solid segments (back to draw_dc_polyline as separate segments),
 * triangles (draw_dc_polytriangle) and glyph markers (draw_dc_polymarker).
 *
 * A thin solid line is the driver's own work: the standard action draws
 * nothing for it unless anti-aliased lines are asked for, when its
 * segments go to draw_dc_antialiased_segments (draw/antialiased_segments).
 *
 * Relies on the line style records (attributes/line_styles), glyph
 * definitions, sizes in pixels (update/device_units), the window planes of
 * draw/clipped_drawing and the net rendition. Work buffers live for one
 * call; the solid, contrast and fill parts a call derives from a line
 * part are kept on that line part (its cached parts) and reused by later
 * calls with the same part.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Bits of the line part's draw_flags word (update/net_rendition.h). */
#define TT_LINE_DRAW_FLAGS(X)                                                        \
    X(LINE_DRAW_NO_START, 0x1)         /* no start glyph and no start cap */         \
    X(LINE_DRAW_NO_END, 0x2)           /* no end glyph and no end cap */             \
    X(LINE_DRAW_NO_MIDDLE, 0x4)        /* no middle glyphs; "join" elements skipped */ \
    X(LINE_DRAW_WEIGHT_IN_PIXELS, 0x10) /* the weight is already in device pixels */

#define TT_DEFINE_LINE_DRAW_FLAG(name, value) constexpr uint32_t name = value;
TT_LINE_DRAW_FLAGS(TT_DEFINE_LINE_DRAW_FLAG)
#undef TT_DEFINE_LINE_DRAW_FLAG

/* Fields of the pattern modifier code (the line part's `pattern` word,
 * from the leading and trailing characters of the line pattern). */
constexpr uint32_t LINE_MODIFIER_START_CAP = 0x000f;  // 0 none, 1 round, 2 square, 4 triangle
constexpr uint32_t LINE_MODIFIER_END_CAP = 0x00f0;    // 0 as the start cap, 8 none, else as the start
constexpr uint32_t LINE_MODIFIER_JOIN = 0x0f00;       // 0 mitre, 0x100 round, 0x200 bevel
constexpr uint32_t LINE_MODIFIER_DASH_CAP = 0xf000;   // 0x1000 round, 0x2000 square, 0x4000 triangle
constexpr uint32_t LINE_JOIN_ROUND = 0x100;
constexpr uint32_t LINE_JOIN_BEVEL = 0x200;

/* Cap shapes as the start cap field codes them (the end and dash cap
 * fields are shifted by 4 and 12 bits). */
constexpr int32_t LINE_CAP_ROUND = 1;
constexpr int32_t LINE_CAP_SQUARE = 2;
constexpr int32_t LINE_CAP_TRIANGLE = 4;
constexpr int32_t LINE_CAP_NONE = 8;

/* The standard draw_dc_polyline. `count` > 0: one connected line of
 * `count` device points; `count` <= 0: -count/2 separate two-point lines,
 * each drawn on its own (its own pattern phase, caps and output calls).
 * Fewer than 2 points, or a point that is not finite, draw nothing. Per element of the line style the
 * output reaches the table in use in at most seven calls (wide
 * triangles, wide contrast triangles, thin segments, thin contrast
 * segments, wide segments and wide contrast segments for a driver that
 * draws wide lines itself, then one draw_dc_polymarker per glyph kind).
 * While a selection records, the output goes out once per segment
 * instead, each flush naming its segment (the polyline's segment index,
 * or the pair's) in the display's selection hit record; with the record's
 * hit mode negative an element ends at its first hit. The record's
 * segment index is put back before returning.
 * `rendition` is not changed; the working renditions are released before
 * returning. */
void default_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
