/*
 * The camera value and the segment's camera wrapper: validity, the default
 * camera of a segment without one (answered without asking the core), the
 * camera set and read back, the net camera inherited from above, and an
 * invalid wrapper leaving the caller's floats alone.
 */
#include <cmath>

#include "wrapper_fixture.h"

namespace {

using wrapper_test::text_of;
using wrapper_test::WrapperTest;

// The tests on this fixture each open segment paths of their own, so a camera set in one test is
// not what another reads. The validity test needs no segment and uses plain TEST.
class CameraWrapper : public WrapperTest {};

// Spells out the one default that three cases share: a segment without a camera, an invalid
// wrapper, and a child whose camera is only inherited. Exact comparison works because every number
// here is a whole one.
void expect_default(EDbCamera const &c)
{
    EXPECT_EQ(c.position.x, 0);
    EXPECT_EQ(c.position.y, 0);
    EXPECT_EQ(c.position.z, -1);
    EXPECT_EQ(c.target.x, 0);
    EXPECT_EQ(c.target.y, 0);
    EXPECT_EQ(c.target.z, 0);
    EXPECT_EQ(c.up.x, 0);
    EXPECT_EQ(c.up.y, 1);
    EXPECT_EQ(c.up.z, 0);
    EXPECT_EQ(c.width, 1);
    EXPECT_EQ(c.height, 1);
    EXPECT_EQ(text_of(c.projection), "orthographic");
}

TEST(CameraValue, Validity)
{
    EGeoPoint const p(0, 0, -5), t(0, 0, 0), up(0, 1, 0);
    struct Row {
        EDbCamera camera;
        bool valid;
        char const *what;
    };
    // Each refused row changes a single argument of the accepted "perspective" row, so a failure
    // points at one rule. The 1e-30f position differs from the target as a float, so a plain
    // equality test would let it through; only a distance tolerance refuses it.
    Row const rows[] = {
        {EDbCamera(), true, "default"},
        {EDbCamera(p, t, up, 2, 3, EString("perspective")), true, "perspective"},
        {EDbCamera(p, t, up, 2, 3, EString("Perspective")), true, "capital P"},
        {EDbCamera(p, t, up, 2, 3, EString("ORTHOGRAPHIC")), true, "capitals"},
        {EDbCamera(p, t, up, 2, 3, EString("stretched")), false, "stretched"},
        {EDbCamera(p, t, up, 2, 3, EString("")), false, "no projection"},
        {EDbCamera(t, t, up, 2, 3, EString("perspective")), false, "position at target"},
        {EDbCamera(EGeoPoint(0, 0, 1e-30f), t, up, 2, 3, EString("perspective")), false, "position within 1e-6"},
        {EDbCamera(p, t, EGeoPoint(0, 0, 0), 2, 3, EString("perspective")), false, "zero up"},
        {EDbCamera(p, t, EGeoPoint(0, 0.00005f, 0), 2, 3, EString("perspective")), false, "up within 0.0001"},
        {EDbCamera(p, t, up, 0, 3, EString("perspective")), false, "width 0"},
        {EDbCamera(p, t, up, 2, 0, EString("perspective")), false, "height 0"},
        {EDbCamera(p, t, up, 2, -3, EString("perspective")), false, "negative height"},
        {EDbCamera(p, t, up, 1e-6f, 1e-6f, EString("perspective")), true, "smallest field"},
    };
    for (Row const &row : rows)
        EXPECT_EQ(row.camera.IsValid(), row.valid) << row.what;
    // Row 1 is the perspective camera at z -5; a row inserted before it would break these
    // expectations.
    EDbCamera copy = rows[1].camera;
    EXPECT_EQ(copy.position.z, -5);
    EXPECT_EQ(text_of(copy.projection), "perspective");
}

TEST_F(CameraWrapper, NoCameraGivesTheDefaultWithoutAsking)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/no camera"));
    expect_default(segment.Camera().Get());
    // The count tells a default made by the wrapper from an equal one read out of the core.
    EXPECT_EQ(m->calls("TC_Show_Camera"), 0);
    // The single getter answers the origin here, not the z of -1 that the whole default camera
    // has.
    EXPECT_EQ(segment.Camera().GetPosition().z, 0);
    expect_default(EDbEnSegment().Camera().Get());
    expect_default(EDbEnSegment().Camera().GetNet());
}

TEST_F(CameraWrapper, SetAndGetBack)
{
    EDbEnSegment segment(EString("/camera"));
    EDbCamera const set(EGeoPoint(1, 2, 10), EGeoPoint(1, 2, 0), EGeoPoint(0, 1, 0), 4, 3, EString("perspective"));
    segment.Camera().Set(set);
    EDbCamera const got = segment.Camera().Get();
    EXPECT_EQ(got.position.z, 10);
    EXPECT_EQ(got.target.x, 1);
    EXPECT_EQ(got.up.y, 1);
    EXPECT_EQ(got.width, 4);
    EXPECT_EQ(got.height, 3);
    EXPECT_EQ(text_of(got.projection), "perspective");
    EXPECT_EQ(segment.Camera().GetTarget().y, 2);
    EXPECT_EQ(segment.Camera().GetUpVector().y, 1);

    // Only the position moves; the target stays at (1, 2, 0), which the net target and the dolly
    // below rely on.
    segment.Camera().SetPosition(EGeoPoint(1, 2, 20));
    EXPECT_EQ(segment.Camera().GetPosition().z, 20);
    segment.Camera().SetField(8, 6);
    segment.Camera().SetProjection(EString("orthographic"));
    EXPECT_EQ(text_of(segment.Camera().Get().projection), "orthographic");

    // Below the segment the camera is inherited, not owned.
    EDbEnSegment child = segment.GetSubSegment(EString("child"));
    expect_default(child.Camera().Get());
    EXPECT_EQ(child.Camera().GetNet().position.z, 20);
    EXPECT_EQ(child.Camera().GetNetPosition().z, 20);
    EXPECT_EQ(child.Camera().GetNetTarget().x, 1);
    EXPECT_EQ(text_of(child.Camera().GetNetProjection()), "orthographic");
    // Zeros differ from the expected 8 and 6, so the checks pass only if both floats are written.
    float width = 0, height = 0;
    child.Camera().GetNetField(width, height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 6);

    // The camera's own z axis points at the target: -5 backs away from it.
    segment.Camera().Dolly(EGeoPoint(0, 0, -5));
    // The camera looks down the world's -z, so -5 on its own axis is +5 in the world: position 20
    // to 25, target 0 to 5, still 20 apart.
    EXPECT_EQ(segment.Camera().GetPosition().z, 25);
    EXPECT_EQ(segment.Camera().GetTarget().z, 5);
}

TEST_F(CameraWrapper, MoreSettersReachTheCore)
{
    EDbEnSegment segment(EString("/camera more"));
    // The field is the extent of the volume: 2 - (-2) = 4 wide and 1 - (-1) = 2 high.
    segment.Camera().SetByVolume(EString("perspective"), -2, 2, -1, 1);
    EDbCamera const volume = segment.Camera().Get();
    EXPECT_EQ(volume.width, 4);
    EXPECT_EQ(volume.height, 2);
    EXPECT_EQ(text_of(volume.projection), "perspective");
    segment.Camera().SetTarget(EGeoPoint(0, 0, 1));
    segment.Camera().SetPosition(EGeoPoint(0, 0, 10));
    segment.Camera().SetUpVector(EGeoPoint(1, 0, 0));
    EXPECT_EQ(segment.Camera().GetTarget().z, 1);
    EXPECT_EQ(segment.Camera().GetUpVector().x, 1);
    segment.Camera().SetNearLimit(0.25f);
    // The near limit is read from the core on the open segment, so the open and close must stay
    // paired around the call.
    float near_limit = 0;
    ::TC_Open_Segment_By_Key(segment.GetID());
    EXPECT_NE(::TC_Show_Camera_Near_Limit(&near_limit), 0);
    ::TC_Close_Segment();
    EXPECT_EQ(near_limit, 0.25f);
    // A half turn about the target keeps the distance to it.
    segment.Camera().Orbit(180, 0);
    // The position is 10 - 1 = 9 in front of the target, so the half turn puts it at 1 - 9 = -8.
    EXPECT_NEAR(segment.Camera().GetPosition().z, -8, 1e-4);
    // Rolling by 90 degrees turns the up vector about the view direction.
    segment.Camera().Roll(90);
    EGeoPoint const up = segment.Camera().GetUpVector();
    // The up vector started on x and must end on y; either sign is accepted, so the direction of
    // the roll is not pinned down.
    EXPECT_NEAR(std::fabs(up.y), 1, 1e-4);
    EXPECT_NEAR(up.x, 0, 1e-4);
}

TEST_F(CameraWrapper, InvalidWrapperLeavesTheCallersFloats)
{
    // 7 and 8 are neither 0 nor the default field of 1, so an overwrite with either would show.
    float width = 7, height = 8;
    EDbEnSegment().Camera().GetNetField(width, height);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 8);
    // Unlike GetNet, which answers the whole default camera, the single net getters answer an
    // empty projection and the origin.
    EXPECT_EQ(text_of(EDbEnSegment().Camera().GetNetProjection()), "");
    EXPECT_EQ(EDbEnSegment().Camera().GetNetPosition().z, 0);
}

} // namespace
