/*
 * EGeoHole.cpp - depth, rims and nearest points of a cylindrical hole.
 *
 * Relies on EGeoPoint, EGeoLine and EGeoCircle.
 */
#include "graphics/manager/EGeoHole.h"

// Keeps only the two axis points and the diameter, and works out depth, normal, axis and rims from
// them on each call, so the setters may run in any order. Both rims share the one normal, which
// gives them the same sense of turning. The nearest-point search combines the rims and the axis
// segment; the wall between the rims offers no candidate.
EGeoHole::EGeoHole() : m_start(), m_end(), m_diameter(0.0f) {}

EGeoHole::EGeoHole(EGeoPoint const &start, EGeoPoint const &end, float diameter)
    : m_start(start), m_end(end), m_diameter(diameter)
{
}

EGeoPoint EGeoHole::GetAxisStart() const { return m_start; }
void EGeoHole::SetAxisStart(EGeoPoint const &p) { m_start = p; }
EGeoPoint EGeoHole::GetAxisEnd() const { return m_end; }
void EGeoHole::SetAxisEnd(EGeoPoint const &p) { m_end = p; }

void EGeoHole::SetAxis(EGeoPoint const &start, EGeoPoint const &end)
{
    m_start = start;
    m_end = end;
}

float EGeoHole::GetDiameter() const { return m_diameter; }
void EGeoHole::SetDiameter(float diameter) { m_diameter = diameter; }
float EGeoHole::GetRadius() const { return m_diameter * 0.5f; }
void EGeoHole::SetRadius(float radius) { m_diameter = radius * 2.0f; }

float EGeoHole::GetDepth() const { return m_end.Subtract(m_start).Length(); }

EGeoPoint EGeoHole::GetNormal() const { return m_start.Subtract(m_end).Direction(); }

EGeoLine EGeoHole::GetAxis() const { return EGeoLine(m_start, m_end); }

EGeoCircle EGeoHole::GetStartCircle() const { return EGeoCircle(m_start, GetNormal(), m_diameter); }

EGeoCircle EGeoHole::GetEndCircle() const { return EGeoCircle(m_end, GetNormal(), m_diameter); }

EGeoHole EGeoHole::Scale(float s) const
{
    return EGeoHole(m_start.Scale(s), m_end.Scale(s), m_diameter * s);
}

EGeoPoint EGeoHole::ClosestPointOnHole(EGeoPoint const &p) const
{
    EGeoPoint const a = GetStartCircle().ClosestPointOnCircle(p);
    EGeoPoint const b = GetEndCircle().ClosestPointOnCircle(p);
    EGeoPoint const c = GetAxis().SegmentClosestPointOnLine(p);
    float const da = a.Subtract(p).Length2();
    float const db = b.Subtract(p).Length2();
    float const dc = c.Subtract(p).Length2();
    // Squared distances order the candidates as well as true ones. Once this test fails, b or c is
    // at least as near as a, so comparing those two settles it. With da 4, db 9 and dc 4 the axis
    // point wins.
    if (da < db && da < dc)
        return a;
    if (dc > db)
        return b;
    return c;
}
