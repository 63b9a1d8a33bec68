/*
 * Tests of the point and vector values: HPoint's tolerant equality, the
 * layout shared with HPoint, EGeoPoint arithmetic, the units-in-the-last-
 * place comparisons (including values whose patterns lie far apart) and the
 * signed angle convention.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "graphics/manager/EGeoPoint.h"
#include "graphics/modelview/HPoint.h"

namespace {

// Checks two three-float types: HPoint, compared within a fixed bound, and EGeoPoint, which
// converts to and from it and adds vector arithmetic. Several tables place rows just inside and
// just outside a limit, so that a changed bound or a strict comparison made inclusive shows up.
// Tolerances come in different kinds, among them an absolute bound and a count of representable
// floats, and NextUp supplies values a known number of floats apart.
constexpr float pi_f = 3.14159265f;

void ExpectPointNear(EGeoPoint const &actual, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(actual.x, x, tol);
    EXPECT_NEAR(actual.y, y, tol);
    EXPECT_NEAR(actual.z, z, tol);
}

TEST(HPointTest, LayoutIsThreePackedFloats)
{
    EXPECT_EQ(sizeof(HPoint), 12u);
    EXPECT_EQ(sizeof(EGeoPoint), 12u);
    EXPECT_TRUE(std::is_standard_layout_v<EGeoPoint>);
    EXPECT_FALSE(std::is_polymorphic_v<EGeoPoint>);
    EXPECT_FALSE(std::is_polymorphic_v<HPoint>);
    EXPECT_FALSE((std::is_base_of_v<HPoint, EGeoPoint>));
    EXPECT_EQ(sizeof(HPixelRGB), 3u);
    EXPECT_EQ(sizeof(HPixelRGBA), 4u);

    // An array of points reads as an array of floats in x, y, z order.
    EGeoPoint pts[2] = {EGeoPoint(1, 2, 3), EGeoPoint(4, 5, 6)};
    float raw[6];
    // Copies 24 bytes, two points of three floats. Going through the bytes avoids stepping a float
    // pointer from one member to the next, which the language does not define.
    std::memcpy(raw, pts, sizeof raw);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(raw[i], static_cast<float>(i + 1));
}

TEST(HPointTest, EqualHasStrictBound)
{
    struct Case {
        float other_x;
        bool equal;
    };
    // Floats just above 1 are about 1.19e-7 apart, and 1.00001f is 84 such steps away, about
    // 1.0014e-5. That is over a bound of 1e-5, while 1.000009f stays under it.
    const Case cases[] = {
        {1.000009f, true},
        {1.00001f, false},   // the bound is strict and 1.00001f lies just above it
        {0.999991f, true},
        {0.99999f, false},
        {1.0f, true},
    };
    HPoint const a(1, 2, 3);
    for (auto const &c : cases) {
        HPoint b(c.other_x, 2, 3);
        HPoint const cb(b);
        EXPECT_EQ(a.Equal(b), c.equal) << c.other_x;
        EXPECT_EQ(a.Equal(&b), c.equal) << c.other_x;
        EXPECT_EQ(a.Equal(cb), c.equal) << c.other_x;
        EXPECT_EQ(a.Equal(&cb), c.equal) << c.other_x;
    }
}

TEST(HPointTest, SetAddAndCopies)
{
    HPoint p;
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    p.Set(1, 2, 3);
    p.Add(0.5f, -1, 2);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.z, 5.0f);

    HPoint q(&p);
    EXPECT_TRUE(q.Equal(p));
    HPoint r;
    HPoint const &cp = p;
    r.Set(&cp);
    EXPECT_TRUE(r.Equal(p));
    r = HPoint(7, 8, 9);
    EXPECT_EQ(r.z, 9.0f);

    HPixelRGBA px;
    px.Set(1, 2, 3, 4);
    HPixelRGBA copy;
    copy = px;
    EXPECT_EQ(copy.a, 4);
    HPixelRGB rgb;
    rgb.Set(9, 8, 7);
    EXPECT_EQ(rgb.r, 9);
    EXPECT_EQ(rgb.b, 7);
}

TEST(EGeoPointTest, ConvertsToAndFromHPoint)
{
    HPoint const h(1.5f, -2.0f, 3.25f);
    EGeoPoint const e(h);
    ExpectPointNear(e, 1.5f, -2.0f, 3.25f, 0.0f);
    HPoint const back = e;
    EXPECT_EQ(back.x, 1.5f);
    EXPECT_EQ(back.y, -2.0f);
    EXPECT_EQ(back.z, 3.25f);
}

TEST(EGeoPointTest, Arithmetic)
{
    EGeoPoint const a(1, 2, 3), b(4, -5, 6);
    ExpectPointNear(a.Add(b), 5, -3, 9);
    ExpectPointNear(a.Subtract(b), -3, 7, -3);
    ExpectPointNear(a.Scale(-2), -2, -4, -6);
    ExpectPointNear(b.AbsoluteValue(), 4, 5, 6);
    ExpectPointNear(-a, -1, -2, -3);
    EXPECT_FLOAT_EQ(a.Dot(b), 4 - 10 + 18);
    // (2*6 - 3*-5, 3*4 - 1*6, 1*-5 - 2*4)
    ExpectPointNear(a.Cross(b), 27, 6, -13);
    EXPECT_FLOAT_EQ(EGeoPoint(3, 0, 4).Length(), 5.0f);
    EXPECT_FLOAT_EQ(EGeoPoint(3, 0, 4).Length2(), 25.0f);
    // Operands are not changed.
    ExpectPointNear(a, 1, 2, 3, 0.0f);
}

TEST(EGeoPointTest, NormalizeAndDirection)
{
    // A zero vector has no direction; it must stay zero instead of being divided by its length of
    // 0.
    EGeoPoint zero;
    zero.Normalize();
    ExpectPointNear(zero, 0, 0, 0, 0.0f);
    ExpectPointNear(EGeoPoint().Direction(), 0, 0, 0, 0.0f);
    ExpectPointNear(EGeoPoint(3, 0, 4).Direction(), 0.6f, 0, 0.8f);
    EGeoPoint v(0, -7, 0);
    v.Normalize();
    ExpectPointNear(v, 0, -1, 0, 0.0f);
}

TEST(EGeoPointTest, ParallelAndPerpendicular)
{
    struct Case {
        EGeoPoint a, b;
        float tol;
        bool parallel, perpendicular;
    };
    // Opposite directions count as parallel. In the last two rows the vectors are about 0.001
    // radians apart, yet a tolerance of 0.0001 accepts them, so it does not bound the angle
    // itself. Their cosine is about 1 - 5e-7, which is close enough for 0.0001 but not for 0.
    const Case cases[] = {
        {{1, 0, 0}, {-2, 0, 0}, 0.0f, true, false},
        {{1, 0, 0}, {3, 0, 0}, 0.0f, true, false},
        {{1, 0, 0}, {0, 1, 0}, 0.0f, false, true},
        {{0, 0, 0}, {1, 0, 0}, 0.5f, false, true},  // a zero vector is parallel to nothing
        {{0, 0, 0}, {0, 0, 0}, 0.9999f, false, true},
        {{1, 0.001f, 0}, {1, 0, 0}, 0.0001f, true, false},
        {{1, 0.001f, 0}, {1, 0, 0}, 0.0f, false, false},
    };
    for (auto const &c : cases) {
        EXPECT_EQ(c.a.IsParallelTo(c.b, c.tol), c.parallel) << c.a.x << "," << c.a.y;
        EXPECT_EQ(c.a.IsPerpendicularTo(c.b, c.tol), c.perpendicular) << c.a.x << "," << c.a.y;
    }
}

TEST(EGeoPointTest, SignedAngleAboutNormal)
{
    struct Case {
        EGeoPoint from, to, normal;
        float angle;
    };
    // Seen from the tip of the normal, a counter-clockwise turn is negative: x to y about +z gives
    // -pi/2. Reversing either the turn or the normal flips the sign, as the second and third rows
    // show.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -pi_f / 2},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, pi_f / 2},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, pi_f / 2},
        {{2, 0, 0}, {1, 1, 0}, {0, 0, 5}, -pi_f / 4},  // lengths do not matter
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.0f},
    };
    for (auto const &c : cases)
        EXPECT_NEAR(c.from.AngleTo(c.to, c.normal), c.angle, 1e-6f) << c.to.x << "," << c.to.y;

    // The one-argument form measures about the cross product: -pi .. 0 for
    // vectors that are not parallel, 0 for the same direction, pi opposite.
    EXPECT_NEAR(EGeoPoint(1, 0, 0).AngleTo(EGeoPoint(0, 1, 0)), -pi_f / 2, 1e-6f);
    EXPECT_NEAR(EGeoPoint(1, 0, 0).AngleTo(EGeoPoint(-1, 1, 0)), -3 * pi_f / 4, 1e-6f);
    EXPECT_NEAR(EGeoPoint(1, 0, 0).AngleTo(EGeoPoint(2, 0, 0)), 0.0f, 1e-6f);
    // Parallel vectors have a zero cross product, which gives no normal to take a sign from; the
    // opposite direction must still come out as pi, and the same direction above as 0.
    EXPECT_NEAR(EGeoPoint(1, 0, 0).AngleTo(EGeoPoint(-2, 0, 0)), pi_f, 1e-6f);
}

// Moves f up by that many representable floats, so the result is exactly steps units in the last
// place higher as long as FLT_MAX is not reached.
float NextUp(float f, int steps)
{
    for (int i = 0; i < steps; ++i)
        f = std::nextafter(f, FLT_MAX);
    return f;
}

TEST(EGeoPointTest, EqualsCountsUnitsInTheLastPlace)
{
    struct Case {
        float a, b;
        int ulps;
        bool equal;
    };
    // FLT_MAX has the bit pattern 2139095039, so it and its negative are 4278190078 apart. Wrapped
    // to 32 bits that would be -16777218, whose magnitude is below the limit 2147483647, and the
    // two would pass as equal; the difference needs a wider type.
    const Case cases[] = {
        {1.0f, NextUp(1.0f, 1), 1, false},  // difference 1 is not below 1
        {1.0f, NextUp(1.0f, 1), 2, true},
        {1.0f, NextUp(1.0f, 1999), 2000, true},
        {1.0f, NextUp(1.0f, 2000), 2000, false},
        {1e-7f, -1e-7f, 1, true},  // both count as zero
        {0.0f, -0.0f, 1, true},
        {-1.0f, -NextUp(1.0f, 1), 2, true},  // negative values order like their magnitudes
        {-1.0f, 1.0f, 2000, false},
        // Patterns whose remapped difference does not fit in 32 bits.
        {FLT_MAX, -FLT_MAX, 2000, false},
        {-FLT_MAX, FLT_MAX, 2147483647, false},
        {3e38f, -3e38f, 2147483647, false},
    };
    for (auto const &c : cases) {
        // The pair goes into x, then y, then z, with zeros elsewhere, so each coordinate is shown
        // to count by itself.
        EGeoPoint const p(c.a, 0, 0), q(c.b, 0, 0);
        EXPECT_EQ(p.Equals(q, c.ulps), c.equal) << c.a << " vs " << c.b << " ulps " << c.ulps;
        EXPECT_EQ(EGeoPoint(0, c.a, 0).Equals(EGeoPoint(0, c.b, 0), c.ulps), c.equal);
        EXPECT_EQ(EGeoPoint(0, 0, c.a).Equals(EGeoPoint(0, 0, c.b), c.ulps), c.equal);
    }
}

TEST(EGeoPointTest, LessThanIsLexicographicWithTolerance)
{
    struct Case {
        EGeoPoint a, b;
        bool less;
    };
    // The first coordinate that differs decides: in the second row y = 6 against 5 settles it
    // although z is smaller, and in the fourth x = 0 outweighs the two nines. Equal points are not
    // less, as a strict ordering needs.
    const Case cases[] = {
        {{1, 5, 0}, {1, 6, -9}, true},
        {{1, 6, -9}, {1, 5, 0}, false},
        {{1, 5, 0}, {1, 5, 0}, false},
        {{0, 9, 9}, {1, 0, 0}, true},
        {{1, 2, 3}, {NextUp(1, 1), 2, 4}, true},  // x equal within tolerance, decided by z
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.a.LessThan(c.b, 2), c.less) << c.a.x << "," << c.a.y << "," << c.a.z;
}

TEST(EGeoPointTest, IsZeroBoundIsInclusive)
{
    // The bound applies to each coordinate and not to the length: this vector is about 0.0014
    // long, yet passes with 0.001.
    EXPECT_TRUE(EGeoPoint(0.001f, -0.001f, 0).IsZero(0.001f));
    EXPECT_FALSE(EGeoPoint(0.0011f, 0, 0).IsZero(0.001f));
    EXPECT_FALSE(EGeoPoint(0, 0, -0.0011f).IsZero(0.001f));
}

} // namespace
