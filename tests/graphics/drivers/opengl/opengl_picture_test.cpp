// The OpenGL driver's device information, the picture of a two-colour
// scene in every image layout, the targets that refuse to start, the
// card's binding type, and the read-back of the window's pixels.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>

#include "database/driver_configs.h"
#include "geometry/image.h"
#include "platform/gl/gl.h"

namespace gltest {
namespace {

using OpenGLPictureTest = OpenGLImageTest;

// The expected sizes agree with 72 pixels to the inch, given in centimetres: 300 / 72 * 2.54 =
// 10.583 and 200 / 72 * 2.54 = 7.056.
TEST_F(OpenGLPictureTest, AnImageOf300By200ReportsItsSizeAndRevision)
{
    image_display &d = open(300, 200);
    EXPECT_NEAR(d.display->device.physical_size[0], 10.583f, 0.0005f);
    EXPECT_NEAR(d.display->device.physical_size[1], 7.056f, 0.0005f);
    EXPECT_STREQ(d.display->device.revision, "$Revision: 2.213 $");
    EXPECT_STREQ(d.display->device.display_type, "frame buffer");
    EXPECT_STREQ(d.display->device.locater_type, "mouse");
}

TEST_F(OpenGLPictureTest, AScreenWithoutPixelsOrMillimetresKeepsThirtyCentimetres)
{
    struct Case {
        int32_t horizontal, vertical, mm;
        float width, height;
    };
    // The height is the width times vertical / horizontal. The last row gives 20 cm of width and
    // 20 * 1000 / 500 = 40 cm of height, which are then exchanged so that the larger one comes
    // first.
    const Case cases[] = {
        {1000, 500, 400, 40.0f, 20.0f},  // the width from millimetres, the height by the aspect
        {1000, 500, 0, 30.0f, 15.0f},    // no millimetres: 30 cm wide
        {0, 768, 0, 30.0f, 30.0f},       // no horizontal count: no division, square
        {0, 0, 250, 25.0f, 25.0f},
        {500, 1000, 200, 40.0f, 20.0f},  // taller than wide: the two exchanged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.horizontal);
        // Starting at -1, a size that the call leaves unwritten cannot pass for an expected value.
        float size[2] = {-1.0f, -1.0f};
        opengl_screen_size(c.horizontal, c.vertical, c.mm, size);
        EXPECT_FLOAT_EQ(size[0], c.width);
        EXPECT_FLOAT_EQ(size[1], c.height);
        // A horizontal count of 0 would give infinity or NaN here if the aspect were divided out
        // regardless.
        EXPECT_TRUE(std::isfinite(size[1]));
    }
}

/* Bytes of red and blue in each image layout. */
struct Layout {
    const char *text;   // the format text the image is inserted with
    int32_t format;     // the format the target has when the display starts
    int32_t bytes;
    // A layout of three bytes pads the fourth with 0, which matches the zeroed spare byte in the
    // array that `at` returns.
    std::array<uint8_t, 4> red, blue;
};

TEST_F(OpenGLPictureTest, ATwoColourPictureLandsTopRowFirstInEveryLayout)
{
    const Layout layouts[] = {
        {"rgb", IMAGE_RGB, 3, {255, 0, 0, 0}, {0, 0, 255, 0}},
        {"argb", IMAGE_ARGB, 4, {255, 255, 0, 0}, {255, 0, 0, 255}},
        {"rgba", IMAGE_RGBA, 4, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"rgba", IMAGE_BGRA, 4, {0, 0, 255, 255}, {255, 0, 0, 255}},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.format);
        // Every layout starts from an empty system, so the segment names can be used again and a
        // new driver starts on the new image.
        TC_Reset_System();
        const int32_t width = 64, height = 48;
        // Four bytes a pixel are enough for every layout, "rgb" included. The fill of 255 is
        // neither pure red nor pure blue in any of them, so a pixel that was not drawn fails the
        // comparison.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
        TC_Open_Segment("/targets");
        // The image's key serves as the window id in the driver options below, which is how the
        // driver is pointed at this image.
        const TC_Key key = TC_KInsert_Image(0, 0, 0, layout.text, width, height, pixels.data());
        TC_Close_Segment();
        auto *image = reinterpret_cast<tt_image *>(find_object_by_key_of_type(key, TYPE_IMAGE, TYPE_IMAGE));
        ASSERT_NE(image, nullptr);
        // The format has to be changed before the driver starts on the image, because the test
        // expects the byte order to follow the format found at that time.
        image->format = layout.format;  // BGRA has no format text: same size, other order
        TC_Open_Segment("?driver/opengl/picture");
        char text[160];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no control area",
                      static_cast<int>(key));
        TC_Set_Driver_Options(text);
        two_colour_scene();
        TC_Close_Segment();
        tt_driver *driver = find_started_driver("?driver/opengl/picture");
        TC_Update_Display();
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->display, nullptr);
        // Copies just the bytes the layout has. The rest of the array stays 0, so one comparison
        // of four bytes serves both the three-byte and the four-byte layouts.
        auto at = [&](int32_t row, int32_t column) {
            std::array<uint8_t, 4> p{};
            std::memcpy(p.data(), image->rows[row] + static_cast<size_t>(column) * layout.bytes,
                        static_cast<size_t>(layout.bytes));
            return p;
        };
        // The picture is saved for the RGB layout alone, where the bytes are already in PNG order
        // and need no more than an opaque alpha of 255 added to each pixel.
        if (layout.format == IMAGE_RGB) {
            platform::image::Image png;
            png.width = width;
            png.height = height;
            for (int32_t row = 0; row < height; ++row)
                for (int32_t column = 0; column < width; ++column) {
                    const uint8_t *p = image->rows[row] + column * 3;
                    png.rgba.insert(png.rgba.end(), {p[0], p[1], p[2], 255});
                }
            platform::image::save_file(png, platform::image::Format::Png, "opengl_two_colour_picture.png");
        }
        // With 48 rows the halves meet between rows 23 and 24. Rows 0 to 22 must be red and rows
        // 25 to 47 blue, which also proves that row 0 of the image is the top of the picture.
        for (int32_t row = 0; row < height; ++row) {
            if (row == 23 || row == 24)
                continue;  // the edge between the halves
            const std::array<uint8_t, 4> &want = row <= 22 ? layout.red : layout.blue;
            // A step of 9 over 64 columns visits 0, 9, 18 and so on up to 63, so both the first
            // and the last column are among those tested.
            for (int32_t column = 0; column < width; column += 9) {
                ASSERT_EQ(at(row, column), want) << "row " << row << " column " << column;
            }
        }
    }
}

TEST_F(OpenGLPictureTest, TargetsWithoutUsablePixelsRefuseToStart)
{
    struct Case {
        const char *name;
        // Makes the image unusable by changing one field, after storing the old value in its slot:
        // saved[0] for the format, saved[1] for the width.
        void (*spoil)(tt_image *image, int32_t saved[2]);
    };
    const Case cases[] = {
        {"format 6", [](tt_image *image, int32_t saved[2]) { saved[0] = image->format, image->format = IMAGE_NO_PIXELS; }},
        {"zero width", [](tt_image *image, int32_t saved[2]) { saved[1] = image->width, image->width = 0; }},
        {"format 9", [](tt_image *image, int32_t saved[2]) { saved[0] = image->format, image->format = IMAGE_BYTES; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TC_Reset_System();
        std::vector<uint8_t> pixels(8 * 8 * 4, 255);
        TC_Open_Segment("/targets");
        const TC_Key key = TC_KInsert_Image(0, 0, 0, "rgba", 8, 8, pixels.data());
        TC_Close_Segment();
        auto *image = reinterpret_cast<tt_image *>(find_object_by_key_of_type(key, TYPE_IMAGE, TYPE_IMAGE));
        ASSERT_NE(image, nullptr);
        // Both slots are filled in advance, since each spoil function stores just the field it
        // changes. The restore below can then write both back without knowing which case ran.
        int32_t saved[2] = {image->format, image->width};
        // The image is inserted in good order and spoilt afterwards, but before the driver is
        // given its options, so the refusal comes from the driver and not from the insertion.
        c.spoil(image, saved);
        TC_Open_Segment("?driver/opengl/refused");
        char text[96];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576", static_cast<int>(key));
        TC_Set_Driver_Options(text);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver("?driver/opengl/refused");
        TC_Update_Display();
        // A refusal may show at any of three stages: no driver, no display, or a display without
        // the OpenGL data. The order of the tests keeps a null pointer from being followed.
        EXPECT_TRUE(!driver || !driver->display || !opengl_data(driver->display));
        // The true format and width go back before the next TC_Reset_System, so that the image is
        // not taken down with the false values.
        image->format = saved[0];
        image->width = saved[1];
    }
    // A key that names nothing live does not start either.
    TC_Reset_System();
    TC_Open_Segment("?driver/opengl/nothing");
    TC_Set_Driver_Options("use window id = -12345, debug = 1048576");
    TC_Close_Segment();
    tt_driver *driver = find_started_driver("?driver/opengl/nothing");
    TC_Update_Display();
    EXPECT_TRUE(!driver || !driver->display || !opengl_data(driver->display));
}

TEST_F(OpenGLPictureTest, TheBindingTypeIsHardwareUnlessTheRowForcesSoftware)
{
    image_display &plain = open(16, 16);
    ASSERT_NE(plain.gl, nullptr);
    ASSERT_NE(plain.gl->binding_type, nullptr);
    EXPECT_STREQ(plain.gl->binding_type, "WGL_Hardware");
    EXPECT_FALSE(plain.gl->config->flags & DRIVER_CONFIG_SOFTWARE);

    // The row is defined between the two calls of open, so the first display starts without it and
    // the second one with it.
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(FORCE_DEFAULT_SOFTWARE)");
    image_display &forced = open(16, 16);
    ASSERT_NE(forced.gl, nullptr);
    EXPECT_STREQ(forced.gl->binding_type, "WGL_Software");
    EXPECT_EQ(forced.gl->software_renderer, 1);
    EXPECT_EQ(forced.gl->caps.wgl_buffer_region, 0);
    // The row in force is the "GDI Generic" one, not the forcing row.
    EXPECT_FALSE(driver_config_bit(forced.gl->config, XBIT_FORCE_DEFAULT_SOFTWARE));
    EXPECT_TRUE(forced.gl->config->flags & DRIVER_CONFIG_SOFTWARE);
}

TEST_F(OpenGLPictureTest, AStencilAskedForIsThereOnTheRenderer)
{
    image_display &d = open(16, 16, "stencil");
    ASSERT_NE(d.gl, nullptr);
    EXPECT_EQ(d.gl->stencil_available, 1);
    // The count starts at 0, so a query that writes nothing fails the test instead of passing on a
    // stray value.
    GLint bits = 0;
    d.begin();
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    d.finish();
    EXPECT_GT(bits, 0);
}

TEST_F(OpenGLPictureTest, ALostDeviceDrawsNothingAndTheUpdatesEndTearsTheDisplayDown)
{
    image_display &d = open(8, 8);
    ASSERT_NE(d.gl, nullptr);
    d.begin();
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The loss is simulated by setting the flag after the red clear. Red is waiting in the GL
    // buffer, and an ordinary finish_picture would be expected to bring it into the image.
    d.gl->device_lost = 1;
    d.actions().finish_picture(d.rendition, 1);
    EXPECT_EQ(d.pixel(4, 4), kWhite);  // nothing read back
    // The loss is acted on at the end of the update, not of the picture: the private data is gone
    // afterwards and no context is left current, while the display record itself can still be
    // read.
    d.actions().finish_update(d.display);
    EXPECT_EQ(d.display->driver_private, nullptr);
    EXPECT_EQ(platform::gl::current_context(), platform::kNullHandle);
}

/* ---- read-back ---- */

/* The window extent of the rendition's window part, which read_pixels copies. */
void window_extent(image_display &d, int32_t left, int32_t right, int32_t bottom, int32_t top)
{
    // The call returns the rendition to write to, which has to be stored in `d` again so that the
    // read-back through d.rendition sees the new extent.
    d.rendition = modify_window_rendition(d.rendition);
    int32_t *extent = d.rendition->window->pixel_rectangle;
    // Both ends are inclusive: 0 to 3 and 0 to 2 describe a window of 4 x 3 pixels.
    extent[0] = left, extent[1] = right, extent[2] = bottom, extent[3] = top;
}

TEST_F(OpenGLPictureTest, ReadPixelsCopiesTheWindowTopRowFirst)
{
    image_display &d = open(4, 3);
    d.begin();
    window_extent(d, 0, 3, 0, 2);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so y = 2 in a window three pixels high is the top row, which
    // must come out first in the buffer.
    glScissor(0, 2, 4, 1);  // the top row red
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The fill of 7 is neither 0 nor 255, so bytes the read-back leaves alone cannot pass the
    // checks below.
    std::vector<uint8_t> out(4 * 3 * 3, 7);
    ASSERT_EQ(d.actions().read_pixels, &read_opengl_pixels);
    EXPECT_EQ(read_opengl_pixels(d.rendition, 4, 3, out.data()), 1);
    d.finish();
    for (int32_t column = 0; column < 4; ++column) {
        EXPECT_EQ(out[column * 3 + 0], 255);
        EXPECT_EQ(out[column * 3 + 2], 0);
    }
    // The first row takes 4 * 3 = 12 bytes. From there on the two lower rows must be blue.
    for (size_t i = 4 * 3; i < out.size(); i += 3) {
        EXPECT_EQ(out[i + 0], 0);
        EXPECT_EQ(out[i + 2], 255);
    }
}

TEST_F(OpenGLPictureTest, ReadPixelsOfOnePixelAndTheCapacityLimits)
{
    image_display &d = open(8, 8);
    d.begin();
    window_extent(d, 0, 0, 0, 0);  // a 1 x 1 window
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t one[3] = {};
    EXPECT_EQ(read_opengl_pixels(d.rendition, 1, 1, one), 1);
    // The clear colour in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, with one
    // step allowed for rounding.
    EXPECT_NEAR(one[0], 51, 1);
    EXPECT_NEAR(one[1], 102, 1);
    EXPECT_NEAR(one[2], 153, 1);

    window_extent(d, 0, 7, 0, 7);
    // Room for exactly the 8 x 8 pixels of the window. The sizes passed below are a claimed
    // capacity, so even the largest claim must write no more than these 192 bytes.
    std::vector<uint8_t> buffer(64 * 3, 7);
    EXPECT_EQ(read_opengl_pixels(d.rendition, 8, 8, buffer.data()), 1);
    EXPECT_EQ(read_opengl_pixels(d.rendition, 64, 1, buffer.data()), 1);  // the count is what matters
    // Filled afresh so that the refused calls can be seen to have written nothing.
    std::fill(buffer.begin(), buffer.end(), 7);
    EXPECT_EQ(read_opengl_pixels(d.rendition, 63, 1, buffer.data()), 0);  // one pixel short
    EXPECT_EQ(buffer[0], 7);
    struct Case {
        int32_t columns, rows;
    };
    // Sizes of 0 or below are refused, whatever their product.
    const Case refused[] = {{0, 64}, {64, 0}, {-8, -8}, {-1, 64}, {-65536, -65536}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.columns);
        EXPECT_EQ(read_opengl_pixels(d.rendition, c.columns, c.rows, buffer.data()), 0);
    }
    EXPECT_EQ(buffer[0], 7);
    // A capacity of 2^32 pixels (0 when multiplied in 32 bits) is enough.
    EXPECT_EQ(read_opengl_pixels(d.rendition, 65536, 65536, buffer.data()), 1);
    EXPECT_NEAR(buffer[0], 51, 1);
    d.finish();
}

} // namespace
} // namespace gltest
