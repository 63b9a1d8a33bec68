/*
 * matrix_records.h - products and compositions of matrix records, the
 * window-to-device scale and offset, rotation of a point about an axis,
 * the small tests of boxes and points against cutting-plane sets and the
 * plane of a planar item carried through a modelling matrix.
 *
 * Conventions (compute_matrix.h): 16 floats in row order, points are row
 * vectors (p x M). In the products below "R = B x A" means a point goes
 * through B first and A after it. Sums are formed in double and stored in
 * single precision. No product may be stored over one of its operands
 * unless the contract says so.
 */
#pragma once

#include <cstdint>

#include "database/containers.h"
#include "math/compute_matrix.h"

struct tt_object_header;

/* ---- small geometric tests ----
 * A box is given by its corner x and top y, a depth z, and a width w and
 * height h in whole units: its corners are (x, y - (h - 1)),
 * (x + (w - 1), y - (h - 1)), (x, y) and (x + (w - 1), y), all at z. A
 * point lies on the cut side of a plane when a X + b Y + c z + d > 0. */

/* -1 when at least one plane set has every corner of the box on the kept
 * side of every one of its planes; else 0. A comparison that cannot be
 * made (not a number) counts as cut. */
int32_t plane_set_keeps_box(int32_t set_count, const tt_plane_set *sets, float x, float y, float z, int32_t w,
                            int32_t h);

/* -1 when every plane set has a plane with all four corners of the box on
 * its cut side; else 0. */
int32_t plane_sets_cut_box(int32_t set_count, const tt_plane_set *sets, float x, float y, float z, int32_t w,
                           int32_t h);

/* When the record's scale factor is not 0, rescales each of the first
 * three rows (x, y, z components) to that length; otherwise nothing. */
void normalize_matrix_axes(tt_matrix *matrix);

/* The squared distance of two three-float points. */
float distance_squared(const float *a, const float *b);

/* ---- products ---- */

/* r = b x a (all sixteen sums). */
void multiply_matrices(const float *a, float *r, const float *b);

/* r = b x a for affine matrices: the linear part from the 3 x 3 parts,
 * the translation row from all four terms (b's element 15 scales a's
 * translation); r's elements 3, 7 and 11 become 0 and element 15 1. */
void multiply_affine_matrices(const float *a, float *r, const float *b);

/* r transforms by b first, then by a. With b's flags 0, r becomes a copy
 * of a; with a's flags 0, a copy of b (r keeps its own reference count,
 * the cached pointer is cleared). Otherwise r's inverse state is cleared,
 * its flags are the union, its scale factor the product, its elements
 * b x a (the full product when either has MATRIX_PERSPECTIVE, else the
 * affine one), and its axis rows are rescaled to the scale factor. `r` may
 * be `a` or `b`. */
void compose_matrix_records(const tt_matrix *a, tt_matrix *r, const tt_matrix *b);

/* r = s followed by the per-axis scale and the offset (the window-to-
 * device mapping): for each row i, r[i][0..2] = s[i][0..2] * scale +
 * s[i][3] * offset, r[i][3] = s[i][3]. r's inverse state becomes 0, its
 * scale factor 0 and its flags 0xFFFF; its reference count and cached
 * pointer are left alone. `r` may be `s`. */
void scale_translate_matrix(const tt_matrix *s, tt_matrix *r, float sx, float sy, float sz, float tx, float ty,
                            float tz);

/* ---- rotation about an axis ---- */

/* result = p turned by `degrees` about the unit axis u through the origin,
 * counter-clockwise when u points towards the viewer. `result` may be `p`. */
void rotate_about_axis(float *result, const float *p, const float *u, float degrees);

/* The same with the sine and cosine of the angle given. */
void rotate_about_axis_by_sine_cosine(const float *p, float *result, const float *u, float sine, float cosine);

/* ---- points against cutting planes ---- */

/* -1 when some plane set keeps the point (it lies beyond no plane of the
 * set, beyond_plane), 0 when every set cuts it away. */
int32_t point_inside_cutting_planes(int32_t set_count, const tt_plane_set *sets, float x, float y, float z);

/* ---- planes of planar items ---- */

/* The plane (and, when `centre` is not null, the centre) of a polygon,
 * circle or ellipse carried through the modelling matrix `matrix` (null or
 * flags 0: unchanged). A polygon without a valid plane gives the plane
 * (0, 0, -1, 0) and the centre (0, 0, 0) unchanged; a compact circle lies
 * in z = 0 with the plane (0, 0, -1, 0). The matrix record's inverse part
 * is completed when it is not up to date (the caller owns the record).
 * False, writing nothing, for any other item. */
bool transform_item_plane(tt_matrix *matrix, tt_object_header *item, float *centre, float *plane);
