/*
 * EGeoPolyline.h - a list of points with cached plane, circle and line fits.
 *
 * The scene wrappers fill polylines from the scene; the markup add-in asks
 * whether a picked or drawn run of points is a straight line or a circle.
 * The three derived results are cached in the object, each with a state
 * (-1 not yet known, 0 no, 1 yes). Every change of the points clears the
 * cache, and a fit asked for with other tolerances than the cached one is
 * computed afresh, so a cached answer always belongs to the current points
 * and tolerances. A polyline is closed when its first and last points are
 * equal within 2000 units in the last place.
 */
#pragma once

#include <vector>

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoPolyline {
public:
    /* No points; nothing cached. */
    EGeoPolyline();
    /* Copies the points and the whole cache. */
    EGeoPolyline(EGeoPolyline const &p);
    EGeoPolyline &operator=(EGeoPolyline const &p);
    ~EGeoPolyline();

    /* Resizes to n points (n below 0 counts as 0); new points are
     * (0, 0, 0). Clears the cache. */
    void SetNumberOfPoints(int n);
    int GetNumberOfPoints() const;
    /* The first of the points, which lie one after another; null when there
     * are none. The pointer stays valid until the number of points changes. */
    EGeoPoint *GetPointBuffer();
    EGeoPoint const *GetPointBuffer() const;
    /* Sets point i and clears the cache; an index outside 0 .. count - 1
     * changes nothing. */
    void SetPoint(int i, EGeoPoint const &p);
    /* Point i, or (0, 0, 0) for an index outside 0 .. count - 1. */
    EGeoPoint GetPoint(int i) const;
    /* Appends p; clears the cache. */
    void AppendPoint(EGeoPoint p);

    /* True when each segment after the first is parallel (either sense,
     * within tolerance) to the first; out then receives the line from the
     * first to the last point. Otherwise false with out unchanged. Two points
     * always fit; a repeated point after the first segment never does. */
    bool FitToLine(EGeoLine &out, float tolerance);
    /* True when the points (less the closing point of a closed polyline) are
     * at least minimumCount and EGeoCircle::MakeFromPointVec fits them with
     * the given tolerances; out then receives the circle. Otherwise false
     * with out unchanged. */
    bool FitToCircle(EGeoCircle &out, int minimumCount, float planeTolerance, float radiusTolerance,
                     bool allowArc);
    /* True when the points span a plane and every point lies within 0.001 of
     * it. GetPlane copies that plane to out when IsPlanar holds. */
    bool IsPlanar();
    bool GetPlane(EGeoPlane &out);

    /* Removes every point equal to the point kept before it, so that no two
     * neighbours are equal; the first point stays. */
    void RemoveRedundantPoints();
    /* Removes each point that lies on the infinite line through its two
     * neighbours. The walk wraps round the ends only for a closed polyline,
     * which stays closed; the end points of an open one always stay. */
    void SimplifyLinearGroups();

private:
    void ClearCache();
    bool IsClosed() const;
    bool FitToLineActual(EGeoLine &line, float tolerance);
    bool FitToCircleActual(EGeoCircle &circle, int minimumCount, float planeTolerance, float radiusTolerance,
                           bool allowArc);
    bool GetPlaneActual(EGeoPlane &plane);

    std::vector<EGeoPoint> m_points;
    int m_planarState;
    EGeoPlane m_plane;
    int m_circleState;
    EGeoCircle m_circle;
    int m_lineState;
    EGeoLine m_line;

    /* The tolerances the cached fits were made with. */
    float m_lineTolerance;
    int m_circleMinimumCount;
    float m_circlePlaneTolerance;
    float m_circleRadiusTolerance;
    bool m_circleAllowArc;
};
