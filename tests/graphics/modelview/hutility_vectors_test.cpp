// Tests of HUtility's vector, camera and quaternion routines and of the
// smooth transitions, driven by a fake animation clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "graphics/modelview/HUtility.h"
#include "platform/clock/clock.h"

namespace {

/* A clock that moves on by a fixed step at every reading. */
double fake_now = 0.0;
double fake_step = 0.1;
double fake_clock()
{
    // The reading is handed out before the step is added, so the first one after a reset is
    // exactly fake_now: 0.0, then 0.1, 0.2 with the default step. A step of 0 freezes time.
    double now = fake_now;
    fake_now += fake_step;
    return now;
}

/* A view that records its redraws and camera announcements, with the camera
 * of its scene at each forced update. */
class RecordingView : public HBaseView {
public:
    int updates = 0;
    int forced_updates = 0;
    int camera_changes = 0;
    std::vector<HPoint> positions;
    std::vector<HPoint> targets;
    std::vector<float> widths;

    void Update() override { ++updates; }
    // The net camera queries take no key and answer for the segment open at the moment of the
    // call, so the records hold the scene's camera because the transition under test redraws with
    // the scene segment open.
    void ForceUpdate() override
    {
        ++forced_updates;
        HPoint p, t;
        float w, h;
        TC_Show_Net_Camera_Position(&p.x, &p.y, &p.z);
        TC_Show_Net_Camera_Target(&t.x, &t.y, &t.z);
        TC_Show_Net_Camera_Field(&w, &h);
        positions.push_back(p);
        targets.push_back(t);
        widths.push_back(w);
    }
    // Both flags are ignored; the tests check just how often a camera change is announced.
    void CameraPositionChanged(bool, bool) override { ++camera_changes; }
    // Writes the inherited field directly, which lets a test choose the transition's path before
    // calling it.
    void SetRenderMode(int mode) { m_render_mode = mode; }
};

// The view is a plain member, so it is constructed before SetUp and destroyed after TearDown. Both
// system resets therefore run while it is alive.
class HUtilityViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // The clock's state is global and several tests change the step, so each test has to start
        // from known values.
        fake_now = 0.0;
        fake_step = 0.1;
        platform::set_animation_clock(fake_clock);
        // Both segments stay open after these two calls: "scene" is a relative name and becomes a
        // child of "/view", and the camera set next lands in the scene. The two closes below match
        // the two opens.
        view.SetViewKey(TC_KOpen_Segment("/view"));
        view.SetSceneKey(TC_KOpen_Segment("scene"));
        float const position[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "perspective", 2, 2);
        TC_Close_Segment();
        TC_Close_Segment();
    }
    void TearDown() override
    {
        // The installed clock outlives the fixture. Without this call later tests would go on
        // reading, and advancing, the fake time.
        platform::set_animation_clock(nullptr);
        TC_Reset_System();
    }
    RecordingView view;
};

TEST(HUtilityEase, EaseInEaseOutIsSymmetricEndsAtOneAndNeverExceedsIt)
{
    // The three shares are acceleration, constant speed and deceleration, and add up to 1. The
    // peak speed is v = 2 / (0.49 + 2 * 0.02 + 0.49) = 1.961, so the distance at t = 0.5 is v *
    // 0.49 / 2 + v * 0.01 = 0.5.
    EXPECT_NEAR(HUtility::EaseInEaseOut(0.5f, 0.49f, 0.02f, 0.49f), 0.5f, 1e-6f);
    EXPECT_NEAR(HUtility::EaseInEaseOut(1.0f, 0.49f, 0.02f, 0.49f), 1.0f, 1e-6f);
    EXPECT_EQ(HUtility::EaseInEaseOut(0.0f, 0.49f, 0.02f, 0.49f), 0.0f);
    float previous = 0.0f;
    for (int i = 0; i <= 1000; ++i) {
        float t = i / 1000.0f;
        float d = HUtility::EaseInEaseOut(t, 0.49f, 0.02f, 0.49f);
        // No tolerance here: a rounding error that pushed the curve just past 1 would carry a
        // camera beyond its end point.
        EXPECT_LE(d, 1.0f) << "t " << t;
        EXPECT_GE(d, previous) << "the motion never runs backwards, t " << t;
        previous = d;
        // Accelerating and decelerating halves mirror each other.
        EXPECT_NEAR(d + HUtility::EaseInEaseOut(1.0f - t, 0.49f, 0.02f, 0.49f), 1.0f, 1e-5f) << "t " << t;
    }
    // Without an acceleration share the start is still 0 (not 0 / 0), and
    // the constant part runs at v = 2 / (2 b + c) = 4 / 3 for b = c = 0.5.
    EXPECT_EQ(HUtility::EaseInEaseOut(0.0f, 0.0f, 0.5f, 0.5f), 0.0f);
    EXPECT_NEAR(HUtility::EaseInEaseOut(0.25f, 0.0f, 0.5f, 0.5f), 0.25f * 4.0f / 3.0f, 1e-6f);
    // A short acceleration and a long constant part, by hand: v = 2 / 1.8.
    EXPECT_NEAR(HUtility::EaseInEaseOut(0.1f, 0.1f, 0.8f, 0.1f), (2.0f / 1.8f) * 0.1f / 2.0f, 1e-6f);
}

TEST(HUtilityQuaternion, IdentityAndScaledQuaternionsConvert)
{
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Filled with 9s so that an element the conversion fails to write shows up in the checks.
    float q[4] = {9, 9, 9, 9};
    HUtility::MatrixToQuaternion(identity, q);
    EXPECT_FLOAT_EQ(q[0], 0.0f);
    EXPECT_FLOAT_EQ(q[1], 0.0f);
    EXPECT_FLOAT_EQ(q[2], 0.0f);
    // The scalar part is stored last, after x, y and z.
    EXPECT_FLOAT_EQ(q[3], 1.0f);

    // Multiples of a quaternion stand for the same rotation, so one of length 2 must still give
    // the plain identity and not a matrix scaled by its squared length, 4.
    float doubled[4] = {0, 0, 0, 2};
    float m[16];
    HUtility::QuaternionToMatrix(doubled, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], identity[i]) << "element " << i;
}

TEST(HUtilityQuaternion, RotationsRoundTripThroughQuaternions)
{
    // Rotations about each axis by large angles take every branch of the
    // conversion (positive trace and each largest diagonal element).
    float const angles[][3] = {{0, 0, 30}, {170, 0, 0}, {0, 175, 0}, {0, 0, 179}, {40, 70, 100}};
    // A turn of 170 degrees about x, for example, has the trace 1 + 2 cos 170 = -0.97 and its
    // largest diagonal element in x, while 30 degrees about z gives a trace of 2.73.
    for (auto const &a : angles) {
        float m[16], q[4], back[16];
        TC_Compute_Rotation_Matrix(a[0], a[1], a[2], m);
        HUtility::MatrixToQuaternion(m, q);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
        // The comparison is made on matrices because q and -q describe the same rotation, so the
        // quaternion's sign is not fixed by the matrix.
        HUtility::QuaternionToMatrix(q, back);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(back[i], m[i], 1e-5f) << "angles " << a[0] << " " << a[1] << " " << a[2] << " element " << i;
    }
}

TEST(HUtilityQuaternion, TransitionInterpolatesOnTheSphere)
{
    float q[4] = {0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f)};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        float out[4];
        // Equal quaternions have an angle of 0 between them, where the spherical formula would
        // divide by sin 0. This input needs its own handling to avoid 0 / 0.
        HUtility::TransitionQuaternion(q, q, t, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], q[i], 1e-6f) << "equal quaternions stay, t " << t;
    }
    // Halfway between no turn and a turn of 90 degrees about z is 45 degrees.
    float none[4] = {0, 0, 0, 1};
    // A quaternion holds the sine and cosine of half the turn: 90 degrees is stored with pi / 4,
    // and the 45 degrees expected below with pi / 8.
    float quarter[4] = {0, 0, std::sin(float(M_PI) / 4), std::cos(float(M_PI) / 4)};
    float half[4];
    HUtility::TransitionQuaternion(none, quarter, 0.5f, half);
    EXPECT_NEAR(half[2], std::sin(float(M_PI) / 8), 1e-5f);
    EXPECT_NEAR(half[3], std::cos(float(M_PI) / 8), 1e-5f);
    // Opposite quaternions turn through a perpendicular one: a quarter of
    // the way the rotation is a proper one (orthonormal rows) about z.
    float opposite[4] = {0, 0, 0, -1}, out[4], m[16];
    // The dot product is -1 here, so the sine of the angle between the two is 0 again and the
    // great circle to follow is not determined by the end points.
    HUtility::TransitionQuaternion(none, opposite, 0.25f, out);
    HUtility::QuaternionToMatrix(out, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Dot product of rows r and c of the upper 3 x 3 part: 1 for a row with itself and 0
            // for two different rows of a rotation.
            float d = m[4 * r] * m[4 * c] + m[4 * r + 1] * m[4 * c + 1] + m[4 * r + 2] * m[4 * c + 2];
            EXPECT_NEAR(d, r == c ? 1.0f : 0.0f, 1e-5f) << "rows " << r << " " << c;
        }
    EXPECT_NEAR(m[10], 1.0f, 1e-6f) << "the z axis stays";
}

TEST(HUtilityVectors, SmallRoutines)
{
    HPoint a(3, -1, 5), b(1, 2, 4);
    // Each coordinate is sorted on its own, so the results are the box's corners and need not be
    // either input: x swaps 3 and 1, y stays, z swaps 5 and 4.
    HUtility::Order(&a, &b);
    EXPECT_TRUE(a.Equal(HPoint(1, -1, 4)));
    EXPECT_TRUE(b.Equal(HPoint(3, 2, 5)));

    HPoint p(0, 0, 0), near(0.00009f, 0, 0), far(0.0002f, 0, 0);
    // The two distances bracket the tolerance: 0.00009 still counts as equal, 0.0002 does not.
    EXPECT_TRUE(HUtility::PointsEqual(&p, &near));
    EXPECT_FALSE(HUtility::PointsEqual(&p, &far));

    HPoint window(1.3f, -2.0f, 0.5f);
    // x and y are limited to -1..1, while z passes through unchanged.
    HUtility::ClampPointToWindow(&window);
    EXPECT_TRUE(window.Equal(HPoint(1, -1, 0.5f)));

    double v[3] = {3, 0, 4}, w[3] = {0, 1, 0}, c[3];
    EXPECT_DOUBLE_EQ(HUtility::ComputeDoublePrecisionVectorLength(v), 5.0);
    EXPECT_DOUBLE_EQ(HUtility::ComputeDoublePrecisionDotProduct(v, w), 0.0);
    HUtility::ComputeDoublePrecisionCrossProduct(v, w, c);
    EXPECT_DOUBLE_EQ(c[0], -4.0);
    EXPECT_DOUBLE_EQ(c[1], 0.0);
    EXPECT_DOUBLE_EQ(c[2], 3.0);
    // Normalizes in place, so it has to come after the length and cross product checks that need
    // the original (3, 0, 4).
    HUtility::NormalizeDoublePrecisionVector(v);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);

    HPoint p1(0, 0, 0), na(1, 0, 0), p2(2, 0, 0), nb(0, 1, 0), mid(1, 0, 0), out;
    // At the middle of the edge the blend of the normals is (0.5, 0.5, 0), which has length 0.707.
    // The expected sqrt(0.5) shows that the result is brought back to unit length.
    HUtility::InterpolateNormalAlongEdge(p1, na, p2, nb, mid, out);
    EXPECT_NEAR(out.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(out.y, std::sqrt(0.5f), 1e-6f);
}

TEST(HUtilityVectors, CameraMatricesAndVectorRotation)
{
    // Looking down -z with y up: x = up x view = (-1, 0, 0), y = view x x.
    float m[16];
    // The arguments are target, position, up and the translation. The up vector has length 2, yet
    // the matrix must have unit rows: x, y, the view direction (0, 0, -1), then the translation.
    HUtility::GetMatrixFromCamera(HPoint(0, 0, 0), HPoint(0, 0, 10), HPoint(0, 2, 0), HPoint(1, 2, 3), m);
    float const expected[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], expected[i]) << "element " << i;
    HPoint a, b, c;
    // Reads back the first, second and fourth rows. The view direction in the third row is not
    // among the three outputs.
    HUtility::GetCameraFromMatrix(m, nullptr, &a, &b, &c);
    EXPECT_TRUE(a.Equal(HPoint(-1, 0, 0)));
    EXPECT_TRUE(b.Equal(HPoint(0, 1, 0)));
    EXPECT_TRUE(c.Equal(HPoint(1, 2, 3)));

    // The matrix turns by the angle between the vectors about their common
    // normal, negated: applied to points (row vectors) it carries `to`'s
    // direction onto `from`'s; its columns carry `from` onto `to`.
    HPoint from(1, 0, 0), to(0, 3, 0);
    float r[16];
    // `to` has length 3, so this also checks that directions alone matter and no scale enters the
    // matrix.
    HUtility::ComputeVectorToVectorRotationMatrix(r, from, to);
    float point[3] = {0, 1, 0}, moved[3];
    TC_Compute_Transformed_Points(1, point, r, moved);
    EXPECT_NEAR(moved[0], 1.0f, 1e-5f);
    EXPECT_NEAR(moved[1], 0.0f, 1e-5f);
    EXPECT_NEAR(moved[2], 0.0f, 1e-5f);
    // Elements 0, 4 and 8 form the first column, the image of (1, 0, 0) when the matrix is applied
    // to column vectors; it must be the direction of `to`, (0, 1, 0).
    EXPECT_NEAR(r[0], 0.0f, 1e-5f);
    EXPECT_NEAR(r[4], 1.0f, 1e-5f);
    EXPECT_NEAR(r[8], 0.0f, 1e-5f);
    // Parallel vectors have a zero cross product and so give no axis to turn about.
    HUtility::ComputeVectorToVectorRotationMatrix(r, from, HPoint(2, 0, 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(r[i], (i % 5 == 0) ? 1.0f : 0.0f) << "parallel vectors give the identity";

    HCamera one, two;
    one.SetProjection("p");
    two.SetProjection("p");
    EXPECT_TRUE(HUtility::CamerasEqual(one, two));
    two.field_width = 0.000001f;
    EXPECT_FALSE(HUtility::CamerasEqual(one, two)) << "fields compare exactly";
    two.field_width = 0;
    two.SetProjection("o");
    EXPECT_FALSE(HUtility::CamerasEqual(one, two));
}

TEST(HUtilityTime, GetTimeReadsTheAnimationClock)
{
    fake_now = 12.0;
    // With time frozen, the result does not depend on how many readings GetTime takes.
    fake_step = 0.0;
    platform::set_animation_clock(fake_clock);
    EXPECT_FLOAT_EQ(HUtility::GetTime(), 12.0f);
    platform::set_animation_clock(nullptr);
}

TEST_F(HUtilityViewTest, MajorAxisFollowsTheSceneCameraUpVector)
{
    // The result is 0 when y dominates the up vector, 1 for x and 2 for z. Magnitudes are
    // compared, so (-3, 2, 0) gives x. In ties z wins over the others, as in (1, 1, 1), and y wins
    // over x, as in (1, 1, 0).
    struct {
        float up[3];
        int axis;
    } const cases[] = {{{1, 1, 1}, 2}, {{0, 1, 0}, 0}, {{1, 0, 0}, 1}, {{-3, 2, 0}, 1}, {{1, 1, 0}, 0}};
    for (auto const &c : cases) {
        TC_Open_Segment_By_Key(view.GetSceneKey());
        float const position[3] = {0, 0, 10}, target[3] = {0, 0, 0};
        // The up vector must not be parallel to the view direction.
        float const position_off[3] = {-10, 10, 0};
        // Both positions look at right angles to the up vectors used with them: (-10, 10, 0) is
        // perpendicular to (1, 1, 1), and (0, 0, 10) to those without a z part.
        TC_Set_Camera(c.up[2] != 0 ? position_off : position, target, c.up, "perspective", 2, 2);
        TC_Close_Segment();
        EXPECT_EQ(HUtility::CalculateMajorAxis(&view), c.axis)
            << "up " << c.up[0] << " " << c.up[1] << " " << c.up[2];
    }
}

TEST_F(HUtilityViewTest, ViewplaneVectorsOfTheSceneCamera)
{
    // Camera at (0, 0, 10) looking at the origin with y up.
    double toward_eye[3], side[3];
    HUtility::GetViewplaneVectors(view.GetSceneKey(), toward_eye, side);
    EXPECT_NEAR(toward_eye[0], 0.0, 1e-9);
    EXPECT_NEAR(toward_eye[2], 1.0, 1e-9);
    // (0, 0, 1) x normalize((0, 0, 10) x (0, 1, 0)) = (0, 0, 1) x (-1, 0, 0).
    EXPECT_NEAR(side[0], 0.0, 1e-9);
    // For this camera the result is the up vector negated, although the variable is called side.
    EXPECT_NEAR(side[1], -1.0, 1e-9);
    EXPECT_NEAR(side[2], 0.0, 1e-9);
}

TEST_F(HUtilityViewTest, TransitionBetweenEqualCamerasDrawsOnlyTheFinalUpdate)
{
    HCamera camera;
    camera.position.Set(0, 0, 10);
    camera.up_vector.Set(0, 1, 0);
    camera.field_width = camera.field_height = 2;
    HUtility::SmoothTransition(camera, camera, &view);
    EXPECT_EQ(view.forced_updates, 0);
    EXPECT_EQ(view.camera_changes, 0);
    // A transition with nothing to animate still ends with one ordinary update.
    EXPECT_EQ(view.updates, 1);
}

TEST_F(HUtilityViewTest, TransitionMovesTheCameraAlongTheEaseCurveToTheEnd)
{
    HConstantFrameRate &control = *new HConstantFrameRate(&view); // the view owns it
    view.SetConstantFrameRateObject(&control);
    view.SetSmoothTransitionDuration(1.0f);
    // Multiples of 0.25 are exact in binary, so the fourth step lands on exactly 1.0 and the count
    // of four redraws below is dependable.
    fake_step = 0.25; // the start reading, then 0.25, 0.5, 0.75, 1.0 ...
    HUtility::SmoothTransition(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, HPoint(4, 0, 10),
                               HPoint(4, 0, 0), HPoint(0, 1, 0), 4, 4, &view);
    // Has to be fatal: the loop below indexes the recorded vectors up to 3.
    ASSERT_EQ(view.forced_updates, 4);
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.camera_changes, 4);
    EXPECT_FALSE(control.GetNoActivity()) << "the animation tells the frame-rate control it is active";
    for (int i = 0; i < 4; ++i) {
        // The last step must be the end camera itself, not a point on the curve. For i = 0 the
        // curve gives 0.125, so x is 0.5 and the width 2.25.
        float f = i == 3 ? 1.0f : HUtility::EaseInEaseOut(0.25f * (i + 1), 0.49f, 0.02f, 0.49f);
        EXPECT_NEAR(view.positions[i].x, 4 * f, 1e-5f) << "step " << i;
        EXPECT_NEAR(view.targets[i].x, 4 * f, 1e-5f) << "step " << i;
        EXPECT_NEAR(view.widths[i], 2 + 2 * f, 1e-5f) << "step " << i;
    }
    EXPECT_NEAR(view.positions[1].x, 2.0f, 1e-5f) << "halfway in time is halfway in space";
}

TEST_F(HUtilityViewTest, RotatingTransitionEndsOnTheEndCamera)
{
    view.SetSmoothTransitionDuration(0.5f);
    fake_step = 0.05;
    HUtility::SmoothTransition(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, HPoint(10, 0, 0),
                               HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, &view);
    // Ten steps of 0.05 do not add up exactly in floating point, so the number of redraws is left
    // loose; at least one is needed for back().
    ASSERT_GE(view.forced_updates, 2);
    HPoint end = view.positions.back();
    EXPECT_NEAR(end.x, 10.0f, 1e-4f);
    EXPECT_NEAR(end.y, 0.0f, 1e-4f);
    EXPECT_NEAR(end.z, 0.0f, 1e-4f);
    // Moving in a straight line would pass through (5, 0, 5), only 7.07 from the target. A
    // constant distance of 10 proves that the camera is rotated.
    for (HPoint const &p : view.positions)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 10.0f, 1e-3f) << "the camera swings at its distance";
}

TEST_F(HUtilityViewTest, RenderModeFourSetsTheEndCameraAtOnce)
{
    view.SetRenderMode(4);
    HUtility::SmoothTransition(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, HPoint(3, 0, 10),
                               HPoint(3, 0, 0), HPoint(0, 1, 0), 2, 2, &view);
    EXPECT_EQ(view.forced_updates, 0);
    EXPECT_EQ(view.camera_changes, 1);
    EXPECT_EQ(view.updates, 1);
    HPoint p;
    // Nothing was recorded because no forced update took place, so the camera is read from the
    // scene segment directly.
    TC_Open_Segment_By_Key(view.GetSceneKey());
    TC_Show_Net_Camera_Position(&p.x, &p.y, &p.z);
    TC_Close_Segment();
    EXPECT_TRUE(p.Equal(HPoint(3, 0, 10)));
}

TEST_F(HUtilityViewTest, QuaternionTransitionTurnsASegmentInTwentySteps)
{
    TC_Open_Segment("/from");
    TC_Close_Segment();
    TC_Open_Segment("/to");
    TC_Rotate_Object(0, 0, 90);
    // A quaternion carries no scale, so the final comparison also checks that the turned segment
    // takes over the target's scale of 2.
    TC_Scale_Object(2, 2, 2);
    TC_Close_Segment();
    char from[] = "/from", to[] = "/to";
    HUtility::SmoothQuaternionTransition(&view, from, to, 20);
    // One update for each of the 20 steps requested, with no extra one at the end.
    EXPECT_EQ(view.updates, 20);
    float expected[16], got[16];
    TC_Open_Segment("/to");
    TC_Show_Modelling_Matrix(expected);
    TC_Close_Segment();
    TC_Open_Segment("/from");
    TC_Show_Modelling_Matrix(got);
    TC_Close_Segment();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-4f) << "element " << i;
}

TEST_F(HUtilityViewTest, RotateToVectorPointsTheSegmentAlongTheDirection)
{
    // The segment's y axis ends up along start - end for each octant.
    HPoint const starts[] = {HPoint(1, 2, 3), HPoint(-2, 1, 4), HPoint(-3, -1, -2), HPoint(2, 3, -1)};
    for (HPoint const &start : starts) {
        TC_Open_Segment("/arrow");
        // The segment is reused by each pass, so the previous start's matrix must be removed
        // before the next one is built.
        TC_UnSet_Modelling_Matrix();
        HUtility::RotateToVector(start, HPoint(0, 0, 0), true);
        float m[16];
        TC_Show_Modelling_Matrix(m);
        TC_Close_Segment();
        float axis[3] = {0, 1, 0}, origin[3] = {0, 0, 0}, tip[3], base[3];
        TC_Compute_Transformed_Points(1, axis, m, tip);
        TC_Compute_Transformed_Points(1, origin, m, base);
        // Subtracting the transformed origin removes the translation and leaves the turned y axis.
        // For the start (1, 2, 3) it should be (0.267, 0.535, 0.802).
        float dx = tip[0] - base[0], dy = tip[1] - base[1], dz = tip[2] - base[2];
        float length = std::sqrt(start.x * start.x + start.y * start.y + start.z * start.z);
        // The direction angle is computed in floats near acos' flat end.
        EXPECT_NEAR(dx, start.x / length, 2e-3f) << start.x << " " << start.y << " " << start.z;
        EXPECT_NEAR(dy, start.y / length, 2e-3f) << start.x << " " << start.y << " " << start.z;
        EXPECT_NEAR(dz, start.z / length, 2e-3f) << start.x << " " << start.y << " " << start.z;
        EXPECT_NEAR(base[0], start.x, 1e-4f) << "translated to the start";
    }
}

} // namespace

namespace {

TEST(HUtilityUnboundView, RoutinesLeaveTheCallersSegmentOpen)
{
    TC_Reset_System();
    fake_now = 0.0;
    fake_step = 0.1;
    platform::set_animation_clock(fake_clock);
    RecordingView unbound; // every key -1
    // Stays open across all the calls below; each of them must leave it as the open segment even
    // though the view has no segments to work in.
    TC_Key caller = TC_KOpen_Segment("/caller");
    HUtility::SmoothTransition(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, HPoint(4, 0, 10),
                               HPoint(4, 0, 0), HPoint(0, 1, 0), 4, 4, &unbound);
    EXPECT_EQ(unbound.updates, 1);
    EXPECT_EQ(unbound.forced_updates, 0);
    HPoint in(10, 20, 0), out(7, 7, 7);
    HUtility::ConvertLocalPixelsToLocalWindow(&unbound, &in, &out);
    // The output keeps its earlier value when the view has no segment to convert in.
    EXPECT_TRUE(out.Equal(HPoint(7, 7, 7)));
    double a[3] = {}, b[3] = {};
    HUtility::GetViewplaneVectors(-1, a, b);
    // The result is ignored; the call matters for what it might do to the open segment.
    HUtility::CalculateMajorAxis(&unbound);
    // Opening "." opens the current segment once more and returns its key, which differs from the
    // caller's if a routine left a segment open or closed one too many. It adds a level, hence the
    // two closes that follow.
    EXPECT_EQ(TC_KOpen_Segment("."), caller) << "the caller's segment is still the open one";
    TC_Close_Segment();
    TC_Close_Segment();
    platform::set_animation_clock(nullptr);
    TC_Reset_System();
}

} // namespace
