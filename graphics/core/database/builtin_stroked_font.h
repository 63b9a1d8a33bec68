/*
 * builtin_stroked_font.h - the glyph data of the built-in stroked font
 * "Dorudad", in the stroke-font format of the font definitions
 * (definitions.h): printable ASCII and Latin-1 from the Hershey simplex
 * fonts. The data is generated when the core is built (tools/stroked_font,
 * run by cmake/StrokedFont.cmake from the files of the Debian package
 * hershey-fonts-data) into builtin_stroked_font.cpp of the build folder.
 *
 * The grid: the em height (header byte 1) is 21 units, the height of a
 * capital, so a character's size is its capital height; every glyph's y
 * origin is the baseline and its x origin its left margin, so its strokes
 * start at the pen and stand on the baseline; descenders reach 7 units
 * below it and brackets 4 above the capitals (32 units in all, about the
 * font's body size of 1.5 character heights). Start-up defines the font
 * from this data without copying it.
 */
#pragma once

#include <cstdint>

extern const uint8_t builtin_stroked_font_data[];
extern const int32_t builtin_stroked_font_length;
