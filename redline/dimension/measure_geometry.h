/*
 * measure_geometry.h - the geometry routines of the Dimension tool: angles
 * between segments and faces, closest points on segments, faces and face
 * boundaries, distances between parallel faces, the plane probe that finds
 * the face on which two points lie, and three small drawing routines (an
 * arrow head, a circle and a cross about an axis).
 *
 * Points are three floats, widened to doubles inside. A face is a shell of
 * the model read through TC_Show_Shell; only planar shells are measured.
 * Shell keys and points handed to a shell routine are in the coordinates
 * of the shell's segment: callers convert with SegmentToWorld and
 * WorldToSegment.
 *
 * GUI thread only; the routines that touch the scene do so through the
 * calling thread's graphics manager (without one they find no face, no
 * matrix and draw nothing), open and close what they use and leave the
 * open segment as they found it.
 */
#pragma once

#include "graphics/core/include/tolvar.h"
#include "platform/base/export.h"

class TolvarView;

/* Point p of segment key's coordinates carried to world coordinates (the
 * segment's net modelling matrix), in place. A key that names no segment
 * leaves p unchanged. */
REDLINE_EXPORT void SegmentToWorld(TC_Key key, float *p);
/* World point p carried into segment key's coordinates (the inverse of the
 * net modelling matrix), in place; unchanged when the matrix has no
 * inverse or the key names no segment. */
REDLINE_EXPORT void WorldToSegment(TC_Key key, float *p);

/* The angle between segments a1-a2 and b1-b2 seen from their crossing:
 * when the two lines meet, *vertex is the meeting point (else it is left
 * as given and the origin is used); u and v are the unit directions from
 * the vertex toward each segment's farther end, *angle the angle between
 * them (0 to pi). */
REDLINE_EXPORT void AngleOfTwoSegments(float const *a1, float const *a2, float const *b1, float const *b2,
                                       float *angle, float *vertex, float *u, float *v);

/* The angle between the directions of two edges (0 to pi) into *angle,
 * and in *coplanar_not_parallel whether they lie in one plane without
 * being parallel (tolerance 0.001). The angle is found only for edges
 * whose lines meet (coplanar and not parallel): otherwise false and
 * nothing written to *angle, so parallel or skew edges keep their
 * distance. */
REDLINE_EXPORT bool EdgePairAngle(float const *a1, float const *a2, float const *b1, float const *b2, float *angle,
                                  bool *coplanar_not_parallel);

/* pi/2 minus the acute angle between the planar shell's normal and the
 * edge's line: 0 to pi/2, the same whichever way the edge runs, pi/2 for
 * an edge standing square on the face. False for a shell that is not
 * planar, or when the edge lies in the face's plane (the angle not above
 * 1e-6). */
REDLINE_EXPORT bool EdgeFaceAngle(float const *e1, float const *e2, TC_Key shell, float *angle);

/* The angle between the first face's normal and the reversed normal of
 * the second, both in world coordinates (each shell's points are in its
 * model segment's coordinates). True when both are planar and the angle
 * is above 0. */
REDLINE_EXPORT bool FaceFaceAngle(TC_Key shell1, TC_Key model1, TC_Key shell2, TC_Key model2, float *angle);

/* The nearest point q of the planar shell to p and |p - q|; false (nothing
 * written) when the shell is not planar. */
REDLINE_EXPORT bool ClosestPointOnShell(float const *p, TC_Key shell, float *q, float *distance);

/* The foot a of p on the planar shell's plane, the nearest point b of the
 * shell and |p - a|; false (nothing written) when not planar. */
REDLINE_EXPORT bool PointToFace(float const *p, TC_Key shell, float *a, float *b, float *distance);

/* For an edge lying parallel to a planar shell's plane: the point c of the
 * edge used for measuring (edge_point), the shell's nearest point to it
 * (face_point), its foot on the plane (further_point) and the distance of
 * the edge from the plane. False, nothing written, otherwise. */
REDLINE_EXPORT bool EdgeToFace(float const *e1, float const *e2, TC_Key shell, float *face_point,
                               float *edge_point, float *further_point, float *distance);

/* The boundary segment of the planar shell nearest p: its ends a and b,
 * the nearest point q on it and the distance. A planar shell without a
 * boundary answers true with distance 1000000 and nothing else written;
 * not planar: false. */
REDLINE_EXPORT bool ClosestShellEdge(TC_Key shell, float const *p, float *a, float *b, float *q, float *distance);

/* For two planar faces whose world planes are parallel (|na . nb| at
 * least 0.999): a point on face 1 (its plane's origin), the point of the
 * second plane on the first's normal line through it, and their distance.
 * Every output is zeroed first; false when not parallel or not planar. */
REDLINE_EXPORT bool FaceFaceDistance(TC_Key shell1, TC_Key model1, TC_Key shell2, TC_Key model2, float *point1,
                                     float *point2, float *distance);

/* The foot of p on segment a-b (on its line when unclamped) and the
 * distance from p to it. Always true; a segment of no length gives a. */
REDLINE_EXPORT bool PointToEdge(float const *p, float const *a, float const *b, bool unclamped, float *foot,
                                float *distance);

/* The closest points between edge p1-p2 and the line through l0 and l1:
 * an edge that meets the line (within 0.00001, relative to the figures'
 * size above 1) gives the meeting point twice at distance 0 (an edge lying
 * on the line: its first end); otherwise the edge's point nearest the
 * line, its foot on the line and their distance (for an edge parallel to
 * the line, the nearer end, the second on a tie). False when l0 and l1
 * coincide. */
REDLINE_EXPORT bool EdgeToEdge(float const *p1, float const *p2, float const *l0, float const *l1, float *c1,
                               float *c2, float *distance);

/* u x v into n; true when its length is at least 1e-6. */
REDLINE_EXPORT bool NormalOfTwoVectors(float const *u, float const *v, float *n);

/* Among the planar faces under world point A in the view that contain
 * both A and B, the unit normal of the one facing the viewer most
 * squarely; false when A lies outside the window or no face qualifies. The
 * view segment keeps its selection proximity and related-selection limit;
 * the selectability it sets is undone. */
REDLINE_EXPORT bool PlaneProbe(TolvarView *view, TC_Key pick_segment, float const *a, float const *b,
                               float *normal);

/* p projected along n into the plane through o with normal n (n a unit
 * vector). */
REDLINE_EXPORT void ProjectIntoPlane(float const *p, float const *o, float const *n, float *out);

/* Inserts into the open segment an arrow head from tip to base centre of
 * the given width: two crossing fins, each with both windings. Nothing
 * when tip and base coincide. */
REDLINE_EXPORT void InsertArrowHead3D(float const *tip, float const *base, float width);
/* The reference axis InsertArrowHead3D crosses with the unit direction u
 * from tip to base. */
REDLINE_EXPORT void ArrowHeadReference(float const *u, float *reference);

/* Inserts into the open segment the circle of the given radius about
 * centre, perpendicular to axis (two arcs). */
REDLINE_EXPORT void InsertCircleAboutAxis(float const *centre, float const *axis, float radius);
/* Inserts into the open segment a cross of two lines of length size about
 * centre, perpendicular to axis. */
REDLINE_EXPORT void InsertCrossAboutAxis(float const *centre, float const *axis, float size);
