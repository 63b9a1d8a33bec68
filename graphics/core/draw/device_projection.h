/*
 * device_projection.h - the mapping of a draw context from normalised
 * window coordinates to device pixels, and the camera-to-device matrix
 * built from it on demand.
 *
 * The camera projects into the screen range (-1 to 1 in x and y by
 * default); window_pixel_scale maps that range onto the window's pixel
 * extents, keeping one unit the same length on both axes unless the
 * projection is stretched, and maps normalised depth into the device's
 * depth range. The camera-to-device matrix is the camera's projection
 * followed by that scale and offset; it is a cache of the transform part,
 * marked by TRANSFORM_DEVICE_MATRIX_BUILT.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;

/* The scale (three floats) and centre (three floats) that take normalised
 * window coordinates and depth of the context to device pixels and depth
 * units: x' = x scale.x + centre.x and so on. Reads the transform part's
 * screen range, depth range, depth scale, near limit and handedness, the
 * camera's projection and aspect, and the extent part's pixel extents and
 * pixel aspect. A context without a camera is taken as orthographic with
 * aspect 1. */
void window_pixel_scale(const tt_net_rendition *context, float *scale, float *centre);

/* Builds the transform part's camera-to-device matrix (its first further
 * matrix) from the camera's projection for the context's eye, followed by
 * window_pixel_scale, and sets TRANSFORM_DEVICE_MATRIX_BUILT. The part is
 * made writable first and the matrix record copied when it is shared; the
 * context to use from then on is written back through `context`. Answers
 * 0, changing nothing, when the context has no camera or the camera's
 * matrices cannot be computed (its position is its target); else -1. */
int32_t build_device_projection_matrix(tt_net_rendition **context);

/* The transform part's camera-to-device matrix record when it is built
 * (TRANSFORM_DEVICE_MATRIX_BUILT), else null. */
struct tt_matrix;
tt_matrix *device_projection_matrix(const tt_net_rendition *context);
