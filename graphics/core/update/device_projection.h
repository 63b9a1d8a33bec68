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
 * marked by TRANSFORM_DEVICE_MATRIX_BUILT. In device mode the transform
 * part's complete matrix includes the same mapping: matrices are loaded
 * into a context and read back out of it through the two loaders here,
 * which add and remove it.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_matrix;

/* The scale (three floats) and centre (three floats) that take normalised
 * window coordinates and depth of the context to device pixels and depth
 * units: x' = x scale.x + centre.x and so on. Reads the transform part's
 * screen range, depth range, depth scale, depth mode, near limit and
 * handedness, the camera's projection and aspect, and the extent part's
 * pixel extents and pixel aspect. A context without a camera is taken as
 * orthographic with aspect 1. Depth maps into the part's depth scale; a
 * scale of 0 stands for 65535 units while the depth mode is 0 (the default
 * mapping) and for none otherwise. A right-handed transform mirrors x. */
void window_pixel_scale(const tt_net_rendition *context, float *scale, float *centre);

/* Sets the transform part's complete matrix from `matrix`. The caller has
 * made the transform part writable; its complete matrix record is copied
 * first when it is shared (count 1, the display's next serial; the old
 * record loses one count). Outside device mode the record becomes a copy
 * of `matrix`; in device mode it becomes `matrix` followed by the
 * window_pixel_scale mapping, its inverse is marked stale and the
 * camera-to-device matrix is marked unbuilt. `matrix` may be the record
 * itself. */
void load_rendition_matrix(tt_net_rendition *context, const tt_matrix *matrix);

/* Reads the complete matrix back into `out` without the device mapping
 * (out keeps its reference count): a copy outside device mode; in device
 * mode the window_pixel_scale mapping is taken off again, or, when one of
 * its three scales is 0 and cannot be undone, `out` becomes the identity. */
void extract_rendition_matrix(const tt_net_rendition *context, tt_matrix *out);

/* Builds the transform part's camera-to-device matrix (its first further
 * matrix): the camera's view and projection for the context's eye (world
 * space to normalised window coordinates), followed by window_pixel_scale, and sets TRANSFORM_DEVICE_MATRIX_BUILT. The part is
 * made writable first and the matrix record copied when it is shared; the
 * context to use from then on is written back through `context`. Answers
 * 0, changing nothing, when the context has no camera or the camera's
 * matrices cannot be computed (its position is its target); else -1. */
int32_t build_device_projection_matrix(tt_net_rendition **context);

/* The transform part's camera-to-device matrix record when it is built
 * (TRANSFORM_DEVICE_MATRIX_BUILT), else null. */
tt_matrix *device_projection_matrix(const tt_net_rendition *context);

/* Builds the transform part's combined projection matrix (its second
 * further matrix): the modelling matrix followed by the camera's view and
 * projection for the context's eye, and sets
 * TRANSFORM_PROJECTION_MATRIX_BUILT. Facing tests of planes take the eye
 * vector of its adjoint. The part is made writable and the record copied
 * when shared, as for build_device_projection_matrix; answers 0, changing
 * nothing, when there is no camera or its matrices cannot be computed;
 * else -1. */
int32_t build_modelling_projection_matrix(tt_net_rendition **context);

/* The transform part's combined projection matrix record when it is built
 * (TRANSFORM_PROJECTION_MATRIX_BUILT), else null. */
tt_matrix *modelling_projection_matrix(const tt_net_rendition *context);
