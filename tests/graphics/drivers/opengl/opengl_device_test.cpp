// The OpenGL driver's image target: start, the picture cycle and the
// read-back into the image.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

#include "geometry/image.h"
#include "platform/gl/gl.h"

namespace gltest {
namespace {

using OpenGLDeviceTest = OpenGLImageTest;

TEST_F(OpenGLDeviceTest, AnImageTargetStartsAsKindFourWithAContextOfItsSize)
{
    image_display &d = open(128, 128);
    ASSERT_NE(d.gl, nullptr);
    EXPECT_EQ(d.gl->output_kind, OPENGL_IMAGE);
    EXPECT_NE(d.gl->context, platform::kNullHandle);
    EXPECT_EQ(d.gl->target_image, d.image);
    EXPECT_EQ(d.display->device.pixels[0], 128);
    EXPECT_EQ(d.display->device.pixels[1], 128);
    EXPECT_STREQ(d.display->device.driver_type, "WOGL");
    // The first update read the white window back.
    EXPECT_EQ(d.pixel(64, 64), kWhite);
}

TEST_F(OpenGLDeviceTest, FinishPictureReadsTheFrameBufferBackTopRowFirst)
{
    image_display &d = open(128, 128);
    d.begin();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 128, 32);  // the bottom quarter
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    d.finish();
    d.save_png("opengl_read_back");
    EXPECT_EQ(d.pixel(0, 0), kRed);
    EXPECT_EQ(d.pixel(127, 31), kRed);
    EXPECT_EQ(d.pixel(0, 32), kWhite);
    EXPECT_EQ(d.pixel(127, 127), kWhite);
    EXPECT_EQ(d.count_of(kRed), 128 * 32);
}

TEST_F(OpenGLDeviceTest, AFrameTallerThanTheReadBackBandComesBackWholeBandByBand)
{
    // 512 x 300: 2 KB a row, so the picture comes back in more than one
    // band, the last one short.
    constexpr int32_t kWidth = 512, kHeight = 300;
    image_display &d = open(kWidth, kHeight);
    d.begin();
    // Each GL row y (counted upwards) gets its own colour: red y & 0xFF,
    // green y >> 8, blue 0x55.
    glEnable(GL_SCISSOR_TEST);
    for (int32_t y = 0; y < kHeight; ++y) {
        glScissor(0, y, kWidth, 1);
        glClearColor(static_cast<float>(y & 0xFF) / 255.0f, static_cast<float>(y >> 8) / 255.0f, 0x55 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    d.finish();
    d.save_png("opengl_read_back_bands");
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint32_t want = uint32_t(y & 0xFF) << 16 | uint32_t(y >> 8) << 8 | 0x55;
        for (int32_t x : {0, kWidth / 2, kWidth - 1})
            wrong += d.pixel(x, y) != want;
    }
    EXPECT_EQ(wrong, 0);
    // What the display keeps for the next picture is the band, not a frame.
    EXPECT_GT(d.gl->read_back_size, 0);
    EXPECT_LT(d.gl->read_back_size, kWidth * kHeight * 4);
}

TEST_F(OpenGLDeviceTest, AnImageKeyWithoutTheDebugBitNamesNoWindowAndDoesNotStart)
{
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    TC_Open_Segment("/images");
    const TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", 16, 16, white.data());
    TC_Close_Segment();
    TC_Open_Segment("?driver/opengl/plain");
    char text[64];
    std::snprintf(text, sizeof text, "use window id = %d", static_cast<int>(key));
    TC_Set_Driver_Options(text);
    TC_Close_Segment();
    // Without the image bit the value is a window handle, and it names no
    // live window: the device refuses to start.
    tt_driver *driver = find_started_driver("?driver/opengl/plain");
    TC_Update_Display();
    const tt_opengl_data *gl = driver && driver->display ? opengl_data(driver->display) : nullptr;
    EXPECT_EQ(gl, nullptr);
}

TEST_F(OpenGLDeviceTest, TheDeviceBuildsItsSixteenRowFillPatternsWhenItStarts)
{
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    TC_Open_Segment("/images");
    const TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", 16, 16, white.data());
    TC_Close_Segment();
    TC_Open_Segment("?driver/opengl/patterns");
    char text[96];
    std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no update interrupts", static_cast<int>(key));
    TC_Set_Driver_Options(text);
    TC_Close_Segment();
    // Started, not yet updated: no window and no context exist yet.
    tt_driver *driver = find_started_driver("?driver/opengl/patterns");
    ASSERT_TRUE(driver && driver->display);
    const tt_display *display = driver->display;
    ASSERT_NE(opengl_data(display), nullptr);
    EXPECT_EQ(opengl_data(display)->context, platform::kNullHandle);
    EXPECT_EQ(display->fill_pattern_size, 16);
    EXPECT_EQ(display->fill_pattern_row_width, 1);
    // Rows of two bytes, low byte first: named pattern 3's first row is
    // 0x8001; level 0 is all clear and level 64 all set.
    const auto *cross = static_cast<const uint8_t *>(display->fill_patterns[3]);
    const auto *clear = static_cast<const uint8_t *>(display->fill_patterns[16]);
    const auto *full = static_cast<const uint8_t *>(display->fill_patterns[16 + 64]);
    ASSERT_TRUE(cross && clear && full);
    EXPECT_EQ(cross[0], 0x01);
    EXPECT_EQ(cross[1], 0x80);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(clear[i], 0x00) << i;
        EXPECT_EQ(full[i], 0xFF) << i;
    }
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

TEST_F(OpenGLDeviceTest, AnImageTargetMeasuresSeventyTwoPixelsAnInch)
{
    image_display &d = open(300, 200);
    EXPECT_NEAR(d.display->device.physical_size[0], 10.583f, 0.001f);
    EXPECT_NEAR(d.display->device.physical_size[1], 7.056f, 0.001f);
}

/* An image record of the given layout with its own rows, standing in for
 * the display's target while one picture is read back. */
struct layout_target {
    tt_image image{};
    std::vector<uint8_t> bytes;
    std::vector<uint8_t *> rows;
    layout_target(int32_t format, int32_t width, int32_t height, int32_t bytes_per_pixel)
    {
        image.format = format;
        image.width = width;
        image.height = height;
        image.stride = width * bytes_per_pixel;
        bytes.assign(static_cast<size_t>(image.stride) * height, 0x55);
        for (int32_t row = 0; row < height; ++row)
            rows.push_back(bytes.data() + static_cast<size_t>(row) * image.stride);
        image.rows = rows.data();
    }
};

TEST_F(OpenGLDeviceTest, EachImageLayoutReceivesItsBytesTopRowFirst)
{
    struct Case {
        int32_t format, bytes;
        uint8_t blue_pixel[4];  // an opaque blue pixel in the layout
    };
    const Case cases[] = {
        {IMAGE_RGB, 3, {0, 0, 255, 0}},
        {IMAGE_ARGB, 4, {255, 0, 0, 255}},
        {IMAGE_RGBA, 4, {0, 0, 255, 255}},
        {IMAGE_BGRA, 4, {255, 0, 0, 255}},
    };
    image_display &d = open(32, 16);
    tt_image *own = d.gl->target_image;
    for (const Case &c : cases) {
        layout_target target(c.format, 32, 16, c.bytes);
        d.gl->target_image = &target.image;
        d.begin();
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 8, 32, 8);  // the top half, blue
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        d.finish();
        SCOPED_TRACE(c.format);
        for (int32_t i = 0; i < c.bytes; ++i) {
            EXPECT_EQ(target.rows[0][i], c.blue_pixel[i]);                  // top left
            EXPECT_EQ(target.rows[7][31 * c.bytes + i], c.blue_pixel[i]);   // last blue row, right
            EXPECT_EQ(target.rows[8][31 * c.bytes + i], 255);               // white below
        }
    }
    d.gl->target_image = own;
}

TEST_F(OpenGLDeviceTest, AnImageOfAnotherFormatOrAMissingKeyDoesNotStart)
{
    std::vector<uint8_t> grey(8 * 8, 128);
    TC_Open_Segment("/images");
    const TC_Key mapped = TC_KInsert_Image(0, 0, 0, "mapped 8", 8, 8, grey.data());
    TC_Close_Segment();
    for (TC_Key key : {mapped, static_cast<TC_Key>(123456)}) {
        TC_Open_Segment("?driver/opengl/refused");
        char text[80];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576", static_cast<int>(key));
        TC_Set_Driver_Options(text);
        TC_Close_Segment();
        EXPECT_EQ(find_started_driver("?driver/opengl/refused"), nullptr) << key;
        TC_Delete_Segment("?driver/opengl/refused");
    }
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

TEST_F(OpenGLDeviceTest, DestroyingTheWindowReleasesTheDisplaysGLObjects)
{
    image_display &d = open(32, 32);
    d.begin();
    // A cube map and scratch memory to give back.
    tt_material_rendition material{};
    material.material.opacity = 1.0f;
    material.material.gloss = 3.0f;
    tt_light_entry light{};
    light.kind = LIGHT_DISTANT;
    light.direction[2] = 1.0f;
    light.color[0] = 1.0f;
    tt_light_list lights{};
    lights.entries = &light;
    lights.serial = 5;
    ASSERT_EQ(enable_specular_cube_map(d.rendition, &lights, &material), 1);
    const GLuint cube = d.gl->cube_map_texture;
    EXPECT_EQ(glIsTexture(cube), GL_TRUE);
    ASSERT_NE(opengl_scratch(d.gl, 1), nullptr);
    d.finish();

    d.actions().destroy_window(d.display);
    EXPECT_EQ(d.gl->context, platform::kNullHandle);
    EXPECT_EQ(d.gl->nurbs, nullptr);
    for (GLUquadric *quadric : d.gl->quadrics)
        EXPECT_EQ(quadric, nullptr);
    for (void *scratch : d.gl->scratch)
        EXPECT_EQ(scratch, nullptr);
    EXPECT_EQ(d.gl->cube_map_texture, OPENGL_UNKNOWN);
    EXPECT_EQ(d.gl->lighting_state, OPENGL_LIGHTING_OFF);
    EXPECT_EQ(platform::gl::current_context(), platform::kNullHandle);
    // The picture cycle of a display without its context does nothing.
    d.display->own_actions.start_update(d.display);
    d.display->own_actions.finish_update(d.display);
}

TEST_F(OpenGLDeviceTest, OcclusionQueriesAreReportedInTheDeviceInformation)
{
    image_display &d = open(64, 64);
    char text[64] = "";
    TC_Show_Device_Info(d.segment.c_str(), "occlusion", text);
    EXPECT_STREQ(text, "yes");  // the software renderer offers the ARB queries
    // The answer comes from the query actions the probe installed.
    EXPECT_TRUE(opengl_occlusion_queries_are_arb(d.display->own_actions));
}

} // namespace
} // namespace gltest
