/*
 * conics.h - circles (47), circular arcs (54), chords (48) and wedges
 * (49), ellipses (50) and elliptical arcs (55): the fit of a circle
 * through three points, the builders and the steps of the show and centre
 * entries. The entries are declared in tolvar.h.
 *
 * Circles and the circular kinds are given by three points on the circle;
 * the fit runs once per insertion and its centre, plane, radius and
 * in-plane axes are stored beside the caller's points, so drawing needs no
 * further geometry. Under "conserve memory" with its part "circles", items
 * whose three points lie in z = 0 take the compact form (tt_circle,
 * tt_circular_arc in geometry_records.h).
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* One insertion of a circle-family item or ellipse (on the entry's stack,
 * zeroed). The fit runs once per args however many items are built. */
struct tt_circle_args {
    float points[9];          // circles: first, second, third; ellipses: centre, major, minor
    float centre[3];
    float radius;
    float plane[4];
    float axis1[3];
    float axis2[3];
    float extent;             // arcs: fraction of a turn from the first through the second to the third point
    float start, end;         // elliptical arcs
    bool planar;              // all three z exactly 0
    bool fit_failed;
    bool computed;
    tt_object_header *last_made;
    int32_t made;
    uint8_t type;             // arcs: TYPE_CIRCULAR_ARC, _CHORD or _WEDGE
};

/* The circle through three points: its centre, radius, plane (unit
 * normal n = (P2 - P1) x (P3 - P2)), axis 1 (P1 - centre) and axis 2
 * (n x axis 1, of length radius). False, with the outputs unspecified, for
 * colinear, coincident or nearly colinear points (the determinant of the
 * plane and the two bisector planes below 0.0001). Also known as
 * arc_through_three_points. */
bool fit_circle_three_points(const float *first, const float *second, const float *third, float *centre,
                             float *radius, float *plane, float *axis1, float *axis2);

/* The part of a full turn from P1 through P2 to P3 about centre O on a
 * circle of radius r: the shorter way when P2 lies on it, else the longer;
 * 0 for r = 0. */
float circular_arc_fraction(const float *centre, const float *first, const float *second, const float *third,
                            float radius);

/* Builders: each makes its record, links it into `target` (an open-stack
 * entry or a segment) and counts it. Degenerate circles, ellipses and
 * elliptical arcs (and arcs with a fraction outside [0, 1]) make nothing;
 * a degenerate circular arc, chord or wedge is stored in its degenerate
 * form. */
void build_circle(tt_circle_args *args, tt_object_header *target);
void build_circular_arc(tt_circle_args *args, tt_object_header *target);
void build_ellipse(tt_circle_args *args, tt_object_header *target);
void build_elliptical_arc(tt_circle_args *args, tt_object_header *target);

/* The three defining points of a circular arc, chord or wedge in any of
 * its forms; each output may be null. */
void circular_arc_points(const tt_object_header *item, float *first, float *second, float *third);

/* Gives a circle, arc, chord or wedge the centre (x, y, z): the radius,
 * axes and extent follow from the stored points (the plane stays). A
 * compact item takes only a centre with z = 0; a degenerate arc has no
 * centre to change. Answers whether the item changed. */
bool set_circular_center(tt_object_header *item, float x, float y, float z);
