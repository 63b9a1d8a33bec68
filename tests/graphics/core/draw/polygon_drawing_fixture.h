/*
 * polygon_drawing_fixture.h - a recording display and a rendition on it
 * for the tests of the polygon actions.
 *
 * The display's device-coordinate slots record (recording_slots::device);
 * every other slot holds its standard action. The rendition maps object
 * coordinates to device pixels by the identity in device mode, with the
 * window's pixel rectangle 0..99 in x and y, the clip test on and the
 * affine projection with depth. Tests capture what reaches the
 * device-coordinate slots through the capture_ helpers, and may pass a
 * slot on to the standard action (pass_to_standard).
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

using dc_points = std::vector<tt_dc_point>;

/* One captured device-coordinate call: its rendition and points. */
struct captured_call {
    tt_net_rendition *rendition;
    dc_points points;
};

class PolygonDrawingTest : public ::testing::Test {
protected:
    using points_slot = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);
    using points_routine = std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>;

    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        rendition_ = new_display_rendition(display_);
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        t->flags |= TRANSFORM_DEVICE_MODE;
        t->heuristics |= HEURISTIC_CLIPPING;
        const int32_t window[4] = {0, 99, 0, 99};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        rendition_ = modify_extent_rendition(rendition_);
        for (int i = 0; i < 4; ++i)
            rendition_->extent->extents[i] = static_cast<float>(window[i]);
        rendition_ = modify_face_rendition(rendition_);
        rendition_->face->drawing_mode = FACE_DRAW_FACES;
        capture(&tt_driver_actions::draw_dc_polygon, polygons_);
        capture(&tt_driver_actions::draw_dc_polyline, polylines_);
        capture(&tt_driver_actions::draw_dc_polytriangle, triangles_);
        capture(&tt_driver_actions::draw_dc_face, faces_);
    }

    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* Records the points each call of `slot` receives into `into`. */
    void capture(points_slot tt_driver_actions::*slot, std::vector<captured_call> &into)
    {
        recorder_->intercept(slot, points_routine([&into](tt_net_rendition *r, int32_t count, const tt_dc_point *p) {
                                 into.push_back({r, count > 0 ? dc_points(p, p + count) : dc_points()});
                             }));
    }

    /* Records the call as `capture` does, then runs `standard` with it. */
    void pass_to_standard(points_slot tt_driver_actions::*slot, std::vector<captured_call> &into,
                          points_slot standard)
    {
        recorder_->intercept(slot, points_routine([&into, standard](tt_net_rendition *r, int32_t count,
                                                                     const tt_dc_point *p) {
                                 into.push_back({r, count > 0 ? dc_points(p, p + count) : dc_points()});
                                 standard(r, count, p);
                             }));
    }

    /* A polygon record over `points` (three floats each), owned by the
     * test. */
    tt_polygon polygon_of(std::vector<float> &points)
    {
        tt_polygon p{};
        p.line.geometry.header.type = TYPE_POLYGON;
        p.line.points = points.data();
        p.line.point_count = static_cast<int32_t>(points.size() / 3);
        p.line.point_capacity = p.line.point_count;
        return p;
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<captured_call> polygons_, polylines_, triangles_, faces_;
};

inline void expect_point(const tt_dc_point &got, float x, float y, float tolerance = 0.01f)
{
    EXPECT_NEAR(got.x, x, tolerance);
    EXPECT_NEAR(got.y, y, tolerance);
}
