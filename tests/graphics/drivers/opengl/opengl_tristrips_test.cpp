// Triangle strips through the OpenGL driver: the display-list cache of
// strip sets (on the own window, kind 1, where lists are usable), the
// emitters (immediate and vertex arrays, batches, chunks), screen-door and
// user-pattern stipples, normal orientation and the fallbacks to the
// standard action.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/driver_configs.h"
#include "draw/tristrip_drawing.h"
#include "geometry/shell.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl_image_fixture.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_tristrips.h"
#include "runtime/world.h"
#include "database/segments.h"
#include "update/display_lists.h"

using namespace gltest;

namespace {

std::string call(const char *name, long long value) { return std::string(name) + " " + std::to_string(value); }

/* ---- a set built by hand ---- */

struct hand_set {
    std::vector<float> points, colors, normals, face_colors, face_planes, parameters;
    std::vector<int32_t> lengths, indices;
    tt_tristrip set{};

    /* Points on a row pair: vertex 2i at (x_i, 0), 2i+1 at (x_i, 1),
     * scaled into -0.9..0.9. */
    void zigzag(int32_t vertices)
    {
        points.clear();
        for (int32_t v = 0; v < vertices; ++v) {
            const float x = -0.9f + 1.8f * static_cast<float>(v / 2) / static_cast<float>((vertices + 1) / 2);
            const float y = (v & 1) ? 0.6f : -0.6f;
            points.insert(points.end(), {x, y, 0.0f});
        }
    }

    void finish()
    {
        set.strip_count = static_cast<int32_t>(lengths.size());
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        int32_t total = 0;
        for (int32_t l : lengths)
            total += l < 0 ? -l : l;
        set.vertex_entry_count = total;
        set.points = points.data();
        set.vertex_count = static_cast<int32_t>(points.size() / 3);
        set.colors = colors.empty() ? nullptr : colors.data();
        set.normals = normals.empty() ? nullptr : normals.data();
        set.face_colors = face_colors.empty() ? nullptr : face_colors.data();
        set.face_planes = face_planes.empty() ? nullptr : face_planes.data();
        set.parameters = parameters.empty() ? nullptr : parameters.data();
        set.parameter_width = parameters.empty() ? 0 : 2;
        int32_t faces = 0;
        for (int32_t l : lengths)
            faces += (l < 0 ? -l : l) - 2;
        set.own_face_count = faces;
    }
};

/* ---- emitters on an image display ---- */

class OpenGLStripEmitterTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        glrec::stop();
        OpenGLImageTest::TearDown();
    }
};

TEST_F(OpenGLStripEmitterTest, ShortStripsGoToOneTriangleBatchOrToBoundedIndexBatches)
{
    image_display &d = open(64, 64);
    hand_set h;
    // 2000 strips of 4 vertices each: every one below a minimum of 5.
    h.zigzag(4);
    for (int32_t i = 0; i < 2000; ++i) {
        h.lengths.push_back(4);
        h.indices.insert(h.indices.end(), {0, 1, 2, 3});
    }
    h.finish();
    d.begin();
    tt_strip_pass pass;
    pass.minimum = 5;
    glrec::start();
    emit_per_vertex_strips(d.gl, &h.set, pass);
    glrec::stop();
    EXPECT_EQ(glrec::count("glBegin"), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 1);
    EXPECT_EQ(glrec::count("glVertex3fv"), 2000 * 6);

    pass.arrays = true;
    glrec::start();
    emit_per_vertex_strips(d.gl, &h.set, pass);
    glrec::stop();
    EXPECT_EQ(glrec::count("glBegin"), 0);
    const auto draws = glrec::matching("glDrawElements");
    ASSERT_FALSE(draws.empty());
    int total = 0;
    for (const std::string &c : draws) {
        int mode = 0, count = 0;
        ASSERT_EQ(std::sscanf(c.c_str(), "glDrawElements %d %d", &mode, &count), 2) << c;
        EXPECT_EQ(mode, GL_TRIANGLES);
        EXPECT_LE(count, 4095);
        total += count;
    }
    EXPECT_EQ(total, 2000 * 6);
    d.finish();
}

TEST_F(OpenGLStripEmitterTest, AFanOfTheMinimumIsAFanAndOneShorterGoesToTheBatch)
{
    image_display &d = open(64, 64);
    struct row {
        int32_t length;
        int fans, batches;
    } rows[] = {{-5, 1, 0}, {-4, 0, 1}, {5, 0, 0}, {4, 0, 1}};
    for (const row &r : rows) {
        hand_set h;
        h.zigzag(5);
        h.lengths.push_back(r.length);
        for (int32_t v = 0; v < (r.length < 0 ? -r.length : r.length); ++v)
            h.indices.push_back(v);
        h.finish();
        d.begin();
        tt_strip_pass pass;
        pass.minimum = 5;
        glrec::start();
        emit_per_vertex_strips(d.gl, &h.set, pass);
        glrec::stop();
        d.finish();
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_FAN)), r.fans) << r.length;
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), r.batches) << r.length;
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), r.length == 5 ? 1 : 0) << r.length;
    }
}

TEST_F(OpenGLStripEmitterTest, NineteenIndicesDrawImmediatelyTwentyWithArrays)
{
    image_display &d = open(64, 64);
    for (int32_t n : {19, 20}) {
        hand_set h;
        h.zigzag(n);
        h.lengths.push_back(n);
        for (int32_t v = 0; v < n; ++v)
            h.indices.push_back(v);
        h.finish();
        d.begin();
        tt_strip_pass pass;
        pass.minimum = 5;
        pass.arrays = true;
        glrec::start();
        emit_per_vertex_strips(d.gl, &h.set, pass);
        glrec::stop();
        d.finish();
        EXPECT_EQ(glrec::count("glBegin"), n == 19 ? 1 : 0) << n;
        EXPECT_EQ(glrec::count("glDrawElements"), n == 19 ? 0 : 1) << n;
    }
}

TEST_F(OpenGLStripEmitterTest, TextureCoordinatesWithVertexColoursSendNoColours)
{
    image_display &d = open(64, 64);
    hand_set h;
    h.zigzag(24);
    h.lengths.push_back(24);
    for (int32_t v = 0; v < 24; ++v) {
        h.indices.push_back(v);
        h.colors.insert(h.colors.end(), {1, 0, 0});
        h.parameters.insert(h.parameters.end(), {0.5f, 0.5f});
    }
    h.finish();
    d.begin();
    tt_strip_pass pass;
    pass.minimum = 5;
    pass.coordinates = h.set.parameters;
    pass.width = 2;
    glrec::start();
    emit_per_vertex_strips(d.gl, &h.set, pass);
    pass.arrays = true;
    emit_per_vertex_strips(d.gl, &h.set, pass);
    glrec::stop();
    d.finish();
    EXPECT_EQ(glrec::count("glColor3fv"), 0);
    EXPECT_EQ(glrec::count("glColorPointer"), 0);
    EXPECT_EQ(glrec::count(call("glEnableClientState", GL_COLOR_ARRAY)), 0);
    EXPECT_EQ(glrec::count("glTexCoord2fv"), 24);
    EXPECT_EQ(glrec::count(call("glEnableClientState", GL_TEXTURE_COORD_ARRAY)), 1);
}

/* A flat-shaded strip or fan with face colours, drawn by the face-attribute
 * emitter in one form: immediate (arrays false) or arrays. */
void draw_face_run(image_display &d, const hand_set &h, bool arrays)
{
    d.begin();
    opengl_prepare_3d_transform(d.gl, d.rendition);
    opengl_prepare_lighting(d.gl);
    opengl_shade_model(d.gl, GL_FLAT);
    tt_strip_pass pass;
    pass.minimum = 5;
    pass.arrays = arrays;
    emit_face_attribute_strips(d.gl, &h.set, pass);
    opengl_record_colour(d.gl, OPENGL_UNKNOWN);
    d.finish();
}

std::vector<uint32_t> picture(const image_display &d)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            out.push_back(d.pixel(x, y));
    return out;
}

TEST_F(OpenGLStripEmitterTest, ALongFlatStripIsDrawnInChunksRepeatingTheSeamAndLooksAsImmediate)
{
    image_display &d = open(96, 96);
    hand_set h;
    h.zigzag(5000);
    h.lengths.push_back(5000);
    for (int32_t v = 0; v < 5000; ++v)
        h.indices.push_back(v);
    for (int32_t f = 0; f < 4998; ++f) {
        const float shade = static_cast<float>(f % 7) / 6.0f;
        h.face_colors.insert(h.face_colors.end(), {shade, 1.0f - shade, 0.5f});
    }
    h.finish();
    draw_face_run(d, h, false);
    d.save_png("tristrip_long_strip_immediate");
    const std::vector<uint32_t> immediate = picture(d);
    glrec::start();
    draw_face_run(d, h, true);
    glrec::stop();
    d.save_png("tristrip_long_strip_arrays");
    const auto draws = glrec::matching(call("glDrawArrays", GL_TRIANGLE_STRIP));
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0], call("glDrawArrays", GL_TRIANGLE_STRIP) + " 0 4096");
    EXPECT_EQ(draws[1], call("glDrawArrays", GL_TRIANGLE_STRIP) + " 0 906");  // 5000 - 4094
    EXPECT_EQ(picture(d), immediate);
}

TEST_F(OpenGLStripEmitterTest, ALongFlatFanIsDrawnInChunksStartingAtTheHubAndLooksAsImmediate)
{
    image_display &d = open(96, 96);
    hand_set h;
    // A fan around the centre: the hub, then 4999 rim points on a circle.
    const int32_t n = 5000;
    h.points.insert(h.points.end(), {0.0f, 0.0f, 0.0f});
    for (int32_t v = 1; v < n; ++v) {
        const float a = 6.2831853f * static_cast<float>(v - 1) / static_cast<float>(n - 2);
        h.points.insert(h.points.end(), {0.9f * std::cos(a), 0.9f * std::sin(a), 0.0f});
    }
    h.lengths.push_back(-n);
    for (int32_t v = 0; v < n; ++v)
        h.indices.push_back(v);
    for (int32_t f = 0; f < n - 2; ++f) {
        const float shade = static_cast<float>((f / 200) % 5) / 4.0f;
        h.face_colors.insert(h.face_colors.end(), {shade, 0.2f, 1.0f - shade});
    }
    h.finish();
    draw_face_run(d, h, false);
    const std::vector<uint32_t> immediate = picture(d);
    glrec::start();
    draw_face_run(d, h, true);
    glrec::stop();
    d.save_png("tristrip_long_fan_arrays");
    const auto draws = glrec::matching(call("glDrawArrays", GL_TRIANGLE_FAN));
    ASSERT_EQ(draws.size(), 2u);
    // Every chunk holds at most 4096 vertices; the second repeats the hub
    // and the first chunk's last rim vertex.
    EXPECT_EQ(draws[0], call("glDrawArrays", GL_TRIANGLE_FAN) + " 0 4096");
    EXPECT_EQ(draws[1], call("glDrawArrays", GL_TRIANGLE_FAN) + " 0 906");  // hub + (4999 - 4094) rim points
    EXPECT_EQ(picture(d), immediate);
}

TEST(OpenGLStripNormals, TheEyeTestTurnsNormalsFacingAlongTheEyeVector)
{
    const float eye[4] = {0, 0, -5, 1};
    const float p[3] = {0, 0, 0};
    const float towards[3] = {0, 0, -1}, away[3] = {0, 0, 1};
    EXPECT_TRUE(strip_normal_turned(eye, towards, p));
    EXPECT_FALSE(strip_normal_turned(eye, away, p));
}

TEST(OpenGLScreenDoor, LevelThirtyTwoAlternatesFiftyFiveAndAa)
{
    uint8_t rows[8];
    strip_screen_door_rows(32, rows);
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(rows[r], r % 2 == 0 ? 0x55 : 0xAA) << r;
    strip_screen_door_rows(0, rows);
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(rows[r], 0xFF);
    // Level L leaves out L of the 64 pixels.
    for (int32_t level = 0; level <= 32; ++level) {
        strip_screen_door_rows(level, rows);
        int32_t set = 0;
        for (uint8_t b : rows)
            set += __builtin_popcount(b);
        EXPECT_EQ(set, 64 - level) << level;
    }
}

/* ---- the estimate and the budget ---- */

TEST(OpenGLListEstimate, IsSixteenBytesAnIndexTwelveMoreWithNormalsAndFormedInSixtyFourBits)
{
    tt_opengl_list_item item;
    item.count = 11;
    EXPECT_EQ(opengl_list_estimate(item), 176);
    item.normals = true;
    EXPECT_EQ(opengl_list_estimate(item), 11 * 28);
    const float parameters[1] = {};
    item.parameters = parameters;
    item.parameter_width = 3;
    EXPECT_EQ(opengl_list_estimate(item), 11 * 40);
    item.kind = opengl_list_kind::markers;
    item.normals = false;
    item.parameters = nullptr;
    EXPECT_EQ(opengl_list_estimate(item), 11 * 12);
    // 200 million indices with normals: 5.6 GB, beyond any 32-bit sum.
    item.kind = opengl_list_kind::strips;
    item.normals = true;
    item.count = 200000000;
    EXPECT_EQ(opengl_list_estimate(item), int64_t(200000000) * 28);
}

/* ---- lists on the own window ---- */

int g_strip_calls = 0;
std::vector<uint8_t> g_picture;
void (*g_finish_picture)(tt_net_rendition *, int32_t) = nullptr;

void counting_tristrip(tt_net_rendition *rendition, tt_tristrip *set)
{
    ++g_strip_calls;
    draw_opengl_tristrip(rendition, set);
}

void reading_finish_picture(tt_net_rendition *rendition, int32_t flags)
{
    g_picture.clear();
    if (rendition && rendition->transform) {
        // read_pixels copies the window part's rectangle: a clone whose
        // window part covers the whole picture.
        tt_net_rendition *whole = modify_window_rendition(clone_net_rendition(rendition));
        std::copy(rendition->transform->pixel_rectangle, rendition->transform->pixel_rectangle + 4,
                  whole->window->pixel_rectangle);
        const int32_t *e = whole->window->pixel_rectangle;
        const int32_t w = e[1] - e[0] + 1, h = e[3] - e[2] + 1;
        if (w > 0 && h > 0) {
            g_picture.assign(static_cast<size_t>(w) * h * 3, 0);
            if (!read_opengl_pixels(whole, w, h, g_picture.data()))
                g_picture.clear();
        }
        free_net_rendition(whole);
    }
    g_finish_picture(rendition, flags);
}

class OpenGLStripListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        g_strip_calls = 0;
        g_picture.clear();
    }
    void TearDown() override
    {
        glrec::stop();
        TC_Reset_System();
    }

    tt_display *open(const char *path, const char *rendering = "display lists")
    {
        TC_Open_Segment(path);
        TC_Set_Driver_Options("no border, no update interrupts, subscreen=(-0.3, 0.3, -0.3, 0.3)");
        TC_Set_Color("window=white, faces=blue");
        TC_Set_Visibility("faces=on, edges=off, markers=off, lines=off");
        TC_Set_Rendering_Options(rendering);
        TC_Set_Heuristics("polygon handedness=left");
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(path);
        TC_Update_Display();
        EXPECT_NE(driver, nullptr);
        if (!driver || !driver->display)
            return nullptr;
        tt_display *display = driver->display;
        tt_opengl_data *gl = opengl_data(display);
        EXPECT_NE(gl, nullptr);
        EXPECT_EQ(gl->output_kind, OPENGL_NO_WINDOW);
        EXPECT_TRUE(gl->caps.display_lists);
        display->own_actions.draw_3d_tristrip = counting_tristrip;
        if (!g_finish_picture || display->own_actions.finish_picture != reading_finish_picture) {
            g_finish_picture = display->own_actions.finish_picture;
            display->own_actions.finish_picture = reading_finish_picture;
        }
        return display;
    }

    /* A grid shell of side x side points in -0.8..0.8 with vertex colours
     * under the segment at `path`; answers its key. */
    static TC_Key grid(const char *path, int32_t side, bool colours = true)
    {
        std::vector<float> points;
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i)
                points.insert(points.end(), {-0.8f + 1.6f * i / (side - 1), -0.8f + 1.6f * j / (side - 1), 0.0f});
        std::vector<int32_t> faces;
        for (int32_t j = 0; j + 1 < side; ++j)
            for (int32_t i = 0; i + 1 < side; ++i) {
                const int32_t a = j * side + i;
                faces.insert(faces.end(), {4, a, a + side, a + side + 1, a + 1});
            }
        TC_Open_Segment(path);
        const TC_Key key = TC_KInsert_Shell(side * side, points.data(), static_cast<int32_t>(faces.size()), faces.data());
        TC_Close_Segment();
        if (colours) {
            std::vector<float> rgb;
            for (int32_t v = 0; v < side * side; ++v)
                rgb.insert(rgb.end(), {static_cast<float>(v % side) / side, static_cast<float>(v / side) / side, 0.5f});
            TC_MSet_Vertex_Colors_By_Value(key, "faces", side * side, rgb.data());
        }
        return key;
    }

    static void redraw(const char *path)
    {
        TC_Control_Update(path, "redraw everything");
        TC_Update_Display();
    }

    static tt_shell *shell_of(TC_Key key)
    {
        return reinterpret_cast<tt_shell *>(find_object_by_key_of_type(key, TYPE_SHELL, TYPE_MESH));
    }
};

TEST_F(OpenGLStripListsTest, AGridDrawsTheSameWithListsAndTheSecondUpdateOnlyCallsThem)
{
    const char *path = "?driver/opengl/strip lists";
    ASSERT_NE(open(path), nullptr);
    grid(path, 10);
    glrec::start();
    redraw(path);
    glrec::stop();
    ASSERT_GT(g_strip_calls, 0);
    EXPECT_EQ(glrec::count("glNewList"), g_strip_calls);
    EXPECT_EQ(glrec::count("glCallList"), g_strip_calls);
    ASSERT_FALSE(g_picture.empty());
    const std::vector<uint8_t> with_lists = g_picture;
    g_strip_calls = 0;
    glrec::start();
    redraw(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count("glCallList"), g_strip_calls);
    EXPECT_EQ(g_picture, with_lists);

    TC_Open_Segment(path);
    TC_Set_Rendering_Options("no display lists");
    TC_Close_Segment();
    glrec::start();
    redraw(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), 0);
    EXPECT_EQ(g_picture, with_lists);
    size_t blue = 0;
    for (size_t i = 0; i + 2 < g_picture.size(); i += 3)
        blue += g_picture[i] == 255 && g_picture[i + 1] == 255 && g_picture[i + 2] == 255 ? 0 : 1;
    EXPECT_GT(blue, g_picture.size() / 3 / 4);  // the grid covers much of the window
}

}  // namespace

namespace {
TEST_F(OpenGLStripListsTest, DebugDefault)
{
    const char *path = "?driver/opengl/strip debug";
    tt_display *display = open(path, "no display lists");
    ASSERT_NE(display, nullptr);
    if (getenv("STRIP_DEFAULT"))
        display->own_actions.draw_3d_tristrip = default_draw_3d_tristrip;
    grid(path, 10, getenv("STRIP_COLOURS") != nullptr);
    glrec::start();
    redraw(path);
    glrec::stop();
    size_t non_white = 0;
    for (size_t i = 0; i + 2 < g_picture.size(); i += 3)
        non_white += g_picture[i] == 255 && g_picture[i + 1] == 255 && g_picture[i + 2] == 255 ? 0 : 1;
    fprintf(stderr, "calls %d non-white %zu of %zu\n", g_strip_calls, non_white, g_picture.size() / 3);
    for (const auto &c : glrec::calls())
        fprintf(stderr, "%s\n", c.c_str());
}
}  // namespace
