/*
 * hershey_glyphs.h - the Hershey vector fonts read from their ".jhf" text
 * form, and the built-in stroked font "Dorudad" made from them.
 *
 * The Hershey Fonts were originally created by Dr. A. V. Hershey while
 * working at the U. S. National Bureau of Standards. The format of the
 * font data read here was originally created by James Hurt, Cognition,
 * Inc., 900 Technology Park Drive, Billerica, MA 01821.
 *
 * A ".jhf" file holds one glyph per record: a 5-character glyph number, a
 * 3-character count of coordinate pairs, then that many pairs of
 * characters. The first pair holds the left and right margins, every
 * other pair a point, " R" lifting the pen. A coordinate is its character
 * minus 'R'; x runs right, y down, the capitals stand from y = -12 to the
 * baseline at y = 9. Long records continue on the next lines.
 *
 * The reader runs at build time on the files of the Debian package
 * hershey-fonts-data, but treats them as outside data all the same: it
 * walks the text with a cursor and a limit and refuses a damaged record
 * with a message. The font is built from the "Roman simplex" set
 * (rowmans.jhf) for printable ASCII, with the caret and the micro sign of
 * the Greek simplex set, the plus-minus, multiplication, division, middle
 * dot and degree signs of the lower mathematics set and the section sign
 * of the symbolic set; the other Latin-1 characters are composed from
 * these (an accented letter from its base letter and an accent; the
 * ordinals, superscripts and fractions from scaled digits and letters)
 * or drawn from strokes of our own in the same grid.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hershey {

struct point {
    int x, y;  // Hershey grid: x right, y down, baseline at y = 9
};

struct glyph {
    int left = 0, right = 0;                  // margins; the advance is right - left
    std::vector<std::vector<point>> strokes;  // each at least one point
};

/* The records of one ".jhf" text, in file order, appended to `out`.
 * Answers false with a message in `error` (and `out` holding the records
 * read before the damaged one) when a record is malformed: a number or
 * count that is not a decimal number, a count of 0 or above
 * GLYPH_PAIR_LIMIT, a record cut short, a coordinate character outside
 * '!' to '~', or a pen-up pair in the margin position. Empty lines
 * between records are skipped; "\r" is taken as a line end. */
constexpr int GLYPH_PAIR_LIMIT = 1000;
bool read_glyphs(const char *text, size_t length, std::vector<glyph> &out, std::string &error);

/* The four Hershey sets the built-in font draws on, each in file order
 * (record i of a set stands for the ASCII code 32 + i). */
struct sources {
    std::vector<glyph> roman;     // rowmans.jhf: Roman simplex
    std::vector<glyph> greek;     // greek.jhf: Greek simplex
    std::vector<glyph> math;      // mathlow.jhf: lower mathematics
    std::vector<glyph> symbolic;  // symbolic.jhf
};
constexpr size_t SET_RECORDS = 96;  // codes 32 to 127

/* Glyph data of the built-in stroked font in the stroke-font format of
 * the core's font definitions (format 3, two-byte codes): a 4-byte header
 * (format, em height 21 = the capital height, missing-character advance
 * 16, spacing 0), then one glyph per code 0x20 to 0x7E and 0xA0 to 0xFF
 * in ascending order: the code (high byte first), the advance (right -
 * left margin), the x origin (the left margin), the y origin (-9: the
 * baseline, y turned to run up), two zero bytes, the strokes as
 * polylines of at most 127 points (x, -y), and the end byte 0. Answers
 * false with a message when a set has fewer than SET_RECORDS records or a
 * coordinate leaves the signed byte. */
constexpr int EM_HEIGHT = 21;
constexpr int BASELINE = 9;
bool build_builtin_font(const sources &from, std::vector<uint8_t> &data, std::string &error);

/* The glyph the built-in font gives `code` (0x20 to 0x7E, 0xA0 to 0xFF),
 * in the Hershey grid, before encoding; false for any other code or when
 * a set is too short. */
bool builtin_glyph(const sources &from, int code, glyph &out);

} // namespace hershey
