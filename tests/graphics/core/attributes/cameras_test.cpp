/*
 * Tests of cameras: whole cameras and cameras by volume, the single-part
 * setters and the relative motions, the projection text both ways, the
 * near limit, the off-axis flag, the view and projection matrices with
 * their per-angle cache (also from two threads at once) and the automatic
 * near-limit re-check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

struct View {
    float position[3], target[3], up[3], width = 0, height = 0;
    char projection[128] = {};
};

// Each test starts and ends with a system reset, so cameras, segments and the near-limit default
// do not leak from one test to another.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // The path exists once it has been opened, so the second call just finds the segment and
    // returns it; it stays open for the camera calls that follow.
    static tt_segment *open(const char *path)
    {
        TC_Open_Segment(path);
        return create_segment_by_path(path);
    }

    // The segment's own camera, or null; cameras of segments above are not considered. A setter
    // may put a new record in place of the old one, so the tests fetch it again after a change.
    static tt_camera *camera_of(tt_segment *s)
    {
        return reinterpret_cast<tt_camera *>(find_live_attribute(s->attributes, TYPE_CAMERA));
    }

    static View shown()
    {
        View v;
        TC_Show_Camera(v.position, v.target, v.up, &v.width, &v.height, v.projection);
        return v;
    }

    static void expect_near3(const float *got, float x, float y, float z, float tolerance = 1e-5f)
    {
        // A tolerance of 0 turns these into exact comparisons.
        EXPECT_NEAR(got[0], x, tolerance);
        EXPECT_NEAR(got[1], y, tolerance);
        EXPECT_NEAR(got[2], z, tolerance);
    }

    /* The unit vector from the eye to the target. */
    static void looking(const View &v, float *d)
    {
        float length = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = v.target[k] - v.position[k];
            length += d[k] * d[k];
        }
        // The eye and the target must be apart, or this length would be zero.
        length = std::sqrt(length);
        for (int k = 0; k < 3; ++k)
            d[k] /= length;
    }
};

// The rectangle runs from -1 to 3 and from 0 to 1, so the target is its centre (1, 0.5, 0) and the
// field 4 by 1. The eye stands back 2.5 times the larger side: 2.5 * 4 = 10, on the negative z
// side.
TEST_F(CameraTest, CameraByVolumeLooksAtTheRectangleFromBehind)
{
    open("/v");
    TC_Set_Camera_By_Volume("orthographic", -1, 3, 0, 1);
    View v = shown();
    expect_near3(v.target, 1, 0.5f, 0, 0);
    expect_near3(v.position, 1, 0.5f, -10, 0);
    EXPECT_EQ(v.width, 4.0f);
    EXPECT_EQ(v.height, 1.0f);
    EXPECT_STREQ(v.projection, "orthographic");

    // An empty rectangle or an unknown projection changes nothing.
    TC_Set_Camera_By_Volume("perspective", 3, -1, 0, 1);
    // Bottom equal to top counts as empty too, not just a reversed range.
    TC_Set_Camera_By_Volume("perspective", -1, 3, 1, 1);
    TC_Set_Camera_By_Volume("orbit", -5, 5, -5, 5);
    v = shown();
    EXPECT_EQ(v.width, 4.0f);
    EXPECT_STREQ(v.projection, "orthographic");
}

// The default eye is (0, 0, -5), looking at the origin. Orbiting keeps the target and the distance
// of 5, so 90 degrees sideways ends at (5, 0, 0) and 90 degrees upwards at (0, 5, 0).
TEST_F(CameraTest, OrbitingTheDefaultCamera)
{
    open("/a");
    TC_Orbit_Camera(90, 0);
    View v = shown();
    expect_near3(v.position, 5, 0, 0);
    float d[3];
    looking(v, d);
    expect_near3(d, -1, 0, 0);
    TC_Close_Segment();

    open("/b");
    TC_Orbit_Camera(0, 90);
    v = shown();
    expect_near3(v.position, 0, 5, 0);
    looking(v, d);
    expect_near3(d, 0, -1, 0);
    // The up vector turns with the eye. Left at (0, 1, 0) it would lie along the line of sight.
    expect_near3(v.up, 0, 0, 1);
}

TEST_F(CameraTest, ZeroMotionsGiveASegmentTheDefaultCameraButChangeNothingElse)
{
    tt_segment *s = open("/z");
    TC_Roll_Camera(0);
    ASSERT_NE(camera_of(s), nullptr);
    View v = shown();
    expect_near3(v.position, 0, 0, -5, 0);
    EXPECT_EQ(v.width, 2.0f);
    EXPECT_STREQ(v.projection, "perspective");
    // Keys are compared because a real change makes a new record with a new key; an equal key
    // means that the camera was not replaced.
    const TC_Key key = camera_of(s)->header.internal_key;
    TC_Orbit_Camera(0, 0);
    TC_Dolly_Camera(0, 0, 0);
    TC_Roll_Camera(0);
    EXPECT_EQ(camera_of(s)->header.internal_key, key);
}

// Rolling by 90 degrees turns up from (0, 1, 0) to (-1, 0, 0) and right to (0, 1, 0). The dolly
// then adds 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 1) = (-2, 1, 3) to the eye and the target
// alike.
TEST_F(CameraTest, RollAndDolly)
{
    open("/r");
    TC_Roll_Camera(90);
    View v = shown();
    expect_near3(v.up, -1, 0, 0);
    TC_Dolly_Camera(1, 2, 3);  // along right (now (0, 1, 0)), up and the direction
    View w = shown();
    expect_near3(w.position, -2, 1, -2);
    expect_near3(w.target, -2, 1, 3);
}

// The default field of 2 at distance 5 has the ratio 0.4. At distance 10 a perspective camera
// keeps the ratio, so its field becomes 0.4 * 10 = 4; an orthographic one keeps the field, so its
// ratio becomes 2 / 10 = 0.2.
TEST_F(CameraTest, MovingThePositionOfAPerspectiveOrOrthographicCamera)
{
    tt_segment *s = open("/p");
    TC_Set_Camera_Position(0, 0, -10);
    tt_camera *c = camera_of(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->distance, 10.0f);
    EXPECT_EQ(c->field_width, 4.0f);  // the field angle (ratio 0.4) is kept
    EXPECT_EQ(c->field_height, 4.0f);
    EXPECT_EQ(c->width_ratio, 0.4f);
    TC_Close_Segment();

    tt_segment *o = open("/o");
    TC_Set_Camera_Projection("Ortho");
    EXPECT_EQ(camera_of(o)->projection, PROJECTION_ORTHOGRAPHIC);
    TC_Set_Camera_Position(0, 0, -10);
    // Fetched again, as the move may have replaced the record.
    c = camera_of(o);
    EXPECT_EQ(c->field_width, 2.0f);  // the field is kept
    EXPECT_EQ(c->width_ratio, 0.2f);  // the ratios halve
    EXPECT_EQ(c->height_ratio, 0.2f);
}

// The eye stays at (0, 0, -5) and the direction reverses, a half turn for which the two directions
// alone give no axis. Up is kept, so right has to change sign to match.
TEST_F(CameraTest, ATargetStraightBehindTheEyeTurnsTheDirectionNotTheUpVector)
{
    tt_segment *s = open("/behind");
    TC_Set_Camera_Target(0, 0, -10);
    tt_camera *c = camera_of(s);
    expect_near3(c->direction, 0, 0, -1);
    expect_near3(c->up, 0, 1, 0);
    expect_near3(c->right, -1, 0, 0);
    EXPECT_EQ(c->distance, 5.0f);
}

// A projection may be shortened down to its first letter, as "S" shows, but not lengthened:
// "perspectives" is refused.
TEST_F(CameraTest, ProjectionWordsAndObliqueOptions)
{
    tt_segment *s = open("/proj");
    TC_Set_Camera_Projection("Ortho");
    EXPECT_EQ(camera_of(s)->projection, PROJECTION_ORTHOGRAPHIC);
    TC_Set_Camera_Projection("S");
    EXPECT_EQ(camera_of(s)->projection, PROJECTION_STRETCHED);
    TC_Set_Camera_Projection("persp");
    EXPECT_EQ(camera_of(s)->projection, PROJECTION_PERSPECTIVE);

    TC_Set_Camera_Projection("oblique perspective=(30, 10)");
    tt_camera *c = camera_of(s);
    EXPECT_EQ(c->projection, PROJECTION_PERSPECTIVE);
    EXPECT_EQ(c->oblique_x, 30.0f);
    EXPECT_EQ(c->oblique_y, 10.0f);
    char text[128] = {};
    TC_Show_Net_Camera_Projection(text);
    char x[64], y[64];
    // The formatter takes the addresses of its values and returns the end of the text, where the
    // test writes the terminator; the limit of size - 1 leaves room for it. Building the expected
    // text this way ties the test to the library's own number format, not to fixed digits.
    const float thirty = 30, ten = 10;
    *core_formatter(x, x + sizeof x - 1, "(%f,", &thirty) = '\0';
    *core_formatter(y, y + sizeof y - 1, "%f)", &ten) = '\0';
    EXPECT_EQ(std::string(text), std::string("oblique perspective=") + x + y);

    // Refused: an angle outside (-90, 90), no value, an unknown word.
    const TC_Key key = c->header.internal_key;
    // None of these four may touch the camera, which the unchanged key proves in a single check.
    TC_Set_Camera_Projection("oblique perspective=95");
    TC_Set_Camera_Projection("oblique stretched");
    TC_Set_Camera_Projection("orbit");
    TC_Set_Camera_Projection("perspectives");
    EXPECT_EQ(camera_of(s)->header.internal_key, key);

    // One angle: the y angle is 0 and the text holds the x angle alone.
    TC_Set_Camera_Projection("oblique orthographic=20");
    // The oblique option is read together with any projection word, and the new call replaces both
    // earlier angles, the omitted one by 0.
    EXPECT_EQ(camera_of(s)->projection, PROJECTION_ORTHOGRAPHIC);
    EXPECT_EQ(camera_of(s)->oblique_y, 0.0f);
    const float twenty = 20;
    *core_formatter(x, x + sizeof x - 1, "%f", &twenty) = '\0';
    TC_Show_Net_Camera_Projection(text);
    EXPECT_EQ(std::string(text), std::string("oblique orthographic=") + x);
}

TEST_F(CameraTest, SetCameraRejectsDegenerateCameras)
{
    tt_segment *s = open("/bad");
    const float eye[3] = {0, 0, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0}, along[3] = {0, 0, 3};
    // In turn: an eye on its target gives no direction, an up vector along the line of sight gives
    // no right vector, a zero width gives no field, and the last word is not a projection.
    TC_Set_Camera(eye, eye, up, "perspective", 2, 2);
    TC_Set_Camera(eye, at, along, "perspective", 2, 2);
    TC_Set_Camera(eye, at, up, "perspective", 0, 2);
    TC_Set_Camera(eye, at, up, "orbit", 2, 2);
    EXPECT_EQ(camera_of(s), nullptr);

    // A good one: the up vector is made perpendicular and unit.
    const float slanted[3] = {0, 2, 2};
    TC_Set_Camera(eye, at, slanted, "stretched", 3, 1);
    tt_camera *c = camera_of(s);
    ASSERT_NE(c, nullptr);
    // The part of (0, 2, 2) along the direction (0, 0, 1) is removed, leaving (0, 2, 0), which is
    // scaled to length 1.
    expect_near3(c->up, 0, 1, 0);
    expect_near3(c->right, 1, 0, 0);
    // The aspect is height over width.
    EXPECT_EQ(c->aspect, 1.0f / 3.0f);
    EXPECT_EQ(c->projection, PROJECTION_STRETCHED);
    // The same camera again changes nothing.
    const TC_Key key = c->header.internal_key;
    TC_Set_Camera(eye, at, slanted, "stretched", 3, 1);
    EXPECT_EQ(camera_of(s)->header.internal_key, key);
}

// The return value tells whether the camera has a limit of its own; if not, the system default is
// still written. With no camera at all nothing is written, as the 7 at the end shows.
TEST_F(CameraTest, NearLimit)
{
    open("/near");
    TC_Set_Camera_By_Volume("perspective", -1, 1, -1, 1);
    float value = 0;
    EXPECT_EQ(TC_Show_Camera_Near_Limit(&value), 0);
    EXPECT_EQ(value, _TOLVAR->camera_near_limit);
    TC_Set_Camera_Near_Limit(1.5);
    // 1.5 was not taken, while 1 is: the upper bound belongs to the range.
    EXPECT_EQ(TC_Show_Camera_Near_Limit(&value), 0);
    TC_Set_Camera_Near_Limit(1);
    EXPECT_NE(TC_Show_Camera_Near_Limit(&value), 0);
    EXPECT_EQ(value, 1.0f);
    // A whole new camera keeps the camera's own near limit.
    const float eye[3] = {0, 0, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    TC_Set_Camera(eye, at, up, "perspective", 2, 2);
    EXPECT_NE(TC_Show_Camera_Near_Limit(&value), 0);
    EXPECT_EQ(value, 1.0f);
    TC_Close_Segment();

    open("/no_camera");
    value = 7;
    EXPECT_EQ(TC_Show_Camera_Near_Limit(&value), 0);
    EXPECT_EQ(value, 7.0f);
}

TEST_F(CameraTest, OffAxisFlagAndTheAncestorsMark)
{
    tt_segment *top = open("/top");
    tt_segment *s = open("/top/cam");
    TC_Roll_Camera(0);  // the default camera
    EXPECT_FALSE(camera_of(s)->header.flags & CAMERA_OFF_AXIS);
    // A camera marks the segments above its own, not the one it sits in.
    EXPECT_TRUE(top->contains & CONTAINS_MASKED_TRANSFORM);
    EXPECT_FALSE(s->contains & CONTAINS_MASKED_TRANSFORM);
    EXPECT_FALSE(s->contains & CONTAINS_OUT_OF_PLANE);
    TC_Orbit_Camera(30, 0);
    EXPECT_TRUE(camera_of(s)->header.flags & CAMERA_OFF_AXIS);
    EXPECT_TRUE(s->contains & CONTAINS_OUT_OF_PLANE);
    TC_Orbit_Camera(-30, 0);
    EXPECT_NEAR(camera_of(s)->direction[2], 1.0f, 1e-6);
    // The direction is back within 1e-6 of the axis, yet the flag stays set.
    EXPECT_TRUE(camera_of(s)->header.flags & CAMERA_OFF_AXIS);
}

TEST_F(CameraTest, ViewAndProjectionMatrices)
{
    tt_segment *s = open("/m");
    TC_Set_Camera_Target(1, 2, 0);
    tt_camera *c = camera_of(s);
    tt_matrix view{}, projection{}, combined{};
    // The return code says what was done: -1 for computed now, 1 for already current, 0 for a
    // camera that has no usable view.
    ASSERT_EQ(copy_camera_matrices(0, c, &view, &projection, &combined), -1);
    float t[3], eye[3];
    TC_Compute_Transformed_Points(1, c->target, view.elements, t);
    expect_near3(t, 0, 0, 0);
    TC_Compute_Transformed_Points(1, c->position, view.elements, eye);
    // In view space the target is the origin and the eye lies at minus the distance on z.
    expect_near3(eye, 0, 0, -c->distance, 1e-4f);
    EXPECT_TRUE(view.flags & MATRIX_TRANSLATION);
    EXPECT_TRUE(projection.flags & MATRIX_PERSPECTIVE);
    // w is 1 at the target plane and 0 at the eye.
    const float *p = projection.elements;
    // With x and y at 0, w is z * p[11] + p[15]. One at z = 0 makes p[15] equal 1, and zero at z =
    // -distance then makes p[11] equal 1 / distance.
    EXPECT_FLOAT_EQ(0 * p[11] + p[15], 1.0f);
    EXPECT_FLOAT_EQ(-c->distance * p[11] + p[15], 0.0f);
    // The combined matrix takes the target to the centre of the view.
    float centre[3];
    TC_Compute_Transformed_Points(1, c->target, combined.elements, centre);
    EXPECT_NEAR(centre[0], 0.0f, 1e-5);
    EXPECT_NEAR(centre[1], 0.0f, 1e-5);
    // Already current.
    EXPECT_EQ(compute_camera_matrix(0, c), 1);

    // A camera whose eye sits on its target: identity matrices.
    tt_camera *flat = new_camera_record(nullptr);
    flat->distance = 0;
    EXPECT_EQ(compute_camera_matrix(0, flat), 0);
    EXPECT_EQ(flat->combined.flags, 0);
    // Still 0 on the second call: the identity result is not reported as a current one.
    EXPECT_EQ(compute_camera_matrix(0, flat), 0);
    // This record was not attached to any segment, so the test frees it, giving the pool its size.
    pool_free(sizeof(tt_camera), flat);
}

// The camera keeps one set of matrices together with the angle it was computed for. Asking for
// another angle must compute again, or the single view would inherit the eye's sideways shear in
// element 8.
TEST_F(CameraTest, MatricesOfAStereoEyeAreNotReusedForTheSingleView)
{
    tt_segment *s = open("/stereo");
    TC_Roll_Camera(0);
    tt_camera *c = camera_of(s);
    ASSERT_EQ(compute_camera_matrix(2, c), -1);
    EXPECT_NE(c->projection_matrix.elements[8], 0.0f);  // the eye's shear
    EXPECT_EQ(compute_camera_matrix(0, c), -1);         // computed again for angle 0
    EXPECT_EQ(c->projection_matrix.elements[8], 0.0f);
    EXPECT_EQ(compute_camera_matrix(0, c), 1);
}

// Each thread keeps asking for another angle, so they keep overwriting each other's cached
// matrices. Computing and copying have to be one step: otherwise a thread could copy the matrix
// that the other one has just made.
TEST_F(CameraTest, TwoDrawingThreadsComputeTwoEyesOfOneCamera)
{
    tt_segment *s = open("/threads");
    TC_Roll_Camera(0);
    tt_camera *c = camera_of(s);
    std::atomic<int> wrong{0};
    auto eye = [&](float angle) {
        for (int i = 0; i < 2000; ++i) {
            // Zeroed for each round, so a copy that did not arrive would show as a missing shear
            // in the eye at -2.
            tt_matrix projection{};
            copy_camera_matrices(angle, c, nullptr, &projection, nullptr);
            // The shear must be there exactly when the angle is not zero, so a matrix of the wrong
            // eye is noticed in either thread.
            if ((projection.elements[8] != 0.0f) != (angle != 0.0f))
                ++wrong;
        }
    };
    std::thread left(eye, -2.0f), right(eye, 0.0f);
    left.join();
    right.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The plain Show calls read the open segment's own camera and leave the 9s alone when there is
// none; the Net calls go on to the segments above. The volume from 0 to 2 puts the eye at x = 1
// and z = -2.5 * 2 = -5.
TEST_F(CameraTest, NetCameraComesFromTheNearestSegmentAbove)
{
    open("/up");
    TC_Set_Camera_By_Volume("stretched", 0, 2, 0, 2);
    TC_Open_Segment("down");
    float x = 9, y = 9, z = 9;
    TC_Show_Camera_Position(&x, &y, &z);
    EXPECT_EQ(x, 9.0f);  // no local camera
    TC_Show_Net_Camera_Position(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(z, -5.0f);
    float w = 0, h = 0;
    TC_Show_Net_Camera_Field(&w, &h);
    EXPECT_EQ(w, 2.0f);
    char text[64] = {};
    TC_Show_Net_Camera_Projection(text);
    EXPECT_STREQ(text, "stretched");
}

TEST_F(CameraTest, AutomaticNearLimitRecheck)
{
    tt_segment *s = open("/auto");
    TC_Roll_Camera(0);
    // A negative limit asks for an automatic one, which depends on what is drawn and so has to be
    // re-checked when the volume changes. A positive one is fixed.
    TC_Set_Camera_Near_Limit(-0.5);
    // The line gives the segment a volume at z = 0, which is depth 5 from the eye at z = -5. The
    // check compares this with the former volume passed to it.
    const float points[6] = {0, 0, 0, 1, 0, 0};
    TC_Insert_Polyline(2, points);
    ASSERT_NE(s->bounds, nullptr);
    const uint32_t mark = MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION;

    // The volume was nearer the eye (depth 1 to 2) and moved away: marked.
    tt_bounding nearer{};
    nearer.form = BOUNDING_CUBOID;
    nearer.cuboid = {{0, 0, -4}, {1, 1, -3}};
    // Inserting the line left marks of its own; they are cleared before each check, so that what
    // is found afterwards comes from the check.
    clear_change_flags(_TOLVAR->root);
    check_auto_near_limit(s, &nearer);
    EXPECT_EQ(s->header.change_flags & mark, mark);

    // It was farther (depth 15 to 25) and came nearer: not marked.
    tt_bounding farther = nearer;
    farther.cuboid = {{0, 0, 10}, {1, 1, 20}};
    clear_change_flags(_TOLVAR->root);
    check_auto_near_limit(s, &farther);
    EXPECT_EQ(s->header.change_flags & CHANGED_RENDITION, 0u);

    // A fixed near limit is not re-checked.
    TC_Set_Camera_Near_Limit(0.5);
    clear_change_flags(_TOLVAR->root);
    // The same former volume that led to marks above, so the fixed limit alone makes the
    // difference.
    check_auto_near_limit(s, &nearer);
    EXPECT_EQ(s->header.change_flags & CHANGED_RENDITION, 0u);
}

} // namespace
