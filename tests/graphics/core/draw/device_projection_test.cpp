// Tests of the window-to-device mapping of a draw context: the scale and
// centre of window_pixel_scale (aspect correction, stretching, handedness,
// depth units), loading a matrix into a context and reading it back, and
// the camera-to-device matrix.
#include <gtest/gtest.h>

#include "attributes/cameras.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "update/device_projection.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

class DeviceProjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Device_Projection_Test");
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        context_ = new_display_rendition(display_);
        context_ = modify_transform_rendition(context_);
        context_ = modify_extent_rendition(context_);
        tt_transform_rendition *t = context_->transform;
        const float screen[4] = {-1, 1, -1, 1};
        std::copy(screen, screen + 4, t->screen_range);
        t->near_limit = 1.0f;
        const int32_t pixels[4] = {0, 639, 0, 479};
        std::copy(pixels, pixels + 4, context_->extent->pixel_extents);
        context_->extent->pixel_aspect = 0.75f;
    }

    void TearDown() override
    {
        free_net_rendition(context_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }

    /* Gives the context a camera of the projection and aspect (a counted
     * object the transform part holds). */
    tt_camera *use_camera(int32_t projection, float aspect)
    {
        tt_camera *camera = new_camera_record(nullptr);
        init_object_header(&camera->header, TYPE_CAMERA, nullptr);
        camera->projection = projection;
        camera->field_height = camera->field_width * aspect;
        camera->aspect = aspect;
        if (context_->transform->camera)
            release_reference(&context_->transform->camera->header);
        context_->transform->camera = camera;
        return camera;
    }

    void scale_of(float *scale, float *centre) const { window_pixel_scale(context_, scale, centre); }

    tt_display *display_ = nullptr;
    tt_net_rendition *context_ = nullptr;
};

/* A 640 by 480 window with pixels 0.75 as wide as high: the screen range
 * spans 319.5 by 239.5 pixels per unit; g = 2 x 0.75 / 2 = 0.75. */
TEST_F(DeviceProjectionTest, TheScaleKeepsOneUnitEquallyLongOnBothAxesUnlessStretched)
{
    struct Case {
        const char *name;
        int32_t projection;
        float aspect;
        double x, y;
    } const cases[] = {
        // k = 1 >= g: x shrinks to 0.75 x 319.5.
        {"orthographic, aspect 1", PROJECTION_ORTHOGRAPHIC, 1.0f, 239.625, 239.5},
        // k = 0.5 < g: y shrinks to 0.5 x 239.5 / 0.75.
        {"aspect 0.5", PROJECTION_ORTHOGRAPHIC, 0.5f, 319.5, 239.5 * 0.5 / 0.75},
        {"perspective, aspect 0.5", PROJECTION_PERSPECTIVE, 0.5f, 319.5, 239.5 * 0.5 / 0.75},
        {"stretched", PROJECTION_STRETCHED, 1.0f, 319.5, 239.5},
    };
    for (const Case &c : cases) {
        use_camera(c.projection, c.aspect);
        float scale[3], centre[3];
        scale_of(scale, centre);
        EXPECT_FLOAT_EQ(scale[0], static_cast<float>(c.x)) << c.name;
        EXPECT_FLOAT_EQ(scale[1], static_cast<float>(c.y)) << c.name;
        EXPECT_FLOAT_EQ(centre[0], 319.5f) << c.name;
        EXPECT_FLOAT_EQ(centre[1], 239.5f) << c.name;
    }
}

TEST_F(DeviceProjectionTest, ARightHandedTransformMirrorsXOnly)
{
    use_camera(PROJECTION_ORTHOGRAPHIC, 1.0f);
    float left[3], left_centre[3];
    scale_of(left, left_centre);
    EXPECT_GT(left[0], 0.0f);

    context_->transform->flags |= TRANSFORM_RIGHT_HANDED;
    float right[3], right_centre[3];
    scale_of(right, right_centre);
    EXPECT_FLOAT_EQ(right[0], -239.625f);
    EXPECT_FLOAT_EQ(right[1], left[1]);
    EXPECT_FLOAT_EQ(right[2], left[2]);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(right_centre[k], left_centre[k]) << k;
}

TEST_F(DeviceProjectionTest, DepthMapsIntoTheDepthScaleOrTheDefaultUnits)
{
    tt_transform_rendition *t = context_->transform;
    float scale[3], centre[3];

    // Orthographic, near limit 1, range 0..1: half the units around the middle.
    use_camera(PROJECTION_ORTHOGRAPHIC, 1.0f);
    t->depth_scale = 0.0f;
    t->depth_adjustment = 0;
    scale_of(scale, centre);
    EXPECT_FLOAT_EQ(scale[2], 32767.5f);
    EXPECT_FLOAT_EQ(centre[2], 32767.5f);

    // Another depth mode leaves a zero scale at zero.
    t->depth_adjustment = -1;
    scale_of(scale, centre);
    EXPECT_FLOAT_EQ(scale[2], 0.0f);
    EXPECT_FLOAT_EQ(centre[2], 0.0f);

    // Perspective: the near limit scales the whole range and lifts it by
    // 1 - h. Scale 1000, range 0.25..0.75, h = 0.01: u = 500.
    use_camera(PROJECTION_PERSPECTIVE, 1.0f);
    t->depth_adjustment = 0;
    t->depth_scale = 1000.0f;
    t->depth_range[0] = 0.25f;
    t->depth_range[1] = 0.75f;
    t->near_limit = 0.01f;
    scale_of(scale, centre);
    EXPECT_FLOAT_EQ(scale[2], 5.0f);
    EXPECT_FLOAT_EQ(centre[2], 250.0f + 500.0f * 0.99f);
}

/* A matrix with a rotation, a scale and a translation. */
tt_matrix sample_matrix()
{
    tt_matrix m{};
    m.reference_count = 1;
    TC_Compute_Rotation_Matrix(30, 10, 45, m.elements);
    for (int k = 0; k < 3; ++k)
        m.elements[k] *= 2.0f;
    m.elements[12] = 0.25f;
    m.elements[13] = -0.5f;
    m.elements[14] = 0.125f;
    m.flags = MATRIX_ROTATION | MATRIX_SCALE | MATRIX_TRANSLATION | MATRIX_LEAVES_PLANE;
    return m;
}

TEST_F(DeviceProjectionTest, LoadingThenExtractingInDeviceModeGivesTheMatrixBack)
{
    use_camera(PROJECTION_PERSPECTIVE, 1.0f);
    tt_transform_rendition *t = context_->transform;
    t->depth_scale = 65535.0f;
    t->near_limit = 0.01f;
    t->flags |= TRANSFORM_DEVICE_MODE | TRANSFORM_DEVICE_MATRIX_BUILT;
    tt_matrix *shared = t->complete;
    uint32_t const shared_count = static_cast<uint32_t>(shared->reference_count);

    const tt_matrix m = sample_matrix();
    load_rendition_matrix(context_, &m);
    // The identity record the new root shares among its four slots stays
    // untouched; the part has its own record now.
    ASSERT_NE(t->complete, shared);
    EXPECT_EQ(static_cast<uint32_t>(shared->reference_count), shared_count - 1);
    EXPECT_EQ(t->complete->reference_count, 1);
    EXPECT_EQ(t->flags & TRANSFORM_DEVICE_MATRIX_BUILT, 0u);
    EXPECT_EQ(t->complete->inverse_state & MATRIX_INVERSE_VALID, 0);

    // The loaded matrix carries the window mapping: the origin goes to
    // the translation scaled and offset into pixels.
    float scale[3], centre[3];
    window_pixel_scale(context_, scale, centre);
    EXPECT_NEAR(t->complete->elements[12], 0.25f * scale[0] + centre[0], 1e-3);
    EXPECT_NEAR(t->complete->elements[13], -0.5f * scale[1] + centre[1], 1e-3);

    tt_matrix out{};
    out.reference_count = 7;
    extract_rendition_matrix(context_, &out);
    EXPECT_EQ(out.reference_count, 7);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out.elements[i], m.elements[i], 1e-4) << i;
}

TEST_F(DeviceProjectionTest, OutsideDeviceModeTheMatrixIsCopiedAsItIs)
{
    const tt_matrix m = sample_matrix();
    load_rendition_matrix(context_, &m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(context_->transform->complete->elements[i], m.elements[i]) << i;
    EXPECT_EQ(context_->transform->complete->flags, m.flags);

    tt_matrix out{};
    extract_rendition_matrix(context_, &out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out.elements[i], m.elements[i]) << i;
}

TEST_F(DeviceProjectionTest, ExtractingWithAZeroScaleGivesTheIdentity)
{
    use_camera(PROJECTION_ORTHOGRAPHIC, 1.0f);
    context_->transform->flags |= TRANSFORM_DEVICE_MODE;
    const tt_matrix m = sample_matrix();
    load_rendition_matrix(context_, &m);
    const int32_t flat[4] = {5, 5, 0, 479};  // no width: scale x is 0
    std::copy(flat, flat + 4, context_->extent->pixel_extents);
    tt_matrix out = m;
    extract_rendition_matrix(context_, &out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out.elements[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(DeviceProjectionTest, TheCameraToDeviceMatrixTakesWorldSpaceToPixels)
{
    // A camera moved sideways and looking at its own target: the target
    // must land in the middle of the window, whatever the camera position.
    tt_camera *camera = use_camera(PROJECTION_ORTHOGRAPHIC, 1.0f);
    const float target[3] = {3, 0, 0};
    for (int k = 0; k < 3; ++k) {
        camera->target[k] = target[k];
        camera->position[k] = target[k] + (k == 2 ? -5.0f : 0.0f);
    }
    context_->transform->depth_scale = 1.0f;
    ASSERT_NE(build_device_projection_matrix(&context_), 0);
    const tt_matrix *device = device_projection_matrix(context_);
    ASSERT_NE(device, nullptr);
    float scale[3], centre[3];
    window_pixel_scale(context_, scale, centre);
    float mapped[3];
    transform_points(1, target, device->elements, mapped);
    EXPECT_NEAR(mapped[0], centre[0], 1e-3);
    EXPECT_NEAR(mapped[1], centre[1], 1e-3);
}

} // namespace
