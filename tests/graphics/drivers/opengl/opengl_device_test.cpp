// The OpenGL driver's image target: start, the picture cycle and the
// read-back into the image.
#include "opengl_image_fixture.h"

#include <GL/gl.h>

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
    // The first update cleared the window to white and read it back.
    EXPECT_EQ(d.count_of(kWhite), 128 * 128);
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

TEST_F(OpenGLDeviceTest, AnImageKeyWithoutTheDebugBitIsNoImageTarget)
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
    tt_driver *driver = find_started_driver("?driver/opengl/plain");
    TC_Update_Display();
    ASSERT_NE(driver, nullptr);
    // The window kinds are not drawn here: the display is not an image.
    const tt_opengl_data *gl = driver->display ? opengl_data(driver->display) : nullptr;
    if (gl) {
        EXPECT_NE(gl->output_kind, OPENGL_IMAGE);
    }
}

} // namespace
} // namespace gltest
