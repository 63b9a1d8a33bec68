/*
 * nurbs_tessellation.h - turning a NURBS curve into a polyline for
 * drawing, selection and bounding.
 *
 * The curve is evaluated with B-spline basis functions (rational when it
 * has weights) and sampled by one of three strategies that the net
 * rendition's "nurbs curve" options choose: screen-driven subdivision
 * ("view dependent"), refinement by turning angle and parameter length,
 * or a split of the parameter range driven by the chord's deviation from
 * the curve. Every strategy stays within a point budget, so the work is
 * bounded by the options, not by the curve.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"
#include "geometry/nurbs_curves.h"

/* Basis values and knot differences kept per evaluation: degree + 1. */
constexpr int32_t NURBS_BASIS_LIMIT = NURBS_MAXIMUM_DEGREE + 1;

/* The "nurbs curve" options in force without a rendition. */
constexpr int32_t NURBS_DEFAULT_BUDGET = 512;
constexpr int32_t NURBS_DEFAULT_CONTINUED_BUDGET = 0;
constexpr float NURBS_DEFAULT_MAXIMUM_DEVIATION = 0.0f;
constexpr float NURBS_DEFAULT_MAXIMUM_ANGLE = 20.0f;
constexpr float NURBS_DEFAULT_MAXIMUM_LENGTH = 1.0f;

/* The bounds of the point budget (continued budget per span plus budget). */
constexpr int64_t NURBS_MINIMUM_BUDGET = 2;
constexpr int64_t NURBS_MAXIMUM_BUDGET = 1000000;
/* The view-dependent form is bounded by the screen, not the budget; past
 * this many points it stops subdividing and only joins the steps. */
constexpr int32_t NURBS_MAXIMUM_VIEW_POINTS = 1 << 24;

/* How the view-dependent form carries a point to device units: the
 * arithmetic of the view's projection over a 4 x 4 matrix of row vectors
 * (translation in the fourth row). */
enum tt_nurbs_device_mapping : int32_t {
    NURBS_DEVICE_AS_GIVEN = 0,       // the points are device points already: x, y, depth 0
    NURBS_DEVICE_PLANAR = 1,         // x and y of a flat view, depth 0
    NURBS_DEVICE_AFFINE = 2,         // affine, depth 0
    NURBS_DEVICE_AFFINE_DEPTH = 3,   // affine, depth kept
    NURBS_DEVICE_PERSPECTIVE = 4,    // divided by w, depth 0
    NURBS_DEVICE_PERSPECTIVE_DEPTH = 5,  // divided by w, depth kept
};

/* What a tessellation is asked for: the "nurbs curve" options and, for
 * the view-dependent form, the mapping to device units. The caller owns
 * the record and the matrix, which must outlive the call. */
struct tt_nurbs_sampling {
    int32_t budget;                  // points of the whole curve
    int32_t continued_budget;        // further points per span
    float maximum_deviation;
    float maximum_angle;             // degrees
    float maximum_length;
    bool view_dependent;             // screen-driven subdivision instead of the budgeted forms
    tt_nurbs_device_mapping mapping;
    const float *device_matrix;      // object to device; null: NURBS_DEVICE_AS_GIVEN
};

/* The options in force without a rendition, with no device mapping. */
constexpr tt_nurbs_sampling NURBS_DEFAULT_SAMPLING = {
    NURBS_DEFAULT_BUDGET,          NURBS_DEFAULT_CONTINUED_BUDGET, NURBS_DEFAULT_MAXIMUM_DEVIATION,
    NURBS_DEFAULT_MAXIMUM_ANGLE,   NURBS_DEFAULT_MAXIMUM_LENGTH,   false,
    NURBS_DEVICE_AS_GIVEN,         nullptr};

/* Fills `out` (the caller's record) with the polyline of `curve`: header
 * reference count 1, type polyline, change word CHANGED_NEW_GEOMETRY; a
 * pool point array of point_capacity points (point_count used) that the
 * caller frees with pool_free(point_capacity * 12, points). The options
 * come from `sampling` (null: NURBS_DEFAULT_SAMPLING); its device mapping
 * serves the view-dependent form. A curve that cannot be evaluated (degree
 * outside 0 .. 15, no more control points than its degree, knots out of
 * order) gives an empty polyline (no points). The drawing side asks with
 * a net rendition's options through update/nurbs_rendition.h. */
void tessellate_nurbs_curve_sampled(const tt_nurbs_curve *curve, const tt_nurbs_sampling *sampling,
                                    tt_polyline *out);

/* The curve tessellator of the hook table (bounding of short-form
 * curves): the points of tessellate_nurbs_curve_sampled with the default
 * sampling, in a pool array of exactly *count points (count * 3 floats)
 * that the caller frees; null with *count 0 when the polyline is empty. */
float *nurbs_curve_points(const tt_nurbs_curve *curve, int32_t *count);

/* The evaluation view of a curve: its arrays with the defaults filled in
 * (uniform knots, unit weights). */
struct tt_nurbs_work {
    int32_t degree;                // p
    int32_t count;                 // n
    const float *points;           // n points
    const float *weights;          // n weights
    const float *knots;            // p + n + 1 knots, in order
    bool rational;                 // the curve has weights of its own
};

/* The curve point at parameter u (clamped to the domain knot p .. knot
 * n): the basis functions of the knot span of u applied to the control
 * points, divided by the weighted sum for a rational curve. */
void evaluate_nurbs_curve(const tt_nurbs_work *work, float *point, double u);

/* The p + 1 basis functions that are non-zero at u in knot span `span`
 * (knot span <= u < knot span + 1), into `values`; degree 0 .. 15. A
 * span of zero width gives zero contributions, not a division by zero. */
void nurbs_basis_functions(const float *knots, int32_t span, double *values, double u, int32_t degree);
