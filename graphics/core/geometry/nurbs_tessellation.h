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

struct tt_net_rendition;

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

/* Fills `out` (the caller's record) with the polyline of `curve`: header
 * reference count 1, type polyline, change word CHANGED_NEW_GEOMETRY; a
 * pool point array of point_capacity points (point_count used) that the
 * caller frees with pool_free(point_capacity * 12, points). The options
 * come from the rendition's geometry part, or the NURBS_DEFAULT_ values
 * without one; the rendition's transform part serves the view-dependent
 * form. A curve that cannot be evaluated (degree outside 0 .. 15, no more
 * control points than its degree, knots out of order) gives an empty
 * polyline (no points). */
void tessellate_nurbs_curve(const tt_nurbs_curve *curve, const tt_net_rendition *rendition, tt_polyline *out);

/* The curve tessellator of the hook table (bounding of short-form
 * curves): the points of tessellate_nurbs_curve without a rendition in a
 * pool array of exactly *count points (count * 3 floats) that the caller
 * frees; null with *count 0 when the polyline is empty. */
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
