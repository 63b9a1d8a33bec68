// The material shader manager in pbuffer contexts: preset names, the clip
// plane that turns shader materials off, the programs and maps it loads
// from the installed files, the uniforms of a preset, sharing with a
// second context, the background zoom and the factory background.
#define GL_GLEXT_PROTOTYPES 1
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "opengl/opengl_dds.h"
#include "opengl/opengl_material_shaders.h"
#include "platform/gl/gl.h"
#include "platform/image/image.h"

namespace {

namespace pgl = platform::gl;

/* A pbuffer and its context. */
struct gl_target {
    // A null handle means "not made": close() tests both, so it may run on a target never opened
    // or opened only half way.
    platform::Handle pbuffer = platform::kNullHandle, context = platform::kNullHandle;
    int32_t size = 0;

    // Makes the new context current, so GL calls that follow go to this target. A false return may
    // leave the pbuffer or the context made; close() then releases whatever is there.
    bool open(int32_t side)
    {
        size = side;
        pgl::FormatRequest request;
        request.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDrawToPbuffer;
        request.double_buffer_dont_care = true;
        request.depth_bits = 24;
        const int format = pgl::choose_format(request);
        if (!format)
            return false;
        pbuffer = pgl::create_pbuffer(format, side, side);
        context = pbuffer ? pgl::create_context(pbuffer) : platform::kNullHandle;
        return context && pgl::make_current(pbuffer, context) == platform::Status::Ok;
    }

    // The context is taken off the thread before it is released and deleted, and the drawable it
    // was made for goes last. Afterwards no context is current, whichever target was closed.
    void close()
    {
        if (context) {
            pgl::make_current(platform::kNullHandle, platform::kNullHandle);
            // What the driver's release of a context does.
            shader_context_released(context);
            pgl::delete_context(context);
        }
        if (pbuffer)
            pgl::destroy_drawable(pbuffer);
        // Cleared handles turn a second close() into a no-op.
        context = pbuffer = platform::kNullHandle;
    }

    /* 0xRRGGBB of pixel (x, y), y upwards. */
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // Zeroed so that a read that fails gives black, not stray bytes.
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Answers 0 when no program is in use, that is when drawing is fixed-function.
GLint current_program()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Gives each test a current 64 x 64 context in first_. The second target stays closed unless a
// test opens it, and opening it takes over as the current one.
class MaterialShaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before the first context exists, as Mesa looks at it while setting up.
        // With the disk cache off the programs are really compiled and linked in each run.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        // A machine without pbuffers skips these tests instead of failing them. TearDown() still
        // runs after a skip here and closes what open() left.
        if (!first_.open(64))
            GTEST_SKIP() << "no pbuffer context: " << pgl::last_error();
    }

    void TearDown() override
    {
        // The later context goes first, so the one that loaded the programs outlives the one that
        // shares them.
        second_.close();
        first_.close();
    }

    /* Names a preset so that the programs are loaded, as a face would. */
    static void select(const char *name)
    {
        // Works on whichever context is current. The name is looked up before support is
        // established, the order the other tests keep too.
        int32_t preset = -1;
        ASSERT_TRUE(shader_preset_of(name, &preset));
        ASSERT_TRUE(shader_support_established());
    }

    gl_target first_, second_;
};

// When `found` is false the `preset` field is not used: the test then expects the output variable
// to be untouched.
struct name_case {
    const char *name;
    bool found;
    int32_t preset;
};

// Plain parameter tests that open no context, so they run even where the MaterialShaders tests are
// skipped.
class ShaderPresetNames : public ::testing::TestWithParam<name_case> {};

TEST_P(ShaderPresetNames, SelectTheNumberAfterTheLastPlus)
{
    const name_case &c = GetParam();
    // -7 is a value that no row expects, so a refused name that still writes its output is
    // noticed.
    int32_t preset = -7;
    EXPECT_EQ(shader_preset_of(c.name, &preset), c.found) << c.name;
    EXPECT_EQ(preset, c.found ? c.preset : -7) << c.name;
}

// The number is what follows the last plus: "a+b+27" gives 27. Leading blanks are passed over and
// reading stops at the first non-digit, so "steel+ 12x" gives 12, while a plus without digits
// gives 0. A name without a plus, a negative number and a null name are refused. A positive number
// too large for the type becomes SHADER_PRESET_OUT_OF_RANGE, but 2147483647 still fits.
INSTANTIATE_TEST_SUITE_P(
    Names, ShaderPresetNames,
    ::testing::Values(name_case{"steel+4", true, 4}, name_case{"steel", false, 0}, name_case{"steel+abc", true, 0},
                      name_case{"steel+", true, 0}, name_case{"a+b+27", true, 27}, name_case{"steel+ 12x", true, 12},
                      name_case{"steel+-3", false, 0}, name_case{"steel+99", true, 99},
                      name_case{"steel+2147483647", true, 2147483647},
                      name_case{"steel+99999999999999999999", true, SHADER_PRESET_OUT_OF_RANGE},
                      name_case{"steel+-99999999999999999999", false, 0}, name_case{nullptr, false, 0}));

TEST_F(MaterialShaders, ProgramsAndMapsComeFromTheInstalledFiles)
{
    // The base directory is the program's folder here (the driver is
    // linked into the test program).
    std::vector<char> exe(4096);
    // readlink() does not end the text with a zero byte, so the string below is built from the
    // length n.
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    ASSERT_GT(n, 0);
    const std::string path(exe.data(), size_t(n));
    EXPECT_EQ(shader_base_directory(), path.substr(0, path.rfind('/')));
    // A file that is not there reads as empty text, not as an error.
    EXPECT_EQ(read_text_file(shader_base_directory() + "/images/../images/shaders/no_such.vert"), "");

    select("steel+4");
    tt_material_shader_manager &m = material_shader_manager();
    EXPECT_TRUE(m.loaded);
    for (int32_t i = 0; i < SHADER_PROGRAMS; ++i) {
        // Asserted, because the link status of program 0 cannot be asked for.
        ASSERT_NE(m.programs[i], 0u) << "program " << i;
        GLint linked = 0;
        glGetProgramiv(m.programs[i], GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << "program " << i;
    }
    // Loading must leave no program in use, or the next fixed-function drawing would go through
    // it.
    EXPECT_EQ(current_program(), 0);

    // Preset 4: program 2 with environment 0, diffuse map 0, normal map 29.
    apply_shader_material(4, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(current_program(), GLint(m.programs[2]));
    ASSERT_NE(m.environment_cubes[0], 0u);
    ASSERT_NE(m.maps[0], 0u);
    ASSERT_NE(m.maps[29], 0u);
    // Preset 4 has no use for map 28, so a name here would mean that maps are loaded without being
    // asked for.
    EXPECT_EQ(m.maps[28], 0u);
    GLint bound = 0, unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    // Texture calls act on the active unit, so binding the maps to higher units must end with unit
    // 0 active again for code that knows nothing of them.
    EXPECT_EQ(unit, GL_TEXTURE0);
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, GLint(m.maps[29]));
    glActiveTexture(GL_TEXTURE1);
    // The environment cube sits on unit 1 and the normal map on unit 3. The queries switch units
    // themselves and put unit 0 back.
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(bound, GLint(m.environment_cubes[0]));
    glActiveTexture(GL_TEXTURE0);
    float color[4] = {}, scale = 0;
    glGetUniformfv(m.programs[2], glGetUniformLocation(m.programs[2], "matColor"), color);
    glGetUniformfv(m.programs[2], glGetUniformLocation(m.programs[2], "textureScale"), &scale);
    // The 0.75 is the preset's own grey: the face colour 0.2, 0.3, 0.4 passed to
    // apply_shader_material() is not used by this row.
    EXPECT_FLOAT_EQ(color[0], 0.75f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    EXPECT_FLOAT_EQ(scale, 30.0f);
    GLint sampler = -1;
    glGetUniformiv(m.programs[2], glGetUniformLocation(m.programs[2], "normalMap2D"), &sampler);
    // A sampler uniform holds a texture unit, not a texture name: 3 matches the unit on which the
    // normal map was found above.
    EXPECT_EQ(sampler, 3);

    end_shader_material(nullptr, 1.0);
    EXPECT_EQ(current_program(), 0);
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Ending the pass has to unbind the maps as well as the program.
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_FALSE(m.applied);

    // Preset 1 takes the blurred striplights environment.
    apply_shader_material(1, 0, 0, 0);
    EXPECT_NE(m.environment_cubes[2], 0u);
    EXPECT_EQ(current_program(), GLint(m.programs[0]));
    end_shader_material(nullptr, 1.0);
    // GL keeps an error flag until it is asked for, so this one query at the end covers the calls
    // before it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A number that overflows is still a valid preset name. It carries SHADER_PRESET_OUT_OF_RANGE to
// apply_shader_material(), which falls back to the row for unlisted numbers.
TEST_F(MaterialShaders, NumbersOutOfRangeTakeTheAnyOtherRow)
{
    int32_t preset = -1;
    ASSERT_TRUE(shader_preset_of("paint+99999999999999999999", &preset));
    ASSERT_TRUE(shader_support_established());
    tt_material_shader_manager &m = material_shader_manager();
    apply_shader_material(preset, 0.25f, 0.5f, 1.0f);
    // The "any other" row: program 1 with the face's colour.
    EXPECT_EQ(current_program(), GLint(m.programs[1]));
    float color[4] = {};
    glGetUniformfv(m.programs[1], glGetUniformLocation(m.programs[1], "matColor"), color);
    // Three different channel values, so that swapped channels would show.
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_FLOAT_EQ(color[2], 1.0f);
    end_shader_material(nullptr, 1.0);
    EXPECT_EQ(current_program(), 0);
}

TEST_F(MaterialShaders, ClipPlaneZeroTurnsShaderMaterialsOff)
{
    // Done before the plane is enabled, since with clip plane 0 on the name is refused and
    // select() would fail.
    select("steel+4");
    glEnable(GL_CLIP_PLANE0);
    int32_t preset = -1;
    EXPECT_FALSE(shader_preset_of("steel+4", &preset));
    // The plane is checked here as well as at the name lookup: a preset number passed in directly
    // is turned down too.
    apply_shader_material(4, 1, 1, 1);
    EXPECT_EQ(current_program(), 0);
    EXPECT_FALSE(material_shader_manager().applied);
    // Backgrounds still apply.
    apply_shader_material(99, 1, 1, 1);
    EXPECT_TRUE(material_shader_manager().applied);
    end_shader_material(nullptr, 1.0);
    glDisable(GL_CLIP_PLANE0);
    // The refusal lasts only as long as the plane is enabled; nothing has to be loaded or reset to
    // get the name accepted again.
    EXPECT_TRUE(shader_preset_of("steel+4", &preset));
}

// The first width asked for becomes the reference and gives zoom 1. After that the zoom is 1 plus
// a tenth of the growth: 30 / 3 = 10 gives 1 + 9 x 0.1 = 1.9. Beyond 2.5 only a hundredth of the
// excess counts: 300 / 3 = 100 gives 10.9, damped to 2.5 + 8.4 x 0.01 = 2.584. The last call shows
// that the larger widths did not move the reference. The manager is a local one, so no context is
// needed.
TEST(MaterialShaderZoom, ReferenceWidthAndDampingAbove2p5)
{
    tt_material_shader_manager m;
    EXPECT_DOUBLE_EQ(shader_background_zoom(m, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(m.reference_zoom, 3.0);
    EXPECT_DOUBLE_EQ(shader_background_zoom(m, 30.0), 1.9);
    EXPECT_DOUBLE_EQ(shader_background_zoom(m, 300.0), 2.5 + (10.9 - 2.5) * 0.01);
    EXPECT_DOUBLE_EQ(shader_background_zoom(m, 3.0), 1.0);
}

TEST_F(MaterialShaders, SecondContextUsesTheFirstContextsPrograms)
{
    select("steel+13");
    tt_material_shader_manager &m = material_shader_manager();
    apply_shader_material(13, 1, 1, 1);
    const GLint program = current_program();
    EXPECT_EQ(program, GLint(m.programs[3]));
    end_shader_material(nullptr, 1.0);

    // From here on the second context is current, and the queries below are answered by it.
    ASSERT_TRUE(second_.open(32));
    select("steel+13");
    apply_shader_material(13, 1, 1, 1);
    // The same program name as in the first context: nothing was built a second time.
    EXPECT_EQ(current_program(), program);
    GLint linked = 0;
    glGetProgramiv(GLuint(program), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // True only if the texture made under the first context is visible in this one, so maps are
    // shared along with the programs.
    EXPECT_TRUE(glIsTexture(m.maps[7]));
    end_shader_material(nullptr, 1.0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A background preset draws nothing when applied. Its picture is painted by end_shader_material(),
// which therefore needs the view matrix and the width that the other tests pass as null and 1.0.
TEST_F(MaterialShaders, Preset99EndsItsPassWithTheFactoryBackground)
{
    select("sky+99");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Enabled so that the check after the pass can show that painting the background gives the
    // depth test back as it was.
    glEnable(GL_DEPTH_TEST);
    apply_shader_material(99, 1, 1, 1);
    EXPECT_EQ(current_program(), 0);  // nothing in use during the pass
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    end_shader_material(identity, 10.0);
    EXPECT_EQ(current_program(), 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The view looks down +Z: the middle shows the +Z face of the factory
    // cube as the installed file holds it (bytes blue, green, red).
    DDSImage factory;
    ASSERT_TRUE(factory.load(shader_base_directory() + "/images/shaders/environment/factory.dds", true));
    // Faces are in GL's order +X, -X, +Y, -Y, +Z, -Z, so index 4 is +Z.
    const DDSTexture &plus_z = factory.faces[4];
    // Byte offset of the middle texel in tightly packed rows of three bytes a texel; a 4 x 4 face
    // would give (2 x 4 + 2) x 3 = 30.
    const size_t middle = (size_t(plus_z.height() / 2) * size_t(plus_z.width()) + size_t(plus_z.width() / 2)) * 3;
    const uint32_t expected = uint32_t(plus_z.data()[middle + 2]) << 16 | uint32_t(plus_z.data()[middle + 1]) << 8 |
                              plus_z.data()[middle];
    const uint32_t got = first_.pixel(32, 32);
    // The shift binds tighter than the mask, so each turn compares one channel. The tolerance of 2
    // leaves room for filtering and rounding.
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(got >> shift & 0xFF), int(expected >> shift & 0xFF), 2) << std::hex << got << " " << expected;
    // The quad covers the whole target.
    EXPECT_NE(first_.pixel(0, 0), 0u);
    // The target was cleared to black, so a pixel other than 0 at two opposite corners must come
    // from the quad.
    EXPECT_NE(first_.pixel(63, 63), 0u);

    platform::image::Image img;
    img.width = img.height = 64;
    img.rgba.resize(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // Saved for looking at; the test does not depend on whether the file could be written.
    platform::image::save_file(img, platform::image::Format::Png, "opengl_factory_background.png");
}

TEST_F(MaterialShaders, BlurredCubeSeamsMeetWhereGLSamplesThem)
{
    // One bright face at a time: after the blur, GL's lookup just inside
    // each neighbouring face next to the bright one finds some of its light,
    // and just inside the opposite edge finds none.
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // With 8 texels across -1..1 each is 0.25 wide, so the outermost one covers 0.75 to 1.
    constexpr int n = 8;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    // Nearest filtering reads exactly one texel. It also makes the texture complete with level 0
    // alone, where the default minifying filter would want all levels.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // All four corners carry the same direction, so the whole target takes the colour of one cube
    // lookup. The red channel is enough because the faces are grey.
    const auto sample = [&](const float d[3]) {
        glBegin(GL_QUADS);
        static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto &corner : corners) {
            glTexCoord3f(d[0], d[1], d[2]);
            glVertex2f(corner[0], corner[1]);
        }
        glEnd();
        return first_.pixel(32, 32) >> 16;
    };
    for (int bright = 0; bright < 6; ++bright) {
        DDSImage cube;
        // Filled in by hand, as no file is loaded: three bytes a texel, six faces in GL's order.
        cube.valid = cube.cubemap = true;
        cube.components = 3;
        cube.format = GL_BGR;
        for (int f = 0; f < 6; ++f) {
            DDSTexture t(n, n, 1, n * n * 3);
            std::memset(t.data(), f == bright ? 240 : 0, n * n * 3);
            cube.faces.push_back(std::move(t));
        }
        // The blur works on all six faces together, so it has to come after the last face is in
        // place and before the uploads.
        blur_cube_level(2, cube, 0);
        for (int f = 0; f < 6; ++f)
            ASSERT_TRUE(cube.upload_face(f, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f)));
        for (int f = 0; f < 6; ++f) {
            // Leaves out the bright face and its opposite, which shares no edge with it: with
            // bright = 2 these are faces 2 and 3, both 1 after the division.
            if (f / 2 == bright / 2)
                continue;
            float toward[3], away[3];
            for (int k = 0; k < 3; ++k) {
                // Staying below 1 keeps the lookup on face f. For f = 0 (+X) and bright = 2 (+Y)
                // the direction is (1, 0.97, 0): X is still the largest, and 0.97 falls into the
                // texel row next to +Y. The opposite sign gives the row farthest from it.
                toward[k] = normals[f][k] + 0.97f * normals[bright][k];
                away[k] = normals[f][k] - 0.97f * normals[bright][k];
            }
            EXPECT_GT(sample(toward), 30u) << "face " << f << " next to bright face " << bright;
            // Exactly 0: the blur may reach across one seam, but not over the width of a face. A
            // face stitched on the wrong way round would put light here.
            EXPECT_EQ(sample(away), 0u) << "face " << f << " away from bright face " << bright;
        }
    }
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialShaders, ProgramsDrawTheirMaterials)
{
    // A square facing the default light (directional, along +Z): the
    // default program gives the face colour fully lit, the brushed-metal
    // preset its own grey over its maps, and after each pass fixed-function drawing
    // is back.
    select("paint+50");
    // Clears before it draws, so each picture stands alone. Corners at 0.5 cover about pixels 16
    // to 47 of 64: (32, 32) is inside and (4, 4) outside.
    const auto square = [] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        static const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (const auto &c : corners) {
            glTexCoord2f(c[0] + 0.5f, c[1] + 0.5f);
            glVertex2f(c[0], c[1]);
        }
        glEnd();
    };
    apply_shader_material(50, 1.0f, 0.0f, 0.0f);  // no row: the face colour
    square();
    end_shader_material(nullptr, 1.0);
    EXPECT_EQ(first_.pixel(32, 32), 0xFF0000u);
    EXPECT_EQ(first_.pixel(4, 4), 0x000000u);

    apply_shader_material(4, 1.0f, 0.0f, 0.0f);  // grey 0.75 metal
    square();
    end_shader_material(nullptr, 1.0);
    const uint32_t metal = first_.pixel(32, 32);
    // The row's grey over its maps, not the face's red.
    EXPECT_GT(int(metal >> 8 & 0xFF), 40) << std::hex << metal;
    EXPECT_GT(int(metal & 0xFF), 40) << std::hex << metal;

    glColor3f(0, 0, 1);
    square();
    // The current GL colour shows only if no program and no map is left over from the passes
    // before.
    EXPECT_EQ(first_.pixel(32, 32), 0x0000FFu);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialShaders, BackgroundWithoutItsProgramLeavesThePicture)
{
    select("sky+100");
    // The programs forgotten (as after a failed build): the background must
    // not paint a flat quad over the picture.
    forget_shader_objects(material_shader_manager());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A quad drawn without a program would come out in this red over the green picture.
    glColor3f(1, 0, 0);
    apply_shader_material(100, 1, 1, 1);
    end_shader_material(nullptr, 1.0);
    EXPECT_EQ(first_.pixel(32, 32), 0x00FF00u);
    // The request must be dropped even when nothing could be painted, or it would carry over into
    // a later pass.
    EXPECT_FALSE(material_shader_manager().background_requested);
    EXPECT_EQ(current_program(), 0);
    // The next named preset loads the programs again.
    select("sky+100");
    EXPECT_TRUE(material_shader_manager().loaded);
    EXPECT_NE(material_shader_manager().programs[4], 0u);
}

TEST_F(MaterialShaders, FacesUploadWithTheirLevels)
{
    // A 3 x 2 BGR image with its 1 x 1 level: GL reads the padded rows back
    // as the file's pixels.
    std::vector<uint8_t> file(128, 0);
    // Writes a 32-bit value low byte first, as a DDS header stores it.
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    // Offsets count from the end of the 4-byte magic: height 2, width 3, 2 levels, uncompressed
    // RGB, 24 bits a pixel.
    put(4 + 8, 2), put(4 + 12, 3), put(4 + 24, 2), put(4 + 76, 0x40), put(4 + 84, 24);
    // 3 x 2 x 3 = 18 bytes for level 0, then 3 for the 1 x 1 level. The values run from 10, so
    // level 1 starts with 10 + 18 = 28.
    for (int i = 0; i < 18 + 3; ++i)
        file.push_back(uint8_t(10 + i));
    DDSImage rgb;
    ASSERT_TRUE(rgb.load_bytes(file.data(), file.size(), false));
    GLuint names[2] = {};
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    ASSERT_TRUE(rgb.upload_face(0, GL_TEXTURE_2D));
    std::vector<uint8_t> back(18, 0);
    // Rows are 9 bytes. With the default alignment of 4 GL would pad the first to 12 and write 21
    // bytes into a buffer of 18.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, std::vector<uint8_t>(file.begin() + 128, file.begin() + 128 + 18));
    uint8_t level1[3] = {};
    glGetTexImage(GL_TEXTURE_2D, 1, GL_BGR, GL_UNSIGNED_BYTE, level1);
    EXPECT_EQ(level1[0], 28);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    // A DXT1 image goes up compressed, as the file's (flipped) blocks.
    if (!pgl::has_extension("GL_EXT_texture_compression_s3tc"))
        GTEST_SKIP() << "no S3TC";
    // Keeps the header and drops the pixels; the fields that differ are then overwritten for one 4
    // x 4 block.
    file.resize(128);
    put(4 + 8, 4), put(4 + 12, 4), put(4 + 24, 0), put(4 + 76, 0x4), put(4 + 80, 0x31545844u), put(4 + 84, 0);
    // A DXT1 block is two end colours in four bytes, then one index byte for each row of texels.
    // Turning it upside down reverses the last four bytes and leaves the colours alone.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    file.insert(file.end(), block, block + 8);
    DDSImage dxt;
    ASSERT_TRUE(dxt.load_bytes(file.data(), file.size(), true));
    glBindTexture(GL_TEXTURE_2D, names[1]);
    ASSERT_TRUE(dxt.upload_face(0, GL_TEXTURE_2D));
    GLint compressed = 0, bytes = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
    EXPECT_EQ(compressed, GL_TRUE);
    // Asserted, since the read below writes that many bytes into an array of 8.
    ASSERT_EQ(bytes, 8);
    uint8_t got[8] = {};
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, got);
    const uint8_t flipped[8] = {0x00, 0xF8, 0x1F, 0x00, 0xFF, 0xAA, 0x55, 0x00};
    EXPECT_EQ(0, std::memcmp(got, flipped, 8));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, names);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
