/*
 * halftone_patterns.h - the fill pattern table every display carries: 17
 * named patterns (hatchings, grids, dots) and 65 halftone levels of an
 * ordered dither, in a 16 x 16 form and an 8 x 8 form.
 *
 * The drivers fill a display's table while they start (request 0 clears
 * it first) and index it by the pattern code they are given: named
 * pattern 0 to 16, the level pattern of level L at 16 + L, so that level
 * 0 stands in for named pattern 16. A row is one byte (8 x 8) or one
 * 16-bit little-endian word (16 x 16).
 *
 * One bit order serves every path that draws a pattern (the image rows of
 * update/image_rows.h, the GDI driver's hatch brushes and bitmaps, the
 * OpenGL driver's polygon stipples): the first (leftmost) column of a row
 * is its most significant bit, as GDI's monochrome bitmaps and GL's
 * polygon stipples read a row. The rows of the 8 x 8 form run from the
 * top of the pattern down, as a GDI bitmap's; those of the 16 x 16 form
 * run from the bottom up, as a GL stipple's (so that the "/" hatch of
 * either form rises to the right). The builders record which in the
 * display's fill_pattern_flipped word. On every path a pattern's set
 * pixels take the face's contrast colour and its clear ones the face
 * colour. The patterns are constant data
 * built once per process and shared by every display; a display only
 * points at them.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Halftone levels: 0 (no pixel set) to 64 (every pixel set). */
constexpr int32_t HALFTONE_LEVELS = 65;
/* Where level 0 sits in a display's pattern table. */
constexpr int32_t HALFTONE_FIRST_SLOT = 16;

/* Points the display's 82 pattern slots at the 16 x 16 patterns and sets
 * the pattern size 16, the row width word 1 (two bytes a row) and
 * fill_pattern_flipped 0 (rows from the bottom). The OpenGL driver calls
 * it when it starts. Null does nothing. */
void build_fill_patterns_16(tt_display *display);

/* The same with the 8 x 8 patterns: pattern size 8, row width word 0 (one
 * byte a row), fill_pattern_flipped -1 (rows from the top). The GDI
 * driver calls it when it starts. */
void build_fill_patterns_8(tt_display *display);

/* Whether row `row` (an index into the table, 0 to size - 1) of built-in
 * pattern `code` of the display sets column `column` (0 the leftmost, 0
 * to size - 1). False when the display has no pattern of that code or no
 * pattern size of 4, 8 or 16. */
bool fill_pattern_bit(const tt_display *display, int32_t code, int32_t row, int32_t column);

/* The table row of built-in patterns that lies `from_top` rows below the
 * top of the pattern (taken modulo the pattern size, so any count of rows
 * from a top edge that is a multiple of the size away): the same index
 * when the display's rows run from the top, mirrored when they run from
 * the bottom. 0 when the display has no pattern size. */
int32_t fill_pattern_row_from_top(const tt_display *display, int64_t from_top);

/* The row of a user face pattern (pattern code 127: `height` rows of one
 * byte a pixel, held by the face part) that device row `y` shows, y
 * counted up from the device's bottom row. One rule for every path (the
 * image rows, the GDI driver's image brushes, the OpenGL driver's user
 * stipple): the pattern is laid in tiles from the device's bottom-left
 * pixel, column 0 leftmost, and its rows run from the top of a tile down,
 * unless the pattern is flipped (rows from the bottom up). 0 for a height
 * that is not positive. */
inline int32_t user_pattern_row(int64_t y, int32_t height, bool flipped)
{
    if (height <= 0)
        return 0;
    const auto in_tile = static_cast<int32_t>(((y % height) + height) % height);
    return flipped ? in_tile : height - 1 - in_tile;
}
