/*
 * EGeoRect.cpp - ordered rectangle bounds, containment, overlap and nearest
 * points.
 *
 * Relies on EGeoPoint and the pair rules of EGeo_bounds.h. The markup add-in
 * tests markup extents for overlap in window coordinates, so the overlap test
 * must hold for every arrangement of two rectangles, crossing ones included.
 */
#include "graphics/manager/EGeoRect.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/EGeo_bounds.h"

using egeo_detail::set_maximum;
using egeo_detail::set_minimum;
using egeo_detail::widen;

EGeoRect::EGeoRect() : m_left(0.0f), m_top(0.0f), m_right(0.0f), m_bottom(0.0f) {}

// Delegating to the default constructor gives all four bounds a value before Set runs; the two
// constructors below do the same.
EGeoRect::EGeoRect(float x1, float y1, float x2, float y2) : EGeoRect()
{
    Set(x1, y1, x2, y2);
}

EGeoRect::EGeoRect(EGeoPoint const &a, EGeoPoint const &b) : EGeoRect()
{
    Set(a, b);
}

EGeoRect::EGeoRect(EGeoPoint const &centre, float width, float height) : EGeoRect()
{
    Set(centre, width, height);
}

void EGeoRect::Set(float x1, float y1, float x2, float y2)
{
    // Each axis is ordered on its own, so any two opposite corners will do: Set(5, 1, 2, 8) gives
    // left 2, right 5, top 1, bottom 8.
    m_left = std::min(x1, x2);
    m_right = std::max(x1, x2);
    m_top = std::min(y1, y2);
    m_bottom = std::max(y1, y2);
}

void EGeoRect::Set(EGeoPoint const &a, EGeoPoint const &b)
{
    Set(a.x, a.y, b.x, b.y);
}

void EGeoRect::Set(EGeoPoint const &centre, float width, float height)
{
    // The absolute values keep left <= right and top <= bottom. With centre x 10 and width -4, w
    // is 4 and the bounds become 8 and 12.
    float const w = std::fabs(width);
    float const h = std::fabs(height);
    m_left = centre.x - w / 2.0f;
    m_top = centre.y - h / 2.0f;
    m_right = m_left + w;
    m_bottom = m_top + h;
}

float EGeoRect::GetLeft() const { return m_left; }
float EGeoRect::GetTop() const { return m_top; }
float EGeoRect::GetRight() const { return m_right; }
float EGeoRect::GetBottom() const { return m_bottom; }

void EGeoRect::SetLeft(float x) { set_minimum(m_left, m_right, x); }
// Both bounds of the axis are passed because the helper may have to change both: on 0 to 10,
// SetRight(-5) gives left -5 and right 0.
void EGeoRect::SetRight(float x) { set_maximum(m_left, m_right, x); }
void EGeoRect::SetTop(float y) { set_minimum(m_top, m_bottom, y); }
void EGeoRect::SetBottom(float y) { set_maximum(m_top, m_bottom, y); }

EGeoPoint EGeoRect::GetTopLeft() const { return EGeoPoint(m_left, m_top, 0.0f); }
EGeoPoint EGeoRect::GetTopRight() const { return EGeoPoint(m_right, m_top, 0.0f); }
EGeoPoint EGeoRect::GetBottomRight() const { return EGeoPoint(m_right, m_bottom, 0.0f); }
EGeoPoint EGeoRect::GetBottomLeft() const { return EGeoPoint(m_left, m_bottom, 0.0f); }

// When p lies beyond the opposite side, the swap means that the top-left corner is not p
// afterwards. On a rectangle from (0,0) to (10,10), p = (12,3) gives left 10, right 12 and top 3.
// The other corner setters behave alike.
void EGeoRect::SetTopLeft(EGeoPoint const &p)
{
    SetLeft(p.x);
    SetTop(p.y);
}

void EGeoRect::SetTopRight(EGeoPoint const &p)
{
    SetRight(p.x);
    SetTop(p.y);
}

void EGeoRect::SetBottomRight(EGeoPoint const &p)
{
    SetRight(p.x);
    SetBottom(p.y);
}

void EGeoRect::SetBottomLeft(EGeoPoint const &p)
{
    SetLeft(p.x);
    SetBottom(p.y);
}

float EGeoRect::GetWidth() const { return m_right - m_left; }
float EGeoRect::GetHeight() const { return m_bottom - m_top; }

EGeoPoint EGeoRect::GetCenter() const
{
    // Adding half the extent to the minimum avoids the sum left + right, which could overflow for
    // two large bounds of the same sign.
    return EGeoPoint(m_left + (m_right - m_left) * 0.5f, m_top + (m_bottom - m_top) * 0.5f, 0.0f);
}

void EGeoRect::Move(EGeoPoint const &d)
{
    m_left += d.x;
    m_right += d.x;
    m_top += d.y;
    m_bottom += d.y;
}

// The existing bounds always count, even those of a default rectangle: growing all-zero bounds by
// (5,5) gives 0 to 5 on both axes, not a single point. To bound a set of points, start from the
// first of them.
void EGeoRect::ExpandToInclude(EGeoPoint const &p)
{
    widen(m_left, m_right, p.x, p.x);
    widen(m_top, m_bottom, p.y, p.y);
}

void EGeoRect::ExpandToInclude(EGeoRect const &r)
{
    widen(m_left, m_right, r.m_left, r.m_right);
    widen(m_top, m_bottom, r.m_top, r.m_bottom);
}

bool EGeoRect::ContainsPoint(EGeoPoint const &p) const
{
    // All four sides are inclusive, so a point on an edge shared by two adjoining rectangles is in
    // both.
    return m_left <= p.x && p.x <= m_right && m_top <= p.y && p.y <= m_bottom;
}

bool EGeoRect::ContainsRect(EGeoRect const &r) const
{
    return m_left <= r.m_left && r.m_right <= m_right && m_top <= r.m_top && r.m_bottom <= m_bottom;
}

// Take one bar with x 0 to 10 and y 4 to 6, and another with x 4 to 6 and y 0 to 10: the tests are
// 0 <= 6, 4 <= 10, 4 <= 10 and 0 <= 6, so they overlap.
bool EGeoRect::IntersectsRect(EGeoRect const &r) const
{
    /* Two rectangles overlap exactly when their x intervals and their y
     * intervals both overlap; testing corners alone misses two bars that
     * cross without either holding a corner of the other. */
    return m_left <= r.m_right && r.m_left <= m_right && m_top <= r.m_bottom && r.m_top <= m_bottom;
}

EGeoPoint EGeoRect::ClosestPointOnRect(EGeoPoint const &p, bool toBorder) const
{
    if (toBorder && ContainsPoint(p)) {
        EGeoPoint q(p.x, p.y, 0.0f);
        float const dl = p.x - m_left;
        float const dr = m_right - p.x;
        float const dt = p.y - m_top;
        float const db = m_bottom - p.y;
        // Each test may leave out the sides already rejected, since a rejected side has a
        // remaining one at least as near. Ties go to the later side in the order left, right, top,
        // bottom, so the centre of a square moves to the bottom. On 0 to 10 by 0 to 4, the point
        // (9,2) has distances 9, 1, 2, 2 and moves to (10,2).
        if (dl < dr && dl < dt && dl < db)
            q.x = m_left;
        else if (dr < dt && dr < db)
            q.x = m_right;
        else if (dt < db)
            q.y = m_top;
        else
            q.y = m_bottom;
        return q;
    }
    // Clamps each axis separately. A point outside ends on the border this way, so toBorder makes
    // no difference for it.
    float const x = p.x <= m_left ? m_left : (p.x >= m_right ? m_right : p.x);
    float const y = p.y <= m_top ? m_top : (p.y >= m_bottom ? m_bottom : p.y);
    return EGeoPoint(x, y, 0.0f);
}

float EGeoRect::DistanceToPoint2(EGeoPoint const &p, bool toBorder) const
{
    EGeoPoint const q = ClosestPointOnRect(p, toBorder);
    // Differences and squares are formed in double and rounded to float once at the end. For
    // (13,8) and a rectangle from (0,0) to (10,4), the nearest point is (10,4) and the result is 9
    // + 16 = 25.
    double const dx = static_cast<double>(q.x) - p.x;
    double const dy = static_cast<double>(q.y) - p.y;
    return static_cast<float>(dx * dx + dy * dy);
}

float EGeoRect::DistanceToPoint(EGeoPoint const &p, bool toBorder) const
{
    return std::sqrt(DistanceToPoint2(p, toBorder));
}

bool EGeoRect::Equals(EGeoRect const &r, int ulps) const
{
    // Two opposite corners cover all four bounds, so the other two need no comparison.
    return GetTopLeft().Equals(r.GetTopLeft(), ulps) && GetBottomRight().Equals(r.GetBottomRight(), ulps);
}
