/*
 * strip_drawing_fixture.h - a recording display and a rendition on it for
 * the tests of the standard strip, polyedge and polymarker actions.
 *
 * The display's device-coordinate slots record (recording_slots::device);
 * the polytriangle, polyline and polymarker slots also log each call, in
 * order, with its count, points, colours, colour floats and parameters,
 * and what the rendition's face part held while the call ran. The
 * rendition maps object coordinates to device pixels by the identity
 * (affine with depth, window 0..99 in x and y, the clip test on) until a
 * test turns on the perspective of `use_perspective`, where w is the
 * point's z and the near limit is 1.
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
#include "update/device_projection.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

/* One logged device call. */
struct strip_event {
    std::string slot;
    // Kept as passed, sign included: a positive count is one connected strip, a negative one
    // separate pieces. `points` holds the absolute number, so -6 comes with 6 points.
    int32_t count = 0;
    std::vector<tt_dc_point> points;
    std::vector<uint32_t> colors;
    // Four floats per point, filled by the textured polytriangle slot alone; empty when that call
    // passed no colours.
    std::vector<float> color_floats;
    // `width` floats per point: 4 points of width 3 give 12 values. Empty when the call passed
    // none.
    std::vector<float> parameters;
    int32_t width = 0;
    intptr_t extra = 0;
    uint32_t face_front_color = 0;   // read while the call runs
    // This and the two line fields below stay 0 when the rendition has no line part.
    uint32_t line_pattern_flags = 0;
    uint32_t line_pattern = 0;
    int32_t line_weight = 0;
    // Borrowed, for telling renditions apart; the values above are copied because the rendition
    // can change or be freed after the call.
    tt_net_rendition *rendition = nullptr;
};

// Tests call a standard action with rendition_ and then inspect events_. A derived fixture that
// overrides SetUp has to call this one first, because display_ and rendition_ are null until it
// has run.
class StripDrawingTest : public ::testing::Test {
protected:
    using points_slot = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);

    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        display_->device.color_mode = 1;
        display_->device.intensity_levels = 256;
        // An identity table over 256 levels: intensity 200 comes out as 200, so expected colours
        // need no conversion.
        for (int i = 0; i < 256; ++i)
            display_->device.intensity_table[i] = static_cast<uint8_t>(i);
        rendition_ = new_display_rendition(display_);
        // The modify call returns the rendition to write to. Its result has to be stored, and the
        // transform pointer taken from it afterwards, or the writes below could land in another
        // rendition's part.
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        t->heuristics |= HEURISTIC_CLIPPING;
        t->near_limit = 0.01f;
        const int32_t window[4] = {0, 99, 0, 99};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        log_points(&tt_driver_actions::draw_dc_polytriangle, "polytriangle");
        log_points(&tt_driver_actions::draw_dc_polyline, "polyline");
        // Colours here are per triangle, so the number to copy comes from triangles() and not from
        // the number of points.
        recorder_->intercept(&tt_driver_actions::draw_dc_colorized_polytriangle,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                                int32_t)>([this](tt_net_rendition *r, int32_t count,
                                                                 const tt_dc_point *p, const uint32_t *c, int32_t) {
                                 strip_event e = event("colorized polytriangle", r, count, p);
                                 e.colors.assign(c, c + triangles(count));
                                 events_.push_back(e);
                             }));
        recorder_->intercept(
            &tt_driver_actions::draw_dc_gouraud_polytriangle,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const uint32_t *c) {
                    strip_event e = event("gouraud polytriangle", r, count, p);
                    // One colour per point; the size of e.points is used because `count` may be
                    // negative.
                    e.colors.assign(c, c + e.points.size());
                    events_.push_back(e);
                }));
        recorder_->intercept(&tt_driver_actions::draw_dc_textured_polytriangle,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                                const float *, const float *, int32_t, intptr_t)>(
                                 [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const float *colors,
                                        const float *, const float *parameters, int32_t width, intptr_t extra) {
                                     strip_event e = event("textured polytriangle", r, count, p);
                                     // Colours and parameters are each optional in this call, so
                                     // both pointers are tested before anything is copied.
                                     if (colors)
                                         e.color_floats.assign(colors, colors + 4 * e.points.size());
                                     if (parameters)
                                         e.parameters.assign(parameters, parameters + width * e.points.size());
                                     e.width = width;
                                     e.extra = extra;
                                     events_.push_back(e);
                                 }));
        recorder_->intercept(
            &tt_driver_actions::draw_dc_colorized_polyline,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const uint32_t *c, int32_t) {
                    strip_event e = event("colorized polyline", r, count, p);
                    // One colour is copied for every two points: 6 points give 3 colours.
                    e.colors.assign(c, c + e.points.size() / 2);
                    events_.push_back(e);
                }));
        recorder_->intercept(
            &tt_driver_actions::draw_dc_gouraud_polyline,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const uint32_t *c) {
                    strip_event e = event("gouraud polyline", r, count, p);
                    e.colors.assign(c, c + e.points.size());
                    events_.push_back(e);
                }));
        recorder_->intercept(
            &tt_driver_actions::draw_dc_polymarker,
            std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *)>(
                [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p, const float *, const float *) {
                    events_.push_back(event("polymarker", r, count, p));
                }));
        recorder_->intercept(&tt_driver_actions::draw_dc_colorized_polymarker,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                                int32_t, const float *, const float *)>(
                                 [this](tt_net_rendition *r, int32_t count, const tt_dc_point *p,
                                        const uint32_t *c, int32_t, const float *, const float *) {
                                     strip_event e = event("colorized polymarker", r, count, p);
                                     // One colour per marker. `count` is used directly as a length
                                     // here, so it must not be negative.
                                     e.colors.assign(c, c + count);
                                     events_.push_back(e);
                                 }));
    }

    void TearDown() override
    {
        // The rendition was made on the recorder's display, so it is released while that display
        // still exists.
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* Perspective: x and y pass through, w = z; a point at depth z lands
     * at (x / z, y / z); the near limit is 1; window -100..100. */
    void use_perspective()
    {
        rendition_ = modify_transform_rendition(rendition_);
        tt_transform_rendition *t = rendition_->transform;
        t->projection_mode = PROJECTION_MODE_PERSPECTIVE;
        t->near_limit = 1.0f;
        // Zero-filled, so the last element stays 0 and w gets no constant term. The point (4, 2,
        // 2) has w = 2 and lands at (2, 1).
        tt_matrix m{};
        m.reference_count = 1;
        m.elements[0] = 1.0f;
        m.elements[5] = 1.0f;
        m.elements[11] = 1.0f;
        m.flags = MATRIX_PERSPECTIVE;
        load_rendition_matrix(rendition_, &m);
        // Low limits sit at even positions and high limits at odd ones, giving -100, 100, -100,
        // 100.
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = i % 2 == 0 ? -100 : 100;
    }

    // A strip of 5 points holds 3 triangles; -6 means 6 points in separate triples, which is 2. A
    // count of 0 gives 0.
    static int32_t triangles(int32_t count) { return count > 0 ? count - 2 : -count / 3; }

    // Must run inside the device call: it copies the points and reads the face and line parts as
    // they stand at that moment. Colours and parameters are added by the hooks that receive them.
    static strip_event event(const char *slot, tt_net_rendition *r, int32_t count, const tt_dc_point *p)
    {
        strip_event e;
        e.slot = slot;
        e.count = count;
        const int32_t n = count > 0 ? count : -count;
        e.points.assign(p, p + n);
        e.rendition = r;
        // The face and line parts may be absent; the fields then keep their zero defaults.
        if (r->face)
            e.face_front_color = r->face->front_color;
        if (r->line) {
            e.line_pattern_flags = r->line->draw_flags;
            e.line_pattern = r->line->pattern;
            e.line_weight = r->line->pixel_weight;
        }
        return e;
    }

    // Serves the slots whose calls carry points alone. The hook keeps the `name` pointer and not a
    // copy of the text, so pass a string literal or something that lives as long as the recorder.
    void log_points(points_slot tt_driver_actions::*slot, const char *name)
    {
        recorder_->intercept(slot, std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                                       [this, name](tt_net_rendition *r, int32_t count, const tt_dc_point *p) {
                                           events_.push_back(event(name, r, count, p));
                                       }));
    }

    // The slot names in call order, for comparing a whole drawing sequence with an expected list
    // in one check.
    std::vector<std::string> slots() const
    {
        std::vector<std::string> names;
        for (const strip_event &e : events_)
            names.push_back(e.slot);
        return names;
    }

    // Owns the driver and the hooks. The hooks hold `this` and append to events_, so TearDown
    // drops the recorder while the fixture is still whole.
    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    // Owned by the fixture and freed in TearDown. A test that calls a modify function has to store
    // the result back here, so that the rendition freed is the current one.
    tt_net_rendition *rendition_ = nullptr;
    // Starts empty in each test, since GoogleTest builds a new fixture object for every one.
    // Nothing here clears it between drawings, so a test that draws twice sees both sets of calls
    // unless it clears the list itself.
    std::vector<strip_event> events_;
};
