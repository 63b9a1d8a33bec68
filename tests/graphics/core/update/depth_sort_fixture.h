/*
 * depth_sort_fixture.h - a recording display with a root rendition for
 * the tests of depth-sort capture, the triangle batch and transparency
 * ordering.
 *
 * The display is a real one of the recording driver (every action slot
 * records its calls); the rendition is the display's new root. Captured
 * items, the batch and the rendition are released in TearDown, so leaks
 * show under the sanitizers.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../recording_driver.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/dc_primitive_batch.h"
#include "update/deferred_items.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/transparency_ordering.h"

class DepthSortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Depth_Sort_Test");
        rec_ = new recording_driver();
        tt_driver *driver = rec_->set_on("/drv");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        display_->device.color_mode = 1;
        rendition_ = new_display_rendition(display_);
        rec_->clear();
    }
    void TearDown() override
    {
        free_captured_items(display_);
        free_dc_primitive_batch(display_);
        free_net_rendition(rendition_);
        TC_Reset_System();
        delete rec_;
    }

    /* Replaces the held rendition by one a modifier answered. */
    void take(tt_net_rendition *answered) { rendition_ = answered; }

    /* The display's capture list, in list order (newest first). */
    std::vector<tt_hidden_item_node *> captured() const
    {
        std::vector<tt_hidden_item_node *> out;
        for (tt_hidden_item_node *n = display_->capture_list; n; n = n->next)
            out.push_back(n);
        return out;
    }
    /* Takes the capture list off the display, in capture order. */
    tt_hidden_item_node *take_list_in_capture_order()
    {
        tt_hidden_item_node *head = nullptr;
        for (tt_hidden_item_node *n = display_->capture_list, *next; n; n = next) {
            next = n->next;
            n->next = head;
            head = n;
        }
        display_->capture_list = nullptr;
        display_->capture_count = 0;
        return head;
    }
    static int block_count(const tt_display *display)
    {
        int n = 0;
        for (const tt_deferred_block *b = display->capture_blocks; b; b = b->next)
            ++n;
        return n;
    }

    recording_driver *rec_ = nullptr;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};
