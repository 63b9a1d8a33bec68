// The OpenGL driver's quick moves by XOR, its occlusion-query results,
// device-coordinate dots and the depth clear, in image targets.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <vector>

#include "update/cutting_planes.h"
#include "draw/statistics_overlay.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"

namespace gltest {
namespace {

// Joins a call's name and one argument in decimal, the form in which the tests ask the recorder
// for a call: GL_XOR is 0x1506, so the logic-op entry is "glLogicOp 5382".
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

class OpenGLQuickMovesTest : public OpenGLRecordedImageTest {
protected:
    // Leaves the frame open on a white picture, so a test can draw at once. The caller must call
    // finish itself, and does so before it reads single pixels with pixel or count_of.
    image_display &start(int32_t size = 64)
    {
        image_display &d = open(size, size);
        d.begin();
        d.clear_white();
        return d;
    }

    // Reads the picture in the middle of a frame, without finish. The rows come bottom first,
    // which does not matter here because the results are compared only with each other.
    static std::vector<uint8_t> picture(const image_display &d)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(d.width) * d.height * 4);
        glFinish();
        glReadPixels(0, 0, d.width, d.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

/* The items of the quick moves: a triangle and a line in the face and
 * line colours in force, drawn by the test's stand-in for the standard quick-move actions. */
image_display *g_display = nullptr;
int g_quick_calls = 0;
// Stands in for both the draw and the undraw action, so both passes touch the same pixels. It
// takes the colours in force, which must therefore not change between the two passes, or the
// second XOR would not cancel the first.
void draw_items(tt_net_rendition *rendition)
{
    ++g_quick_calls;
    image_display &d = *g_display;
    const tt_dc_point triangle[3] = {{8, 8, 0}, {50, 10, 0}, {30, 40, 0}};
    d.actions().draw_dc_polytriangle(d.rendition, 3, triangle);
    const tt_dc_point line[2] = {{4, 50, 0}, {60, 20, 0}};
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    (void)rendition;
}

// Rests on p ^ c ^ c = p: the second pass of the same items gives back each pixel, whether white
// or green lay beneath.
TEST_F(OpenGLQuickMovesTest, XorQuickMovesDrawnTwiceRestoreThePictureExactly)
{
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_quick_moves, &opengl_draw_quick_moves);
    // Something under the quick moves: a green square.
    d.face(kDeviceGreen);
    // The triangle and the line both cross this square, so the XOR is tried over two background
    // colours.
    const tt_dc_point square[4] = {{20, 20, 0}, {44, 20, 0}, {44, 44, 0}, {20, 44, 0}};
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    const std::vector<uint8_t> before = picture(d);
    d.face(kDeviceRed);
    d.line(kDeviceBlue);

    g_display = &d;
    g_quick_calls = 0;
    // The driver's own actions set up the logic operation and call the standard actions for the
    // items. The previous ones are kept and put back at the end, because later tests use the same
    // table.
    auto draw_previous = set_standard_action(&tt_driver_actions::draw_quick_moves, &draw_items);
    auto undraw_previous = set_standard_action(&tt_driver_actions::undraw_quick_moves, &draw_items);
    d.display->quick_moves.method = 1;
    glrec::start();
    d.actions().draw_quick_moves(d.rendition);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glLogicOp", GL_XOR)), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_COLOR_LOGIC_OP)), 1);
    EXPECT_EQ(glrec::count(call("glDisable", GL_COLOR_LOGIC_OP)), 1);
    // The XOR mode has ended with the draw, so later drawing is plain, while quick_moves_drawn
    // remembers that there is something to undraw.
    EXPECT_EQ(d.gl->xor_mode, 0);
    EXPECT_EQ(d.gl->quick_moves_drawn, 1);
    const std::vector<uint8_t> drawn = picture(d);
    // Without this check the comparison after the undraw would also pass if nothing had been
    // drawn.
    EXPECT_NE(drawn, before);

    d.actions().undraw_quick_moves(d.rendition);
    EXPECT_EQ(g_quick_calls, 2);
    EXPECT_EQ(d.gl->quick_moves_drawn, 0);
    EXPECT_EQ(picture(d), before);
    // Nothing drawn since: undrawing again does nothing.
    d.actions().undraw_quick_moves(d.rendition);
    // The count stays at 2. A third XOR pass would have put the items back into the picture.
    EXPECT_EQ(g_quick_calls, 2);
    set_standard_action(&tt_driver_actions::draw_quick_moves, draw_previous);
    set_standard_action(&tt_driver_actions::undraw_quick_moves, undraw_previous);
    d.finish();
}

TEST_F(OpenGLQuickMovesTest, AQueryResultIsReadAfterAFlushOnlyWhenAQueryEndedSinceTheLast)
{
    image_display &d = start();
    ASSERT_TRUE(opengl_occlusion_queries_are_arb(d.actions()));
    const int32_t counted = d.display->statistics[STATISTIC_OCCLUSIONS];
    d.face(kDeviceRed);
    const tt_dc_point quad[4] = {{0, 0, 0}, {31, 0, 0}, {31, 31, 0}, {0, 31, 0}};
    const int32_t first = d.actions().begin_occlusion_query(d.rendition, 0);
    d.actions().draw_dc_polygon(d.rendition, 4, quad);
    d.actions().end_occlusion_query(d.rendition);
    // Nothing is drawn inside the second query, so its result must be 0, while the first one
    // counts the quad's pixels.
    const int32_t second = d.actions().begin_occlusion_query(d.rendition, 1);
    d.actions().end_occlusion_query(d.rendition);

    glrec::start();
    // Both queries have ended by now, so this read flushes once and that flush covers the second
    // query too.
    EXPECT_GT(d.actions().get_occlusion_query_result(d.rendition, first), 0);
    EXPECT_EQ(glrec::count("glFlush"), 1);
    EXPECT_EQ(d.actions().get_occlusion_query_result(d.rendition, second), 0);
    EXPECT_EQ(glrec::count("glFlush"), 1);  // no query ended since that flush
    glrec::stop();
    EXPECT_EQ(d.display->statistics[STATISTIC_OCCLUSIONS], counted + 2);
    d.finish();
}

TEST_F(OpenGLQuickMovesTest, DotsLightTheirPixelsAndAreCounted)
{
    image_display &d = start();
    ASSERT_EQ(d.actions().draw_dc_dots, &opengl_draw_dc_dots);
    d.line(kDeviceBlue);
    const tt_dc_point dots[3] = {{5, 5, 0}, {10, 40, 0}, {60, 60, 0}};
    const int32_t before = d.display->statistics[STATISTIC_DC_DOTS];
    d.actions().draw_dc_dots(d.rendition, 3, dots);
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_DOTS], before + 3);
    // Red, red, green holds two runs of one colour, hence two glColor3ub calls for three dots.
    const uint32_t colours[3] = {kDeviceRed, kDeviceRed, kDeviceGreen};
    const tt_dc_point more[3] = {{20, 5, 0}, {21, 5, 0}, {22, 5, 0}};
    glrec::start();
    d.actions().draw_dc_colorized_dots(d.rendition, 3, more, colours, 0);
    glrec::stop();
    EXPECT_EQ(glrec::count("glColor3ub"), 2);  // sent again only when it changes
    d.finish();
    // Exactly three blue pixels in the whole picture shows that a dot covers one pixel and that
    // the coloured dots took nothing from the line colour.
    EXPECT_EQ(d.count_of(kBlue), 3);
    EXPECT_EQ(d.pixel(10, 40), kBlue);
    EXPECT_EQ(d.pixel(20, 5), kRed);
    EXPECT_EQ(d.pixel(21, 5), kRed);
    EXPECT_EQ(d.pixel(22, 5), kGreen);
}

TEST_F(OpenGLQuickMovesTest, TheDepthClearIsScissoredToItsRectangle)
{
    image_display &d = start();
    glrec::start();
    // The arguments are left, right, bottom and top, edges included: 13 - 4 + 1 = 10 columns and
    // 21 - 2 + 1 = 20 rows, recorded as the scissor "4 2 10 20".
    d.actions().clear_depth_rectangle(d.rendition, 4, 13, 2, 21);
    glrec::stop();
    EXPECT_EQ(glrec::count("glScissor 4 2 10 20"), 1);
    EXPECT_EQ(glrec::count(call("glClear", GL_DEPTH_BUFFER_BIT)), 1);
    EXPECT_EQ(d.gl->transform_identity, -1);
    d.finish();
}

} // namespace
} // namespace gltest
