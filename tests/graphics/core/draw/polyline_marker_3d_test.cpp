// The standard 3D polyline and 3D marker on the recording driver, under a
// perspective whose w is the point's z and whose near limit is 1.
#include <gtest/gtest.h>

#include <cstring>

#include "attributes/size_units.h"
#include "dc_primitives_fixture.h"
#include "attributes/cameras.h"
#include "update/device_projection.h"
#include "update/fan_out.h"
#include "draw/marker_3d.h"
#include "draw/polyline_3d.h"

namespace {

// Calls the standard draw routines straight on records built on the stack, so no segment or
// insertion takes part. Each test changes the rendition first, then draws, then reads the recorded
// events.
class Draw3dTest : public DcPrimitivesTest {
protected:
    void SetUp() override
    {
        DcPrimitivesTest::SetUp();
        // The result is stored back because everything after this must work with the rendition the
        // modify call returns; the tests below do the same for every part they change.
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_PERSPECTIVE;
        t->near_limit = 1.0f;
        // x and y pass through, w = z: a point at depth z lands at
        // (x / z, y / z).
        tt_matrix m{};
        m.reference_count = 1;
        // With row vectors, element 11 carries z into w, and element 15 stays 0, so w is exactly
        // z. The point (8, 4, 2) therefore lands at (4, 2).
        m.elements[0] = 1.0f;
        m.elements[5] = 1.0f;
        m.elements[11] = 1.0f;
        m.flags = MATRIX_PERSPECTIVE;
        load_rendition_matrix(rendition_, &m);
        // Even entries are the lower bounds and odd ones the upper. The rectangle from -100 to 100
        // holds every point these tests expect to see, so only the near limit removes anything.
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = i % 2 == 0 ? -100 : 100;
    }

    // The vector is taken by value and the record only borrows its buffer, which lives until the
    // draw returns. Three floats make a point, so nine floats give a count of 3.
    void draw_polyline(std::vector<float> points)
    {
        tt_polyline line{};
        line.geometry.header.type = TYPE_POLYLINE;
        line.points = points.data();
        line.point_count = static_cast<int32_t>(points.size() / 3);
        line.point_capacity = line.point_count;
        default_draw_3d_polyline(rendition_, &line.geometry.header);
    }

    void draw_marker(float x, float y, float z)
    {
        tt_marker marker{};
        marker.geometry.header.type = TYPE_MARKER;
        marker.position[0] = x;
        marker.position[1] = y;
        marker.position[2] = z;
        default_draw_3d_marker(rendition_, &marker.geometry.header);
    }
};

TEST_F(Draw3dTest, APolylineWithItsMiddleBehindTheEyeIsTwoRunsEndingAtTheNearPlane)
{
    // Where z = 1 the first segment, from (0, 0, 2) to (2, 0, -2), is a
    // quarter of the way along: x = 0.5; the second, from (2, 0, -2) to
    // (4, 0, 2), three quarters: x = 3.5. The near plane has w = 1.
    draw_polyline({0, 0, 2, 2, 0, -2, 4, 0, 2});
    // The middle vertex has w = -2, below the limit of 1, so the line breaks there and each
    // visible end becomes a run of its own.
    ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline"}));
    ASSERT_EQ(events_[0].count, 2);
    EXPECT_NEAR(events_[0].points[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(events_[0].points[1].x, 0.5f, 1e-5f);
    ASSERT_EQ(events_[1].count, 2);
    EXPECT_NEAR(events_[1].points[0].x, 3.5f, 1e-5f);
    // The far end is not clipped, only divided by its w: 4 / 2 = 2, which lies to the left of the
    // run's start at 3.5.
    EXPECT_NEAR(events_[1].points[1].x, 4.0f / 2.0f, 1e-5f);
}

TEST_F(Draw3dTest, APolylineStartingBehindStartsOnThePlaneAndOneWhollyBehindDrawsNothing)
{
    draw_polyline({0, 2, -1, 0, 2, 3, 6, 2, 3});
    ASSERT_EQ(slots(), std::vector<std::string>{"polyline"});
    // The clipped start takes the place of the hidden vertex, so three points remain. The last
    // one, (6, 2, 3), lands at x = 6 / 3 = 2.
    ASSERT_EQ(events_[0].count, 3);
    // From (0, 2, -1) to (0, 2, 3): z = 1 halfway, at y = 2.
    EXPECT_NEAR(events_[0].points[0].y, 2.0f, 1e-5f);
    EXPECT_NEAR(events_[0].points[1].y, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(events_[0].points[2].x, 2.0f, 1e-5f);

    events_.clear();
    // The depths are -1, -2 and 0.5. The last is in front of the eye but still short of the near
    // limit, so it must not start a run.
    draw_polyline({0, 0, -1, 1, 1, -2, 3, 0, 0.5f});
    EXPECT_TRUE(events_.empty());
    // This point is well inside the view at z = 2; nothing is drawn because one point makes no
    // segment.
    draw_polyline({0, 0, 2});
    EXPECT_TRUE(events_.empty());
}

TEST_F(Draw3dTest, AMarkerAtTheNearLimitIsDrawnAndOneJustBelowIsNot)
{
    rendition_ = modify_marker_rendition(rendition_);
    // Half sizes that are not negative count as already worked out, so the size and its units play
    // no part in this test.
    rendition_->marker->half_width = rendition_->marker->half_height = 3.0f;
    // Here w equals the near limit exactly, which pins the comparison as inclusive; 0.999 below
    // falls on the other side.
    draw_marker(4.0f, 2.0f, 1.0f);
    ASSERT_EQ(slots(), std::vector<std::string>{"polymarker"});
    EXPECT_EQ(events_[0].count, 1);
    EXPECT_EQ(events_[0].points[0].x, 4.0f);
    EXPECT_EQ(events_[0].points[0].y, 2.0f);
    events_.clear();
    draw_marker(4.0f, 2.0f, 0.999f);
    EXPECT_TRUE(events_.empty());
    draw_marker(8.0f, 4.0f, 2.0f);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].points[0].x, 4.0f);
}

TEST_F(Draw3dTest, APixelAspectOfTwoDoublesTheHorizontalHalfSize)
{
    rendition_ = modify_marker_rendition(rendition_);
    rendition_->marker->size = 10.0f;
    rendition_->marker->size_units = SIZE_UNIT_PIXELS;
    for (float aspect : {1.0f, 2.0f}) {
        events_.clear();
        // The -1 asks for the half sizes to be worked out again. Without it the second pass would
        // find the 5 that the first pass left in the same marker part.
        rendition_->marker->half_width = rendition_->marker->half_height = -1.0f;
        display_->geometry.pixel_aspect_ratio = aspect;
        draw_marker(4.0f, 2.0f, 1.0f);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].marker_half_height, 5.0f) << aspect;
        // Half of 10 pixels is 5, and only the width is scaled by the aspect: 5 for an aspect of 1
        // and 10 for an aspect of 2.
        EXPECT_EQ(events_[0].marker_half_width, 5.0f * aspect) << aspect;
        // The part is the rendition's own: it keeps the sizes for the
        // next marker.
        EXPECT_EQ(rendition_->marker->half_width, 5.0f * aspect) << aspect;
    }
}

TEST_F(Draw3dTest, WithFogTheMarkerColourIsComputedAndDrawnColorized)
{
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_ATMOSPHERIC;
    rendition_ = modify_marker_rendition(rendition_);
    rendition_->marker->half_width = rendition_->marker->half_height = 3.0f;
    // The blue component comes from the z of the point passed in, so the final colour also shows
    // which point was asked about: z = 2 gives 2 / 4 = 0.5.
    display_->own_actions.compute_lit_color = [](tt_net_rendition *, const tt_light_list *, const tt_material *,
                                                 const float *, const float *point, float *color) {
        color[0] = 1.0f;
        color[1] = 0.5f;
        color[2] = point[2] / 4.0f;
        color[3] = 1.0f;
    };
    // With gamma correction at 0 the expected bytes follow directly from the colour components.
    display_->options.gamma_correction = 0;
    draw_marker(4.0f, 2.0f, 2.0f);
    ASSERT_EQ(slots(), std::vector<std::string>{"colorized polymarker"});
    // Bytes trunc(255.99 c): blue 127 (0.5), green 127, red 255, alpha 255.
    EXPECT_EQ(events_[0].colors[0], 0xFFFF7F7Fu);
}

TEST_F(Draw3dTest, ALineWeightInAWindowUnitIsConvertedOnceAndKept)
{
    rendition_ = modify_line_rendition(rendition_);
    // A pixel weight of -1 marks the weight as not yet converted, which makes the draw derive it
    // from the weight and its unit.
    rendition_->line->pixel_weight = -1;
    rendition_->line->weight = 0.05f;
    rendition_->line->weight_units = SIZE_UNIT_WINDOW;
    rendition_ = modify_extent_rendition(rendition_);
    // The bounds are inclusive, so this is 300 by 200 pixels. The sides differ on purpose for the
    // check: measured against the width, 0.05 would give 15 instead of 10.
    const int32_t window[4] = {0, 299, 0, 199};
    std::memcpy(rendition_->extent->pixel_extents, window, sizeof window);
    // Starts at a value that is neither the unconverted -1 nor the expected 10, so a polyline
    // action that never ran cannot pass.
    int32_t seen = -2;
    recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                         std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                             [&seen](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                                 seen = r->line->pixel_weight;
                             }));
    draw_polyline({0, 0, 2, 4, 0, 2});
    // The window is 200 pixels high: 0.05 of it is 10 pixels.
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(rendition_->line->pixel_weight, 10) << "kept in the rendition's own line part";
}

// Kept at namespace scope because the routine below is bound as a plain function pointer and
// cannot carry any state of its own. The test clears it before drawing.
std::vector<tt_dc_point> g_single_markers;

void record_single_marker(tt_net_rendition *, const tt_dc_point *point)
{
    g_single_markers.push_back(*point);
}

TEST_F(Draw3dTest, ABoundSingleMarkerRoutineReceivesTheOnePoint)
{
    g_single_markers.clear();
    rendition_ = modify_marker_rendition(rendition_);
    rendition_->marker->half_width = rendition_->marker->half_height = 3.0f;
    rendition_ = modify_callback_rendition(rendition_);
    // The routine table stores pointers without their signature, so the cast is needed; the call
    // has to go through the real type, a rendition and one point.
    rendition_->callbacks->routines[CALLBACK_DRAW_DC_MARKER] = reinterpret_cast<void (*)()>(&record_single_marker);
    draw_marker(8.0f, 4.0f, 2.0f);
    EXPECT_TRUE(events_.empty()) << "the routine replaces the polymarker action";
    ASSERT_EQ(g_single_markers.size(), 1u);
    EXPECT_EQ(g_single_markers[0].x, 4.0f);
    EXPECT_EQ(g_single_markers[0].y, 2.0f);
}

// Holds world points, not device points; the point type is merely reused. Its size also tells the
// lit colour action which call it is serving.
std::vector<tt_dc_point> g_fog_points;

TEST_F(Draw3dTest, WithFogEachVertexGetsItsOwnColourOnAGouraudPolyline)
{
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->option_flags[OPTIONS_SWITCH_WORD] |= RO_SWITCH_ATMOSPHERIC;
    rendition_ = modify_transform_rendition(rendition_);
    tt_camera *camera = new_camera_record(nullptr);
    init_object_header(&camera->header, TYPE_CAMERA, nullptr);
    rendition_->transform->camera = camera;
    // The camera's device projection: the whole screen range into a
    // window of 200 by 200 pixels with a depth scale of 1.
    const float screen[4] = {-1, 1, -1, 1};
    std::memcpy(rendition_->transform->screen_range, screen, sizeof screen);
    rendition_->transform->depth_scale = 1.0f;
    rendition_ = modify_extent_rendition(rendition_);
    const int32_t window[4] = {0, 199, 0, 199};
    std::memcpy(rendition_->extent->pixel_extents, window, sizeof window);
    // The lit colour records the world point it is asked for and answers
    // red for the first call, green for the second.
    g_fog_points.clear();
    display_->own_actions.compute_lit_color = [](tt_net_rendition *, const tt_light_list *, const tt_material *,
                                                 const float *, const float *point, float *color) {
        // The point is stored before the size is tested, so a size of 1 means the first call.
        // Swapping the two steps would make the second call answer red as well.
        g_fog_points.push_back({point[0], point[1], point[2]});
        const bool first = g_fog_points.size() == 1;
        color[0] = first ? 1.0f : 0.0f;
        color[1] = first ? 0.0f : 1.0f;
        color[2] = 0.0f;
        color[3] = 1.0f;
    };
    draw_polyline({-1, 0, 2, 1, 0, 2});
    ASSERT_EQ(slots(), std::vector<std::string>{"gouraud polyline"});
    ASSERT_EQ(g_fog_points.size(), 2u) << "one lit colour per vertex";
    // Only a difference in x is required here, enough to catch one point being used for both
    // vertices; the exact world positions are not checked.
    EXPECT_NE(g_fog_points[0].x, g_fog_points[1].x) << "each at its own world point";
    ASSERT_EQ(events_[0].colors.size(), 2u);
    EXPECT_EQ(events_[0].colors[0], 0xFFFF0000u);  // blue, green, red, alpha bytes: red
    EXPECT_EQ(events_[0].colors[1], 0xFF00FF00u);  // green
}

} // namespace
