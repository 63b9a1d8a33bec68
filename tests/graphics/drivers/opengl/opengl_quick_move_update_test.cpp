// Whole updates (TC_Update_Display) of an OpenGL window whose only change
// is in a "quick moves" segment, the way a tool's rubber band moves over a
// large model: the model must not be drawn again, and the picture after
// the band moved must be the picture a fresh window draws of the same
// state (the old band erased, the model intact under the new one). An
// update that holds another change beside the band's step, and a second
// display (GDI, without quick moves) showing the same band, draw what they
// would draw without quick moves.
#include "opengl_image_fixture.h"
#include "gl_call_recorder.h"
#include "../msw/msw_window_picture.h"

#include <string>
#include <vector>

#include "database/instancing.h"
#include "platform/gl/gl.h"
#include "draw/statistics_overlay.h"

namespace gltest {
namespace {

constexpr int32_t kSize = 64;
constexpr char kDriver[] = "?driver/opengl/quick";

struct Layout {
    const char *name;
    const char *heuristics;  // the window's
    bool band_first;         // the band's segment before the model's (as the view lays them out)
};

const Layout kLayouts[] = {
    {"hsr_band_first", "hidden surfaces", true},
    {"hsr_band_last", "hidden surfaces", false},
    {"flat_band_first", "no hidden surfaces", true},
    {"flat_band_last", "no hidden surfaces", false},
};

class OpenGLQuickMoveUpdateTest : public OpenGLHeadlessTest {
protected:
    /* An image target (with own_window, the driver's own window) with a
     * white window and a -1..1 camera holding a "model" (a red square of
     * two triangles in a shell, under a light) and a "windowspace" with
     * quick moves, where band() puts the line. */
    void build(const Layout &layout, void (*prepare)() = nullptr, bool own_window = false)
    {
        int target = 0;
        if (!own_window) {
            TC_Key key = -1;
            image_ = white_image_target(kSize, &key);
            ASSERT_NE(image_, nullptr);
            target = static_cast<int>(key);
        }
        TC_Open_Segment(kDriver);
        char text[160];
        if (own_window)
            std::snprintf(text, sizeof text, "double-buffering, no border, no control area");
        else
            std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no control area",
                          target);
        TC_Set_Driver_Options(text);
        TC_Set_Window_Frame("off");
        TC_Set_Color("window=white, faces=red, lines=blue");
        TC_Set_Visibility("edges=off, markers=off");
        TC_Set_Heuristics(layout.heuristics);
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        if (layout.band_first)
            open_band();
        insert_square_model();
        if (!layout.band_first)
            open_band();
        if (prepare)
            prepare();
        TC_Close_Segment();
    }

    void open_band()
    {
        band_ = TC_KOpen_Segment("windowspace");
        TC_Set_Heuristics("quick moves, no hidden surfaces");
        TC_Set_Visibility("faces = off, lines = on");
        TC_Close_Segment();
    }

    /* The band from the lower left corner to (x, 0.9), as a tool moves it:
     * its segment emptied and the line put in again. */
    void band(float x)
    {
        TC_Open_Segment_By_Key(band_);
        TC_Open_Segment("line");
        TC_Flush_Contents(".", "everything");
        TC_Insert_Line(-0.9f, -0.9f, 0.0f, x, 0.9f, 0.0f);
        TC_Close_Segment();
        TC_Close_Segment();
    }

    /* Updates the display; answers how many shell triangles it drew. */
    int32_t update()
    {
        TC_Update_Display();
        return shell_triangles_drawn(kDriver);
    }

    std::vector<uint8_t> picture(const std::string &png) const { return target_pixels(image_, kSize, png); }
    uint32_t pixel(int32_t x, int32_t y) const { return target_pixel(image_, x, y); }

    TC_Key band_ = -1;
    tt_image *image_ = nullptr;
};

TEST_F(OpenGLQuickMoveUpdateTest, AMovedBandIsDrawnOverTheKeptPictureWithoutTheModel)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        TC_Reset_System();
        build(layout);
        ASSERT_GT(update(), 0) << "the first update draws the model";
        const uint32_t middle = pixel(32, 32);
        EXPECT_NE(middle, kWhite);
        // The window kept its picture as it was first drawn, its
        // quick-moves segment still empty: the first band, a person's first
        // drag step, finds it kept and makes no textures to keep it in.
        band(0.0f);
        glrec::start();
        EXPECT_EQ(update(), 0) << "the band drawn";
        glrec::stop();
        EXPECT_EQ(glrec::count("glTexImage2D"), 0) << "the first band made the textures of the kept picture";
        band(0.5f);
        EXPECT_EQ(update(), 0) << "the band moved";
        const std::vector<uint8_t> moved = picture(std::string("opengl_quick_move_moved_") + layout.name);
        EXPECT_EQ(pixel(32, 32), middle) << "the model's middle, off the band, is as it was";

        // The same state drawn by a fresh window.
        TC_Reset_System();
        build(layout);
        band(0.5f);
        ASSERT_GT(update(), 0);
        EXPECT_EQ(moved, picture(std::string("opengl_quick_move_fresh_") + layout.name));
    }
}

/* A long drag: the window keeps nothing per step of the band, however
 * many steps a reviewer's afternoon of markup draws. */
TEST_F(OpenGLQuickMoveUpdateTest, ABandsStepsLeaveNothingBehind)
{
    TC_Reset_System();
    build(kLayouts[0]);
    update();
    auto steps = [&](int count) {
        for (int k = 0; k < count; ++k) {
            band(-0.5f + float(k % 100) / 100.0f);
            update();
        }
    };
    long allocated = 0, before = 0, after = 0;
    steps(100);
    TC_Show_Memory_Usage(&allocated, &before);
    steps(2000);
    TC_Show_Memory_Usage(&allocated, &after);
    EXPECT_LT(after - before, 4000) << "memory in use grew by " << (after - before) << " bytes over 2,000 steps";
}

/* A change outside the quick-moves segment still draws the model again,
 * and the band stays where it was. */
TEST_F(OpenGLQuickMoveUpdateTest, AChangeToTheModelStillDrawsItAgain)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        TC_Reset_System();
        build(layout);
        band(0.0f);
        update();
        const uint32_t red = pixel(32, 40);
        TC_Open_Segment(kDriver);
        TC_Open_Segment("scene/model");
        TC_Set_Color("faces=green");
        TC_Close_Segment();
        TC_Close_Segment();
        EXPECT_GT(update(), 0);
        const std::vector<uint8_t> changed = picture(std::string("opengl_quick_move_recoloured_") + layout.name);
        EXPECT_NE(pixel(32, 40), red) << "the model is drawn in its new colour";

        TC_Reset_System();
        build(layout);
        TC_Open_Segment(kDriver);
        TC_Open_Segment("scene/model");
        TC_Set_Color("faces=green");
        TC_Close_Segment();
        TC_Close_Segment();
        band(0.0f);
        update();
        EXPECT_EQ(changed, picture(std::string("opengl_quick_move_recoloured_fresh_") + layout.name));
    }
}

/* The marker a snapping tool shows at the model point nearest the
 * pointer: a segment of the scene emptied, its quick-moves heuristic with
 * it, and, when shown, given the heuristic again and a small blue square
 * at (x, 0.9). */
void marker(float x, bool shown)
{
    TC_Open_Segment(kDriver);
    TC_Open_Segment("scene/marker");
    TC_Flush_Segment(".");
    if (shown) {
        TC_Set_Heuristics("quick moves");
        TC_Set_Color("faces=blue");
        const float points[] = {x - 0.1f, 0.8f, 0.0f, x + 0.1f, 0.8f, 0.0f, x + 0.1f, 1.0f, 0.0f, x - 0.1f, 1.0f, 0.0f};
        TC_Insert_Polygon(4, points);
    }
    TC_Close_Segment();
    TC_Close_Segment();
}

/* Each step of a band that snaps hides the marker (an update), shows it
 * at the new point (another) and moves the band there (a third). A step
 * that moves the band alone keeps the marker shown, and one that hides the
 * marker alone keeps the band: after each the picture is the one a fresh
 * window draws of the same state, with no band or marker left from an
 * earlier step. */
TEST_F(OpenGLQuickMoveUpdateTest, ABandWithASnapMarkerLeavesNoTrail)
{
    auto fresh = [this](const Layout &layout, bool shown, const std::string &png) {
        TC_Reset_System();
        build(layout);
        marker(0.6f, shown);
        band(0.8f);
        update();
        return picture(png);
    };
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> const with_marker = fresh(layout, true, std::string("opengl_quick_move_marker_fresh_") + layout.name);
        std::vector<uint8_t> const without = fresh(layout, false, std::string("opengl_quick_move_snapped_fresh_") + layout.name);
        ASSERT_NE(with_marker, without);

        TC_Reset_System();
        build(layout);
        marker(0.0f, false);
        ASSERT_GT(update(), 0);
        for (float x : {-0.6f, -0.2f, 0.2f, 0.6f}) {
            marker(0.0f, false);
            update();
            marker(x, true);
            update();
            band(x);
            update();
        }
        band(0.8f);
        update();
        EXPECT_EQ(picture(std::string("opengl_quick_move_marker_") + layout.name), with_marker)
            << "the band moved alone, the marker shown";
        marker(0.0f, false);
        update();
        EXPECT_EQ(picture(std::string("opengl_quick_move_snapped_") + layout.name), without)
            << "the marker hidden alone, the band shown";
    }
}

/* The scene beside the band: a subwindow over the lower right of the
 * window (white, its own -1..1 camera), green lines in it, and a part
 * with a line of its own, kept outside the display. */
void subwindow()
{
    TC_Open_Segment("scene/sub");
    TC_Set_Window(0.1, 0.9, -0.9, -0.1);
    TC_Set_Color("window=white, lines=green");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    TC_Close_Segment();
}

void subwindow_with_line()
{
    subwindow();
    TC_Open_Segment("scene/sub");
    TC_Insert_Line(-0.8f, 0.8f, 0.0f, 0.8f, 0.8f, 0.0f);
    TC_Close_Segment();
}

void subwindow_with_included_part()
{
    // Includes stand for their segment once per path, as instances.
    set_instancing_switch(true);
    TC_Open_Segment("/include/part");
    TC_Insert_Line(-0.8f, 0.8f, 0.0f, 0.8f, 0.8f, 0.0f);
    TC_Close_Segment();
    subwindow();
    TC_Open_Segment("scene/sub");
    TC_Include_Segment("/include/part");
    TC_Close_Segment();
}

void line_in_subwindow()
{
    TC_Open_Segment(kDriver);
    TC_Open_Segment("scene/sub");
    TC_Insert_Line(-0.8f, -0.8f, 0.0f, 0.8f, 0.0f, 0.0f);
    TC_Close_Segment();
    TC_Close_Segment();
}

void recolour_subwindow_lines()
{
    TC_Open_Segment(kDriver);
    TC_Open_Segment("scene/sub");
    TC_Set_Color("lines=black");
    TC_Close_Segment();
    TC_Close_Segment();
}

void line_in_included_part()
{
    TC_Open_Segment("/include/part");
    TC_Insert_Line(-0.8f, -0.8f, 0.0f, 0.8f, 0.0f, 0.0f);
    TC_Close_Segment();
}

void polyline_in_subwindow()
{
    const float points[] = {-0.8f, -0.8f, 0.0f, 0.0f, 0.2f, 0.0f, 0.8f, -0.8f, 0.0f};
    TC_Open_Segment(kDriver);
    TC_Open_Segment("scene/sub");
    TC_Insert_Polyline(3, points);
    TC_Close_Segment();
    TC_Close_Segment();
}

/* What an update holds beside a step of the band: `prepare` builds part
 * of the scene before the first picture, `change` changes it in the
 * update that moves the band. */
struct Beside {
    const char *name;
    void (*prepare)();
    void (*change)();
};

const Beside kBesides[] = {
    {"line_in_subwindow", subwindow, line_in_subwindow},
    {"recoloured_lines_in_subwindow", subwindow_with_line, recolour_subwindow_lines},
    {"line_through_instanced_include", subwindow_with_included_part, line_in_included_part},
    {"polyline_in_subwindow", subwindow, polyline_in_subwindow},
};

/* An update that moves the band and changes something else draws what it
 * would draw without the band (the whole window, the model with it) and
 * what a fresh window draws of the same state: the other change is not
 * left to the band's saved-picture step. Each change's marks leave its
 * subwindow with no more bits than the band's leave the band's segment. */
TEST_F(OpenGLQuickMoveUpdateTest, AChangeBesideABandStepIsDrawnAsAFreshWindowDrawsIt)
{
    for (const Beside &beside : kBesides) {
        for (const Layout &layout : kLayouts) {
            const std::string name = std::string(beside.name) + "_" + layout.name;
            SCOPED_TRACE(name);
            TC_Reset_System();
            build(layout, beside.prepare);
            band(0.0f);
            ASSERT_GT(update(), 0);
            beside.change();
            band(0.5f);
            EXPECT_GT(update(), 0) << "the window is drawn whole, as it would be without the band";
            const std::vector<uint8_t> stepped = picture("opengl_quick_move_beside_" + name);

            TC_Reset_System();
            build(layout, beside.prepare);
            beside.change();
            band(0.5f);
            ASSERT_GT(update(), 0);
            EXPECT_EQ(stepped, picture("opengl_quick_move_beside_fresh_" + name));
        }
    }
}

/* Two displays show one scene with a band: an OpenGL window that draws
 * the band over its saved picture, and a GDI window, whose device offers
 * no quick moves and draws the band with the scene. */
class SharedQuickMoveSegmentTest : public OpenGLQuickMoveUpdateTest {
protected:
    static constexpr char kPlain[] = "?driver/msw/plain";

    void build_shared()
    {
        platform::gdi::set_display_mode(platform::gdi::DisplayMode::TrueColor);
        TC_Open_Segment("/shared");
        insert_square_model("model");
        open_band();
        TC_Close_Segment();

        TC_Key key = -1;
        image_ = white_image_target(kSize, &key);
        ASSERT_NE(image_, nullptr);
        open_image_target_window(kDriver, key);
        look();
        TC_Close_Segment();

        open_picture_window(kPlain);
        look();
        TC_Close_Segment();
    }

    /* The colours, visibility and camera of each display, and the scene. */
    static void look()
    {
        TC_Set_Color("window=white, faces=red, lines=blue");
        TC_Set_Visibility("edges=off, markers=off");
        TC_Set_Heuristics("no hidden surfaces");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Include_Segment("/shared");
    }

    /* The band from the lower left corner to (x, 0.9). */
    void shared_band(float x)
    {
        TC_Open_Segment("/shared/windowspace/line");
        TC_Flush_Contents(".", "everything");
        TC_Insert_Line(-0.9f, -0.9f, 0.0f, x, 0.9f, 0.0f);
        TC_Close_Segment();
    }

    static ::picture plain_picture(const std::string &png)
    {
        tt_driver *driver = find_started_driver(kPlain);
        tt_msw_data *msw = driver && driver->display ? msw_data(driver->display) : nullptr;
        if (!msw)
            return ::picture{};
        const ::picture p = read_window(msw->window);
        save_png(p, png + ".png");
        return p;
    }
};

/* The band's marks reach both displays stripped of what a scene change
 * carries; the display that draws the band with the scene still draws
 * the picture a fresh window of the same state draws, and so does the one
 * that draws it over its saved picture. */
TEST_F(SharedQuickMoveSegmentTest, ADisplayWithoutQuickMovesDrawsTheSharedBandWithTheScene)
{
    build_shared();
    shared_band(0.0f);
    ASSERT_GT(update(), 0);
    shared_band(0.5f);
    update();
    const std::vector<uint8_t> quick = picture("opengl_quick_move_shared_quick");
    const ::picture plain = plain_picture("opengl_quick_move_shared_plain");
    ASSERT_GT(plain.width, 0);

    TC_Reset_System();
    build_shared();
    shared_band(0.5f);
    ASSERT_GT(update(), 0);
    EXPECT_EQ(quick, picture("opengl_quick_move_shared_quick_fresh"));
    const ::picture fresh = plain_picture("opengl_quick_move_shared_plain_fresh");
    ASSERT_EQ(fresh.pixels.size(), plain.pixels.size());
    int32_t differing = 0;
    for (size_t i = 0; i < fresh.pixels.size(); ++i)
        differing += fresh.pixels[i] != plain.pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0) << "pixels of the GDI window unlike a fresh window's";
}

/* The driver's own window on a renderer whose buffers swap by exchange:
 * after a swap the back buffer holds the picture shown before, not the
 * one just shown. The band's steps drawn with quick moves must still
 * show, after every swap, the picture a fresh window draws of the same
 * state: no trail of earlier steps, nothing of what a swap left behind.
 * (A program's window on a software renderer is drawn through a section
 * and never swaps.) */
class QuickMovesOnAnExchangingWindowTest : public OpenGLQuickMoveUpdateTest {
protected:
    void SetUp() override
    {
        OpenGLQuickMoveUpdateTest::SetUp();
        platform::gl::set_test_swap_exchange(true);
    }
    void TearDown() override
    {
        TC_Reset_System();
        platform::gl::set_test_swap_exchange(false);
        OpenGLQuickMoveUpdateTest::TearDown();
    }

    /* What the display's own window shows (its front image after the last
     * swap), RGBA top row first, written as `png`; alpha left out. */
    static std::vector<uint8_t> shown(const std::string &png)
    {
        std::vector<uint8_t> rgba;
        int32_t width = 0, height = 0;
        tt_driver *driver = find_started_driver(kDriver);
        tt_opengl_data *gl = driver ? opengl_data(driver->display) : nullptr;
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return rgba;
        EXPECT_EQ(platform::gl::read_front_image(platform::gl::window_drawable(gl->window), rgba, width, height),
                  platform::Status::Ok);
        platform::image::Image image;
        image.width = static_cast<uint32_t>(width);
        image.height = static_cast<uint32_t>(height);
        image.rgba = rgba;
        EXPECT_EQ(platform::image::save_file(image, platform::image::Format::Png, png + ".png"),
                  platform::Status::Ok);
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        return rgba;
    }

    /* How many pixels show magenta: what the first swap left undefined. */
    static int magenta(const std::vector<uint8_t> &rgba)
    {
        int count = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            count += rgba[i] > 200 && rgba[i + 1] < 60 && rgba[i + 2] > 200 ? 1 : 0;
        return count;
    }
};

TEST_F(QuickMovesOnAnExchangingWindowTest, ABandsStepsShowWhatAFreshWindowShows)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // What a fresh window of each state shows.
        std::vector<std::vector<uint8_t>> fresh;
        const float steps[] = {-0.6f, -0.2f, 0.2f, 0.6f, 0.0f};
        for (float x : steps) {
            TC_Reset_System();
            build(layout, nullptr, true);
            band(x);
            ASSERT_GT(update(), 0);
            fresh.push_back(shown(std::string("opengl_quick_move_exchange_fresh_") + layout.name));
            ASSERT_FALSE(fresh.back().empty());
        }

        TC_Reset_System();
        build(layout, nullptr, true);
        ASSERT_GT(update(), 0) << "the first update draws the model";
        tt_driver *driver = find_started_driver(kDriver);
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->display, nullptr);
        EXPECT_EQ(driver->display->device.double_buffering, 2) << "the window swaps by exchange";
        for (size_t k = 0; k < std::size(steps); ++k) {
            band(steps[k]);
            update();
            const std::vector<uint8_t> now =
                shown(std::string("opengl_quick_move_exchange_") + layout.name + "_" + std::to_string(k));
            EXPECT_EQ(magenta(now), 0) << "step " << k << ": what the first swap left shows";
            EXPECT_TRUE(now == fresh[k]) << "step " << k << ": the window shows another picture than a fresh one";
        }
    }
}

} // namespace
} // namespace gltest
