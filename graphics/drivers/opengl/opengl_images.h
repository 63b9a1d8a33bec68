/*
 * opengl_images.h - the OpenGL driver's device-coordinate image action.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_internal.h"

/* Blocks of 32-bit pixels (blue, green, red, alpha), row by row from the
 * top: start the top-left pixel, end the bottom-right; row_stride in bytes
 * (0: width x 4). */
void opengl_draw_dc_true_color_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                                     int32_t row_stride, const uint32_t *pixels);

/* Image items: a textured rectangle at the image's place on the screen;
 * through the standard action when the image is larger than the largest
 * texture, scaled, or cut by more planes than GL has. */
void opengl_draw_3d_image(tt_net_rendition *rendition, tt_object_header *item);
