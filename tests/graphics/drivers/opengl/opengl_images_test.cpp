// The OpenGL driver's device-coordinate images in a 64 x 64 image target:
// one glDrawPixels for packed rows, a call per row otherwise, pixels as
// points stepping in depth when the corners differ, and the picture.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "database/driver_configs.h"
#include "draw/statistics_overlay.h"
#include "gl_call_recorder.h"
#include "geometry/image.h"
#include "opengl/opengl_images.h"

namespace gltest {
namespace {

class OpenGLImagesTest : public OpenGLRecordedImageTest {
protected:
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        d.clear_white();
        return d;
    }
};

TEST_F(OpenGLImagesTest, StrideDecidesBetweenOneCallAndRows)
{
    image_display &d = start();
    // 3 x 2 pixels, rows 16 bytes apart (the last word of a row is padding).
    const uint32_t pixels[8] = {kDeviceRed, kDeviceRed, kDeviceRed, 0, kDeviceBlue, kDeviceBlue, kDeviceBlue, 0};
    const uint32_t packed[6] = {kDeviceRed, kDeviceRed, kDeviceRed, kDeviceBlue, kDeviceBlue, kDeviceBlue};
    const tt_dc_point start{20, 31, 0}, end{22, 30, 0};
    struct {
        int32_t stride;
        const uint32_t *pixels;
        int32_t calls;
        const char *first;
    } const cases[] = {{12, packed, 1, "glDrawPixels 3 2"}, {0, packed, 1, "glDrawPixels 3 2"},
                       {16, pixels, 2, "glDrawPixels 3 1"}};
    for (const auto &c : cases) {
        d.display->statistics[STATISTIC_RASTERS] = 0;
        glrec::start();
        opengl_draw_dc_true_color_image(d.rendition, &start, &end, c.stride, c.pixels);
        glrec::stop();
        EXPECT_EQ(glrec::count("glDrawPixels"), c.calls) << c.stride;
        EXPECT_EQ(glrec::count(c.first), c.calls) << c.stride;
        EXPECT_EQ(glrec::count("glRasterPos3f 20 32 0"), 1) << c.stride;
        EXPECT_EQ(d.display->statistics[STATISTIC_RASTERS], 6) << c.stride;
    }
    d.finish();
    // Top row red, bottom row blue, at the pixels the corners name.
    // Top row red, bottom row blue: three pixels each, nothing above or below.
    auto run = [&](int32_t y, uint32_t colour) {
        int32_t n = 0;
        for (int32_t x = 0; x < d.width; ++x)
            n += d.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_EQ(run(31, kRed), 3);
    EXPECT_EQ(run(30, kBlue), 3);
    // In the columns the corners name: 20 to 22, not one to the right.
    for (int32_t x = 20; x <= 22; ++x) {
        EXPECT_EQ(d.pixel(x, 31), kRed) << x;
        EXPECT_EQ(d.pixel(x, 30), kBlue) << x;
    }
    EXPECT_EQ(d.pixel(19, 31), kWhite);
    EXPECT_EQ(d.pixel(23, 31), kWhite);
    EXPECT_EQ(run(32, kWhite), d.width);
    EXPECT_EQ(run(29, kWhite), d.width);
    d.save_png("opengl_dc_image");
}

TEST_F(OpenGLImagesTest, PixelsDrawnAsPointsOrSegmentsLandWherePixelBlocksDo)
{
    // A card that draws rasters as vertices: a point per pixel, or a
    // one-pixel segment with BAD_TRANSPARENT_POINT. Either way the pixels
    // are those glDrawPixels fills: columns 20 to 22, rows 31 and 30.
    const uint32_t packed[6] = {kDeviceRed, kDeviceRed, kDeviceRed, kDeviceBlue, kDeviceBlue, kDeviceBlue};
    const tt_dc_point first{20, 31, 0}, last{22, 30, 0};
    struct vertex_case {
        bool segments;
        const char *block;
    };
    for (const vertex_case &c : {vertex_case{false, "glBegin 0"}, vertex_case{true, "glBegin 1"}}) {
        SCOPED_TRACE(c.segments);
        image_display &d = start();
        ASSERT_NE(d.gl->config, nullptr);
        auto set_bit = [&](int32_t bit) { d.gl->config->bits[bit / 32] |= 1u << (bit % 32); };
        set_bit(XBIT_RASTERS_AS_VERTICES);
        if (c.segments)
            set_bit(XBIT_BAD_TRANSPARENT_POINT);
        glrec::start();
        opengl_draw_dc_true_color_image(d.rendition, &first, &last, 0, packed);
        glrec::stop();
        EXPECT_EQ(glrec::count("glDrawPixels"), 0);
        EXPECT_EQ(glrec::count(c.block), 1);
        d.finish();
        for (int32_t x = 19; x <= 23; ++x) {
            const bool inside = x >= 20 && x <= 22;
            EXPECT_EQ(d.pixel(x, 31), inside ? kRed : kWhite) << x;
            EXPECT_EQ(d.pixel(x, 30), inside ? kBlue : kWhite) << x;
            EXPECT_EQ(d.pixel(x, 32), kWhite) << x;
            EXPECT_EQ(d.pixel(x, 29), kWhite) << x;
        }
    }
}

TEST_F(OpenGLImagesTest, DepthSteppingAcrossARow)
{
    image_display &d = start();
    std::vector<uint32_t> row(11, kDeviceGreen);
    const tt_dc_point start{10, 20, 0.0f}, end{20, 20, 1.0f};
    glrec::start();
    opengl_draw_dc_true_color_image(d.rendition, &start, &end, 0, row.data());
    glrec::stop();
    EXPECT_EQ(glrec::count("glDrawPixels"), 0);
    EXPECT_EQ(glrec::count("glBegin 0"), 1);  // GL_POINTS
    const auto vertices = glrec::matching("glVertex3f");
    ASSERT_EQ(vertices.size(), 11u);
    for (int32_t i = 0; i < 11; ++i) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(vertices[i].c_str(), "glVertex3f %f %f %f", &x, &y, &z), 3) << vertices[i];
        EXPECT_FLOAT_EQ(x, 10.5f + i);
        EXPECT_FLOAT_EQ(y, 20.5f);
        EXPECT_NEAR(z, 0.1f * i, 1e-5f) << i;
    }
    d.finish();
}

TEST_F(OpenGLImagesTest, ImageWiderThanTheLargestTextureGoesToTheStandardAction)
{
    image_display &d = start();
    std::vector<uint8_t> red(8 * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    tt_image *image = nullptr;
    new_image_record(&image, 0.0f, 0.0f, 0.0f, 8, 8, IMAGE_RGBA, 0, IMAGE_CREATE_COPY, red.data());
    ASSERT_NE(image, nullptr);
    struct {
        int32_t largest;
        bool textured;
    } const cases[] = {{4, false}, {512, true}};
    for (const auto &c : cases) {
        d.gl->largest_texture_size = c.largest;
        glrec::start();
        opengl_draw_3d_image(d.rendition, &image->geometry.header);
        glrec::stop();
        EXPECT_EQ(d.gl->cache_list != nullptr, c.textured) << c.largest;
        EXPECT_EQ(glrec::count("glBegin 4") == 1, c.textured) << c.largest;  // GL_TRIANGLES
    }
    d.finish();
    EXPECT_GT(d.count_of(kRed), 0);
    d.save_png("opengl_3d_image");
    release_reference(&image->geometry.header);
}

} // namespace
} // namespace gltest
