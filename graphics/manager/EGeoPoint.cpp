/*
 * EGeoPoint.cpp - point and vector arithmetic of the geometry values.
 *
 * Relies on the C math library only. Intermediate results are formed in
 * double precision and rounded to float when stored, so that the results
 * match what a single rounding of the exact value would give in most cases.
 */
#include "graphics/manager/EGeoPoint.h"

#include <cmath>
#include <cstdint>
#include <cstring>

EGeoPoint::EGeoPoint() : x(0.0f), y(0.0f), z(0.0f) {}

EGeoPoint::EGeoPoint(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

EGeoPoint::EGeoPoint(EGeoPoint const &p) : x(p.x), y(p.y), z(p.z) {}

EGeoPoint::EGeoPoint(HPoint const &p) : x(p.x), y(p.y), z(p.z) {}

EGeoPoint &EGeoPoint::operator=(EGeoPoint const &p)
{
    x = p.x;
    y = p.y;
    z = p.z;
    return *this;
}

void EGeoPoint::Set(float x_, float y_, float z_)
{
    x = x_;
    y = y_;
    z = z_;
}

EGeoPoint::operator HPoint() const { return HPoint(x, y, z); }

float EGeoPoint::Length2() const
{
    double const dx = x, dy = y, dz = z;
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

float EGeoPoint::Length() const
{
    double const dx = x, dy = y, dz = z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void EGeoPoint::Normalize()
{
    float const len = Length();
    if (len == 0.0f)
        return;
    double const inv = 1.0 / static_cast<double>(len);
    x = static_cast<float>(x * inv);
    y = static_cast<float>(y * inv);
    z = static_cast<float>(z * inv);
}

EGeoPoint EGeoPoint::Direction() const
{
    EGeoPoint d(*this);
    d.Normalize();
    return d;
}

EGeoPoint EGeoPoint::Cross(EGeoPoint const &v) const
{
    double const ax = x, ay = y, az = z, bx = v.x, by = v.y, bz = v.z;
    return EGeoPoint(static_cast<float>(ay * bz - az * by),
                     static_cast<float>(az * bx - ax * bz),
                     static_cast<float>(ax * by - ay * bx));
}

float EGeoPoint::Dot(EGeoPoint const &v) const
{
    return static_cast<float>(static_cast<double>(x) * v.x + static_cast<double>(y) * v.y +
                              static_cast<double>(z) * v.z);
}

EGeoPoint EGeoPoint::Add(EGeoPoint const &v) const
{
    return EGeoPoint(x + v.x, y + v.y, z + v.z);
}

EGeoPoint EGeoPoint::Subtract(EGeoPoint const &v) const
{
    return EGeoPoint(x - v.x, y - v.y, z - v.z);
}

EGeoPoint EGeoPoint::Scale(float s) const
{
    return EGeoPoint(x * s, y * s, z * s);
}

EGeoPoint EGeoPoint::AbsoluteValue() const
{
    return EGeoPoint(std::fabs(x), std::fabs(y), std::fabs(z));
}

EGeoPoint EGeoPoint::operator-() const { return EGeoPoint(-x, -y, -z); }

bool EGeoPoint::IsParallelTo(EGeoPoint const &v, float tolerance) const
{
    float const c = Direction().Dot(v.Direction());
    return 1.0f - std::fabs(c) <= tolerance;
}

bool EGeoPoint::IsPerpendicularTo(EGeoPoint const &v, float tolerance) const
{
    float const c = Direction().Dot(v.Direction());
    return std::fabs(c) <= tolerance;
}

float EGeoPoint::AngleTo(EGeoPoint const &v, EGeoPoint const &normal) const
{
    EGeoPoint const a = Direction();
    EGeoPoint const n = normal.Direction();
    /* c = a x n lies a quarter turn clockwise from a, seen from the tip of n,
     * so clockwise turns come out positive. */
    EGeoPoint const c = a.Cross(n).Direction();
    return static_cast<float>(std::atan2(static_cast<double>(c.Dot(v)), static_cast<double>(a.Dot(v))));
}

float EGeoPoint::AngleTo(EGeoPoint const &v) const
{
    return AngleTo(v, Cross(v).Direction());
}

bool EGeoPoint::FloatEquality(float a, float b, int ulps) const
{
    /* Tiny values of either sign are all zero, so that -1e-7 and 1e-7 (which
     * lie two billion representable floats apart) compare equal. */
    if (std::fabs(a) < 0.000001f)
        a = 0.0f;
    if (std::fabs(b) < 0.000001f)
        b = 0.0f;

    int32_t pa, pb;
    std::memcpy(&pa, &a, sizeof pa);
    std::memcpy(&pb, &b, sizeof pb);

    /* Remap negative patterns so that the integers order like the floats;
     * the difference of two remapped patterns can exceed 32 bits, so it is
     * formed in 64. */
    int64_t ia = pa, ib = pb;
    if (ia < 0)
        ia = static_cast<int64_t>(INT32_MIN) - ia;
    if (ib < 0)
        ib = static_cast<int64_t>(INT32_MIN) - ib;
    int64_t const diff = ia > ib ? ia - ib : ib - ia;
    return diff < static_cast<int64_t>(ulps);
}

bool EGeoPoint::Equals(EGeoPoint const &v, int ulps) const
{
    return FloatEquality(x, v.x, ulps) && FloatEquality(y, v.y, ulps) && FloatEquality(z, v.z, ulps);
}

bool EGeoPoint::LessThan(EGeoPoint const &v, int ulps) const
{
    if (!FloatEquality(x, v.x, ulps))
        return x < v.x;
    if (!FloatEquality(y, v.y, ulps))
        return y < v.y;
    if (!FloatEquality(z, v.z, ulps))
        return z < v.z;
    return false;
}

bool EGeoPoint::IsZero(float tolerance) const
{
    return std::fabs(x) <= tolerance && std::fabs(y) <= tolerance && std::fabs(z) <= tolerance;
}
