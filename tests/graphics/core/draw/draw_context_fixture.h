/*
 * draw_context_fixture.h - a display record and a root draw context for
 * the tests of the draw-context services.
 *
 * The display comes zeroed from the pool with the standard action table
 * in use and light scaling unset (the colours scale by their sum); the
 * context is the display's new root with everything visible. A test
 * builds its scene under "/scene" with the entry points and hands the
 * context to the services; the context it gets back replaces the held
 * one.
 */
#pragma once

#include <gtest/gtest.h>

#include "attributes/attribute_words.h"
#include "attributes/visibility.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

class DrawContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
        TC_Close_Segment();
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        fill_default_actions(&display_->own_actions, nullptr);
        display_->actions = &display_->own_actions;
        display_->options.light_scaling = -1.0f;
        context_ = new_display_rendition(display_);
        context_ = modify_options_rendition(context_);
        context_->options->visibility = VISIBLE_EVERYTHING;
    }

    void TearDown() override
    {
        free_net_rendition(context_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }

    /* Replaces the held context by the one a service answered. */
    void take(tt_net_rendition *answered)
    {
        if (answered != context_) {
            free_net_rendition(context_);
            context_ = answered;
        }
    }

    static tt_segment *segment(const char *pathname) { return find_one_segment(pathname); }

    tt_display *display_ = nullptr;
    tt_net_rendition *context_ = nullptr;
};
