/*
 * vec3f.cpp - the single-precision 3-vector routines.
 */
#include "redline/dimension/vec3f.h"

#include <cmath>

// Does stateless arithmetic on bare three-float arrays, without null checks. Distance and
// direction build on subtraction, length and normalising, so the rule for zero length sits in one
// place.
void Vec3fSub(float const *b, float const *a, float *out)
{
    float x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Vec3fAdd(float const *a, float const *b, float *out)
{
    float x = a[0] + b[0], y = a[1] + b[1], z = a[2] + b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Vec3fLength(float const *a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

void Vec3fNormalize(float const *a, float *out)
{
    float length = Vec3fLength(a);
    // Written as a negation so that a NaN length also gives zero; so does a vector so short that
    // its squares underflow.
    if (!(length > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    Vec3fScale(a, 1.0f / length, out);
}

void Vec3fScale(float const *a, float s, float *out)
{
    out[0] = a[0] * s;
    out[1] = a[1] * s;
    out[2] = a[2] * s;
}

float Vec3fDot(float const *a, float const *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Vec3fMidpoint(float const *a, float const *b, float *out)
{
    float x = (a[0] + b[0]) * 0.5f, y = (a[1] + b[1]) * 0.5f, z = (a[2] + b[2]) * 0.5f;
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Vec3fDistance(float const *a, float const *b)
{
    float d[3];
    Vec3fSub(b, a, d);
    return Vec3fLength(d);
}

void Vec3fDirection(float const *a, float const *b, float *out)
{
    float d[3];
    // Subtracting a from b points the result from a to b: (1,0,0) and (4,0,0) give d = (3,0,0),
    // then (1,0,0).
    Vec3fSub(b, a, d);
    Vec3fNormalize(d, out);
}

void Vec3fCross(float const *a, float const *b, float *out)
{
    // The locals are essential here: y and z still read a[0] and b[0], which writing out[0] early
    // would overwrite when out is an input.
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Vec3fCopy(float const *a, float *out)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

void Vec3fSet(float *out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

DimVec3 Vec3fWiden(float const *a)
{
    // Widening is exact.
    return DimVec3{a[0], a[1], a[2]};
}

void Vec3fNarrow(DimVec3 const &a, float *out)
{
    // Rounds to float precision, so widening again may not restore the original doubles.
    out[0] = static_cast<float>(a.x);
    out[1] = static_cast<float>(a.y);
    out[2] = static_cast<float>(a.z);
}
