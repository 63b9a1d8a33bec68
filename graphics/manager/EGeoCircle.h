/*
 * EGeoCircle.h - a circle or circular arc in space, and circle fitting.
 *
 * Fields in this order: centre, up vector (the unit normal of the circle's
 * plane, which also fixes the sense in which angles are measured), diameter,
 * a complete flag (true: full circle, false: the arc through the three
 * points) and three points (for an arc its start, a point on it and its end;
 * for a full circle three points a quarter turn apart). The three points are
 * written only by the constructors, SetFromThreePoints and MakeFromPointVec;
 * the other setters change their own field alone.
 *
 * Angles are measured with EGeoPoint::AngleTo about the up vector: positive
 * for a turn that runs clockwise seen from the tip of the up vector.
 */
#pragma once

#include <vector>

#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoCircle {
public:
    /* Centre (0, 0, 0), up (0, 0, 1), diameter 0, complete, the three points
     * at the origin. */
    EGeoCircle();
    /* A complete circle with up (0, 0, 1); its three points are the first
     * three of GetFourPointsOnCircle. */
    EGeoCircle(EGeoPoint const &centre, float diameter);
    /* The same with the given up vector, normalised. */
    EGeoCircle(EGeoPoint const &centre, EGeoPoint const &up, float diameter);
    /* The default circle, then SetFromThreePoints(p1, p2, p3, complete). */
    EGeoCircle(EGeoPoint const &p1, EGeoPoint const &p2, EGeoPoint const &p3, bool complete);

    EGeoPoint GetCenter() const;
    void SetCenter(EGeoPoint const &centre);
    EGeoPoint GetUpVector() const;
    /* Stores v normalised. */
    void SetUpVector(EGeoPoint const &v);
    float GetDiameter() const;
    void SetDiameter(float diameter);
    /* diameter * 0.5; SetRadius(r) sets the diameter to r * 2. */
    float GetRadius() const;
    void SetRadius(float radius);
    bool IsCompleteCircle() const;
    /* The three points in order. */
    void GetThreePoints(EGeoPoint &p1, EGeoPoint &p2, EGeoPoint &p3) const;
    /* Sets the centre's z to 0. */
    void ClearZCoord();
    /* The plane through the centre with the up vector as normal. */
    EGeoPlane GetPlane() const;

    /* Makes this the circle (complete true) or the arc from p1 through p2 to
     * p3 (complete false). The up vector becomes unit((p1 - p2) x (p3 - p2)),
     * so that the arc runs clockwise about it. When the perpendicular
     * bisectors of p1-p2 and p2-p3 do not meet within 0.001 the centre keeps
     * its previous value. Three points on one line, or two coincident ones,
     * define no circle: the circle is then left entirely as it was. */
    void SetFromThreePoints(EGeoPoint const &p1, EGeoPoint const &p2, EGeoPoint const &p3, bool complete);

    /* The swept angle in radians: 2 pi (as a float) for a complete circle. */
    float GetTotalAngle() const;
    /* The length of the circle or of the arc. */
    float GetPerimeterLength() const;
    /* A complete circle's first point; for an arc the point halfway along it,
     * on the side of the arc that runs from the first point through the
     * second. */
    EGeoPoint GetMidPoint() const;
    /* Four points of the circle a quarter turn apart. */
    void GetFourPointsOnCircle(EGeoPoint &q1, EGeoPoint &q2, EGeoPoint &q3, EGeoPoint &q4) const;
    /* The point of the circle nearest to p; the centre for a point on the
     * axis. */
    EGeoPoint ClosestPointOnCircle(EGeoPoint const &p) const;
    /* The unit tangent at the point of the circle nearest to p. */
    EGeoPoint GetTangentAtPoint(EGeoPoint const &p) const;

    /* The points where the infinite line meets the circle, computed in the
     * circle's own plane. Answers 2 (out1 and out2 set), 1 when the line
     * touches the circle (both set to the touching point) or 0 (outputs
     * unchanged): 0 also for a line that does not lie in the circle's plane
     * and for a line of zero length. */
    int GetIntersectionWithLine(EGeoLine const &line, EGeoPoint &out1, EGeoPoint &out2);
    /* The same restricted to the segment: 2 with both points on it, 1 with
     * the one point in out1, or 0. */
    int GetIntersectionWithLineSegment(EGeoLine const &line, EGeoPoint &out1, EGeoPoint &out2);

    /* The circle through the three points multiplied by s (scaled about the
     * origin), with the same complete flag. */
    EGeoCircle Scale(float s) const;
    /* Centres and up vectors equal within 2000 units in the last place and
     * diameters exactly equal; the complete flag and the three points are not
     * compared. */
    bool Equals(EGeoCircle const &c) const;

    /* Fits a circle to points. allowArc lets an open run of points become an
     * arc; planeTolerance bounds each point's distance from the plane of the
     * run; radiusTolerance bounds, relative to the radius, how far the
     * nearest and farthest point may stray from it. Answers whether a circle
     * was found; on false the circle is left exactly as it was. */
    bool MakeFromPointVec(std::vector<EGeoPoint> const &points, bool allowArc, float planeTolerance,
                          float radiusTolerance);

private:
    friend class EGeoCircleStatisticsProbe;

    /* Statistics over a vector of floats; those that order the values sort
     * the caller's vector in place. An empty vector gives 0. */
    static float GetMean(std::vector<float> &values);
    /* The element at index size / 2 after sorting (the upper middle value
     * for an even count). */
    static float GetMedian(std::vector<float> &values);
    /* The most frequent value (runs of exactly equal values; ties keep the
     * smaller) when it occurs at least minimumCount times, else the element
     * at index size / 2 after sorting. */
    static float GetModeOrMedian(std::vector<float> &values, int minimumCount);

    EGeoPoint m_center;
    EGeoPoint m_up;
    float m_diameter;
    bool m_complete;
    EGeoPoint m_p1;
    EGeoPoint m_p2;
    EGeoPoint m_p3;
};
