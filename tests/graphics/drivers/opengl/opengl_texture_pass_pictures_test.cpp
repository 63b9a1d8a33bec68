// Pictures of shells drawn in several texture passes through the OpenGL
// driver's strip action, from a scene built with the public routines and
// drawn by TC_Update_Display into a 128 x 128 image target: a textured
// shell lit by a spot light (a white base, the spot added through its
// falloff texture, then the texture), the same with a two-sided material,
// a bump-mapped shell (normal map and texture on two units) and an
// environment-mapped shell. The expected colours are worked out from the
// scene's inputs.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "database/geometry_records.h"
#include "geometry/image.h"
#include "gl_call_recorder.h"
#include "opengl_image_fixture.h"
#include "opengl/opengl_internal.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "attributes/driver.h"

namespace {

constexpr int32_t kSide = 128;
constexpr double kPi = 3.14159265358979323846;

using rgb = std::array<int, 3>;

class OpenGLTexturePassPictureTest : public gltest::OpenGLHeadlessTest {
protected:
    void TearDown() override
    {
        glrec::stop();
        gltest::OpenGLHeadlessTest::TearDown();
    }

    /* A w x h RGBA image named `name`, outside every driver segment, that
     * the faces can use as a texture; `texel` gives each pixel (column,
     * row counted from the top). */
    template <typename F>
    static void texture_image(const char *name, int32_t w, int32_t h, F texel)
    {
        std::vector<uint8_t> pixels;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                const rgb c = texel(column, row);
                pixels.insert(pixels.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                             static_cast<uint8_t>(c[2]), 255});
            }
        TC_Open_Segment("/pass textures");
        const std::string format = std::string("rgba, name=") + name;
        TC_Insert_Image(0.0, 0.0, 0.0, format.c_str(), w, h, pixels.data());
        TC_Close_Segment();
    }

    /* Opens the driver segment of a display drawing into a new white
     * image target: orthographic camera over -1..1, no edges, the window
     * white. The caller fills the scene and closes the segment. */
    void open_target()
    {
        gltest::white_image_target(kSide, &target_);
        gltest::open_image_target_window(kDriver, target_);
        TC_Set_Color("window=white");
        TC_Set_Visibility("edges=off, markers=off, lines=off");
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    }

    /* A square of side 2 x half in z = 0 centred on (cx, cy), with
     * parameters (s, t) running 0..1 along x and y; its corners go round
     * anticlockwise on the screen, or clockwise. */
    static TC_Key square(float cx, float cy, float half, bool clockwise = false)
    {
        const float points[] = {cx - half, cy - half, 0, cx + half, cy - half, 0,
                                cx + half, cy + half, 0, cx - half, cy + half, 0};
        const int32_t anticlockwise_face[] = {4, 0, 1, 2, 3}, clockwise_face[] = {4, 0, 3, 2, 1};
        const int32_t *faces = clockwise ? clockwise_face : anticlockwise_face;
        const TC_Key key = TC_KInsert_Shell(4, points, 5, faces);
        const float parameters[] = {0, 0, 1, 0, 1, 1, 0, 1};
        TC_MSet_Vertex_Parameters(key, 0, 4, 2, parameters);
        return key;
    }

    /* Draws, with the strip action counted, and reads the picture. */
    void draw(const char *png)
    {
        TC_Close_Segment();
        driver_ = find_started_driver(kDriver);
        ASSERT_NE(driver_, nullptr);
        glrec::start();
        TC_Update_Display();
        glrec::stop();
        ASSERT_NE(driver_->display, nullptr);
        image_ = reinterpret_cast<tt_image *>(find_object_by_key_of_type(target_, TYPE_IMAGE, TYPE_IMAGE));
        ASSERT_NE(image_, nullptr);
        platform::image::Image img;
        img.width = img.height = kSide;
        for (int32_t row = 0; row < kSide; ++row)
            img.rgba.insert(img.rgba.end(), image_->rows[row], image_->rows[row] + 4 * kSide);
        platform::image::save_file(img, platform::image::Format::Png, std::string(png) + ".png");
    }

    /* The picture's colour at world (x, y) in z = 0. */
    rgb at(double x, double y) const
    {
        const auto column = static_cast<int32_t>(std::floor((x + 1.0) / 2.0 * kSide));
        const auto row = static_cast<int32_t>(std::floor((1.0 - y) / 2.0 * kSide));
        const uint8_t *p = image_->rows[row] + 4 * column;
        return {p[0], p[1], p[2]};
    }

    static constexpr const char *kDriver = "?driver/opengl/passes";
    TC_Key target_ = -1;
    tt_driver *driver_ = nullptr;
    tt_image *image_ = nullptr;
};

/* Each channel within `tolerance` levels of the expected value. */
::testing::AssertionResult near(const rgb &got, const std::array<double, 3> &want, int tolerance = 4)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - static_cast<int>(std::lround(want[c]))) > tolerance)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2]
                                                 << "), want (" << want[0] << ", " << want[1] << ", " << want[2]
                                                 << ")";
    return ::testing::AssertionSuccess();
}

std::array<double, 3> scaled(const rgb &c, double k)
{
    return {std::fmin(255.0, c[0] * k), std::fmin(255.0, c[1] * k), std::fmin(255.0, c[2] * k)};
}

/* The spot light of the spot pictures: 10 units in front of the square,
 * aimed at its centre, its cone 0.5 wide in radius on the square, full
 * out to half of that (edge sharpness 50 %). */
void spot_light()
{
    const float position[] = {0, 0, -10}, target[] = {0, 0, 0};
    const double cone = 2.0 * std::atan(0.5 / 10.0) * 180.0 / kPi;
    char options[96];
    std::snprintf(options, sizeof options, "illumination cone=%.5f degrees, edge sharpness=50%%", cone);
    ASSERT_NE(TC_KInsert_Spot_Light(position, target, options), -1);
}

const rgb kPanel = {200, 150, 100};

/* The texture, the ambient light 0.2 and the spot light. The lights are
 * scaled so that the brightest sum of lights and ambient is 1: the white
 * spot and the ambient light by 1 / 1.2. The framebuffer holds the white
 * material's light (ambient 0.2 / 1.2 everywhere, plus the spot through
 * its falloff), which the texture then colours: inside the full part of
 * the cone (0.2 + cos) / 1.2, the texture itself to within a level or
 * two; across the falloff ring (0.2 + falloff x cos) / 1.2; outside the
 * cone 0.2 / 1.2 of the texture. */
void expect_spot_picture(const std::function<rgb(double, double)> &at)
{
    // The pixel whose centre is nearest 0.375 from the cone's axis: 88.5 /
    // 64 - 1 = 0.3828, at 0.7656 of the cone's radius: falloff (1 -
    // 0.7656) / (1 - 0.5). The diffuse light is taken at the corners
    // (distance sqrt(102)) and spread over the square.
    const double r = 88.5 / 64.0 - 1.0, falloff = (1.0 - 2.0 * r) / 0.5;
    const double spot = 1.0 / 1.2, ambient = 0.2 / 1.2, cosine = 10.0 / std::sqrt(102.0);
    EXPECT_TRUE(near(at(0.0, 0.0), scaled(kPanel, 1.0))) << "centre of the cone";
    EXPECT_TRUE(near(at(0.15, -0.1), scaled(kPanel, 1.0))) << "inside the full part";
    EXPECT_TRUE(near(at(r, 0.0), scaled(kPanel, ambient + falloff * spot * cosine), 3)) << "down the falloff";
    EXPECT_TRUE(near(at(0.0, -r), scaled(kPanel, ambient + falloff * spot * cosine), 3)) << "down the falloff";
    for (const auto &p : {std::array<double, 2>{0.7, 0.0}, {-0.8, 0.8}, {0.9, -0.9}, {-0.4, -0.5}, {0.0, 0.52}})
        EXPECT_TRUE(near(at(p[0], p[1]), scaled(kPanel, ambient), 2))
            << "outside the cone at " << p[0] << ", " << p[1];
}

TEST_F(OpenGLTexturePassPictureTest, ASpotLitTextureShowsTheConeOverTheAmbientBase)
{
    texture_image("panel", 4, 4, [](int32_t, int32_t) { return kPanel; });
    open_target();
    TC_Set_Color("ambient=(R=0.2 G=0.2 B=0.2), faces=(diffuse=panel, specular=black)");
    spot_light();
    square(0, 0, 1);
    draw("opengl_texture_pass_spot");
    // Three passes, each one run of the strip action's emitter; the spot
    // is added, the texture multiplies.
    EXPECT_EQ(glrec::count("glBegin 5"), 3);
    EXPECT_EQ(glrec::count("glBlendFunc 1 1"), 1);
    EXPECT_EQ(glrec::count("glBlendFunc 0 768"), 1);
    expect_spot_picture([this](double x, double y) { return at(x, y); });
}

/* The world coordinate of the centre of the pixel that at() reads for x
 * (or y, counted the other way: the picture is square and symmetric). */
double pixel_centre(double x) { return (std::floor((x + 1.0) / 2.0 * kSide) + 0.5) / (kSide / 2.0) - 1.0; }

TEST_F(OpenGLTexturePassPictureTest, EachSpotLightAddsItsOwnPassLightingOnlyItsCone)
{
    texture_image("panel", 4, 4, [](int32_t, int32_t) { return kPanel; });
    open_target();
    TC_Set_Color("ambient=(R=0.2 G=0.2 B=0.2), faces=(diffuse=panel, specular=black)");
    // Two spots like the one above, aimed at (-0.5, 0.5) and (0.5, -0.5).
    const double cone = 2.0 * std::atan(0.5 / 10.0) * 180.0 / kPi;
    char options[96];
    std::snprintf(options, sizeof options, "illumination cone=%.5f degrees, edge sharpness=50%%", cone);
    const float centres[2][2] = {{-0.5f, 0.5f}, {0.5f, -0.5f}};
    for (const auto &c : centres) {
        const float position[] = {c[0], c[1], -10}, target[] = {c[0], c[1], 0};
        ASSERT_NE(TC_KInsert_Spot_Light(position, target, options), -1);
    }
    square(0, 0, 1);
    draw("opengl_texture_pass_two_spots");
    // Base, a pass for each spot, the texture.
    EXPECT_EQ(glrec::count("glBegin 5"), 4);
    EXPECT_EQ(glrec::count("glBlendFunc 1 1"), 2);
    // Spot lights count once (the brightest) in the scaling: 1 / 1.2 each,
    // and the ambient light 0.2 / 1.2.
    const double spot = 1.0 / 1.2, ambient = 0.2 / 1.2;
    auto expected = [&](double x, double y) {
        double light = ambient;
        for (const auto &c : centres) {
            const double dx = pixel_centre(x) - c[0], dy = -pixel_centre(-y) - c[1];
            // The diffuse term is taken as 1: each light is 10 away and
            // at most 2.2 off its axis at a corner, cos over 0.97 there,
            // over 0.99 at the points read.
            const double r = 2.0 * std::sqrt(dx * dx + dy * dy);  // of the cone's radius
            const double falloff = r <= 0.5 ? 1.0 : (r < 1.0 ? (1.0 - r) / 0.5 : 0.0);
            light += spot * falloff;
        }
        return scaled(kPanel, light);
    };
    for (const auto &c : centres) {
        EXPECT_TRUE(near(at(c[0], c[1]), scaled(kPanel, 1.0))) << "centre of the cone at " << c[0] << ", " << c[1];
        EXPECT_TRUE(near(at(c[0] + 0.383, c[1]), expected(c[0] + 0.383, c[1]), 4)) << "falloff by " << c[0];
        EXPECT_TRUE(near(at(c[0], c[1] - 0.383), expected(c[0], c[1] - 0.383), 4)) << "falloff by " << c[0];
    }
    for (const auto &p : {std::array<double, 2>{0.0, 0.0}, {0.6, 0.6}, {-0.6, -0.6}, {-0.9, -0.1}, {0.1, 0.9}})
        EXPECT_TRUE(near(at(p[0], p[1]), scaled(kPanel, ambient), 2))
            << "outside both cones at " << p[0] << ", " << p[1];
}

TEST_F(OpenGLTexturePassPictureTest, AnUnlitTexturedShellShowsItsTexture)
{
    // Four colours, one in each quarter of the square (2 x 2 texels each).
    const rgb quarters[2][2] = {{{200, 150, 100}, {20, 180, 60}}, {{90, 40, 220}, {250, 250, 10}}};
    texture_image("quarters", 4, 4, [&](int32_t column, int32_t row) { return quarters[row / 2][column / 2]; });
    open_target();
    TC_Set_Color("faces=(diffuse=quarters)");
    square(0, 0, 1);
    draw("opengl_texture_pass_unlit");
    EXPECT_GE(glrec::count("glTexCoord2fv"), 4);
    // Row 0 of the image is the top (t = 1).
    EXPECT_TRUE(near(at(-0.5, 0.5), {200, 150, 100}, 0));
    EXPECT_TRUE(near(at(0.5, 0.5), {20, 180, 60}, 0));
    EXPECT_TRUE(near(at(-0.5, -0.5), {90, 40, 220}, 0));
    EXPECT_TRUE(near(at(0.5, -0.5), {250, 250, 10}, 0));
}

TEST_F(OpenGLTexturePassPictureTest, AnImagesClearPixelsShowWhatLiesBehindItsFace)
{
    open_target();
    // A green square behind, and in front of it a face coloured by an image
    // defined in its own segment: the left half opaque magenta, the right
    // half white with alpha 0, as a markup picture with a clear background
    // is written.
    TC_Set_Color("faces=(R=0.9 G=0.1 B=0.1)");
    TC_Open_Segment("behind");
    TC_Set_Color("faces=(R=0 G=0.6 B=0)");
    square(0, 0, 1);
    TC_Close_Segment();
    TC_Open_Segment("picture");
    std::vector<uint8_t> pixels;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            pixels.insert(pixels.end(), column < 2 ? std::initializer_list<uint8_t>{255, 0, 255, 255}
                                                   : std::initializer_list<uint8_t>{255, 255, 255, 0});
    TC_Insert_Image(0.0, 0.0, 0.0, "rgba, local, texture options = (no down sampling), name = 'half'", 4, 4,
                    pixels.data());
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    const TC_Key mesh = TC_KInsert_Mesh(2, 2, corners);
    const float parameters[] = {0, 0, 1, 0, 0, 1, 1, 1};
    TC_MSet_Vertex_Parameters(mesh, 0, 4, 2, parameters);
    TC_Set_Visibility("images=off, edges=off, markers=off, cutting plane=off, lights=off");
    TC_Set_Rendering_Options("depth range=(0.0,0.001), attribute lock=(color,visibility), hsra=hzb, "
                             "hlro=(render faces=on), simple shadow=off");
    TC_Set_Color("faces = 'half'");
    TC_Set_Color("ambient light = white");
    TC_Close_Segment();
    draw("opengl_texture_pass_clear_pixels");
    EXPECT_TRUE(near(at(-0.25, 0.0), {255, 0, 255}, 2)) << "the opaque half";
    EXPECT_TRUE(near(at(0.25, 0.0), {0, 153, 0}, 2)) << "the square shows through the clear half";
    EXPECT_TRUE(near(at(0.75, 0.0), {0, 153, 0}, 2)) << "the square beside the face";
}

TEST_F(OpenGLTexturePassPictureTest, ATwoSidedMaterialDrawsEachSideWithItsOwnPasses)
{
    const rgb back = {60, 200, 240};
    texture_image("panel", 4, 4, [](int32_t, int32_t) { return kPanel; });
    texture_image("reverse", 4, 4, [&](int32_t, int32_t) { return back; });
    open_target();
    TC_Set_Heuristics("polygon handedness=left");
    TC_Set_Color("ambient=(R=0.2 G=0.2 B=0.2), front=(diffuse=panel, specular=black), "
                 "back=(diffuse=reverse, specular=black)");
    spot_light();
    // Left-handed: the clockwise square shows its front, the other its back.
    square(0, 0, 1, true);
    draw("opengl_texture_pass_two_sided");
    // Base, spot and texture for the front, then for the back: each pass
    // draws the strip once (and culls the other side).
    EXPECT_EQ(glrec::count("glBegin 5"), 6);
    expect_spot_picture([this](double x, double y) { return at(x, y); });
}

TEST_F(OpenGLTexturePassPictureTest, TheBackOfATwoSidedShellShowsTheBackPasses)
{
    const rgb back = {60, 200, 240};
    texture_image("panel", 4, 4, [](int32_t, int32_t) { return kPanel; });
    texture_image("reverse", 4, 4, [&](int32_t, int32_t) { return back; });
    open_target();
    // Culling back faces would leave the back square out before any pass.
    TC_Set_Heuristics("polygon handedness=left, no backplane cull");
    TC_Set_Color("front=(diffuse=panel, specular=black), back=(diffuse=reverse, specular=black)");
    square(-0.5f, 0, 0.4f, true);
    square(0.5f, 0, 0.4f, false);
    draw("opengl_texture_pass_back");
    EXPECT_TRUE(near(at(-0.5, 0.0), {200, 150, 100}, 0));
    EXPECT_TRUE(near(at(0.5, 0.0), {60, 200, 240}, 0));
    EXPECT_TRUE(near(at(0.0, 0.0), {255, 255, 255}, 0));
}

/* A texel of a normal map: the unit normal n as (n + 1) / 2 in bytes. */
rgb normal_texel(double x, double y, double z)
{
    return {static_cast<int>(std::lround((x + 1.0) / 2.0 * 255.0)), static_cast<int>(std::lround((y + 1.0) / 2.0 * 255.0)),
            static_cast<int>(std::lround((z + 1.0) / 2.0 * 255.0))};
}

/* A bump-mapped square lit by one distant light from `light`: a normal
 * map whose left half holds the unbent normal (0, 0, 1) and whose right
 * half a normal bent 60 degrees towards +s (to the right on the screen). */
class OpenGLBumpPictureTest : public OpenGLTexturePassPictureTest {
protected:
    rgb bent_texel_{};

    bool draw_bumps(double x, double y, double z, const char *png)
    {
        texture_image("panel", 4, 4, [](int32_t, int32_t) { return kPanel; });
        const double sine = std::sin(60.0 * kPi / 180.0), cosine = 0.5;
        const rgb unbent = {128, 128, 255};
        bent_texel_ = normal_texel(sine, 0.0, cosine);
        texture_image("bumps", 4, 4, [&](int32_t column, int32_t) { return column < 2 ? unbent : bent_texel_; });
        open_target();
        TC_Set_Color("faces=(diffuse=panel, bump=bumps, specular=black)");
        TC_Insert_Distant_Light(x, y, z);
        square(0, 0, 1, true);
        draw(png);
        tt_opengl_data *gl = opengl_data(driver_->display);
        EXPECT_NE(gl, nullptr);
        if (!gl || !gl->caps.texture_env_combine || !gl->caps.active_texture)
            return false;
        // The normal map and the texture on two units, in one pass, with
        // the light vector of each vertex as its colour.
        EXPECT_EQ(glrec::count("glBegin 5"), 1);
        EXPECT_EQ(glrec::count("glColor3fv"), 4);
        return true;
    }

    /* The dot product of the map's 8-bit normal with the light vector l
     * (in the square's tangent frame: x along s, z towards the viewer) as
     * the combiner forms it from colours, clamped. */
    static double dot3(const rgb &texel, const std::array<double, 3> &l)
    {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c)
            sum += (texel[c] / 255.0 - 0.5) * (l[c] * 0.5);
        return std::fmin(1.0, std::fmax(0.0, 4.0 * sum));
    }

    void expect_halves(const std::array<double, 3> &l)
    {
        const double unbent = dot3({128, 128, 255}, l), bent = dot3(bent_texel_, l);
        for (double y : {-0.6, 0.0, 0.6}) {
            EXPECT_TRUE(near(at(-0.5, y), scaled(kPanel, unbent), 5)) << "unbent at y " << y;
            EXPECT_TRUE(near(at(0.5, y), scaled(kPanel, bent), 5)) << "bent at y " << y;
        }
    }
};

TEST_F(OpenGLBumpPictureTest, ALightFromTheViewerShadesTheBentHalfByHalf)
{
    // Straight at the square from the viewer's side: unbent N . L = 1, the
    // texture; bent by 60 degrees N . L = 0.5.
    if (!draw_bumps(0.0, 0.0, -1.0, "opengl_texture_pass_bump"))
        GTEST_SKIP() << "no texture combiners";
    expect_halves({0.0, 0.0, 1.0});
    EXPECT_NEAR(dot3(bent_texel_, {0.0, 0.0, 1.0}), 0.5, 0.01);
}

TEST_F(OpenGLBumpPictureTest, ALightFromTheRightLightsTheNormalsBentTowardsIt)
{
    // From the right, 60 degrees off the square's normal: the bent half
    // faces it (N . L = 1), the unbent half gets cos 60.
    const double sine = std::sin(60.0 * kPi / 180.0);
    if (!draw_bumps(sine, 0.0, -0.5, "opengl_texture_pass_bump_oblique"))
        GTEST_SKIP() << "no texture combiners";
    expect_halves({sine, 0.0, 0.5});
    EXPECT_NEAR(dot3(bent_texel_, {sine, 0.0, 0.5}), 1.0, 0.01);
}

/* An environment-mapped pair of squares under the camera `projection`:
 * one facing the viewer (normals towards -z), one turned 60 degrees about
 * y (its normals too). The map is blue in its middle, red round it. The
 * faces are white; `colour` adds to that what the material lets through. */
class OpenGLEnvironmentPictureTest : public OpenGLTexturePassPictureTest {
protected:
    void draw_pair(const char *projection, const char *png, const char *colour = nullptr)
    {
        texture_image("surroundings", 8, 8, [](int32_t column, int32_t row) {
            const bool middle = column >= 2 && column <= 5 && row >= 2 && row <= 5;
            return middle ? rgb{0, 0, 255} : rgb{255, 0, 0};
        });
        open_target();
        TC_Set_Camera_By_Volume(projection, -1.0, 1.0, -1.0, 1.0);
        // The map shows with the weight of the material's opacity (its
        // alpha), decal over the face's own colour; the transparency itself
        // is left out (style off), so the squares are drawn at once.
        TC_Set_Color(colour ? colour
                            : "faces=(diffuse=white, environment=surroundings, transmission=(R=0.5 G=0.5 B=0.5))");
        TC_Set_Rendering_Options("transparency=(style=off)");
        const TC_Key facing = square(-0.5f, 0, 0.4f, true);
        const float facing_normals[] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        TC_MSet_Vertex_Normals(facing, 0, 4, facing_normals);
        const float s = static_cast<float>(std::sin(60.0 * kPi / 180.0)), c = 0.5f;
        const float turned_points[] = {0.5f - 0.4f * c, -0.4f, -0.4f * s, 0.5f + 0.4f * c, -0.4f, 0.4f * s,
                                       0.5f + 0.4f * c, 0.4f,  0.4f * s,  0.5f - 0.4f * c, 0.4f,  -0.4f * s};
        const int32_t face[] = {4, 0, 3, 2, 1};
        const TC_Key turned = TC_KInsert_Shell(4, turned_points, 5, face);
        const float turned_normals[] = {-s, 0, -c, -s, 0, -c, -s, 0, -c, -s, 0, -c};
        TC_MSet_Vertex_Normals(turned, 0, 4, turned_normals);
        const float parameters[] = {0, 0, 1, 0, 1, 1, 0, 1};
        TC_MSet_Vertex_Parameters(turned, 0, 4, 2, parameters);
        draw(png);
    }

    /* Facing: the reflection goes straight back, the middle of the map (s
     * = t = 0.5), blue. Turned by 60 degrees: r = (-2 nz nx, 0, 2 nz^2),
     * |r| = 1, s = 0.5 -+ 0.433, out in the red (under a perspective
     * camera the view leans by at most 10 degrees over the squares, which
     * moves s by less than 0.05). With alpha a of 255: white x (255 -
     * a)/255 + map x a/255. */
    void expect_pair(int alpha = 127)
    {
        const double map = alpha / 255.0, lit = 255.0 * (1.0 - map);
        for (double y : {-0.3, 0.0, 0.3}) {
            EXPECT_TRUE(near(at(-0.5, y), {lit, lit, lit + 255.0 * map}, 1)) << "facing at y " << y;
            EXPECT_TRUE(near(at(0.5, y), {lit + 255.0 * map, lit, lit}, 1)) << "turned at y " << y;
        }
    }
};

TEST_F(OpenGLEnvironmentPictureTest, AnOrthographicViewReflectsAlongEachNormalWithDriverCoordinates)
{
    draw_pair("orthographic", "opengl_texture_pass_environment");
    // The coordinates come from the driver, not from GL's generation.
    EXPECT_EQ(glrec::count("glEnable 3168"), 0);  // GL_TEXTURE_GEN_S
    EXPECT_EQ(glrec::count("glTexCoord2fv"), 8);
    expect_pair();
}

TEST_F(OpenGLEnvironmentPictureTest, APerspectiveViewReflectsAlongEachNormalWithSphereMapping)
{
    draw_pair("perspective", "opengl_texture_pass_environment_perspective");
    // GL generates sphere-map coordinates.
    EXPECT_GE(glrec::count("glEnable 3168"), 1);
    EXPECT_EQ(glrec::count("glTexCoord2fv"), 0);
    expect_pair();
}

/* The map's alpha is the material's opacity, 1 less the lightness of what
 * it lets through: an opaque material shows the map whole (alpha 255),
 * one that lets 80% through a fifth of it (trunc(0.2 x 255) = 50 to
 * within the float rounding of 1 - 0.8, so 50 or 51), one that lets all
 * through none of it. */
TEST_F(OpenGLEnvironmentPictureTest, TheMapShowsWithTheMaterialsOpacity)
{
    struct Case {
        const char *colour;
        int alpha;
    } const cases[] = {
        {"faces=(diffuse=white, environment=surroundings)", 255},
        {"faces=(diffuse=white, environment=surroundings, transmission=(R=0.8 G=0.8 B=0.8))", 50},
        {"faces=(diffuse=white, environment=surroundings, transmission=white)", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        ASSERT_NO_FATAL_FAILURE(restart());
        draw_pair("orthographic", c.alpha == 255 ? "opengl_environment_opaque" : "opengl_environment_translucent",
                  c.colour);
        expect_pair(c.alpha);
    }
}

} // namespace
