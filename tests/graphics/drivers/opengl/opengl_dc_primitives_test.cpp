// The OpenGL driver's device-coordinate primitives in a 128 x 128 image
// target: their shared preparation (seen through the recording wrapper of
// the GL entry points), lines, triangles, polygons and stipples, the window
// rectangle, and the first picture.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/driver_configs.h"
#include "update/cutting_planes.h"
#include "update/draw_flags.h"
#include "draw/statistics_overlay.h"
#include "draw/styled_polyline.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_prepare.h"
#include "runtime/memory_pool.h"

namespace gltest {
namespace {

// Sends device-coordinate lines, triangles, polygons and window rectangles through the driver's
// actions and checks the GL calls they make and the pixels they leave. A test opens a cleared
// picture, changes parts of its rendition, records the GL calls around the drawing, and reads
// pixels once the picture is finished. GL state carries over from one drawing call to the next, so
// in many tests the order of the calls is the point. Recorded calls are compared as text, a name
// followed by its arguments, which this function builds for one argument.
std::string call(const char *name, long long a) { return std::string(name) + " " + std::to_string(a); }

// Every point made here has depth 0.
tt_dc_point P(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

// Adds helpers that each change one part of the open picture's rendition. A part is made writable
// by its modify function, whose result must be stored back.
class OpenGLPrimitivesTest : public OpenGLRecordedImageTest {
protected:
    /* A display with an open picture. */
    image_display &start()
    {
        // Each call opens a picture of its own, so tests that loop call this again to count pixels
        // from a white image.
        image_display &d = open(128, 128);
        d.begin();
        d.clear_white();  // the first update drew the window's frame
        return d;
    }

    static void contrast(image_display &d, uint32_t color)
    {
        d.rendition = modify_face_rendition(d.rendition);
        d.rendition->face->contrast_color = color;
        // A new serial marks the face part as changed. With the old one, code that compares
        // serials would take the part for one it has already prepared.
        d.rendition->face->serial = next_rendition_serial(d.display);
    }

    /* A user pattern: a bitmap of `rows` x `columns` bytes (or none) and a
     * screen-door level. */
    static void user_pattern(image_display &d, int32_t level, int32_t rows = 0, int32_t columns = 0,
                             const uint8_t *bytes = nullptr, int32_t mode = 0)
    {
        d.rendition = modify_face_rendition(d.rendition);
        tt_face_rendition *face = d.rendition->face;
        // The old bitmap is released and the pointer cleared first, so a call without rows leaves
        // the screen-door level alone in charge.
        release_pixel_block(face->user_pattern);
        face->user_pattern = nullptr;
        if (rows > 0) {
            // The block takes its width first, while this helper takes rows first: 4 rows of 6
            // columns become a block 6 wide and 4 high.
            face->user_pattern = new_pixel_block(columns, rows);
            // The bytes are copied as one packed run, so `bytes` must hold rows times columns of
            // them.
            std::memcpy(face->user_pattern->data, bytes, static_cast<size_t>(rows) * columns);
        }
        face->user_pattern_level = level;
        face->user_pattern_mode = mode;
        // Selects the user fields set above in place of a numbered display pattern.
        face->pattern = OPENGL_USER_PATTERN;
        face->serial = next_rendition_serial(d.display);
    }

    /* A square clip region, left..right x bottom..top. */
    static void clip_region(image_display &d, float left, float right, float bottom, float top)
    {
        auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
        // The single reference belongs to the transform part that the region is stored in below.
        region->reference_count = 1;
        region->serial = next_rendition_serial(d.display);
        region->point_count = 4;
        // Twelve floats are four corners of x, y and z.
        region->points = static_cast<float *>(pool_alloc_zeroed(12 * sizeof(float)));
        const float corners[12] = {left, bottom, 0, right, bottom, 0, right, top, 0, left, top, 0};
        std::memcpy(region->points, corners, sizeof corners);
        // The bounds are ordered left, right, bottom, top and must agree with the corners.
        region->bounds[0] = left, region->bounds[1] = right, region->bounds[2] = bottom, region->bounds[3] = top;
        d.rendition = modify_transform_rendition(d.rendition);
        // The region held so far is released on the writable part, just before its pointer is
        // replaced.
        release_draw_clip_region(d.rendition->transform->clip_region);
        d.rendition->transform->clip_region = region;
        d.rendition->transform->serial = next_rendition_serial(d.display);
    }

    /* One cutting section of two planes, x < 64 and y < 64 kept: drawn
     * through the plain sets the quadrant x < 64, y < 64 lies in both. */
    static void two_plane_section(image_display &d)
    {
        // A point is removed where both plane values are positive: (100, 100) gives 36 and 36 and
        // goes, while (80, 10) gives 16 and -54 and stays.
        cut_by(d, {{1, 0, 0, -64}, {0, 1, 0, -64}});
    }

    static void transparent(image_display &d)
    {
        d.rendition = modify_flags_rendition(d.rendition);
        // The flag alone gives no transparency; the alpha still has to come from the face colour.
        d.rendition->flags->words[1] |= RENDITION_TRANSPARENT;
    }

    static std::vector<tt_dc_point> square(float left, float right, float bottom, float top)
    {
        // Corners run anticlockwise from the bottom left. The right and top edges are not filled:
        // square(0, 64, 0, 64) covers pixels 0 to 63.
        return {P(left, bottom), P(right, bottom), P(right, top), P(left, top)};
    }
};

/* ---- preparation ---- */

TEST_F(OpenGLPrimitivesTest, SuppressedDrawingMakesNoGLCallAndCountsNothing)
{
    image_display &d = start();
    // A patterned face, so a stray stipple call would be recorded too.
    d.face(kDeviceRed, 3);
    const tt_dc_point points[4] = {P(10, 10), P(50, 10), P(50, 50), P(10, 50)};
    const uint32_t colors[4] = {kDeviceRed, kDeviceGreen, kDeviceBlue, kDeviceRed};
    int32_t before[DISPLAY_STATISTICS];
    // The whole statistics array is kept, so a change to any counter shows.
    std::memcpy(before, d.display->statistics, sizeof before);
    // Set after the picture was opened and cleared, so that those steps could still draw.
    d.gl->suppress_drawing = 1;
    glrec::start();
    const tt_driver_actions &a = d.actions();
    a.draw_dc_polyline(d.rendition, 4, points);
    a.draw_dc_gouraud_polyline(d.rendition, 4, points, colors);
    a.draw_dc_polytriangle(d.rendition, 4, points);
    a.draw_dc_colorized_polytriangle(d.rendition, 4, points, colors, 0);
    a.draw_dc_gouraud_polytriangle(d.rendition, 4, points, colors);
    a.draw_dc_polygon(d.rendition, 4, points);
    a.draw_dc_colorized_polygon(d.rendition, 4, points, kDeviceGreen);
    a.fill_window_rectangle(d.rendition, 0, 127, 0, 127);
    glrec::stop();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(glrec::calls().empty()) << glrec::calls().front();
    EXPECT_EQ(std::memcmp(before, d.display->statistics, sizeof before), 0);
    d.gl->suppress_drawing = 0;
    d.finish();
    EXPECT_EQ(d.pixel(30, 30), kWhite);
}

TEST_F(OpenGLPrimitivesTest, OpaqueColoursGoWithThreeBytesAndOthersWithFour)
{
    image_display &d = start();
    const auto points = square(10, 40, 10, 40);
    glrec::start();
    d.actions().draw_dc_colorized_polygon(d.rendition, 4, points.data(), 0xFFFF0000u);
    // The top byte is alpha: 0xFE is 254, just short of opaque, and that is enough for the
    // four-byte call.
    d.actions().draw_dc_colorized_polygon(d.rendition, 4, points.data(), 0xFEFF0000u);
    glrec::stop();
    EXPECT_EQ(glrec::count("glColor3ub 255 0 0"), 1);
    EXPECT_EQ(glrec::count("glColor4ub 255 0 0 254"), 1);
    // A bare name counts every call of that function, so the recorded call above is the single
    // one.
    EXPECT_EQ(glrec::count("glColor4ub"), 1);
    // A colour already in force is not sent again.
    glrec::start();
    d.actions().draw_dc_colorized_polygon(d.rendition, 4, points.data(), 0xFEFF0000u);
    glrec::stop();
    EXPECT_EQ(glrec::count("glColor4ub"), 0);
    EXPECT_EQ(glrec::count("glBegin"), 1);
    d.finish();
}

TEST_F(OpenGLPrimitivesTest, AClipRegionWithoutStencilNeverReachesGL)
{
    image_display &d = start();
    // Without a stencil the clip region has to be applied to the geometry before it reaches GL.
    d.gl->stencil_available = 0;
    clip_region(d, 32, 95, 32, 95);
    const tt_dc_point triangle[3] = {P(0, 0), P(250, 0), P(0, 250)};
    glrec::start();
    // A negative count means separate triangles, three points each, and a positive one a strip.
    // Here -3 is one triangle, large enough to cover the clip region.
    d.actions().draw_dc_polytriangle(d.rendition, -3, triangle);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glEnable", GL_STENCIL_TEST)), 0);
    EXPECT_EQ(glrec::count("glStencilFunc"), 0);
    EXPECT_EQ(glrec::count("glStencilOp"), 0);
    EXPECT_GE(glrec::count("glBegin"), 1);  // the clipper's pieces come back through the action
    d.finish();
    EXPECT_EQ(d.pixel(31, 50), kWhite);
    EXPECT_EQ(d.pixel(33, 50), kRed);
    EXPECT_EQ(d.pixel(94, 94), kRed);
    EXPECT_EQ(d.pixel(96, 50), kWhite);
    EXPECT_EQ(d.pixel(50, 96), kWhite);
    // The region is 63 units wide, from 32 to 95. Depending on which edge pixels are lit, the
    // square is 63 or 64 pixels on a side.
    EXPECT_GE(d.count_of(kRed), 63 * 63);
    EXPECT_LE(d.count_of(kRed), 64 * 64);
}

TEST_F(OpenGLPrimitivesTest, TransparentFacesUnderTwoPlaneSetsBlendNoPixelTwice)
{
    image_display &d = start();
    two_plane_section(d);
    // The long side runs along x + y = 290, beyond the farthest pixel at 127 + 127 = 254, so the
    // whole image is covered.
    const tt_dc_point cover[3] = {P(-10, -10), P(300, -10), P(-10, 300)};

    // Opaque: drawn through the plain sets, the bottom-left quadrant twice.
    glrec::start();
    d.face(kDeviceRed);
    d.actions().draw_dc_polytriangle(d.rendition, -3, cover);
    glrec::stop();
    // Each set needs one plane, so there are two clip planes and two draws. Where the sets overlap
    // an opaque colour is painted twice, which does not show.
    EXPECT_EQ(glrec::count("glClipPlane"), 2);
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 2);

    // Half-transparent blue over white, through the disjoint sets.
    d.face(0x800000FFu);
    transparent(d);
    glrec::start();
    d.actions().draw_dc_polytriangle(d.rendition, -3, cover);
    glrec::stop();
    // There are still two draws, but the sets no longer overlap, so no pixel gets the blue twice.
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 2);
    // Blending is switched on once and holds for both sets.
    EXPECT_EQ(glrec::count(call("glEnable", GL_BLEND)), 1);
    d.finish();
    d.save_png("opengl_disjoint_sets");
    // Red blended once with half blue everywhere it was drawn (the removed
    // quadrant x >= 64, y >= 64 stays white).
    auto blended_once = [](uint32_t c) {
        // Red under blue at alpha 128 of 255 becomes about 127 red and 128 blue. A second blend
        // would leave about 63 and 192, far outside the tolerance of 2.
        const int r = c >> 16, b = c & 0xFF;
        return std::abs(r - 127) <= 2 && std::abs(b - 128) <= 2 && ((c >> 8) & 0xFF) == 0;
    };
    for (int32_t y = 0; y < 128; y += 7)
        for (int32_t x = 0; x < 128; x += 7) {
            // Pixels at the cut are checked by neither branch, for instance (63, 70), because
            // rounding decides which side they fall on.
            if (x >= 65 && y >= 65) {
                EXPECT_EQ(d.pixel(x, y), kWhite) << x << "," << y;
            } else if (x <= 62 || y <= 62) {
                EXPECT_TRUE(blended_once(d.pixel(x, y))) << x << "," << y << " " << std::hex << d.pixel(x, y);
            }
        }
}

TEST_F(OpenGLPrimitivesTest, XorModeXorsTheFaceColourButNotThePatternColour)
{
    image_display &d = start();
    d.rendition = modify_extent_rendition(d.rendition);
    d.rendition->extent->window_color = 0xFFFFFFu;
    // Pattern 2 makes a solid pass and a pattern pass, so both colours are sent.
    d.face(kDeviceRed, 2);
    contrast(d, kDeviceBlue);
    d.gl->xor_mode = 1;
    const tt_dc_point points[3] = {P(10, 10), P(60, 10), P(10, 60)};
    glrec::start();
    d.actions().draw_dc_polytriangle(d.rendition, -3, points);
    glrec::stop();
    d.gl->xor_mode = 0;
    // Red 0xFF0000 xor the white window colour 0xFFFFFF is 0x00FFFF, sent as 0 255 255. The
    // contrast blue of the second pass goes out unchanged.
    EXPECT_EQ(glrec::matching("glColor"), (std::vector<std::string>{"glColor3ub 0 255 255", "glColor3ub 0 0 255"}));
    d.finish();
}

TEST_F(OpenGLPrimitivesTest, AntiAliasingOffWithoutMultisamplingLeavesBlendingToTheBlendingStep)
{
    image_display &d = start();
    // The expected calls hold only without multisampling, so this is required first.
    ASSERT_EQ(d.gl->multisampling, 0);
    const auto points = square(10, 40, 10, 40);
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->anti_alias = ANTI_ALIAS_SCREEN;
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glEnable", GL_LINE_SMOOTH)), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_BLEND)), 1);
    // The opaque polygon's own blending step then releases the blend.
    EXPECT_EQ(glrec::count(call("glDisable", GL_BLEND)), 1);
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->anti_alias = 0;
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glDisable", GL_LINE_SMOOTH)), 1);
    // Blending was already off after the first polygon, so leaving anti-aliasing switches off line
    // smoothing and nothing more.
    EXPECT_EQ(glrec::count(call("glDisable", GL_BLEND)), 0);
    EXPECT_EQ(glrec::count(call("glEnable", GL_BLEND)), 0);
    d.finish();
}

/* ---- lines ---- */

TEST_F(OpenGLPrimitivesTest, AOnePointPolylineLightsExactlyOnePixel)
{
    image_display &d = start();
    d.line(kDeviceBlue);
    const tt_dc_point point = P(40, 50);
    // Counters are compared with their value just before the call, since opening the picture may
    // have counted lines as well.
    const int32_t lines = d.display->statistics[STATISTIC_DC_LINES];
    d.actions().draw_dc_polyline(d.rendition, 1, &point);
    // A single point counts as one line.
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_LINES], lines + 1);
    d.finish();
    EXPECT_EQ(d.count_of(kBlue), 1);
    EXPECT_EQ(d.pixel(40, 50), kBlue);
}

TEST_F(OpenGLPrimitivesTest, TwoPixelLinesAreGLLinesAndThreePixelLinesGoToTheDefault)
{
    image_display &d = start();
    const tt_dc_point low[2] = {P(10, 20), P(100, 20)};
    const tt_dc_point high[2] = {P(10, 80), P(100, 80)};
    // Two pixels is the widest line that this test expects as a plain GL line strip.
    d.line(kDeviceBlue, 2);
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, low);
    glrec::stop();
    EXPECT_EQ(glrec::count("glLineWidth 2"), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 1);

    d.line(kDeviceGreen, 3);
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, high);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 0);
    // No GL width of 3 is set either, so the default builds the thick line some other way.
    EXPECT_EQ(glrec::count("glLineWidth 3"), 0);

    // Round caps on a 2-pixel line are the default's too.
    d.line(kDeviceGreen, 2);
    d.rendition = modify_line_rendition(d.rendition);
    d.rendition->line->pattern = 1;  // round start cap
    d.rendition->line->serial = next_rendition_serial(d.display);
    const tt_dc_point other[2] = {P(10, 110), P(100, 110)};
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, other);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 0);
    d.finish();
    // Both wide lines are two and three pixels thick at their middle.
    int32_t blue_rows = 0, green_rows = 0;
    // Column 55 is the middle of lines running from 10 to 100, well away from caps and ends.
    for (int32_t y = 0; y < 128; ++y) {
        blue_rows += d.pixel(55, y) == kBlue ? 1 : 0;
        // The third line is green too, at y 110, so rows from 100 up are left out. The condition
        // covers both comparisons.
        green_rows += d.pixel(55, y) == kGreen && y < 100 ? 1 : 0;
    }
    EXPECT_EQ(blue_rows, 2);
    EXPECT_EQ(green_rows, 3);
}

TEST_F(OpenGLPrimitivesTest, ADashedLineIsAGLStippleUnlessTheConfigurationForbidsIt)
{
    image_display &d = start();
    tt_line_style dashes{};
    dashes.reference_count = 1000;  // held by the test, never freed through the part
    // This flag goes with the 16-bit mask and repeat set below. The mask 0xF0F0 appears in the
    // recorded call as 61680.
    dashes.flags = LINE_STYLE_MASK_16;
    dashes.mask_16 = 0xF0F0;
    dashes.repeat_16 = 1;
    d.line(kDeviceBlue);
    d.rendition->line->style = &dashes;
    const tt_dc_point line[2] = {P(0, 20), P(127, 20)};
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    glrec::stop();
    EXPECT_EQ(glrec::count("glLineStipple 1 61680"), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_LINE_STIPPLE)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 1);

    // Sets one bit in an array of 32-bit words: the quotient picks the word, the remainder the
    // bit. It changes the configuration of the running display in place.
    d.gl->config->bits[XBIT_BAD_PATTERNED_LINES / 32] |= 1u << (XBIT_BAD_PATTERNED_LINES % 32);
    d.line(kDeviceGreen);
    // Assigned again because the call before it set up the line part anew.
    d.rendition->line->style = &dashes;
    const tt_dc_point other[2] = {P(0, 60), P(127, 60)};
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, other);
    glrec::stop();
    EXPECT_EQ(glrec::count("glLineStipple"), 0);
    EXPECT_EQ(glrec::count(call("glEnable", GL_LINE_STIPPLE)), 0);
    // The style is a local of this test, so the rendition must let go of it before it goes out of
    // scope.
    d.rendition->line->style = nullptr;
    d.finish();
    // GL's dashes: gaps along the line.
    int32_t blue = 0;
    // The mask sets 8 of every 16 pixels, so 128 pixels give 64. The range allows for the line's
    // ends.
    for (int32_t x = 0; x < 128; ++x)
        blue += d.pixel(x, 20) == kBlue ? 1 : 0;
    EXPECT_GE(blue, 60);
    EXPECT_LE(blue, 68);
}

TEST_F(OpenGLPrimitivesTest, AntiAliasedLinesAreSmoothedOnlyWhereTheDeviceCan)
{
    image_display &d = start();
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->anti_alias = ANTI_ALIAS_LINES;
    d.line(kDeviceBlue);
    const tt_dc_point line[2] = {P(10, 20), P(100, 50)};
    // The first half of the test needs a device that can smooth, as the second half switches this
    // off.
    ASSERT_NE(d.display->device.anti_alias, 0);
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glEnable", GL_LINE_SMOOTH)), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_BLEND)), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_POINT_SMOOTH)), 1);
    // The polyline's end is drawn as a smoothed point of size 1, and point smoothing is released
    // again after it.
    EXPECT_EQ(glrec::count("glPointSize 1"), 1);
    EXPECT_EQ(glrec::count(call("glDisable", GL_POINT_SMOOTH)), 1);
    // The end point has to follow the strip it completes.
    EXPECT_LT(glrec::find(call("glBegin", GL_LINE_STRIP)), glrec::find(call("glBegin", GL_POINTS)));

    // The rendition still asks for anti-aliased lines, but now the device cannot, so the smoothed
    // end point is left out.
    d.display->device.anti_alias = 0;
    glrec::start();
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glEnable", GL_POINT_SMOOTH)), 0);
    EXPECT_EQ(glrec::count("glPointSize 1"), 0);
    d.finish();
}

TEST_F(OpenGLPrimitivesTest, GouraudSegmentsTakeEachEndsColourAndPolylinesEndWithAPoint)
{
    image_display &d = start();
    const tt_dc_point points[2] = {P(10, 20), P(100, 20)};
    // One opaque and one half-transparent colour, so the two ends use different colour calls.
    const uint32_t colors[2] = {0xFFFF0000u, 0x800000FFu};
    glrec::start();
    // A count of -2 is one separate segment, drawn as GL_LINES and without an end point.
    d.actions().draw_dc_gouraud_polyline(d.rendition, -2, points, colors);
    glrec::stop();
    // After the line state's colour, each end its own.
    const std::vector<std::string> colours = glrec::matching("glColor");
    ASSERT_GE(colours.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(colours.end() - 2, colours.end()),
              (std::vector<std::string>{"glColor3ub 255 0 0", "glColor4ub 0 0 255 128"}));
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINES)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 0);
    EXPECT_EQ(glrec::count(call("glShadeModel", GL_SMOOTH)), 1);

    glrec::start();
    d.actions().draw_dc_gouraud_polyline(d.rendition, 2, points, colors);
    glrec::stop();
    // A positive count is a connected line. GL leaves out a line's last pixel, so a point is added
    // to light it.
    EXPECT_EQ(glrec::count(call("glBegin", GL_LINE_STRIP)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POINTS)), 1);

    // A count of 0: empty pairs, nothing counted.
    const int32_t lines = d.display->statistics[STATISTIC_DC_LINES];
    glrec::start();
    // The line part is renewed inside the recording, so the call with no points has state to set
    // up and still must send no vertex.
    d.line(kDeviceBlue);
    d.actions().draw_dc_polyline(d.rendition, 0, points);
    glrec::stop();
    EXPECT_EQ(glrec::count("glVertex3f"), 0);
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_LINES], lines);
    d.finish();
    EXPECT_EQ(d.pixel(10, 20), kRed);
}

/* ---- triangles ---- */

TEST_F(OpenGLPrimitivesTest, AStripOfThreeIsOneStripAndMinusThreeIsTriangles)
{
    image_display &d = start();
    const tt_dc_point points[3] = {P(10, 10), P(60, 10), P(10, 60)};
    const int32_t before = d.display->statistics[STATISTIC_DC_TRIANGLES];
    glrec::start();
    d.actions().draw_dc_polytriangle(d.rendition, 3, points);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 0);
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_TRIANGLES], before + 3);  // the vertex count of a strip
    glrec::start();
    d.actions().draw_dc_polytriangle(d.rendition, -3, points);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLES)), 1);
    EXPECT_EQ(glrec::count(call("glBegin", GL_TRIANGLE_STRIP)), 0);
    // Separate triangles are counted by the triangle: 3 from the strip and 1 here make 4.
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_TRIANGLES], before + 4);
    d.finish();
    EXPECT_EQ(d.pixel(20, 20), kRed);
}

TEST_F(OpenGLPrimitivesTest, AColorizedStripOfFiveDrawsThreeTrianglesInTheFirstThreeColours)
{
    image_display &d = start();
    const tt_dc_point strip[5] = {P(0, 0), P(0, 40), P(40, 0), P(40, 40), P(80, 0)};
    // Five points make three triangles. The two black entries are spare and would show if a colour
    // were taken for the wrong triangle.
    const uint32_t colors[5] = {kDeviceRed, kDeviceGreen, kDeviceBlue, kDeviceBlack, kDeviceBlack};
    glrec::start();
    d.actions().draw_dc_colorized_polytriangle(d.rendition, 5, strip, colors, 0);
    glrec::stop();
    EXPECT_EQ(glrec::matching("glColor3ub"),
              (std::vector<std::string>{"glColor3ub 255 0 0", "glColor3ub 0 255 0", "glColor3ub 0 0 255"}));
    // Each triangle is sent with its own three corners, because a shared strip vertex could not
    // carry two flat colours.
    EXPECT_EQ(glrec::count("glVertex3f"), 9);
    d.finish();
    // The three probes lie one in each triangle: (5, 20) is under the line x + y = 40, (20, 35)
    // above it, and (45, 5) right of x = 40.
    EXPECT_EQ(d.pixel(5, 20), kRed);
    EXPECT_EQ(d.pixel(20, 35), kGreen);
    EXPECT_EQ(d.pixel(45, 5), kBlue);
    EXPECT_EQ(d.pixel(60, 35), kWhite);  // no fourth triangle

    // The one-colour flag paints all three in the first colour, also
    // through the clipper.
    image_display &e = start();
    // Without a stencil the clip region sends the strip through the clipper, which must keep the
    // one-colour flag.
    e.gl->stencil_available = 0;
    clip_region(e, 0, 127, 0, 127);
    e.actions().draw_dc_colorized_polytriangle(e.rendition, 5, strip, colors, 1);
    e.finish();
    EXPECT_EQ(e.pixel(5, 20), kRed);
    EXPECT_EQ(e.pixel(20, 35), kRed);
    EXPECT_EQ(e.pixel(45, 5), kRed);
    EXPECT_EQ(e.count_of(kGreen) + e.count_of(kBlue), 0);
}

TEST_F(OpenGLPrimitivesTest, GouraudTrianglesUseTheReusableBufferUpToItsSize)
{
    image_display &d = start();
    ASSERT_TRUE(d.gl->vertex_arrays_allowed);
    // One count at the limit of the reusable buffer and one just past it. Both must still go out
    // as a single draw, of 12,288 and 12,291 vertices.
    for (int32_t triangles : {4096, 4097}) {
        std::vector<tt_dc_point> points;
        std::vector<uint32_t> colors;
        for (int32_t t = 0; t < triangles; ++t) {
            // Triangles fill a grid of 64 x 64 cells, each 2 pixels wide. Number 4096 wraps round
            // to the first cell.
            const float x = static_cast<float>(t % 64) * 2, y = static_cast<float>((t / 64) % 64) * 2;
            points.insert(points.end(), {P(x, y), P(x + 2, y), P(x, y + 2)});
            colors.insert(colors.end(), 3, kDeviceGreen);
        }
        glrec::start();
        d.actions().draw_dc_gouraud_polytriangle(d.rendition, -3 * triangles, points.data(), colors.data());
        glrec::stop();
        EXPECT_EQ(glrec::count(call("glDrawArrays", GL_TRIANGLES) + " 0 " + std::to_string(3 * triangles)), 1);
    }
    EXPECT_NE(d.gl->scratch[1], nullptr);  // the reusable colour buffer is kept
    d.finish();
    EXPECT_EQ(d.pixel(0, 0), kGreen);
}

TEST_F(OpenGLPrimitivesTest, PatternedTrianglesUnderTwoPlaneSetsGetBothPassesInBothRegions)
{
    image_display &d = start();
    // A display pattern with set and clear bits.
    int32_t pattern = 0;
    // Takes the first pattern that has a set bit and a clear bit, since both passes must leave
    // pixels. Patterns count from 1 and the array from 0.
    for (int32_t k = 1; k <= OPENGL_DISPLAY_PATTERNS && !pattern; ++k) {
        uint32_t any = 0, all = ~0u;
        for (uint32_t row : d.gl->stipples[k - 1])
            any |= row, all &= row;
        if (any != 0 && all != ~0u)
            pattern = k;
    }
    ASSERT_NE(pattern, 0);
    two_plane_section(d);
    const tt_dc_point cover[3] = {P(-10, -10), P(300, -10), P(-10, 300)};
    const uint32_t colors[3] = {kDeviceGreen, kDeviceGreen, kDeviceGreen};
    auto both_colours = [&](int32_t x0, int32_t y0, uint32_t solid) {
        int32_t solid_pixels = 0, contrast_pixels = 0;
        // Counts a 40 x 40 block, which is 1600 pixels. Each must have one of the two colours, and
        // both colours must appear.
        for (int32_t y = y0; y < y0 + 40; ++y)
            for (int32_t x = x0; x < x0 + 40; ++x) {
                solid_pixels += d.pixel(x, y) == solid ? 1 : 0;
                contrast_pixels += d.pixel(x, y) == kBlue ? 1 : 0;
            }
        return solid_pixels > 0 && contrast_pixels > 0 && solid_pixels + contrast_pixels == 1600;
    };
    // One colour: the second set's solid pass is in the face colour again,
    // not in the contrast colour the first set's pattern pass left.
    d.face(kDeviceRed, pattern);
    contrast(d, kDeviceBlue);
    d.actions().draw_dc_polytriangle(d.rendition, -3, cover);
    d.finish();
    EXPECT_TRUE(both_colours(80, 10, kRed));   // the second set only
    EXPECT_TRUE(both_colours(10, 80, kRed));   // the first set only
    // Gouraud through vertex arrays: the stippled pass in both regions.
    d.begin();
    // The solid pass now takes its colour from the vertices, so a region that this draw missed
    // would lack the green.
    d.actions().draw_dc_gouraud_polytriangle(d.rendition, -3, cover, colors);
    d.finish();
    EXPECT_TRUE(both_colours(80, 10, kGreen));
    EXPECT_TRUE(both_colours(10, 80, kGreen));
    // This point is in the removed quadrant, so neither draw may reach it.
    EXPECT_EQ(d.pixel(100, 100), kWhite);
}

/* ---- polygons and stipples ---- */

TEST_F(OpenGLPrimitivesTest, ScreenDoorLevelSixteenKeepsFortyEightOfEverySixtyFour)
{
    // Level 64 is the far end of the range and leaves no pixel at all.
    for (int32_t level : {16, 64}) {
        image_display &d = start();
        user_pattern(d, level);
        const auto points = square(0, 64, 0, 64);  // pixels 0..63
        d.actions().draw_dc_polygon(d.rendition, 4, points.data());
        d.finish();
        // The square holds 64 cells of 8 x 8 pixels. Level 16 keeps 48 in each, 3072 in all.
        EXPECT_EQ(d.count_of(kRed), (64 - level) * 64) << level;
        // Every 8 x 8 cell keeps the same pixels.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(d.pixel(x, y), d.pixel(x + 24, y + 40));
    }
    // At level 0 nothing is left out: all eight rows have every bit set.
    uint8_t rows[8];
    screen_door_rows(0, rows);
    for (uint8_t row : rows)
        EXPECT_EQ(row, 0xFF);
}

TEST_F(OpenGLPrimitivesTest, AFourByFourBitmapRepeatsEveryFourPixels)
{
    image_display &d = start();
    // Clear (zero) cells drawn in the face colour (mode 2): an L of four cells.
    const uint8_t bitmap[16] = {0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    user_pattern(d, 0, 4, 4, bitmap, 2);
    const auto points = square(8, 72, 8, 72);
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    d.finish();
    d.save_png("opengl_bitmap_stipple");
    // Four of sixteen cells are clear, so 4096 pixels give 1024 red ones.
    EXPECT_EQ(d.count_of(kRed), 64 * 64 * 4 / 16);
    // The loops stop at 68 because each pixel is compared with the one 4 further on, and the last
    // filled pixel is 71.
    for (int32_t y = 8; y < 68; ++y)
        for (int32_t x = 8; x < 68; ++x) {
            ASSERT_EQ(d.pixel(x, y), d.pixel(x + 4, y)) << x << "," << y;
            ASSERT_EQ(d.pixel(x, y), d.pixel(x, y + 4)) << x << "," << y;
        }
    // Each period holds the bitmap's L: three cells of one column and one
    // more beside its foot.
    int32_t column_hits[4] = {};
    // Hits are gathered by column over one period. The checks on the sum and the largest column
    // hold wherever the pattern starts in x.
    for (int32_t y = 8; y < 12; ++y)
        for (int32_t x = 8; x < 12; ++x)
            column_hits[x % 4] += d.pixel(x, y) == kRed ? 1 : 0;
    EXPECT_EQ(column_hits[0] + column_hits[1] + column_hits[2] + column_hits[3], 4);
    EXPECT_EQ(*std::max_element(column_hits, column_hits + 4), 3);
}

TEST_F(OpenGLPrimitivesTest, BitmapsThatDoNotFitGoToTheDefaultPolygon)
{
    image_display &d = start();
    // Neither fits GL's stipple of 32 x 32 bits: a width of 6 does not divide 32, and 64 rows are
    // too many.
    std::vector<uint8_t> six(6 * 4, 0), tall(64 * 4, 0);
    user_pattern(d, 0, 4, 6, six.data(), 2);
    const auto points = square(8, 72, 8, 72);
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    // No GL polygon is begun, as the default draws the pattern by other means.
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 0);
    user_pattern(d, 0, 64, 4, tall.data(), 2);
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 0);
    // A fitting one is GL's.
    user_pattern(d, 0, 4, 4, six.data(), 2);
    // The bitmap that fits uses the first 16 of the 24 zero bytes.
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 1);
    d.finish();
}

TEST_F(OpenGLPrimitivesTest, BitmapModesChooseTheirPasses)
{
    // The same L of four clear cells in each mode, over 64 x 64 pixels:
    // mode 1 only the set cells in the contrast colour, mode 2 only the
    // clear cells in the face colour, any other mode both.
    const uint8_t bitmap[16] = {0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    struct expected { int32_t mode, red, blue; };
    // The square has 256 periods of 4 x 4. Twelve set cells give 3072 blue pixels and four clear
    // ones 1024 red.
    for (const expected e : {expected{1, 0, 12 * 256}, expected{2, 4 * 256, 0}, expected{0, 4 * 256, 12 * 256}}) {
        image_display &d = start();
        contrast(d, kDeviceBlue);
        user_pattern(d, 0, 4, 4, bitmap, e.mode);
        const auto points = square(8, 72, 8, 72);
        d.actions().draw_dc_polygon(d.rendition, 4, points.data());
        d.finish();
        EXPECT_EQ(d.count_of(kRed), e.red) << e.mode;
        EXPECT_EQ(d.count_of(kBlue), e.blue) << e.mode;
    }
}

TEST_F(OpenGLPrimitivesTest, PolygonsCountTheirPointsOncePerCall)
{
    image_display &d = start();
    two_plane_section(d);
    d.face(kDeviceRed, 2);
    contrast(d, kDeviceBlue);
    const auto points = square(8, 120, 8, 120);
    const int32_t before = d.display->statistics[STATISTIC_DC_POLYGONS];
    glrec::start();
    d.actions().draw_dc_polygon(d.rendition, 4, points.data());
    glrec::stop();
    // This 4 is the number of points, added once although the polygon is drawn several times.
    EXPECT_EQ(d.display->statistics[STATISTIC_DC_POLYGONS], before + 4);
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 4);  // two passes, two sets
    // A colorized polygon with the user pattern is always the default's:
    // no GL polygon of its own.
    const uint8_t bitmap[16] = {};
    // All cells are clear and the mode draws clear cells, so there is something to paint.
    user_pattern(d, 0, 4, 4, bitmap, 2);
    glrec::start();
    d.actions().draw_dc_colorized_polygon(d.rendition, 4, points.data(), kDeviceGreen);
    glrec::stop();
    EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), 0);
    d.finish();
}

TEST_F(OpenGLPrimitivesTest, ConcavePolygonsAreTriangulatedOntoTheSamePixels)
{
    // An L with its inner corner at (30, 30), which makes it concave.
    const std::vector<tt_dc_point> ell = {P(10, 10), P(70, 10), P(70, 30), P(30, 30), P(30, 70), P(10, 70)};
    // The square has fractional corners, so the two ways of drawing it must agree on pixels that
    // are partly covered.
    const std::vector<tt_dc_point> shifted = {P(80.3f, 80.3f), P(120.3f, 80.3f), P(120.3f, 120.3f),
                                              P(80.3f, 120.3f)};
    std::vector<uint32_t> pictures[2];
    for (int32_t triangulate = 0; triangulate < 2; ++triangulate) {
        image_display &d = start();
        if (triangulate) {
            d.rendition = modify_transform_rendition(d.rendition);
            d.rendition->transform->heuristics |= HEURISTIC_CONCAVE_POLYGONS;
        }
        glrec::start();
        d.actions().draw_dc_polygon(d.rendition, 6, ell.data());
        d.actions().draw_dc_polygon(d.rendition, 4, shifted.data());
        glrec::stop();
        // With the heuristic set, both shapes go out as triangles, even the square that would not
        // need it.
        EXPECT_EQ(glrec::count(call("glBegin", GL_POLYGON)), triangulate ? 0 : 2);
        d.finish();
        // Only the square's part of the image is compared, because GL does not define how a
        // concave polygon is filled.
        for (int32_t y = 75; y < 128; ++y)
            for (int32_t x = 75; x < 128; ++x)
                pictures[triangulate].push_back(d.pixel(x, y));
        if (triangulate) {
            EXPECT_EQ(d.pixel(50, 50), kWhite);  // the notch
            EXPECT_EQ(d.pixel(20, 60), kRed);
            EXPECT_EQ(d.pixel(60, 20), kRed);
            // The foot of the L is 60 x 20, its upright 20 x 40 and the square 40 x 40, together
            // 3600 pixels.
            EXPECT_EQ(d.count_of(kRed), 60 * 20 + 20 * 40 + 40 * 40);
        }
    }
    // The triangles cover exactly the pixels the GL polygon covers.
    EXPECT_EQ(pictures[0], pictures[1]);
}

/* ---- the window rectangle ---- */

TEST_F(OpenGLPrimitivesTest, AWindowRectangleWithoutPatternIsOneScissoredClear)
{
    image_display &d = start();
    // Clip bounds are inclusive: 16 to 79 is 64 pixels wide and 8 to 39 is 32 high, as the scissor
    // call shows.
    d.clip(16, 79, 8, 39);
    d.face(kDeviceGreen);
    glrec::start();
    d.actions().fill_window_rectangle(d.rendition, 16, 79, 8, 39);
    glrec::stop();
    EXPECT_EQ(glrec::count("glClear"), 1);
    EXPECT_EQ(glrec::count("glBegin"), 0);
    EXPECT_EQ(glrec::count("glRecti"), 0);
    EXPECT_EQ(glrec::count("glScissor 16 8 64 32"), 1);
    EXPECT_GE(glrec::find("glScissor 16 8 64 32"), 0);
    // A clear is limited by the scissor in force, so the scissor has to be set first or the whole
    // image would turn green.
    EXPECT_LT(glrec::find("glScissor 16 8 64 32"), glrec::find(call("glClear", GL_COLOR_BUFFER_BIT)));
    d.finish();
    EXPECT_EQ(d.count_of(kGreen), 64 * 32);
    EXPECT_EQ(d.pixel(16, 8), kGreen);
    EXPECT_EQ(d.pixel(79, 39), kGreen);
    EXPECT_EQ(d.pixel(80, 39), kWhite);
}

TEST_F(OpenGLPrimitivesTest, APatternedWindowRectangleCoversItsBoundsInclusive)
{
    image_display &d = start();
    d.clip(16, 79, 8, 39);
    d.face(kDeviceGreen, 2);
    contrast(d, kDeviceBlue);
    glrec::start();
    d.actions().fill_window_rectangle(d.rendition, 16, 79, 8, 39);
    glrec::stop();
    // The far corner of a GL rectangle is not filled, so the inclusive bounds 79 and 39 are sent
    // as 80 and 40.
    EXPECT_EQ(glrec::count("glRecti 16 8 80 40"), 1);
    EXPECT_EQ(glrec::count(call("glEnable", GL_POLYGON_STIPPLE)), 1);
    // The stipple is switched off again, or later solid drawing would come out patterned.
    EXPECT_EQ(glrec::count(call("glDisable", GL_POLYGON_STIPPLE)), 1);
    d.finish();
    EXPECT_GT(d.count_of(kBlue), 0);
    EXPECT_GT(d.count_of(kGreen), 0);
    // The two passes together leave no pixel of the rectangle unpainted: 64 x 32 is 2048.
    EXPECT_EQ(d.count_of(kBlue) + d.count_of(kGreen), 64 * 32);
    EXPECT_EQ(d.pixel(15, 20), kWhite);
    EXPECT_EQ(d.pixel(80, 20), kWhite);
    EXPECT_EQ(d.pixel(30, 40), kWhite);
}

TEST_F(OpenGLPrimitivesTest, ATriangleAfterTheWindowRectangleOfItsFacePartTakesTheFaceColour)
{
    image_display &d = start();
    d.face(kDeviceBlue);
    const tt_dc_point points[3] = {P(10, 10), P(60, 10), P(10, 60)};
    d.actions().draw_dc_polytriangle(d.rendition, -3, points);  // blue is in force now
    d.face(kDeviceGreen);
    // A plain rectangle is a clear, which leaves GL's current colour alone. The face part counts
    // as used while blue is still in force.
    d.actions().fill_window_rectangle(d.rendition, 0, 127, 64, 127);
    d.actions().draw_dc_polytriangle(d.rendition, -3, points);
    d.finish();
    // The rectangle starts at y 64, so just the triangles can have painted this pixel.
    EXPECT_EQ(d.pixel(20, 20), kGreen);
}

TEST_F(OpenGLPrimitivesTest, LinesAndFacesOfUnchangedPartsKeepTheirOwnColours)
{
    image_display &d = start();
    d.line(kDeviceBlue);
    d.face(kDeviceRed);
    const tt_dc_point first[2] = {P(0, 100), P(127, 100)}, second[2] = {P(0, 110), P(127, 110)};
    const tt_dc_point left[3] = {P(0, 0), P(40, 0), P(0, 40)}, right[3] = {P(60, 0), P(100, 0), P(60, 40)};
    const uint32_t shades[3] = {kDeviceGreen, kDeviceGreen, kDeviceGreen};
    const tt_dc_point middle[3] = {P(0, 50), P(40, 50), P(0, 90)};
    // From here lines and faces alternate with no change to their parts, so each draw must restore
    // its own colour after the other.
    d.actions().draw_dc_polyline(d.rendition, 2, first);
    d.actions().draw_dc_polytriangle(d.rendition, -3, left);
    d.actions().draw_dc_polyline(d.rendition, 2, second);     // the same line part again
    d.actions().draw_dc_gouraud_polytriangle(d.rendition, 3, middle, shades);
    // A single point on a pixel that is already blue: if the green of the vertices were still in
    // force, it would turn green.
    d.actions().draw_dc_polyline(d.rendition, 1, first);       // and again, after per-vertex colours
    d.actions().draw_dc_polytriangle(d.rendition, -3, right);  // the same face part again
    d.finish();
    EXPECT_EQ(d.pixel(64, 100), kBlue);
    EXPECT_EQ(d.pixel(64, 110), kBlue);
    EXPECT_EQ(d.pixel(0, 100), kBlue);
    EXPECT_EQ(d.pixel(5, 5), kRed);
    EXPECT_EQ(d.pixel(65, 5), kRed);
    EXPECT_EQ(d.pixel(5, 55), kGreen);
}

/* ---- the first picture ---- */

TEST_F(OpenGLPrimitivesTest, PictureOfATriangleALineAndAStippledPolygon)
{
    image_display &d = start();
    // A red triangle.
    d.face(kDeviceRed);
    const tt_dc_point triangle[3] = {P(10, 10), P(60, 10), P(10, 60)};
    d.actions().draw_dc_polytriangle(d.rendition, -3, triangle);
    // A blue one-pixel line.
    d.line(kDeviceBlue, 1);
    const tt_dc_point line[2] = {P(20, 100), P(100, 100)};
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    // A green polygon under a 50 % stipple.
    d.face(kDeviceGreen);
    // Set after the face colour, so the pattern is added to the green part. Level 32 of 64 leaves
    // out half the pixels.
    user_pattern(d, 32);
    const auto polygon = square(70, 118, 20, 68);
    d.actions().draw_dc_polygon(d.rendition, 4, polygon.data());
    d.finish();
    d.save_png("opengl_dc_picture");

    // The triangle covers its area to within its edge pixels.
    const double area = 50.0 * 50.0 / 2.0, edge = 50.0 + 50.0 + 50.0 * std::sqrt(2.0);
    const int32_t red = d.count_of(kRed);
    // The area is 1250 pixels and the outline about 171 long, which is the allowed difference.
    EXPECT_NEAR(red, area, edge) << red;
    EXPECT_EQ(d.pixel(11, 11), kRed);
    EXPECT_EQ(d.pixel(40, 40), kWhite);
    // The line: exactly |x1 - x0| + 1 pixels, the end pixel set by the point.
    EXPECT_EQ(d.count_of(kBlue), 81);
    EXPECT_EQ(d.pixel(20, 100), kBlue);
    EXPECT_EQ(d.pixel(100, 100), kBlue);
    EXPECT_EQ(d.pixel(101, 100), kWhite);
    EXPECT_EQ(d.pixel(19, 100), kWhite);
    // The polygon half covered.
    const int32_t green = d.count_of(kGreen), cells = 48 * 48;
    // The square has 2304 pixels, so the tolerance of 0.02 is about 46 of them.
    EXPECT_NEAR(static_cast<double>(green) / cells, 0.5, 0.02) << green;
    // The counts must add up to all 16,384 pixels, so no pixel has a blended or unexpected colour.
    EXPECT_EQ(d.count_of(kWhite) + red + 81 + green, 128 * 128);
}

} // namespace
} // namespace gltest
