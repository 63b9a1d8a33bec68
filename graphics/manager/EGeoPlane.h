/*
 * EGeoPlane.h - a plane given by a point on it and its normal.
 *
 * A plain exported value of two EGeoPoints (origin, normal). The normal is
 * treated as a unit vector by the distance routines; the constructor and
 * SetFromThreePoints normalise it, SetNormalVec stores what it is given.
 */
#pragma once

#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoPlane {
public:
    /* Origin (0, 0, 0), normal (0, 0, 1). */
    EGeoPlane();
    /* The normal is normalised. */
    EGeoPlane(EGeoPoint const &origin, EGeoPoint const &normal);

    EGeoPoint GetOrigin() const;
    EGeoPoint GetNormalVec() const;
    void SetOrigin(EGeoPoint const &p);
    /* Stores v unchanged (not normalised). */
    void SetNormalVec(EGeoPoint const &v);
    /* Sets the origin's z to 0; the normal is not touched. */
    void ClearZCoord();

    /* Origin a, normal unit((b - a) x (c - a)); the normal is zero for three
     * points on one line. */
    void SetFromThreePoints(EGeoPoint const &a, EGeoPoint const &b, EGeoPoint const &c);
    /* Two unit vectors in the plane, perpendicular to each other:
     * second = unit(normal x r), first = unit(normal x second), with r the
     * x axis, or the y axis when the x axis is parallel to the normal. */
    void GetTwoAxesOnPlane(EGeoPoint &first, EGeoPoint &second) const;

    /* The signed distance normal . (p - origin). */
    float DistanceToPoint(EGeoPoint const &p) const;
    /* |DistanceToPoint(p)| <= tolerance. */
    bool IsPointOnPlane(EGeoPoint const &p, float tolerance) const;
    /* p moved along the normal onto the plane. */
    EGeoPoint ProjectPointOnPlane(EGeoPoint const &p) const;

    /* The normals are parallel (0.0001; opposite normals count). */
    bool IsParallelTo(EGeoPlane const &q) const;
    /* The normal is perpendicular (0.0001) to l's direction. */
    bool IsParallelTo(EGeoLine const &l) const;
    /* Parallel, and q's origin lies on this plane within 0.001. */
    bool IsEquivalentTo(EGeoPlane const &q) const;

    /* Where the infinite line l meets the plane: false when l is parallel to
     * it, otherwise out receives the point and the answer is true. */
    bool FindIntersection(EGeoLine const &l, EGeoPoint &out) const;
    /* The line where the two planes meet: false for parallel planes,
     * otherwise out receives a segment of unit length along it. */
    bool FindIntersection(EGeoPlane const &q, EGeoLine &out) const;

private:
    EGeoPoint m_origin;
    EGeoPoint m_normal;
};
