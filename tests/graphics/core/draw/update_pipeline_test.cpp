// The whole drawing pipeline on the recording driver: an update request
// runs the standard update, the segment walk with its passes, the geometry
// dispatch and the 3D polygon down to device-coordinate primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "tolvar.h"
#include "update/display.h"

namespace {

class UpdatePipelineTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    /* A direct-colour device of 200 by 100 square pixels (20 by 10 cm) with
     * a depth buffer; the points of the last device face go to `face`. */
    static void device_of_200_by_100(recording_driver &rec, std::vector<tt_dc_point> *face)
    {
        rec.intercept<driver_action_types::get_device_info_action>(&tt_driver_actions::get_device_info,
                                                                   [](tt_display *display) {
                                                                       display->device.color_mode = 1;
                                                                       display->device.pixels[0] = 200;
                                                                       display->device.pixels[1] = 100;
                                                                       display->device.physical_size[0] = 20.0f;
                                                                       display->device.physical_size[1] = 10.0f;
                                                                       display->device.z_depth_bits = 24;
                                                                   });
        rec.intercept<driver_action_types::draw_dc_face_action>(
            &tt_driver_actions::draw_dc_face,
            [face](tt_net_rendition *, int32_t count, const tt_dc_point *points) {
                face->assign(points, points + count);
            });
    }
};

TEST_F(UpdatePipelineTest, APolygonInTheSceneReachesTheDeviceThroughTheWholePipeline)
{
    recording_driver rec(nullptr, recording_slots::device);
    std::vector<tt_dc_point> face;
    device_of_200_by_100(rec, &face);
    TC_Open_Segment("/screen");
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    ASSERT_NE(rec.set_on("/screen"), nullptr);
    TC_Update_Display();

    // The picture: opened, the window's background, the polygon, closed.
    std::vector<std::string> order;
    for (const std::string &name : rec.call_names())
        if (name == "init_picture" || name == "fill_window_rectangle" || name == "draw_dc_face" ||
            name == "finish_picture")
            order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"init_picture", "fill_window_rectangle", "draw_dc_face",
                                               "finish_picture"}));

    // The square, closed, in the middle of the 200 x 100 window, as wide as
    // high in pixels: with square pixels one unit is as long on both axes,
    // also after the window's frame narrowed it.
    ASSERT_EQ(face.size(), 5u);
    float x0 = face[0].x, x1 = x0, y0 = face[0].y, y1 = y0;
    for (const tt_dc_point &p : face) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    EXPECT_EQ(face.front().x, face.back().x);
    EXPECT_EQ(face.front().y, face.back().y);
    EXPECT_NEAR((x0 + x1) / 2, 99.5f, 1.0f);
    EXPECT_NEAR((y0 + y1) / 2, 49.5f, 1.0f);
    EXPECT_NEAR(x1 - x0, y1 - y0, 1.0f);
    // Half the height of the framed window (96 pixels), the shorter side.
    EXPECT_NEAR(y1 - y0, 48.0f, 1.5f);
}

TEST_F(UpdatePipelineTest, AnOrbitedPerspectiveViewReachesTheDeviceInsideTheWindow)
{
    recording_driver rec(nullptr, recording_slots::device);
    std::vector<tt_dc_point> face;
    device_of_200_by_100(rec, &face);
    TC_Open_Segment("/screen");
    TC_Orbit_Camera(30, 20);
    TC_Set_Camera_Projection("perspective");
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    ASSERT_NE(rec.set_on("/screen"), nullptr);
    TC_Update_Display();

    // Seen from the side in perspective the square is a quadrilateral that
    // is no longer a rectangle with sides along the axes, inside the window.
    ASSERT_EQ(face.size(), 5u);
    for (const tt_dc_point &p : face) {
        EXPECT_GE(p.x, 2.0f);
        EXPECT_LE(p.x, 197.0f);
        EXPECT_GE(p.y, 2.0f);
        EXPECT_LE(p.y, 97.0f);
    }
    const bool axis_aligned = face[0].y == face[1].y && face[1].x == face[2].x && face[2].y == face[3].y;
    EXPECT_FALSE(axis_aligned);
}

} // namespace
