/*
 * HPoint.cpp - the model/view layer's three-float point and byte pixels.
 *
 * Relies on nothing but the float type; the equality bound is a
 * single-precision constant so that every caller sees the same answer for
 * points that were rounded to float on the way in.
 */
#include "graphics/modelview/HPoint.h"

namespace {

/* Half-width of the open interval within which two coordinates count as one. */
constexpr float hpoint_equal_bound = 0.00001f;

bool coordinate_close(float a, float b)
{
    float const d = a - b;
    return -hpoint_equal_bound < d && d < hpoint_equal_bound;
}

} // namespace

HPoint::HPoint() : x(0.0f), y(0.0f), z(0.0f) {}

HPoint::HPoint(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

HPoint::HPoint(HPoint const &p) : x(p.x), y(p.y), z(p.z) {}

HPoint::HPoint(HPoint const *p) : x(p->x), y(p->y), z(p->z) {}

HPoint &HPoint::operator=(HPoint const &p)
{
    x = p.x;
    y = p.y;
    z = p.z;
    return *this;
}

void HPoint::Set(float x_, float y_, float z_)
{
    x = x_;
    y = y_;
    z = z_;
}

void HPoint::Set(HPoint &p) { Set(p.x, p.y, p.z); }
void HPoint::Set(HPoint *p) { Set(p->x, p->y, p->z); }
void HPoint::Set(HPoint const &p) { Set(p.x, p.y, p.z); }
void HPoint::Set(HPoint const *p) { Set(p->x, p->y, p->z); }

void HPoint::Add(float dx, float dy, float dz)
{
    x += dx;
    y += dy;
    z += dz;
}

bool HPoint::Equal(HPoint const &p) const
{
    return coordinate_close(x, p.x) && coordinate_close(y, p.y) && coordinate_close(z, p.z);
}

bool HPoint::Equal(HPoint &p) const { return Equal(static_cast<HPoint const &>(p)); }
bool HPoint::Equal(HPoint *p) const { return Equal(static_cast<HPoint const &>(*p)); }
bool HPoint::Equal(HPoint const *p) const { return Equal(*p); }

void HPixelRGB::Set(unsigned char r_, unsigned char g_, unsigned char b_)
{
    r = r_;
    g = g_;
    b = b_;
}

void HPixelRGBA::Set(unsigned char r_, unsigned char g_, unsigned char b_, unsigned char a_)
{
    r = r_;
    g = g_;
    b = b_;
    a = a_;
}
