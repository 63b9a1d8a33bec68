// The OpenGL driver's capability probe: on Mesa's llvmpipe, and with the
// version, extension string and entry points handed in.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <cstring>
#include <string>

#include "database/driver_configs.h"

namespace gltest {
namespace {

/* ---- a context of the test's own making ---- */

const char *g_version = nullptr;
// Together with the other globals here, this is what the fake context answers. A test changes them
// and probes again to see another context.
std::string g_extensions;
int32_t g_counter_width = 0;
int32_t g_texture_units = 0;

// Gives fake_proc an address that is not null for the entry points without a fake of their own.
void dummy_entry() {}

void fake_get_queryiv(GLenum, GLenum, GLint *value)
{
    *value = g_counter_width;
}

// Reports buffer regions as enabled, so that whether they are used depends on the extension
// string.
GLuint fake_region_enabled()
{
    return 1;
}

const char *fake_string(uint32_t name)
{
    if (name == GL_VERSION)
        return g_version;
    if (name == GL_EXTENSIONS)
        return g_extensions.c_str();
    // Names other than the version and the extensions get no answer.
    return nullptr;
}

// Like a window-system lookup without filtering: every name answers.
void *fake_proc(const char *name)
{
    // The occlusion counter query and the buffer region query need functions that give an answer.
    // Since every other name is found too, an entry point that is present says nothing about its
    // extension being supported.
    if (std::strcmp(name, "glGetQueryivARB") == 0)
        return reinterpret_cast<void *>(fake_get_queryiv);
    if (std::strstr(name, "BufferRegionEnabled"))
        return reinterpret_cast<void *>(fake_region_enabled);
    return reinterpret_cast<void *>(dummy_entry);
}

// Answers every integer query with the same number, whichever name is asked for.
void fake_integer(uint32_t, int32_t *value)
{
    *value = g_texture_units;
}

const tt_opengl_probe_source kFake = {fake_string, fake_proc, fake_integer};

class OpenGLProbeTest : public OpenGLImageTest {
protected:
    void SetUp() override
    {
        // The globals outlive a test, so each test starts again from version 2.1, no extensions, a
        // counter of width 0 and four texture units.
        OpenGLImageTest::SetUp();
        g_version = "2.1";
        g_extensions.clear();
        g_counter_width = 0;
        g_texture_units = 4;
    }

    /* Probes the display's record with the fake context, its occlusion
     * slots back at the standard actions first. */
    static void probe(image_display &d)
    {
        const tt_driver_actions &standard = standard_driver_actions();
        // Without this, query actions installed by an earlier probe could be taken for the work of
        // this one.
        d.display->own_actions.begin_occlusion_query = standard.begin_occlusion_query;
        probe_opengl_capabilities(d.gl, kFake);
    }
};

TEST_F(OpenGLProbeTest, OnLlvmpipe)
{
    image_display &d = open(128, 128);
    ASSERT_NE(d.gl, nullptr);
    const tt_opengl_capabilities &caps = d.gl->caps;
    EXPECT_EQ(caps.version_1_2_or_later, 1);
    EXPECT_EQ(caps.version_1_0_or_1_1, 0);
    // Occlusion queries: the ARB actions (the counter has bits), never NV.
    EXPECT_TRUE(opengl_occlusion_queries_are_arb(d.display->own_actions));
    EXPECT_FALSE(opengl_occlusion_queries_are_nv(d.display->own_actions));
    EXPECT_EQ(caps.fences, 0);
    EXPECT_EQ(caps.gen_fences, nullptr);
    EXPECT_EQ(caps.ktx_buffer_region, 0);
    EXPECT_EQ(caps.ktx_new, nullptr);
    EXPECT_EQ(caps.shader_objects, 1);
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_SHADER);
    EXPECT_EQ(caps.texture_units, 8);
    EXPECT_EQ(d.gl->specular_cube_map_usable, 1);
    // The device information sees the limits of the context.
    EXPECT_EQ(d.display->device.z_depth_bits, 24);
    EXPECT_EQ(d.display->device.hardware_lights, 8);
    EXPECT_EQ(d.display->device.hardware_cutting_planes, 8);
}

TEST_F(OpenGLProbeTest, TheARBOcclusionQueryCountsTheSamplesDrawn)
{
    image_display &d = open(64, 64);
    d.begin();
    const int32_t query = d.actions().begin_occlusion_query(d.rendition, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 64, 64);
    // With both matrices at identity the coordinates run from -1 to 1 across the viewport, so this
    // rectangle covers 32 x 32 of the 64 x 64 pixels and the query must count 1024 samples.
    glRectf(-1.0f, -1.0f, 0.0f, 0.0f);  // a quarter of the window
    d.actions().end_occlusion_query(d.rendition);
    EXPECT_EQ(d.actions().get_occlusion_query_result(d.rendition, query), 32 * 32);
    d.finish();
}

TEST_F(OpenGLProbeTest, VersionStrings)
{
    image_display &d = open(16, 16);
    struct Case {
        const char *version;
        int32_t old, modern, major, minor;
    };
    // The last row shows that the text after the numbers is ignored. The boundary between old and
    // modern lies between 1.1 and 1.2.
    const Case cases[] = {
        {nullptr, 1, 0, 1, 1},  // no answer reads as "1.1"
        {"1.0", 1, 0, 1, 0},
        {"1.1", 1, 0, 1, 1},
        {"1.2", 0, 1, 1, 2},
        {"2.0", 0, 1, 2, 0},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 0, 1, 4, 5},
    };
    for (const Case &c : cases) {
        g_version = c.version;
        probe(d);
        SCOPED_TRACE(c.version ? c.version : "null");
        EXPECT_EQ(d.gl->caps.version_1_0_or_1_1, c.old);
        EXPECT_EQ(d.gl->caps.version_1_2_or_later, c.modern);
        EXPECT_EQ(d.gl->caps.major_version, c.major);
        EXPECT_EQ(d.gl->caps.minor_version, c.minor);
    }
}

TEST_F(OpenGLProbeTest, ExtensionNamesAreWholeWords)
{
    struct Case {
        const char *extensions;
        const char *name;
        bool listed;
    };
    // A name counts when it is bounded by spaces or the ends of the string on both sides. In the
    // third row the first hit is part of a longer name, so the search has to go on after it. An
    // empty name is not listed.
    const Case cases[] = {
        {"GL_ARB_shadow", "GL_ARB_shadow", true},
        {"GL_ARB_shadow_ambient", "GL_ARB_shadow", false},
        {"GL_ARB_shadow_ambient GL_ARB_shadow", "GL_ARB_shadow", true},
        {"GL_ARB_fragment_program_shadow", "GL_ARB_fragment_program", false},
        {"GL_EXT_bgra GL_ARB_fragment_program GL_NV_fence", "GL_ARB_fragment_program", true},
        {"XGL_ARB_shadow", "GL_ARB_shadow", false},
        {"", "GL_ARB_shadow", false},
        {"GL_ARB_shadow", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(opengl_extension_listed(c.extensions, c.name), c.listed) << c.extensions << " / " << c.name;
}

TEST_F(OpenGLProbeTest, ANameInsideALongerOneSetsNoFlag)
{
    image_display &d = open(16, 16);
    g_extensions = "GL_ARB_shadow_ambient";
    probe(d);
    EXPECT_EQ(d.gl->caps.shadow, 0);

    // The programs' group: only the shadow variant of the fragment
    // program is listed, so the fragment-program flag stays clear.
    g_extensions = "GL_ARB_vertex_program GL_ARB_fragment_program_shadow";
    probe(d);
    EXPECT_EQ(d.gl->caps.vertex_program, 1);
    EXPECT_EQ(d.gl->caps.fragment_program, 0);
    EXPECT_EQ(d.gl->caps.fragment_program_shadow, 1);

    // "ARB_shader_objects" is matched with its prefix.
    g_extensions = "GL_ARB_vertex_program GL_ARB_shader_objects_extra";
    probe(d);
    EXPECT_EQ(d.gl->caps.shader_objects, 0);
    g_extensions = "GL_ARB_vertex_program GL_ARB_shader_objects";
    probe(d);
    EXPECT_EQ(d.gl->caps.shader_objects, 1);
}

TEST_F(OpenGLProbeTest, AnARBCounterOfWidthZeroTriesTheNVQueries)
{
    image_display &d = open(16, 16);
    g_extensions = "GL_ARB_occlusion_query GL_NV_occlusion_query";
    // The ARB extension is listed, but a counter of no bits cannot count anything, so the NV
    // queries are taken in its place.
    g_counter_width = 0;
    probe(d);
    EXPECT_FALSE(opengl_occlusion_queries_are_arb(d.display->own_actions));
    EXPECT_TRUE(opengl_occlusion_queries_are_nv(d.display->own_actions));

    g_counter_width = 32;
    probe(d);
    EXPECT_TRUE(opengl_occlusion_queries_are_arb(d.display->own_actions));

    // A later probe without either extension leaves the standard actions.
    g_extensions = "GL_ARB_occlusion_query";
    g_counter_width = 0;
    // Calls the probe directly, without the helper's reset. The ARB actions of the previous probe
    // are still installed, so the probe itself has to put the standard ones back.
    probe_opengl_capabilities(d.gl, kFake);
    EXPECT_EQ(d.display->own_actions.begin_occlusion_query, standard_driver_actions().begin_occlusion_query);
    probe(d);
    EXPECT_FALSE(opengl_occlusion_queries_are_arb(d.display->own_actions));
    EXPECT_FALSE(opengl_occlusion_queries_are_nv(d.display->own_actions));
}

TEST_F(OpenGLProbeTest, TextureUnitsAndTheSpecularCubeMap)
{
    image_display &d = open(16, 16);
    g_extensions = "GL_ARB_multitexture GL_ARB_texture_env_add GL_ARB_texture_cube_map";
    g_texture_units = 16;
    probe(d);
    // The context reports 16 units, and the driver keeps to 8.
    EXPECT_EQ(d.gl->caps.texture_units, 8);
    EXPECT_EQ(d.gl->specular_cube_map_usable, 1);

    g_texture_units = 1;
    probe(d);
    EXPECT_EQ(d.gl->caps.texture_units, 1);
    // With a single unit the cube map is not usable, although the extensions it needs are all
    // listed.
    EXPECT_EQ(d.gl->specular_cube_map_usable, 0);

    g_texture_units = 4;
    g_extensions = "GL_ARB_multitexture GL_ARB_texture_cube_map";  // no env add
    probe(d);
    EXPECT_EQ(d.gl->specular_cube_map_usable, 0);

    // BAD_PHONG rules it out.
    g_extensions = "GL_ARB_multitexture GL_ARB_texture_env_add GL_ARB_texture_cube_map";
    TC_Define_Driver_Config("opengl", "probe card", "*", "config=(BAD_PHONG)");
    // The display's old row is released before its pointer is replaced. The row found for "probe
    // card" then takes its place in the record, and the next probe reads BAD_PHONG from it.
    free_driver_config(d.gl->config);
    d.gl->config = find_driver_config("probe card", "1.0");
    probe(d);
    EXPECT_EQ(d.gl->specular_cube_map_usable, 0);
}

TEST_F(OpenGLProbeTest, RegionSaveMethodAndGroupsClearedWhole)
{
    image_display &d = open(16, 16);
    // KTX regions come first when usable.
    g_extensions = "GL_KTX_buffer_region GL_ARB_vertex_program GL_ARB_shader_objects";
    probe(d);
    EXPECT_EQ(d.gl->caps.ktx_buffer_region, 1);
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_KTX);
    // Shader objects without KTX: method 2.
    g_extensions = "GL_ARB_vertex_program GL_ARB_shader_objects";
    probe(d);
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_SHADER);
    // No shader objects: the binding's buffer regions when it has them.
    g_extensions = "GL_EXT_bgra";
    // This flag is set by hand because the fake context does not supply it, and it has to survive
    // the probe for the WGL method to be chosen.
    d.gl->caps.wgl_buffer_region = 1;
    probe(d);
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_WGL);
    // Nothing: no method.
    d.gl->caps.wgl_buffer_region = 0;
    probe(d);
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_NONE);
    // The extension string is still "GL_EXT_bgra", so this flag stays set while the group of the
    // shader objects is empty.
    EXPECT_EQ(d.gl->caps.bgra, 1);
    // The earlier probes had shader objects listed, and fake_proc would still answer for this
    // name. The pointer is null because the group is cleared when its extension is not listed.
    EXPECT_EQ(d.gl->caps.shader_source, nullptr);
}

} // namespace
} // namespace gltest
