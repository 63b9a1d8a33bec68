/*
 * EGeoLine.h - a line segment between two points, used both as a segment and
 * as the infinite line through its points.
 *
 * A plain exported value of two EGeoPoints (start, end). Routines whose name
 * begins with Segment treat it as the segment; the others treat it as the
 * infinite line. Points count as equal within 2000 units in the last place
 * and directions as parallel within 0.0001 (see EGeoPoint).
 */
#pragma once

#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoLine {
public:
    /* Both points at the origin. */
    EGeoLine();
    EGeoLine(EGeoPoint const &start, EGeoPoint const &end);

    EGeoPoint GetStart() const;
    EGeoPoint GetEnd() const;
    void SetStart(EGeoPoint const &p);
    void SetEnd(EGeoPoint const &p);
    /* Sets z of both points to 0. */
    void ClearZCoord();

    /* end - start, its unit vector (zero for a line of zero length), its
     * length and squared length, and (start + end) * 0.5. */
    EGeoPoint Delta() const;
    EGeoPoint Direction() const;
    float Length() const;
    float Length2() const;
    EGeoPoint MidPoint() const;

    /* The EGeoPoint tests applied to the two Deltas. */
    bool IsParallelTo(EGeoLine const &l, float tolerance) const;
    bool IsPerpendicularTo(EGeoLine const &l, float tolerance) const;
    /* True when Delta x (l.start - start) and Delta x (l.end - start) are
     * parallel (0.0001); false when either is zero, as for a line that starts
     * on this one. */
    bool IsCoPlanarWith(EGeoLine const &l) const;
    /* True when p equals its closest point on the infinite line within ulps. */
    bool IsColinearWith(EGeoPoint const &p, int ulps) const;

    /* The point of the infinite line nearest to p; the start for a line of
     * zero length. */
    EGeoPoint ClosestPointOnLine(EGeoPoint const &p) const;
    float DistanceToPoint(EGeoPoint const &p) const;
    float DistanceToPoint2(EGeoPoint const &p) const;
    /* The point of the segment nearest to p. */
    EGeoPoint SegmentClosestPointOnLine(EGeoPoint const &p) const;
    float SegmentDistanceToPoint(EGeoPoint const &p) const;
    float SegmentDistanceToPoint2(EGeoPoint const &p) const;

    /* The nearest points of this infinite line (onThis) and of l (onOther).
     * Parallel lines give this start and its nearest point on l; a line of
     * zero length is taken as the point it sits on. */
    void ClosestPointToLine(EGeoLine const &l, EGeoPoint &onThis, EGeoPoint &onOther) const;
    /* The same for the two segments. */
    void SegmentClosestPointToSegment(EGeoLine const &l, EGeoPoint &onThis, EGeoPoint &onOther) const;

    /* The acute angle between the two infinite lines, 0 .. pi/2 radians. */
    float AngleToLine(EGeoLine const &l) const;
    /* For two segments that meet at their ends, the angle between them seen
     * from the meeting point (0 .. pi); otherwise AngleToLine. */
    float AngleToLineSegment(EGeoLine const &l) const;

    /* Delta x v, not normalised. */
    EGeoPoint GetPerpendicularVector(EGeoPoint const &v) const;

    /* When the infinite lines pass within tolerance of each other, out
     * receives the midpoint of their nearest points and the answer is true;
     * otherwise false with out unchanged. */
    bool FindIntersection(EGeoLine const &l, EGeoPoint &out, float tolerance) const;

    /* Both starts and both ends equal within 2000 units in the last place. */
    bool operator==(EGeoLine const &l) const;

private:
    EGeoPoint m_start;
    EGeoPoint m_end;
};
