/*
 * opengl_image_fixture.h - displays of the OpenGL driver drawing into an
 * image (output kind 4, a pbuffer of the image's size), for the tests of
 * the driver's state and primitives.
 *
 * open() starts a display the way a program does: an RGBA image is
 * inserted (white), a driver segment "?driver/opengl/<name>" gets "use
 * window id = <image key>, debug = 1048576" and TC_Update_Display starts
 * it (find_started_driver, then TC_Update_Display); the display record, its tt_opengl_data and the image are then at
 * hand. begin() makes the display's context current and opens a picture
 * (start_update, init_picture) with a rendition whose clip rectangle is
 * the whole image and whose camera is the root rendition's; finish() closes it (finish_picture reads the picture
 * back into the image, finish_update). pixel() reads the image by device
 * coordinates (y counted upwards) as 0xRRGGBB.
 *
 * OpenGLHeadlessTest is the bare start of every OpenGL test on the
 * headless backend (a reset system, no shader cache); OpenGLImageTest
 * builds on it.
 */
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "database/geometry_records.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_internal.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "update/net_rendition.h"
#include "attributes/cameras.h"
#include "attributes/driver.h"

namespace gltest {

/* Device colour words (bytes blue, green, red, alpha): opaque. */
constexpr uint32_t kDeviceWhite = 0xFFFFFFFFu, kDeviceRed = 0xFFFF0000u, kDeviceGreen = 0xFF00FF00u,
                   kDeviceBlue = 0xFF0000FFu, kDeviceBlack = 0xFF000000u;
/* Read-back colours, 0xRRGGBB. */
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0x000000;

/* Writes a width x height RGBA image target as `name`.png into the current
 * folder (the build's). */
inline void save_image_png(const tt_image *image, int32_t width, int32_t height, const std::string &name)
{
    platform::image::Image img;
    img.width = static_cast<uint32_t>(width);
    img.height = static_cast<uint32_t>(height);
    for (int32_t row = 0; row < height; ++row)
        img.rgba.insert(img.rgba.end(), image->rows[row], image->rows[row] + 4 * width);
    platform::image::save_file(img, platform::image::Format::Png, name + ".png");
}

/* ---- a small scene drawn through the whole update path ----
 * A display drawing into a white square RGBA image target, updated by
 * TC_Update_Display, with a "scene/model" of a red square under a light:
 * the picture a tool's view draws of a large model, in small. */

/* A size x size white RGBA image below "/targets", its key in *key. */
inline tt_image *white_image_target(int32_t size, TC_Key *key)
{
    std::vector<uint8_t> white(static_cast<size_t>(size) * size * 4, 255);
    TC_Open_Segment("/targets");
    *key = TC_KInsert_Image(0, 0, 0, "rgba", size, size, white.data());
    TC_Close_Segment();
    return reinterpret_cast<tt_image *>(find_object_by_key_of_type(*key, TYPE_IMAGE, TYPE_IMAGE));
}

/* Opens the driver segment `driver`, a display drawing into the image
 * target `key` with no border, control area or window frame; the caller
 * sets its look and closes the segment. */
inline void open_image_target_window(const std::string &driver, TC_Key key)
{
    TC_Open_Segment(driver.c_str());
    const std::string options =
        "use window id = " + std::to_string(key) + ", debug = 1048576, no border, no control area";
    TC_Set_Driver_Options(options.c_str());
    TC_Set_Window_Frame("off");
}

/* Below the open segment, `path` (by default "scene/model"): a square of
 * two triangles in a shell (the faces' colour is the caller's), lit from
 * the viewer. */
inline void insert_square_model(const char *path = "scene/model")
{
    TC_Open_Segment(path);
    TC_Insert_Distant_Light(0, 0, -1);
    const float points[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    const int faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
    TC_Insert_Shell(4, points, 8, faces);
    TC_Close_Segment();
}

/* The shell triangles the display of `driver` counted in its last update;
 * -1 when it has no started display. */
inline int32_t shell_triangles_drawn(const char *driver)
{
    tt_driver *started = find_started_driver(driver);
    if (!started || !started->display)
        return -1;
    const int32_t *s = started->display->statistics;
    return s[STATISTIC_3D_TRIANGLES] + s[STATISTIC_TRISTRIPS] + s[STATISTIC_POLYHEDRONS];
}

/* The size x size RGBA pixels of an image target, top row first, written
 * as `png`.png beside the test too. */
inline std::vector<uint8_t> target_pixels(const tt_image *image, int32_t size, const std::string &png)
{
    std::vector<uint8_t> pixels;
    for (int32_t row = 0; row < size; ++row)
        pixels.insert(pixels.end(), image->rows[row], image->rows[row] + 4 * size);
    save_image_png(image, size, size, png);
    return pixels;
}

/* 0xRRGGBB of an RGBA image target at (x, y), row 0 at the top. */
inline uint32_t target_pixel(const tt_image *image, int32_t x, int32_t y)
{
    const uint8_t *p = image->rows[y] + 4 * x;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

struct image_display {
    std::string segment;                 // "?driver/opengl/<name>"
    TC_Key image_key = -1;
    tt_image *image = nullptr;
    tt_display *display = nullptr;
    tt_opengl_data *gl = nullptr;
    tt_net_rendition *rendition = nullptr;
    int32_t width = 0, height = 0;

    const tt_driver_actions &actions() const { return display->own_actions; }

    /* Makes the context current and opens a picture. */
    void begin()
    {
        display->own_actions.start_update(display);
        if (!rendition) {
            rendition = new_display_rendition(display);
            clip(0, width - 1, 0, height - 1);
            line(kDeviceRed);
            face(kDeviceRed);
            // The camera of the display's root rendition.
            tt_camera *camera = display->root_rendition ? display->root_rendition->transform->camera : nullptr;
            if (camera && rendition->transform->camera != camera) {
                rendition = modify_transform_rendition(rendition);
                add_reference(&camera->header);
                if (rendition->transform->camera)
                    release_reference(&rendition->transform->camera->header);
                rendition->transform->camera = camera;
            }
        }
        display->own_actions.init_picture(rendition);
    }

    /* Closes the picture: the image holds what was drawn. */
    void finish()
    {
        display->own_actions.finish_picture(rendition, 1);
        display->own_actions.finish_update(display);
    }

    /* The colour of device pixel (x, y), y counted upwards, as 0xRRGGBB. */
    uint32_t pixel(int32_t x, int32_t y) const
    {
        const uint8_t *p = image->rows[height - 1 - y] + 4 * x;  // RGBA
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* How many pixels have colour c. */
    int32_t count_of(uint32_t c) const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                n += pixel(x, y) == c ? 1 : 0;
        return n;
    }

    /* Writes the image as a PNG into the current folder (the build's). */
    void save_png(const std::string &name) const { save_image_png(image, width, height, name); }

    /* Rendition helpers: a changed part gets a new serial, as the
     * attribute folding would give it. */
    void line(uint32_t color, int32_t weight = 1)
    {
        rendition = modify_line_rendition(rendition);
        rendition->line->color = color;
        rendition->line->pixel_weight = weight;
        rendition->line->serial = next_rendition_serial(display);
    }

    void face(uint32_t color, int32_t pattern = 0)
    {
        rendition = modify_face_rendition(rendition);
        rendition->face->front_color = color;
        rendition->face->pattern = pattern;
        rendition->face->serial = next_rendition_serial(display);
    }

    void clip(int32_t left, int32_t right, int32_t bottom, int32_t top)
    {
        rendition = modify_transform_rendition(rendition);
        rendition->transform->pixel_rectangle[0] = left;
        rendition->transform->pixel_rectangle[1] = right;
        rendition->transform->pixel_rectangle[2] = bottom;
        rendition->transform->pixel_rectangle[3] = top;
        rendition->transform->serial = next_rendition_serial(display);
    }

    void edge(uint32_t color, int32_t weight = 1)
    {
        rendition = modify_edge_rendition(rendition);
        rendition->edge->color = color;
        rendition->edge->pixel_weight = weight;
        rendition->edge->serial = next_rendition_serial(display);
    }

    /* After begin(): the window's pixel extents cover the whole image, so
     * that GL's 3D viewport does (the camera's field of 2 x 2 about the
     * origin fills it). */
    void view_whole()
    {
        rendition = modify_extent_rendition(rendition);
        rendition->extent->pixel_extents[0] = 0;
        rendition->extent->pixel_extents[1] = width - 1;
        rendition->extent->pixel_extents[2] = 0;
        rendition->extent->pixel_extents[3] = height - 1;
        rendition->extent->serial = next_rendition_serial(display);
    }

    /* After begin(): the whole picture white, from edge to edge (the first
     * update drew the window's frame), GL's state left as it was. */
    static void clear_white()
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
    }
};

/* A reset system on the headless backend, reset again at the end. */
class OpenGLHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(restart()); }

    void TearDown() override { TC_Reset_System(); }

    /* Resets the system and selects the headless backend again. */
    static void restart()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
    }
};

class OpenGLImageTest : public OpenGLHeadlessTest {
protected:
    void TearDown() override
    {
        for (image_display &d : displays_)
            if (d.rendition)
                free_net_rendition(d.rendition);
        displays_.clear();
        OpenGLHeadlessTest::TearDown();
    }

    /* A started display drawing into a width x height RGBA image; `options`
     * are further driver options, `format` the image's format text (pixel()
     * reads RGBA images). Fails the test when it cannot start. */
    image_display &open(int32_t width = 128, int32_t height = 128, const std::string &options = "",
                        const char *format = "rgba")
    {
        image_display d;
        d.width = width;
        d.height = height;
        d.segment = "?driver/opengl/image" + std::to_string(displays_.size());
        std::vector<uint8_t> white(static_cast<size_t>(width) * height * 4, 255);
        TC_Open_Segment("/opengl test images");
        d.image_key = TC_KInsert_Image(0.0, 0.0, 0.0, format, width, height, white.data());
        TC_Close_Segment();
        TC_Open_Segment(d.segment.c_str());
        char text[160];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no update interrupts%s%s",
                      static_cast<int>(d.image_key), options.empty() ? "" : ", ", options.c_str());
        TC_Set_Driver_Options(text);
        TC_Set_Color("window=white");
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(d.segment.c_str());
        TC_Update_Display();
        EXPECT_NE(driver, nullptr);
        d.display = driver ? driver->display : nullptr;
        EXPECT_NE(d.display, nullptr);
        d.gl = d.display ? opengl_data(d.display) : nullptr;
        EXPECT_NE(d.gl, nullptr);
        d.image = reinterpret_cast<tt_image *>(find_object_by_key_of_type(d.image_key, TYPE_IMAGE, TYPE_IMAGE));
        displays_.push_back(d);
        return displays_.back();
    }

    std::deque<image_display> displays_;  // references stay valid as displays are added
};

} // namespace gltest
