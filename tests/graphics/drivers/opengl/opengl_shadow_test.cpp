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
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "update/net_rendition.h"
#include "attributes/material.h"
#include "draw/simple_shadows.h"
#include "opengl_image_fixture.h"
#include "update/cache_release.h"

namespace {

using gltest::OpenGLImageTest;

/* The grey level (the green byte) of device pixel (x, y), y upwards. */
int32_t level(const gltest::image_display &d, int32_t x, int32_t y) { return (d.pixel(x, y) >> 8) & 0xFF; }

/* How the scene differs from the plain one. */
struct scene_setting {
    const float *move = nullptr;         // the cube's own translation
    const char *options = nullptr;       // rendering options of the scene's segment
    const char *ground = "a ground";     // the ground's name: the walk takes subsegments by name
    const char *depth = "depth range=(0.99, 1.0)";  // the ground's depth range
    bool watch_quad = false;             // record the shadow quad's drawing (g_quads)
};

/* What the display's strip action was given for a shadow quad (a set of
 * one strip of four with texture parameters of width 3). */
struct quad_call {
    int32_t in_effect, style, depth_writes_off;
    uint32_t passes[2], data_flags, strip_flags, texture_options;
    float depth_range[2], opacity;
};
std::vector<quad_call> g_quads;
void (*g_strip_action)(tt_net_rendition *, tt_tristrip *) = nullptr;

void watch_strips(tt_net_rendition *r, tt_tristrip *set)
{
    if (set && set->vertex_count == 4 && set->parameter_width == 3 && r->face && r->face->front) {
        const tt_material &m = r->face->front->material;
        const tt_texture *texture = m.diffuse_textures ? m.diffuse_textures->definition : nullptr;
        g_quads.push_back({r->effects->transparency_deferred, r->effects->transparency_style,
                           r->transform->depth_writes_off, {r->flags->words[0], r->flags->words[1]},
                           set->data_flags, set->strip_flags, texture ? texture->options : 0u,
                           {r->transform->depth_range[0], r->transform->depth_range[1]}, m.opacity});
    }
    if (g_strip_action)
        g_strip_action(r, set);
}

class OpenGLShadowTest : public OpenGLImageTest {
protected:
    /* A 256 x 256 display drawing a white ground (x, z in -4 .. 4 at
     * y = 0, drawn at the far end of the depth range so that the shadow
     * quad, which lies in the far tenth of the range, is in front of it;
     * named so that it is walked before the cube: the quad writes no
     * depth, so it only shows over what was drawn before it) and a red
     * cube (x, z in -1 .. 1, y in 2 .. 4) with `shadow` as its "simple
     * shadow" option, seen orthographically from above and in front. */
    gltest::image_display &scene(const char *shadow, const scene_setting &how = scene_setting{})
    {
        gltest::image_display &d = open(256, 256);
        if (how.watch_quad && d.display) {
            g_quads.clear();
            g_strip_action = d.display->own_actions.draw_3d_tristrip;
            d.display->own_actions.draw_3d_tristrip = watch_strips;
        }
        TC_Open_Segment(d.segment.c_str());
        TC_Set_Camera_By_Volume("orthographic", -5.0, 5.0, -5.0, 5.0);
        const float position[3] = {0.0f, 10.0f, 10.0f}, target[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, -1.0f};
        TC_Set_Camera_Position(position[0], position[1], position[2]);
        TC_Set_Camera_Target(target[0], target[1], target[2]);
        TC_Set_Camera_Up_Vector(up[0], up[1], up[2]);
        TC_Set_Visibility("faces=on, edges=off, markers=off, lights=off");
        TC_Set_Heuristics("no backplane culling");
        if (how.options)
            TC_Set_Rendering_Options(how.options);
        TC_Open_Segment(how.ground);
        TC_Set_Color("faces=white");
        if (how.depth)
            TC_Set_Rendering_Options(how.depth);
        const float ground[12] = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
        TC_Insert_Polygon(4, ground);
        TC_Close_Segment();
        cube_ = TC_KOpen_Segment("cube");
        TC_Set_Color("faces=red");
        TC_Set_Rendering_Options(shadow);
        if (how.move)
            TC_Translate_Object(how.move[0], how.move[1], how.move[2]);
        const float points[24] = {-1, 2, -1, 1, 2, -1, 1, 4, -1, -1, 4, -1, -1, 2, 1, 1, 2, 1, 1, 4, 1, -1, 4, 1};
        const int32_t faces[30] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 2, 3, 7, 6, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
        TC_Insert_Shell(8, points, 30, faces);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Update_Display();
        return d;
    }

    /* The column through the picture's centre, bottom up: the darkest
     * ground level below the red cube and the number of rows strictly
     * between it and the white ground in front (the soft edge). */
    struct column_levels {
        int32_t far_level = 0, darkest = 255, darkest_row = -1, ramp = 0;
    };
    static column_levels read_column(const gltest::image_display &d)
    {
        column_levels c;
        const int32_t x = 128;
        std::vector<int32_t> column(256);
        for (int32_t y = 0; y < 256; ++y)
            column[y] = level(d, x, y);
        c.far_level = column[40];
        for (int32_t y = 40; y < 256 && d.pixel(x, y) != gltest::kRed; ++y)
            if (column[y] < c.darkest) {
                c.darkest = column[y];
                c.darkest_row = y;
            }
        for (int32_t y = 40; y < c.darkest_row; ++y)
            if (column[y] < c.far_level - 4 && column[y] > c.darkest + 4)
                ++c.ramp;
        return c;
    }

    /* The column of a soft shadow: the ground far from the cube white,
     * clearly darker under it, and a ramp of two rows or more between. */
    static void expect_soft_column(const column_levels &c)
    {
        EXPECT_GE(c.far_level, 250) << "the ground far from the cube";
        ASSERT_GE(c.darkest_row, 0);
        EXPECT_GE(c.far_level - c.darkest, 40) << "the shadow under the cube";
        EXPECT_GE(c.ramp, 2) << "a soft edge";
    }

    /* The soft shadow straight down (the view: y up the picture is -z on
     * the ground, x across, so the column through the centre crosses the
     * ground in front, the shadow's visible part below the cube's front
     * face, then the red cube), and away from the cube's footprint the
     * ground keeping its white: its left and right ends and its far
     * corners. */
    static void expect_soft_shadow(const gltest::image_display &d)
    {
        ASSERT_NO_FATAL_FAILURE(expect_soft_column(read_column(d)));
        for (const auto &[px, py] : std::vector<std::pair<int32_t, int32_t>>{{40, 128}, {216, 128}, {40, 60}, {216, 60}})
            EXPECT_GE(level(d, px, py), 250) << px << "," << py;
    }

    /* The simple-shadow record the update left on the cube's segment. */
    void find_shadow(const tt_simple_shadow *&shadow) const
    {
        shadow = nullptr;
        tt_segment *cube = as_segment(find_object_by_key_of_type(cube_, TYPE_SEGMENT, TYPE_SEGMENT));
        ASSERT_NE(cube, nullptr);
        auto *cache = static_cast<tt_driver_cache *>(cube->driver_cache);
        ASSERT_NE(cache, nullptr);
        shadow = cache->simple_shadow;
        ASSERT_NE(shadow, nullptr);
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
    const tt_simple_shadow *shadow = nullptr;
    ASSERT_NO_FATAL_FAILURE(find_shadow(shadow));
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

    ASSERT_NO_FATAL_FAILURE(expect_soft_shadow(d));
    // The record holds a blurred image and its texture.
    const tt_simple_shadow *shadow = nullptr;
    ASSERT_NO_FATAL_FAILURE(find_shadow(shadow));
    EXPECT_EQ(shadow->covered, -1);
    EXPECT_NE(shadow->texture, nullptr);
}

/* A shadowed segment with a modelling matrix of its own: the shadow
 * image is drawn around the moved cube and the quad lies under it, the
 * segment's matrix counted once. */
TEST_F(OpenGLShadowTest, AMovedSegmentsShadowLiesUnderIt)
{
    const float move[3] = {1.5f, 0.0f, -1.0f};
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=256, blurring=1)", scene_setting{move});
    ASSERT_NE(d.display, nullptr);
    const tt_simple_shadow *shadow = nullptr;
    ASSERT_NO_FATAL_FAILURE(find_shadow(shadow));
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

/* The quad is drawn with transparency in effect and blending style of its
 * own: a scene whose transparency style is off still gets the soft edge
 * and not an opaque square. */
TEST_F(OpenGLShadowTest, TheQuadBlendsWhateverTheScenesTransparencyStyle)
{
    scene_setting how;
    how.options = "transparency=(style=off)";
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1)", how);
    ASSERT_NE(d.display, nullptr);
    d.save_png("opengl_simple_shadow_no_transparency");
    ASSERT_NO_FATAL_FAILURE(expect_soft_shadow(d));
}

/* The shadow's opacity scales its darkness: at 0.5 the middle of the
 * shadow is about half as far below the white ground as at 1. The quad is
 * drawn by the OpenGL driver in place (its set is not handed to the
 * software fallback that transparent materials take). */
TEST_F(OpenGLShadowTest, TheShadowsOpacityScalesItsDarkness)
{
    const column_levels full =
        read_column(scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1)"));
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1, opacity=0.5)");
    ASSERT_NE(d.display, nullptr);
    d.save_png("opengl_simple_shadow_half");
    const column_levels half = read_column(d);
    ASSERT_GE(full.darkest_row, 0);
    ASSERT_GE(half.darkest_row, 0);
    const int32_t full_depth = full.far_level - full.darkest, half_depth = half.far_level - half.darkest;
    EXPECT_GE(full_depth, 200);
    EXPECT_NEAR(half_depth, full_depth / 2, 12) << full_depth;
    EXPECT_GE(half.ramp, 2) << "a soft edge";
}

/* The quad goes to the strip action of the table in use once, drawn
 * with transparency in effect and the transparency pass in force, without
 * depth writes in the far tenth of the depth range, its material the
 * shadow's opacity over a texture marked transparent; its set is marked
 * drawn from the deferred list and kept from the sorted capture, so that
 * neither the driver's fallback nor the capture takes it. */
TEST_F(OpenGLShadowTest, TheQuadIsDrawnInPlaceWithItsOwnTransparency)
{
    scene_setting how;
    how.watch_quad = true;
    how.options = "transparency=(style=off)";
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1, opacity=0.75)", how);
    ASSERT_NE(d.display, nullptr);
    ASSERT_EQ(g_quads.size(), 1u);
    const quad_call &q = g_quads[0];
    EXPECT_EQ(q.in_effect, -1);
    EXPECT_EQ(q.style, 1);
    EXPECT_EQ(q.depth_writes_off, -1);
    EXPECT_NE(q.passes[0] & 0x20000u, 0u);
    EXPECT_NE(q.passes[1] & 0x20000u, 0u);
    EXPECT_NEAR(q.depth_range[0], 0.9f, 1e-6f);
    EXPECT_NEAR(q.depth_range[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(q.opacity, 0.75f);
    EXPECT_EQ(q.data_flags, 0x807840u);
    EXPECT_NE(q.strip_flags & STRIP_DRAWN_DEFERRED, 0u);
    EXPECT_NE(q.texture_options & TEXTURE_TRANSPARENT, 0u);
    g_strip_action = nullptr;
}

/* The soft shadow under the transparency algorithms that set transparent
 * items aside: sorted, and depth peeling. */
TEST_F(OpenGLShadowTest, TheShadowShowsUnderEveryTransparencyAlgorithm)
{
    for (const char *options : {"transparency=(hsr algorithm=z sort only)", "transparency=(hsr algorithm=depth peeling)"}) {
        scene_setting how;
        how.options = options;
        gltest::image_display &d =
            scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=32, blurring=1)", how);
        ASSERT_NE(d.display, nullptr);
        SCOPED_TRACE(options);
        ASSERT_NO_FATAL_FAILURE(expect_soft_column(read_column(d)));
    }
}

/* Moving the shadowed segment again moves its quad under it. */
TEST_F(OpenGLShadowTest, TheQuadFollowsTheSegmentWhenItMovesAgain)
{
    const float move[3] = {1.5f, 0.0f, -1.0f};
    gltest::image_display &d =
        scene("simple shadow=(on, plane=(0,1,0,0), light=(0,1,0), resolution=256, blurring=1)", scene_setting{move});
    ASSERT_NE(d.display, nullptr);
    TC_Open_Segment_By_Key(cube_);
    TC_Translate_Object(-2.0, 0.0, 0.5);
    TC_Close_Segment();
    TC_Update_Display();
    const tt_simple_shadow *shadow = nullptr;
    ASSERT_NO_FATAL_FAILURE(find_shadow(shadow));
    EXPECT_NE(shadow->generated, 0);
    EXPECT_EQ(shadow->placed, -1);
    EXPECT_NEAR(shadow->points[4][0], -0.5f, 1e-4f);
    EXPECT_NEAR(shadow->points[4][1], 0.0f, 1e-4f);
    EXPECT_NEAR(shadow->points[4][2], -0.5f, 1e-4f);
    for (int32_t corner = 0; corner < 4; ++corner)
        EXPECT_LT(std::abs(shadow->points[corner][0] - shadow->points[4][0]), 1.3f) << corner;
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
