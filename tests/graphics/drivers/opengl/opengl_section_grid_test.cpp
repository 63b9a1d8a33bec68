// A section's grid lies on its own cutting plane: a grid and a square
// face inserted on the plane beside the section are kept (what lies on a
// cutting plane is on its kept side), so they are drawn and a click on
// them selects them, whichever way the plane faces and however the view
// looks at it; a face just beyond the plane is still cut away. Read back
// from an image target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "opengl_picture_support.h"

namespace {

using namespace gltest;

constexpr const char *kDisplay = "?driver/opengl/section";
constexpr int kSide = 160;

struct section_case {
    const char *name;
    float normal[3];  // the plane through the origin keeps what lies behind its normal
    float eye[3];     // where the perspective camera stands, looking at the origin
};

const section_case kCases[] = {
    {"slanted", {0.36f, 0.48f, 0.8f}, {2.0f, 3.0f, 4.0f}},
    {"slanted_turned", {-0.36f, -0.48f, -0.8f}, {2.0f, 3.0f, 4.0f}},
    {"seen_from_behind", {0.6f, 0.0f, 0.8f}, {-3.0f, 1.0f, -4.0f}},
    {"seen_from_behind_turned", {-0.6f, 0.0f, -0.8f}, {-3.0f, 1.0f, -4.0f}},
};

/* Two unit vectors across the plane of normal n. */
void plane_axes(const float n[3], float u[3], float v[3])
{
    const float r[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    u[0] = n[1] * r[2] - n[2] * r[1], u[1] = n[2] * r[0] - n[0] * r[2], u[2] = n[0] * r[1] - n[1] * r[0];
    const float lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int i = 0; i < 3; ++i)
        u[i] /= lu;
    v[0] = n[1] * u[2] - n[2] * u[1], v[1] = n[2] * u[0] - n[0] * u[2], v[2] = n[0] * u[1] - n[1] * u[0];
}

class OpenGLSectionGridTest : public OpenGLHeadlessTest, public ::testing::WithParamInterface<section_case> {
protected:
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        const section_case &c = GetParam();
        float u[3], v[3];
        plane_axes(c.normal, u, v);
        auto on_plane = [&](float a, float b, float *out) {
            for (int i = 0; i < 3; ++i)
                out[i] = a * u[i] + b * v[i];
        };
        image_ = open_picking_display(kDisplay, kSide);
        ASSERT_NE(image_, nullptr);
        const float target[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
        TC_Set_Camera(c.eye, target, up, "perspective", 2.5, 2.5);
        TC_Set_Color("window=white, lines=black, faces=red");
        TC_Set_Visibility("faces=on, edges=off, markers=off, lines=on");
        TC_Set_Selectability("lines=v, faces=v, edges=v");
        TC_Set_Heuristics("no backplane culling");
        TC_Open_Segment("section");
        TC_Insert_Cutting_Plane(c.normal[0], c.normal[1], c.normal[2], 0.0);
        // The grid's lines over the middle of the plane (a square of side
        // 1.6 about the origin), and a square face of side 1 inside it.
        TC_Open_Segment("grid lines");
        TC_Set_Visibility("faces=off, edges=on");
        TC_Set_Color("edges=black");
        float origin[3], first[3], second[3];
        on_plane(-0.8f, -0.8f, origin);
        on_plane(-0.4f, -0.8f, first);
        on_plane(-0.8f, -0.4f, second);
        grid_ = TC_KInsert_Grid("quadrilateral", origin, first, second, 4, 4);
        TC_Close_Segment();
        TC_Open_Segment("grid face");
        TC_Set_Color("faces=green");
        float corners[12];
        on_plane(-0.5f, -0.5f, corners);
        on_plane(0.5f, -0.5f, corners + 3);
        on_plane(0.5f, 0.5f, corners + 6);
        on_plane(-0.5f, 0.5f, corners + 9);
        square_ = TC_KInsert_Polygon(4, corners);
        TC_Close_Segment();
        // A face beside the section, a hair beyond the plane: cut away.
        TC_Open_Segment("beyond");
        TC_Set_Color("faces=blue");
        float beyond[12];
        for (int k = 0; k < 4; ++k) {
            const float a = (k == 1 || k == 2) ? 0.95f : 0.65f, b = k >= 2 ? 0.95f : 0.65f;
            on_plane(a, b, beyond + 3 * k);
            for (int i = 0; i < 3; ++i)
                beyond[3 * k + i] += 0.02f * c.normal[i];
        }
        beyond_ = TC_KInsert_Polygon(4, beyond);
        TC_Close_Segment();
        TC_Close_Segment();
        TC_Close_Segment();
        find_started_driver(kDisplay);
        TC_Update_Display();

        // The window points of the square's centre, the grid line through
        // its corner and the face beyond the plane.
        TC_Open_Segment(kDisplay);
        TC_Open_Segment("section");
        float centre[3] = {0.0f, 0.0f, 0.0f};
        on_plane(0.2f, 0.2f, centre);
        TC_Compute_Coordinates(".", "world", centre, "outer window", square_window_);
        float line[3];
        on_plane(-0.8f, -0.1f, line);  // on the grid's first line, outside the square
        TC_Compute_Coordinates(".", "world", line, "outer window", line_window_);
        float far_side[3];
        on_plane(0.8f, 0.8f, far_side);
        for (int i = 0; i < 3; ++i)
            far_side[i] += 0.02f * GetParam().normal[i];
        TC_Compute_Coordinates(".", "world", far_side, "outer window", beyond_window_);
        TC_Close_Segment();
        TC_Close_Segment();
    }

    /* The picture's pixel at window coordinates (x, y), as 0xRRGGBB. */
    uint32_t pixel_at(const float *window) const
    {
        const int column = static_cast<int>((window[0] + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const int row_up = static_cast<int>((window[1] + 1.0) * 0.5 * (kSide - 1) + 0.5);
        const uint8_t *p = image_->rows[kSide - 1 - row_up] + 4 * column;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    /* The items a click at a window point hits, best first. */
    static std::vector<TC_Key> hit_items(const float *window) { return picked_items(kDisplay, window[0], window[1]); }

    /* How many pixels of the picture have colour c. */
    int count_of(uint32_t c) const
    {
        int n = 0;
        for (int row = 0; row < kSide; ++row)
            for (int column = 0; column < kSide; ++column) {
                const uint8_t *p = image_->rows[row] + 4 * column;
                n += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == c ? 1 : 0;
            }
        return n;
    }

    tt_image *image_ = nullptr;
    TC_Key grid_ = -1, square_ = -1, beyond_ = -1;
    float square_window_[3] = {}, line_window_[3] = {}, beyond_window_[3] = {};
};

TEST_P(OpenGLSectionGridTest, WhatLiesOnThePlaneIsDrawnAndSelectable)
{
    save_image_png(image_, kSide, kSide, std::string("opengl_section_grid_") + GetParam().name);

    // The square on the plane shows whole: its pixels are a good part of
    // the picture, and its centre is green.
    EXPECT_EQ(pixel_at(square_window_), kGreen);
    EXPECT_GT(count_of(kGreen), kSide * kSide / 20);
    // The face a hair beyond the plane is gone.
    EXPECT_EQ(count_of(kBlue), 0);
    EXPECT_NE(pixel_at(beyond_window_), kBlue);

    const std::vector<TC_Key> on_square = hit_items(square_window_);
    EXPECT_NE(std::find(on_square.begin(), on_square.end(), square_), on_square.end());
    const std::vector<TC_Key> on_line = hit_items(line_window_);
    EXPECT_NE(std::find(on_line.begin(), on_line.end(), grid_), on_line.end());
    const std::vector<TC_Key> on_beyond = hit_items(beyond_window_);
    EXPECT_EQ(std::find(on_beyond.begin(), on_beyond.end(), beyond_), on_beyond.end());
}

INSTANTIATE_TEST_SUITE_P(Sides, OpenGLSectionGridTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<section_case> &info) { return info.param.name; });

} // namespace
