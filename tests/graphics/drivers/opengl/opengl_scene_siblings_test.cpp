// Pictures of whole scenes drawn by TC_Update_Display into an image: a
// red square in a "model" segment must show whatever its siblings hold
// (a quick-moves segment, a camera-relative light, a segment with a depth
// range and its own camera).
#include "opengl_image_fixture.h"

#include <cstring>
#include <functional>

namespace gltest {
namespace {

class OpenGLSceneSiblingsTest : public OpenGLImageTest {
protected:
    static constexpr int32_t kSize = 64;

    /* An image target "?driver/opengl/scene" with white window, red faces
     * and a -1..1 camera; `siblings` opens the segments that come before
     * "model", which holds a square covering the middle half. */
    void build(const char *heuristics, const std::function<void()> &siblings)
    {
        image_ = white_image_target(kSize, &key_);
        ASSERT_NE(image_, nullptr);
        open_image_target_window("?driver/opengl/scene", key_);
        TC_Set_Color("window=white, faces=red");
        TC_Set_Visibility("edges=off, lines=off, markers=off");
        TC_Set_Heuristics(heuristics);
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        siblings();
        TC_Open_Segment("model");
        const float square[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
        TC_Insert_Polygon(4, square);
        TC_Close_Segment();
        TC_Close_Segment();
    }

    /* 0xRRGGBB of pixel (x, y), row 0 at the top. */
    uint32_t pixel(int32_t x, int32_t y) const
    {
        const uint8_t *p = image_->rows[y] + 4 * x;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* How many pixels inside the square (a margin of 4 kept) are not the
     * window's white. */
    int32_t covered() const
    {
        int32_t n = 0;
        for (int32_t y = kSize / 4 + 4; y < 3 * kSize / 4 - 4; ++y)
            for (int32_t x = kSize / 4 + 4; x < 3 * kSize / 4 - 4; ++x)
                n += pixel(x, y) != kWhite ? 1 : 0;
        return n;
    }

    void save(const std::string &name) const
    {
        platform::image::Image img;
        img.width = kSize;
        img.height = kSize;
        for (int32_t row = 0; row < kSize; ++row)
            img.rgba.insert(img.rgba.end(), image_->rows[row], image_->rows[row] + 4 * kSize);
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    template <typename Case, size_t N>
    void run(const Case (&cases)[N])
    {
        for (const char *heuristics : {"hidden surfaces", "no hidden surfaces"}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + " / " + heuristics);
                TC_Reset_System();
                build(heuristics, c.siblings);
                tt_driver *driver = find_started_driver("?driver/opengl/scene");
                ASSERT_NE(driver, nullptr);
                TC_Update_Display();
                save(std::string("opengl_scene_sibling_") + c.name + (heuristics[0] == 'h' ? "_hsr" : "_flat"));
                EXPECT_EQ(covered(), kInside);
                EXPECT_EQ(pixel(2, 2), kWhite);
            }
        }
    }

    static constexpr int32_t kInside = (kSize / 2 - 8) * (kSize / 2 - 8);

    TC_Key key_ = -1;
    tt_image *image_ = nullptr;
};

struct SiblingCase {
    const char *name;
    std::function<void()> siblings;
};

/* Segments that only turn the flat view off: the scene goes through the
 * hidden-surface pass with the depth buffer, which must start cleared. */
const SiblingCase kDepthCases[] = {
    {"camera_relative_light",
     [] {
         TC_Open_Segment("lights");
         TC_Set_Visibility("lights=on");
         const TC_Key light = TC_KInsert_Distant_Light(1, 0, -1.5);
         TC_Edit_Geometry_Options(light, "camera relative");
         TC_Close_Segment();
     }},
    {"depth_range_with_camera",
     [] {
         TC_Open_Segment("staticgeometry");
         TC_Set_Handedness("left");
         TC_Set_Rendering_Options("depth range=(0,0.1)");
         TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
         TC_Close_Segment();
     }},
    {"empty_quick_moves",
     [] {
         TC_Open_Segment("construction");
         TC_Set_Heuristics("quick moves, no backplane culling, no hidden surfaces");
         TC_Close_Segment();
     }},
};

/* Segments drawn after the hidden-surface part of the scene, in a later
 * turn of the same window. */
const SiblingCase kLaterTurnCases[] = {
    {"quick_moves",
     [] {
         TC_Open_Segment("windowspace");
         TC_Set_Heuristics("quick moves, no hidden surfaces");
         TC_Set_Visibility("faces = off, lines = on");
         const float line[] = {-0.9f, -0.9f, 0.0f, -0.8f, -0.9f, 0.0f};
         TC_Insert_Polyline(2, line);
         TC_Close_Segment();
     }},
};

const SiblingCase kControlCases[] = {
    {"none", [] {}},
    {"plain", [] {
         TC_Open_Segment("plain");
         TC_Set_Color("lines=blue");
         TC_Close_Segment();
     }},
};

TEST_F(OpenGLSceneSiblingsTest, TheDepthBufferIsClearedBeforeTheHiddenSurfacePass)
{
    run(kDepthCases);
    run(kControlCases);
}

TEST_F(OpenGLSceneSiblingsTest, ASegmentDrawnInALaterTurnKeepsTheScene)
{
    run(kLaterTurnCases);
}

/* The driver instance a class driver makes while the update asks it
 * (request 2) is started in that same update, so a new display's first
 * update draws the scene (the display is not looked up before). */
TEST_F(OpenGLSceneSiblingsTest, TheFirstUpdateOfANewDisplayDrawsTheScene)
{
    for (const char *heuristics : {"hidden surfaces", "no hidden surfaces"}) {
        SCOPED_TRACE(heuristics);
        TC_Reset_System();
        build(heuristics, [] {});
        TC_Update_Display();  // the display is neither started nor looked up before
        save(std::string("opengl_scene_first_update_") + (heuristics[0] == 'h' ? "hsr" : "flat"));
        EXPECT_EQ(covered(), kInside);
        EXPECT_EQ(pixel(2, 2), kWhite);
        tt_driver *driver = find_started_driver("?driver/opengl/scene");
        ASSERT_NE(driver, nullptr);
        EXPECT_NE(driver->display, nullptr);
    }
}

} // namespace
} // namespace gltest
