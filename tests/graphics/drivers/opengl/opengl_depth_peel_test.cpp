// Depth peeling in the OpenGL driver: three overlapping half-transparent
// quads peeled in layers and laid over white from the farthest, the
// two-pass fallback of one layer, the limit of 16 layers, the minimum area
// through the occlusion query, a subwindow peeled with the offset program,
// the actions the capability probe installs, and the GL objects left after
// a display that saved regions and peeled has stopped.
#include "opengl_picture_support.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "database/driver_configs.h"
#include "draw/hidden_surface_passes.h"
#include "gl_call_recorder.h"
#include "platform/gl/gl.h"
#include "update/display.h"
#include "update/window_drawing.h"

namespace gltest {
namespace {

struct rgb {
    int r, g, b;
};

class OpenGLDepthPeelTest : public OpenGLHeadlessTest {
protected:
    void TearDown() override
    {
        platform::gl::set_test_hidden_extensions({});
        OpenGLHeadlessTest::TearDown();
    }

    /* A display drawing into a size x size image: three quads of opacity
     * 0.5, red nearest, then green, then blue, overlapping in the middle
     * of their window, under the given transparency options. `window`:
     * the quads' window (left, right, bottom, top in the parent's -1..1),
     * or none for the whole picture. */
    void draw(const std::string &transparency, const double *window = nullptr, int32_t size = 128)
    {
        size_ = size;
        TC_Key key = -1;
        image_ = white_image_target(size, &key);
        segment_ = "?driver/opengl/peel";
        open_image_target_window(segment_, key);
        TC_Set_Color("window=white");
        TC_Set_Visibility("edges=off, lines=off, markers=off");
        TC_Set_Rendering_Options(("hidden surface removal algorithm=hardware z buffer, transparency=(style=blending, "
                                  "hidden surface removal algorithm=depth peeling, " +
                                  transparency + ")")
                                     .c_str());
        TC_Open_Segment("quads");
        if (window) {
            TC_Set_Window(window[0], window[1], window[2], window[3]);
            TC_Set_Window_Frame("off");
            TC_Set_Color("window=white");
        }
        TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
        // The default camera looks from (0, 0, -5): smaller z is nearer.
        quad("red", -0.8, -0.5);
        quad("green", -0.5, 0.0);
        quad("blue", -0.2, 0.5);
        TC_Close_Segment();
        TC_Close_Segment();
        ASSERT_NO_FATAL_FAILURE(start_display(segment_.c_str(), display_, gl_));
    }

    /* A unit square from (low, low) at depth z. */
    static void quad(const char *colour, double low, double z)
    {
        TC_Open_Segment(colour);
        TC_Set_Color((std::string("faces=(diffuse=") + colour + ", transmission=gray)").c_str());
        const float high = static_cast<float>(low + 1.0), lo = static_cast<float>(low), depth = static_cast<float>(z);
        const float points[] = {lo, lo, depth, high, lo, depth, high, high, depth, lo, high, depth};
        TC_Insert_Polygon(4, points);
        TC_Close_Segment();
    }

    rgb pixel(int32_t x, int32_t y) const
    {
        const uint8_t *p = image_->rows[size_ - 1 - y] + 4 * x;
        return {p[0], p[1], p[2]};
    }

    void save_png(const std::string &name) const { save_image_png(image_, size_, size_, name); }

    static void expect_near(rgb got, double r, double g, double b)
    {
        EXPECT_NEAR(got.r, r * 255.0, 2.0) << "red";
        EXPECT_NEAR(got.g, g * 255.0, 2.0) << "green";
        EXPECT_NEAR(got.b, b * 255.0, 2.0) << "blue";
    }

    int32_t size_ = 0;
    tt_image *image_ = nullptr;
    std::string segment_;
    tt_display *display_ = nullptr;
    tt_opengl_data *gl_ = nullptr;
};

/* The three quads blended back to front over white: blue, then green,
 * then red, each at opacity 0.5. */
void expect_sorted_blend(const rgb &got)
{
    // white -> blue (0.5, 0.5, 1) -> green (0.25, 0.75, 0.5) -> red (0.625, 0.375, 0.25)
    EXPECT_NEAR(got.r, 0.625 * 255.0, 2.0);
    EXPECT_NEAR(got.g, 0.375 * 255.0, 2.0);
    EXPECT_NEAR(got.b, 0.25 * 255.0, 2.0);
}

TEST_F(OpenGLDepthPeelTest, FourLayersGiveTheSortedBlendWhereAllThreeOverlap)
{
    draw("depth peeling options=(layers=4)");
    save_png("opengl_depth_peel_4");
    EXPECT_EQ(display_->own_actions.draw_peeled_transparency, &opengl_depth_peel);
    EXPECT_EQ(gl_->peeled_layers, 4);
    expect_sorted_blend(pixel(64, 64));
    // Red alone over white, blue alone, red over green.
    expect_near(pixel(20, 20), 1.0, 0.5, 0.5);
    expect_near(pixel(108, 108), 0.5, 0.5, 1.0);
    expect_near(pixel(40, 40), 0.75, 0.5, 0.25);
    expect_near(pixel(5, 120), 1.0, 1.0, 1.0);
}

TEST_F(OpenGLDepthPeelTest, LayerCountsAndMinimumAreas)
{
    struct Case {
        const char *options;
        int32_t layers;   // layers drawn, 0 for the two-pass fallback
        bool sorted;      // the middle is the sorted blend of all three
    };
    // The three overlap in 0.4 x 0.4 of the 2 x 2 window: 25.6 pixels
    // square, about 650 samples, below 5 per cent of 128 x 128 (819).
    const Case cases[] = {
        {"depth peeling options=(layers=1)", 0, false},
        {"depth peeling options=(layers=2)", 2, false},
        {"depth peeling options=(layers=20)", 16, true},
        {"depth peeling options=(layers=20, minimum area=100 pixels)", 4, true},  // the fourth layer is empty
        {"depth peeling options=(layers=20, minimum area=700 pixels)", 3, true},  // the third has about 650
        {"depth peeling options=(layers=20, minimum area=5%)", 3, true},
        {"depth peeling options=(layers=20, minimum area=3%)", 4, true},          // 491 samples
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        TC_Reset_System();
        draw(c.options);
        EXPECT_EQ(gl_->peeled_layers, c.layers);
        if (c.sorted)
            expect_sorted_blend(pixel(64, 64));
        if (c.layers == 0) {
            // The nearest surface alone, blended over white.
            expect_near(pixel(64, 64), 1.0, 0.5, 0.5);
            save_png("opengl_depth_peel_fallback");
        }
        if (c.layers == 2)  // the two nearest: red over green over white
            expect_near(pixel(64, 64), 0.75, 0.5, 0.25);
    }
}

TEST_F(OpenGLDepthPeelTest, ASubwindowPeelsWithTheOffsetProgramToTheSameColours)
{
    // Pixels 32..127 of the 128-pixel picture, each way.
    const double window[4] = {-0.5, 1.0, -0.5, 1.0};
    draw("depth peeling options=(layers=4)", window);
    save_png("opengl_depth_peel_subwindow");
    EXPECT_EQ(gl_->peeled_layers, 4);
    expect_sorted_blend(pixel(80, 80));
    expect_near(pixel(44, 44), 1.0, 0.5, 0.5);
    expect_near(pixel(115, 115), 0.5, 0.5, 1.0);
    expect_near(pixel(10, 10), 1.0, 1.0, 1.0);
}

TEST_F(OpenGLDepthPeelTest, TheProbeInstallsQueriesAndPeelingOnlyWhenTheCardHasThem)
{
    struct Case {
        std::vector<std::string> hidden;
        bool queries, peeling;
    };
    const Case cases[] = {
        {{}, true, true},
        {{"GL_ARB_occlusion_query", "GL_NV_occlusion_query"}, false, true},
        {{"GL_ARB_fragment_program_shadow"}, true, false},
        {{"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}, true, false},
        {{"GL_ARB_shadow"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hidden.empty() ? "nothing hidden" : c.hidden.front());
        TC_Reset_System();
        platform::gl::set_test_hidden_extensions(c.hidden);
        draw("depth peeling options=(layers=4)");
        const tt_driver_actions &own = display_->own_actions;
        const tt_driver_actions &standard = standard_driver_actions();
        if (c.queries) {
            EXPECT_TRUE(opengl_occlusion_queries_are_arb(own));
        } else {
            EXPECT_EQ(own.begin_occlusion_query, standard.begin_occlusion_query);
            EXPECT_EQ(own.end_occlusion_query, standard.end_occlusion_query);
            EXPECT_EQ(own.get_occlusion_query_result, standard.get_occlusion_query_result);
        }
        if (c.peeling) {
            EXPECT_EQ(own.draw_peeled_transparency, &opengl_depth_peel);
            EXPECT_EQ(gl_->peeled_layers, 4);
            expect_sorted_blend(pixel(64, 64));
        } else {
            EXPECT_EQ(own.draw_peeled_transparency, standard.draw_peeled_transparency);
            EXPECT_EQ(own.draw_peeled_transparency, &default_draw_peeled_transparency);
            // The transparent quads are drawn all the same.
            expect_near(pixel(20, 20), 1.0, 0.5, 0.5);
            expect_near(pixel(108, 108), 0.5, 0.5, 1.0);
        }
        // The region actions are there whatever the card offers.
        EXPECT_EQ(own.create_window_image, &create_frame_buffer_regions);
        EXPECT_EQ(own.free_window_image, &free_frame_buffer_regions);
    }
}

TEST_F(OpenGLDepthPeelTest, AStoppedDisplayLeavesNoTextureProgramOrShader)
{
    const int textures_before = glrec::live_textures();
    // A second display keeps a context of the share group alive.
    std::vector<uint8_t> white(32 * 32 * 4, 255);
    TC_Open_Segment("/keeper images");
    const TC_Key key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", 32, 32, white.data());
    TC_Close_Segment();
    TC_Open_Segment("?driver/opengl/keeper");
    char text[120];
    std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576", static_cast<int>(key));
    TC_Set_Driver_Options(text);
    TC_Close_Segment();
    tt_driver *keeper = find_started_driver("?driver/opengl/keeper");

    draw("depth peeling options=(layers=4)");
    ASSERT_NE(keeper, nullptr);
    ASSERT_EQ(gl_->peeled_layers, 4);
    const int textures_with_keeper = glrec::live_textures();

    // Regions of methods 2 and 6 (the latter on a memory row).
    display_->own_actions.start_update(display_);
    tt_net_rendition *r = new_display_rendition(display_);
    const tt_pixel_rectangle area = {10, 40, 10, 40};
    tt_window_image *colour = nullptr, *depth = nullptr;
    display_->own_actions.create_window_image(r, &area, &colour, &depth);
    ASSERT_NE(colour, nullptr);
    display_->own_actions.save_window_image(r, &area, colour, depth);
    const GLuint kept_colour = gl_->region_colour_texture, kept_depth = gl_->region_depth_texture;
    const GLuint program = gl_->depth_write_program, shader = gl_->depth_write_shader;
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(glIsTexture(kept_colour));
    display_->own_actions.free_window_image(r, colour, depth);
    const int32_t preferred = gl_->region_save_method;
    gl_->region_save_method = OPENGL_REGION_SAVE_DRAW_PIXELS;
    tt_driver_config *row = gl_->config;
    TC_Define_Driver_Config("opengl", "Region Memory Card", "*", "config=(ALLOW_DRAWPIXEL_RESTORE)");
    gl_->config = find_driver_config("Region Memory Card", "1");
    display_->own_actions.create_window_image(r, &area, &colour, &depth);
    ASSERT_NE(colour, nullptr);
    display_->own_actions.save_window_image(r, &area, colour, depth);
    display_->own_actions.free_window_image(r, colour, depth);
    free_driver_config(gl_->config);
    gl_->config = row;
    gl_->region_save_method = preferred;
    free_net_rendition(r);
    display_->own_actions.finish_update(display_);
    EXPECT_EQ(glrec::live_textures(), textures_with_keeper + 2);  // the kept colour and depth textures

    TC_Delete_Segment(segment_.c_str());
    TC_Update_Display();
    // The keeper's context is current for its update: the stopped
    // display's objects are gone from the share group.
    keeper->display->own_actions.start_update(keeper->display);
    EXPECT_FALSE(glIsTexture(kept_colour));
    EXPECT_FALSE(glIsTexture(kept_depth));
    using is_fn = GLboolean (*)(GLuint);
    auto is_program = reinterpret_cast<is_fn>(dlsym(RTLD_DEFAULT, "glIsProgram"));
    auto is_shader = reinterpret_cast<is_fn>(dlsym(RTLD_DEFAULT, "glIsShader"));
    ASSERT_NE(is_program, nullptr);
    EXPECT_FALSE(is_program(program));
    EXPECT_FALSE(is_shader(shader));
    keeper->display->own_actions.finish_update(keeper->display);
    TC_Delete_Segment("?driver/opengl/keeper");
    TC_Update_Display();
    EXPECT_EQ(glrec::live_textures(), textures_before);
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

/* Counts the calls of the region slots of one display. */
int g_region_creates = 0, g_region_saves = 0, g_region_restores = 0;
void counting_create(tt_net_rendition *r, const tt_pixel_rectangle *a, tt_window_image **c, tt_window_image **d)
{
    ++g_region_creates;
    create_frame_buffer_regions(r, a, c, d);
}
void counting_save(tt_net_rendition *r, const tt_pixel_rectangle *a, tt_window_image *c, tt_window_image *d)
{
    ++g_region_saves;
    save_frame_buffer_regions(r, a, c, d);
}
void counting_restore(tt_net_rendition *r, const tt_pixel_rectangle *a, tt_window_image *c, tt_window_image *d)
{
    ++g_region_restores;
    restore_frame_buffer_regions(r, a, c, d);
}

TEST_F(OpenGLDepthPeelTest, AWindowWithTransparentItemsDrawsTheSamePictureWithAndWithoutRegions)
{
    struct Case {
        const char *name;
        bool hide_all;
    };
    const double window[4] = {-0.5, 1.0, -0.5, 1.0};
    std::vector<std::vector<rgb>> pictures;
    for (const Case c : {Case{"regions", false}, Case{"no method", true}}) {
        SCOPED_TRACE(c.name);
        TC_Reset_System();
        if (c.hide_all) {
            platform::gl::set_test_hidden_extensions({"GL_ARB_shader_objects"});
            platform::gl::set_test_buffer_regions(false);
        }
        g_region_creates = g_region_saves = g_region_restores = 0;
        draw("style=blending, hidden surface removal algorithm=z-sort only", window);
        display_->own_actions.create_window_image = counting_create;
        display_->own_actions.save_window_image = counting_save;
        display_->own_actions.restore_window_image = counting_restore;
        EXPECT_EQ(display_->windows.saved_region_capable, c.hide_all ? 0 : 1);
        // A sprite in the window, drawn over the picture and moved.
        TC_Open_Segment((segment_ + "/quads/sprite").c_str());
        TC_Set_Heuristics("quick moves=spriting");
        TC_Set_Color("faces=black");
        const float marker[] = {0.6f, -0.9f, -0.9f, 0.9f, -0.9f, -0.9f, 0.9f, -0.6f, -0.9f, 0.6f, -0.6f, -0.9f};
        TC_Insert_Polygon(4, marker);
        TC_Close_Segment();
        TC_Update_Display();
        TC_Open_Segment((segment_ + "/quads/sprite").c_str());
        TC_Translate_Object(0.0, 1.4, 0.0);
        TC_Close_Segment();
        TC_Update_Display();
        TC_Open_Segment((segment_ + "/quads/sprite").c_str());
        TC_Translate_Object(-1.0, 0.0, 0.0);
        TC_Close_Segment();
        TC_Update_Display();
        if (c.hide_all) {
            EXPECT_EQ(g_region_creates + g_region_saves + g_region_restores, 0);
        }
        expect_sorted_blend(pixel(80, 80));
        std::vector<rgb> picture;
        for (int32_t y = 0; y < size_; y += 3)
            for (int32_t x = 0; x < size_; x += 3)
                picture.push_back(pixel(x, y));
        pictures.push_back(picture);
        platform::gl::set_test_buffer_regions(true);
    }
    ASSERT_EQ(pictures.size(), 2u);
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        ASSERT_NEAR(pictures[0][i].r, pictures[1][i].r, 2) << i;
        ASSERT_NEAR(pictures[0][i].g, pictures[1][i].g, 2) << i;
        ASSERT_NEAR(pictures[0][i].b, pictures[1][i].b, 2) << i;
    }
}

} // namespace
} // namespace gltest
