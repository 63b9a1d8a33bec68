/*
 * Tests of the cutting of device-coordinate primitives by planes: window
 * rectangle planes at their half- and whole-pixel margins, outline edge
 * planes whichever way the outline runs, the parametric cut of a line
 * segment with its reversal near the far end, and the cut of a polygon by
 * one plane with its colours and parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "draw/clip_geometry.h"

namespace {

bool InsideAll(const std::vector<float> &planes, float x, float y)
{
    const float p[3] = {x, y, 0.0f};
    for (size_t i = 0; i < planes.size(); i += 4)
        if (plane_value(planes.data() + i, p) > 0.0f)
            return false;
    return true;
}

TEST(WindowRectanglePlanes, HalfAPixelLeftAndBelowAWholePixelRightAndAbove)
{
    std::vector<float> planes(16);
    window_rectangle_planes(0, 99, 0, 49, planes.data());
    struct {
        float x, y;
        bool inside;
    } const cases[] = {
        {-0.5f, 10, true}, {-0.6f, 10, false}, {100.0f, 10, true}, {100.1f, 10, false},
        {10, -0.5f, true}, {10, -0.6f, false}, {10, 50.0f, true}, {10, 50.1f, false},
        {0, 0, true},      {99, 49, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InsideAll(planes, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(OutlineEdgePlanes, ClockwiseAndCounterClockwiseOutlinesCutAlike)
{
    const float ccw[12] = {10, 10, 0, 20, 10, 0, 20, 20, 0, 10, 20, 0};
    const float cw[12] = {10, 10, 0, 10, 20, 0, 20, 20, 0, 20, 10, 0};
    std::vector<float> a(16), b(16);
    outline_edge_planes(4, ccw, a.data());
    outline_edge_planes(4, cw, b.data());
    for (float x = 5.0f; x <= 25.0f; x += 2.5f)
        for (float y = 5.0f; y <= 25.0f; y += 2.5f) {
            bool const expected = x >= 10 && x <= 20 && y >= 10 && y <= 20;
            EXPECT_EQ(InsideAll(a, x, y), expected) << x << ", " << y;
            EXPECT_EQ(InsideAll(b, x, y), expected) << x << ", " << y;
        }
    // Each plane is of unit length and lies along its edge.
    for (size_t i = 0; i < 16; i += 4) {
        EXPECT_FLOAT_EQ(std::hypot(a[i], a[i + 1]), 1.0f);
        EXPECT_EQ(a[i + 2], 0.0f);
    }
}

TEST(ClipSegmentParameters, KeepsRejectsAndCuts)
{
    std::vector<float> planes(16);
    window_rectangle_planes(0, 99, 0, 99, planes.data());
    const float *list[4] = {&planes[0], &planes[4], &planes[8], &planes[12]};
    float t0, t1;

    const float in0[3] = {10, 10, 0}, in1[3] = {20, 30, 0};
    EXPECT_EQ(clip_segment_parameters(list, 4, in0, in1, true, t0, t1), tt_segment_clip::whole);

    const float left0[3] = {-10, 10, 0}, left1[3] = {-5, 80, 0};  // both left of the window
    EXPECT_EQ(clip_segment_parameters(list, 4, left0, left1, true, t0, t1), tt_segment_clip::outside);

    // From x = -20.5 to 79.5: the left plane at x = -0.5 cuts at t = 0.2.
    const float a[3] = {-20.5f, 50, 0}, b[3] = {79.5f, 50, 0};
    ASSERT_EQ(clip_segment_parameters(list, 4, a, b, true, t0, t1), tt_segment_clip::cut);
    EXPECT_FLOAT_EQ(t0, 0.2f);
    EXPECT_EQ(t1, 1.0f);
    ASSERT_EQ(clip_segment_parameters(list, 4, b, a, true, t0, t1), tt_segment_clip::cut);
    EXPECT_EQ(t0, 0.0f);
    EXPECT_FLOAT_EQ(t1, 0.8f);

    // Crossing both sides: a dot-sized piece out of a long line.
    const float c[3] = {-100.5f, 50, 0}, d[3] = {200.0f, 50, 0};
    ASSERT_EQ(clip_segment_parameters(list, 4, c, d, true, t0, t1), tt_segment_clip::cut);
    EXPECT_NEAR(-100.5f + t0 * 300.5f, -0.5f, 1e-4f);
    EXPECT_NEAR(-100.5f + t1 * 300.5f, 100.0f, 1e-4f);
}

TEST(ClipSegmentParameters, ACrossingNearTheFarEndIsCutFromThatEnd)
{
    // A plane x <= 0 (outside where x > 0), segment from x = 1000 to x = -0.5:
    // the crossing lies at t = 1000 / 1000.5, just above 0.999.
    const float plane[4] = {1, 0, 0, 0};
    const float *list[1] = {plane};
    const float p0[3] = {1000, 0, 0}, p1[3] = {-0.5f, 0, 0};
    float t0, t1;
    EXPECT_EQ(clip_segment_parameters(list, 1, p0, p1, true, t0, t1), tt_segment_clip::reverse);
    // Without the reversal allowed, the near end is cut as it is.
    ASSERT_EQ(clip_segment_parameters(list, 1, p0, p1, false, t0, t1), tt_segment_clip::cut);
    EXPECT_GT(t0, 0.999f);
    // Swapped, the same plane is the far end's and cuts near t = 0.0005.
    ASSERT_EQ(clip_segment_parameters(list, 1, p1, p0, true, t0, t1), tt_segment_clip::cut);
    EXPECT_EQ(t0, 0.0f);
    EXPECT_NEAR(t1, 0.5f / 1000.5f, 1e-7f);
    // A crossing at exactly t = 1 is not reversed.
    const float q0[3] = {1, 0, 0}, q1[3] = {0, 0, 0};
    EXPECT_EQ(clip_segment_parameters(list, 1, q0, q1, true, t0, t1), tt_segment_clip::cut);
}

TEST(InterpolatePackedColor, ThreeOrFourBytes)
{
    uint32_t const a = 0x10FF0000u, b = 0x900000FFu;
    EXPECT_EQ(interpolate_packed_color(a, b, 0.5f, tt_alpha_rule::interpolate), 0x507F007Fu);
    EXPECT_EQ(interpolate_packed_color(a, b, 0.5f, tt_alpha_rule::from_first), 0x107F007Fu);
    EXPECT_EQ(interpolate_packed_color(a, b, 0.5f, tt_alpha_rule::from_second), 0x907F007Fu);
}

TEST(ClipPolygonByPlane, HalfASquareWithItsColours)
{
    tt_clip_layout layout;
    layout.colors = true;
    layout.parameter_width = 1;
    tt_clip_vertices square(layout), out(layout);
    const float points[12] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
    const uint32_t colors[4] = {0x00000000u, 0x000000C8u, 0x000000C8u, 0x00000000u};
    const float parameters[4] = {0, 1, 1, 0};
    for (int32_t i = 0; i < 4; ++i)
        square.push_input(points, colors, nullptr, nullptr, parameters, 1.0f, i);

    const float right_half_out[4] = {1, 0, 0, -5};  // x > 5 is cut
    clip_polygon_by_plane(square, right_half_out, false, out);
    ASSERT_EQ(out.size(), 4);
    // Walking from the last vertex: (0,0) kept, crossing on (0,0)-(10,0),
    // crossing on (10,10)-(0,10), then (0,10).
    const float expected[12] = {0, 0, 0, 5, 0, 0, 5, 10, 0, 0, 10, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(out.points()[i], expected[i]) << i;
    EXPECT_EQ(out.colors()[1], 0x64u);
    EXPECT_EQ(out.colors()[2], 0x64u);
    EXPECT_FLOAT_EQ(out.parameters()[1], 0.5f);

    const float everything_out[4] = {0, 0, 0, 1};
    clip_polygon_by_plane(square, everything_out, false, out);
    EXPECT_EQ(out.size(), 0);
    const float nothing_out[4] = {0, 0, 0, -1};
    clip_polygon_by_plane(square, nothing_out, false, out);
    EXPECT_EQ(out.size(), 4);
}

TEST(ClipPolygonByPlane, PerspectiveParametersFollowTheDepthWeights)
{
    tt_clip_layout layout;
    layout.parameter_width = 1;
    layout.weights = true;
    tt_clip_vertices edge(layout), out(layout);
    // A triangle whose first edge runs from depth 1 to depth 3.
    const float points[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    const float parameters[3] = {0, 1, 0};
    const float weights[3] = {1, 3, 1};
    for (int32_t i = 0; i < 3; ++i)
        edge.push_input(points, nullptr, nullptr, nullptr, parameters, weights[i], i);
    const float plane[4] = {1, 0, 0, -5};  // cuts the first edge at t = 0.5
    clip_polygon_by_plane(edge, plane, true, out);
    ASSERT_EQ(out.size(), 4);
    // Screen half way with depths 1 and 3: a quarter of the way in parameter
    // space, t / (r + t (1 - r)) with r = 3.
    EXPECT_FLOAT_EQ(out.parameters()[1], 0.5f / (3.0f + 0.5f * (1.0f - 3.0f)));
    clip_polygon_by_plane(edge, plane, false, out);
    EXPECT_FLOAT_EQ(out.parameters()[1], 0.5f);
}

TEST(ClipVertices, StripOrder)
{
    tt_clip_layout layout;
    tt_clip_vertices fan(layout), strip(layout);
    const float points[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    for (int32_t i = 0; i < 5; ++i)
        fan.push_input(points, nullptr, nullptr, nullptr, nullptr, 1.0f, i);
    fan.into_strip_order(strip);
    ASSERT_EQ(strip.size(), 5);
    const float order[5] = {0, 4, 1, 3, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(strip.point(i)[0], order[i]);
}

} // namespace
