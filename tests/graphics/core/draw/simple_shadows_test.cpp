// Simple shadows: the blur of the coverage image (a lone pixel, the
// transparent margin, an image with nothing covered), the quad of a light
// at 45 degrees to the plane, the pixel size, the draw decision for "on"
// and "auto", and the shadow record freed with its segment's driver cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/textures.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "draw/simple_shadows.h"
#include "geometry/image.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/cache_release.h"
#include "update/net_rendition.h"

namespace {

class SimpleShadowsTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        for (tt_image *image : images_)
            release_reference(&image->geometry.header);
        images_.clear();
        TC_Reset_System();
    }

    /* A side x side format-7 image, black, with the green byte of the
     * given pixels (row, column) at 255. */
    tt_image *drawn(int32_t side, const std::vector<std::pair<int32_t, int32_t>> &covered)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 0);
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        for (const auto &[r, c] : covered)
            pixels[(static_cast<size_t>(r) * side + c) * 4 + 1] = 255;
        tt_image *image = new_image_record(nullptr, 0.0f, 0.0f, 0.0f, side, side, IMAGE_BGRA, 0, IMAGE_CREATE_COPY, pixels.data());
        images_.push_back(image);
        return image;
    }

    static int32_t alpha(const tt_image *image, int32_t r, int32_t c) { return image->rows[r][4 * c + 3]; }

    std::vector<tt_image *> images_;
};

TEST_F(SimpleShadowsTest, LonePixelBlursIntoFiveByFivePatch)
{
    tt_image *image = drawn(16, {{8, 8}});
    ASSERT_EQ(blur_shadow_pixels(image, 1, nullptr), -1);
    // (1 4 6 4 1) x (1 4 6 4 1) x 255 / 256, rounded.
    const int32_t weights[5] = {1, 4, 6, 4, 1};
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) {
            const int32_t dr = r - 8, dc = c - 8;
            int32_t expected = 0;
            if (dr >= -2 && dr <= 2 && dc >= -2 && dc <= 2)
                expected = static_cast<int32_t>(std::lround(weights[dr + 2] * weights[dc + 2] * 255 / 256.0));
            EXPECT_EQ(alpha(image, r, c), expected) << r << ", " << c;
            // Every pixel is white; only alpha carries the shadow.
            EXPECT_EQ(image->rows[r][4 * c], 255);
            EXPECT_EQ(image->rows[r][4 * c + 1], 255);
            EXPECT_EQ(image->rows[r][4 * c + 2], 255);
        }
    EXPECT_EQ(alpha(image, 8, 8), 36);
}

TEST_F(SimpleShadowsTest, MarginOfTwoPixelsStaysTransparent)
{
    // Everything covered: the inside stays opaque, the outer two pixels go.
    std::vector<std::pair<int32_t, int32_t>> all;
    for (int32_t r = 0; r < 12; ++r)
        for (int32_t c = 0; c < 12; ++c)
            all.emplace_back(r, c);
    tt_image *image = drawn(12, all);
    ASSERT_EQ(blur_shadow_pixels(image, 1, nullptr), -1);
    for (int32_t r = 0; r < 12; ++r)
        for (int32_t c = 0; c < 12; ++c) {
            const bool margin = r < 2 || r >= 10 || c < 2 || c >= 10;
            if (margin)
                EXPECT_EQ(alpha(image, r, c), 0) << r << ", " << c;
            else
                EXPECT_GT(alpha(image, r, c), 0) << r << ", " << c;
        }
    // Well inside, a full neighbourhood keeps full coverage.
    EXPECT_EQ(alpha(image, 5, 5), 255);
}

TEST_F(SimpleShadowsTest, NothingCoveredMeansNoShadow)
{
    tt_image *image = drawn(8, {});
    EXPECT_EQ(blur_shadow_pixels(image, 1, nullptr), 0);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            EXPECT_EQ(alpha(image, r, c), 0);
}

TEST_F(SimpleShadowsTest, LightAtFortyFiveDegreesStretchesTheQuadAlongQ)
{
    const float plane[4] = {0, 1, 0, 0};
    tt_bounding sphere{};
    sphere.form = BOUNDING_SPHERE;
    sphere.sphere.centre[1] = 2.0f;
    sphere.sphere.radius = 1.0f;
    struct {
        float light[3];
        float k;
    } cases[] = {{{0, 1, 0.2f}, 1.0f / std::sqrt(1.04f)}, {{0, 1, 1}, std::sqrt(0.5f)}, {{1, 1, 0}, std::sqrt(0.5f)},
                 {{0, 1, 3}, 1.0f / std::sqrt(10.0f)}};
    for (const auto &c : cases) {
        tt_simple_shadow record{};
        tt_shadow_frame frame{};
        ASSERT_TRUE(compute_shadow_frame(plane, c.light, 1, 0.0f, nullptr, &sphere, &record, &frame));
        auto length = [&](int32_t a, int32_t b) {
            float sum = 0;
            for (int32_t i = 0; i < 3; ++i)
                sum += (record.points[a][i] - record.points[b][i]) * (record.points[a][i] - record.points[b][i]);
            return std::sqrt(sum);
        };
        // Corners 0 -> 1 run along X, 0 -> 2 along Q.
        const float along_x = length(0, 1), along_q = length(0, 2);
        EXPECT_NEAR(along_q / along_x, 1.0f / c.k, 1e-3f) << c.light[2];
        // Every corner lies on the plane; the centre is the sphere's
        // centre carried along the light.
        for (int32_t p = 0; p < 5; ++p)
            EXPECT_NEAR(record.points[p][1], 0.0f, 1e-4f);
        float l[3] = {c.light[0], c.light[1], c.light[2]};
        const float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        const float t = -2.0f / (l[1] / n);
        EXPECT_NEAR(record.points[4][0], t * l[0] / n, 1e-4f);
        EXPECT_NEAR(record.points[4][2], t * l[2] / n, 1e-4f);
    }
    // A light within 0.01 of the plane gives no frame.
    tt_simple_shadow untouched{};
    const float grazing[3] = {1, 0.005f, 0};
    EXPECT_FALSE(compute_shadow_frame(plane, grazing, 1, 0.0f, nullptr, &sphere, &untouched, nullptr));
    EXPECT_EQ(untouched.points[0][0], 0.0f);
}

TEST_F(SimpleShadowsTest, ImageSideFollowsThePixelSize)
{
    // Light straight down onto y = 0, a 2 x 2 x 2 box: the axis case.
    const float plane[4] = {0, 1, 0, 0}, light[3] = {0, 1, 0};
    tt_bounding box{};
    box.form = BOUNDING_CUBOID;
    const float lo[3] = {-1, 1, -1}, hi[3] = {1, 3, 1};
    std::memcpy(box.cuboid.min, lo, sizeof lo);
    std::memcpy(box.cuboid.max, hi, sizeof hi);
    // 2 units over 256 - 4 pixels.
    const float s = measure_shadow_pixel_size(plane, light, 256, 1, &box, nullptr);
    EXPECT_FLOAT_EQ(s, 2.0f / 252.0f);
    tt_simple_shadow record{};
    tt_shadow_frame frame{};
    ASSERT_TRUE(compute_shadow_frame(plane, light, 1, s, &box, nullptr, &record, &frame));
    // Half extents of 126 pixels and 2 of margin: 256 pixels, side 256.
    EXPECT_EQ(frame.side, 256);
    EXPECT_NEAR(record.texture_scale[0], 1.0f, 1e-5f);
    EXPECT_NEAR(record.points[4][0], 0.0f, 1e-6f);
    EXPECT_NEAR(record.points[4][1], 0.0f, 1e-6f);
    // A window that shows the box larger gets the smallest power of two
    // that holds it.
    ASSERT_TRUE(compute_shadow_frame(plane, light, 1, 0.1f, &box, nullptr, &record, &frame));
    EXPECT_EQ(frame.side, 32);  // 2 x (10 + 2) = 24 pixels
}

TEST_F(SimpleShadowsTest, AutoDrawsOnlyUnderAnEnclosingOn)
{
    tt_net_rendition rendition{};
    tt_effects_rendition effects{};
    tt_options_rendition options{};
    rendition.effects = &effects;
    rendition.options = &options;
    options.hsr_algorithm = 4;
    options.visibility = 0x1;
    struct {
        int32_t on, requested;
        bool drawn;
    } cases[] = {
        {-1, -1, true},   // "on"
        {0, -1, false},   // "auto" alone
        {-1, 0, true},    // "auto" below an "on", its request already taken
        {0, 0, false},    // "off"
    };
    for (const auto &c : cases) {
        effects.auto_shadow[0] = c.on;
        effects.auto_shadow[1] = c.requested;
        EXPECT_EQ(simple_shadow_drawn(&rendition, 0, 0x2, 0x1), c.drawn) << c.on << " " << c.requested;
    }
    effects.auto_shadow[0] = -1;
    EXPECT_FALSE(simple_shadow_drawn(&rendition, -1, 0x2, 0x1));     // a deferred-window replay
    EXPECT_FALSE(simple_shadow_drawn(&rendition, 0, 0x0, 0x1));      // no geometry redraw
    EXPECT_FALSE(simple_shadow_drawn(&rendition, 0, 0x2, 0x0));      // no faces
    EXPECT_TRUE(simple_shadow_drawn(&rendition, 0, 0x2, 0x100000));  // callbacks
    options.hsr_algorithm = 0x40;
    EXPECT_FALSE(simple_shadow_drawn(&rendition, 0, 0x2, 0x1));      // hidden lines alone
}

TEST_F(SimpleShadowsTest, DeletingTheSegmentFreesItsShadowRecord)
{
    const TC_Key key = TC_KOpen_Segment("/shadowed");
    TC_Close_Segment();
    auto *segment = reinterpret_cast<tt_segment *>(find_object_by_key_of_type(key, TYPE_SEGMENT, TYPE_SEGMENT));
    ASSERT_NE(segment, nullptr);
    tt_image *image = drawn(4, {{1, 1}});
    tt_texture *texture = copy_texture_definition(nullptr);
    add_reference(&image->geometry.header);
    texture->image = image;
    add_reference(&texture->header);  // the test's own hold, to see the record's go

    tt_driver_cache *cache = new_driver_cache();
    cache->simple_shadow = new_simple_shadow();
    add_reference(&image->geometry.header);
    cache->simple_shadow->image = image;
    cache->simple_shadow->texture = texture;
    segment->driver_cache = cache;
    const int32_t image_holders = image->geometry.header.reference_count;
    const int32_t texture_holders = texture->header.reference_count;

    TC_Delete_By_Key(key);
    TC_Update_Display();
    EXPECT_EQ(image->geometry.header.reference_count, image_holders - 1);
    EXPECT_EQ(texture->header.reference_count, texture_holders - 1);
    release_reference(&texture->header);
}

} // namespace

namespace {

TEST(SimpleShadowQuad, ParametersFollowHandednessAndScale)
{
    tt_simple_shadow shadow{};
    for (int32_t v = 0; v < 5; ++v)
        shadow.points[v][0] = static_cast<float>(v);
    shadow.texture_scale[0] = shadow.texture_scale[1] = 1.0f;
    struct {
        bool left;
        float scale_u, scale_v;
        float first_u, second_u, third_v;
    } cases[] = {
        {false, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
        {true, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
        {false, 0.5f, 0.25f, 0.25f, 0.75f, 0.625f},
        {true, 0.5f, 1.0f, 0.75f, 0.25f, 1.0f},
    };
    for (const auto &c : cases) {
        shadow.texture_scale[0] = c.scale_u;
        shadow.texture_scale[1] = c.scale_v;
        float points[12], parameters[12];
        shadow_quad_vertices(&shadow, c.left, points, parameters);
        EXPECT_FLOAT_EQ(parameters[0], c.first_u);
        EXPECT_FLOAT_EQ(parameters[3], c.second_u);
        EXPECT_FLOAT_EQ(parameters[7], c.third_v);
        for (int32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(points[3 * v], static_cast<float>(v));
            EXPECT_EQ(parameters[3 * v + 2], 0.0f);
        }
    }
}

TEST(SimpleShadowQuad, MovedSubtreeMovesTheQuadWithoutNewImage)
{
    const float plane[4] = {0, 1, 0, 0}, light[3] = {0, 1, 1};
    tt_bounding sphere{};
    sphere.form = BOUNDING_SPHERE;
    sphere.sphere.centre[1] = 2.0f;
    sphere.sphere.radius = 1.0f;
    tt_simple_shadow shadow{};
    ASSERT_TRUE(compute_shadow_frame(plane, light, 1, 0.0f, nullptr, &sphere, &shadow, nullptr));
    tt_simple_shadow before = shadow;
    const float moved[3] = {3.0f, 2.0f, 0.0f};  // three units along x
    ASSERT_TRUE(place_shadow_quad(&shadow, plane, light, moved));
    EXPECT_EQ(shadow.placed, -1);
    for (int32_t p = 0; p < 5; ++p) {
        EXPECT_NEAR(shadow.points[p][0], before.points[p][0] + 3.0f, 1e-5f);
        EXPECT_NEAR(shadow.points[p][1], before.points[p][1], 1e-5f);
        EXPECT_NEAR(shadow.points[p][2], before.points[p][2], 1e-5f);
    }
    const float grazing[3] = {1, 0.001f, 0};
    EXPECT_FALSE(place_shadow_quad(&shadow, plane, grazing, moved));
}

} // namespace
