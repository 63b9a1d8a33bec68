// The standard lit-colour computation: spot cones, the sides of a surface,
// fog, and the unlit colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/material.h"
#include "dc_primitives_fixture.h"
#include "attributes/textures.h"
#include "database/geometry_records.h"
#include "draw/software_lighting.h"
#include "geometry/image.h"

namespace {

class SoftwareLightingTest : public DcPrimitivesTest {
protected:
    void SetUp() override
    {
        DcPrimitivesTest::SetUp();
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->flags |= TRANSFORM_SOFTWARE_LIGHTING;
        if (t->camera)
            release_reference(&t->camera->header);
        // The eye at (0, 0, -5) looking at the origin along +z.
        tt_camera *camera = new_camera_record(nullptr);
        init_object_header(&camera->header, TYPE_CAMERA, nullptr);
        const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0}, direction[3] = {0, 0, 1},
                    right[3] = {1, 0, 0};
        std::memcpy(camera->position, position, sizeof position);
        std::memcpy(camera->target, target, sizeof target);
        std::memcpy(camera->up, up, sizeof up);
        std::memcpy(camera->direction, direction, sizeof direction);
        std::memcpy(camera->right, right, sizeof right);
        camera->distance = 5.0f;
        camera->projection = PROJECTION_PERSPECTIVE;
        camera->oblique_x = camera->oblique_y = 0.0f;
        t->camera = camera;
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->ambient[0] = rendition_->options->ambient[1] = rendition_->options->ambient[2] = 0.0f;
        lights_.entries = &light_;
        light_ = {};
        light_.color[0] = light_.color[1] = light_.color[2] = 1.0f;
        light_.ambient[0] = light_.ambient[1] = light_.ambient[2] = AMBIENT;
    }

    /* The colour at `point` of the surface with normal `normal` (through
     * the point), diffuse colour DIFFUSE, no specular colour. */
    void lit(const float *point, const float *normal, float *rgba)
    {
        const float plane[4] = {normal[0], normal[1], normal[2],
                                -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2])};
        tt_material material{};
        std::memcpy(material.diffuse, DIFFUSE, sizeof material.diffuse);
        compute_lit_color_at(rendition_, &lights_, &material, point, nullptr, plane, nullptr, 0, rgba);
    }

    /* A spot light at (0, 0, -10) shining along +z with the cone given. */
    void spot(float inner, float outer)
    {
        light_.kind = 2;
        const float position[3] = {0, 0, -10}, axis[3] = {0, 0, 1};
        std::memcpy(light_.position, position, sizeof position);
        std::memcpy(light_.direction, axis, sizeof axis);
        light_.inner_half_angle = inner;
        light_.outer_half_angle = outer;
        light_.cos_outer = std::cos(outer * 0.017453292f) - 1e-6f;
    }

    static constexpr float AMBIENT = 0.1f;
    static constexpr float DIFFUSE[3] = {0.5f, 0.25f, 0.125f};
    tt_light_entry light_{};
    tt_light_list lights_{};
};

TEST_F(SoftwareLightingTest, ASpotLightIsFullAtItsInnerAngleAndOnlyAmbientAtItsOuterAngle)
{
    const float toward_eye[3] = {0, 0, -1};
    float rgba[4];
    // On the axis: the angle is 0, the inner angle: K = 1 and the full
    // diffuse term (J = 1) plus the light's ambient term.
    spot(0.0f, 30.0f);
    const float on_axis[3] = {0, 0, 0};
    lit(on_axis, toward_eye, rgba);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], (1.0f + AMBIENT) * DIFFUSE[k], 1e-5f) << k;
    EXPECT_EQ(rgba[3], 1.0f);

    // Halfway through the cone: K = 0.5, J = cos 15 degrees.
    const float at15[3] = {10.0f * std::tan(15.0f * 0.017453292f), 0, 0};
    lit(at15, toward_eye, rgba);
    const float j = std::cos(15.0f * 0.017453292f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], (0.5f * j + AMBIENT) * DIFFUSE[k], 1e-4f) << k;

    // A concentration sharpens the cone by the cosine's power.
    light_.concentration = 2.0f;
    lit(at15, toward_eye, rgba);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], (0.5f * j * j * j + AMBIENT) * DIFFUSE[k], 1e-4f) << k;
    light_.concentration = 0.0f;

    // At the outer angle (90 degrees from the axis, the surface tilted so
    // that it faces the light): only the ambient term.
    spot(0.0f, 90.0f);
    light_.position[0] = -10.0f;
    light_.position[2] = 0.0f;
    const float tilted[3] = {-0.70710677f, 0, -0.70710677f};
    lit(on_axis, tilted, rgba);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], AMBIENT * DIFFUSE[k], 1e-5f) << k;
}

TEST_F(SoftwareLightingTest, ALightOnTheFarSideOfTheSurfaceAddsOnlyItsAmbientTerm)
{
    light_.kind = 0;
    const float toward_eye[3] = {0, 0, -1};
    const float origin[3] = {0, 0, 0};
    float rgba[4];
    /* Per case: the direction towards the distant light, and whether the
     * surface is lit. */
    const struct {
        float direction[3];
        bool lit;
    } cases[] = {{{0, 0, -1}, true}, {{0, 0, 1}, false}, {{0, 0.6f, 0.8f}, false}, {{0, 0.6f, -0.8f}, true}};
    for (const auto &c : cases) {
        std::memcpy(light_.direction, c.direction, sizeof light_.direction);
        lit(origin, toward_eye, rgba);
        const float j = c.lit ? -c.direction[2] : 0.0f;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[k], (j + AMBIENT) * DIFFUSE[k], 1e-5f) << c.direction[2] << " " << k;
    }
    // A surface seen from its back is lit by lights on the viewer's side.
    const float away[3] = {0, 0, 1};
    const float viewer_side[3] = {0, 0, -1};
    std::memcpy(light_.direction, viewer_side, sizeof viewer_side);
    lit(origin, away, rgba);
    EXPECT_NEAR(rgba[0], (1.0f + AMBIENT) * DIFFUSE[0], 1e-5f);
}

/* The options' ambient light is scaled by the factor the list's lights
 * were scaled by: ambient 0.5 under a list scaled by 0.5 lights with 0.25;
 * with the light on the far side only the light's own ambient term (0.1)
 * adds to it. A list of scale 1 takes the ambient light as it is. */
TEST_F(SoftwareLightingTest, TheAmbientLightIsScaledLikeTheListsLights)
{
    light_.kind = 0;
    const float far_side[3] = {0, 0, 1}, toward_eye[3] = {0, 0, -1}, origin[3] = {0, 0, 0};
    std::memcpy(light_.direction, far_side, sizeof far_side);
    for (float &a : rendition_->options->ambient)
        a = 0.5f;
    for (const float scale : {0.5f, 1.0f}) {
        lights_.scale = scale;
        float rgba[4];
        lit(origin, toward_eye, rgba);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[k], (0.5f * scale + AMBIENT) * DIFFUSE[k], 1e-5f) << scale << " " << k;
    }
}

TEST_F(SoftwareLightingTest, FogFadesToTheBackgroundColourAtTheFogEnd)
{
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_ATMOSPHERIC;
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->attenuation_hither = 1.0f;
    rendition_->effects->attenuation_yon = 4.0f;
    rendition_ = modify_extent_rendition(rendition_);
    const float fog[3] = {0.2f, 0.4f, 0.6f};
    std::memcpy(rendition_->extent->window_color_rgb, fog, sizeof fog);
    /* Per case: the point's distance from the eye (along the view) and the
     * share of the unfogged colour. */
    const struct {
        float distance;
        float kept;
    } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {2.5f, 0.5f}, {4.0f, 0.0f}, {9.0f, 0.0f}};
    for (const auto &c : cases) {
        const float point[3] = {0, 0, -5.0f + c.distance};
        float rgba[4];
        // No lights: the diffuse colour, then the fog.
        tt_material material{};
        std::memcpy(material.diffuse, DIFFUSE, sizeof material.diffuse);
        compute_lit_color_at(rendition_, nullptr, &material, point, nullptr, nullptr, nullptr, 0, rgba);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[k], c.kept * DIFFUSE[k] + (1.0f - c.kept) * fog[k], 1e-5f) << c.distance << " " << k;
        EXPECT_EQ(rgba[3], 1.0f);
    }
}

TEST_F(SoftwareLightingTest, WithoutLightsOrAPlaneOrSoftwareLightingTheColourIsTheDiffuseOne)
{
    const float origin[3] = {0, 0, 0};
    const float plane[4] = {0, 0, -1, 0};
    const float override_color[3] = {0.9f, 0.8f, 0.7f};
    tt_material material{};
    std::memcpy(material.diffuse, DIFFUSE, sizeof material.diffuse);
    material.channel_colors[3][0] = 0.5f;  // emission takes no part unlit
    float rgba[4];
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, plane, nullptr, 0, rgba);
    EXPECT_EQ(rgba[0], DIFFUSE[0]);
    compute_lit_color_at(rendition_, &lights_, &material, origin, override_color, nullptr, nullptr, 0, rgba);
    EXPECT_EQ(rgba[0], override_color[0]);
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->flags &= ~TRANSFORM_SOFTWARE_LIGHTING;
    compute_lit_color_at(rendition_, &lights_, &material, origin, nullptr, plane, nullptr, 0, rgba);
    EXPECT_EQ(rgba[0], DIFFUSE[0]);
    EXPECT_EQ(rgba[3], 1.0f);
}

TEST_F(SoftwareLightingTest, ADistantLightHighlightsOnlyNearItsHalfVector)
{
    light_.kind = 0;
    light_.ambient[0] = light_.ambient[1] = light_.ambient[2] = 0.0f;
    const float toward_eye[3] = {0, 0, -1};
    const float origin[3] = {0, 0, 0};
    const float direction[3] = {0, 0, -1};
    std::memcpy(light_.direction, direction, sizeof direction);
    tt_material material{};
    material.channel_colors[0][0] = material.channel_colors[0][1] = material.channel_colors[0][2] = 0.25f;
    material.gloss = 1.0f;
    const float plane[4] = {0, 0, -1, 0};
    /* Per case: |N . half vector| and whether it highlights. */
    for (float h : {1.0f, 0.6f, 0.5f, 0.3f}) {
        const float half[3] = {0, std::sqrt(1.0f - h * h), -h};
        std::memcpy(light_.half_vector, half, sizeof half);
        float rgba[4];
        compute_lit_color_at(rendition_, &lights_, &material, origin, nullptr, plane, nullptr, 0, rgba);
        const float f = h > 0.5f ? h / (h + 10.0f * (1.0f - h)) : 0.0f;
        EXPECT_NEAR(rgba[0], 0.25f * f, 1e-5f) << h;  // the diffuse colour is black
        (void)toward_eye;
    }
}

TEST_F(SoftwareLightingTest, AnAreaLightLightsTheSideItsBrightSideNames)
{
    // An area light at (0, 0, -10) whose lit side is +z (towards the
    // surface) or -z; the point at the origin faces it.
    light_.kind = 3;
    const float toward_eye[3] = {0, 0, -1};
    const float origin[3] = {0, 0, 0};
    const float position[3] = {0, 0, -10};
    std::memcpy(light_.position, position, sizeof position);
    /* Per case: the lit side's direction (z), the bright side, and whether
     * the point is lit. */
    const struct {
        float z;
        int32_t bright_side;
        bool lit;
    } cases[] = {{1, 32, true}, {-1, 32, false}, {-1, 64, false}, {-1, 128, true}, {1, 128, true}};
    for (const auto &c : cases) {
        light_.direction[0] = light_.direction[1] = 0.0f;
        light_.direction[2] = c.z;
        light_.bright_side = c.bright_side;
        float rgba[4];
        lit(origin, toward_eye, rgba);
        const float expected = (c.lit ? 1.0f : 0.0f) + AMBIENT;
        EXPECT_NEAR(rgba[0], expected * DIFFUSE[0], 1e-5f) << c.z << " " << c.bright_side;
    }
}

TEST_F(SoftwareLightingTest, AnUnknownLightKindAddsOnlyItsAmbientTerm)
{
    light_.kind = 7;
    const float toward_eye[3] = {0, 0, -1};
    const float origin[3] = {0, 0, 0};
    float rgba[4];
    lit(origin, toward_eye, rgba);
    EXPECT_NEAR(rgba[1], AMBIENT * DIFFUSE[1], 1e-6f);
}

/* A 2 x 2 texture: texels (red, green, blue) of row 0 then row 1. Without
 * interpolation its device image (4 x 4, the smallest a device takes)
 * repeats each texel over 2 x 2 pixels. */
class TextureColourTest : public SoftwareLightingTest {
protected:
    void SetUp() override
    {
        SoftwareLightingTest::SetUp();
        uint8_t pixels[12];
        std::memcpy(pixels, row0_, 6);
        std::memcpy(pixels + 6, row1_, 6);
        texture_ = copy_texture_definition(nullptr);
        texture_->image = new_image_record(2, 2, IMAGE_RGB, pixels);
        texture_->interpolation = 0;
    }
    void TearDown() override
    {
        release_reference(&texture_->header);
        SoftwareLightingTest::TearDown();
    }

    uint8_t row0_[6] = {255, 0, 0, 0, 255, 0};
    uint8_t row1_[6] = {0, 0, 255, 255, 255, 255};
    uint8_t *rows_[2] = {row0_, row1_};
    tt_texture *texture_ = nullptr;
};

TEST_F(TextureColourTest, TheNearestTexelIsTakenWithTheDefinitionsTiling)
{
    /* Per case: tiling, u, v, and the texel expected (x, y). */
    const struct {
        uint8_t tiling;
        float u, v;
        int x, y;
    } cases[] = {
        {0, 0.25f, 0.25f, 0, 0}, {0, 0.75f, 0.25f, 1, 0}, {0, 0.25f, 0.75f, 0, 1},
        {0, 1.25f, 0.25f, 0, 0},  // repeat: 1.25 is 0.25
        {1, 1.25f, 0.25f, 1, 0},  // clamp: 1.25 is 1, the last texel
        {1, -3.0f, 0.25f, 0, 0},
        {2, 1.25f, 0.25f, 1, 0},  // mirror: the second tile runs backwards, 0.75
        {2, 2.25f, 0.25f, 0, 0},
    };
    for (const auto &c : cases) {
        texture_->tiling = c.tiling;
        float rgba[4];
        ASSERT_TRUE(sample_texture_nearest(texture_, c.u, c.v, rgba));
        const uint8_t *texel = rows_[c.y] + 3 * c.x;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[k], texel[k] / 255.0f, 1e-4f) << int(c.tiling) << " " << c.u << " " << k;
        EXPECT_NEAR(rgba[3], 1.0f, 1e-4f) << "opaque";
    }
}

TEST_F(TextureColourTest, ADiffuseTextureReplacesOrModulatesTheDiffuseColour)
{
    tt_color_spec_item layer{};
    layer.definition = texture_;
    tt_material material{};
    std::memcpy(material.diffuse, DIFFUSE, sizeof material.diffuse);
    material.diffuse_textures = &layer;
    material.flags = MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;
    const float parameters[2] = {0.75f, 0.75f};  // the white texel
    const float origin[3] = {0, 0, 0};
    float rgba[4];
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, nullptr, parameters, 2, rgba);
    EXPECT_NEAR(rgba[0], 1.0f, 1e-4f) << "the texel replaces the colour";
    texture_->options |= TEXTURE_MODULATE;
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, nullptr, parameters, 2, rgba);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], DIFFUSE[k], 1e-4f) << "white modulates to the colour itself";
    EXPECT_EQ(rgba[3], 1.0f);
}

/* Texture colours are read from the definition's device image, the RGBA
 * image a driver is handed: prepared on first use (4 x 4, the 2 x 2
 * texels repeated, its alpha kept) and then used again; grey when the
 * rendition asks for grey, the red texel (255, 0, 0) becoming trunc(0.3125
 * x 255) = 79 in each channel. */
TEST_F(TextureColourTest, TextureColoursComeFromTheDeviceImage)
{
    tt_color_spec_item layer{};
    layer.definition = texture_;
    tt_material material{};
    std::memcpy(material.diffuse, DIFFUSE, sizeof material.diffuse);
    material.diffuse_textures = &layer;
    material.flags = MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;
    const float red_texel[2] = {0.25f, 0.25f}, white_texel[2] = {0.75f, 0.75f};
    const float origin[3] = {0, 0, 0};
    float rgba[4];
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, nullptr, red_texel, 2, rgba);
    EXPECT_NEAR(rgba[0], 1.0f, 1e-4f);
    EXPECT_NEAR(rgba[1], 0.0f, 1e-4f);
    const tt_image *device = texture_->device_image;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->format, IMAGE_RGBA);
    EXPECT_EQ(device->width, 4);
    EXPECT_EQ(device->height, 4);
    EXPECT_NE(device->image_flags & IMAGE_KEEP_ALPHA, 0u);
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, nullptr, white_texel, 2, rgba);
    EXPECT_NEAR(rgba[2], 1.0f, 1e-4f);
    EXPECT_EQ(texture_->device_image, device) << "the image serves again";

    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_FORCE_GRAYSCALE;
    compute_lit_color_at(rendition_, nullptr, &material, origin, nullptr, nullptr, red_texel, 2, rgba);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgba[k], 79.0f / 255.0f, 1e-4f) << k;
    ASSERT_NE(texture_->device_image, nullptr);
    EXPECT_NE(texture_->device_image->image_flags & IMAGE_GREY, 0u);
}

} // namespace
