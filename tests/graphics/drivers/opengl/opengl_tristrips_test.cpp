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

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/driver_configs.h"
#include "geometry/image.h"
#include "opengl/opengl_texture_passes.h"
#include "draw/tristrip_drawing.h"
#include "geometry/shell.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl_picture_support.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_tristrips.h"
#include "runtime/world.h"
#include "database/segments.h"
#include "update/display_lists.h"

using namespace gltest;

namespace {

// Builds the text the recorder's entries start with, name then first argument: call("glBegin",
// GL_TRIANGLES) gives "glBegin 4". Tests append further arguments to it, such as " 0 4096" for a
// first vertex and a count.
std::string call(const char *name, long long value) { return std::string(name) + " " + std::to_string(value); }

/* ---- a set built by hand ---- */

struct hand_set {
    // These vectors own the memory that `set` points into. Once finish() has run, growing one of
    // them may move its storage and leave the set with a stale pointer, and a copied hand_set
    // would still point into the vectors of its source. So fill first, finish last, and keep the
    // object alive while the set is drawn.
    std::vector<float> points, colors, normals, face_colors, face_planes, parameters;
    std::vector<int32_t> lengths, indices;
    // Value-initialised, so the fields finish() leaves alone, among them display_lists,
    // change_serial and data_flags, start from zero.
    tt_tristrip set{};

    /* Points on a row pair: vertex 2i at (x_i, 0), 2i+1 at (x_i, 1),
     * scaled into -0.9..0.9. */
    void zigzag(int32_t vertices)
    {
        points.clear();
        for (int32_t v = 0; v < vertices; ++v) {
            // v / 2 is an integer division, so both vertices of a pair get the same x. The last
            // pair stops one step short of 0.9: with 4 vertices the divisor is 2 and the pairs
            // stand at -0.9 and 0.0.
            const float x = -0.9f + 1.8f * static_cast<float>(v / 2) / static_cast<float>((vertices + 1) / 2);
            const float y = (v & 1) ? 0.6f : -0.6f;
            points.insert(points.end(), {x, y, 0.0f});
        }
    }

    // Derives the counts from the vectors and hooks their storage into the set. Call it once all
    // vectors are filled; it can run without normals, colours or parameters, which then stay null.
    void finish()
    {
        set.strip_count = static_cast<int32_t>(lengths.size());
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        // A negative length marks a fan, so its magnitude is what counts: lengths {-5, 4} make 9
        // entries. The sum must match the number of indices pushed.
        int32_t total = 0;
        for (int32_t l : lengths)
            total += l < 0 ? -l : l;
        set.vertex_entry_count = total;
        set.points = points.data();
        set.vertex_count = static_cast<int32_t>(points.size() / 3);
        // An empty vector becomes a null pointer, not data(), so an attribute that was not
        // supplied reads as absent.
        set.colors = colors.empty() ? nullptr : colors.data();
        set.normals = normals.empty() ? nullptr : normals.data();
        set.face_colors = face_colors.empty() ? nullptr : face_colors.data();
        set.face_planes = face_planes.empty() ? nullptr : face_planes.data();
        set.parameters = parameters.empty() ? nullptr : parameters.data();
        set.parameter_width = parameters.empty() ? 0 : 2;
        // A strip or a fan of n vertices makes n - 2 triangles, so {4} gives 2 faces and {-5}
        // gives 3. Every length therefore needs a magnitude of at least 3 for the sum to be
        // meaningful. Face colours are supplied in the same order, one for each of these
        // triangles.
        int32_t faces = 0;
        for (int32_t l : lengths)
            faces += (l < 0 ? -l : l) - 2;
        set.own_face_count = faces;
    }
};

/* ---- emitters on an image display ---- */

/* After begin(): GL's 3D viewport from the whole image (the camera's
 * field of 2 x 2 about the origin fills it), and a white picture. */
void frame(image_display &d)
{
    d.view_whole();
    d.clear_white();
}

class OpenGLStripEmitterTest : public OpenGLRecordedImageTest {
protected:
};

// Each strip of 4 makes 2 triangles, so 6 vertices, and 2000 of them make 12000. Immediate mode
// may put them all between one glBegin and glEnd. With arrays a draw is held to 4095 indices, a
// multiple of 3 so that no triangle is cut in two, which makes at least three draws here.
TEST_F(OpenGLStripEmitterTest, ShortStripsGoToOneTriangleBatchOrToBoundedIndexBatches)
{
    image_display &d = open(64, 64);
    hand_set h;
    // 2000 strips of 4 vertices each: every one below a minimum of 5.
    h.zigzag(4);
    // All strips reuse the same four points: only the number and kind of GL calls matter in this
    // test, not the picture.
    for (int32_t i = 0; i < 2000; ++i) {
        h.lengths.push_back(4);
        h.indices.insert(h.indices.end(), {0, 1, 2, 3});
    }
    h.finish();
    d.begin();
    tt_strip_pass pass;
    // Runs with fewer vertices than this are broken into triangles for the common batch; runs of
    // exactly this many keep their own primitive.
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
        // Reads the mode and the count back from the recorded text. A result other than 2 means
        // the entry has another form, and the checks below would compare zeros.
        ASSERT_EQ(std::sscanf(c.c_str(), "glDrawElements %d %d", &mode, &count), 2) << c;
        EXPECT_EQ(mode, GL_TRIANGLES);
        EXPECT_LE(count, 4095);
        total += count;
    }
    EXPECT_EQ(total, 2000 * 6);
    d.finish();
}

// Walks both sides of the minimum for both kinds of run: lengths -5 and 5 get a GL_TRIANGLE_FAN or
// GL_TRIANGLE_STRIP of their own, while -4 and 4 are one short and become GL_TRIANGLES. Just one
// of the three counts is 1 in each row.
TEST_F(OpenGLStripEmitterTest, AFanOfTheMinimumIsAFanAndOneShorterGoesToTheBatch)
{
    image_display &d = open(64, 64);
    struct row {
        int32_t length;
        int fans, batches;
    } rows[] = {{-5, 1, 0}, {-4, 0, 1}, {5, 0, 0}, {4, 0, 1}};
    for (const row &r : rows) {
        hand_set h;
        // Five points serve all the rows; a run of 4 simply leaves the last one unused.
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

// Allowing arrays does not force them: a run of 19 indices still goes out between glBegin and
// glEnd, and from 20 on it is a single glDrawElements. Both lengths are well above the minimum of
// 5, so the triangle batch plays no part.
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

// The set has colours and texture coordinates, and the pass asks for coordinates, so the colours
// must stay unsent in both forms. The run has 24 indices so that it is long enough for the array
// form, which starts at 20.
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
    // Takes the pointer from the set, so it has to come after finish(); before that it would still
    // be null.
    pass.coordinates = h.set.parameters;
    pass.width = 2;
    glrec::start();
    emit_per_vertex_strips(d.gl, &h.set, pass);
    // Both forms go into one recording. The 24 glTexCoord2fv calls counted below come from the
    // immediate form, one for each vertex, and the single enabling of the texture coordinate array
    // comes from this second form.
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
    // The viewport, transform and shade model belong to the display's current GL state, so they
    // are set between begin() and finish() and before anything is emitted. Both forms run through
    // the same steps, which leaves the emitter's form as the only thing that can make their
    // pictures differ.
    d.begin();
    frame(d);
    opengl_prepare_3d_transform(d.gl, d.rendition);
    opengl_prepare_lighting(d.gl);
    // Under flat shading GL colours a whole triangle of a strip or fan with the colour of its last
    // vertex, so triangle f takes what is sent with vertex f + 2. That is what lets one colour for
    // each face travel through per-vertex calls or arrays.
    opengl_shade_model(d.gl, GL_FLAT);
    tt_strip_pass pass;
    pass.minimum = 5;
    pass.arrays = arrays;
    emit_face_attribute_strips(d.gl, &h.set, pass);
    // The run has changed GL's current colour behind the driver's record of it, so the record is
    // marked unknown.
    opengl_record_colour(d.gl, OPENGL_UNKNOWN);
    d.finish();
}

// Copies the pixels row by row into a vector. The copy outlives the next drawing on the same
// display, so two renderings can be compared with ==.
std::vector<uint32_t> picture(const image_display &d)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            out.push_back(d.pixel(x, y));
    return out;
}

// A chunk holds at most 4096 vertices and the next one starts two vertices back, at 4094, since a
// strip's next triangle needs the last two. The chunks make 4094 and 904 triangles, together the
// 4998 of the whole strip. As 4094 is even, the second chunk also keeps the winding of its
// triangles.
TEST_F(OpenGLStripEmitterTest, ALongFlatStripIsDrawnInChunksRepeatingTheSeamAndLooksAsImmediate)
{
    image_display &d = open(96, 96);
    hand_set h;
    h.zigzag(5000);
    h.lengths.push_back(5000);
    for (int32_t v = 0; v < 5000; ++v)
        h.indices.push_back(v);
    for (int32_t f = 0; f < 4998; ++f) {
        // The shade changes from one triangle to the next in a cycle of seven, so faces that
        // slipped by one at the seam would get different colours.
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
    // Compares pixel by pixel with the immediate form, which sends the strip undivided and so
    // serves as the reference.
    EXPECT_EQ(picture(d), immediate);
    // Keeps two equally empty or equally full pictures from passing. The strip spans about 1.8 x
    // 1.2 of the 2 x 2 field, some 54% of it, so white must remain but cover less than half.
    EXPECT_GT(d.count_of(kWhite), 0);
    EXPECT_LT(d.count_of(kWhite), d.width * d.height / 2);  // the run covers the middle
}

TEST_F(OpenGLStripEmitterTest, ALongFlatFanIsDrawnInChunksStartingAtTheHubAndLooksAsImmediate)
{
    image_display &d = open(96, 96);
    hand_set h;
    // A fan around the centre: the hub, then 4999 rim points on a circle.
    const int32_t n = 5000;
    h.points.insert(h.points.end(), {0.0f, 0.0f, 0.0f});
    for (int32_t v = 1; v < n; ++v) {
        // The angle runs from 0 at v = 1 to a full turn at v = n - 1, where (n - 2) / (n - 2) is
        // 1. The last rim point thus falls on the first and the fan closes after its n - 2
        // triangles.
        const float a = 6.2831853f * static_cast<float>(v - 1) / static_cast<float>(n - 2);
        h.points.insert(h.points.end(), {0.9f * std::cos(a), 0.9f * std::sin(a), 0.0f});
    }
    // The sign makes the run a fan; the indices are listed as for a strip, hub first.
    h.lengths.push_back(-n);
    for (int32_t v = 0; v < n; ++v)
        h.indices.push_back(v);
    for (int32_t f = 0; f < n - 2; ++f) {
        // Integer division keeps one shade for 200 triangles, about 14 degrees of the circle, so
        // the wedges are wide enough to be seen in a picture of 96 x 96.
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
    // The disc of radius 0.9 covers about 64% of the field, so white corners must remain and still
    // make up less than half of the picture.
    EXPECT_GT(d.count_of(kWhite), 0);
    EXPECT_LT(d.count_of(kWhite), d.width * d.height / 2);  // the run covers the middle
}

TEST_F(OpenGLStripEmitterTest, ShortFlatRunsAroundALongOneKeepTheirOwnFacesWithArrays)
{
    // Three runs side by side, each in faces of its own colour: a short
    // strip (to the triangle batch), a long one (drawn as a strip from the
    // same scratch arrays), and a short one again.
    image_display &d = open(96, 96);
    hand_set h;
    const float xs[] = {-0.9f, -0.5f, -0.3f, 0.3f, 0.5f, 0.9f};
    // Appends one strip with points of its own between x0 and x1. Unlike zigzag(), its last pair
    // lands exactly on x1, so it needs at least two pairs: one would divide by zero.
    auto column = [&](float x0, float x1, int32_t pairs) {
        // Taken before the points are added, so that it is the index of this run's first vertex in
        // the shared point list.
        const int32_t first = static_cast<int32_t>(h.points.size() / 3);
        for (int32_t i = 0; i < pairs; ++i) {
            const float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(pairs - 1);
            h.points.insert(h.points.end(), {x, -0.6f, 0.0f, x, 0.6f, 0.0f});
        }
        h.lengths.push_back(2 * pairs);
        for (int32_t v = 0; v < 2 * pairs; ++v)
            h.indices.push_back(first + v);
    };
    const float colours[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    // The outer runs have 4 vertices, below the pass minimum of 5, and the middle one has 12,
    // above it. The set therefore makes the emitter switch from batch to strip and back while the
    // face colours go on counting.
    const int32_t pairs[3] = {2, 6, 2};  // runs of 4, 12 and 4 vertices
    for (int32_t run = 0; run < 3; ++run) {
        column(xs[2 * run], xs[2 * run + 1], pairs[run]);
        // Face colours lie in one list across all runs, 2 + 10 + 2 = 14 in all. An emitter that
        // lost its place after the long run would paint the last run in the wrong colour.
        for (int32_t f = 0; f < 2 * pairs[run] - 2; ++f)
            h.face_colors.insert(h.face_colors.end(), colours[run], colours[run] + 3);
    }
    h.finish();
    draw_face_run(d, h, false);
    d.save_png("tristrip_flat_runs_immediate");
    const std::vector<uint32_t> immediate = picture(d);
    draw_face_run(d, h, true);
    d.save_png("tristrip_flat_runs_arrays");
    EXPECT_EQ(picture(d), immediate);
    // Each run shows its own colour in its middle: red, blue, green.
    const int32_t y = d.height / 2;
    // Pixels read as 0xRRGGBB, so these shift down the channel of each run's own colour: red,
    // blue, green.
    const int shifts[3] = {16, 0, 8};
    for (int32_t run = 0; run < 3; ++run) {
        const float mid = 0.5f * (xs[2 * run] + xs[2 * run + 1]);
        // Maps the field's -1..1 to pixel columns: the middles -0.7, 0 and 0.7 fall in columns 14,
        // 48 and 81 of 96.
        const int32_t x = static_cast<int32_t>((mid + 1.0f) * 0.5f * static_cast<float>(d.width));
        const uint32_t p = d.pixel(x, y);
        for (int other = 0; other < 3; ++other)
            if (other != run)
                EXPECT_GT((p >> shifts[run]) & 0xFF, (p >> shifts[other]) & 0xFF) << "run " << run << " " << std::hex << p;
    }
}

/* A lit strip with per-vertex normals and colours, drawn by the per-vertex
 * emitter with the pass's normal mode, in one form. */
void draw_lit_run(image_display &d, const hand_set &h, int32_t normal_mode, bool arrays)
{
    // The pass keeps only a pointer to the eye, so the array has to live as long as the pass is
    // used.
    static const float eye[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    d.begin();
    frame(d);
    opengl_prepare_3d_transform(d.gl, d.rendition);
    // The light stands on the side the turned normals face.
    const float light[4] = {0.3f, 0.2f, -1.0f, 0.0f};
    // GL transforms a light position by the modelview matrix in force at the time of this call, so
    // it has to follow the 3D transform above. The fourth component is 0, which makes it a
    // directional light.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // Makes the vertex colours act as ambient and diffuse material; without it the lit result
    // would ignore them. The face and mode are chosen before the tracking is enabled, because
    // enabling it copies the current colour into the material at once.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    opengl_shade_model(d.gl, GL_SMOOTH);
    tt_strip_pass pass;
    pass.minimum = 5;
    pass.arrays = arrays;
    pass.normal_mode = normal_mode;
    pass.eye = eye;
    emit_per_vertex_strips(d.gl, &h.set, pass);
    // Lighting was switched on by direct GL calls, so it is switched off the same way before the
    // display goes on to other work.
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    opengl_record_colour(d.gl, OPENGL_UNKNOWN);
    d.finish();
}

// Compares three drawings of one set: turned normals in immediate mode, turned normals from
// arrays, and the normals as stored. The first two must agree to the pixel and the third must
// differ, which shows that the turning really affects the light.
TEST_F(OpenGLStripEmitterTest, TurnedNormalsGoThroughGatheredArraysAndLookAsImmediate)
{
    image_display &d = open(96, 96);
    hand_set h;
    // A long strip (two chunks) whose normals lean one way or the other in
    // runs of 300 vertices, then short runs over its first vertices that go
    // to the triangle batch.
    const int32_t n = 5000;
    h.zigzag(n);
    h.lengths.push_back(n);
    for (int32_t v = 0; v < n; ++v) {
        h.indices.push_back(v);
        // Flips the normals' z every 300 vertices, so turned and unturned stretches alternate and
        // one decision for a whole strip or chunk would not be enough.
        const float side = (v / 300) % 2 ? 1.0f : -1.0f;
        const float lean = 0.6f * std::sin(static_cast<float>(v) * 0.01f);
        // Scales the normal to unit length, which GL's lighting formula expects unless it is told
        // to normalise.
        const float length = std::sqrt(lean * lean + 1.0f);
        h.normals.insert(h.normals.end(), {lean / length, 0.0f, side / length});
        const float shade = static_cast<float>(v % 11) / 10.0f;
        h.colors.insert(h.colors.end(), {shade, 0.8f, 1.0f - shade});
    }
    // Forty runs of 4 vertices, each below the minimum of 5, make 2 triangles apiece: 40 x 6 = 240
    // vertices, the count expected of the GL_TRIANGLES draw below.
    for (int32_t k = 0; k < 40; ++k) {
        h.lengths.push_back(4);
        h.indices.insert(h.indices.end(), {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 3});
    }
    h.finish();
    draw_lit_run(d, h, STRIP_NORMALS_ORIENTED, false);
    d.save_png("tristrip_turned_normals_immediate");
    const std::vector<uint32_t> immediate = picture(d);
    glrec::start();
    draw_lit_run(d, h, STRIP_NORMALS_ORIENTED, true);
    glrec::stop();
    d.save_png("tristrip_turned_normals_arrays");
    EXPECT_EQ(glrec::count("glBegin"), 0);
    // Immediate mode sends a turned normal by value with glNormal3f, so a count of 0 shows that
    // the turned ones travelled in the array as well.
    EXPECT_EQ(glrec::count("glNormal3f"), 0);
    const auto strips = glrec::matching(call("glDrawArrays", GL_TRIANGLE_STRIP));
    // The same split as for flat strips: 4096 vertices, then 5000 - 4094 = 906 with the two seam
    // vertices repeated.
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0], call("glDrawArrays", GL_TRIANGLE_STRIP) + " 0 4096");
    EXPECT_EQ(strips[1], call("glDrawArrays", GL_TRIANGLE_STRIP) + " 0 906");
    EXPECT_EQ(glrec::matching(call("glDrawArrays", GL_TRIANGLES)),
              std::vector<std::string>{call("glDrawArrays", GL_TRIANGLES) + " 0 240"});
    // The short runs come after the long one, as in immediate mode.
    EXPECT_GT(glrec::find(call("glDrawArrays", GL_TRIANGLES)), glrec::find(strips[1]));
    EXPECT_EQ(picture(d), immediate);
    // The normals were turned: the same strip with its normals as stored
    // is lit otherwise.
    draw_lit_run(d, h, STRIP_NORMALS_AS_STORED, true);
    d.save_png("tristrip_turned_normals_as_stored");
    EXPECT_NE(picture(d), immediate);
    EXPECT_LT(d.count_of(kWhite), d.width * d.height / 2);  // the run covers the middle
}

TEST(OpenGLStripNormals, TheEyeTestTurnsNormalsFacingAlongTheEyeVector)
{
    // The eye stands at z = -5 and the point at the origin, so the direction to the eye is -z. The
    // normal (0, 0, -1) points that way and is turned; (0, 0, 1) points away and is kept.
    const float eye[4] = {0, 0, -5, 1};
    const float p[3] = {0, 0, 0};
    const float towards[3] = {0, 0, -1}, away[3] = {0, 0, 1};
    EXPECT_TRUE(strip_normal_turned(eye, towards, p));
    EXPECT_FALSE(strip_normal_turned(eye, away, p));
}

// The eight bytes form an 8 x 8 mask in which set bits are drawn. 0x55 and 0xAA have four bits set
// each, in opposite places, so level 32 is a checkerboard of 32 pixels, and level 0 leaves the
// mask full.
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
    // 11 indices at 16 bytes make 176. Normals raise the rate to 28 bytes and three parameters of
    // 4 bytes each to 40, since the normals are still set at that step.
    item.count = 11;
    EXPECT_EQ(opengl_list_estimate(item), 176);
    item.normals = true;
    EXPECT_EQ(opengl_list_estimate(item), 11 * 28);
    const float parameters[1] = {};
    item.parameters = parameters;
    item.parameter_width = 3;
    EXPECT_EQ(opengl_list_estimate(item), 11 * 40);
    // Markers have a rate of their own, 12 bytes an index, so 132 here; normals and parameters are
    // cleared first to leave the bare rate.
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

/* When set, each update's first strip call draws these sets in place of
 * the scene's (with the scene's rendition), and the scene's sets are
 * skipped. */
std::vector<tt_tristrip *> g_replacements;
// The display whose turn in this update is already used. It has to go back to null before each
// update, or the replacements would not be drawn again on the same display.
const tt_display *g_replaced_on = nullptr;

// Stands in for the display's strip action. Every call is counted, including those it skips;
// without replacements it passes the scene's set on, and with them it draws the whole list at the
// first call for a display and swallows the rest.
void counting_tristrip(tt_net_rendition *rendition, tt_tristrip *set)
{
    ++g_strip_calls;
    if (g_replacements.empty()) {
        draw_opengl_tristrip(rendition, set);
        return;
    }
    if (g_replaced_on == rendition->display)
        return;
    g_replaced_on = rendition->display;
    for (tt_tristrip *s : g_replacements)
        draw_opengl_tristrip(rendition, s);
}

class OpenGLStripListsTest : public OpenGLOwnWindowTest {
protected:
    // The counters and replacements are globals and outlive a test, so each test resets them
    // before it opens a window.
    void SetUp() override
    {
        OpenGLOwnWindowTest::SetUp();
        g_strip_calls = 0;
        g_replacements.clear();
        g_replaced_on = nullptr;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, possibly between start() and stop(), so
        // recording is ended here as well.
        glrec::stop();
        // The pointers refer to sets local to the test body, which are gone by now. They are
        // dropped before the base class tears its windows down.
        g_replacements.clear();
        OpenGLOwnWindowTest::TearDown();
    }

    /* One update of everything, the replacements drawn once per display. */
    static void update(const char *path)
    {
        g_replaced_on = nullptr;
        redraw(path);
    }

    // Opens a window with blue faces, applies the rendering options, draws once so that the
    // display exists, and only then puts the counting action in place. That first picture is
    // therefore not counted. Answers null if the driver or its display is missing, which callers
    // must check.
    tt_display *open(const char *path, const char *rendering = "display lists")
    {
        open_face_window(path, "window=white, faces=blue");
        TC_Set_Rendering_Options(rendering);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(path);
        TC_Update_Display();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // answers a pointer; the test below does the leaving.
        EXPECT_NE(driver, nullptr);
        if (!driver || !driver->display)
            return nullptr;
        tt_display *display = driver->display;
        tt_opengl_data *gl = opengl_data(display);
        EXPECT_NE(gl, nullptr);
        EXPECT_EQ(gl->output_kind, OPENGL_NO_WINDOW);
        EXPECT_TRUE(gl->caps.display_lists);
        display->own_actions.draw_3d_tristrip = counting_tristrip;
        read_each_picture(display);
        return display;
    }

    /* A grid shell of side x side points in -0.8..0.8 with vertex colours
     * under the segment at `path`; answers its key. */
    static TC_Key grid(const char *path, int32_t side, bool colours = true)
    {
        // Needs a side of at least 2, as the spacing divides by side - 1. A side of 10 makes 100
        // points and 81 quads.
        std::vector<float> points;
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i)
                points.insert(points.end(), {-0.8f + 1.6f * i / (side - 1), -0.8f + 1.6f * j / (side - 1), 0.0f});
        std::vector<int32_t> faces;
        for (int32_t j = 0; j + 1 < side; ++j)
            for (int32_t i = 0; i + 1 < side; ++i) {
                // Each face is a corner count followed by its corners around the quad; for side 10
                // the first is 4, 0, 10, 11, 1.
                const int32_t a = j * side + i;
                faces.insert(faces.end(), {4, a, a + side, a + side + 1, a + 1});
            }
        TC_Open_Segment(path);
        const TC_Key key = TC_KInsert_Shell(side * side, points.data(), static_cast<int32_t>(faces.size()), faces.data());
        TC_Close_Segment();
        if (colours) {
            std::vector<float> rgb;
            // Red grows with the column and green with the row, so a vertex that got another's
            // colour would change the picture.
            for (int32_t v = 0; v < side * side; ++v)
                rgb.insert(rgb.end(), {static_cast<float>(v % side) / side, static_cast<float>(v / side) / side, 0.5f});
            TC_MSet_Vertex_Colors_By_Value(key, "faces", side * side, rgb.data());
        }
        return key;
    }

    // Asks for a full redraw first, so that an unchanged scene goes through the strip action
    // again.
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

// Draws one scene three ways: compiling the lists, replaying them, and with lists switched off.
// All three pictures must be identical. The call counts tell the ways apart: each strip call
// compiles and calls one list in the first, only calls it in the second, and calls none in the
// third.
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
    ASSERT_FALSE(g_picture.rgb.empty());
    const std::vector<uint8_t> with_lists = g_picture.rgb;
    g_strip_calls = 0;
    glrec::start();
    redraw(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count("glCallList"), g_strip_calls);
    EXPECT_EQ(g_picture.rgb, with_lists);

    TC_Open_Segment(path);
    TC_Set_Rendering_Options("no display lists");
    TC_Close_Segment();
    glrec::start();
    redraw(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), 0);
    EXPECT_EQ(g_picture.rgb, with_lists);
    // Counts the pixels that are not pure white, whatever their colour; the picture has three
    // bytes a pixel, hence the step of 3.
    size_t blue = 0;
    for (size_t i = 0; i + 2 < g_picture.rgb.size(); i += 3)
        blue += g_picture.rgb[i] == 255 && g_picture.rgb[i + 1] == 255 && g_picture.rgb[i + 2] == 255 ? 0 : 1;
    EXPECT_GT(blue, g_picture.rgb.size() / 3 / 4);  // the grid covers much of the window
}

}  // namespace


namespace {

/* A single strip of n vertices in -0.9..0.9. */
void strip_of(hand_set &h, int32_t n)
{
    h.zigzag(n);
    h.lengths.push_back(n);
    for (int32_t v = 0; v < n; ++v)
        h.indices.push_back(v);
    h.finish();
}

// Finds the node that belongs to this display in the set's chain, or null if the display has not
// left one there.
tt_opengl_list_node *node_of(tt_tristrip *set, const tt_display *display)
{
    return opengl_find_list_node(set->display_lists, display);
}

// Pins the smallest run worth a list: 10 indices are drawn directly, 11 are compiled and called
// within the same update.
TEST_F(OpenGLStripListsTest, TenIndicesAreNeverCompiledElevenAre)
{
    const char *path = "?driver/opengl/strip eleven";
    tt_display *display = open(path);
    ASSERT_NE(display, nullptr);
    grid(path, 3, false);  // something to draw: its first strip call draws the sets below
    for (int32_t n : {10, 11}) {
        hand_set h;
        strip_of(h, n);
        g_replacements = {&h.set};
        glrec::start();
        update(path);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), n == 10 ? 0 : 1) << n;
        EXPECT_EQ(glrec::count("glCallList"), n == 10 ? 0 : 1) << n;
        // hand_set does not free the nodes that drawing hung on its set, so the chain is released
        // before h goes out of scope.
        release_display_list_chain(&h.set.display_lists, nullptr);
    }
}

TEST_F(OpenGLStripListsTest, FlagsOfTheIgnoredSetDoNotRecompileTheSerialDoesOnce)
{
    const char *path = "?driver/opengl/strip serial";
    tt_display *display = open(path);
    ASSERT_NE(display, nullptr);
    grid(path, 3, false);
    hand_set h;
    strip_of(h, 24);
    g_replacements = {&h.set};
    // Plants a foreign list base; the driver is expected to set it to 0 before it compiles, which
    // the order of the two recorded calls shows.
    opengl_data(display)->list_base = 7;  // left by someone else
    glrec::start();
    update(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 1);
    const int base = glrec::find(call("glListBase", 0));
    EXPECT_GE(base, 0);
    EXPECT_LT(base, glrec::find("glNewList"));

    // The steps build on each other: flags set in one stay set in the next. "nothing again" shows
    // that the new serial was stored with the recompiled list, since otherwise each later update
    // would compile anew.
    struct step {
        const char *what;
        void (*change)(tt_tristrip *);
        int compiles;
    } steps[] = {
        {"nothing", [](tt_tristrip *) {}, 0},
        {"flag 0x800", [](tt_tristrip *s) { s->data_flags |= 0x800; }, 0},
        {"flag 0x1000", [](tt_tristrip *s) { s->data_flags |= 0x1000; }, 0},
        {"serial", [](tt_tristrip *s) { ++s->change_serial; }, 1},
        {"nothing again", [](tt_tristrip *) {}, 0},
        {"a counted flag", [](tt_tristrip *s) { s->data_flags |= RECORD_DATA_LIGHTING; }, 1},
    };
    for (const step &st : steps) {
        st.change(&h.set);
        glrec::start();
        update(path);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), st.compiles) << st.what;
        EXPECT_EQ(glrec::count("glCallList"), 1) << st.what;
    }
    release_display_list_chain(&h.set.display_lists, nullptr);
}

// One set is drawn on two displays. Each hangs a node of its own on the set's chain, with a list
// name of its own, so neither takes the other's list for its own.
TEST_F(OpenGLStripListsTest, TwoDisplaysHoldTwoNodesWithTheirOwnLists)
{
    const char *a = "?driver/opengl/strip two a", *b = "?driver/opengl/strip two b";
    tt_display *first = open(a);
    tt_display *second = open(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    grid(a, 3, false);
    grid(b, 3, false);
    hand_set h;
    strip_of(h, 24);
    g_replacements = {&h.set};
    g_replaced_on = nullptr;
    TC_Control_Update(a, "redraw everything");
    TC_Update_Display();
    g_replaced_on = nullptr;
    TC_Control_Update(b, "redraw everything");
    TC_Update_Display();
    tt_opengl_list_node *one = node_of(&h.set, first), *two = node_of(&h.set, second);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    int nodes = 0;
    for (tt_object_header *o = h.set.display_lists; o; o = o->next)
        ++nodes;
    EXPECT_EQ(nodes, 2);
    EXPECT_NE(opengl_list_name(one), OPENGL_NO_LIST);
    EXPECT_NE(opengl_list_name(two), OPENGL_NO_LIST);
    EXPECT_NE(opengl_list_name(one), opengl_list_name(two));
    release_display_list_chain(&h.set.display_lists, nullptr);
}

TEST_F(OpenGLStripListsTest, BelowTheBudgetNothingIsChargedAndThePictureStays)
{
    const char *path = "?driver/opengl/strip budget";
    // Starts without lists to get a reference picture; the lists are requested only after the
    // limit has been lowered.
    ASSERT_NE(open(path, "no display lists"), nullptr);
    grid(path, 10);
    redraw(path);
    const std::vector<uint8_t> direct = g_picture.rgb;
    ASSERT_FALSE(direct.empty());
    tt_world *world = _TOLVAR;
    ASSERT_NE(world, nullptr);
    // Even the smallest set that would be compiled, 11 indices at 16 bytes, needs 176 bytes and
    // does not fit in 100.
    world->video_memory_limit = 100;  // below any set's 16 bytes an index
    TC_Open_Segment(path);
    TC_Set_Rendering_Options("display lists");
    TC_Close_Segment();
    // The second round shows that a refused set stays refused, is not charged later and keeps
    // drawing directly.
    for (int round = 0; round < 2; ++round) {
        glrec::start();
        redraw(path);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 0);
        EXPECT_EQ(glrec::count("glCallList"), 0);
        EXPECT_EQ(world->display_list_memory, 0);
        EXPECT_EQ(g_picture.rgb, direct);
    }
}

TEST_F(OpenGLStripListsTest, AnUnsetLimitNearTwoGigabytesRefusesWhatWouldPassIt)
{
    // The world holds 2 GB less 100 bytes already; a set of 11 indices
    // (176 bytes) must not be charged.
    const char *path = "?driver/opengl/strip near limit";
    ASSERT_NE(open(path), nullptr);
    grid(path, 3, false);
    tt_world *world = _TOLVAR;
    ASSERT_EQ(world->video_memory_limit, 2147483647);
    // Leaves room for 100 bytes. Adding 176 gives 2147483723, more than a signed 32-bit integer
    // holds, so a sum formed in 32 bits could wrap and slip under the limit.
    world->display_list_memory = 2147483647 - 100;
    hand_set h;
    strip_of(h, 11);
    g_replacements = {&h.set};
    glrec::start();
    update(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(world->display_list_memory, 2147483647 - 100);
    tt_opengl_list_node *node = node_of(&h.set, opengl_data(find_started_driver(path)->display)->display);
    ASSERT_NE(node, nullptr);
    // The node exists although nothing was compiled: it carries the mark that the set was too
    // large.
    EXPECT_TRUE(node->compile_flags & OPENGL_LIST_TOO_LARGE);
    release_display_list_chain(&h.set.display_lists, nullptr);
    // Takes back the amount set by hand above; no list stands behind it, so no release would
    // subtract it.
    world->display_list_memory = 0;
}

TEST_F(OpenGLStripListsTest, ConsistentNormalsTurnNormalsFacingTheEyeAndUseNoLists)
{
    const char *path = "?driver/opengl/strip normals";
    tt_display *display = open(path);
    ASSERT_NE(display, nullptr);
    tt_opengl_data *gl = opengl_data(display);
    grid(path, 3, false);
    TC_Define_System_Options("generate consistent normals");
    hand_set h;
    h.zigzag(24);
    h.lengths.push_back(24);
    for (int32_t v = 0; v < 24; ++v) {
        h.indices.push_back(v);
        // Even vertices face the eye (at -z under the default camera? the
        // test value decides), odd ones away.
        h.normals.insert(h.normals.end(), {0.0f, 0.0f, (v & 1) ? 1.0f : -1.0f});
    }
    h.finish();
    g_replacements = {&h.set};
    // Without vertex arrays the normals go one by one, a turned one
    // negated; with them, as an array of the normals as sent.
    for (const bool arrays : {false, true}) {
        SCOPED_TRACE(arrays ? "arrays" : "immediate");
        // Switches the array form on the driver's side, so the same set goes through both forms on
        // one display.
        gl->vertex_arrays_allowed = arrays ? 1 : 0;
        glrec::start();
        update(path);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 0);
        EXPECT_EQ(glrec::count("glCallList"), 0);
        EXPECT_EQ(glrec::count("glDrawElements"), 0);
        // Read after the update, when the driver has stored the eye it used for the strips. The
        // checks below compare signs with it and so do not depend on which way the camera looks.
        const float eye_z = gl->strip_eye[2];
        std::vector<float> sent_z;
        if (arrays) {
            EXPECT_EQ(glrec::count("glNormal3f"), 0);
            EXPECT_EQ(glrec::count(call("glDrawArrays", GL_TRIANGLE_STRIP) + " 0 24"), 1);
            // The second scratch array holds the gathered normals, three floats a vertex in the
            // order sent, and still has them after the draw.
            ASSERT_NE(gl->strip_scratch[1], nullptr);
            for (int32_t v = 0; v < 24; ++v) {
                EXPECT_EQ(gl->strip_scratch[1][3 * v], 0.0f);
                EXPECT_EQ(gl->strip_scratch[1][3 * v + 1], 0.0f);
                sent_z.push_back(gl->strip_scratch[1][3 * v + 2]);
            }
        } else {
            EXPECT_EQ(glrec::count("glDrawArrays"), 0);
            // One of the two kinds is sent negated, the other as stored.
            EXPECT_EQ(glrec::count("glNormal3fv"), 12);
            // The trailing space keeps the glNormal3fv entries out. Those are the 12 normals sent
            // as stored; these are the 12 sent by value after negation.
            const auto turned = glrec::matching("glNormal3f ");
            ASSERT_EQ(turned.size(), 12u);
            for (const std::string &t : turned) {
                float x = 0, y = 0, z = 0;
                ASSERT_EQ(std::sscanf(t.c_str(), "glNormal3f %f %f %f", &x, &y, &z), 3);
                sent_z.push_back(z);
            }
        }
        // Every normal sent points away from the eye, half of them turned.
        int turned = 0;
        for (size_t k = 0; k < sent_z.size(); ++k) {
            // A negative product means opposite signs, so the normal points away from the eye.
            EXPECT_LT(sent_z[k] * eye_z, 0.0f) << k;
            // Only in the array form does sent_z have an entry for every vertex, so that k is also
            // the vertex number. In the immediate form it holds just the 12 turned normals.
            if (arrays)
                turned += sent_z[k] != h.normals[3 * k + 2] ? 1 : 0;
        }
        if (arrays)
            EXPECT_EQ(turned, 12);
    }
}

TEST_F(OpenGLStripEmitterTest, AnImageTargetNeverCompilesAList)
{
    image_display &d = open(64, 64);
    ASSERT_EQ(d.gl->output_kind, OPENGL_IMAGE);
    hand_set h;
    strip_of(h, 40);
    d.begin();
    d.rendition = modify_options_rendition(d.rendition);
    // Asks for lists explicitly, so it is the image target and not a missing option that keeps
    // them from being compiled.
    d.rendition->options->display_lists = 1;
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
    glrec::start();
    draw_opengl_tristrip(d.rendition, &h.set);
    // Drawn twice, because a list compiled by the first call would show up as a glCallList in the
    // second.
    draw_opengl_tristrip(d.rendition, &h.set);
    glrec::stop();
    d.finish();
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count("glCallList"), 0);
    EXPECT_EQ(h.set.display_lists, nullptr);
    // Makes sure the set was drawn directly; without this, a driver that drew nothing would pass
    // too.
    EXPECT_GT(glrec::count("glDrawElements") + glrec::count("glBegin"), 0);
}

TEST_F(OpenGLStripEmitterTest, TheLevelThirtyTwoScreenDoorShowsHalfOfACoveredBlock)
{
    image_display &d = open(64, 64);
    hand_set h;
    // The corners lie at 1.2, outside the field of -1..1, so the quad covers every pixel and its
    // edges cannot disturb the count.
    h.points = {-1.2f, -1.2f, 0, 1.2f, -1.2f, 0, -1.2f, 1.2f, 0, 1.2f, 1.2f, 0};
    h.lengths = {4};
    h.indices = {0, 1, 2, 3};
    h.finish();
    d.begin();
    frame(d);
    d.face(kDeviceRed, 127);
    // Front and back get the same colour, so the result does not depend on which side the quad
    // shows.
    d.rendition->face->back_color = kDeviceRed;
    d.rendition->face->user_pattern_level = 32;
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
    glrec::start();
    draw_opengl_tristrip(d.rendition, &h.set);
    glrec::stop();
    d.finish();
    d.save_png("tristrip_screen_door_32");
    // The face's pixels (drawn in the material's colour) against the white.
    int shown = 0;
    // The block of 32 x 32 pixels is a whole number of 8 x 8 masks wherever the mask starts, so
    // level 32 must show exactly half of its 1024 pixels.
    for (int32_t y = 16; y < 48; ++y)
        for (int32_t x = 16; x < 48; ++x)
            shown += d.pixel(x, y) != kWhite ? 1 : 0;
    EXPECT_EQ(shown, 512);
    // Neighbours differ: a checkerboard.
    EXPECT_NE(d.pixel(20, 20) == kWhite, d.pixel(21, 20) == kWhite);
    EXPECT_NE(d.pixel(20, 20) == kWhite, d.pixel(20, 21) == kWhite);
}

}  // namespace

namespace {

/* Textured faces through the strip action. */
class OpenGLStripTextureTest : public OpenGLTextureImageTest {
protected:
    // Prepares an open drawing: begin() has run when it returns, so the test must call finish()
    // before it reads pixels. The view is set and cleared before the textured face part goes on
    // the rendition.
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        frame(d);
        textured_faces(d);
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
        return d;
    }

    /* A 4 x 4 texture of one colour; `transparent` marks it as letting
     * light through. */
    tt_texture *texture(uint8_t r, uint8_t g, uint8_t b, bool transparent = false)
    {
        tt_texture *t = one_colour_texture(r, g, b);
        if (transparent)
            t->options |= TEXTURE_TRANSPARENT;
        return t;
    }

    /* A quad of two triangles over the whole view with (s, t) parameters. */
    struct quad : quad_strip {
        // The quad reaches to 1.2, beyond the field, so the texture must fill the whole image. Its
        // strip of 4 vertices makes the 2 faces, and each vertex has two parameters, s and t.
        quad() : quad_strip(1.2f)
        {
            set.own_face_count = 2;
            set.parameters = parameters;
            set.parameter_width = 2;
        }
    };
};

TEST_F(OpenGLStripTextureTest, ATexturedQuadDrawsItsTextureThroughTheStripAction)
{
    image_display &d = start();
    diffuse_texture(d.rendition->face->front->material, texture(0, 255, 0));
    quad q;
    glrec::start();
    draw_opengl_tristrip(d.rendition, &q.set);
    glrec::stop();
    d.finish();
    d.save_png("tristrip_textured_quad");
    EXPECT_EQ(d.pixel(32, 32), kGreen);
    EXPECT_EQ(d.count_of(kGreen), 64 * 64);
    // One pair of coordinates for each of the four vertices: the quad goes out as a strip, where
    // separate triangles would have needed six.
    EXPECT_EQ(glrec::count("glTexCoord2fv"), 4);
}

TEST_F(OpenGLStripTextureTest, ATransparentTextureUnderTheScreenDoorIsStippledInTheFirstPass)
{
    image_display &d = start();
    diffuse_texture(d.rendition->face->front->material, texture(0, 255, 0, true));
    d.rendition = modify_effects_rendition(d.rendition);
    d.rendition->effects->transparency_style = 2;
    quad q;
    glrec::start();
    draw_opengl_tristrip(d.rendition, &q.set);
    glrec::stop();
    d.finish();
    d.save_png("tristrip_screen_door_texture");
    const int stipple = glrec::find("glPolygonStipple");
    const int draw = glrec::find("glBegin");
    ASSERT_GE(draw, 0);
    ASSERT_GE(stipple, 0);
    // The stipple applies only to polygons begun after it and may not be set between glBegin and
    // glEnd, so it has to be recorded before the draw.
    EXPECT_LT(stipple, draw);
    // Half of the picture shows the texture, in a checkerboard.
    EXPECT_EQ(d.count_of(kGreen), 64 * 64 / 2);
    EXPECT_NE(d.pixel(20, 20) == kGreen, d.pixel(21, 20) == kGreen);
}

}  // namespace

namespace {

/* A user face pattern of columns x rows bytes (non-zero: set) on the
 * rendition's face part. */
void user_pattern(image_display &d, int32_t columns, int32_t rows, const std::vector<uint8_t> &bytes)
{
    // Gives the rendition a face whose unset pattern pixels show red and whose set ones show the
    // contrast colour, blue. Call it after begin(), since it writes into the current rendition's
    // face part.
    d.face(kDeviceRed, 127);
    tt_face_rendition *face = d.rendition->face;
    face->back_color = kDeviceRed;
    face->contrast_color = kDeviceBlue;
    face->user_pattern_level = 0;
    face->user_pattern_mode = 0;
    // Gives up the block the face held before, which the next line would otherwise drop without
    // releasing it.
    release_pixel_block(face->user_pattern);
    face->user_pattern = new_pixel_block(columns, rows);
    // Copies all the bytes given, row after row with one byte a pixel, so there must be no more
    // than columns x rows of them.
    std::memcpy(face->user_pattern->data, bytes.data(), bytes.size());
}

// A quad with corners at 1.2, beyond the field on every side, so each pixel of the image shows the
// pattern and none the background.
void full_quad(hand_set &h)
{
    h.points = {-1.2f, -1.2f, 0, 1.2f, -1.2f, 0, -1.2f, 1.2f, 0, 1.2f, 1.2f, 0};
    h.lengths = {4};
    h.indices = {0, 1, 2, 3};
    h.finish();
}

// GL's polygon stipple is a fixed tile of 32 x 32 pixels. Both periods divide 32, so the cell
// repeats in it without a seam and the driver can draw the pattern by itself.
TEST_F(OpenGLStripEmitterTest, AFourByEightPatternRepeatsWithItsPeriods)
{
    image_display &d = open(64, 64);
    hand_set h;
    full_quad(h);
    d.begin();
    frame(d);
    // An L of set pixels in the 4 x 8 cell.
    std::vector<uint8_t> bytes(4 * 8, 0);
    // Sets the first column in all 8 rows; the next line adds two pixels to the last row, 10 of
    // the 32 in all.
    for (int32_t r = 0; r < 8; ++r)
        bytes[4 * r] = 1;
    bytes[4 * 7 + 1] = bytes[4 * 7 + 2] = 1;
    user_pattern(d, 4, 8, bytes);
    d.rendition = modify_transform_rendition(d.rendition);
    d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
    glrec::start();
    draw_opengl_tristrip(d.rendition, &h.set);
    glrec::stop();
    d.finish();
    d.save_png("tristrip_user_pattern_4x8");
    EXPECT_GE(glrec::count("glPolygonStipple"), 1);
    int differ_x = 0, differ_y = 0, blue = 0;
    // The block of 40 x 40 holds 10 x 5 = 50 whole cells, so 50 x 10 = 500 blue pixels wherever
    // the pattern starts. The neighbours looked up reach x = 51 and y = 55, still inside the
    // image.
    for (int32_t y = 8; y < 48; ++y)
        for (int32_t x = 8; x < 48; ++x) {
            differ_x += d.pixel(x, y) != d.pixel(x + 4, y) ? 1 : 0;
            differ_y += d.pixel(x, y) != d.pixel(x, y + 8) ? 1 : 0;
            blue += d.pixel(x, y) == kBlue ? 1 : 0;
        }
    EXPECT_EQ(differ_x, 0);
    EXPECT_EQ(differ_y, 0);
    // Ten of the 32 cell pixels are set: they show the contrast colour.
    EXPECT_EQ(blue, 40 * 40 * 10 / 32);
}

// A period of 3 does not divide the 32 pixels of GL's stipple tile, so the pattern would break at
// each tile's edge. The driver's action must give the same picture as calling the standard action
// directly, and must not begin a GL strip itself.
TEST_F(OpenGLStripEmitterTest, AThreeByFourPatternGoesToTheStandardAction)
{
    std::vector<uint8_t> bytes(3 * 4, 0);
    // Bytes 0, 4 and 8 of a cell 3 wide are a diagonal through its first three rows; the fourth
    // row stays empty.
    bytes[0] = bytes[4] = bytes[8] = 1;
    std::vector<uint32_t> pictures[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
        image_display &d = open(64, 64);
        hand_set h;
        full_quad(h);
        d.begin();
        frame(d);
        user_pattern(d, 3, 4, bytes);
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
        glrec::start();
        if (pass == 0)
            draw_opengl_tristrip(d.rendition, &h.set);
        else
            standard_driver_actions().draw_3d_tristrip(d.rendition, &h.set);
        glrec::stop();
        d.finish();
        pictures[pass] = picture(d);
        if (pass == 0) {
            EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), 0);
        }
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace

namespace {

// A replay request carries counts and a flag but no points, so the driver can only call a list it
// already has. First there is none and nothing may reach GL; then the request borrows the chain of
// a set that was compiled and must lead to a single glCallList.
TEST_F(OpenGLStripListsTest, AListOnlyRequestReplaysACompiledListAndOtherwiseDrawsNothing)
{
    const char *path = "?driver/opengl/strip list only";
    tt_display *display = open(path);
    ASSERT_NE(display, nullptr);
    grid(path, 3, false);
    // A replay request without a list: one strip, 1000 indices, no data.
    tt_tristrip request{};
    request.strip_count = 1;
    request.vertex_entry_count = 1000;
    request.data_flags = RECORD_DATA_REPLAY;
    g_replacements = {&request};
    glrec::start();
    update(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glBegin"), 0);
    EXPECT_EQ(glrec::count("glDrawElements"), 0);
    EXPECT_EQ(glrec::count("glNewList"), 0);
    EXPECT_EQ(glrec::count("glCallList"), 0);
    tt_opengl_list_node *node = node_of(&request, display);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->entry.handle, nullptr);  // the resource went: the caller draws the item itself

    // A real set compiles; the same chain then serves a replay request.
    hand_set h;
    strip_of(h, 24);
    g_replacements = {&h.set};
    update(path);
    ASSERT_NE(node_of(&h.set, display), nullptr);
    ASSERT_NE(opengl_list_name(node_of(&h.set, display)), OPENGL_NO_LIST);
    tt_tristrip replay = request;
    // The chain alone is not enough: the serial is copied too, because a list compiled under
    // another serial counts as out of date, and the request has no data to compile from.
    replay.display_lists = h.set.display_lists;
    replay.change_serial = h.set.change_serial;
    g_replacements = {&replay};
    glrec::start();
    update(path);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), 1);
    EXPECT_EQ(glrec::count("glBegin"), 0);
    // The replay shared the chain of h.set, so that chain is released once, through h.set, and not
    // through the replay as well.
    release_display_list_chain(&request.display_lists, nullptr);
    release_display_list_chain(&h.set.display_lists, nullptr);
}

}  // namespace
