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

#include "tests/redline/motion/motion_fixture.h"

namespace {

using namespace motion_test;

class DragStyleScene : public MotionSceneTest {};

struct RotateCase {
    double raw;     // the pointer's angle about the axis, from the reference
    double shown;   // the angle the rotation takes
};

TEST_F(DragStyleScene, AxisRotationSnapsAndMovesTheCurrentPointOntoTheAngle)
{
    // An axis along z through a point away from every component, so that
    // nothing is hovered and the plain rotation is computed.
    EGeoPoint const a(0.15f, 0.15f, 0);
    float const r = 0.03f;
    static RotateCase const cases[] = {{178, 180}, {-178, 180}, {84, 84}, {3, 0}, {93, 90}, {-88, -90}};
    for (RotateCase const &c : cases) {
        AxisRotateStyle style(document, scene, nullptr, EGeoLine(a, a.Add(EGeoPoint(0, 0, 1))), EGeoPoint(r, 0, 0));
        NevraEventInfo begin = EventAt(a);
        style.BeginWith(begin);
        EXPECT_NEAR(style.GetStartPoint().x, a.x + r, 1e-6);
        double const raw = c.raw * kDeg;
        EGeoPoint const at = a.Add(EGeoPoint(float(r * std::cos(raw)), float(r * std::sin(raw)), 0));
        NevraEventInfo step = EventAt(at);
        style.DragWith(step);
        EGeoMatrix const m = style.GetMatrix(true);
        ASSERT_EQ(style.GetCandidateCount(), 1) << c.raw;
        double const shown = c.shown * kDeg;
        // The reference direction turns onto the shown angle about +z.
        EGeoPoint const turned = m.TransformPoint(a.Add(EGeoPoint(r, 0, 0)));
        EXPECT_NEAR(turned.x, a.x + r * std::cos(shown), 1e-4) << c.raw;
        EXPECT_NEAR(turned.y, a.y + r * std::sin(shown), 1e-4) << c.raw;
        EXPECT_NEAR(turned.z, a.z, 1e-4) << c.raw;
        // The axis stays where it is.
        EXPECT_NEAR(m.TransformPoint(a).x, a.x, 1e-4);
        // The current point sits on the shown angle (the leader shows it).
        EXPECT_NEAR(style.GetCurrentPoint().x, a.x + r * std::cos(shown), 1e-4) << c.raw;
        EXPECT_NEAR(style.GetCurrentPoint().y, a.y + r * std::sin(shown), 1e-4) << c.raw;
        // With snapping off the raw angle is taken.
        NevraEventInfo again = EventAt(at);
        style.DragWith(again);
        EGeoPoint const free = style.GetMatrix(false).TransformPoint(a.Add(EGeoPoint(r, 0, 0)));
        EXPECT_NEAR(free.x, a.x + r * std::cos(raw), 1e-4) << c.raw;
        EXPECT_NEAR(free.y, a.y + r * std::sin(raw), 1e-4) << c.raw;
    }
}

TEST_F(DragStyleScene, FreeRotationTurnsAboutTheCameraUpThroughTheCentre)
{
    EGeoPoint const centre(0.01f, 0.02f, 0.0f);
    EGeoPoint const p0(0.12f, -0.12f, 0.0f);
    FreeRotateStyle style(document, scene, nullptr, centre);
    NevraEventInfo begin = EventAt(p0);
    style.BeginWith(begin);
    NevraEventInfo still = EventAt(p0);
    style.DragWith(still);
    EXPECT_TRUE(style.GetMatrix(true).IsIdentity() ||
                style.GetMatrix(true).TransformPoint(EGeoPoint(1, 2, 3)).Subtract(EGeoPoint(1, 2, 3)).Length() < 1e-5f);

    // Across the whole window: a local-window distance of 2 in x.
    EScnCoordinateConverter &conv = scene->GetCoordConv();
    EGeoPoint const local = conv.ConvertPoint(p0, "world", "local window");
    EGeoPoint const p1 = conv.ConvertPoint(local.Add(EGeoPoint(2, 0, 0)), "local window", "world");
    NevraEventInfo across = EventAt(p1);
    style.DragWith(across);
    EGeoMatrix const m = style.GetMatrix(true);
    EXPECT_EQ(style.GetCandidateCount(), 1);
    EXPECT_FALSE(style.IsSnapped());
    // 270 degrees right-handed about the up vector (0, 1, 0) through the
    // centre: x goes to +z, z to -x, y stays.
    EGeoPoint const x = m.TransformPoint(centre.Add(EGeoPoint(1, 0, 0))).Subtract(centre);
    EGeoPoint const y = m.TransformPoint(centre.Add(EGeoPoint(0, 1, 0))).Subtract(centre);
    EGeoPoint const z = m.TransformPoint(centre.Add(EGeoPoint(0, 0, 1))).Subtract(centre);
    EXPECT_NEAR(x.x, 0, 1e-3);
    EXPECT_NEAR(x.z, 1, 1e-3);
    EXPECT_NEAR(y.y, 1, 1e-3);
    EXPECT_NEAR(z.x, -1, 1e-3);
    EXPECT_NEAR(m.TransformPoint(centre).Subtract(centre).Length(), 0, 1e-4);
    // The guide is an empty segment below the overlay's "Overlays".
    EXPECT_FALSE(style.Guides(true));
    EXPECT_TRUE(style.Guides(false));
    EXPECT_FALSE(style.Guides(false));
}

} // namespace

namespace {

using namespace motion_test;

int GuideCount(EScnScene *scene)
{
    std::vector<EDbEnSegment> children;
    scene->GetSegment().GetSubSegment("Overlays").GetChildSegments(children);
    return static_cast<int>(children.size());
}

TEST_F(DragStyleScene, AxisAndPlaneStylesFollowThePointersProjection)
{
    // A row of the window where nothing lies, so that nothing snaps.
    EGeoPoint const o(kPickX, 0.17f, 0);
    EGeoPoint const to(kPickX + 0.05f, 0.17f, part::z1);
    struct Case {
        char const *what;
        int kind;          // 0 axis, 1 plane
        EGeoPoint d;       // axis direction or plane normal
        EGeoPoint moved;   // the translation expected
    };
    // The camera looks down -z: the pointer's ray runs along z.
    Case const cases[] = {
        {"axis along x", 0, {1, 0, 0}, {0.05f, 0, 0}},
        {"axis along y", 0, {0, 1, 0}, {0, 0, 0}},
        {"plane facing the camera", 1, {0, 0, 1}, {0.05f, 0, 0}},
        // Seen edge-on the ray never meets the plane: the point stays.
        {"plane seen edge-on", 1, {1, 0, 0}, {0, 0, 0}},
    };
    for (Case const &c : cases) {
        std::unique_ptr<ComponentDragStyle> style;
        if (c.kind == 0)
            style = std::make_unique<AxisDragStyle>(document, scene, nullptr, o, c.d);
        else
            style = std::make_unique<PlaneDragStyle>(document, scene, nullptr, EGeoPlane(o, c.d));
        NevraEventInfo begin = EventAt(EGeoPoint(kPickX + 0.01f, 0.17f, part::z1));
        style->BeginWith(begin);
        NevraEventInfo step = EventAt(to);
        style->DragWith(step);
        EGeoPoint const t = style->GetMatrix(true).GetTranslation();
        EXPECT_NEAR(t.x, c.moved.x, 2e-4) << c.what;
        EXPECT_NEAR(t.y, c.moved.y, 2e-4) << c.what;
        EXPECT_NEAR(t.z, c.moved.z, 2e-4) << c.what;
        EXPECT_FALSE(style->IsSnapped()) << c.what;
        // The guides live below the overlay's "Overlays" from the first
        // show to the removal.
        int const before = GuideCount(scene);
        EXPECT_FALSE(style->Guides(true));
        EXPECT_FALSE(style->Guides(true));
        EXPECT_EQ(GuideCount(scene), before + 1) << c.what;
        EXPECT_TRUE(style->Guides(false));
        EXPECT_EQ(GuideCount(scene), before) << c.what;
    }
}

} // namespace
