/*
 * pass_fixture.h - a recording display and a root rendition for the tests
 * of the walk's passes.
 *
 * The display belongs to a recording driver set on "/screen", so every
 * slot of its table records. The walk's re-entry (draw_segment_tree of
 * the table in use) is intercepted: each call leaves a snapshot of what
 * the pass handed it (flag words, transform settings, the table in use
 * and its slots, the display's change word, stage and octree), and may
 * run a routine of the test.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "attributes/cameras.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

struct walk_snapshot {
    tt_segment *segment = nullptr;
    uint32_t in_force = 0;
    uint32_t requested = 0;
    uint32_t transform_flags = 0;
    int32_t projection_mode = 0;
    int32_t depth_flag = 0;
    float depth_scale = 0.0f;
    float hither = 0.0f;
    std::string table;
    tt_driver_actions slots{};
    int32_t change_word = 0;
    int32_t stage = 0;
    void *octree = nullptr;
};

class PassTest : public ::testing::Test {
public:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Close_Segment();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        rendition_ = new_display_rendition(display_);
        recorder_->intercept(&tt_driver_actions::draw_segment_tree,
                             std::function<void(tt_net_rendition *, tt_segment *)>(
                                 [this](tt_net_rendition *r, tt_segment *s) {
                                     walks_.push_back(snapshot(r, s));
                                     if (during_walk_)
                                         during_walk_(r, s);
                                 }));
    }

    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    walk_snapshot snapshot(tt_net_rendition *r, tt_segment *s) const
    {
        walk_snapshot w;
        w.segment = s;
        w.in_force = r->flags->words[0];
        w.requested = r->flags->words[1];
        w.transform_flags = r->transform->flags;
        w.projection_mode = r->transform->projection_mode;
        w.depth_flag = r->transform->depth_adjustment;
        w.depth_scale = r->transform->depth_scale;
        w.hither = r->transform->near_limit;
        tt_driver_actions *table = display_->actions;
        w.table = table && table->name ? table->name : "";
        if (table)
            w.slots = *table;
        w.change_word = display_->change_word;
        w.stage = display_->hidden_line_state;
        w.octree = display_->octree_in_use;
        return w;
    }

    /* The held rendition with its flag words set (a private flag part). */
    void request(uint32_t in_force, uint32_t requested)
    {
        take(modify_flags_rendition(rendition_));
        rendition_->flags->words[0] = in_force;
        rendition_->flags->words[1] = requested;
    }

    /* The held rendition with a private transform part. */
    tt_transform_rendition *transform()
    {
        take(modify_transform_rendition(rendition_));
        return rendition_->transform;
    }

    /* Gives the rendition the default camera (eye at z = -5 looking at the
     * origin) with `projection`, and the hither ratio `hither`. */
    tt_camera *use_camera(int32_t projection, float hither)
    {
        tt_camera *camera = new_camera_record(nullptr);
        init_object_header(&camera->header, TYPE_CAMERA, nullptr);
        camera->projection = projection;
        tt_transform_rendition *t = transform();
        if (t->camera)
            release_reference(&t->camera->header);
        t->camera = camera;
        t->near_limit = hither;
        return camera;
    }

    void take(tt_net_rendition *answered)
    {
        if (answered != rendition_) {
            free_net_rendition(rendition_);
            rendition_ = answered;
        }
    }

    static tt_segment *segment(const char *pathname) { return find_one_segment(pathname); }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<walk_snapshot> walks_;
    std::function<void(tt_net_rendition *, tt_segment *)> during_walk_;
};
