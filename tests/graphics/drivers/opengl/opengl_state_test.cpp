// The OpenGL driver's drawing state, read back from GL with glGet: the
// device-coordinate and 3D set-up, clip planes, materials, line state and
// lights.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "attributes/size_units.h"
#include "database/driver_configs.h"

namespace gltest {
namespace {

std::vector<float> projection_matrix()
{
    std::vector<float> m(16);
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

class OpenGLStateTest : public OpenGLImageTest {
protected:
    /* A started display with a picture open and the root rendition's
     * camera in the test rendition. */
    image_display &started(int32_t width = 128, int32_t height = 128)
    {
        image_display &d = open(width, height);
        d.begin();
        tt_camera *camera = d.display->root_rendition ? d.display->root_rendition->transform->camera : nullptr;
        if (camera && d.rendition->transform->camera != camera) {
            d.rendition = modify_transform_rendition(d.rendition);
            add_reference(&camera->header);
            if (d.rendition->transform->camera)
                release_reference(&d.rendition->transform->camera->header);
            d.rendition->transform->camera = camera;
        }
        return d;
    }
};

TEST_F(OpenGLStateTest, DeviceCoordinateProjectionMapsPixelsToTheWindow)
{
    image_display &d = started(128, 64);
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, -d.rendition->transform->serial);
    const std::vector<float> m = projection_matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f / 128.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[13], -1.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 128);
    EXPECT_EQ(viewport[3], 64);
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(scissor[2], 128);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    d.finish();
}

TEST_F(OpenGLStateTest, AWindowOfSizeZeroProjectsAsOneByOne)
{
    image_display &d = started();
    d.gl->window_width = 0;
    d.gl->window_height = 0;
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    const std::vector<float> m = projection_matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f);
    EXPECT_TRUE(std::isfinite(m[0]) && std::isfinite(m[5]));
    d.gl->window_width = d.gl->window_height = 128;
    d.finish();
}

TEST_F(OpenGLStateTest, SwitchingThreeDAndDeviceCoordinatesAppliesTheTransformEachTime)
{
    image_display &d = started();
    ASSERT_NE(d.rendition->transform->camera, nullptr);
    const int32_t serial = d.rendition->transform->serial;
    d.gl->functions.set_3d_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, serial);
    const std::vector<float> first = projection_matrix();

    d.gl->functions.set_dc_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, -serial);
    EXPECT_EQ(d.gl->dc_projection_pushed, 1);
    EXPECT_FLOAT_EQ(projection_matrix()[0], 2.0f / 128.0f);

    // Spoil the model-view: the next 3D set-up must load it again.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    d.gl->functions.set_3d_state(d.gl, d.rendition);
    EXPECT_EQ(d.gl->transform_identity, serial);
    EXPECT_EQ(d.gl->dc_projection_pushed, 0);
    EXPECT_EQ(projection_matrix(), first);
    std::vector<float> modelview(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
    EXPECT_EQ(std::memcmp(modelview.data(), d.gl->modelview_matrix, sizeof d.gl->modelview_matrix), 0);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    d.finish();
}

TEST_F(OpenGLStateTest, ClipPlanesAreLoadedNegatedWithDZeroAsOneE8)
{
    image_display &d = started();
    d.gl->functions.set_dc_state(d.gl, d.rendition);
    tt_plane_node second{};
    second.transformed[0] = 0.0f, second.transformed[1] = 2.0f, second.transformed[2] = 0.0f;
    second.transformed[3] = 5.0f;
    tt_plane_node first{};
    first.next = &second;
    first.transformed[0] = 1.0f, first.transformed[1] = 0.0f, first.transformed[2] = 0.0f;
    first.transformed[3] = 0.0f;
    tt_plane_list list{};
    list.planes = &first;
    list.plane_count = 2;
    load_dc_clip_planes(&list, d.gl);
    EXPECT_EQ(d.gl->clip_planes_loaded, 2);
    GLdouble plane[4];
    glGetClipPlane(GL_CLIP_PLANE0, plane);
    EXPECT_DOUBLE_EQ(plane[0], -1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(plane[3]), 1e-8f);  // GL keeps single precision
    glGetClipPlane(GL_CLIP_PLANE0 + 1, plane);
    EXPECT_DOUBLE_EQ(plane[1], -2.0);
    EXPECT_DOUBLE_EQ(plane[3], -5.0);
    d.finish();
}

TEST_F(OpenGLStateTest, GlossGivesShininess)
{
    image_display &d = started();
    struct Case {
        float gloss, shininess;
    };
    const Case cases[] = {{30.0f, 100.0f}, {10.0f, 40.0f}, {25.0f, 100.0f}, {24.0f, 96.0f}, {0.0f, 0.0f}};
    for (const Case &c : cases) {
        tt_material_rendition material{};
        material.material.opacity = 1.0f;
        material.material.gloss = c.gloss;
        material.material.diffuse[0] = 0.5f;
        d.gl->functions.set_material(d.gl, d.rendition, &material, nullptr, nullptr);
        GLfloat shininess = -1.0f;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, c.shininess) << "gloss " << c.gloss;
        GLfloat diffuse[4];
        glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[0], 0.5f);
    }
    EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), GL_TRUE);
    d.finish();
}

TEST_F(OpenGLStateTest, LineWeightsGiveWholeWidthsOfAtLeastOne)
{
    image_display &d = started();
    struct Case {
        int32_t pixel_weight;
        float weight;
        float width;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f},   // weight 0 draws width 1
        {-1, 1.2f, 1.0f},  // computed from the size: 1.2 pixels
        {-1, 2.6f, 3.0f},  // 2.6 + 0.5 truncated
        {2, 0.0f, 2.0f},
    };
    for (const Case &c : cases) {
        d.rendition = modify_line_rendition(d.rendition);
        d.rendition->line->pixel_weight = c.pixel_weight;
        d.rendition->line->weight = c.weight;
        d.rendition->line->weight_units = SIZE_UNIT_PIXELS;
        d.rendition->line->color = kDeviceBlue;
        d.rendition->line->serial = next_rendition_serial(d.display);
        d.gl->functions.set_line_state(d.gl, d.rendition, d.rendition->line);
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_FLOAT_EQ(width, c.width) << c.pixel_weight << " / " << c.weight;
    }
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    EXPECT_FLOAT_EQ(colour[0], 0.0f);
    d.finish();
}

/* Two distant lights along x and y. */
struct two_lights {
    tt_light_entry first{}, second{};
    tt_light_list list{};
    two_lights()
    {
        for (tt_light_entry *e : {&first, &second}) {
            e->kind = LIGHT_DISTANT;
            e->color[0] = e->color[1] = e->color[2] = 1.0f;
        }
        first.direction[0] = 1.0f;
        second.direction[1] = 1.0f;
        first.next = &second;
        list.entries = &first;
        list.serial = 4242;
    }
};

TEST_F(OpenGLStateTest, DistantLightsLoadAsDirections)
{
    image_display &d = started();
    std::memcpy(d.gl->viewing_matrix, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                sizeof d.gl->viewing_matrix);
    d.gl->modelview_is_viewing = 0;
    two_lights lights;
    d.gl->functions.load_lights(d.gl, d.rendition, &lights.list);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[1], 1.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    EXPECT_EQ(d.gl->lights_enabled, 2);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT2), GL_FALSE);
    d.gl->functions.lights_off(d.gl);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    d.finish();
}

TEST_F(OpenGLStateTest, WithBadMultilightTheSecondDistantLightIsAFarPoint)
{
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_MULTILIGHT)");
    image_display &d = started();
    ASSERT_TRUE(driver_config_bit(d.gl->config, XBIT_BAD_MULTILIGHT));
    std::memcpy(d.gl->viewing_matrix, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                sizeof d.gl->viewing_matrix);
    d.gl->modelview_is_viewing = 0;
    two_lights lights;
    d.gl->functions.load_lights(d.gl, d.rendition, &lights.list);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[1], 1e10f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);
    d.finish();
}

TEST_F(OpenGLStateTest, ASingularModellingMatrixIsNudged)
{
    // Scale 0 in z: the 3 x 3 part has determinant 0.
    float m[16] = {2, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
    EXPECT_EQ(determinant_3x3(m), 0.0f);
    fix_singular_matrix(m);
    EXPECT_FLOAT_EQ(m[0], 2.004f);
    EXPECT_FLOAT_EQ(m[5], -3.996f);
    EXPECT_FLOAT_EQ(m[10], 0.004f);
    EXPECT_FLOAT_EQ(m[1], 0.004f);
    EXPECT_FLOAT_EQ(m[12], 1.0f);  // translation untouched
    EXPECT_NE(determinant_3x3(m), 0.0f);
    float regular[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fix_singular_matrix(regular);
    EXPECT_FLOAT_EQ(regular[1], 0.0f);
}

} // namespace
} // namespace gltest
