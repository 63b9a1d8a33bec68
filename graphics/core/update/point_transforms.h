/*
 * point_transforms.h - the six routines that carry points through a
 * rendition's complete matrix to device coordinates, one per projection
 * mode of the transform part, each giving every point an outcode against
 * a clip box at the same time.
 *
 * Culling, the 3D primitives, the prioritized-ordering collector and the
 * shell and box culling tests call them through point_transform_for(mode).
 * Matrices are 4 x 4 floats in row-vector form (translation in the fourth
 * row).
 */
#pragma once

#include <cstdint>

struct tt_transform_rendition;

/* Outcode bits of one point against a clip box (x0, x1, y0, y1). A point
 * exactly on an edge is inside. Behind the near plane is set alone. */
#define TT_OUTCODE_BITS(X)                                 \
    X(OUTCODE_LEFT, 0x1)   /* x < x0 */                     \
    X(OUTCODE_ABOVE, 0x2)  /* y > y1 */                     \
    X(OUTCODE_RIGHT, 0x4)  /* x > x1 */                     \
    X(OUTCODE_BELOW, 0x8)  /* y < y0 */                     \
    X(OUTCODE_BEHIND, 0x10) /* w at or below the near limit */

#define TT_OUTCODE_DEFINE(name, value) constexpr uint8_t name = value;
TT_OUTCODE_BITS(TT_OUTCODE_DEFINE)
#undef TT_OUTCODE_DEFINE

/*
 * A point-transform routine: maps `count` points (three floats each) of
 * `points` through `matrix` into `out` (three floats each), writes each
 * point's w into `w` and its outcode against `clip_box` (x0, x1, y0, y1 in
 * device pixels) into `outcodes`; answers the number of points whose
 * outcode is 0. When the transform part says no clipping is needed or its
 * clip test is off, every outcode is 0 and the answer is `count`. `out`
 * may not overlap `points`.
 */
using tt_point_transform = int32_t (*)(const tt_transform_rendition *transform, int32_t count,
                                       const float *points, const float *matrix, const float *clip_box,
                                       float *out, float *w, uint8_t *outcodes);

/* The routine of a projection mode (PROJECTION_MODE_, 0 to 5); a mode out
 * of range answers the affine routine without depth. */
tt_point_transform point_transform_for(int32_t mode);
