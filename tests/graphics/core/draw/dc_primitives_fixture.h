/*
 * dc_primitives_fixture.h - a recording display and a rendition on it for
 * the tests of the device-coordinate ellipses, markers, 3D polylines and
 * 3D markers.
 *
 * The display's device-coordinate slots record (recording_slots::device);
 * the slots the tests look at also log each call, in order, with its
 * points and its rendition into `events_`. The display is a direct-colour
 * device of 256 levels with an identity level table. The rendition's
 * window is 0..99 in x and y.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

/* One logged device-coordinate call. */
struct dc_event {
    std::string slot;
    // Kept for comparing identity. It may point to a clone that has been freed since, so read the
    // copied fields below instead of following it.
    tt_net_rendition *rendition;
    // The count as the slot received it, even when it is zero or negative and `points` stays
    // empty. Ellipses log 1, for their centre.
    int32_t count;
    // Copied during the call, so a test can look at the points after the caller's array is gone.
    std::vector<tt_dc_point> points;
    // Filled by the two ellipse slots; the others leave it zero.
    tt_dc_point radii;
    // One colour per point for the gouraud polyline, a single one for the colorized polymarker,
    // and empty for the other slots.
    std::vector<uint32_t> colors;
    // Read while the call runs: the rendition may be a clone freed after it.
    uint32_t line_color = 0;
    uint32_t line_flags = 0;
    uint32_t transform_flags = 0;
    float marker_half_width = 0.0f;
    float marker_half_height = 0.0f;
};

/* Fills the fields of an event read from its rendition. */
inline dc_event logged(dc_event e)
{
    // Each part is tested before it is read, so a rendition without a line, transform or marker
    // part leaves those fields at zero.
    if (e.rendition && e.rendition->line) {
        e.line_color = e.rendition->line->color;
        e.line_flags = e.rendition->line->draw_flags;
    }
    if (e.rendition && e.rendition->transform)
        e.transform_flags = e.rendition->transform->flags;
    if (e.rendition && e.rendition->marker) {
        e.marker_half_width = e.rendition->marker->half_width;
        e.marker_half_height = e.rendition->marker->half_height;
    }
    return e;
}

class DcPrimitivesTest : public ::testing::Test {
protected:
    using points_slot = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);
    using ellipse_slot = void (*)(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *);

    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use
        // display_ and rendition_ without checking them.
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        display_->device.color_mode = 1;
        display_->device.intensity_levels = 256;
        for (int i = 0; i < 256; ++i)
            display_->device.intensity_table[i] = static_cast<uint8_t>(i);
        rendition_ = new_display_rendition(display_);
        // The answer replaces rendition_, and `t` is taken from it afterwards, so the settings
        // below land in the transform part the tests draw with.
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        // Adds the clipping bit and leaves the other heuristics of the new rendition as they are.
        t->heuristics |= HEURISTIC_CLIPPING;
        const int32_t window[4] = {0, 99, 0, 99};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        // All the handlers append to the one events_ vector, so a test can compare the order of
        // calls across slots and not just within one.
        log_points(&tt_driver_actions::draw_dc_dots, "dots");
        log_points(&tt_driver_actions::draw_dc_polyline, "polyline");
        log_points(&tt_driver_actions::draw_dc_polygon, "polygon");
        log_ellipse(&tt_driver_actions::draw_dc_ellipse, "ellipse");
        log_ellipse(&tt_driver_actions::draw_dc_outline_ellipse, "outline ellipse");
        recorder_->intercept(
            &tt_driver_actions::draw_dc_gouraud_polyline,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const uint32_t *colors) {
                    // The brace pairs build vectors from pointer ranges; the colours run parallel
                    // to the points, so both ranges have `count` entries.
                    events_.push_back(logged({"gouraud polyline", r, count, {p, p + count}, {}, {colors, colors + count}}));
                }));
        recorder_->intercept(
            &tt_driver_actions::draw_dc_polymarker,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const float *, const float *) {
                    // The two float arrays of the call are not logged. The marker size a test can
                    // check is the one logged() reads from the rendition.
                    events_.push_back(logged({"polymarker", r, count, {p, p + count}, {}, {}}));
                }));
        recorder_->intercept(&tt_driver_actions::draw_dc_colorized_polymarker,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                                int32_t, const float *, const float *)>(
                                 [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p,
                                        const uint32_t *colors, int32_t, const float *, const float *) {
                                     // Stored without logged(), so the line, transform and marker
                                     // fields keep their zero defaults here. One colour is copied
                                     // whatever the count.
                                     events_.push_back(
                                         {"colorized polymarker", r, count, {p, p + count}, {}, {colors, colors + 1}});
                                 }));
    }

    void TearDown() override
    {
        // The rendition belongs to the recorder's display, so it is freed first, while the display
        // still exists; the recorder and the system follow.
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    // `slot` is a pointer to a member of the action table, so one helper serves each slot of this
    // signature. The handler keeps `name` as a bare pointer, so it must outlive the recorder; the
    // string literals passed in SetUp() do.
    void log_points(points_slot tt_driver_actions::*slot, const char *name)
    {
        recorder_->intercept(slot, std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                                       [this, name](tt_net_rendition *r, int32_t count, const tt_dc_point *p) {
                                           // A count of zero or less gives an empty vector,
                                           // because p + count would not form a valid range. The
                                           // event is logged all the same, so a test can see that
                                           // the call was made.
                                           events_.push_back(logged({name, r, count,
                                                              count > 0 ? std::vector<tt_dc_point>(p, p + count)
                                                                        : std::vector<tt_dc_point>(),
                                                              {},
                                                              {}}));
                                       }));
    }

    // The centre becomes the event's single point and the radii go into their own field, so a test
    // finds the centre at points[0].
    void log_ellipse(ellipse_slot tt_driver_actions::*slot, const char *name)
    {
        recorder_->intercept(slot,
                             std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *)>(
                                 [this, name](tt_net_rendition *r, const tt_dc_point *c, const tt_dc_point *radii) {
                                     events_.push_back(logged({name, r, 1, {*c}, *radii, {}}));
                                 }));
    }

    /* The slot names logged, in order. */
    std::vector<std::string> slots() const
    {
        // Lets a test compare a whole sequence of calls with one vector of names.
        std::vector<std::string> names;
        for (const dc_event &e : events_)
            names.push_back(e.slot);
        return names;
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<dc_event> events_;
};
