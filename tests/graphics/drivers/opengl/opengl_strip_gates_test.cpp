// The gates of the OpenGL strip and edge actions that hand a set to the
// standard action (lighting done in software, a texture GL cannot take,
// Phong shading GL cannot imitate, lights Phong cannot serve), the per-draw
// flag that lets spot lights through GL lighting, per-face draw flags
// (back faces culled by the core) and sets coloured by colour-map index.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "geometry/draw_sets.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_internal.h"
#include "update/driver_lookup.h"
#include "opengl/opengl_options.h"
#include "opengl/opengl_strip_emitters.h"
#include "opengl/opengl_tristrips.h"
#include "runtime/memory_pool.h"
#include "update/driver_actions.h"

namespace gltest {
namespace {

std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

int g_standard_strips = 0, g_standard_edges = 0;
void (*g_real_strips)(tt_net_rendition *, tt_tristrip *) = nullptr;
void (*g_real_edges)(tt_net_rendition *, tt_polyedge *) = nullptr;
void counting_strips(tt_net_rendition *r, tt_tristrip *s)
{
    ++g_standard_strips;
    g_real_strips(r, s);
}
void counting_edges(tt_net_rendition *r, tt_polyedge *e)
{
    ++g_standard_edges;
    g_real_edges(r, e);
}

/* A quad over the whole view as one strip of two triangles, with (s, t)
 * parameters and normals towards +z. */
struct quad : quad_strip {
    quad() : quad_strip(1.2f) { set.own_face_count = 2; }
};

/* Two horizontal edges. */
struct two_edges {
    float points[12] = {-0.8f, 0.5f, 0, 0.8f, 0.5f, 0, -0.8f, -0.5f, 0, 0.8f, -0.5f, 0};
    int32_t lengths[2] = {2, 2};
    int32_t indices[4] = {0, 1, 2, 3};
    tt_polyedge set{};
    two_edges()
    {
        set.run_count = 2;
        set.point_count = 4;
        set.lengths = lengths;
        set.vertex_indices = indices;
        set.points = points;
        set.vertex_count = 4;
        set.reference_count = 1;
    }
};

class OpenGLStripGatesTest : public OpenGLTextureImageTest {
protected:
    void SetUp() override
    {
        OpenGLTextureImageTest::SetUp();
        g_standard_strips = g_standard_edges = 0;
        g_real_strips = set_standard_action(&tt_driver_actions::draw_3d_tristrip, &counting_strips);
        g_real_edges = set_standard_action(&tt_driver_actions::draw_3d_polyedge, &counting_edges);
    }
    void TearDown() override
    {
        glrec::stop();
        set_standard_action(&tt_driver_actions::draw_3d_tristrip, g_real_strips);
        set_standard_action(&tt_driver_actions::draw_3d_polyedge, g_real_edges);
        OpenGLTextureImageTest::TearDown();
    }

    /* A 64 x 64 display, white, red faces and edges, the view filling it,
     * with a polygon handedness. */
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        d.view_whole();
        d.edge(kDeviceRed, 1);
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
        d.clear_white();
        return d;
    }

    static void transform_flags(image_display &d, uint32_t set, uint32_t cleared)
    {
        d.rendition = modify_transform_rendition(d.rendition);
        d.rendition->transform->flags = (d.rendition->transform->flags & ~cleared) | set;
        d.rendition->transform->serial = next_rendition_serial(d.display);
    }

    static void interpolation(image_display &d, uint32_t bits)
    {
        d.rendition = modify_options_rendition(d.rendition);
        d.rendition->options->option_flags[2] |= bits;
    }

    /* A square texture of `side` pixels of one colour on the front
     * material. */
    tt_texture *texture(image_display &d, int32_t side, uint32_t values = 0)
    {
        tt_texture *t = one_colour_texture(0, 255, 0, side);  // green
        t->values |= values;
        if (values & TEXTURE_VALUE_NO_DOWN_SAMPLE)
            t->options |= TEXTURE_DOWN_SAMPLE;
        d.rendition = modify_face_rendition(d.rendition);
        tt_material &m = d.rendition->face->front->material;
        diffuse_texture(m, t);
        const float white[3] = {1, 1, 1};
        std::memcpy(m.diffuse, white, sizeof white);
        return t;
    }

    /* A light of `kind` on the face part, shining along -z. */
    static void light(image_display &d, uint8_t kind)
    {
        d.rendition = modify_face_rendition(d.rendition);
        tt_face_rendition *face = d.rendition->face;
        if (!face->lights)
            face->lights = new_light_list(d.display);
        auto *e = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
        e->kind = kind;
        e->color[0] = e->color[1] = e->color[2] = 1.0f;
        const float position[3] = {0, 0, 5}, direction[3] = {0, 0, -1};
        std::memcpy(e->position, position, sizeof position);
        std::memcpy(e->direction, direction, sizeof direction);
        e->inner_half_angle = 30.0f;
        e->outer_half_angle = 60.0f;
        e->next = face->lights->entries;
        face->lights->entries = e;
        face->serial = next_rendition_serial(d.display);
    }

    static void face_lights_visible(image_display &d)
    {
        d.rendition = modify_options_rendition(d.rendition);
        d.rendition->options->visible_and_selectable |= VISIBLE_FACE_LIGHTS;
    }

    /* Draws the quad through the strip action: true when GL drew it, false
     * when the standard action did (exactly one of the two). */
    static bool gl_drew_quad(image_display &d, quad &q)
    {
        const int before = g_standard_strips;
        glrec::start();
        draw_opengl_tristrip(d.rendition, &q.set);
        glrec::stop();
        const bool standard = g_standard_strips != before;
        const bool gl = glrec::count(call("glBegin", GL_TRIANGLE_STRIP)) > 0;
        EXPECT_NE(standard, gl);
        return gl;
    }
};

TEST_F(OpenGLStripGatesTest, LightingInSoftwareWithoutTheDriverSendsFacesAndEdgesToTheStandardAction)
{
    const struct {
        uint32_t flags;
        bool gl;
    } rows[] = {
        {0, true},
        {TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, true},
        {TRANSFORM_HARDWARE_LIGHTING, true},
        {TRANSFORM_SOFTWARE_LIGHTING, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.flags);
        image_display &d = start();
        transform_flags(d, r.flags, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING);
        quad q;
        EXPECT_EQ(gl_drew_quad(d, q), r.gl);

        two_edges e;
        const int edges_before = g_standard_edges;
        glrec::start();
        d.actions().draw_3d_polyedge(d.rendition, &e.set);
        glrec::stop();
        EXPECT_EQ(g_standard_edges - edges_before, r.gl ? 0 : 1);
        EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), r.gl ? 2 : 0);

        // The colour-index action then draws nothing at all.
        if (!r.gl) {
            quad c;
            float index_values[4] = {1, 1, 1, 1};
            c.set.color_indices = index_values;
            const int before = g_standard_strips;
            glrec::start();
            draw_opengl_color_index_tristrip(d.rendition, &c.set, nullptr);
            glrec::stop();
            EXPECT_EQ(glrec::count("glBegin"), 0);
            EXPECT_EQ(g_standard_strips, before);
        } else {
            // A set without index values (its own vertex data, say) is an
            // ordinary strip set there, and keeps its flags.
            quad c;
            const uint32_t flags = c.set.data_flags;
            glrec::start();
            draw_opengl_color_index_tristrip(d.rendition, &c.set, nullptr);
            glrec::stop();
            EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), 1);
            EXPECT_EQ(c.set.data_flags, flags);
        }
        d.finish();
    }
}

TEST_F(OpenGLStripGatesTest, ATextureThatMayNotShrinkBeyondTheLimitGoesToTheStandardActionWhenSizesAreChecked)
{
    const struct {
        bool check, interpolate, no_down_sample;
        int32_t side;
        bool gl;
    } rows[] = {
        {true, true, true, 8, false},  // every condition holds
        {false, true, true, 8, true},  // sizes are not checked
        {true, false, true, 8, true},  // faces are not textured
        {true, true, false, 8, true},  // the texture may be down-sampled
        {true, true, true, 4, true},   // it fits
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.check << r.interpolate << r.no_down_sample << " " << r.side);
        image_display &d = start();
        d.gl->largest_texture_size = 4;
        const int32_t kept = d.display->options.first_debug_word;
        if (r.check)
            d.display->options.first_debug_word |= OPENGL_OPTION_TEXTURE_SIZE_CHECK;
        if (r.interpolate)
            interpolation(d, INTERPOLATE_TEXTURE_FACES);
        texture(d, r.side, r.no_down_sample ? TEXTURE_VALUE_NO_DOWN_SAMPLE : 0);
        quad q;
        q.set.parameters = q.parameters;
        q.set.parameter_width = 2;
        EXPECT_EQ(gl_drew_quad(d, q), r.gl);
        d.display->options.first_debug_word = kept;
        d.finish();
    }
}

TEST_F(OpenGLStripGatesTest, PhongNeedsTheCubeMapAndUnderPhongOnlyDistantLightsStayWithGL)
{
    const struct {
        const char *name;
        bool visible, phong, cube_map;
        uint8_t kind;
        bool gl;
    } rows[] = {
        {"phong without the cube map", true, true, false, LIGHT_DISTANT, false},
        {"phong with the cube map, distant light", true, true, true, LIGHT_DISTANT, true},
        {"phong with the cube map, local light", true, true, true, LIGHT_LOCAL, false},
        {"gouraud, local light", true, false, false, LIGHT_LOCAL, true},
        {"face lighting not visible", false, true, false, LIGHT_LOCAL, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        image_display &d = start();
        transform_flags(d, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, 0);
        if (r.visible)
            face_lights_visible(d);
        if (r.phong)
            interpolation(d, INTERPOLATE_LIGHTING_FACES_PHONG);
        light(d, r.kind);
        const int32_t kept = d.gl->specular_cube_map_usable;
        d.gl->specular_cube_map_usable = r.cube_map ? 1 : 0;
        quad q;
        q.set.normals = q.normals;
        EXPECT_EQ(gl_drew_quad(d, q), r.gl);
        EXPECT_EQ(d.gl->spot_lights_by_gl[1], 0);
        d.gl->specular_cube_map_usable = kept;
        d.finish();
    }
}

TEST_F(OpenGLStripGatesTest, ALocalLightUnderPhongSendsEvenAListOnlyRequestToTheStandardAction)
{
    image_display &d = start();
    transform_flags(d, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, 0);
    face_lights_visible(d);
    interpolation(d, INTERPOLATE_LIGHTING_FACES_PHONG);
    light(d, LIGHT_LOCAL);
    d.gl->specular_cube_map_usable = 1;
    quad q;
    q.set.normals = q.normals;
    q.set.data_flags |= RECORD_DATA_REPLAY;
    draw_opengl_tristrip(d.rendition, &q.set);
    const int drawn = g_standard_strips;
    EXPECT_GT(drawn, 0);

    // A replay request without strip data has nothing to draw: it only
    // loses its list.
    tt_tristrip request{};
    request.strip_count = 1;
    request.vertex_entry_count = 1000;
    request.data_flags = RECORD_DATA_REPLAY;
    draw_opengl_tristrip(d.rendition, &request);
    EXPECT_EQ(g_standard_strips, drawn);

    // Without Phong a list-only request GL cannot draw is not drawn either.
    transform_flags(d, TRANSFORM_SOFTWARE_LIGHTING, TRANSFORM_HARDWARE_LIGHTING);
    draw_opengl_tristrip(d.rendition, &q.set);
    EXPECT_EQ(g_standard_strips, drawn);
    d.finish();
}

TEST_F(OpenGLStripGatesTest, PhongLitEdgesNeedTheCubeMapAndDistantLights)
{
    const struct {
        const char *name;
        bool phong, cube_map;
        uint8_t kind;
        bool gl;
    } rows[] = {
        {"phong without the cube map", true, false, LIGHT_DISTANT, false},
        {"phong, distant light", true, true, LIGHT_DISTANT, true},
        {"phong, local light", true, true, LIGHT_LOCAL, false},
        {"gouraud, local light", false, false, LIGHT_LOCAL, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        image_display &d = start();
        transform_flags(d, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, 0);
        d.rendition = modify_options_rendition(d.rendition);
        d.rendition->options->visible_and_selectable |= VISIBLE_EDGE_LIGHTS;
        if (r.phong)
            interpolation(d, INTERPOLATE_LIGHTING_EDGES_PHONG);
        d.rendition = modify_edge_rendition(d.rendition);
        tt_line_rendition *edge = d.rendition->edge;
        if (!edge->lights)
            edge->lights = new_light_list(d.display);
        auto *e = static_cast<tt_light_entry *>(pool_alloc_zeroed(sizeof(tt_light_entry)));
        e->kind = r.kind;
        e->color[0] = e->color[1] = e->color[2] = 1.0f;
        e->direction[2] = -1.0f;
        e->next = edge->lights->entries;
        edge->lights->entries = e;
        edge->serial = next_rendition_serial(d.display);
        const int32_t kept = d.gl->specular_cube_map_usable;
        d.gl->specular_cube_map_usable = r.cube_map ? 1 : 0;
        two_edges edges;
        const int before = g_standard_edges;
        d.actions().draw_3d_polyedge(d.rendition, &edges.set);
        EXPECT_EQ(g_standard_edges == before, r.gl);
        d.gl->specular_cube_map_usable = kept;
        d.finish();
    }
}

TEST_F(OpenGLStripGatesTest, ADistantLightOnATexturedFaceLetsSpotLightsThroughGLLightingForOneDraw)
{
    struct row {
        bool textured, distant;
        int strips;  // strip draws: one per pass
    };
    // A spot light alone keeps its falloff pass over the base pass, textured
    // or not; a distant light beside it on a textured face puts the spot
    // through GL lighting for this draw, so one pass draws the face.
    const row rows[] = {{false, false, 2}, {true, false, 3}, {false, true, 2}, {true, true, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.textured ? "textured" : "plain") + (r.distant ? ", distant and spot" : ", spot"));
        image_display &d = start();
        transform_flags(d, TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING, 0);
        face_lights_visible(d);
        light(d, LIGHT_SPOT);
        if (r.distant)
            light(d, LIGHT_DISTANT);
        ASSERT_EQ(d.gl->spot_lights_by_gl[0], 0);
        quad q;
        q.set.normals = q.normals;
        if (r.textured) {
            interpolation(d, INTERPOLATE_TEXTURE_FACES);
            texture(d, 4);
            q.set.parameters = q.parameters;
            q.set.parameter_width = 2;
        }
        glrec::start();
        draw_opengl_tristrip(d.rendition, &q.set);
        glrec::stop();
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), r.strips);
        EXPECT_EQ(d.gl->spot_lights_by_gl[1], 0);  // down again after the draw
        EXPECT_EQ(g_standard_strips, 0);
        d.finish();
    }
}


TEST_F(OpenGLStripGatesTest, ATransparentTextureUnderDeferredTransparencyGoesToTheStandardAction)
{
    struct row {
        const char *name;
        bool transparent, decal, drawn_where_met;
        bool gl;  // GL draws the set itself
    };
    const row rows[] = {
        {"opaque texture", false, false, false, true},
        {"transparent texture", true, false, false, false},
        {"transparent decal", true, true, false, true},
        {"transparent texture, set drawn where it is met", true, false, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        image_display &d = start();
        interpolation(d, INTERPOLATE_TEXTURE_FACES);
        tt_texture *t = texture(d, 4, r.decal ? TEXTURE_VALUE_DECAL : 0u);
        if (r.transparent)
            t->options |= TEXTURE_TRANSPARENT;
        d.rendition = modify_effects_rendition(d.rendition);
        d.rendition->effects->transparency_deferred = RENDITION_YES;
        quad q;
        q.set.parameters = q.parameters;
        q.set.parameter_width = 2;
        if (r.drawn_where_met)
            q.set.data_flags |= RECORD_DATA_NO_TRANSPARENCY_CAPTURE;
        // (The standard action may itself draw through GL: only whether it
        // was handed the set tells the two apart.)
        const int before = g_standard_strips;
        draw_opengl_tristrip(d.rendition, &q.set);
        EXPECT_EQ(g_standard_strips == before, r.gl);
        d.finish();
    }
}


/* ---- per-face draw flags ---- */

/* A strip (or fan) of `n` vertices over the view: vertex 2i at
 * (x_i, -0.6), 2i + 1 at (x_i, 0.6); a fan's hub is vertex 0 and its rim
 * runs round a circle. Faces are counted (no face numbers). */
struct culled_set {
    std::vector<float> points;
    std::vector<int32_t> lengths, indices, sides;
    tt_tristrip set{};

    culled_set(int32_t n, bool fan, std::vector<int32_t> face_sides) : sides(std::move(face_sides))
    {
        for (int32_t v = 0; v < n; ++v) {
            if (fan) {
                const float angle = v == 0 ? 0.0f : 0.2f + 5.8f * static_cast<float>(v - 1) / static_cast<float>(n - 2);
                const float r = v == 0 ? 0.0f : 0.9f;
                points.insert(points.end(), {r * std::cos(angle), r * std::sin(angle), 0.0f});
            } else {
                const float x = -0.9f + 1.8f * static_cast<float>(v / 2) / static_cast<float>((n - 1) / 2);
                points.insert(points.end(), {x, (v & 1) ? 0.6f : -0.6f, 0.0f});
            }
            indices.push_back(v);
        }
        lengths.push_back(fan ? -n : n);
        set.strip_count = 1;
        set.vertex_entry_count = n;
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        set.points = points.data();
        set.vertex_count = n;
        set.own_face_count = n - 2;
        set.face_sides = sides.empty() ? nullptr : sides.data();
    }
};

TEST_F(OpenGLStripGatesTest, AStripIsTrimmedToItsDrawnFacesKeepingItsOrderAndTheBatchLeavesOutUndrawnFaces)
{
    const struct {
        const char *name;
        int32_t n;
        bool fan;
        std::vector<int32_t> sides;
        int32_t minimum;
        int strips, fans, batch_vertices, strip_vertices;
    } rows[] = {
        {"all drawn", 8, false, {1, 1, 1, 1, 1, 1}, 3, 1, 0, 0, 8},
        {"even start", 8, false, {0, 0, 1, 1, 1, 0}, 3, 1, 0, 0, 5},
        // An odd first drawn triangle: one triangle earlier keeps the turns.
        {"odd start", 8, false, {0, 1, 1, 1, 1, 0}, 3, 1, 0, 0, 7},
        {"none drawn", 8, false, {0, 0, 0, 0, 0, 0}, 3, 0, 0, 0, 0},
        {"fan", 7, true, {0, 0, 1, 1, 0}, 3, 0, 1, 0, 4},
        // Below the minimum every drawn triangle goes to the batch alone.
        {"batched", 8, false, {1, 0, 1, 0, 1, 0}, 9, 0, 0, 9, 0},
    };
    image_display &d = start();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        culled_set c(r.n, r.fan, r.sides);
        tt_strip_pass pass;
        pass.minimum = r.minimum;
        glrec::start();
        emit_per_vertex_strips(d.gl, &c.set, pass);
        glrec::stop();
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), r.strips);
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_FAN)), r.fans);
        EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), r.batch_vertices > 0 ? 1 : 0);
        EXPECT_EQ(glrec::count("glVertex3fv"), r.batch_vertices + r.strip_vertices);

        // The face-attribute family trims alike.
        glrec::start();
        emit_face_attribute_strips(d.gl, &c.set, pass);
        glrec::stop();
        EXPECT_EQ(glrec::count("glVertex3fv"), r.batch_vertices + r.strip_vertices);
    }
    d.finish();
}

TEST_F(OpenGLStripGatesTest, WithArraysTheTrimmedRunsAndTheBatchDrawOnlyDrawnFaces)
{
    image_display &d = start();
    // 24 vertices (22 faces): arrays are used.
    std::vector<int32_t> sides(22, 1);
    sides[0] = sides[1] = sides[21] = 0;
    culled_set c(24, false, sides);
    tt_strip_pass pass;
    pass.arrays = true;
    glrec::start();
    emit_per_vertex_strips(d.gl, &c.set, pass);
    glrec::stop();
    EXPECT_EQ(glrec::matching("glDrawElements"), std::vector<std::string>{
                                                    call("glDrawElements", GL_TRIANGLE_STRIP) + " 21 " +
                                                    std::to_string(GL_UNSIGNED_INT) + " ptr"});
    pass.minimum = 100;
    glrec::start();
    emit_per_vertex_strips(d.gl, &c.set, pass);
    glrec::stop();
    EXPECT_EQ(glrec::matching("glDrawElements"),
              std::vector<std::string>{call("glDrawElements", GL_TRIANGLES) + " " + std::to_string(3 * 19) + " " +
                                       std::to_string(GL_UNSIGNED_INT) + " ptr"});
    d.finish();
}

/* A large set is flushed to GL as it is sent, so that a rasteriser that
 * bins a frame's triangles can draw and free them as it goes; never
 * between glBegin and glEnd. */
TEST_F(OpenGLStripGatesTest, ALargeSetIsFlushedAsItIsSentAndNeverInsideBeginEnd)
{
    // 60 strips of 1000 vertices, one face list: 60000 vertices sent.
    culled_set c(1000, false, {});
    std::vector<int32_t> lengths(60, 1000), indices;
    for (int32_t k = 0; k < 60; ++k)
        indices.insert(indices.end(), c.indices.begin(), c.indices.end());
    c.set.strip_count = 60;
    c.set.vertex_entry_count = 60000;
    c.set.lengths = lengths.data();
    c.set.vertex_indices = indices.data();
    c.set.own_face_count = 0;

    const struct {
        const char *name;
        bool arrays, face_family;
    } rows[] = {
        {"immediate", false, false},
        {"arrays", true, false},
        {"face attributes, immediate", false, true},
        {"face attributes, arrays", true, true},
    };
    image_display &d = start();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tt_strip_pass pass;
        pass.arrays = r.arrays;
        d.gl->vertices_unflushed = 0;
        glrec::start();
        if (r.face_family)
            emit_face_attribute_strips(d.gl, &c.set, pass);
        else
            emit_per_vertex_strips(d.gl, &c.set, pass);
        glrec::stop();
        // 60000 vertices in strips of 1000: a flush as the count passes each
        // multiple of the flush size.
        EXPECT_EQ(glrec::count("glFlush"), 60000 / OPENGL_FLUSH_VERTICES);
        bool inside = false;
        for (const std::string &line : glrec::calls()) {
            if (line.rfind("glBegin", 0) == 0)
                inside = true;
            else if (line.rfind("glEnd", 0) == 0)
                inside = false;
            else if (line.rfind("glFlush", 0) == 0)
                EXPECT_FALSE(inside) << "a flush inside glBegin/glEnd";
        }
    }
    d.finish();
}

TEST_F(OpenGLStripGatesTest, FacesTheCoreCulledAreMissingFromThePicture)
{
    // Each row: a set with side values, and the positions of the same run
    // that make up what must be seen.
    const struct {
        const char *name;
        int32_t n;
        bool fan;
        std::vector<int32_t> sides, seen;
    } rows[] = {
        {"strip", 8, false, {0, 0, 1, 1, 1, 0}, {2, 3, 4, 5, 6}},
        {"fan", 8, true, {0, 1, 1, 0, 1, 0}, {0, 2, 3, 4, 5, 6}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint32_t> pictures[3];
        for (int32_t pass = 0; pass < 3; ++pass) {
            image_display &d = start();
            d.face(kDeviceRed);
            culled_set c(r.n, r.fan, pass == 0 ? r.sides : std::vector<int32_t>{});
            if (pass == 1) {
                // Only the runs' drawn part, without side values.
                std::vector<int32_t> indices;
                for (int32_t p : r.seen)
                    indices.push_back(c.indices[static_cast<size_t>(p)]);
                c.indices = indices;
                c.lengths[0] = r.fan ? -static_cast<int32_t>(indices.size()) : static_cast<int32_t>(indices.size());
                c.set.vertex_indices = c.indices.data();
                c.set.vertex_entry_count = static_cast<int32_t>(indices.size());
            }
            draw_opengl_tristrip(d.rendition, &c.set);
            d.finish();
            d.save_png(std::string("strip_face_draw_flags_") + r.name + std::to_string(pass));
            for (int32_t y = 0; y < d.height; ++y)
                for (int32_t x = 0; x < d.width; ++x)
                    pictures[pass].push_back(d.pixel(x, y));
        }
        EXPECT_EQ(pictures[0], pictures[1]);
        // Every face drawn differs.
        EXPECT_NE(pictures[0], pictures[2]);
    }
}

/* ---- sets coloured by colour-map index, through a whole update ---- */

int g_color_index_calls = 0;

void counting_color_index(tt_net_rendition *r, tt_tristrip *s, const int32_t *words)
{
    ++g_color_index_calls;
    draw_opengl_color_index_tristrip(r, s, words);
}

class OpenGLColorIndexStripsTest : public OpenGLOwnWindowTest {
protected:
    void SetUp() override
    {
        OpenGLOwnWindowTest::SetUp();
        g_color_index_calls = 0;
    }

    /* The picture of a quad over -0.8 .. 0.8 whose vertices carry colour
     * indices (0 red, 1 green, 2 blue), drawn by the OpenGL actions or,
     * with `software`, by the standard strip action (no colour-index
     * action in the table). */
    static bool picture(const char *path, const float indices[4], bool software)
    {
        open_face_window(path, "window=white, faces=yellow");
        TC_Set_Color_Map("red, green, blue");
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(path);
        TC_Update_Display();
        if (!driver || !driver->display)
            return false;
        tt_display *display = driver->display;
        if (software) {
            display->own_actions.draw_3d_tristrip = standard_driver_actions().draw_3d_tristrip;
            display->own_actions.draw_3d_tristrip_variant =
                no_op_action<decltype(tt_driver_actions::draw_3d_tristrip_variant)>();
        } else {
            display->own_actions.draw_3d_tristrip_variant = counting_color_index;
        }
        read_each_picture(display);
        const float points[12] = {-0.8f, -0.8f, 0, 0.8f, -0.8f, 0, 0.8f, 0.8f, 0, -0.8f, 0.8f, 0};
        // Clockwise seen from the camera: the front under left-handed
        // polygons.
        const int32_t faces[5] = {4, 0, 3, 2, 1};
        TC_Open_Segment(path);
        const TC_Key key = TC_KInsert_Shell(4, points, 5, faces);
        TC_Close_Segment();
        TC_MSet_Vertex_Colors_By_FIndex(key, "faces", 0, 4, indices);
        TC_Control_Update(path, "redraw everything");
        TC_Update_Display();
        return !g_picture.empty();
    }

    /* The colour at (x, y) of the picture, bottom row 0, as 0xRRGGBB. */
    static uint32_t at(int32_t x, int32_t y) { return g_picture.at(x, y); }
    static uint8_t channel(uint32_t rgb, int c) { return static_cast<uint8_t>(rgb >> (16 - 8 * c)); }
};

TEST_F(OpenGLColorIndexStripsTest, OneIndexGivesTheSamePictureAsTheSoftwarePath)
{
    const float indices[4] = {1, 1, 1, 1};
    std::vector<uint32_t> pictures[2];
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "OpenGL");
        ASSERT_TRUE(picture(software ? "?driver/opengl/index software" : "?driver/opengl/index gl", indices, software));
        // The quad's inside (the edges may round differently).
        for (int32_t y = g_picture.height * 15 / 100; y < g_picture.height * 85 / 100; ++y)
            for (int32_t x = g_picture.width * 15 / 100; x < g_picture.width * 85 / 100; ++x)
                pictures[software].push_back(at(x, y));
        EXPECT_EQ(at(g_picture.width / 2, g_picture.height / 2), kGreen);
        ASSERT_NO_FATAL_FAILURE(restart());
    }
    EXPECT_EQ(g_color_index_calls, 1);
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(OpenGLColorIndexStripsTest, IndicesAreInterpolatedThroughTheMapWhereTheSoftwarePathBlendsColours)
{
    // Index 0 on the left, 2 on the right: half way lies entry 1.
    const float indices[4] = {0, 2, 2, 0};
    ASSERT_TRUE(picture("?driver/opengl/index gl", indices, false));
    EXPECT_EQ(g_color_index_calls, 1);
    const uint32_t middle = at(g_picture.width / 2, g_picture.height / 2);
    EXPECT_GT(channel(middle, 1), 200) << std::hex << middle;
    EXPECT_LT(channel(middle, 0), 60) << std::hex << middle;
    EXPECT_LT(channel(middle, 2), 60) << std::hex << middle;
    const uint32_t left = at(g_picture.width * 12 / 100, g_picture.height / 2);
    const uint32_t right = at(g_picture.width * 88 / 100, g_picture.height / 2);
    EXPECT_GT(channel(left, 0), 200) << std::hex << left;
    EXPECT_GT(channel(right, 2), 200) << std::hex << right;

    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(picture("?driver/opengl/index software", indices, true));
    // The software path blends red into blue: no green half way.
    const uint32_t blended = at(g_picture.width / 2, g_picture.height / 2);
    EXPECT_LT(channel(blended, 1), 60) << std::hex << blended;
    EXPECT_GT(channel(blended, 0), 80) << std::hex << blended;
    EXPECT_GT(channel(blended, 2), 80) << std::hex << blended;
}

}  // namespace
}  // namespace gltest
