// Simple shadows drawn through the OpenGL driver: a cube above a white
// ground with "simple shadow=on" and the light straight down, drawn into a
// 256 x 256 image display. The shadow image comes from the display's
// private OpenGL image display; the quad is drawn after the cube's subtree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "attributes/textures.h"
#include "database/segments.h"
#include "draw/simple_shadows.h"
#include "opengl_image_fixture.h"
#include "update/cache_release.h"

namespace {

using gltest::OpenGLImageTest;

/* The grey level (the green byte) of device pixel (x, y), y upwards. */
int32_t level(const gltest::image_display &d, int32_t x, int32_t y) { return (d.pixel(x, y) >> 8) & 0xFF; }

class OpenGLShadowTest : public OpenGLImageTest {
protected:
    /* A 256 x 256 display drawing a white ground (x, z in -4 .. 4 at
     * y = 0, drawn at the far end of the depth range so that the shadow
     * quad lies in front of it, and named so that it is walked before the
     * cube: the quad writes no depth, so it only shows over what was drawn
     * before it) and a red cube (x, z in -1 .. 1, y in 2 .. 4)
     * with `shadow` as its "simple shadow" option, seen orthographically
     * from above and in front. The cube's segment is moved by `move` (its
     * own modelling matrix) when one is given. */
    gltest::image_display &scene(const char *shadow, const float *move = nullptr)
    {
        gltest::image_display &d = open(256, 256);
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Camera_By_Volume("orthographic", -5.0, 5.0, -5.0, 5.0);
        const float position[3] = {0.0f, 10.0f, 10.0f}, target[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, -1.0f};
        TC_Set_Camera_Position(position[0], position[1], position[2]);
        TC_Set_Camera_Target(target[0], target[1], target[2]);
        TC_Set_Camera_Up_Vector(up[0], up[1], up[2]);
        TC_Set_Visibility("faces=on, edges=off, markers=off, lights=off");
        TC_Set_Heuristics("no backplane culling");
        TC_Open_Segment("a ground");
        TC_Set_Color("faces=white");
        TC_Set_Rendering_Options("depth range=(0.99, 1.0)");
        const float ground[12] = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
        TC_Insert_Polygon(4, ground);
        TC_Close_Segment();
        cube_ = TC_KOpen_Segment("cube");
        TC_Set_Color("faces=red");
        TC_Set_Rendering_Options(shadow);
        if (move)
            TC_Translate_Object(move[0], move[1], move[2]);
        const float points[24] = {-1, 2, -1, 1, 2, -1, 1, 4, -1, -1, 4, -1, -1, 2, 1, 1, 2, 1, 1, 4, 1, -1, 4, 1};
        const int32_t faces[30] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 2, 3, 7, 6, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
        TC_Insert_Shell(8, points, 30, faces);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Update_Display();
        return d;
    }

    TC_Key cube_ = -1;
};

/* The shadow image is drawn by the display's private OpenGL display from
 * the light: the cube's 2 x 2 footprint at the window's pixel size fills a
 * 256 x 256 image, its middle covered, its 2-pixel margin transparent, and
 * the record holds the texture made from it. */
TEST_F(OpenGLShadowTest, TheShadowImageIsDrawnFromTheLight)
{
    gltest::image_display &d = scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=256, blurring=1)");
    ASSERT_NE(d.display, nullptr);
    tt_segment *cube = as_segment(find_object_by_key_of_type(cube_, TYPE_SEGMENT, TYPE_SEGMENT));
    ASSERT_NE(cube, nullptr);
    auto *cache = static_cast<tt_driver_cache *>(cube->driver_cache);
    ASSERT_NE(cache, nullptr);
    const tt_simple_shadow *shadow = cache->simple_shadow;
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(shadow->generated, 0);
    EXPECT_EQ(shadow->covered, -1);
    ASSERT_NE(shadow->image, nullptr);
    ASSERT_NE(shadow->texture, nullptr);
    EXPECT_EQ(shadow->texture->image, shadow->image);
    const tt_image *image = shadow->image;
    ASSERT_EQ(image->width, 256);
    EXPECT_EQ(image->rows[128][4 * 128 + 3], 255) << "the middle of the footprint";
    EXPECT_EQ(image->rows[0][4 * 128 + 3], 0) << "the margin";
    EXPECT_EQ(image->rows[128][4 * 255 + 3], 0) << "the margin";
    // The quad lies on the plane y = 0, centred under the cube.
    EXPECT_NEAR(shadow->points[4][1], 0.0f, 1e-4f);
    EXPECT_NEAR(shadow->points[4][0], 0.0f, 1e-4f);
    EXPECT_NEAR(shadow->points[4][2], 0.0f, 1e-4f);
}

/* The ground under the cube, seen beyond its front face, is clearly darker
 * than the ground far from the cube; the edge between them is a ramp, and
 * no other part of the ground darkens. A 32-pixel shadow image makes its
 * blurred margin span several rows of the picture. */
TEST_F(OpenGLShadowTest, TheCubeCastsASoftShadowStraightDown)
{
    gltest::image_display &d = scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1)");
    ASSERT_NE(d.display, nullptr);
    d.save_png("opengl_simple_shadow");

    // The view: y up the picture is -z on the ground, x across. The ground
    // point (x, 0, z) lands at column 128 + x * 25.6 and row 128 -
    // (z * -0.707 ... ): read the column through the centre instead.
    const int32_t x = 128;
    // The column from the bottom: ground in front (white), the shadow's
    // visible part below the cube's front face, then the red cube.
    std::vector<int32_t> column(256);
    for (int32_t y = 0; y < 256; ++y)
        column[y] = level(d, x, y);
    // The ground far in front of the cube: white.
    const int32_t far_level = column[40];
    EXPECT_GE(far_level, 250) << "the ground far from the cube";
    // The darkest ground pixel below the cube (the cube is red: its green is 0).
    int32_t darkest = 255, darkest_row = -1;
    for (int32_t y = 40; y < 256 && d.pixel(x, y) != gltest::kRed; ++y)
        if (column[y] < darkest) {
            darkest = column[y];
            darkest_row = y;
        }
    ASSERT_GE(darkest_row, 0);
    EXPECT_GE(far_level - darkest, 40) << "the shadow under the cube";
    // The edge: levels strictly between the white ground and the darkest
    // shadow over at least two rows.
    int32_t ramp = 0;
    for (int32_t y = 40; y < darkest_row; ++y)
        if (column[y] < far_level - 4 && column[y] > darkest + 4)
            ++ramp;
    EXPECT_GE(ramp, 2) << "a soft edge";
    // Away from the cube's footprint the ground keeps its white: the left
    // and right ends of the ground, and its far corners.
    for (const auto &[px, py] : std::vector<std::pair<int32_t, int32_t>>{{40, 128}, {216, 128}, {40, 60}, {216, 60}})
        EXPECT_GE(level(d, px, py), 250) << px << "," << py;
    // The record holds a blurred image and its texture.
    tt_segment *cube = as_segment(find_object_by_key_of_type(cube_, TYPE_SEGMENT, TYPE_SEGMENT));
    ASSERT_NE(cube, nullptr);
    auto *cache = static_cast<tt_driver_cache *>(cube->driver_cache);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->simple_shadow, nullptr);
    EXPECT_EQ(cache->simple_shadow->covered, -1);
    EXPECT_NE(cache->simple_shadow->texture, nullptr);
}

/* A shadowed segment with a modelling matrix of its own: the shadow
 * image is drawn around the moved cube and the quad lies under it, the
 * segment's matrix counted once. */
TEST_F(OpenGLShadowTest, AMovedSegmentsShadowLiesUnderIt)
{
    const float move[3] = {1.5f, 0.0f, -1.0f};
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=256, blurring=1)", move);
    ASSERT_NE(d.display, nullptr);
    tt_segment *cube = as_segment(find_object_by_key_of_type(cube_, TYPE_SEGMENT, TYPE_SEGMENT));
    ASSERT_NE(cube, nullptr);
    auto *cache = static_cast<tt_driver_cache *>(cube->driver_cache);
    ASSERT_NE(cache, nullptr);
    const tt_simple_shadow *shadow = cache->simple_shadow;
    ASSERT_NE(shadow, nullptr);
    EXPECT_NEAR(shadow->points[4][0], move[0], 1e-4f);
    EXPECT_NEAR(shadow->points[4][1], 0.0f, 1e-4f);
    EXPECT_NEAR(shadow->points[4][2], move[2], 1e-4f);
    // The corners span the cube's 2 x 2 footprint around it, with the margin.
    float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
    for (int32_t corner = 0; corner < 4; ++corner)
        for (int32_t i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], shadow->points[corner][2 * i]);
            high[i] = std::max(high[i], shadow->points[corner][2 * i]);
        }
    EXPECT_LT(low[0], move[0] - 1.0f);
    EXPECT_GT(high[0], move[0] + 1.0f);
    EXPECT_LT(low[1], move[2] - 1.0f);
    EXPECT_GT(high[1], move[2] + 1.0f);
    EXPECT_LT(high[0] - low[0], 2.5f);
    // The image was drawn around the cube: its middle is covered.
    ASSERT_NE(shadow->image, nullptr);
    EXPECT_EQ(shadow->covered, -1);
    const int32_t half = shadow->image->width / 2;
    EXPECT_EQ(shadow->image->rows[half][4 * half + 3], 255) << "the middle of the footprint";
}

/* "off" leaves the ground white under the cube. */
TEST_F(OpenGLShadowTest, NoShadowWhenTheOptionIsOff)
{
    gltest::image_display &d = scene("simple shadow=off");
    ASSERT_NE(d.display, nullptr);
    for (int32_t y = 40; y < 256 && d.pixel(128, y) != gltest::kRed; ++y)
        EXPECT_GE(level(d, 128, y), 250) << y;
}

} // namespace
