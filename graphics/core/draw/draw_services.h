/*
 * draw_services.h - small services the draw traversal, the standard
 * actions, the drivers and selection call while drawing: an RGB colour as
 * pixel values of a colour-mapped display, the plane of a planar item in
 * the draw context's space and which way it faces, and the facing test of
 * a shell's face planes.
 *
 * The plane of a point loop by Newell's method (polygon_plane) and the
 * cached plane of a polygon (ensure_polygon_plane) are the matrix
 * module's (math/compute_matrix.h); the pixel arithmetic and the facing
 * test of an array of planes are draw/pixel_values.h and
 * draw/face_planes.h.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;

/* The colour `rgb` (three bytes) as pixel values of the context's display:
 * its colour cube (levels, strides and first pixel of the display's
 * window geometry), undithered when the context's rendering options ask
 * for threshold quantization, else as an ordered dither of up to four
 * pixels with their pattern indices (map_rgb_to_cube). Answers the number
 * of values written (1 to 4); both arrays hold DITHER_PIXEL_LIMIT. */
int32_t rgb_to_pixel(const uint8_t *rgb, const tt_net_rendition *context, uint32_t *pixels, int32_t *patterns);

/* The item's own plane carried into the context's space: a light's (an
 * area light's point loop by Newell's method, zeros for every other kind
 * of light and for a loop of two points or fewer), a grid's, a polygon's
 * (computed on demand; zeros when it has none), an ellipse's, a circle's,
 * circular chord's or wedge's ((0, 0, -1, 0) in their short form; zeros
 * in the degenerate form of three points); zeros for NURBS curves and
 * circular and elliptical arcs. The plane is taken through the adjoint of
 * the transform part's current matrix (completed on demand) and divided by
 * the largest magnitude of its a, b and c (zeros when that is 0). Any
 * other item leaves `plane` unchanged. */
void geometry_plane(const tt_net_rendition *context, tt_object_header *item, float *plane);

/* Which side of a grid, polygon, ellipse, circle, circular chord or wedge
 * the viewer is on: its own plane dotted with the third row of the
 * adjoint of the transform part's current matrix (completed on demand);
 * 0 for every other item, lights included. */
float planar_item_facing(const tt_net_rendition *context, tt_object_header *item);

/* Writes for each of `count` planes -1 when it looks away from the viewer
 * (its dot product with the third row of the adjoint of the transform
 * part's current matrix, with `use_transform`, or of its modelling
 * matrix, without, is negative) and 0 otherwise. With the processor's
 * vector unit four planes are done per step, with exactly the answers of
 * the one-at-a-time form and no change of the floating-point control
 * state. */
void classify_face_planes(const tt_net_rendition *context, int32_t count, const float *planes, bool use_transform,
                          int32_t *results);
