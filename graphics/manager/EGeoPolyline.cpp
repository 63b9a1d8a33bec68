/*
 * EGeoPolyline.cpp - polyline points, simplification and the cached line,
 * circle and plane fits.
 *
 * Relies on EGeoPoint, EGeoLine, EGeoPlane and EGeoCircle. Fits are asked for
 * repeatedly while the user picks, so each result is kept until the points
 * or the tolerances change.
 */
#include "graphics/manager/EGeoPolyline.h"

#include <cstddef>

namespace {

// Units in the last place grow with the size of a coordinate, so the equality slack is relative:
// near 1.0, 2000 units are about 0.00024. The plane tolerance below is an absolute distance
// instead. Equality of points and colinearity share this one value.
constexpr int point_ulps = 2000;
constexpr float plane_tolerance = 0.001f;
constexpr int state_unknown = -1;
constexpr int state_no = 0;
constexpr int state_yes = 1;

} // namespace

// All three states must start unknown, because the zero tolerances set here could equal the ones
// of a first request and would then pass for a cached answer.
EGeoPolyline::EGeoPolyline()
    : m_planarState(state_unknown), m_circleState(state_unknown), m_lineState(state_unknown),
      m_lineTolerance(0.0f), m_circleMinimumCount(0), m_circlePlaneTolerance(0.0f),
      m_circleRadiusTolerance(0.0f), m_circleAllowArc(false)
{
}

EGeoPolyline::EGeoPolyline(EGeoPolyline const &p) = default;
EGeoPolyline &EGeoPolyline::operator=(EGeoPolyline const &p) = default;
EGeoPolyline::~EGeoPolyline() = default;

// Resetting the states is enough: the old shapes and tolerances stay in their members but are not
// read as an answer until a new fit has overwritten them.
void EGeoPolyline::ClearCache()
{
    m_planarState = state_unknown;
    m_circleState = state_unknown;
    m_lineState = state_unknown;
}

bool EGeoPolyline::IsClosed() const
{
    // The empty test comes first because front and back need an element. With one point both are
    // the same element, so it is compared with itself.
    return !m_points.empty() && m_points.front().Equals(m_points.back(), point_ulps);
}

void EGeoPolyline::SetNumberOfPoints(int n)
{
    // The sign is tested before the cast, since a negative int would turn into a huge unsigned
    // size.
    m_points.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ClearCache();
}

int EGeoPolyline::GetNumberOfPoints() const { return static_cast<int>(m_points.size()); }

EGeoPoint *EGeoPolyline::GetPointBuffer() { return m_points.empty() ? nullptr : m_points.data(); }

EGeoPoint const *EGeoPolyline::GetPointBuffer() const { return m_points.empty() ? nullptr : m_points.data(); }

void EGeoPolyline::SetPoint(int i, EGeoPoint const &p)
{
    if (i < 0 || i >= GetNumberOfPoints())
        return;
    m_points[static_cast<std::size_t>(i)] = p;
    ClearCache();
}

EGeoPoint EGeoPolyline::GetPoint(int i) const
{
    if (i < 0 || i >= GetNumberOfPoints())
        return EGeoPoint();
    return m_points[static_cast<std::size_t>(i)];
}

void EGeoPolyline::AppendPoint(EGeoPoint p)
{
    m_points.push_back(p);
    ClearCache();
}

bool EGeoPolyline::FitToLine(EGeoLine &out, float tolerance)
{
    // The state is tested as well as the tolerance, since ClearCache leaves the old tolerance in
    // place. A failed fit is cached too, so asking again with the same tolerance does not walk the
    // points again.
    if (m_lineState == state_unknown || tolerance != m_lineTolerance) {
        m_lineState = FitToLineActual(m_line, tolerance) ? state_yes : state_no;
        m_lineTolerance = tolerance;
    }
    // A failed attempt may already have written to m_line, so the state decides whether it holds a
    // result, and the caller's line is written only on success.
    if (m_lineState != state_yes)
        return false;
    out = m_line;
    return true;
}

bool EGeoPolyline::FitToCircle(EGeoCircle &out, int minimumCount, float planeTolerance, float radiusTolerance,
                               bool allowArc)
{
    // All four arguments form the key, compared exactly. One result is held at a time, so two
    // callers alternating between different tolerances make each call compute the fit again.
    bool const sameKey = minimumCount == m_circleMinimumCount && planeTolerance == m_circlePlaneTolerance &&
                         radiusTolerance == m_circleRadiusTolerance && allowArc == m_circleAllowArc;
    if (m_circleState == state_unknown || !sameKey) {
        m_circleState = FitToCircleActual(m_circle, minimumCount, planeTolerance, radiusTolerance, allowArc)
                            ? state_yes
                            : state_no;
        m_circleMinimumCount = minimumCount;
        m_circlePlaneTolerance = planeTolerance;
        m_circleRadiusTolerance = radiusTolerance;
        m_circleAllowArc = allowArc;
    }
    if (m_circleState != state_yes)
        return false;
    out = m_circle;
    return true;
}

bool EGeoPolyline::IsPlanar()
{
    // No key is needed here as it is for the line and circle, because the plane tolerance is a
    // constant; only a change of the points makes the answer stale.
    if (m_planarState == state_unknown)
        m_planarState = GetPlaneActual(m_plane) ? state_yes : state_no;
    return m_planarState == state_yes;
}

bool EGeoPolyline::GetPlane(EGeoPlane &out)
{
    // IsPlanar fills m_plane when the state is unknown, so it has to run before the copy.
    if (!IsPlanar())
        return false;
    out = m_plane;
    return true;
}

bool EGeoPolyline::FitToLineActual(EGeoLine &line, float tolerance)
{
    std::size_t const n = m_points.size();
    if (n < 2)
        return false;
    line = EGeoLine(m_points.front(), m_points.back());

    // Every later segment is compared with the first one, not with its predecessor, so small bends
    // in a slow curve cannot add up unnoticed. For (0,0), (1,0), (3,0) the direction is (1,0) and
    // the one segment tested is (2,0). With two points the loop does not run.
    EGeoPoint const d = m_points[1].Subtract(m_points[0]);
    for (std::size_t i = 2; i < n; ++i)
        if (!m_points[i].Subtract(m_points[i - 1]).IsParallelTo(d, tolerance))
            return false;
    return true;
}

bool EGeoPolyline::FitToCircleActual(EGeoCircle &circle, int minimumCount, float planeTolerance,
                                     float radiusTolerance, bool allowArc)
{
    /* The closing point of a closed polyline repeats the first and does not
     * count towards the minimum, but the fit still sees it. */
    int usable = GetNumberOfPoints();
    // A square drawn as five points, the last repeating the first, counts as 4: it passes a
    // minimum of 4 and fails a minimum of 5.
    if (IsClosed())
        --usable;
    if (usable < minimumCount)
        return false;
    return circle.MakeFromPointVec(m_points, allowArc, planeTolerance, radiusTolerance);
}

bool EGeoPolyline::GetPlaneActual(EGeoPlane &plane)
{
    std::size_t const n = m_points.size();
    if (n < 3)
        return false;

    // Three points that are distinct and not in line are needed to define the plane. The search
    // takes the first point, the next one that differs from it, and then the next one off the line
    // through both.
    EGeoPoint const a = m_points[0];
    std::size_t bi = 1;
    while (bi < n && m_points[bi].Equals(a, point_ulps))
        ++bi;
    if (bi >= n)
        return false;
    EGeoPoint const b = m_points[bi];

    EGeoLine const ab(a, b);
    std::size_t ci = bi + 1;
    while (ci < n && ab.IsColinearWith(m_points[ci], point_ulps))
        ++ci;
    if (ci >= n)
        return false;

    plane.SetFromThreePoints(a, b, m_points[ci]);
    // Points before ci need no test: they either equal the first point or lie on the line ab,
    // which is in the plane. For (0,0,0), (0,0,0), (1,0,0), (2,0,0), (0,1,0), (5,5,0), bi is 2 and
    // ci is 4, so only the last point is checked.
    for (std::size_t i = ci + 1; i < n; ++i)
        if (!plane.IsPointOnPlane(m_points[i], plane_tolerance))
            return false;
    return true;
}

void EGeoPolyline::RemoveRedundantPoints()
{
    if (m_points.size() < 2)
        return;
    // Compacts in place: kept is the number of points retained so far and never exceeds i, so no
    // unread point is overwritten. A A B B A becomes A B A, since only neighbours are compared.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        if (!m_points[i].Equals(m_points[kept - 1], point_ulps))
            m_points[kept++] = m_points[i];
    }
    // When nothing was dropped the points are unchanged, so the cached fits remain valid.
    if (kept != m_points.size()) {
        m_points.resize(kept);
        ClearCache();
    }
}

void EGeoPolyline::SimplifyLinearGroups()
{
    if (m_points.size() < 3)
        return;
    // Taken before the walk, because the walk can remove the closing point or the first point and
    // the answer would then be lost.
    bool const closed = IsClosed();
    bool changed = false;

    /* For a closed polyline the walk wraps round, so that the corners at the
     * seam are examined too; an open polyline has no neighbour beyond its
     * ends, and its end points always stay. */
    std::size_t i = 0;
    // The size is read again on each pass since erasing shrinks the list. The open form stops
    // while i + 2 is still a valid index, so the last point is never the middle one.
    while (m_points.size() >= 3 && (closed ? i < m_points.size() : i + 2 < m_points.size())) {
        std::size_t const count = m_points.size();
        std::size_t const m = (i + 1) % count;
        std::size_t const e = (i + 2) % count;
        EGeoLine const through(m_points[i], m_points[e]);
        /* After a removal the same i is examined again with its new
         * neighbours. */
        if (through.IsColinearWith(m_points[m], point_ulps)) {
            m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(m));
            changed = true;
        } else {
            ++i;
        }
    }

    // When the walk reaches the seam, the repeated closing point lies on the line to its equal,
    // the first point, and is dropped. That lets the real corner there be tested against its true
    // neighbours; the copy is then put back from whichever point is now first.
    if (closed && !m_points.front().Equals(m_points.back(), point_ulps)) {
        m_points.push_back(m_points.front());
        changed = true;
    }
    if (changed)
        ClearCache();
}
