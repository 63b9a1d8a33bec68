/*
 * halftone_patterns.h - the fill pattern table every display carries: 17
 * named patterns (hatchings, grids, dots) and 65 halftone levels of an
 * ordered dither, in a 16 x 16 form and an 8 x 8 form.
 *
 * The drivers fill a display's table while they start (request 0 clears
 * it first) and index it by the pattern code they are given: named
 * pattern 0 to 16, the level pattern of level L at 16 + L, so that level
 * 0 stands in for named pattern 16. A row is one byte (8 x 8) or one
 * 16-bit little-endian word (16 x 16); the first column of a row is its
 * most significant bit. The patterns are constant data built once per
 * process and shared by every display; a display only points at them.
 */
#pragma once

#include <cstdint>

struct tt_display;

/* Halftone levels: 0 (no pixel set) to 64 (every pixel set). */
constexpr int32_t HALFTONE_LEVELS = 65;
/* Where level 0 sits in a display's pattern table. */
constexpr int32_t HALFTONE_FIRST_SLOT = 16;

/* Points the display's 82 pattern slots at the 16 x 16 patterns and sets
 * the pattern size 16 and the row width word 1 (two bytes a row). The
 * OpenGL driver calls it when it starts. Null does nothing. */
void build_fill_patterns_16(tt_display *display);

/* The same with the 8 x 8 patterns: pattern size 8, row width word 0 (one
 * byte a row). The GDI driver calls it when it starts. */
void build_fill_patterns_8(tt_display *display);
