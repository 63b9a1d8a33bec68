// Saved regions of the OpenGL frame buffer: a rectangle of colour and
// depth saved, drawn over and put back by each method llvmpipe can serve
// (rectangle textures, 2D textures, memory), the choice of the method, the
// depth-copy program and its 2D fall-back, restores of a part and of more
// than the saved rectangle, growing the kept textures.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include <string>
#include <vector>

#include "database/driver_configs.h"
#include "platform/gl/gl.h"
#include "update/display.h"
#include "update/window_drawing.h"

namespace gltest {
namespace {

// What clear(0, 1, 0) leaves in a pixel; the tests use it as the colour of places no restore has
// touched.
constexpr uint32_t kGreenish = 0x00FF00;

/* Raw GL over the whole picture; the driver's state is left as found. */
struct raw_gl {
    // Sets up one unit per pixel with the origin at the lower left, and holds that state for the
    // life of the object. Keep it in a scope of its own that closes before the next driver action,
    // so that the driver finds the GL state it left.
    raw_gl(int32_t width, int32_t height)
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glViewport(0, 0, width, height);
        // The scissor and the write masks below also limit glClear, not just drawing, so both must
        // be opened for clear() to reach the whole picture.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);  // z 0 lies at depth 0.5
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~raw_gl()
    {
        // The matrices are popped before the attributes. The attribute stack holds the matrix mode
        // as well, so popping it last also undoes the mode changes made here.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
};

void clear(float r, float g, float b, double depth)
{
    glClearColor(r, g, b, 1.0f);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The right and top edges are exclusive: rectangle(20, 30, 36, 62, ...) fills columns 20 to 35 and
// rows 30 to 61. With the depth test off GL writes no depth either, so the depth buffer stays as
// it was.
void rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b)
{
    glDisable(GL_DEPTH_TEST);
    glColor3f(r, g, b);
    glRecti(x0, y0, x1, y1);
}

/* A blue quad over the whole picture at depth 0.5, depth-tested. */
void blue_behind(int32_t width, int32_t height)
{
    glEnable(GL_DEPTH_TEST);
    // At depth 0.5 the quad passes over a depth of 1.0 and fails against 0.25, which is how a test
    // sees from the colour which depth was put back.
    glDepthFunc(GL_LESS);
    glColor3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(static_cast<float>(width), 0.0f, 0.0f);
    glVertex3f(static_cast<float>(width), static_cast<float>(height), 0.0f);
    glVertex3f(0.0f, static_cast<float>(height), 0.0f);
    glEnd();
}

struct Method {
    const char *name;
    std::vector<std::string> hidden;  // extensions hidden before the display starts
    bool drawpixel_row;               // a row for the renderer with "ALLOW_DRAWPIXEL_RESTORE"
    bool failing_rectangle;           // the rectangle depth copy reports a log
    bool buffer_regions;              // the binding offers buffer regions
    int32_t method;                   // the method the records use
};

// Each row steers the choice by taking something away. With nothing hidden the rectangle program
// is used; when that program reports a log the 2D form takes over. Hiding the shader objects rules
// out both texture forms, and then the buffer regions serve if offered, or memory if they are not
// and the configuration row allows it.
const Method kMethods[] = {
    {"rectangle textures", {}, false, false, true, OPENGL_REGION_SAVE_SHADER},
    {"2D textures", {}, false, true, true, OPENGL_REGION_SAVE_TEXTURE_2D},
    {"memory", {"GL_ARB_shader_objects"}, true, false, false, OPENGL_REGION_SAVE_DRAW_PIXELS},
    {"buffer region", {"GL_ARB_shader_objects"}, false, false, true, OPENGL_REGION_SAVE_WGL},
};

class OpenGLRegionsTest : public OpenGLImageTest {
protected:
    // These switches belong to the process and not to a display, so they are put back here or they
    // would change the method seen by later tests.
    void TearDown() override
    {
        opengl_set_failing_rectangle_depth_copy(false);
        platform::gl::set_test_hidden_extensions({});
        platform::gl::set_test_buffer_regions(true);
        OpenGLImageTest::TearDown();
    }

    /* Stops every display and starts the system afresh. */
    void restart()
    {
        // The renditions are freed while their displays still exist; only then are the displays
        // dropped and the system reset. A display without a rendition is passed over.
        for (image_display &d : displays_)
            if (d.rendition)
                free_net_rendition(d.rendition);
        displays_.clear();
        TC_Reset_System();
    }

    // The switches and the configuration row have to be in place before open, because the display
    // picks its region method as it starts. The frame is left open for the caller.
    image_display &start(const Method &m, int32_t size = 96)
    {
        platform::gl::set_test_hidden_extensions(m.hidden);
        opengl_set_failing_rectangle_depth_copy(m.failing_rectangle);
        platform::gl::set_test_buffer_regions(m.buffer_regions);
        if (m.drawpixel_row)
            TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(ALLOW_DRAWPIXEL_RESTORE)");
        image_display &d = open(size, size);
        d.begin();
        return d;
    }

    // Turns a corner and a size into inclusive edges in the order left, right, bottom, top:
    // area(40, 40, 16, 16) is {40, 55, 40, 55}.
    static tt_pixel_rectangle area(int32_t left, int32_t bottom, int32_t width, int32_t height)
    {
        return {left, left + width - 1, bottom, bottom + height - 1};
    }
};

TEST_F(OpenGLRegionsTest, LlvmpipeOffersWhatRegionsAndPeelingNeed)
{
    image_display &d = open(32, 32);
    d.begin();
    const std::string extensions = platform::gl::extensions_string();
    std::printf("GL_RENDERER %s\nGL_EXTENSIONS %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                extensions.c_str());
    // The name is searched with a space on both sides, so that GL_ARB_fragment_program is not
    // found merely inside GL_ARB_fragment_program_shadow.
    for (const char *name : {"GL_ARB_fragment_program", "GL_ARB_fragment_program_shadow", "GL_ARB_vertex_program",
                             "GL_ARB_depth_texture", "GL_ARB_shadow", "GL_ARB_texture_rectangle",
                             "GL_ARB_occlusion_query", "GL_ARB_shader_objects"})
        EXPECT_NE((" " + extensions + " ").find(std::string(" ") + name + " "), std::string::npos) << name;
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_SHADER);
    EXPECT_EQ(d.display->windows.saved_region_capable, 1);
    d.finish();
}

// Colour and depth are checked with one picture. The saved depth of 0.25 must hide the blue quad
// at 0.5 inside the region, while outside the depth is 1.0 and the quad shows. If only the colour
// came back, the region would be blue.
TEST_F(OpenGLRegionsTest, ARegionSavedOverRedIsRedAgainAndKeepsItsDepth)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        restart();
        image_display &d = start(m);
        const tt_pixel_rectangle r = area(40, 40, 16, 16);
        tt_window_image *colour = nullptr, *depth = nullptr;
        {
            raw_gl raw(d.width, d.height);
            clear(1.0f, 0.0f, 0.0f, 0.25);  // red, depth in front of 0.5
        }
        // Asks for both images; a null address in place of one of them, as in other tests here,
        // leaves that part out.
        d.actions().create_window_image(d.rendition, &r, &colour, &depth);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(d.gl->region_save_method, m.method);
        EXPECT_EQ(opengl_region_method(colour), m.method);
        EXPECT_EQ(opengl_region_method(depth), m.method);
        d.actions().save_window_image(d.rendition, &r, colour, depth);
        {
            raw_gl raw(d.width, d.height);
            // Overwrites both buffers, so red or a near depth found later can only have come from
            // the restore.
            clear(0.0f, 1.0f, 0.0f, 1.0);  // green, depth far
        }
        // A null rectangle restores the whole saved area.
        d.actions().restore_window_image(d.rendition, nullptr, colour, depth);
        {
            raw_gl raw(d.width, d.height);
            blue_behind(d.width, d.height);
        }
        d.actions().free_window_image(d.rendition, colour, depth);
        d.finish();
        d.save_png(std::string("opengl_region_") + std::to_string(m.method));
        // Inside the region the saved colour, and the saved depth hides
        // the quad; outside the quad is drawn.
        for (int32_t y : {40, 47, 55})
            for (int32_t x : {40, 48, 55})
                EXPECT_EQ(d.pixel(x, y), kRed) << x << ", " << y;
        // The region covers 40 to 55 both ways, so 39 and 56 are the first rows and columns
        // outside it.
        for (int32_t y : {39, 56, 10, 90})
            for (int32_t x : {39, 56, 10})
                EXPECT_EQ(d.pixel(x, y), kBlue) << x << ", " << y;
    }
}

TEST_F(OpenGLRegionsTest, APartOfTheRegionIsRestoredAndNothingBeyondIt)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        restart();
        image_display &d = start(m);
        // Covers columns 20 to 51 and rows 30 to 61; the colour change at column 36 lies exactly
        // in its middle.
        const tt_pixel_rectangle r = area(20, 30, 32, 32);
        tt_window_image *colour = nullptr;
        d.actions().create_window_image(d.rendition, &r, &colour, nullptr);
        ASSERT_NE(colour, nullptr);
        {
            raw_gl raw(d.width, d.height);
            clear(1.0f, 1.0f, 1.0f, 1.0);
            rectangle(20, 30, 36, 62, 1.0f, 0.0f, 0.0f);  // left half red
            rectangle(36, 30, 52, 62, 0.0f, 0.0f, 1.0f);  // right half blue
        }
        d.actions().save_window_image(d.rendition, &r, colour, nullptr);
        {
            raw_gl raw(d.width, d.height);
            clear(0.0f, 1.0f, 0.0f, 1.0);
        }
        // The right half only; then a rectangle reaching far beyond the
        // saved one, of which only the saved part may be touched.
        const tt_pixel_rectangle right = area(36, 30, 16, 32);
        // The part must be read from its own offset within the saved image. A restore that began
        // at the saved left edge would put red here instead of blue.
        d.actions().restore_window_image(d.rendition, &right, colour, nullptr);
        d.finish();
        for (int32_t y : {30, 45, 61}) {
            for (int32_t x : {36, 44, 51})
                EXPECT_EQ(d.pixel(x, y), kBlue) << x << ", " << y;
            for (int32_t x : {20, 28, 35})
                EXPECT_EQ(d.pixel(x, y), kGreenish) << x << ", " << y;
        }
        // A new frame on the same image; the clear wipes the half restored above, so the next
        // restore is judged alone.
        d.begin();
        {
            raw_gl raw(d.width, d.height);
            clear(0.0f, 1.0f, 0.0f, 1.0);
        }
        // The whole 96 by 96 picture, which must be cut down to the saved 32 by 32. The points
        // checked below include column 19 and rows 29 and 62, which touch the saved area from
        // outside.
        const tt_pixel_rectangle beyond = area(0, 0, d.width, d.height);
        d.actions().restore_window_image(d.rendition, &beyond, colour, nullptr);
        d.finish();
        d.save_png(std::string("opengl_region_part_") + std::to_string(m.method));
        EXPECT_EQ(d.pixel(25, 45), kRed);
        EXPECT_EQ(d.pixel(45, 45), kBlue);
        for (const auto &[x, y] : std::vector<std::pair<int32_t, int32_t>>{
                 {19, 45}, {53, 45}, {30, 29}, {30, 62}, {0, 0}, {95, 95}, {60, 70}})
            EXPECT_EQ(d.pixel(x, y), kGreenish) << x << ", " << y;
        d.actions().free_window_image(d.rendition, colour, nullptr);
    }
}

/* A restore with a texture unit other than 0 active (as textured drawing
 * may leave it) keeps every texture matrix stack as it was. */
TEST_F(OpenGLRegionsTest, ARestoreLeavesTheTextureStacksAndTheActiveUnitAsFound)
{
    image_display &d = start(kMethods[0], 64);
    // The test needs at least two texture units, and the entry point to switch between them.
    ASSERT_NE(d.gl->caps.active_texture, nullptr);
    ASSERT_GE(d.gl->caps.texture_units, 2);
    auto active = reinterpret_cast<void (*)(GLenum)>(d.gl->caps.active_texture);
    const tt_pixel_rectangle r = area(4, 4, 16, 16);
    tt_window_image *colour = nullptr, *depth = nullptr;
    d.actions().create_window_image(d.rendition, &r, &colour, &depth);
    ASSERT_NE(colour, nullptr);
    d.actions().save_window_image(d.rendition, &r, colour, depth);
    // GL hands out one error flag per call, so the loop empties them all; an error found after the
    // restore then belongs to the restore.
    while (glGetError() != GL_NO_ERROR) {
    }
    active(GL_TEXTURE1_ARB);
    d.actions().restore_window_image(d.rendition, nullptr, colour, depth);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint unit = 0, stack = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1_ARB);
    // The stack depth is reported for the active unit, so each unit is made active in turn. A
    // depth of 1 is the base matrix alone. A push on one unit with its pop on the other would
    // leave 2 on the first and raise a stack underflow on the second.
    for (GLenum u : {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB}) {
        active(u);
        glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &stack);
        EXPECT_EQ(stack, 1) << u;
    }
    // Unit 0 is made active again before the free and the finish, since the loop ended on unit 1.
    active(GL_TEXTURE0_ARB);
    d.actions().free_window_image(d.rendition, colour, depth);
    d.finish();
}

// The textures are kept by the display and shared by its regions: they grow to the largest size
// saved and do not shrink for a smaller one.
TEST_F(OpenGLRegionsTest, TheKeptTexturesGrowForALargerRegion)
{
    image_display &d = start(kMethods[0], 128);
    tt_window_image *small = nullptr, *large = nullptr;
    const tt_pixel_rectangle s = area(0, 0, 16, 16), l = area(10, 20, 100, 90);
    d.actions().create_window_image(d.rendition, &s, &small, nullptr);
    d.actions().save_window_image(d.rendition, &s, small, nullptr);
    // The texture has the size of the region itself; the later width of 100 shows that it is not
    // rounded up to a power of two.
    EXPECT_EQ(d.gl->region_texture_width, 16);
    d.actions().create_window_image(d.rendition, &l, &large, nullptr);
    {
        raw_gl raw(d.width, d.height);
        clear(1.0f, 1.0f, 1.0f, 1.0);
        // Paints exactly the large region, columns 10 to 109 and rows 20 to 109, so its corners
        // and the first columns outside can be checked.
        rectangle(10, 20, 110, 110, 1.0f, 0.0f, 0.0f);
    }
    d.actions().save_window_image(d.rendition, &l, large, nullptr);
    EXPECT_EQ(d.gl->region_texture_width, 100);
    EXPECT_EQ(d.gl->region_texture_height, 90);
    {
        raw_gl raw(d.width, d.height);
        clear(0.0f, 1.0f, 0.0f, 1.0);
    }
    d.actions().restore_window_image(d.rendition, nullptr, large, nullptr);
    d.finish();
    for (const auto &[x, y] : std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {109, 20}, {10, 109}, {109, 109}, {60, 60}})
        EXPECT_EQ(d.pixel(x, y), kRed) << x << ", " << y;
    EXPECT_EQ(d.pixel(9, 60), kGreenish);
    EXPECT_EQ(d.pixel(110, 60), kGreenish);
    // A smaller save later keeps the larger textures.
    d.begin();
    d.actions().save_window_image(d.rendition, &s, small, nullptr);
    EXPECT_EQ(d.gl->region_texture_width, 100);
    d.finish();
    d.actions().free_window_image(d.rendition, small, nullptr);
    d.actions().free_window_image(d.rendition, large, nullptr);
}

// Both results must come back null, whichever method is in use, so that a caller can tell from the
// pointers that nothing was saved.
TEST_F(OpenGLRegionsTest, AnEmptyOrInvertedRectangleMakesNothing)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        restart();
        image_display &d = start(m);
        // The first rectangle is inverted across, the second upwards. The third is inverted so far
        // that right - left + 1 is -2147483651, which does not fit 32 bits and could wrap to a
        // large positive width; the edges have to be compared without relying on that sum.
        for (const tt_pixel_rectangle r : {tt_pixel_rectangle{40, 10, 0, 10}, tt_pixel_rectangle{0, 10, 30, 5},
                                           tt_pixel_rectangle{5, -2147483647, 5, -2147483647}}) {
            // Both pointers start out as something other than null, so the checks below prove that
            // the call itself cleared them.
            tt_window_image *colour = reinterpret_cast<tt_window_image *>(&d), *depth = colour;
            d.actions().create_window_image(d.rendition, &r, &colour, &depth);
            EXPECT_EQ(colour, nullptr);
            EXPECT_EQ(depth, nullptr);
        }
        d.finish();
    }
}

TEST_F(OpenGLRegionsTest, TheDepthCopyProgramCompilesInItsRectangleFormWithAnEmptyLog)
{
    image_display &d = open(32, 32);
    d.begin();
    // The value returned names the form that was built. The second build, with the rectangle form
    // made to fail, must return the 2D method and still leave a usable program in the record.
    EXPECT_EQ(build_depth_copy_program(d.gl), OPENGL_REGION_SAVE_SHADER);
    EXPECT_NE(d.gl->depth_write_program, 0u);
    EXPECT_NE(d.gl->depth_write_shader, 0u);
    opengl_set_failing_rectangle_depth_copy(true);
    EXPECT_EQ(build_depth_copy_program(d.gl), OPENGL_REGION_SAVE_TEXTURE_2D);
    EXPECT_NE(d.gl->depth_write_program, 0u);
    d.finish();
}

/* The pass-over rules of the method search, on a record whose capability
 * flags and configuration row the test sets. */
TEST_F(OpenGLRegionsTest, TheMethodSearchPassesOverWhatTheCardLacks)
{
    // Four rows cover the two options that matter to the search, alone, together and absent. The
    // last has an option of another kind, so memory is not allowed there and a search that finds
    // nothing else ends with none.
    TC_Define_Driver_Config("opengl", "Region Card Limited", "*", "config=(WGL_ARB_BUFFER_1024_LIMIT)");
    TC_Define_Driver_Config("opengl", "Region Card Limited Pixels", "*",
                            "config=(WGL_ARB_BUFFER_1024_LIMIT, ALLOW_DRAWPIXEL_RESTORE)");
    TC_Define_Driver_Config("opengl", "Region Card Pixels", "*", "config=(ALLOW_DRAWPIXEL_RESTORE)");
    TC_Define_Driver_Config("opengl", "Region Card Plain", "*", "config=(BAD_PBUFFER)");
    image_display &d = open(32, 32);
    struct Case {
        const char *card;
        // The method to start from, then whether the card offers each of three kinds of region;
        // memory depends on the configuration row instead.
        int32_t preferred, ktx, shader, wgl;
        bool colour;
        int32_t width, want;
    };
    // The search starts at the preferred method and moves on past what cannot serve. It does not
    // turn back: in the last case it starts at 2, finds no shader objects and takes the buffer
    // regions, although ktx is offered. With the limit a width of 1023 still fits and 1024 does
    // not.
    const Case cases[] = {
        {"Region Card Pixels", 1, 1, 0, 1, false, 100, OPENGL_REGION_SAVE_DRAW_PIXELS},  // depth only: not 1, not 4
        {"Region Card Pixels", 1, 1, 1, 1, false, 100, OPENGL_REGION_SAVE_SHADER},
        {"Region Card Pixels", 1, 1, 0, 1, true, 100, OPENGL_REGION_SAVE_KTX},
        {"Region Card Limited Pixels", 4, 0, 0, 1, true, 1100, OPENGL_REGION_SAVE_DRAW_PIXELS},
        {"Region Card Limited Pixels", 4, 0, 0, 1, true, 1024, OPENGL_REGION_SAVE_DRAW_PIXELS},
        {"Region Card Limited Pixels", 4, 0, 0, 1, true, 1023, OPENGL_REGION_SAVE_WGL},
        {"Region Card Limited Pixels", 4, 0, 0, 1, true, 1000, OPENGL_REGION_SAVE_WGL},
        {"Region Card Limited", 4, 0, 0, 1, true, 1100, OPENGL_REGION_SAVE_NONE},
        {"Region Card Pixels", 5, 0, 1, 1, true, 10, OPENGL_REGION_SAVE_DRAW_PIXELS},     // 5 names none
        {"Region Card Plain", 1, 0, 0, 0, true, 10, OPENGL_REGION_SAVE_NONE},
        {"Region Card Plain", 0, 1, 1, 1, true, 10, OPENGL_REGION_SAVE_NONE},             // no preferred method
        {"Region Card Plain", 2, 1, 0, 1, true, 10, OPENGL_REGION_SAVE_WGL},
    };
    // The test writes into the record of a live display, so the row, the capabilities and the
    // method are kept and put back before the display is used again.
    tt_driver_config *kept = d.gl->config;
    const tt_opengl_capabilities caps = d.gl->caps;
    const int32_t preferred = d.gl->region_save_method;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.card) + " width " + std::to_string(c.width));
        // The row found here is released by the test at the end of each pass, so it must never be
        // the display's own, which is held in kept.
        d.gl->config = find_driver_config(c.card, "1.0");
        ASSERT_NE(d.gl->config, nullptr);
        d.gl->region_save_method = c.preferred;
        d.gl->caps.ktx_buffer_region = c.ktx;
        d.gl->caps.shader_objects = c.shader;
        d.gl->caps.wgl_buffer_region = c.wgl;
        EXPECT_EQ(opengl_choose_region_method(d.gl, c.colour, c.width), c.want);
        free_driver_config(d.gl->config);
    }
    d.gl->config = kept;
    d.gl->caps = caps;
    d.gl->region_save_method = preferred;
}

TEST_F(OpenGLRegionsTest, TheBindingsRegionsServeUpTo1023PixelsOnARowWithThe1024Limit)
{
    // Without shader objects the binding's regions become the display's method, and the limit in
    // the row then applies to each region by its width.
    platform::gl::set_test_hidden_extensions({"GL_ARB_shader_objects"});
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(WGL_ARB_BUFFER_1024_LIMIT, ALLOW_DRAWPIXEL_RESTORE)");
    // Wider than the limit, so that regions on both sides of it fit into one picture.
    image_display &d = open(1100, 24);
    d.begin();
    EXPECT_EQ(d.gl->region_save_method, OPENGL_REGION_SAVE_WGL);
    struct Case {
        tt_pixel_rectangle area;
        bool colour;
        int32_t method;
    };
    // The fourth area ends at column 1049, beyond 1024, and is still served by the binding: the
    // width of 1000 counts, not the position.
    const Case cases[] = {
        {area(0, 0, 1100, 24), true, OPENGL_REGION_SAVE_DRAW_PIXELS},
        {area(0, 0, 1024, 24), true, OPENGL_REGION_SAVE_DRAW_PIXELS},
        {area(0, 0, 1023, 24), true, OPENGL_REGION_SAVE_WGL},
        {area(50, 0, 1000, 24), true, OPENGL_REGION_SAVE_WGL},
        {area(0, 0, 16, 16), false, OPENGL_REGION_SAVE_DRAW_PIXELS},  // depth only: never the binding's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area.right - c.area.left + 1);
        tt_window_image *colour = nullptr, *depth = nullptr;
        // A null address for the colour asks for a depth image alone, and colour then stays null
        // for the free below.
        d.actions().create_window_image(d.rendition, &c.area, c.colour ? &colour : nullptr, &depth);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(opengl_region_method(depth), c.method);
        if (c.colour) {
            EXPECT_EQ(opengl_region_method(colour), c.method);
        }
        if (c.method == OPENGL_REGION_SAVE_WGL) {
            EXPECT_EQ(colour, depth);  // one region serves both
        }
        // Where one region serves both images, the same pointer is passed twice and must be
        // released once.
        d.actions().free_window_image(d.rendition, colour, depth);
    }
    // No region of the binding may be left over after the frees of all the cases.
    EXPECT_EQ(platform::gl::buffer_region_count(), 0u);
    d.finish();
}

// Shader objects and buffer regions are both taken away, and no row allows memory, so the search
// has nothing left to choose.
TEST_F(OpenGLRegionsTest, WithEveryMethodHiddenNoRegionIsMadeAndWindowsDoNotSave)
{
    platform::gl::set_test_hidden_extensions({"GL_ARB_shader_objects"});
    platform::gl::set_test_buffer_regions(false);
    image_display &d = open(32, 32);
    d.begin();
    EXPECT_EQ(d.gl->caps.shader_objects, 0);
    EXPECT_EQ(d.display->windows.saved_region_capable, 0);
    tt_window_image *colour = nullptr, *depth = nullptr;
    const tt_pixel_rectangle r = area(0, 0, 8, 8);
    d.actions().create_window_image(d.rendition, &r, &colour, &depth);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(depth, nullptr);
    // The other actions now receive the null images that the create call gave back, as a caller
    // that does not check would pass them. They have to return without doing anything to the
    // display that would stop the frame from finishing.
    d.actions().save_window_image(d.rendition, &r, colour, depth);
    d.actions().restore_window_image(d.rendition, &r, colour, depth);
    d.actions().free_window_image(d.rendition, colour, depth);
    d.finish();
}

} // namespace
} // namespace gltest
