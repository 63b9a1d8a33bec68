// Tests of the view folds: cameras (matrix, near limit, projection mode,
// light lists, sizes that follow the camera), modelling matrices and their
// attribute records, handedness, windows with their pixel extents,
// window frames and patterns, clip regions, drivers and driver options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "attributes/matrices.h"
#include "attributes/size_units.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "update/light_lists.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"
#include "update/view_folding.h"

namespace {

class ViewFoldingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        display_->geometry.pixel_aspect_ratio = 1.0f;
        rendition_ = new_display_rendition(display_);
        // A 640 by 480 window: the extents run along the pixel edges, the
        // pixel extents name the first and last pixel.
        rendition_ = modify_extent_rendition(rendition_);
        tt_extent_rendition *e = rendition_->extent;
        const float extents[4] = {0, 640, 0, 480};
        const int32_t pixels[4] = {0, 639, 0, 479};
        std::memcpy(e->extents, extents, sizeof extents);
        std::memcpy(e->pixel_extents, pixels, sizeof pixels);
        std::memcpy(e->visible_pixel_extents, pixels, sizeof pixels);
        e->pixel_aspect = 479.0f / 639.0f;
        // The screen range the root's rendering options give.
        const float screen[4] = {-1, 1, -1, 1};
        std::memcpy(rendition_->transform->screen_range, screen, sizeof screen);
    }

    void TearDown() override
    {
        free_net_rendition(rendition_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }

    /* The live attribute of `type` that `set` leaves on a fresh segment. */
    template <typename Set>
    tt_object_header *attribute(int type, Set set)
    {
        char path[32];
        std::snprintf(path, sizeof path, "/a%d", ++segments_);
        TC_Open_Segment(path);
        set();
        TC_Close_Segment();
        tt_segment *segment = find_one_segment(path);
        return segment ? find_live_attribute(segment->attributes, type) : nullptr;
    }

    /* Folds and takes the result. */
    template <typename Fold>
    void fold(Fold f)
    {
        tt_net_rendition *result = f(rendition_);
        if (result == rendition_)
            return;
        free_net_rendition(rendition_);
        rendition_ = result;
    }

    /* Whether folding onto a shared copy of the held rendition answers
     * that copy untouched (no part was made writable). */
    template <typename Fold>
    bool changes_nothing(Fold f)
    {
        tt_net_rendition *held = clone_net_rendition(rendition_);
        tt_net_rendition *result = f(held);
        bool const same = result == held;
        if (!same)
            free_net_rendition(result);
        free_net_rendition(held);
        return same;
    }

    /* Folds onto a clone of the held rendition, so that its parts are
     * shared while folding (as in the walk), and keeps the result. */
    template <typename Fold>
    tt_net_rendition *fold_shared(Fold f)
    {
        tt_net_rendition *held = clone_net_rendition(rendition_);
        tt_net_rendition *result = f(held);
        if (result != held)
            free_net_rendition(held);
        return result;
    }

    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    int segments_ = 0;
};

/* ---- windows ---- */

TEST_F(ViewFoldingTest, AWholeWindowReproducesItsParentExactly)
{
    tt_object_header *window = attribute(TYPE_WINDOW, [] { TC_Set_Window(-1, 1, -1, 1); });
    ASSERT_NE(window, nullptr);
    tt_extent_rendition const parent = *rendition_->extent;
    fold([&](tt_net_rendition *r) { return rendition_apply_window(r, window); });
    const tt_extent_rendition *e = rendition_->extent;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(e->extents[k], parent.extents[k]) << k;
        EXPECT_EQ(e->pixel_extents[k], parent.pixel_extents[k]) << k;
        EXPECT_EQ(e->visible_pixel_extents[k], parent.visible_pixel_extents[k]) << k;
    }
    EXPECT_EQ(e->flags & EXTENT_OUTSIDE_PARENT, 0u);
    EXPECT_TRUE(rendition_->flags->words[1] & RENDITION_WINDOW_SET);
}

TEST_F(ViewFoldingTest, ASubwindowMapsIntoItsParentAndRoundsItsPixelsInwards)
{
    struct Case {
        tt_window_region region;
        int32_t pixels[4];
        int32_t visible[4];
        bool outside;
    } const cases[] = {
        // The upper right quarter: extents 320..640 by 240..480.
        {{0, 1, 0, 1}, {320, 639, 240, 479}, {320, 639, 240, 479}, false},
        // Reaching out to the left: clipped to the parent when visible.
        {{-2, 0, -1, 1}, {-320, 319, 0, 479}, {0, 319, 0, 479}, true},
        // A left edge on 320.5 stays in pixel 320, a right edge on 639.0
        // leaves pixel 639: extents 320 + 320 x (1 / 640, 319 / 320).
        {{0.0015625f, 0.996875f, -1, 1}, {320, 638, 0, 479}, {320, 638, 0, 479}, false},
        // Narrower than a pixel: right is raised to left.
        {{0.5f, 0.501f, -1, 1}, {480, 480, 0, 479}, {480, 480, 0, 479}, false},
    };
    for (const Case &c : cases) {
        tt_net_rendition *r = fold_shared([&](tt_net_rendition *h) { return rendition_apply_window_region(h, c.region); });
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r->extent->pixel_extents[k], c.pixels[k]) << c.region.left << " " << k;
            EXPECT_EQ(r->extent->visible_pixel_extents[k], c.visible[k]) << c.region.left << " " << k;
        }
        EXPECT_EQ((r->extent->flags & EXTENT_OUTSIDE_PARENT) != 0, c.outside) << c.region.left;
        // The held rendition keeps its window.
        EXPECT_EQ(rendition_->extent->pixel_extents[0], 0);
        free_net_rendition(r);
    }
}

TEST_F(ViewFoldingTest, TheWindowAspectFollowsItsPixelsAndTheDisplaysPixelAspect)
{
    display_->geometry.pixel_aspect_ratio = 2.0f;
    fold([](tt_net_rendition *r) { return rendition_apply_window_region(r, {0, 1, 0, 1}); });
    // Pixels 320..639 by 240..479: (479 - 240) / (639 - 320) x 2.
    EXPECT_FLOAT_EQ(rendition_->extent->pixel_aspect, 239.0f / 319.0f * 2.0f);
}

TEST_F(ViewFoldingTest, AnUnframedWindowKeepsOffItsFramedParentsFrame)
{
    rendition_->extent->flags = EXTENT_FRAMED;
    const int32_t frame[4] = {2, 3, 4, 5};
    std::memcpy(rendition_->extent->frame_widths, frame, sizeof frame);
    fold([](tt_net_rendition *r) { return rendition_apply_window_region(r, WHOLE_WINDOW_REGION); });
    const tt_extent_rendition *e = rendition_->extent;
    EXPECT_EQ(e->pixel_extents[0], 2);
    EXPECT_EQ(e->pixel_extents[1], 639 - 3);
    EXPECT_EQ(e->pixel_extents[2], 4);
    EXPECT_EQ(e->pixel_extents[3], 479 - 5);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(e->frame_widths[k], 0) << k;
    EXPECT_EQ(e->flags & EXTENT_FRAMED, 0u);
}

TEST_F(ViewFoldingTest, WhileTheDisplayFoldsItsAncestorsOnlyTheExtentsFollowTheWindow)
{
    display_->ancestor_folding = -1;
    fold([](tt_net_rendition *r) { return rendition_apply_window_region(r, {0, 1, 0, 1}); });
    EXPECT_FLOAT_EQ(rendition_->extent->extents[0], 320.0f);
    EXPECT_EQ(rendition_->extent->pixel_extents[0], 0);
    EXPECT_EQ(rendition_->transform->flags & TRANSFORM_DEVICE_MODE, 0u);
}

TEST_F(ViewFoldingTest, AWindowUnderACameraPutsTheTransformInDeviceMode)
{
    tt_object_header *camera = attribute(TYPE_CAMERA, [] {
        const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "orthographic", 2, 2);
    });
    ASSERT_NE(camera, nullptr);
    rendition_->transform->depth_scale = 1.0f;
    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(camera)); });
    tt_matrix before{};
    extract_rendition_matrix(rendition_, &before);
    tt_object_header driver{};
    fold([&](tt_net_rendition *r) { return rendition_apply_driver(r, &driver); });
    EXPECT_TRUE(rendition_->transform->flags & TRANSFORM_DEVICE_MODE);
    // The target, at the origin, lands in the middle of the window.
    const float origin[3] = {0, 0, 0};
    float device[3];
    transform_points(1, origin, rendition_->transform->complete->elements, device);
    EXPECT_NEAR(device[0], 319.5f, 1e-3);
    EXPECT_NEAR(device[1], 239.5f, 1e-3);
    // Read back, the matrix is the one before the window.
    tt_matrix after{};
    extract_rendition_matrix(rendition_, &after);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(after.elements[i], before.elements[i], 1e-5) << i;
}

TEST_F(ViewFoldingTest, AWindowFrameSetsAndClearsTheFrameFlagOnce)
{
    tt_object_header *on = attribute(TYPE_WINDOW_FRAME, [] { TC_Set_Window_Frame("on"); });
    tt_object_header *off = attribute(TYPE_WINDOW_FRAME, [] { TC_Set_Window_Frame("off"); });
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_window_frame(r, off); }));
    tt_net_rendition *framed = fold_shared([&](tt_net_rendition *r) { return rendition_apply_window_frame(r, on); });
    EXPECT_TRUE(framed->window->frame_flags & WINDOW_DRAW_FRAME);
    EXPECT_FALSE(rendition_->window->frame_flags & WINDOW_DRAW_FRAME);
    EXPECT_EQ(rendition_apply_window_frame(framed, on), framed);
    free_net_rendition(framed);
}

TEST_F(ViewFoldingTest, BlendingTwiceKeepsThePreviousWindowPattern)
{
    tt_object_header *blend = attribute(TYPE_WINDOW_PATTERN, [] { TC_Set_Window_Pattern("blend"); });
    tt_object_header *clear = attribute(TYPE_WINDOW_PATTERN, [] { TC_Set_Window_Pattern("clear"); });
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(clear, nullptr);
    fold([&](tt_net_rendition *r) { return rendition_apply_window_pattern(r, clear); });
    EXPECT_EQ(rendition_->window->pattern, 17);
    EXPECT_EQ(rendition_->window->transparent, RENDITION_NO);

    fold([&](tt_net_rendition *r) { return rendition_apply_window_pattern(r, blend); });
    EXPECT_EQ(rendition_->window->pattern, 17);
    EXPECT_EQ(rendition_->window->transparent, RENDITION_YES);
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_window_pattern(r, blend); }));
    EXPECT_EQ(rendition_->window->pattern, 17);

    // Another pattern makes the window opaque again.
    tt_object_header *solid = attribute(TYPE_WINDOW_PATTERN, [] { TC_Set_Window_Pattern("solid"); });
    fold([&](tt_net_rendition *r) { return rendition_apply_window_pattern(r, solid); });
    EXPECT_EQ(rendition_->window->pattern, 0);
    EXPECT_EQ(rendition_->window->transparent, RENDITION_NO);
}

/* ---- clip regions ---- */

std::vector<float> circle_points(int32_t n)
{
    std::vector<float> points(3 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        double const a = 2.0 * M_PI * i / n;
        points[3 * i] = static_cast<float>(0.5 * std::cos(a));
        points[3 * i + 1] = static_cast<float>(0.5 * std::sin(a));
        points[3 * i + 2] = 0.0f;
    }
    return points;
}

TEST_F(ViewFoldingTest, AWindowSpaceClipRegionOfAnySizeMapsOntoThePixelExtents)
{
    for (int32_t n : {3, 32, 33, 40}) {
        std::vector<float> points = circle_points(n);
        tt_object_header *region = attribute(TYPE_CLIP_REGION, [&] {
            TC_Set_Polygonal_Clip_Region(n, points.data(), "window");
        });
        ASSERT_NE(region, nullptr);
        tt_net_rendition *r = fold_shared([&](tt_net_rendition *h) { return rendition_apply_clip_region(h, region); });
        const tt_draw_clip_region *made = r->transform->clip_region;
        ASSERT_NE(made, nullptr) << n;
        EXPECT_EQ(made->point_count, n);
        EXPECT_EQ(made->owner, region);
        EXPECT_FALSE(clip_region_in_world_space(made));
        float right = -1e9f;
        for (int32_t i = 0; i < n; ++i) {
            // Half-size 319.5 by 239.5 about (319.5, 239.5).
            EXPECT_NEAR(made->points[3 * i], 319.5 + 319.5 * points[3 * i], 1e-3) << n << " " << i;
            EXPECT_NEAR(made->points[3 * i + 1], 239.5 + 239.5 * points[3 * i + 1], 1e-3) << n << " " << i;
            right = std::max(right, made->points[3 * i]);
        }
        EXPECT_FLOAT_EQ(made->bounds[1], right);
        EXPECT_EQ(rendition_->transform->clip_region, nullptr);
        free_net_rendition(r);
    }
}

TEST_F(ViewFoldingTest, ClipRegionsChainTheInnermostFirst)
{
    std::vector<float> points = circle_points(4);
    tt_object_header *outer = attribute(TYPE_CLIP_REGION, [&] { TC_Set_Polygonal_Clip_Region(4, points.data(), ""); });
    tt_object_header *inner = attribute(TYPE_CLIP_REGION, [&] { TC_Set_Polygonal_Clip_Region(3, points.data(), ""); });
    fold([&](tt_net_rendition *r) { return rendition_apply_clip_region(r, outer); });
    tt_draw_clip_region *first = rendition_->transform->clip_region;
    tt_net_rendition *child = fold_shared([&](tt_net_rendition *r) { return rendition_apply_clip_region(r, inner); });
    ASSERT_NE(child->transform->clip_region, first);
    EXPECT_EQ(child->transform->clip_region->next, first);
    EXPECT_EQ(first->reference_count, 2u);
    free_net_rendition(child);
    EXPECT_EQ(first->reference_count, 1u);
}

TEST_F(ViewFoldingTest, AClipRegionWithoutPointsFoldsNothing)
{
    tt_object_header *empty = attribute(TYPE_CLIP_REGION, [] { TC_Set_Polygonal_Clip_Region(0, nullptr, ""); });
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_clip_region(r, empty); }));
    EXPECT_EQ(rendition_->transform->clip_region, nullptr);
}

TEST_F(ViewFoldingTest, AWorldSpaceClipRegionGoesThroughTheCamera)
{
    tt_object_header *camera = attribute(TYPE_CAMERA, [] {
        const float position[3] = {4, 0, -5}, target[3] = {4, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "stretched", 2, 2);
    });
    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(camera)); });
    // A triangle around the camera's target.
    const float points[9] = {4, 0, 0, 5, 0, 0, 4, 1, 0};
    tt_object_header *region = attribute(TYPE_CLIP_REGION, [&] { TC_Set_Polygonal_Clip_Region(3, points, "world"); });
    fold([&](tt_net_rendition *r) { return rendition_apply_clip_region(r, region); });
    const tt_draw_clip_region *made = rendition_->transform->clip_region;
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(clip_region_in_world_space(made));
    // Stretched over the whole window, field 2: one unit is half the window.
    EXPECT_NEAR(made->points[0], 319.5f, 1e-3);
    EXPECT_NEAR(made->points[1], 239.5f, 1e-3);
    EXPECT_NEAR(made->points[3], 639.0f, 1e-3);
    EXPECT_NEAR(made->points[7], 479.0f, 1e-3);
}

/* ---- handedness ---- */

TEST_F(ViewFoldingTest, LeftHandednessOnADefaultRenditionChangesNothing)
{
    tt_object_header *left = attribute(TYPE_HANDEDNESS, [] { TC_Set_Handedness("left"); });
    ASSERT_NE(left, nullptr);
    int32_t const serial = rendition_->transform->serial;
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_handedness(left, r); }));
    EXPECT_EQ(rendition_->transform->serial, serial);
    EXPECT_EQ(rendition_->transform->flags & TRANSFORM_RIGHT_HANDED, 0u);
}

TEST_F(ViewFoldingTest, RightHandednessMirrorsTheFirstWindowSpaceClipRegionOnACopy)
{
    const float points[9] = {-1, -1, 0, 0, 1, 0, 0.5f, -1, 0};
    tt_object_header *region = attribute(TYPE_CLIP_REGION, [&] { TC_Set_Polygonal_Clip_Region(3, points, ""); });
    tt_object_header *right = attribute(TYPE_HANDEDNESS, [] { TC_Set_Handedness("right"); });
    fold([&](tt_net_rendition *r) { return rendition_apply_clip_region(r, region); });
    const tt_draw_clip_region *original = rendition_->transform->clip_region;
    std::vector<float> before(original->points, original->points + 9);

    tt_net_rendition *mirrored = fold_shared([&](tt_net_rendition *r) { return rendition_apply_handedness(right, r); });
    EXPECT_TRUE(mirrored->transform->flags & TRANSFORM_RIGHT_HANDED);
    const tt_draw_clip_region *copy = mirrored->transform->clip_region;
    ASSERT_NE(copy, original);
    for (int i = 0; i < 3; ++i) {
        // x -> (0 + 639) - x; y kept.
        EXPECT_FLOAT_EQ(copy->points[3 * i], 639.0f - before[3 * i]) << i;
        EXPECT_FLOAT_EQ(copy->points[3 * i + 1], before[3 * i + 1]) << i;
        EXPECT_FLOAT_EQ(original->points[3 * i], before[3 * i]) << i;
    }
    // x from 0 to 479.25 mirrors to 159.75 .. 639.
    EXPECT_FLOAT_EQ(copy->bounds[0], 639.0f - original->bounds[1]);
    EXPECT_FLOAT_EQ(copy->bounds[1], 639.0f - original->bounds[0]);
    free_net_rendition(mirrored);
}

/* ---- modelling matrices ---- */

TEST_F(ViewFoldingTest, AnIdentityModellingMatrixChangesNothing)
{
    tt_matrix identity{};
    identity_matrix_record(&identity);
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_modelling_record(r, &identity); }));
}

TEST_F(ViewFoldingTest, AModellingMatrixAppliesBeforeTheMatricesInEffect)
{
    float m[16];
    TC_Compute_Translation_Matrix(1, 2, 5, m);
    tt_object_header *moved = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    TC_Compute_Scale_Matrix(2, 2, 2, m);
    tt_object_header *scaled = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    tt_matrix *shared = rendition_->transform->modelling;

    fold([&](tt_net_rendition *r) { return rendition_apply_modelling_matrix(r, moved); });
    fold([&](tt_net_rendition *r) { return rendition_apply_modelling_matrix(r, scaled); });
    const tt_transform_rendition *t = rendition_->transform;
    EXPECT_NE(t->modelling, shared);
    EXPECT_TRUE(t->flags & TRANSFORM_MODELLING);
    EXPECT_TRUE(t->flags & TRANSFORM_OUT_OF_PLANE);
    // (1, 1, 1) scaled first, then moved: (3, 4, 7).
    const float p[3] = {1, 1, 1};
    float out[3];
    transform_points(1, p, t->modelling->elements, out);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], 4.0f);
    EXPECT_FLOAT_EQ(out[2], 7.0f);
    transform_points(1, p, t->complete->elements, out);
    EXPECT_FLOAT_EQ(out[2], 7.0f);
    // The identity the new root shared is untouched.
    EXPECT_EQ(shared->flags, 0);
}

/* The builder's marks for the matrix cases: whether the record is marked
 * out of the z = 0 plane and the owner gains contains-3D. */
TEST_F(ViewFoldingTest, ModellingMatrixRecordsMarkWhatLeavesThePlane)
{
    struct Case {
        const char *name;
        void (*make)(float *m);
        bool leaves;
    } const cases[] = {
        {"z translation", [](float *m) { TC_Compute_Translation_Matrix(0, 0, 5, m); }, true},
        {"z scale", [](float *m) { TC_Compute_Scale_Matrix(1, 1, 2, m); }, false},
        {"rotation about z", [](float *m) { TC_Compute_Rotation_Matrix(0, 0, 30, m); }, false},
        {"90 degrees about x", [](float *m) { TC_Compute_Rotation_Matrix(90, 0, 0, m); }, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        char top[16], path[32];
        std::snprintf(top, sizeof top, "/m%d", index);
        std::snprintf(path, sizeof path, "/m%d/child", index++);
        float m[16];
        c.make(m);
        TC_Open_Segment(path);
        TC_Set_Modelling_Matrix(m);
        TC_Close_Segment();
        tt_segment *segment = find_one_segment(path);
        tt_object_header *record = find_live_attribute(segment->attributes, TYPE_MODELLING_MATRIX);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ((record->flags & ATTRIBUTE_OUT_OF_PLANE) != 0, c.leaves) << c.name;
        EXPECT_EQ((segment->contains & CONTAINS_OUT_OF_PLANE) != 0, c.leaves) << c.name;
        EXPECT_EQ((find_one_segment(top)->contains & CONTAINS_OUT_OF_PLANE) != 0, c.leaves) << c.name;
        EXPECT_EQ(attribute_matrix(record)->reference_count, 1) << c.name;
        EXPECT_EQ(attribute_matrix(record)->inverse_state, 0) << c.name;
    }
}

TEST_F(ViewFoldingTest, AnEqualModellingMatrixStillReplacesTheRecord)
{
    float m[16];
    TC_Compute_Translation_Matrix(1, 0, 0, m);
    TC_Open_Segment("/same");
    TC_Set_Modelling_Matrix(m);
    tt_segment *segment = find_one_segment("/same");
    tt_object_header *first = find_live_attribute(segment->attributes, TYPE_MODELLING_MATRIX);
    uint32_t const key = first->internal_key;
    TC_Set_Modelling_Matrix(m);
    TC_Close_Segment();
    tt_object_header *second = find_live_attribute(segment->attributes, TYPE_MODELLING_MATRIX);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->internal_key, key);
}

/* ---- cameras ---- */

void set_camera(const float *position, const float *target, const char *projection)
{
    const float up[3] = {0, 1, 0};
    TC_Set_Camera(position, target, up, projection, 2, 2);
}

TEST_F(ViewFoldingTest, ACameraGivesTheTransformItsMatrixNearLimitAndProjectionMode)
{
    const float position[3] = {1, 2, -8}, target[3] = {1, 2, 0};
    tt_object_header *perspective =
        attribute(TYPE_CAMERA, [&] { set_camera(position, target, "perspective"); });
    tt_object_header *orthographic =
        attribute(TYPE_CAMERA, [&] { set_camera(position, target, "orthographic"); });
    auto *camera = reinterpret_cast<tt_camera *>(perspective);
    int32_t const count = perspective->reference_count;

    struct Case {
        tt_object_header *camera;
        int32_t old_mode, new_mode;
    } const cases[] = {
        {perspective, PROJECTION_MODE_AFFINE, PROJECTION_MODE_PERSPECTIVE},
        {perspective, PROJECTION_MODE_AFFINE_DEPTH, PROJECTION_MODE_PERSPECTIVE_DEPTH},
        {orthographic, PROJECTION_MODE_PERSPECTIVE, PROJECTION_MODE_AFFINE},
        {orthographic, PROJECTION_MODE_PERSPECTIVE_DEPTH, PROJECTION_MODE_AFFINE_DEPTH},
        {orthographic, PROJECTION_MODE_IDENTITY, PROJECTION_MODE_IDENTITY},
        {perspective, PROJECTION_MODE_PLANAR, PROJECTION_MODE_PLANAR},
    };
    for (const Case &c : cases) {
        rendition_->transform->projection_mode = c.old_mode;
        tt_net_rendition *r = fold_shared([&](tt_net_rendition *h) {
            return rendition_apply_camera(h, reinterpret_cast<tt_camera *>(c.camera));
        });
        EXPECT_EQ(r->transform->projection_mode, c.new_mode) << c.old_mode;
        EXPECT_EQ(r->transform->camera, reinterpret_cast<tt_camera *>(c.camera));
        free_net_rendition(r);
    }

    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, camera); });
    const tt_transform_rendition *t = rendition_->transform;
    EXPECT_EQ(perspective->reference_count, count + 1);
    // The system's near limit is -0.01: its magnitude.
    EXPECT_FLOAT_EQ(t->near_limit, 0.01f);
    EXPECT_EQ(t->flags & TRANSFORM_MATRICES_CHANGED, 0u);
    // The target goes to the middle of the screen range, at depth 1.
    float out[4];
    const float p[3] = {1, 2, 0};
    transform_points(1, p, t->complete->elements, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
}

TEST_F(ViewFoldingTest, ACameraComesAfterTheModellingMatrix)
{
    float m[16];
    TC_Compute_Translation_Matrix(0.5, 0, 0, m);
    tt_object_header *moved = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0};
    tt_object_header *camera = attribute(TYPE_CAMERA, [&] { set_camera(position, target, "orthographic"); });
    fold([&](tt_net_rendition *r) { return rendition_apply_modelling_matrix(r, moved); });
    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(camera)); });
    // The origin moves to x 0.5, which a field 2 wide shows at 0.5.
    const float origin[3] = {0, 0, 0};
    float out[3];
    transform_points(1, origin, rendition_->transform->complete->elements, out);
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
}

TEST_F(ViewFoldingTest, ACameraOnItsOwnTargetChangesNothing)
{
    tt_camera *camera = new_camera_record(nullptr);
    init_object_header(&camera->header, TYPE_CAMERA, nullptr);
    for (int k = 0; k < 3; ++k)
        camera->position[k] = camera->target[k];
    camera->distance = 0.0f;
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_camera(r, camera); }));
    release_reference(&camera->header);
}

TEST_F(ViewFoldingTest, MovingTheCameraRebuildsSharedLightListsOnce)
{
    const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, side[3] = {-5, 0, 0};
    tt_object_header *front = attribute(TYPE_CAMERA, [&] { set_camera(position, target, "perspective"); });
    tt_object_header *aside = attribute(TYPE_CAMERA, [&] { set_camera(side, target, "perspective"); });
    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(front)); });

    // One distant light from +y, shared by the face and edge parts.
    rendition_ = modify_face_rendition(rendition_);
    rendition_ = modify_edge_rendition(rendition_);
    tt_light_list *list = new_light_list(display_);
    tt_light_entry light{};
    light.direction[1] = 1.0f;
    list->entries = copy_light_entry(&light);
    list->scale = 0.5f;
    rendition_->face->lights = list;
    rendition_->edge->lights = list;
    ++list->reference_count;

    tt_net_rendition *moved =
        fold_shared([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(aside)); });
    tt_light_list *made = moved->face->lights;
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, list);
    EXPECT_EQ(moved->edge->lights, made);
    EXPECT_EQ(made->reference_count, 2u);
    EXPECT_FLOAT_EQ(made->scale, 0.5f);
    ASSERT_NE(made->entries, nullptr);
    // The half vector follows the new view direction (1, 0, 0):
    // (0, 1, 0) - (1, 0, 0), normalised.
    EXPECT_NEAR(made->entries->half_vector[0], -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(made->entries->half_vector[1], std::sqrt(0.5), 1e-6);
    // The held rendition keeps its list.
    EXPECT_EQ(rendition_->face->lights, list);
    EXPECT_EQ(list->reference_count, 2u);
    free_net_rendition(moved);
}

TEST_F(ViewFoldingTest, SizesInObjectOrWorldUnitsForgetTheirPixelsUnderANewCamera)
{
    const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0};
    tt_object_header *camera = attribute(TYPE_CAMERA, [&] { set_camera(position, target, "perspective"); });
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->weight_units = SIZE_UNIT_WORLD;
    rendition_->line->pixel_weight = 4;
    rendition_ = modify_edge_rendition(rendition_);
    rendition_->edge->weight_units = SIZE_UNIT_PIXELS;
    rendition_->edge->pixel_weight = 3;
    rendition_ = modify_marker_rendition(rendition_);
    rendition_->marker->size_units = SIZE_UNIT_OBJECT;
    rendition_->marker->half_width = rendition_->marker->half_height = 6.0f;
    rendition_ = modify_text_rendition(rendition_);
    rendition_->text->size_units = SIZE_UNIT_OBJECT;
    int32_t const text_serial = rendition_->text->serial;

    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(camera)); });
    EXPECT_EQ(rendition_->line->pixel_weight, -1);
    EXPECT_EQ(rendition_->edge->pixel_weight, 3);
    EXPECT_FLOAT_EQ(rendition_->marker->half_width, -1.0f);
    EXPECT_FLOAT_EQ(rendition_->marker->half_height, -1.0f);
    EXPECT_NE(rendition_->text->serial, text_serial);
}

TEST_F(ViewFoldingTest, APercentageCutToleranceFollowsTheCamerasField)
{
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->cut_tolerance_percent = RENDITION_YES;
    rendition_->effects->cut_tolerance = 0.1f;  // 10 percent
    const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    tt_object_header *camera = attribute(TYPE_CAMERA, [&] { TC_Set_Camera(position, target, up, "perspective", 4, 3); });
    fold([&](tt_net_rendition *r) { return rendition_apply_camera(r, reinterpret_cast<tt_camera *>(camera)); });
    EXPECT_FLOAT_EQ(rendition_->effects->cut_tolerance_world, 0.4f);
}

/* ---- drivers ---- */

TEST_F(ViewFoldingTest, DriverOptionsReachTheDisplayOnlyWhileItFoldsItsAncestors)
{
    init_display_options(&display_->options);
    TC_Create_Segment("/options");
    tt_segment *owner = find_one_segment("/options");
    auto *record = reinterpret_cast<tt_driver_options *>(
        new_object(sizeof(tt_driver_options), TYPE_DRIVER_OPTIONS, &owner->header));
    init_driver_options(record);
    ASSERT_TRUE(parse_driver_options_text("no border", record));
    link_object_at(&owner->attributes, &record->header);
    tt_object_header *options = &record->header;
    EXPECT_TRUE(changes_nothing([&](tt_net_rendition *r) { return rendition_apply_driver_options(r, options); }));
    EXPECT_NE(display_->options.border, 0);
    display_->ancestor_folding = -1;
    fold([&](tt_net_rendition *r) { return rendition_apply_driver_options(r, options); });
    EXPECT_EQ(display_->options.border, 0);
    free_display_options(&display_->options);
}

TEST_F(ViewFoldingTest, DriverOptionsThatForceGreyscaleResolveTheColoursAgain)
{
    // A direct-colour display with 256 levels; a red line, locked.
    init_display_options(&display_->options);
    display_->device.color_mode = 1;
    display_->device.intensity_levels = 256;
    for (int i = 0; i < 256; ++i)
        display_->device.intensity_table[i] = static_cast<uint8_t>(i);
    uint32_t const red = 0xffff0000u;  // blue 0, green 0, red 255, alpha 255
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->color = rendition_->line->color_saved = red;
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->locks[2 + 5] = 1;  // the line colour kind

    TC_Create_Segment("/grey");
    tt_segment *owner = find_one_segment("/grey");
    auto *record = reinterpret_cast<tt_driver_options *>(
        new_object(sizeof(tt_driver_options), TYPE_DRIVER_OPTIONS, &owner->header));
    init_driver_options(record);
    ASSERT_TRUE(parse_driver_options_text("force grayscale", record));
    link_object_at(&owner->attributes, &record->header);

    display_->ancestor_folding = -1;
    fold([&](tt_net_rendition *r) { return rendition_apply_driver_options(r, &record->header); });
    EXPECT_NE(display_->options.force_gray_scale, 0);
    uint32_t const grey = rendition_->line->color;
    EXPECT_NE(grey, red);
    EXPECT_EQ(grey & 0xff, (grey >> 8) & 0xff);
    EXPECT_EQ(grey & 0xff, (grey >> 16) & 0xff);
    free_display_options(&display_->options);
}

} // namespace
