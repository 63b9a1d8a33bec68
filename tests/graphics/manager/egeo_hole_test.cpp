/*
 * Tests of the hole value: depth, normal, rim circles, scaling and the
 * nearest point among the two rims and the axis, ties included.
 */
#include <gtest/gtest.h>

#include "graphics/manager/EGeoHole.h"

namespace {

void ExpectPointNear(EGeoPoint const &actual, EGeoPoint const &expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST(EGeoHoleTest, MeasuresAndRims)
{
    EGeoHole const h(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -5), 2);
    EXPECT_FLOAT_EQ(h.GetDepth(), 5);
    EXPECT_FLOAT_EQ(h.GetRadius(), 1);
    EXPECT_FLOAT_EQ(h.GetDiameter(), 2);
    ExpectPointNear(h.GetNormal(), EGeoPoint(0, 0, 1), 0);

    EGeoCircle const start = h.GetStartCircle();
    ExpectPointNear(start.GetCenter(), EGeoPoint(0, 0, 0), 0);
    ExpectPointNear(start.GetUpVector(), EGeoPoint(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(start.GetDiameter(), 2);
    EXPECT_TRUE(start.IsCompleteCircle());
    EGeoCircle const end = h.GetEndCircle();
    ExpectPointNear(end.GetCenter(), EGeoPoint(0, 0, -5), 0);
    ExpectPointNear(end.GetUpVector(), EGeoPoint(0, 0, 1), 0);

    EXPECT_TRUE(h.GetAxis() == EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -5)));

    EGeoHole const s = h.Scale(2);
    ExpectPointNear(s.GetAxisStart(), EGeoPoint(0, 0, 0), 0);
    ExpectPointNear(s.GetAxisEnd(), EGeoPoint(0, 0, -10), 0);
    EXPECT_FLOAT_EQ(s.GetDiameter(), 4);
}

TEST(EGeoHoleTest, Accessors)
{
    EGeoHole h;
    EXPECT_FLOAT_EQ(h.GetDiameter(), 0);
    h.SetAxis(EGeoPoint(1, 2, 3), EGeoPoint(1, 2, 0));
    h.SetRadius(1.5f);
    EXPECT_FLOAT_EQ(h.GetDiameter(), 3);
    h.SetDiameter(5);
    EXPECT_FLOAT_EQ(h.GetRadius(), 2.5f);
    h.SetAxisStart(EGeoPoint(1, 2, 4));
    h.SetAxisEnd(EGeoPoint(1, 2, -4));
    EXPECT_FLOAT_EQ(h.GetDepth(), 8);
}

TEST(EGeoHoleTest, ClosestPointOnHole)
{
    EGeoHole const h(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -5), 2);
    struct Case {
        EGeoPoint p, expected;
        const char *what;
    };
    const Case cases[] = {
        // Both rims at 10.25, the axis at 9: the axis.
        {{3, 0, -2.5f}, {0, 0, -2.5f}, "axis nearer than both rims"},
        // Start rim 5, end rim 40, axis start 10.
        {{3, 0, 1}, {1, 0, 0}, "opening rim"},
        {{0, 2, -6}, {0, 1, -5}, "bottom rim"},
        // Opening rim and axis tie (both 1): the axis wins.
        {{1, 0, -1}, {0, 0, -1}, "tie between opening rim and axis"},
        {{0.5f, 0, -4}, {0, 0, -4}, "inside the hole"},
        // Both rims at 87.25, the axis at 100: a tie between rims goes to the bottom.
        {{10, 0, -2.5f}, {1, 0, -5}, "tie between the rims"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPointNear(h.ClosestPointOnHole(c.p), c.expected);
    }
}

} // namespace
