/*
 * EGeoPoint.h - the point and vector value of the manager's geometry classes.
 *
 * An EGeoPoint has the layout of HPoint (three floats x, y, z, no virtual
 * operations) and converts to and from it without deriving from it, so that
 * arrays of either can be handed to the graphics core as they are. The same
 * value serves as a point and as a vector. Results are returned by value; an
 * operation changes its operand only where its contract says so.
 *
 * Arithmetic is carried out in double precision and stored as float, so that
 * lengths, dot products and angles of single-precision data do not lose the
 * low bits of their intermediate sums.
 */
#pragma once

#include "graphics/modelview/HPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoPoint {
public:
    float x;
    float y;
    float z;

    /* The origin (0, 0, 0). */
    EGeoPoint();
    EGeoPoint(float x, float y, float z);
    EGeoPoint(EGeoPoint const &p);
    /* Converts the model/view layer's point. */
    EGeoPoint(HPoint const &p);

    EGeoPoint &operator=(EGeoPoint const &p);
    void Set(float x, float y, float z);

    /* Converts to the model/view layer's point. */
    operator HPoint() const;

    /* Scales this vector to unit length in place; a zero vector is left
     * unchanged. */
    void Normalize();
    /* A unit-length copy; the zero vector stays zero. */
    EGeoPoint Direction() const;
    /* sqrt(x*x + y*y + z*z) and its square. */
    float Length() const;
    float Length2() const;

    /* this x v, the dot product, the sum, the difference this - v, the
     * product with s, the coordinate-wise absolute value and the negation. */
    EGeoPoint Cross(EGeoPoint const &v) const;
    float Dot(EGeoPoint const &v) const;
    EGeoPoint Add(EGeoPoint const &v) const;
    EGeoPoint Subtract(EGeoPoint const &v) const;
    EGeoPoint Scale(float s) const;
    EGeoPoint AbsoluteValue() const;
    EGeoPoint operator-() const;

    /* True when 1 - |unit(this) . unit(v)| <= tolerance (either sense). A zero
     * vector is parallel to nothing for tolerances below 1. */
    bool IsParallelTo(EGeoPoint const &v, float tolerance) const;
    /* True when |unit(this) . unit(v)| <= tolerance. A zero vector is
     * perpendicular to everything. */
    bool IsPerpendicularTo(EGeoPoint const &v, float tolerance) const;

    /* The signed angle in radians (-pi .. pi) from this to v about normal:
     * positive for a turn that runs clockwise seen from the tip of the normal.
     * For this (1, 0, 0) and normal (0, 0, 1), v (0, 1, 0) gives -pi/2. */
    float AngleTo(EGeoPoint const &v, EGeoPoint const &normal) const;
    /* The angle about unit(this x v): -pi .. 0 for vectors that are not
     * parallel, 0 for the same direction and pi for opposite ones. */
    float AngleTo(EGeoPoint const &v) const;

    /* True when x, y and z each lie within ulps units in the last place of
     * v's (values below 1e-6 in magnitude count as zero). */
    bool Equals(EGeoPoint const &v, int ulps) const;
    /* Lexicographic order on x, y, z in which coordinates equal within ulps
     * units in the last place count as equal; false for equal points. */
    bool LessThan(EGeoPoint const &v, int ulps) const;
    /* True when each coordinate's magnitude is at most tolerance. */
    bool IsZero(float tolerance) const;

private:
    /* True when a and b are less than ulps representable floats apart after
     * values below 1e-6 in magnitude are taken as zero. */
    bool FloatEquality(float a, float b, int ulps) const;
};

/* Arrays of points are handed to the graphics core as arrays of floats. */
static_assert(sizeof(EGeoPoint) == 3 * sizeof(float), "EGeoPoint must stay three packed floats");
