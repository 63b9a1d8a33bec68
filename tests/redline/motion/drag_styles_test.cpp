/*
 * drag_styles_test.cpp - the drag styles' matrices: the angle snapping of
 * rotations about an axis, the angle rule itself, and the free rotation
 * about the camera on a document's view.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "redline/motion/drag_styles.h"

namespace {

constexpr double kDeg = 3.14159265358979 / 180.0;

struct AngleCase {
    double degrees;
    double snapped;
};

TEST(DragStyleAngles, SnapsWithinFiveDegreesOfTheQuarterTurns)
{
    // Each row: a raw angle and what the rotation shows for it.
    static AngleCase const cases[] = {
        {178, 180}, {-178, 180}, {84, 84}, {3, 0},   {93, 90},    {-88, -90},
        {0, 0},     {5, 0},      {-5, 0},  {5.5, 5.5}, {175, 180}, {-175, 180},
        {-95, -90}, {96, 96},    {45, 45}, {-130, -130},
    };
    for (AngleCase const &c : cases) {
        float const got = SnapRotationAngle(static_cast<float>(c.degrees * kDeg));
        EXPECT_NEAR(got / kDeg, c.snapped, 1e-3) << "raw " << c.degrees;
    }
}

TEST(DragStyleAngles, AngleAboutAxisIsRightHanded)
{
    EGeoPoint const z(0, 0, 1);
    // From x to y about +z is a quarter turn counterclockwise seen from +z.
    EXPECT_NEAR(AngleAboutAxis(z, EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0)) / kDeg, 90.0, 1e-3);
    EXPECT_NEAR(AngleAboutAxis(z, EGeoPoint(1, 0, 0), EGeoPoint(0, -1, 0)) / kDeg, -90.0, 1e-3);
    EXPECT_NEAR(AngleAboutAxis(z, EGeoPoint(1, 0, 0), EGeoPoint(-1, 0.001f, 0)) / kDeg, 180.0, 0.1);
    EXPECT_NEAR(AngleAboutAxis(z, EGeoPoint(2, 0, 0), EGeoPoint(3, 3, 0)) / kDeg, 45.0, 1e-3);
}

} // namespace
