/*
 * clipped_images.h - device images clipped row by row: when the draw
 * context carries a clip region or local cutting planes that the driver
 * does not apply to images, each row of pixels becomes the span that
 * survives the clipping and goes to the driver as a one-row image.
 *
 * An image is given by its upper-left and lower-right corners in device
 * coordinates (y decreasing row by row downwards; pixel centres at whole
 * coordinates), its start column, and the remaining words of the
 * draw_dc_image action, which are passed on unchanged except the row
 * table, which advances by one entry per row.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Options of draw_image_cut_by_planes. */
#define TT_IMAGE_CUT_OPTIONS(X) X(IMAGE_CUT_DISJOINT_SETS, 0x1) /* cut by the disjoint sets */
#define TT_IMAGE_CUT_DEFINE(name, value) constexpr uint32_t name = value;
TT_IMAGE_CUT_OPTIONS(TT_IMAGE_CUT_DEFINE)
#undef TT_IMAGE_CUT_DEFINE

/* Clips the image by the context's clip regions (every region of the
 * chain; a point is inside an edge when a x + b y + d <= 0). The rows
 * are drawn through a clone without clip region, so the driver does not
 * clip again: each row's surviving span goes to draw_dc_image with its
 * corners at the span's ends (depth interpolated along the row) and its
 * start column advanced by the pixels cut off on the left; with local
 * cutting planes in force (TRANSFORM_CUTTING_PLANES) the span goes to
 * draw_image_cut_by_planes instead. A row with no span sends nothing.
 * Answers 0 (the image action answers nothing of its own), or -1 when no
 * row survived. */
int32_t draw_image_clipped_by_region(tt_net_rendition *rendition, const tt_dc_point *upper_left,
                                     const tt_dc_point *lower_right, int32_t start_column, int32_t format,
                                     int32_t row_stride, const void *const *rows, const void *extra1,
                                     const void *extra2, const void *extra3);

/* Clips the image by the context's cutting-plane sets (a point survives a
 * set when a x + b y + c z + d <= 0 for all its planes, and is drawn when
 * it survives some set; the disjoint sets with IMAGE_CUT_DISJOINT_SETS).
 * An image wholly inside one set goes to draw_dc_image whole; one wholly
 * outside every set sends nothing and answers -1. Otherwise every row is
 * narrowed set by set and each non-empty span is drawn as its own one-row
 * image; a row may give one span per set. Answers 0 when something may
 * have been drawn. */
int32_t draw_image_cut_by_planes(const tt_dc_point *upper_left, const tt_dc_point *lower_right,
                                 tt_net_rendition *rendition, int32_t start_column, int32_t format,
                                 int32_t row_stride, const void *const *rows, const void *extra1,
                                 const void *extra2, const void *extra3, uint32_t options = 0);
