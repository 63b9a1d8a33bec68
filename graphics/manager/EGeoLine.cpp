/*
 * EGeoLine.cpp - closest points, distances and angles of lines and segments.
 *
 * Relies on EGeoPoint. The measurement code of the markup add-in calls these
 * routines a handful of times per pick, so clarity wins over speed here.
 */
#include "graphics/manager/EGeoLine.h"

#include <cmath>

namespace {

// Treats a pair of end points either as an infinite line or as the segment between them, and
// derives direction and length afresh on each call. The routines with Segment in their names clamp
// to the end points, while the other distance and intersection routines extend the line beyond
// them. Projection of a point is the base step: the line-to-line search builds on it, and the
// segment search clamps that result. Intersection and the segment angle then read the nearest
// pair.
constexpr float parallel_tolerance = 0.0001f;
constexpr int point_ulps = 2000;
constexpr double pi = 3.141592653589793;

} // namespace

EGeoLine::EGeoLine() = default;

EGeoLine::EGeoLine(EGeoPoint const &start, EGeoPoint const &end) : m_start(start), m_end(end) {}

EGeoPoint EGeoLine::GetStart() const { return m_start; }
EGeoPoint EGeoLine::GetEnd() const { return m_end; }
void EGeoLine::SetStart(EGeoPoint const &p) { m_start = p; }
void EGeoLine::SetEnd(EGeoPoint const &p) { m_end = p; }

void EGeoLine::ClearZCoord()
{
    m_start.z = 0.0f;
    m_end.z = 0.0f;
}

EGeoPoint EGeoLine::Delta() const { return m_end.Subtract(m_start); }
EGeoPoint EGeoLine::Direction() const { return Delta().Direction(); }
float EGeoLine::Length() const { return Delta().Length(); }
float EGeoLine::Length2() const { return Delta().Length2(); }
EGeoPoint EGeoLine::MidPoint() const { return m_start.Add(m_end).Scale(0.5f); }

bool EGeoLine::IsParallelTo(EGeoLine const &l, float tolerance) const
{
    return Delta().IsParallelTo(l.Delta(), tolerance);
}

bool EGeoLine::IsPerpendicularTo(EGeoLine const &l, float tolerance) const
{
    return Delta().IsPerpendicularTo(l.Delta(), tolerance);
}

bool EGeoLine::IsCoPlanarWith(EGeoLine const &l) const
{
    // Each cross product is normal to the plane through this line and one end of l. The lines
    // share a plane when the two normals are parallel.
    EGeoPoint const d = Delta();
    EGeoPoint const u = l.m_start.Subtract(m_start);
    EGeoPoint const v = l.m_end.Subtract(m_start);
    return d.Cross(u).IsParallelTo(d.Cross(v), parallel_tolerance);
}

bool EGeoLine::IsColinearWith(EGeoPoint const &p, int ulps) const
{
    return ClosestPointOnLine(p).Equals(p, ulps);
}

EGeoPoint EGeoLine::ClosestPointOnLine(EGeoPoint const &p) const
{
    EGeoPoint const d = Direction();
    // d has unit length, so the dot product is the signed distance from the start to the foot of
    // the perpendicular. It is not clamped, so the foot may lie outside the segment.
    return m_start.Add(d.Scale(p.Subtract(m_start).Dot(d)));
}

float EGeoLine::DistanceToPoint(EGeoPoint const &p) const
{
    return ClosestPointOnLine(p).Subtract(p).Length();
}

float EGeoLine::DistanceToPoint2(EGeoPoint const &p) const
{
    return ClosestPointOnLine(p).Subtract(p).Length2();
}

EGeoPoint EGeoLine::SegmentClosestPointOnLine(EGeoPoint const &p) const
{
    EGeoPoint const d = Direction();
    float t = p.Subtract(m_start).Dot(d);
    float const len = Length();
    // Clamping keeps the foot on the segment: with ends (0, 0, 0) and (10, 0, 0), the point (12,
    // 3, 0) gives t 12, cut to 10, and so the end point.
    if (t < 0.0f)
        t = 0.0f;
    else if (t > len)
        t = len;
    return m_start.Add(d.Scale(t));
}

float EGeoLine::SegmentDistanceToPoint(EGeoPoint const &p) const
{
    return SegmentClosestPointOnLine(p).Subtract(p).Length();
}

float EGeoLine::SegmentDistanceToPoint2(EGeoPoint const &p) const
{
    return SegmentClosestPointOnLine(p).Subtract(p).Length2();
}

void EGeoLine::ClosestPointToLine(EGeoLine const &l, EGeoPoint &onThis, EGeoPoint &onOther) const
{
    /* A line without length has no direction to build the common normal
     * from: it is the point it sits on. */
    if (Length2() == 0.0f) {
        onThis = m_start;
        onOther = l.ClosestPointOnLine(onThis);
        return;
    }
    if (l.Length2() == 0.0f) {
        onOther = l.m_start;
        onThis = ClosestPointOnLine(onOther);
        return;
    }

    // Parallel lines have no single nearest pair, and the quotient for t below would have a
    // divisor near 0, so the start stands for this line.
    if (IsParallelTo(l, parallel_tolerance)) {
        onThis = m_start;
    } else {
        /* P is perpendicular to this line and lies in the plane spanned by
         * this line and the common normal N; its component along l changes
         * linearly, and t is the parameter of l where l crosses that plane. */
        EGeoPoint const a = Direction();
        EGeoPoint const n = a.Cross(l.Direction()).Direction();
        EGeoPoint const pv = a.Cross(n).Direction();
        EGeoPoint const u = l.m_start.Subtract(m_start);
        EGeoPoint const v = l.m_end.Subtract(m_start);
        double const vp = v.Dot(pv), up = u.Dot(pv);
        double const va = v.Dot(a), ua = u.Dot(a);
        // t runs backwards, 0 at l's end and 1 at its start. For this line along x from the origin
        // and l from (2, -1, 2) to (6, 3, 2), vp is -3 and up is 1, so t is 0.75 and s is 6 - 0.75
        // * 4 = 3.
        double const t = vp / (vp - up);
        double const s = va - t * (va - ua);
        onThis = m_start.Add(a.Scale(static_cast<float>(s)));
    }
    onOther = l.ClosestPointOnLine(onThis);
}

void EGeoLine::SegmentClosestPointToSegment(EGeoLine const &l, EGeoPoint &onThis, EGeoPoint &onOther) const
{
    if (IsParallelTo(l, parallel_tolerance)) {
        EGeoPoint const d = Direction();
        float const len = Length();
        float const a = d.Dot(l.m_start.Subtract(m_start));
        float const c = d.Dot(l.m_end.Subtract(m_start));
        if (0.0f <= a && a <= len) {
            onOther = l.m_start;
            onThis = SegmentClosestPointOnLine(onOther);
        } else if (0.0f <= c && c <= len) {
            onOther = l.m_end;
            onThis = SegmentClosestPointOnLine(onOther);
        } else {
            // Neither end of l projects onto this segment, so l either spans it or lies beyond one
            // end. The sign of a picks an end that is nearest in both cases.
            onThis = a < 0.0f ? m_start : m_end;
            onOther = l.SegmentClosestPointOnLine(onThis);
        }
        return;
    }

    EGeoPoint q1, q2;
    ClosestPointToLine(l, q1, q2);
    onThis = SegmentClosestPointOnLine(q1);
    EGeoPoint const x = onThis.Equals(q1, point_ulps) ? q2 : onThis;
    onOther = l.SegmentClosestPointOnLine(x);
    // Clamping on l can shift the best point here. For (0, 0, 0) to (10, 0, 0) and l from (2, 2,
    // 0) to (4, 6, 0), the lines cross at x = 1, l clamps to (2, 2, 0), and onThis must move to
    // (2, 0, 0).
    if (!onOther.Equals(q2, point_ulps))
        onThis = SegmentClosestPointOnLine(onOther);
}

float EGeoLine::AngleToLine(EGeoLine const &l) const
{
    double const a = std::fabs(Direction().AngleTo(l.Direction()));
    // Lines have no sense of direction, so an angle past a quarter turn folds back: 150 degrees
    // becomes 30, in radians.
    return static_cast<float>(a > pi * 0.5 ? pi - a : a);
}

float EGeoLine::AngleToLineSegment(EGeoLine const &l) const
{
    EGeoPoint onThis, onOther;
    SegmentClosestPointToSegment(l, onThis, onOther);

    bool const thisAtStart = onThis.Equals(m_start, point_ulps);
    bool const thisAtEnd = !thisAtStart && onThis.Equals(m_end, point_ulps);
    bool const otherAtStart = onOther.Equals(l.m_start, point_ulps);
    bool const otherAtEnd = !otherAtStart && onOther.Equals(l.m_end, point_ulps);
    // Only a nearest pair made of two end points forms a corner, whose angle may reach pi; other
    // pairs get the folded line angle. No gap between the ends is checked.
    if (!(thisAtStart || thisAtEnd) || !(otherAtStart || otherAtEnd))
        return AngleToLine(l);

    /* Both vectors point away from the end where the segments touch. */
    EGeoPoint const first = thisAtStart ? Direction() : m_start.Subtract(m_end);
    EGeoPoint const second = otherAtStart ? l.Direction() : l.m_start.Subtract(l.m_end);
    return std::fabs(first.AngleTo(second));
}

EGeoPoint EGeoLine::GetPerpendicularVector(EGeoPoint const &v) const
{
    return Delta().Cross(v);
}

bool EGeoLine::FindIntersection(EGeoLine const &l, EGeoPoint &out, float tolerance) const
{
    EGeoPoint q1, q2;
    ClosestPointToLine(l, q1, q2);
    // Both sides are squared, which saves a root. On failure out stays untouched, and
    // EGeoCircle::SetFromThreePoints relies on that to keep its old centre.
    if (q2.Subtract(q1).Length2() <= tolerance * tolerance) {
        out = q1.Add(q2).Scale(0.5f);
        return true;
    }
    return false;
}

bool EGeoLine::operator==(EGeoLine const &l) const
{
    // The order of the ends counts: the same segment with start and end exchanged compares as
    // different.
    return m_start.Equals(l.m_start, point_ulps) && m_end.Equals(l.m_end, point_ulps);
}
