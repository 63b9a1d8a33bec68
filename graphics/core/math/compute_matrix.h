/*
 * compute_matrix.h - the core's matrix, vector and plane computations.
 *
 * Conventions shared with the modelling matrices and cameras:
 *   - a matrix is 16 floats in row order, used with row vectors: a point p
 *     maps to p x M, the translation is the fourth row (elements 12, 13, 14)
 *     and an affine matrix has the fourth column (0, 0, 0, 1);
 *   - a product a x b applies a first, then b;
 *   - a point or vector is three floats x, y, z; a plane is four floats
 *     a, b, c, d with a x + b y + c z + d = 0.
 *
 * These routines run no entry frame; the TC_Compute_ entry points of
 * tolvar.h wrap them. The point transform sits on the drawing path: it picks
 * the affine or the projective formulas by an exact test of the fourth
 * column, and on processors with a vector unit it maps four points per step.
 */
#pragma once

#include <cstdint>

/* ---- vectors and planes ---- */

/* Scales a three-float vector to unit length in place and answers true;
 * answers false, with the vector unchanged, when its length is 0. Before
 * measuring, each of x, y and z in turn whose magnitude exceeds 1e10
 * scales the whole vector by 1e10 over that magnitude, so that no square
 * overflows. The length is summed in double and the result stored single. */
bool normalize_vector(float *v);

/* normalize_vector on `n` consecutive vectors (at least one); true only
 * when every one succeeded (the zero ones are left unchanged). */
bool normalize_vectors(float *v, int32_t n);

/* The same for a plane (a, b, c, d): the pre-scaling looks at a, b and c
 * and scales all four; all four are divided by the length of (a, b, c);
 * false, with the plane unchanged, when that length is 0. */
bool normalize_plane(float *p);

/* The plane of a loop of `count` points by Newell's method: unit normal
 * and d = -(normal . centroid). False, with a zero plane, for fewer than
 * three points or a loop without area. */
bool polygon_plane(const float *points, float *plane, int32_t count);

/* ---- matrices ---- */

/* Fills `out` with the identity. */
void matrix_identity(float *out);

/* out = a x b. All sixteen sums are formed before `out` is written, so
 * `out` may be `a` or `b`. */
void matrix_product(const float *a, const float *b, float *out);

/* out = the adjoint (transposed cofactor matrix) of m, so that
 * out x m = det(m) x identity. `out` may be `m`. */
void matrix_adjoint(const float *m, float *out);

/* out = the inverse of m and true; false for a matrix whose determinant is
 * exactly 0, with `out` not written. `out` may be `m`. */
bool matrix_inverse(const float *m, float *out);

/* destination = the adjoint of source (the transposed cofactor matrix),
 * negated whole when its last element (the determinant of the source's
 * upper-left 3 x 3) comes out negative, so that element is never
 * negative. `destination` may be `source`. */
void adjoint_4x4(const float *source, float *destination);

/* The eye vector of `matrix` (four floats into `out`): the cofactors of
 * its third column, which are the third row of its adjoint, negated when
 * the determinant of its upper-left 3 x 3 is negative, as adjoint_4x4
 * negates the whole adjoint. Used for facing tests when the record's
 * adjoint is not valid; with a valid adjoint its third row is the same
 * vector up to the adjoint's scaling. */
void compute_eye_vector(const float *matrix, float *out);

struct tt_matrix;
/* Completes a matrix record's inverse part: the identity for a record
 * with flags 0, else adjoint_4x4 of its elements scaled so that the last
 * element is exactly 1 (unless it came out exactly 0 or 1); sets the
 * record's inverse-valid bit. For an affine matrix the result is the
 * inverse. Callers test the valid bit first and call this only when it is
 * clear; a record shared by several holders is completed under the
 * caller's exclusion. */
void matrix_complete_adjoint(tt_matrix *record);

/* Maps `count` points by the matrix into `out` (which may be `points`):
 * the affine formulas when elements 3, 7 and 11 are 0 and element 15 is 1,
 * otherwise the projective ones with the guard 0.001. */
void transform_points(int32_t count, const float *points, const float *matrix, float *out);

/* The affine formulas alone: x' = x m0 + y m4 + z m8 + m12, and so on. */
void transform_points_affine(int32_t count, const float *points, const float *matrix, float *out);

/* The projective formulas: w = x m3 + y m7 + z m11 + m15; a point whose w
 * is below `guard` is stored undivided, every other one divided by w. When
 * `w_out` is not null it receives each point's w. `out` may be `points`.
 * This is also the drawing pipeline's project_points_near_limited: the
 * standard drawing actions call it directly with their own w array and
 * near-limit guard, where transform_points passes none and 0.001. */
void transform_points_projective(int32_t count, const float *points, const float *matrix, float *out,
                                 float *w_out, float guard);

/* out = a x b; `out` may be `a` or `b`. */
void vector_cross_product(const float *a, const float *b, float *out);

struct tt_polygon;
/* Computes a polygon's plane once (Newell's method over its points): sets
 * POLYGON_PLANE_COMPUTED, and POLYGON_PLANE_VALID with the plane when the
 * polygon has three or more points spanning an area. A polygon whose plane
 * was computed is left alone. */
void ensure_polygon_plane(tt_polygon *polygon);

/* Maps two vectors in place by the upper 3 x 3 part of the matrix (no
 * translation): v' = v x M3. */
void transform_vector_pair(const float *matrix, float *first, float *second);

/* Carries a plane by an adjoint: out = adjoint x (a, b, c, d) as a column,
 * normalised so that (a, b, c) has unit length. Answers false, with `out`
 * holding the unnormalised plane, when (a, b, c) comes out zero. `out` may
 * be `plane`. This keeps a point of the plane on the plane when the point is
 * mapped by the matrix whose adjoint is given. */
bool carry_plane(const float *adjoint, const float *plane, float *out);

/* The plane through `point` with `normal`, (n, -(n . p)), carried by the
 * adjoint and normalised; with a null adjoint (identity matrix) it is built
 * directly. */
void transform_plane(const float *point, const float *normal, const float *adjoint, float *out);

/* Carries `count` planes (four floats each) by the adjoint, plane by plane;
 * with a null adjoint they are copied. `out` may be `planes`. */
void transform_plane_list(int32_t count, const float *planes, const float *adjoint, float *out);

/* Planes from `count` pairs of point and normal (three floats each), each
 * as transform_plane. */
void make_transformed_planes(int32_t count, const float *points, const float *normals, const float *adjoint,
                             float *out);

struct tt_shell;
/* The face planes of a shell or mesh carried by a matrix record into `out`
 * (four floats per face, shell->face_count of them): each plane is built
 * from the face's normal (the first three numbers of its entry in the
 * face plane block) through the face's first vertex - for a shell the
 * first vertex of the face in its face list, for a mesh the first corner
 * of the triangle (triangle 2q of quad q starts at the quad's first point,
 * 2q + 1 at the point after it) - and, unless the record is null or the
 * identity (flags 0), carried by the record's adjoint, completed first
 * when it is not current, and normalised. A shell given by triangle strips
 * keeps no face list: its planes are carried as the block holds them
 * (their offset was taken through a vertex of the face). The caller brings
 * the face planes up to date first (geometry/shell_normals.h) and holds the
 * record against other threads completing it. Answers false, writing
 * nothing, for a shell without faces or without a face plane block. */
bool transform_face_planes(tt_matrix *record, const tt_shell *shell, float *out);

/* Bits of the per-point flag byte used by mark_points_outside_planes. */
constexpr uint8_t POINT_HAS_W = 0x10;       // the point's w is in the w array
constexpr uint8_t POINT_OUTSIDE_PLANE = 0x20; // set for a point cut away by a plane

/* One set of cutting planes: `count` planes of four floats each. */
struct tt_plane_set {
    int32_t count;
    const float *planes;
};

/* What lies on a plane is on its kept side. A point that lies on it in
 * exact arithmetic gives a x + b y + c z + d w a few units of the last
 * place of its largest term either way, once the point and the plane have
 * been carried through float transforms; such a value is not beyond the
 * plane. PLANE_ROUNDING is that allowance, relative to the sum of the
 * terms' sizes: far above float rounding, far below any distance a scene
 * shows. */
constexpr double PLANE_ROUNDING = 1e-5;

/* Whether the point lies beyond the plane (a, b, c, d): a x + b y + c z +
 * d w above the rounding allowance of its terms. A value that is not a
 * number is not beyond. Every test of points against cutting planes
 * (drawing, clipping, culling, selection) goes through it. */
inline bool beyond_plane(const float *plane, double x, double y, double z, double w = 1.0)
{
    const double ax = plane[0] * x, by = plane[1] * y, cz = plane[2] * z, dw = plane[3] * w;
    const double size = (ax < 0 ? -ax : ax) + (by < 0 ? -by : by) + (cz < 0 ? -cz : cz) + (dw < 0 ? -dw : dw);
    return ax + by + cz + dw > PLANE_ROUNDING * size;
}

/* Sets POINT_OUTSIDE_PLANE in `flags` for each point on the outer side of
 * any plane of any set: beyond_plane with w taken from `w` when the
 * point's POINT_HAS_W bit is set (and `w` is not null), else 1. A plane
 * with a, b and c all 0 cuts nothing. With `two_dimensional` the test is
 * on a x + b y + d. Answers, over the sets, the largest of each set's
 * smallest count of points left on the inner side of one of its planes:
 * 0 means every set cuts all points away. */
int32_t mark_points_outside_planes(int32_t set_count, const tt_plane_set *sets, int32_t point_count,
                                   const float *points, const float *w, uint8_t *flags, bool two_dimensional);
