/*
 * stroked_text.h - drawing text in a stroked (vector) font: the draw
 * routine of defined fonts (renderer kind 2).
 *
 * A stroked font holds, for each character, a short program of pen
 * strokes on a signed byte grid (the glyph data of database/fonts.cpp:
 * a 4-byte header, then per character its code, five metric bytes and
 * the program). draw_stroked_text turns the programs into device
 * polylines, filled polygons, dots and ellipses drawn through the
 * display's device actions; with full text transforms each program goes
 * to draw_stroked_glyph_3d, which draws it as temporary 3D items through
 * the display's 3D actions.
 *
 * Header bytes: [0] the format number, [1] the em height the grid is
 * measured against, [2] the advance of a missing character of a one-byte
 * font, [3] the spacing added after every character (also the advance of
 * a missing character of a two-byte font). Character record: the code (1
 * byte for encoding 1, else 2, high byte first), the advance (signed), the
 * x and y origin (signed), two bytes drawing skips, the program.
 *
 * Program (signed bytes, up to a 0):
 *   n >= 1   n points (x, y): a polyline (1: a dot); inside a filled
 *            area the points join the area's current contour
 *   -1       begin a filled area
 *   -2       close the contour: more than 2 points fill a polygon
 *   -3       end the filled area, then as -2
 *   -4 x1 y1 x2 y2        an ellipse inscribed in the box
 *   -5 x1 y1 x2 y2 x3 y3  a circular arc from the first point through
 *                         the second to the third
 *
 * Relies on the net rendition (copy on write), the driver action table
 * (derived tables), the fan-out of single-primitive callbacks and the
 * depth-sort capture of transparent strokes.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_display_font;
struct tt_dc_point;
struct tt_font;
struct tt_line_rendition;

/* Offsets of the stroked font header and of a character record after its
 * code. */
constexpr int32_t STROKED_HEADER_EM_HEIGHT = 1;
constexpr int32_t STROKED_HEADER_MISSING_ADVANCE = 2;
constexpr int32_t STROKED_HEADER_SPACING = 3;
constexpr int32_t STROKED_CHAR_ADVANCE = 0;
constexpr int32_t STROKED_CHAR_X_ORIGIN = 1;
constexpr int32_t STROKED_CHAR_Y_ORIGIN = 2;
constexpr int32_t STROKED_CHAR_PROGRAM = 5;

/* Program operations below zero. */
#define TT_STROKE_OPERATIONS(X)        \
    X(STROKE_BEGIN_AREA, -1)           \
    X(STROKE_CLOSE_CONTOUR, -2)        \
    X(STROKE_END_AREA, -3)             \
    X(STROKE_ELLIPSE, -4)              \
    X(STROKE_ARC, -5)
#define TT_DEFINE_STROKE_OPERATION(name, value) constexpr int8_t name = value;
TT_STROKE_OPERATIONS(TT_DEFINE_STROKE_OPERATION)
#undef TT_DEFINE_STROKE_OPERATION

/* The name of the derived action table that captures the strokes of
 * anti-aliased text drawn while lines are not anti-aliased. */
extern const char *const STROKED_TEXT_DEFERRAL_PASS;  // "transparent stroked text deferral"

/* The deferral table of stroked text sets its polylines aside with
 * defer_transparent_polyline (draw/hidden_surface_passes.h). */

/* Arcs and sampled ellipses take a point every this many degrees. */
constexpr float STROKE_ARC_STEP_DEGREES = 5.0f;

/* The character record of `code` in a stroked font definition: through
 * the font's lookup callback when it has one (*through_lookup is then set
 * to true), else from its glyph table (one-byte fonts by code, two-byte
 * fonts by halving search; codes outside the first and last entry are
 * missing). Null when the character is missing or the font has no data.
 * `through_lookup` may be null. */
const uint8_t *find_stroked_character(const tt_font *definition, int32_t code, bool *through_lookup);

/* Draws `count` codes of a stroked font at the device position `start`
 * with the per-axis `scales` (two floats, 1 and 1 when null). The font's
 * character size (current_size) is the text height in pixels; the text
 * part gives width scale, slant, rotation, greeking and the transforms
 * mode. Strokes go through the callback part's "draw dc text stroke" and
 * "draw dc text area" routines when bound, else the display's actions in
 * use. Text under one pixel high (below 2) is drawn as a greeking line
 * when a greeking mode is set, else not at all. With text anti-aliased and
 * lines not, the strokes are captured for depth-sorted drawing for the
 * time of the call. The caller's rendition is left unchanged (its text
 * and line parts may gain cached derived parts). The draw_string routine
 * of renderer kind 2. */
void draw_stroked_text(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *start, int32_t count,
                       const char16_t *codes, const float *scales);

/* Draws one glyph program as 3D items: grid point (x, y) becomes
 * X = (x - x_origin) * x_scale + (y - y_origin) * y_scale * slant,
 * Y = (y - y_origin) * y_scale, placed at (pen_x + X cos - Y sin,
 * pen_y + Y cos + X sin, z). Polylines and contours become temporary
 * polyline (polygon inside a filled area) records drawn through the
 * display's draw_3d_polyline and draw_3d_polygon; ellipses temporary
 * ellipse (in an area) or whole elliptical-arc records. A record holds as
 * many points as its stroke has (the record grows). `callback_font`: the
 * program came from a lookup callback, so a degenerate ellipse box is
 * skipped. */
void draw_stroked_glyph_3d(tt_net_rendition *rendition, const int8_t *program, float pen_x, float pen_y, float z,
                           float x_scale, float y_scale, float x_origin, float y_origin, float slant_tangent,
                           float sine, float cosine, bool callback_font);

/* The circle through `start`, `middle` and `end` (x and y are used; z is
 * the middle point's): answers 0 when the three points are collinear (the
 * outputs are then untouched), else -1 with the centre, the radius vector
 * (start minus centre, z 0), the normal (the radius vector turned a
 * quarter toward the arc's direction of travel) and the sweep in degrees
 * from start through middle to end (0 to 360). */
int32_t circle_through_three_points(const float *start, float *radius_vector, float *centre, const float *middle,
                                    const float *end, float *normal, float *sweep);

/* The text part's line part: the rendition's line part with the text
 * material and colour, the solid style, the text line pattern and the
 * weight of one unit; made once per text part and kept there (the text
 * part owns it). Stroked characters and 1-bit glyph dots draw with it. */
tt_line_rendition *text_line_part(tt_net_rendition *rendition);
