/*
 * Tests of the draw-side services of a context: the plane of a point loop,
 * colour-cube pixels of the context's display, the plane and facing of
 * planar items (lights without a point loop give no plane), and the
 * classification of face planes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/containers.h"
#include "draw/draw_services.h"
#include "draw/pixel_values.h"
#include "geometry/lights.h"
#include "math/compute_matrix.h"
#include "runtime/object.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "draw_context_fixture.h"

namespace {

using DrawServicesTest = DrawContextTest;

TEST(PolygonPlane, NewellsPlaneOfATriangleAndOfCollinearPoints)
{
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float plane[4] = {9, 9, 9, 9};
    ASSERT_TRUE(polygon_plane(triangle, plane, 3));
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], 0.0f);
    const float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    std::fill(plane, plane + 4, 9.0f);
    EXPECT_FALSE(polygon_plane(line, plane, 3));
    for (float v : plane)
        EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(polygon_plane(triangle, plane, 2));
}

TEST_F(DrawServicesTest, RgbToPixelReadsTheDisplaysCube)
{
    tt_window_geometry &g = display_->geometry;
    g.cube_sizes[0] = g.cube_sizes[1] = g.cube_sizes[2] = 5;
    g.cube_strides[0] = 25;
    g.cube_strides[1] = 5;
    g.cube_strides[2] = 1;
    g.cube_start = 10;
    uint32_t pixels[DITHER_PIXEL_LIMIT];
    int32_t patterns[DITHER_PIXEL_LIMIT];
    const uint8_t black[3] = {0, 0, 0};
    ASSERT_EQ(rgb_to_pixel(black, context_, pixels, patterns), 1);
    EXPECT_EQ(pixels[0], 10u);
    // Half way into a cell dithers; threshold quantization does not.
    const uint8_t reddish[3] = {96, 0, 0};
    EXPECT_EQ(rgb_to_pixel(reddish, context_, pixels, patterns), 2);
    context_ = modify_options_rendition(context_);
    context_->options->quantization = 1;
    ASSERT_EQ(rgb_to_pixel(reddish, context_, pixels, patterns), 1);
    EXPECT_EQ(pixels[0], 10u + ((96 * 5) >> 8) * 25u);
}

TEST_F(DrawServicesTest, OnlyAnAreaLightHasAPlane)
{
    TC_Open_Segment("/scene");
    const float square[12] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    TC_Key area = TC_KInsert_Area_Light(4, square, "");
    TC_Key distant = TC_KInsert_Distant_Light(0, 0, 1);
    TC_Close_Segment();
    ASSERT_NE(area, -1);
    ASSERT_NE(distant, -1);

    float plane[4] = {9, 9, 9, 9};
    geometry_plane(context_, find_internal_key_object(area), plane);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -1.0f);

    // A distant light carrying stray point fields (a record reused for
    // another kind, or any light but an area light) has no loop to read.
    auto *light = reinterpret_cast<tt_light *>(find_internal_key_object(distant));
    float stray[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    light->points = stray;
    light->point_count = 3;
    std::fill(plane, plane + 4, 9.0f);
    geometry_plane(context_, &light->geometry.header, plane);
    for (float v : plane)
        EXPECT_EQ(v, 0.0f);
    light->points = nullptr;
    light->point_count = 0;
}

TEST_F(DrawServicesTest, PlanesAreCarriedByTheContextsMatrixAndScaledByTheirLargestTerm)
{
    TC_Open_Segment("/scene");
    const float points[9] = {0, 0, 2, 4, 0, 2, 0, 4, 2};
    TC_Key key = TC_KInsert_Polygon(3, points);
    TC_Close_Segment();
    ASSERT_NE(key, -1);
    tt_object_header *polygon = find_internal_key_object(key);
    float plane[4];
    geometry_plane(context_, polygon, plane);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -2.0f);
    // The viewer looks along +z at a plane facing +z.
    EXPECT_GT(planar_item_facing(context_, polygon), 0.0f);

    // Through a matrix that mirrors z the plane turns round.
    context_ = modify_transform_rendition(context_);
    auto *mirror = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    identity_matrix_record(mirror);
    mirror->reference_count = 1;
    mirror->elements[10] = -1.0f;
    mirror->flags = MATRIX_SCALE;
    release_matrix_record(context_->transform->complete);
    context_->transform->complete = mirror;
    geometry_plane(context_, polygon, plane);
    EXPECT_EQ(plane[2], -1.0f);
    EXPECT_EQ(plane[3], -2.0f);

    // Items without a plane of their own leave the output alone.
    TC_Open_Segment("/scene");
    TC_Key marker = TC_KInsert_Marker(1, 2, 3);
    TC_Close_Segment();
    float untouched[4] = {7, 7, 7, 7};
    geometry_plane(context_, find_internal_key_object(marker), untouched);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(planar_item_facing(context_, find_internal_key_object(marker)), 0.0f);
}

TEST_F(DrawServicesTest, ClassifyingFivePlanesGivesTheSingleAnswers)
{
    const float planes[5 * 4] = {0, 0, 1, 0, 0, 0, -1, 0, 1, 0, 1e-7f, 0, 0.3f, -0.2f, -0.5f, 1, 0, 1, 0, 0};
    for (bool vector_unit : {false, true}) {
        uint32_t const saved = _TOLVAR->processor_features;
        if (vector_unit)
            _TOLVAR->processor_features |= PROCESSOR_SSE;
        else
            _TOLVAR->processor_features &= ~PROCESSOR_SSE;
        for (bool use_transform : {false, true}) {
            int32_t together[5];
            classify_face_planes(context_, 5, planes, use_transform, together);
            for (int i = 0; i < 5; ++i) {
                int32_t alone = 9;
                classify_face_planes(context_, 1, planes + 4 * i, use_transform, &alone);
                EXPECT_EQ(together[i], alone) << "plane " << i;
                // With the identity the eye row is (0, 0, 1, 0): the sign of c.
                EXPECT_EQ(alone, planes[4 * i + 2] < 0.0f ? -1 : 0) << "plane " << i;
            }
        }
        _TOLVAR->processor_features = saved;
    }
}

} // namespace
