/*
 * outline_builder.h - glyph outlines as polygons: FreeType's outline of
 * each character walked contour by contour into a point list and a face
 * list in the shell convention (a positive count opens a face, a negative
 * count adds a hole to the face before it), curves flattened into line
 * segments.
 *
 * Points are in pixels (26.6 values divided by 64), z always 0. The
 * builder's buffers grow by doubling; a curve is cut into a number of
 * segments that grows with its control box's area relative to the pixel
 * size, held to OUTLINE_CURVE_SEGMENTS_MOST so that a damaged font cannot
 * ask for an unbounded number of points.
 */
#pragma once

#include <cstdint>

struct tt_outline_font;
struct FT_Vector_;

/* The most segments one conic or cubic piece is flattened into. */
constexpr int32_t OUTLINE_CURVE_SEGMENTS_MOST = 256;

/* Points the scratch buffers of one drawn glyph and of a string outline
 * start with. */
constexpr int32_t OUTLINE_GLYPH_BUFFER_POINTS = 512;
constexpr int32_t OUTLINE_STRING_BUFFER_POINTS = 1024;

/* The builder's state. `capacity` bounds both arrays: the points (three
 * floats each) and the face-list words, which grow together. */
struct tt_outline_buffers {
    int32_t size;               // the pixel size glyphs are loaded at
    int32_t flattening_bias;    // added to every curve's segment count
    float *points;              // pool, capacity x 3 floats
    int32_t *face_list;         // pool, capacity words
    int32_t capacity;
    int32_t point_count;
    int32_t face_list_length;
    int32_t contour_start;      // first point of the open contour
    int32_t contours;           // contours begun so far
};

/* Empty buffers with room for `capacity` entries (at least 4) for glyphs
 * loaded at `size` pixels. */
void init_outline_buffers(tt_outline_buffers *buffers, int32_t size, int32_t capacity);

/* Frees the arrays; the buffers are empty afterwards. */
void free_outline_buffers(tt_outline_buffers *buffers);

/* Doubles the capacity, keeping the contents. */
void grow_outline_buffers(tt_outline_buffers *buffers);

/* The decomposition callbacks (FT_Outline_Funcs), coordinates 26.6. Each
 * answers 0. `outline_move_to` closes the open contour first. */
int outline_move_to(const FT_Vector_ *to, void *buffers);
int outline_line_to(const FT_Vector_ *to, void *buffers);
int outline_conic_to(const FT_Vector_ *control, const FT_Vector_ *to, void *buffers);
int outline_cubic_to(const FT_Vector_ *control1, const FT_Vector_ *control2, const FT_Vector_ *to, void *buffers);

/* What the callbacks do, in pixels: a point (opening a new contour, after
 * closing the open one, when `starts_contour`), and a curve piece from the
 * last point over `given` further points (x, y pairs: 2 for a conic, its
 * control and end; 3 for a cubic), flattened into
 * outline_curve_segments(...) segments whose inner points and end are
 * appended. */
void append_outline_point(tt_outline_buffers *buffers, double x, double y, bool starts_contour);
void append_outline_curve(tt_outline_buffers *buffers, int32_t given, const double *xy);

/* The segment count of a curve piece whose control points span a box of
 * `width` x `height` pixels, for glyphs of `size` pixels:
 * trunc(height x width x 6 / size) + bias + 3, held to 1 ..
 * OUTLINE_CURVE_SEGMENTS_MOST (a size below 1 counts as 1). */
int32_t outline_curve_segments(double width, double height, int32_t size, int32_t bias);

/* Appends the n - 1 inner points (t = k / n, k = 1 .. n - 1) of the Bezier
 * curve over `order` control points (x, y pairs; 3 for a conic, 4 for a
 * cubic) to the buffers; `counter` is bumped by the points appended. */
void outline_bezier_points(int32_t *counter, tt_outline_buffers *buffers, int32_t n, int32_t order,
                           const double *controls);

/* Closes the open contour, if it has points: its point count (negated
 * unless it is the first contour of the buffers) and its indices go to the
 * face list. A last point equal to the contour's first is dropped, as
 * FreeType closes every contour with a line back to its start. */
void close_outline_contour(tt_outline_buffers *buffers);

/* Appends the outlines of `count` characters of the loaded face, set to
 * `size` pixels, with the pen starting at (0, 0): each glyph (character
 * code + the face's code offset) emboldened by `emboldening` pixels when
 * above 0, transformed by the slant, rotation (degrees) and width scale,
 * shifted by the pen truncated to whole pixels; the pen advances by each
 * advance x (cos, sin of the rotation) x width scale. *advance_x and
 * *advance_y (may be null) receive the last character's step. A character
 * the face cannot load adds nothing. Under the world's font section. */
void build_string_outline(tt_outline_font *outline, int32_t size, int32_t emboldening, int32_t count, float slant,
                          float rotation, float width_scale, const char16_t *characters, tt_outline_buffers *buffers,
                          float *advance_x, float *advance_y);

/* As build_string_outline for one glyph given by its index (no code
 * offset), upright, at the pen (0, 0); the advance is the glyph's. */
void build_glyph_outline(tt_outline_font *outline, int32_t size, int32_t emboldening, int32_t glyph_index,
                         tt_outline_buffers *buffers, float *advance_x, float *advance_y);

/* Twice the signed area of the loop of `count` points at the indices
 * `indices` (sum of x1 y2 - y1 x2 over its edges). */
double outline_loop_area(const float *points, const int32_t *indices, int32_t count);

/* Gives a glyph's face list its faces and holes by winding: when every
 * contour turns the same way each becomes a face of its own; otherwise
 * contours turning as the largest one does are faces, and one turning the
 * other way is a hole of the smallest face around its first point (a face
 * of its own when none is). The list is rewritten with each face followed
 * by its holes. A list that is not a sequence of counts and indices is
 * left alone. */
void orient_outline_faces(const float *points, int32_t *face_list, int32_t face_list_length);
