// Shells drawn by the OpenGL driver under deferred transparency keep
// their smooth shading when they are replayed, and GL lighting follows the
// system's lighting model: the ambient light is reflected in the diffuse
// colour.
#include "opengl_image_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace gltest {
namespace {

struct rgb {
    int r, g, b;
};

/* A hemisphere of radius 0.8 centred on the origin, its open side away
 * from the default camera (which looks from (0, 0, -5)): only one layer
 * covers any pixel. */
struct hemisphere {
    std::vector<float> points;
    std::vector<int32_t> faces;
    hemisphere(int32_t rings = 24, int32_t segments = 48)
    {
        const float radius = 0.8f;
        // Vertex 0 the pole nearest the camera; ring i at polar angle
        // i x 90 / rings degrees.
        points.insert(points.end(), {0.0f, 0.0f, -radius});
        for (int32_t i = 1; i <= rings; ++i) {
            const double polar = M_PI / 2.0 * i / rings;
            for (int32_t j = 0; j < segments; ++j) {
                const double around = 2.0 * M_PI * j / segments;
                points.insert(points.end(), {static_cast<float>(radius * std::sin(polar) * std::cos(around)),
                                             static_cast<float>(radius * std::sin(polar) * std::sin(around)),
                                             static_cast<float>(-radius * std::cos(polar))});
            }
        }
        auto at = [&](int32_t ring, int32_t j) { return 1 + (ring - 1) * segments + (j % segments); };
        for (int32_t j = 0; j < segments; ++j)
            faces.insert(faces.end(), {3, 0, at(1, j + 1), at(1, j)});
        for (int32_t i = 1; i < rings; ++i)
            for (int32_t j = 0; j < segments; ++j)
                faces.insert(faces.end(), {4, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
    }
};

/* What one picture shows: the hemisphere with its face colour, one white
 * distant light shining from `light` (towards the light), an ambient
 * colour (empty: the default) and the rendering options. */
struct scene {
    std::string faces;
    std::string options;
    float light[3] = {-1.0f, 1.0f, -1.0f};
    std::string ambient{};
    const float *vertex_colour = nullptr;  // every vertex of this colour (faces), or none
};

constexpr const char *kHardware = "hidden surface removal algorithm=hardware z buffer";
constexpr const char *kPeeled = "hidden surface removal algorithm=hardware z buffer, transparency=(style=blending, "
                                "hidden surface removal algorithm=depth peeling, depth peeling options=(layers=4))";
constexpr const char *kSorted = "hidden surface removal algorithm=hardware z buffer, transparency=(style=blending)";

class OpenGLDeferredNormalsTest : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 128;

    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
    }

    void TearDown() override { TC_Reset_System(); }

    /* Draws the scene in a display of its own, world -1..1 across the
     * picture, and keeps the picture (also written as a PNG). */
    void draw(const std::string &name, const scene &s)
    {
        TC_Key key = -1;
        image_ = white_image_target(kSize, &key);
        ASSERT_NE(image_, nullptr);
        const std::string segment = "?driver/opengl/" + name;
        open_image_target_window(segment, key);
        TC_Set_Color("window=white");
        if (!s.ambient.empty())
            TC_Set_Color(("ambient=" + s.ambient).c_str());
        TC_Set_Visibility("edges=off, lines=off, markers=off");
        TC_Set_Rendering_Options(s.options.c_str());
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        TC_Insert_Distant_Light(s.light[0], s.light[1], s.light[2]);
        TC_Set_Color(("faces=" + s.faces).c_str());
        hemisphere shell;
        const int32_t count = static_cast<int32_t>(shell.points.size() / 3);
        const TC_Key shell_key = TC_KInsert_Shell(count, shell.points.data(),
                                                  static_cast<int32_t>(shell.faces.size()), shell.faces.data());
        if (s.vertex_colour) {
            std::vector<float> colours;
            for (int32_t v = 0; v < count; ++v)
                colours.insert(colours.end(), s.vertex_colour, s.vertex_colour + 3);
            TC_MSet_Vertex_Colors_By_Value(shell_key, "faces", count, colours.data());
        }
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(segment.c_str());
        ASSERT_NE(driver, nullptr);
        TC_Update_Display();
        ASSERT_NE(driver->display, nullptr);
        gl_ = opengl_data(driver->display);
        ASSERT_NE(gl_, nullptr);
        save_png("opengl_deferred_normals_" + name);
    }

    /* Pixel (x, y), y counted upwards. */
    rgb pixel(int32_t x, int32_t y) const
    {
        const uint8_t *p = image_->rows[kSize - 1 - y] + 4 * x;
        return {p[0], p[1], p[2]};
    }

    void save_png(const std::string &name) const { save_image_png(image_, kSize, kSize, name); }

    tt_image *image_ = nullptr;
    tt_opengl_data *gl_ = nullptr;
};

/* Sample points inside the hemisphere's disc (radius 51 pixels about
 * (64, 64)): the row and the column through the centre and a diagonal,
 * out to 40 pixels from the centre. */
std::vector<std::pair<int32_t, int32_t>> disc_samples()
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t d = -40; d <= 40; d += 8) {
        out.push_back({64 + d, 64});
        out.push_back({64, 64 + d});
        if (d >= -24 && d <= 24)
            out.push_back({64 + d, 64 - d});
    }
    return out;
}

/* ---- shells replayed from the deferred lists ---- */

TEST_F(OpenGLDeferredNormalsTest, ADepthPeeledShellIsShadedAsTheOpaqueShellBlendedByHand)
{
    // The opaque shell, smooth-shaded by GL with its vertex normals.
    draw("opaque", {"white", kHardware});
    std::vector<rgb> opaque;
    for (auto [x, y] : disc_samples())
        opaque.push_back(pixel(x, y));
    int lightest = 0, darkest = 255;
    for (const rgb &c : opaque) {
        lightest = std::max(lightest, c.r);
        darkest = std::min(darkest, c.r);
    }
    ASSERT_GE(lightest - darkest, 100) << "the opaque shell shows a shading gradient";

    // Half transparent under depth peeling: the set is put aside on the
    // display's list and drawn by the strip action when the list is
    // replayed. Over white, each pixel is the opaque colour blended half
    // and half with white.
    TC_Reset_System();
    ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
    draw("peeled", {"(diffuse=white, transmission=gray)", kPeeled});
    EXPECT_GE(gl_->peeled_layers, 1) << "the shell came back through the depth-peeling replay";
    const auto samples = disc_samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto [x, y] = samples[i];
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const rgb got = pixel(x, y);
        EXPECT_NEAR(got.r, (opaque[i].r + 255) / 2.0, 2.0);
        EXPECT_NEAR(got.g, (opaque[i].g + 255) / 2.0, 2.0);
        EXPECT_NEAR(got.b, (opaque[i].b + 255) / 2.0, 2.0);
    }
}

TEST_F(OpenGLDeferredNormalsTest, TheSortedReplayInSoftwareAndTheGLPeelGiveOneShading)
{
    // The software lighting of the sorted replay and GL's lighting of the
    // peeled replay follow one model: without highlights, the ambient and
    // diffuse terms agree (within the rounding of the two pipelines).
    const std::string faces = "(diffuse=white, specular=black, transmission=gray)";
    draw("sorted", {faces, kSorted});
    std::vector<rgb> sorted;
    for (auto [x, y] : disc_samples())
        sorted.push_back(pixel(x, y));
    TC_Reset_System();
    ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
    draw("peeled_matte", {faces, kPeeled});
    const auto samples = disc_samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto [x, y] = samples[i];
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        EXPECT_NEAR(pixel(x, y).r, sorted[i].r, 3.0);
    }
}

/* ---- the ambient reflectance ---- */

/* The unit normal of the hemisphere under pixel (x, y). */
void normal_at(int32_t x, int32_t y, float n[3])
{
    const double wx = (x + 0.5) / 64.0 - 1.0, wy = (y + 0.5) / 64.0 - 1.0;
    const double wz = -std::sqrt(std::max(0.0, 0.64 - wx * wx - wy * wy));
    n[0] = static_cast<float>(wx / 0.8);
    n[1] = static_cast<float>(wy / 0.8);
    n[2] = static_cast<float>(wz / 0.8);
}

TEST_F(OpenGLDeferredNormalsTest, TheAmbientLightIsReflectedInTheDiffuseColour)
{
    // A light of 0.6 grey and an ambient of 0.3 grey (together below one,
    // so no light scaling): a channel of diffuse value d shows
    // 255 x d x (0.3 + 0.6 x max(0, N . L)). Where the light does not
    // reach that is 0.3 x d, not GL's fixed 0.3 x 0.2, whether the colour
    // comes from the material or from the vertices.
    struct row {
        const char *name;
        const char *faces;
        float light[3];
        float diffuse[3];
        bool by_vertex;  // the colour given to every vertex, the material white
    };
    const row rows[] = {
        {"red, light from the right", "(diffuse=red, specular=black)", {1.0f, 0.0f, -1.0f}, {1, 0, 0}, false},
        {"white, light from above", "(diffuse=white, specular=black)", {0.0f, 1.0f, 0.0f}, {1, 1, 1}, false},
        {"yellow, light from the viewer", "(diffuse=yellow, specular=black)", {0.0f, 0.0f, -1.0f}, {1, 1, 0}, false},
        {"cyan vertices, light from the right", "(diffuse=white, specular=black)", {1.0f, 0.0f, -1.0f}, {0, 1, 1},
         true},
    };
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        scene s{r.faces, kHardware};
        std::copy(r.light, r.light + 3, s.light);
        s.ambient = "(R=0.3 G=0.3 B=0.3), lighting=(R=0.6 G=0.6 B=0.6)";
        if (r.by_vertex)
            s.vertex_colour = r.diffuse;
        draw("ambient_" + std::to_string(n++), s);
        const double length = std::sqrt(r.light[0] * r.light[0] + r.light[1] * r.light[1] + r.light[2] * r.light[2]);
        for (auto [x, y] : disc_samples()) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            float normal[3];
            normal_at(x, y, normal);
            const double cosine =
                (normal[0] * r.light[0] + normal[1] * r.light[1] + normal[2] * r.light[2]) / length;
            const double level = 0.3 + 0.6 * std::max(0.0, cosine);
            const rgb got = pixel(x, y);
            const int channels[3] = {got.r, got.g, got.b};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(channels[c], 255.0 * r.diffuse[c] * level, 4.0) << "channel " << c;
        }
    }
}

TEST_F(OpenGLDeferredNormalsTest, UnderTheDefaultAmbientAWhiteFaceFacingTheLightIsWhite)
{
    // The default light scaling makes the light and the default ambient sum
    // to one: a white face lit head-on reflects all of it.
    scene s{"(diffuse=white, specular=black)", kHardware};
    s.light[0] = 0.0f, s.light[1] = 0.0f, s.light[2] = -1.0f;
    draw("default_ambient", s);
    const rgb centre = pixel(64, 64);
    EXPECT_GE(centre.r, 253);
    EXPECT_GE(centre.g, 253);
    EXPECT_GE(centre.b, 253);
}

} // namespace
} // namespace gltest
