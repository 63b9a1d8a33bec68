/*
 * bezier_forms.h - NURBS curves drawn as polylines, and the cubic Bezier
 * forms of curves for devices that draw Bezier curves themselves.
 *
 * default_draw_3d_nurbs_curve tessellates a curve into a polyline and
 * hands it to draw_3d_polyline; a tessellation that does not depend on
 * the view is kept on the curve record and reused until the curve
 * changes.
 *
 * A driver with native cubic Bezier output draws instead: a smooth Bezier
 * through the points of a tessellated curve (polyline_to_bezier), or the
 * Bezier form of an ellipse or elliptical arc (ellipse_arc_to_bezier),
 * whole quarters by the cubic circle constant and parts of quarters
 * through the meeting point of their end tangents. Bezier output is a
 * start point followed by three points per cubic piece (two control points
 * and the piece's end). Points are three floats (x, y, z); the 2D forms
 * read x and y and write z = 0.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_polyline;
struct tt_nurbs_curve;

/* Room for the Bezier points of any ellipse or arc: a start point and at
 * most five pieces. */
constexpr int32_t ELLIPSE_BEZIER_POINTS = 16;

/* The cubic circle constant 4 (sqrt 2 - 1) / 3. */
constexpr float BEZIER_CIRCLE_CONSTANT = 0.5522848f;

/* The frame of an ellipse or elliptical arc: centre, plane, major axis U,
 * minor axis V (the point at fraction t is centre + U cos + V sin of 360 t
 * degrees) and the start and end fractions of the part drawn. */
struct tt_ellipse_frame {
    float centre[3];
    float plane[4];
    float major[3];
    float minor[3];
    float start;
    float end;
};

/* The standard draw_3d_nurbs_curve (see above). A curve without control
 * points draws nothing. */
void default_draw_3d_nurbs_curve(tt_net_rendition *rendition, tt_object_header *curve);

/* Fills `out` (the caller's zeroed record) with the polyline of `curve`
 * under the rendition's "nurbs curve" options: the cached tessellation
 * when the options do not depend on the view and the curve holds one,
 * else a new tessellation, which is kept on the curve when the options do
 * not depend on the view. A polyline whose points the curve keeps has
 * OBJECT_POINTS_NOT_OWNED set. Answers false, with no points, when the
 * curve gives none. The caller gives the points back with
 * release_nurbs_curve_polyline. */
bool nurbs_curve_polyline(const tt_net_rendition *rendition, tt_nurbs_curve *curve, tt_polyline *out);
void release_nurbs_curve_polyline(tt_polyline *line);

/* The control polygon of a smooth cubic Bezier through the n points (n at
 * least 2) into `out` (3n - 2 points): P0, P0 + (P1 - P0) / 4, then for
 * each inner point Pi with d = (Pi+1 - Pi-1) / 8: Pi - d, Pi, Pi + d, then
 * Pn-1 - (Pn-1 - Pn-2) / 4 and Pn-1. */
void polyline_to_bezier(float *out, const float *points, int32_t n);

/* The ellipse frame of a circle, ellipse, arc, chord or wedge in any of
 * its forms (zeroed for anything else, and for an arc of three collinear
 * points, which has no frame). */
void conic_arc_frame(const tt_object_header *conic, tt_ellipse_frame *frame);

/* The Bezier points of the conic's outline in device coordinates (x, y;
 * z 0), mapped by the x and y columns of the transform part's matrix
 * (divided by w under a perspective camera); room for
 * ELLIPSE_BEZIER_POINTS points. */
void conic_to_device_bezier(const tt_net_rendition *rendition, const tt_object_header *conic, int32_t *count,
                            float *out);

/* The Bezier points of the ellipse centre + U cos + V sin (2D) from
 * fraction `start` to `end` (an end below the start is raised by a turn):
 * a full turn gives 13 points; otherwise a partial first quarter, whole
 * quarters and a partial last quarter. `out` has room for
 * ELLIPSE_BEZIER_POINTS points; *count gets how many were written. */
void ellipse_arc_to_bezier(const float *centre, const float *u, const float *v, float start, float end,
                           int32_t *count, float *out);

/* The three points (two controls, end) of quarter `quadrant` (0 to 3:
 * from +U to +V, +V to -U, -U to -V, -V to +U). */
void bezier_quadrant(const float *centre, const float *u, const float *v, int32_t quadrant, float *out);

/* The three points of the part of one quarter from fraction a to b. */
void bezier_partial_arc(const float *centre, const float *u, const float *v, float a, float b, float *out);

/* centre + U cosine + V sine (x, y; z = 0). */
void ellipse_point_2d(const float *u, const float *v, float cosine, float sine, const float *centre, float *out);

/* Where the lines through p0 along d0 and through p1 along d1 meet (x, y;
 * z = 0); the midpoint of p0 and p1 when they are parallel within
 * 0.00001. */
void tangent_intersection_2d(const float *p0, const float *d0, const float *p1, const float *d1, float *out);
