// The OpenGL driver drawing into DIB sections: an image display whose
// pbuffer the card's row refuses (kind 3), a program window drawn by a
// software row through a section, image displays switched to another
// image, and the physical information of windows and images.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <array>
#include <cstring>
#include <string>

#include "database/driver_configs.h"
#include "geometry/image.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"

namespace gltest {
namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Handle;

// Drives the OpenGL driver into images and program windows, and makes DIB sections directly, then
// checks pixels, sizes and reference counts. A driver test inserts an image or creates a window,
// then starts a driver whose options carry that key or handle as the window id. The first update
// draws, and the test reads the driver's data and the target. Deleting the driver's segment and
// updating again stops the display, and that is when references and helper windows are checked.
// Windows made through the fixture are collected in one list and destroyed after the base class
// has torn down.
class OpenGLBitmapTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        // The base teardown comes before the windows are destroyed, so whatever it still does with
        // a display finds them existing.
        OpenGLImageTest::TearDown();
        // A handle in the list may be null or already destroyed, so each one is tested before it
        // is destroyed.
        for (Handle window : windows_)
            if (ui::is_window(window))
                ui::destroy_window(window);
        windows_.clear();
    }

    /* An image of `format` (its text) of width x height, white. */
    static TC_Key insert_image(const char *format, int32_t width, int32_t height)
    {
        // The buffer has four bytes a pixel whatever the format text says: 64 x 48 gives 12,288
        // bytes. The cast makes the product a size_t. White start bytes make an undrawn image
        // fail, since the two-colour check also expects zeros.
        std::vector<uint8_t> white(static_cast<size_t>(width) * height * 4, 255);
        TC_Open_Segment("/bitmap test images");
        const TC_Key key = TC_KInsert_Image(0.0, 0.0, 0.0, format, width, height, white.data());
        TC_Close_Segment();
        return key;
    }

    static tt_image *image_of(TC_Key key)
    {
        // The cast relies on the lookup being limited to the image type. Callers check the result
        // for null before using it.
        return reinterpret_cast<tt_image *>(find_object_by_key_of_type(key, TYPE_IMAGE, TYPE_IMAGE));
    }

    /* Starts "?driver/opengl/<name>" with `options` over the two-colour
     * scene and runs its first update. */
    tt_display *start(const std::string &name, const std::string &options)
    {
        // One string serves both for opening the segment and for finding the driver, so the two
        // cannot drift apart.
        const std::string path = "?driver/opengl/" + name;
        TC_Open_Segment(path.c_str());
        TC_Set_Driver_Options(options.c_str());
        two_colour_scene();
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(path.c_str());
        TC_Update_Display();
        // EXPECT is used because a gtest ASSERT needs a function returning void. A driver that was
        // not found comes back as a null display, and the caller's own ASSERT then ends the test.
        EXPECT_NE(driver, nullptr);
        return driver ? driver->display : nullptr;
    }

    /* Whether an RGB-ordered image holds the two-colour picture: rows above
     * the middle red, below it blue (the edge rows left out). */
    static void expect_two_colours(const tt_image *image, int32_t bytes, int32_t red_at, int32_t blue_at)
    {
        // With a height of 48 the middle is 24: rows 0 to 22 must be red, rows 25 to 47 blue, and
        // rows 23 and 24 are skipped because the edge falls there.
        const int32_t middle = image->height / 2;
        for (int32_t row = 0; row < image->height; ++row) {
            if (row == middle - 1 || row == middle)
                continue;
            // Every seventh column is sampled. At width 64 these are 0, 7 and so on up to 63, so
            // both side edges are included.
            for (int32_t column = 0; column < image->width; column += 7) {
                const uint8_t *p = image->rows[row] + static_cast<size_t>(column) * bytes;
                const bool upper = row < middle - 1;
                // A failed ASSERT leaves this helper at the first wrong pixel, but the calling
                // test goes on.
                ASSERT_EQ(p[red_at], upper ? 255 : 0) << "row " << row << " column " << column;
                ASSERT_EQ(p[blue_at], upper ? 0 : 255) << "row " << row << " column " << column;
            }
        }
    }

    /* A visible program window of `width` x `height` (outer) at (x, y). */
    Handle program_window(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        ui::WindowClass cls;
        cls.name = "OpenGL bitmap test window";
        cls.proc = ui::default_window_proc;
        // More than one test registers this class name in the same process, so a name that already
        // exists counts as success.
        const platform::Status registered = ui::register_class(cls);
        EXPECT_TRUE(registered == platform::Status::Ok || registered == platform::Status::AlreadyExists);
        ui::CreateParams params;
        params.class_name = cls.name;
        params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
        params.x = x;
        params.y = y;
        params.width = width;
        params.height = height;
        const Handle window = ui::create_window(params);
        // The handle is recorded before anyone has checked it. Teardown skips one that is not a
        // window.
        windows_.push_back(window);
        return window;
    }

    // Program windows owned by the fixture: program_window appends to the list and TearDown
    // empties it.
    std::vector<Handle> windows_;
};

TEST_F(OpenGLBitmapTest, APbufferTheRowRefusesFallsBackToADibSectionWithTheSamePicture)
{
    struct Case {
        const char *text;
        // `format` is written into the image after it is inserted from `text`. The offsets count
        // bytes inside one pixel, and an alpha_at of -1 means the pixel has no alpha byte.
        int32_t format, bytes, red_at, blue_at, alpha_at;
    };
    // The second and third rows share the text "rgba" and differ in the format code and in where
    // red and blue lie.
    const Case cases[] = {
        {"rgb", IMAGE_RGB, 3, 0, 2, -1},
        {"rgba", IMAGE_RGBA, 4, 0, 2, 3},
        {"rgba", IMAGE_BGRA, 4, 2, 0, 3},
        {"argb", IMAGE_ARGB, 4, 1, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        TC_Reset_System();
        // The configuration row has to exist before the driver starts, and it is defined again in
        // each round because the system has just been reset.
        TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_PBUFFER)");
        const TC_Key key = insert_image(c.text, 64, 48);
        tt_image *image = image_of(key);
        ASSERT_NE(image, nullptr);
        // Must come before the driver starts, as the first update already draws in this layout.
        // For the BGRA case this assignment is what swaps red and blue.
        image->format = c.format;
        // Read before the driver exists, so that the driver's own reference shows as exactly one
        // more.
        const int32_t references = image->geometry.header.reference_count;
        // The image's key is passed where a window handle would go. Border and control area are
        // off because the checks sample row 0 and column 0, where a frame would show.
        tt_display *display =
            start("section", "use window id = " + std::to_string(key) + ", debug = 1048576, no border, no control area");
        ASSERT_NE(display, nullptr);
        tt_opengl_data *gl = opengl_data(display);
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(gl->output_kind, OPENGL_BITMAP);
        EXPECT_EQ(gl->bitmap_rendering, 1);
        EXPECT_EQ(gl->caps.pbuffer, 0);
        EXPECT_EQ(gl->dib_width, 64);
        EXPECT_EQ(gl->dib_height, 48);
        EXPECT_NEAR(display->device.physical_size[0], 64 * 0.035277776f, 1e-4f);
        // The hidden helper window has the image's client size.
        const Handle window = gl->image_window;
        // The handle is kept in a local because it is tested again after the driver has stopped,
        // when the driver's data should no longer be read.
        ASSERT_TRUE(ui::is_window(window));
        EXPECT_EQ(ui::get_window_text(window), "ogl_image_hwnd");
        EXPECT_FALSE(ui::is_window_visible(window));
        platform::Rect client;
        ui::get_client_rect(window, client);
        EXPECT_EQ(client.width(), 64);
        EXPECT_EQ(client.height(), 48);
        expect_two_colours(image, c.bytes, c.red_at, c.blue_at);
        // Row 47 is the last row of the image. Its alpha began as 255, so this shows that drawing
        // left the pixel opaque.
        if (c.alpha_at >= 0) {
            EXPECT_EQ(image->rows[47][c.alpha_at], 255);
        }
        EXPECT_EQ(image->geometry.header.reference_count, references + 1);
        // Stopping gives everything back: the window, the image's reference.
        TC_Delete_Segment("?driver/opengl/section");
        // The image lives in a segment of its own, so it outlasts the driver and its count can
        // still be read after this update.
        TC_Update_Display();
        EXPECT_FALSE(ui::is_window(window));
        EXPECT_EQ(image->geometry.header.reference_count, references);
    }
}

TEST_F(OpenGLBitmapTest, AnImageDisplayMovesToTheImageItsOptionsNameNow)
{
    // Both image paths run the same steps: without the configuration row the display is
    // OPENGL_IMAGE, with it OPENGL_BITMAP.
    for (const bool section : {false, true}) {
        SCOPED_TRACE(section ? "kind 3" : "kind 4");
        TC_Reset_System();
        if (section)
            TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "config=(BAD_PBUFFER)");
        const TC_Key first_key = insert_image("rgba", 32, 24);
        // The second image differs from the first in width, height and bytes a pixel, so a size or
        // layout kept from the first one shows up.
        const TC_Key second_key = insert_image("rgb", 64, 48);
        tt_image *first = image_of(first_key);
        tt_image *second = image_of(second_key);
        ASSERT_TRUE(first && second);
        second->format = IMAGE_RGB;  // three bytes a pixel in rows made for four
        const int32_t first_references = first->geometry.header.reference_count;
        const int32_t second_references = second->geometry.header.reference_count;
        tt_display *display = start(
            "switched", "use window id = " + std::to_string(first_key) + ", debug = 1048576, no border, no control area");
        ASSERT_NE(display, nullptr);
        expect_two_colours(first, 4, 0, 2);
        TC_Open_Segment("?driver/opengl/switched");
        // The options of the running driver are changed without deleting its segment, so the
        // display pointer from the start is used on.
        TC_Set_Driver_Options(("use window id = " + std::to_string(second_key)).c_str());
        TC_Close_Segment();
        TC_Update_Display();
        tt_opengl_data *gl = opengl_data(display);
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(gl->output_kind, section ? OPENGL_BITMAP : OPENGL_IMAGE);
        EXPECT_EQ(gl->target_image, second);
        EXPECT_EQ(gl->image_width, 64);
        // The new size is kept in several places, the driver's data, the device and the display's
        // geometry, and they must agree.
        EXPECT_EQ(display->device.pixels[0], 64);
        EXPECT_EQ(display->device.pixels[1], 48);
        EXPECT_EQ(display->geometry.pixel_size[0], 64);
        EXPECT_EQ(display->geometry.pixel_size[1], 48);
        expect_two_colours(second, 3, 0, 2);
        // Moving to another target gives back the reference on the old image and takes one on the
        // new.
        EXPECT_EQ(first->geometry.header.reference_count, first_references);
        EXPECT_EQ(second->geometry.header.reference_count, second_references + 1);
        // A value naming no image keeps the target it has.
        gl->target_image_key = 0;
        // The option is written straight into the display and the actions are called by hand, in
        // the order start, picture, finish, so no option text is read in between.
        display->options.use_window_id = -12345;
        display->own_actions.start_update(display);
        display->own_actions.init_picture(display->root_rendition);
        display->own_actions.finish_update(display);
        EXPECT_EQ(gl->target_image, second);
        // The options naming the first image again between updates: the
        // next update's start takes the drawable to its size, and the
        // picture's start moves the reference to it.
        display->options.use_window_id = static_cast<int32_t>(first_key);
        display->own_actions.start_update(display);
        EXPECT_EQ(gl->image_width, 32);
        EXPECT_EQ(gl->image_height, 24);
        EXPECT_EQ(display->device.pixels[0], 32);
        int32_t width = 0, height = 0;
        // Asks GL for the size of the drawable itself, which shows a real resize and not just
        // updated numbers in the driver's data.
        platform::gl::drawable_size(gl->drawing_dc, width, height);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 24);
        display->own_actions.init_picture(display->root_rendition);
        display->own_actions.finish_update(display);
        EXPECT_EQ(gl->target_image, first);
        EXPECT_EQ(first->geometry.header.reference_count, first_references + 1);
        EXPECT_EQ(second->geometry.header.reference_count, second_references);
        // After the stop both counts must be back at their first values, although the target moved
        // twice.
        TC_Delete_Segment("?driver/opengl/switched");
        TC_Update_Display();
        EXPECT_EQ(first->geometry.header.reference_count, first_references);
        EXPECT_EQ(second->geometry.header.reference_count, second_references);
    }
}

TEST_F(OpenGLBitmapTest, ASoftwareRowDrawsAProgramWindowThroughASectionThatFollowsTheClientSize)
{
    TC_Define_Driver_Config("opengl", "llvmpipe*", "*", "software");
    // 320 x 240 is the outer size. The client area is smaller, so the expected sizes are read from
    // the window.
    const Handle window = program_window(40, 30, 320, 240);
    ASSERT_TRUE(ui::is_window(window));
    tt_display *display = start("software", "use window id = " + std::to_string(window) + ", double-buffering");
    ASSERT_NE(display, nullptr);
    tt_opengl_data *gl = opengl_data(display);
    ASSERT_NE(gl, nullptr);
    EXPECT_STREQ(gl->binding_type, "WGL_Software");
    EXPECT_EQ(gl->output_kind, OPENGL_APPLICATION_WINDOW);
    ASSERT_EQ(gl->bitmap_rendering, 1);
    // The options ask for double buffering. The driver's GL data says there is none while the
    // device still reports it, so both values are pinned down.
    EXPECT_EQ(gl->double_buffered, 0);
    EXPECT_EQ(display->device.double_buffering, 1);
    platform::Rect client;
    ui::get_client_rect(window, client);
    EXPECT_EQ(gl->dib_width, client.width());
    EXPECT_EQ(gl->dib_height, client.height());
    // The picture reached the window: red above the middle, blue below.
    auto colour_at = [&](int32_t x, int32_t y) {
        // Each read takes a DC and releases it again. Here y counts down from the top of the
        // client area.
        const Handle dc = gdi::get_dc(window);
        const platform::ColorRef c = gdi::get_pixel(dc, x, y);
        gdi::release_dc(window, dc);
        return c;
    };
    // A ColorRef holds blue, green and red from the high byte down, so 0x0000FF is red and
    // 0xFF0000 is blue.
    EXPECT_EQ(colour_at(client.width() / 2, client.height() / 4), 0x0000FFu);
    EXPECT_EQ(colour_at(client.width() / 2, client.height() * 3 / 4), 0xFF0000u);

    // A larger window: a new section of the new client size before drawing.
    ui::set_window_pos(window, 40, 30, 480, 360, ui::kPosNoZOrder | ui::kPosNoMove);
    TC_Open_Segment("?driver/opengl/software");
    // Gives the next update something to draw, in a colour that neither half of the old picture
    // has.
    TC_Set_Color("window=green");
    TC_Close_Segment();
    TC_Update_Display();
    // The same data pointer shows that the driver was not restarted and that the section was
    // replaced within it.
    ASSERT_EQ(opengl_data(display), gl);
    ui::get_client_rect(window, client);
    EXPECT_EQ(gl->dib_width, client.width());
    EXPECT_EQ(gl->dib_height, client.height());
    EXPECT_EQ(display->geometry.pixel_size[0], client.width());
    // This corner lies beyond the old 320 x 240 window, so a section of the old size would not
    // reach it.
    EXPECT_EQ(colour_at(client.width() - 2, client.height() - 2), 0x00FF00u);
    TC_Delete_Segment("?driver/opengl/software");
    TC_Update_Display();
    // The program's window must survive the driver, unlike the helper window of an image display.
    EXPECT_TRUE(ui::is_window(window));
}

TEST_F(OpenGLBitmapTest, ThePhysicalInformationMeasuresTheClientAreaOnTheScreen)
{
    const Handle window = program_window(100, 50, 300, 200);
    ASSERT_TRUE(ui::is_window(window));
    tt_display *display = start("measured", "use window id = " + std::to_string(window));
    ASSERT_NE(display, nullptr);
    tt_opengl_data *gl = opengl_data(display);
    ASSERT_NE(gl, nullptr);
    platform::Rect outer, client;
    ui::get_window_rect(window, outer);
    ui::get_client_rect(window, client);
    platform::Point origin{0, 0};
    // Client point (0, 0) in screen coordinates, less the outer corner, gives the frame's left and
    // top widths.
    ui::client_to_screen(window, origin);
    // The margins are ordered left, right, top, bottom. A client area starting at x 108 in a
    // window placed at 100 gives a left margin of 8.
    EXPECT_EQ(gl->frame_margins[0], origin.x - outer.left);
    EXPECT_EQ(gl->frame_margins[2], origin.y - outer.top);
    EXPECT_EQ(gl->frame_margins[0] + gl->frame_margins[1] + client.width(), outer.width());
    EXPECT_EQ(gl->frame_margins[2] + gl->frame_margins[3] + client.height(), outer.height());
    // The picture fills the client area, placed on the screen with y
    // counted upwards.
    const int32_t screen_top = ui::get_system_metric(ui::kMetricScreenHeight) - 1;
    EXPECT_EQ(display->geometry.pixel_size[0], client.width());
    EXPECT_EQ(display->geometry.pixel_size[1], client.height());
    EXPECT_EQ(display->geometry.pixel_origin[0], origin.x);
    // On a screen 1080 high the top is 1079. A client area 160 high that starts at y 80 ends at
    // row 239, so its origin is 1079 - 239 = 840.
    EXPECT_EQ(display->geometry.pixel_origin[1], screen_top - (origin.y + client.height() - 1));
    EXPECT_EQ(display->device.capabilities[0], 0);
    EXPECT_EQ(display->device.capabilities[1], 16777216);
    // The program's window: no frame of the driver's, no aspect lock, and
    // its moves are the program's.
    EXPECT_EQ(display->options.border, 0);
    EXPECT_NE(display->options.subscreen_stretching, 0);
    EXPECT_NE(display->options.subscreen_moving, 0);
    TC_Delete_Segment("?driver/opengl/measured");
    TC_Update_Display();

    // An image: its own pixels from 0.
    const TC_Key key = insert_image("rgba", 40, 30);
    tt_display *image_display =
        start("measured image", "use window id = " + std::to_string(key) + ", debug = 1048576, no border");
    ASSERT_NE(image_display, nullptr);
    EXPECT_EQ(image_display->geometry.pixel_origin[0], 0);
    EXPECT_EQ(image_display->geometry.pixel_origin[1], 0);
    EXPECT_EQ(image_display->geometry.pixel_size[0], 40);
    EXPECT_EQ(image_display->geometry.pixel_size[1], 30);
}

TEST(OpenGLDibSection, TheSectionFollowsTheMemoryDcsLayoutAndAnEightBitOneTakesThePalette)
{
    // A window's DC is no memory DC: no section.
    tt_dib_section section;
    const Handle screen = gdi::get_dc(platform::kNullHandle);
    EXPECT_FALSE(create_dib_section(screen, platform::kNullHandle, 4, 4, section));
    gdi::release_dc(platform::kNullHandle, screen);

    const Handle true_colour = gdi::create_memory_dc(platform::kNullHandle);
    ASSERT_TRUE(create_dib_section(true_colour, platform::kNullHandle, 5, 3, section));
    EXPECT_TRUE(section.bits_per_pixel == 24 || section.bits_per_pixel == 32);
    // Rows are padded to 32 bits. Five pixels at 24 bits are 120 bits, which take 4 words or 16
    // bytes; at 32 bits they take 20 bytes.
    EXPECT_EQ(section.stride, ((5 * section.bits_per_pixel + 31) / 32) * 4);
    EXPECT_NE(section.bits, nullptr);
    EXPECT_FALSE(create_dib_section(true_colour, platform::kNullHandle, 0, 3, section));
    gdi::delete_dc(true_colour);
    gdi::delete_object(section.section);

    // On the palette display the section has 8 bits and the palette's
    // colours: index 9 of the palette shows as its colour.
    gdi::set_display_mode(gdi::DisplayMode::Palette8);
    // The entries start zeroed and only number 9 gets a colour, so another index cannot pass for
    // it.
    std::vector<gdi::PaletteEntry> entries(256);
    entries[9] = gdi::PaletteEntry{36, 36, 0, 0};
    const Handle palette = gdi::create_palette(gdi::kPaletteVersion, entries.data(), entries.size());
    const Handle indexed = gdi::create_memory_dc(platform::kNullHandle);
    ASSERT_TRUE(create_dib_section(indexed, palette, 4, 2, section));
    EXPECT_EQ(section.bits_per_pixel, 8);
    // Four pixels of 8 bits fill one 32-bit word exactly, so there is no padding.
    EXPECT_EQ(section.stride, 4);
    const Handle previous = gdi::select_object(indexed, section.section);
    section.bits[0] = 9;  // the bottom row's first pixel
    const Handle into = gdi::create_memory_dc(platform::kNullHandle);
    tt_dib_section copy;
    // Back to true colour before the second section is made, so that the copy is not made on the
    // palette display and later tests do not inherit that mode.
    gdi::set_display_mode(gdi::DisplayMode::TrueColor);
    ASSERT_TRUE(create_dib_section(into, platform::kNullHandle, 4, 2, copy));
    const Handle previous_copy = gdi::select_object(into, copy.section);
    ASSERT_TRUE(gdi::bit_blt(into, 0, 0, 4, 2, indexed, 0, 0, gdi::kSrcCopy));
    // The section is stored bottom row first while GDI counts y downwards, so in a height of 2 the
    // bottom row is y 1. The value 36 is 0x24, in green and in red.
    EXPECT_EQ(gdi::get_pixel(into, 0, 1), 0x002424u) << "blue 0, green 36, red 36";
    // Both sections are selected out before they are deleted, because GDI does not delete a bitmap
    // that a DC still holds.
    gdi::select_object(into, previous_copy);
    gdi::select_object(indexed, previous);
    gdi::delete_object(copy.section);
    gdi::delete_object(section.section);
    gdi::delete_dc(into);
    gdi::delete_dc(indexed);
    gdi::delete_object(palette);
}

TEST_F(OpenGLBitmapTest, AReversedDepthRangeTestsForGreaterDepth)
{
    image_display &d = open(8, 8);
    ASSERT_NE(d.gl, nullptr);
    GLint function = 0;
    // The depth function is asked for between begin and finish, while the picture is open.
    d.begin();
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    d.finish();
    EXPECT_EQ(function, GL_LEQUAL);
    d.rendition = modify_transform_rendition(d.rendition);
    // Running the range from 1 to 0 gives nearer points the greater depth, so the comparison has
    // to turn round.
    d.rendition->transform->depth_range[0] = 1.0f;
    d.rendition->transform->depth_range[1] = 0.0f;
    // A new picture is begun so that the changed range is taken up; the first one had been set up
    // with the old range.
    d.begin();
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    d.finish();
    EXPECT_EQ(function, GL_GREATER);
    // The driver's remembered function must match GL's.
    EXPECT_EQ(d.gl->depth_function, static_cast<uint32_t>(GL_GREATER));
}

} // namespace
} // namespace gltest
