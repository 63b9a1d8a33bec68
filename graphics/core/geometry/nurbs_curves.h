/*
 * nurbs_curves.h - NURBS curve items (object type 53): the record's own
 * fields (geometry_records.h), its builder, release and copy rule. The
 * insert and show entries are declared in tolvar.h.
 *
 * A curve keeps the caller's degree, control points, optional weights and
 * knots, and the fractions of its parameter domain that are drawn. Missing
 * weights read as 1 and missing knots as 0, 1, 2 ...; a curve with a
 * negative weight takes the short form (OBJECT_COMPACT), so that bounding
 * goes through its tessellation instead of its control points.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* The highest degree a curve may have: evaluation keeps 16 knot
 * differences on each side. */
constexpr int32_t NURBS_MAXIMUM_DEGREE = 15;

/* One insertion (on the entry's stack, zeroed). */
struct tt_nurbs_curve_args {
    int32_t degree;
    int32_t control_point_count;
    const float *control_points;
    const float *weights;          // null: every weight 1
    const float *knots;            // null: uniform knots
    float start;
    float end;
    tt_object_header *made;        // the linked curve, or null
};

/* True when the args describe a curve that can be inserted: degree 0 to
 * NURBS_MAXIMUM_DEGREE, a control point count from 0 up to a bound that
 * keeps every derived count in 32 bits, points given when there are any. */
bool check_nurbs_curve_args(const tt_nurbs_curve_args *args);

/* Makes the curve record from checked args (own copies of the arrays) and
 * links it into `target` (an open-stack entry or a segment); args->made
 * names the linked curve, or stays null when the target refuses it (the
 * record is then released). */
void new_nurbs_curve_record(tt_nurbs_curve_args *args, tt_object_header *target);

/* Drops a curve's cached tessellation. */
void clear_nurbs_curve_tessellation(tt_nurbs_curve *curve);
