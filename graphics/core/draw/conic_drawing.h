/*
 * conic_drawing.h - the standard actions of circles, ellipses and arcs:
 * draw_3d_ellipse (circles 47, ellipses 50) and draw_3d_elliptical_arc
 * (circular arcs 54, chords 48, wedges 49, elliptical arcs 55) share one
 * routine, default_draw_3d_conic.
 *
 * When the view maps the conic's plane onto the screen without distortion
 * (identity or planar point transforms) and nothing asks for per-primitive
 * treatment, the conic reaches the device as a native device ellipse or
 * arc (draw_dc_ellipse, draw_dc_outline_ellipse, draw_dc_elliptical_arc).
 * Otherwise it is tessellated into a temporary polygon (closed conics,
 * chords, wedges) or polyline (arcs) for draw_3d_polygon or
 * draw_3d_polyline; the point count follows the "nurbs curve" rendering
 * options (budget, deviation, angle, length, view dependence).
 *
 * arc_segment_count and generate_arc_points are shared with selection and
 * the quadric solids, so that hit tests and tessellated solids see the
 * points that are drawn. Angles are fractions of a full turn: fraction t
 * is the point P + A cos(360 t degrees) + B sin(360 t degrees).
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_dc_point;

/* The largest segment count of a full turn. */
constexpr int32_t CONIC_SEGMENT_LIMIT = 16384;

/* The standard draw_3d_ellipse and draw_3d_elliptical_arc: draws `conic`
 * (any of the six conic kinds) natively or tessellated. */
void default_draw_3d_conic(tt_net_rendition *rendition, tt_object_header *conic);

/* The segment count of a full turn of `conic` under the rendition's
 * options: 0 when it cannot be seen (view-dependent counts only: behind
 * the viewer or outside the window), 2 for a degenerate count, else a
 * multiple of 4 up to CONIC_SEGMENT_LIMIT (an arc of a small span may get
 * more, so that its own part stays within the limit). A null rendition
 * uses the defaults (angle 10 degrees, budget 512). */
int32_t arc_segment_count(const tt_net_rendition *rendition, const tt_object_header *conic);

/* How many points generate_arc_points may write for `conic` and count n:
 * the room its output buffer needs (3 floats a point). */
int32_t arc_point_capacity(const tt_object_header *conic, int32_t n);

/* Writes the points of `conic` for segment count n (from
 * arc_segment_count) into `out` (3 floats a point, room for
 * arc_point_capacity points) and answers how many it wrote. Circles and
 * ellipses: n + 1 points, the last equal to the first. Arcs: the part
 * between the start and end fractions; a chord's last point repeats its
 * first, a wedge starts and ends at the centre. A collinear three-point
 * arc gives its three points (then copies of the third up to n). The
 * rendition (may be null) only decides the depths: under the planar point
 * transform every z is the centre's. */
int32_t generate_arc_points(const tt_net_rendition *rendition, const tt_object_header *conic, int32_t n,
                            float *out);

/* The n + 1 points of a full turn of `conic` (the last equal to the
 * first) by fourfold symmetry: sine and cosine of a quarter turn only.
 * Answers n + 1. */
int32_t generate_ellipse_points(const tt_net_rendition *rendition, const tt_object_header *conic, int32_t n,
                                float *out);

/* Fits the device ellipse of `conic` under the rendition's transform (x
 * and y only): its centre (z 0), its radii along x and y (z 0) and a point
 * count (0: nothing to draw). Arcs also take their start and end fractions
 * in `start` and `end` and get them back turned into device fractions.
 * Answers -1 when the conic can be drawn natively, 0 when it must be
 * tessellated (axes not perpendicular on screen, an ellipse turned on
 * screen, or partly outside the window under clip tests). */
int32_t fit_device_ellipse(const tt_net_rendition *rendition, const tt_object_header *conic, tt_dc_point *centre,
                           tt_dc_point *radii, int32_t *count, float *start, float *end);

/* Draws a device ellipse in the face part's drawing mode with the edge
 * part as line part: outline only when faces are not drawn, filled only
 * when edges are not drawn, else filled and outlined. */
void draw_native_dc_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii);

/* Tessellates `conic` into a temporary polygon or polyline and hands it to
 * the 3D polygon or polyline action (or the routines bound to their
 * callback points); nothing when its segment count is 0. */
void tessellate_and_draw_conic(tt_net_rendition *rendition, tt_object_header *conic);
