// The OpenGL driver's textured device-coordinate triangles: the temporary
// strip set it hands to the table's strip drawer (seen by a capturing
// drawer), and triangles under more lights than the card has, which are
// lit in software and drawn rather than lost.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/geometry_records.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "opengl/opengl_dc_textured.h"
#include "opengl/opengl_options.h"
#include "attributes/driver_options.h"
#include "runtime/memory_pool.h"

namespace gltest {
namespace {

// The vectors hold copies, so a test can read them after the draw call has returned and its set is
// gone. Assigning captured_set{} between draws brings the call count back to zero, which lets a
// test expect exactly one call for each draw.
struct captured_set {
    int32_t calls = 0;
    std::vector<int32_t> lengths;
    std::vector<float> points;
    std::vector<float> colors;
    bool lights = false;
    uint16_t strip_flags = 0;
};
// The drawer slot takes a plain function with no argument for user data, so the destination
// travels through this pointer. It must be set before the first draw, because capture_tristrip
// dereferences it unchecked.
captured_set *g_captured = nullptr;

// Stands in for the table's strip drawer and draws nothing. It records both the set and the state
// of the rendition at the moment of the call, which is how the tests learn whether lights were
// still attached for GL.
void capture_tristrip(tt_net_rendition *rendition, tt_tristrip *set)
{
    captured_set &c = *g_captured;
    ++c.calls;
    c.lengths.assign(set->lengths, set->lengths + set->strip_count);
    c.points.assign(set->points, set->points + 3 * set->vertex_count);
    // Colours are optional in a set. Clearing first means an empty vector says that this call
    // brought none, not that an earlier call's colours were kept.
    c.colors.clear();
    if (set->colors)
        c.colors.assign(set->colors, set->colors + 3 * set->vertex_count);
    // True only if the whole chain exists and the list has at least one entry, so an empty light
    // list counts as no lights.
    c.lights = rendition->face && rendition->face->lights && rendition->face->lights->entries;
    c.strip_flags = set->strip_flags;
}

class OpenGLTexturedTrianglesTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        // The pointer refers to a local of the test body, which has already ended here, so it is
        // cleared before the base class takes the display down.
        g_captured = nullptr;
        OpenGLImageTest::TearDown();
    }

    // The window is 64 by 64, so the device points the tests use, which run from 5 to 50, all fall
    // inside it. Each test balances the begin() here with its own finish().
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        return d;
    }

    /* `count` white distant lights on the rendition's face part, lit in
     * software. */
    static void lights(image_display &d, int32_t count)
    {
        // The modify functions return the rendition to write to, so the result has to be stored
        // back before any part of it is changed.
        d.rendition = modify_face_rendition(d.rendition);
        tt_light_list *list = new_light_list(d.display);
        for (int32_t i = 0; i < count; ++i) {
            // The entry starts zeroed, so setting only direction[2] gives the direction (0, 0,
            // -1).
            auto *e = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
            e->kind = 0;
            e->color[0] = e->color[1] = e->color[2] = 1.0f;
            e->direction[2] = -1.0f;
            e->lit_kinds = 0xFFFFFFFFu;
            e->next = list->entries;
            list->entries = e;
        }
        // The old list is released and replaced, not extended. A second call in the same test
        // therefore leaves exactly `count` lights.
        release_light_list(d.rendition->face->lights);
        d.rendition->face->lights = list;
        // The part's contents have changed, so it gets a new serial; the transform part gets one
        // below for the same reason.
        d.rendition->face->serial = next_rendition_serial(d.display);
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->flags |= TRANSFORM_SOFTWARE_LIGHTING;
        d.rendition->transform->serial = next_rendition_serial(d.display);
    }
};

TEST_F(OpenGLTexturedTrianglesTest, StripsOfTheTemporarySet)
{
    image_display &d = start();
    captured_set captured;
    g_captured = &captured;
    d.display->own_actions.draw_3d_tristrip = capture_tristrip;
    // The first four points form the square as one strip; the last two are there only for the
    // six-point case.
    const tt_dc_point square[6] = {{10, 10, 0.5f}, {10, 50, 0.5f}, {50, 10, 0.5f},
                                   {50, 50, 0.5f}, {30, 5, 0.5f},  {40, 5, 0.5f}};
    // The sign of the count chooses the form: 4 is one strip of four vertices, while -6 is six
    // vertices taken three at a time, giving two strips of three.
    struct {
        int32_t count;
        std::vector<int32_t> lengths;
    } const cases[] = {{4, {4}}, {-6, {3, 3}}};
    for (const auto &c : cases) {
        captured = captured_set{};
        opengl_draw_dc_textured_polytriangle(d.rendition, c.count, square, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_EQ(captured.calls, 1) << c.count;
        EXPECT_EQ(captured.lengths, c.lengths) << c.count;
        EXPECT_EQ(captured.strip_flags, 0x1840);
    }
    // Both forms come to two triangles: a strip of 4 has 4 - 2, and -6 has 6 / 3.
    EXPECT_EQ(opengl_textured_dc_triangle_count(4), 2);
    EXPECT_EQ(opengl_textured_dc_triangle_count(-6), 2);
    EXPECT_EQ(d.gl->textured_dc, 0);

    // Four device points give four world points.
    captured = captured_set{};
    opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(captured.points.size(), 12u);
    d.finish();
}

TEST_F(OpenGLTexturedTrianglesTest, MoreLightsThanTheCardAreLitInSoftware)
{
    image_display &d = start();
    // The second half needs at least one light, since with none the captured list would be empty
    // and `lights` false.
    ASSERT_GT(d.gl->largest_light_count, 0);
    lights(d, d.gl->largest_light_count + 1);
    captured_set captured;
    g_captured = &captured;
    d.display->own_actions.draw_3d_tristrip = capture_tristrip;
    const tt_dc_point square[4] = {{10, 10, 0.5f}, {10, 50, 0.5f}, {50, 10, 0.5f}, {50, 50, 0.5f}};
    // Normals and colours come in with four floats per vertex, but the captured colours have
    // three, hence 12 values for four vertices and the step of 3 in the loop below.
    const float normals[16] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    const float colors[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    // Without normals the software colour is the vertex colour itself.
    opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, nullptr, colors, nullptr, 0, 0);
    ASSERT_EQ(captured.calls, 1);  // drawn, not dropped
    EXPECT_FALSE(captured.lights);  // GL lights nothing: the colours are lit already
    ASSERT_EQ(captured.colors.size(), 12u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_GT(captured.colors[3 * i], 0.0f) << i;
        EXPECT_FLOAT_EQ(captured.colors[3 * i + 1], 0.0f) << i;  // red light on red stays red
    }

    // The same with as many lights as the card has: GL lights them.
    lights(d, d.gl->largest_light_count);
    captured = captured_set{};
    opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, normals, colors, nullptr, 0, 0);
    ASSERT_EQ(captured.calls, 1);
    EXPECT_TRUE(captured.lights);
    d.finish();
}

TEST_F(OpenGLTexturedTrianglesTest, SpotLightsThatGLDoesNotLightAreLitInSoftware)
{
    image_display &d = start();
    lights(d, 1);
    // The helper makes distant lights; the single entry is turned into a spot light in place.
    d.rendition->face->lights->entries->kind = LIGHT_SPOT;
    // Spot lights lit per pixel: neither the card's configuration nor the
    // options send them through GL lighting.
    d.gl->spot_lights_by_gl[0] = 0;
    // With the switch off, the result in the loop below depends on spot_lights_by_gl[1] alone.
    d.display->options.switches &= ~DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION;
    captured_set captured;
    g_captured = &captured;
    d.display->own_actions.draw_3d_tristrip = capture_tristrip;
    const tt_dc_point square[4] = {{10, 10, 0.5f}, {10, 50, 0.5f}, {50, 10, 0.5f}, {50, 50, 0.5f}};
    const float colors[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    struct spot_case {
        int32_t by_gl;
        bool lit_by_gl;
    };
    for (const spot_case &c : {spot_case{0, false}, spot_case{1, true}}) {
        SCOPED_TRACE(c.by_gl);
        d.gl->spot_lights_by_gl[1] = c.by_gl;
        captured = captured_set{};
        opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, nullptr, colors, nullptr, 0, 0);
        ASSERT_EQ(captured.calls, 1);  // drawn either way
        EXPECT_EQ(captured.lights, c.lit_by_gl);
        // Vertex colours are expected on both paths, whether they arrive already lit or are left
        // for GL to light.
        EXPECT_FALSE(captured.colors.empty());
    }
    // Back to zero, so that only the switch can account for GL lighting the next draw.
    d.gl->spot_lights_by_gl[1] = 0;

    // "spotlight interpolation = vertex": GL lights the spot light per
    // vertex.
    d.display->options.switches |= DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION;
    captured = captured_set{};
    opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, nullptr, colors, nullptr, 0, 0);
    ASSERT_EQ(captured.calls, 1);
    EXPECT_TRUE(captured.lights);
    d.display->options.switches &= ~DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION;
    d.finish();
}

TEST_F(OpenGLTexturedTrianglesTest, ATextureLargerThanGLTakesIsNotDrawnWhenTheDisplayChecks)
{
    image_display &d = start();
    captured_set captured;
    g_captured = &captured;
    d.display->own_actions.draw_3d_tristrip = capture_tristrip;
    std::vector<uint8_t> pixels(8 * 8 * 4, 255);
    tt_texture *texture = copy_texture_definition(nullptr);
    texture->image = new_image_record(8, 8, IMAGE_RGBA, pixels.data());
    // This item lives on the stack and is hooked into the material's texture list, so it has to be
    // unhooked before the test returns.
    tt_color_spec_item item{};
    item.definition = texture;
    d.rendition = modify_face_rendition(d.rendition);
    ASSERT_NE(d.rendition->face->front, nullptr);
    tt_color_spec_item *before = d.rendition->face->front->material.diffuse_textures;
    d.rendition->face->front->material.diffuse_textures = &item;
    const int32_t largest = d.gl->largest_texture_size;
    const tt_dc_point square[4] = {{10, 10, 0.5f}, {10, 50, 0.5f}, {50, 10, 0.5f}, {50, 50, 0.5f}};
    struct size_case {
        int32_t largest;
        bool check;
        int calls;
    };
    // The texture is 8 by 8. A limit of 4 with the check on stops the draw, a limit of 8 lets it
    // through, so a size equal to the limit is accepted, and a limit of 4 with the check off draws
    // all the same.
    const size_case cases[] = {{4, true, 0}, {8, true, 1}, {4, false, 1}};
    const int32_t debug = d.display->options.first_debug_word;
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.largest);
        d.gl->largest_texture_size = c.largest;
        d.display->options.first_debug_word = c.check ? debug | OPENGL_OPTION_TEXTURE_SIZE_CHECK : debug;
        captured = captured_set{};
        opengl_draw_dc_textured_polytriangle(d.rendition, 4, square, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_EQ(captured.calls, c.calls);
    }
    d.display->options.first_debug_word = debug;
    d.gl->largest_texture_size = largest;
    // The material gets its old list back before the texture is released and `item` goes out of
    // scope, so the rendition is not left pointing at either.
    d.rendition->face->front->material.diffuse_textures = before;
    release_reference(&texture->header);
    d.finish();
}

} // namespace
} // namespace gltest
