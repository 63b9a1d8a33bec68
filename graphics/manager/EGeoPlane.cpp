/*
 * EGeoPlane.cpp - distances, projections and intersections of planes.
 *
 * Relies on EGeoPoint and EGeoLine.
 */
#include "graphics/manager/EGeoPlane.h"

#include <cmath>

namespace {

// IsParallelTo and IsPerpendicularTo compare this bound with a cosine, not an angle: directions up
// to about 0.8 degrees apart count as parallel, but only those within about 0.006 degrees of a
// right angle count as perpendicular.
constexpr float parallel_tolerance = 0.0001f;
/* Offsets below this count as zero when placing the point on both planes. */
constexpr float coincidence_bound = 0.00001f;

} // namespace

EGeoPlane::EGeoPlane() : m_origin(0.0f, 0.0f, 0.0f), m_normal(0.0f, 0.0f, 1.0f) {}

EGeoPlane::EGeoPlane(EGeoPoint const &origin, EGeoPoint const &normal)
    : m_origin(origin), m_normal(normal.Direction())
{
}

EGeoPoint EGeoPlane::GetOrigin() const { return m_origin; }
EGeoPoint EGeoPlane::GetNormalVec() const { return m_normal; }
void EGeoPlane::SetOrigin(EGeoPoint const &p) { m_origin = p; }
// v should have unit length, since DistanceToPoint multiplies by it: with (0, 0, 2) a point 3
// above the origin reads 6.
void EGeoPlane::SetNormalVec(EGeoPoint const &v) { m_normal = v; }
void EGeoPlane::ClearZCoord() { m_origin.z = 0.0f; }

void EGeoPlane::SetFromThreePoints(EGeoPoint const &a, EGeoPoint const &b, EGeoPoint const &c)
{
    m_origin = a;
    // The order of the points fixes the side: a, b, c run counterclockwise seen from the tip of
    // the normal.
    m_normal = b.Subtract(a).Cross(c.Subtract(a)).Direction();
}

void EGeoPlane::GetTwoAxesOnPlane(EGeoPoint &first, EGeoPoint &second) const
{
    EGeoPoint r(1.0f, 0.0f, 0.0f);
    if (r.IsParallelTo(m_normal, parallel_tolerance))
        r.Set(0.0f, 1.0f, 0.0f);
    // The normal (0, 0, 1) gives second (0, 1, 0) and first (-1, 0, 0).
    second = m_normal.Cross(r).Direction();
    first = m_normal.Cross(second).Direction();
}

float EGeoPlane::DistanceToPoint(EGeoPoint const &p) const
{
    return m_normal.Dot(p.Subtract(m_origin));
}

bool EGeoPlane::IsPointOnPlane(EGeoPoint const &p, float tolerance) const
{
    return std::fabs(DistanceToPoint(p)) <= tolerance;
}

EGeoPoint EGeoPlane::ProjectPointOnPlane(EGeoPoint const &p) const
{
    return p.Subtract(m_normal.Scale(DistanceToPoint(p)));
}

bool EGeoPlane::IsParallelTo(EGeoPlane const &q) const
{
    return m_normal.IsParallelTo(q.m_normal, parallel_tolerance);
}

bool EGeoPlane::IsParallelTo(EGeoLine const &l) const
{
    return m_normal.IsPerpendicularTo(l.Direction(), parallel_tolerance);
}

bool EGeoPlane::IsEquivalentTo(EGeoPlane const &q) const
{
    return IsParallelTo(q) && IsPointOnPlane(q.m_origin, 0.001f);
}

bool EGeoPlane::FindIntersection(EGeoLine const &l, EGeoPoint &out) const
{
    // Also catches a line of zero length, whose zero direction passes the perpendicular test, so
    // the division below never sees its zero delta.
    if (IsParallelTo(l))
        return false;
    EGeoPoint const start = l.GetStart();
    EGeoPoint const delta = l.Delta();
    // t is a fraction of Delta, not a distance; values outside 0 .. 1 lie beyond the segment's
    // ends and are accepted.
    double const t = static_cast<double>(m_normal.Dot(m_origin.Subtract(start))) / m_normal.Dot(delta);
    out = start.Add(delta.Scale(static_cast<float>(t)));
    return true;
}

bool EGeoPlane::FindIntersection(EGeoPlane const &q, EGeoLine &out) const
{
    if (IsParallelTo(q))
        return false;

    EGeoPoint const n1 = m_normal;
    EGeoPoint const n2 = q.m_normal;
    EGeoPoint const dir = n1.Cross(n2).Direction();
    EGeoPoint const o1 = m_origin;
    EGeoPoint const o2 = q.m_origin;

    /* P lies on both planes: start from q's origin, drop it onto this plane
     * (Q), then slide within this plane, perpendicular to the common line,
     * by the distance that brings it back onto q. */
    EGeoPoint p;
    if (o2.Subtract(o1).Length() < coincidence_bound) {
        p = o2;
    } else {
        float const d = o2.Subtract(o1).Dot(n1);
        if (std::fabs(d) < coincidence_bound) {
            p = o2;
        } else {
            EGeoPoint const qp = o2.Subtract(n1.Scale(d));
            // With perpendicular normals the drop along n1 stays within q, so no slide is needed.
            if (std::fabs(n1.Dot(n2)) < coincidence_bound) {
                p = qp;
            } else {
                // AngleTo without a normal answers -pi .. 0 here, hence fabs. An obtuse angle has
                // a negative tangent, which reverses the slide as required.
                double const angle = std::fabs(n1.AngleTo(n2));
                float const slide = static_cast<float>(d / std::tan(angle));
                // With n1 (0, 0, 1) at the origin and n2 (0, 0.6, 0.8) at (0, 0, 1), d is 1, the
                // tangent 0.75 and p (0, 1.333, 0).
                p = qp.Add(dir.Cross(n1).Scale(slide));
            }
        }
    }
    // The segment runs along n1 x n2, so exchanging the planes reverses it.
    out = EGeoLine(p, p.Add(dir));
    return true;
}
