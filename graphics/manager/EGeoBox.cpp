/*
 * EGeoBox.cpp - ordered box bounds, corners and faces.
 *
 * Relies on EGeoPoint, EGeoRect and the pair rules of EGeo_bounds.h.
 */
#include "graphics/manager/EGeoBox.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/EGeo_bounds.h"

using egeo_detail::set_maximum;
using egeo_detail::set_minimum;
using egeo_detail::widen;

// Holds an axis-aligned box as three ordered pairs of bounds: left to right in x, top to bottom in
// y, and back to front in z. Top is the smaller y and front the larger z. The other constructors
// zero the bounds and then go through a Set overload, while sizes, corners and face rectangles are
// worked out from the pairs on each call. No flag marks a box as empty, so a default box is simply
// a point at the origin.
EGeoBox::EGeoBox() : m_left(0.0f), m_right(0.0f), m_top(0.0f), m_bottom(0.0f), m_front(0.0f), m_back(0.0f) {}

EGeoBox::EGeoBox(float x1, float y1, float z1, float x2, float y2, float z2) : EGeoBox()
{
    Set(x1, y1, z1, x2, y2, z2);
}

EGeoBox::EGeoBox(EGeoPoint const &a, EGeoPoint const &b) : EGeoBox()
{
    Set(a, b);
}

EGeoBox::EGeoBox(EGeoPoint const &centre, float width, float height, float depth) : EGeoBox()
{
    Set(centre, width, height, depth);
}

// Sorts each axis on its own, so the inputs can be any two opposite corners. For example, z1 = 5
// and z2 = -1 give back -1 and front 5.
void EGeoBox::Set(float x1, float y1, float z1, float x2, float y2, float z2)
{
    m_left = std::min(x1, x2);
    m_right = std::max(x1, x2);
    m_top = std::min(y1, y2);
    m_bottom = std::max(y1, y2);
    m_back = std::min(z1, z2);
    m_front = std::max(z1, z2);
}

void EGeoBox::Set(EGeoPoint const &a, EGeoPoint const &b)
{
    Set(a.x, a.y, a.z, b.x, b.y, b.z);
}

void EGeoBox::Set(EGeoPoint const &centre, float width, float height, float depth)
{
    // A negative size counts as its magnitude, which keeps the pairs ordered. With centre.x = 10
    // and width = -4, w is 4, left is 8 and right is 12.
    float const w = std::fabs(width);
    float const h = std::fabs(height);
    float const d = std::fabs(depth);
    m_left = centre.x - w / 2.0f;
    m_right = m_left + w;
    m_top = centre.y - h / 2.0f;
    m_bottom = m_top + h;
    m_back = centre.z - d / 2.0f;
    m_front = m_back + d;
}

float EGeoBox::GetLeft() const { return m_left; }
float EGeoBox::GetRight() const { return m_right; }
float EGeoBox::GetTop() const { return m_top; }
float EGeoBox::GetBottom() const { return m_bottom; }
float EGeoBox::GetFront() const { return m_front; }
float EGeoBox::GetBack() const { return m_back; }

// Each setter hands over both bounds of its axis, the lower one first, because the helper works on
// the pair; for z that order is back, then front.
void EGeoBox::SetLeft(float x) { set_minimum(m_left, m_right, x); }
void EGeoBox::SetRight(float x) { set_maximum(m_left, m_right, x); }
void EGeoBox::SetTop(float y) { set_minimum(m_top, m_bottom, y); }
void EGeoBox::SetBottom(float y) { set_maximum(m_top, m_bottom, y); }
void EGeoBox::SetBack(float z) { set_minimum(m_back, m_front, z); }
void EGeoBox::SetFront(float z) { set_maximum(m_back, m_front, z); }

float EGeoBox::GetWidth() const { return m_right - m_left; }
// Bottom is the larger y, so this order of subtraction keeps the height from going negative.
float EGeoBox::GetHeight() const { return m_bottom - m_top; }
float EGeoBox::GetDepth() const { return m_front - m_back; }

EGeoPoint EGeoBox::GetCenter() const
{
    return EGeoPoint((m_left + m_right) * 0.5f, (m_top + m_bottom) * 0.5f, (m_back + m_front) * 0.5f);
}

EGeoPoint EGeoBox::GetFrontTopLeft() const { return EGeoPoint(m_left, m_top, m_front); }
EGeoPoint EGeoBox::GetFrontTopRight() const { return EGeoPoint(m_right, m_top, m_front); }
EGeoPoint EGeoBox::GetFrontBottomLeft() const { return EGeoPoint(m_left, m_bottom, m_front); }
EGeoPoint EGeoBox::GetFrontBottomRight() const { return EGeoPoint(m_right, m_bottom, m_front); }
EGeoPoint EGeoBox::GetBackTopLeft() const { return EGeoPoint(m_left, m_top, m_back); }
EGeoPoint EGeoBox::GetBackTopRight() const { return EGeoPoint(m_right, m_top, m_back); }
EGeoPoint EGeoBox::GetBackBottomLeft() const { return EGeoPoint(m_left, m_bottom, m_back); }
EGeoPoint EGeoBox::GetBackBottomRight() const { return EGeoPoint(m_right, m_bottom, m_back); }

// Front and back faces drop z and so give equal rectangles; a caller that needs the depth must
// read it from the box.
EGeoRect EGeoBox::GetFrontRect() const { return EGeoRect(m_left, m_top, m_right, m_bottom); }
EGeoRect EGeoBox::GetBackRect() const { return EGeoRect(m_left, m_top, m_right, m_bottom); }
// Side faces put z on the rectangle's horizontal axis, running from back to front, and keep y
// vertical.
EGeoRect EGeoBox::GetLeftRect() const { return EGeoRect(m_back, m_top, m_front, m_bottom); }
EGeoRect EGeoBox::GetRightRect() const { return EGeoRect(m_back, m_top, m_front, m_bottom); }
// Here x stays horizontal and z becomes vertical, with back in the rectangle's top position.
EGeoRect EGeoBox::GetTopRect() const { return EGeoRect(m_left, m_back, m_right, m_front); }
EGeoRect EGeoBox::GetBottomRect() const { return EGeoRect(m_left, m_back, m_right, m_front); }

void EGeoBox::ExpandToInclude(EGeoPoint const &p)
{
    // A point goes in as a range whose two ends are equal, so both overloads share one widening
    // rule.
    widen(m_left, m_right, p.x, p.x);
    widen(m_top, m_bottom, p.y, p.y);
    widen(m_back, m_front, p.z, p.z);
}

void EGeoBox::ExpandToInclude(EGeoBox const &b)
{
    widen(m_left, m_right, b.m_left, b.m_right);
    widen(m_top, m_bottom, b.m_top, b.m_bottom);
    widen(m_back, m_front, b.m_back, b.m_front);
}
