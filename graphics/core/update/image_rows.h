/*
 * image_rows.h - the default drawing of device-space images by rows, for
 * drivers without an image routine of their own.
 *
 * A driver draws a device image through its draw_dc_image action: a row
 * table between an upper-left and a lower-right device corner. The
 * standard action (choose_dc_image_routine) picks, once per display, a
 * routine by the display's colour mode: draw_image_true_color for direct
 * colour, draw_image_grey for grey levels, draw_image_noop where nothing
 * can or need be drawn (mapped displays, two-level displays, drivers that
 * draw images themselves). The real routines turn each image row into a
 * device row (a byte a pixel, or blue, green, red, alpha words), cut rows
 * with transparent pixels into runs, may lay a face pattern over what
 * they draw, and hand every row or run to the driver's raster actions
 * draw_dc_mapped_image (8-bit pixels) or draw_dc_true_color_image (colour
 * words, with a row stride so that several rows can go at once). They poll
 * the update for interruption after every row.
 *
 * Arguments of a draw_dc_image routine (update/driver_actions.h): the
 * rendition, the upper-left and the lower-right corner, the first column
 * drawn of each row, the image format (geometry/image.h), the row bytes
 * (stride between consecutive rows in memory), the row table (top row
 * first), and three pass-through words: the pattern code (an integer in
 * the pointer: 0 none, 127 the face part's user pattern, else a built-in
 * pattern of the display), the pattern colour (one byte for byte rows, a
 * device colour word for colour rows), and the image record or null.
 *
 * Columns = trunc(lower-right x - upper-left x) + 1, rows =
 * trunc(upper-left y - lower-right y) + 1; row r is drawn at device y =
 * upper-left y - r, with the corners' z.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;
struct tt_driver;

/* The pattern code of the face part's user pattern. */
constexpr int32_t USER_FILL_PATTERN = 127;

/* The grey level of a colour: 0.3125 red + 0.5 green + 0.1875 blue,
 * truncated. */
uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue);

/* The routines (the draw_dc_image arguments). */
void draw_image_grey(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                     int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                     const void *pattern, const void *pattern_color, const void *image);
void draw_image_true_color(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                           int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                           const void *pattern, const void *pattern_color, const void *image);
void draw_image_noop(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                     int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                     const void *pattern, const void *pattern_color, const void *image);

/* The standard draw_dc_image action: chooses the routine of the display
 * (see above), puts it in place of this chooser in every action table of
 * the display's chain, and draws with it. A colour mode outside 0..2
 * chooses nothing and draws nothing. */
void choose_dc_image_routine(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                             int32_t first_column, int32_t format, int32_t row_bytes, const void *const *rows,
                             const void *pattern, const void *pattern_color, const void *image);

/* A byte run of `run` pixels from `start` to `end` with the pattern laid
 * over it: pixels under a set pattern bit take `color`; the run is drawn
 * with draw_dc_mapped_image (the user pattern's modes 1 and 2 draw only
 * the stretches they keep, each at its own x). `run` is a working copy
 * the routine may write. */
void draw_patterned_grey_row(const tt_dc_point *start, tt_net_rendition *rendition, const tt_dc_point *end,
                             uint8_t *run, int32_t pattern, uint8_t color);

/* The same for colour words and draw_dc_true_color_image; `color` is the
 * pattern colour word, turned into a device colour word by the display's
 * colour mode first. */
void draw_patterned_rgb32_row(uint32_t color, const tt_dc_point *start, tt_net_rendition *rendition,
                              const tt_dc_point *end, const uint32_t *run, int32_t pattern);
