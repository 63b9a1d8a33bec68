// Tests of the damage reports of display drivers: the window rectangle
// turned into a region mark on the display's segment, deleted displays
// and inverted rectangles ignored, and what a report does while an update
// runs.
#include <gtest/gtest.h>

#include <memory>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/redraw_requests.h"

namespace {

// Updates asked for since SetUp. The counting routine stands in for the real update, so a report
// can be followed without drawing anything.
int g_updates = 0;
void count_update() { ++g_updates; }

class RedrawRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Redraw_Request_Test");
        segment_ = as_segment(find_object_by_key(nullptr, TC_KCreate_Segment("/screen")));
        ASSERT_NE(segment_, nullptr);
        driver_ = std::make_unique<tt_driver>();
        display_ = std::make_unique<tt_display>();
        // Display and driver point at each other: a report comes in with the display, the deleted
        // and updating flags are on the driver, and the marks go to the driver segment.
        display_->driver = driver_.get();
        display_->driver_segment = segment_;
        driver_->display = display_.get();
        // The routine is shared by the whole process, so the former one is kept and TearDown puts
        // it back for other tests.
        saved_update_ = set_display_update_routine(count_update);
        g_updates = 0;
        // Creating the segment can leave marks of its own. They are cleared last, so that marks()
        // shows only what a report has set.
        clear_change_flags(_TOLVAR->root);
    }
    void TearDown() override
    {
        set_display_update_routine(saved_update_);
        display_.reset();
        driver_.reset();
        TC_Reset_System();
    }

    void size(int32_t width, int32_t height)
    {
        display_->geometry.pixel_size[0] = width;
        display_->geometry.pixel_size[1] = height;
    }
    uint32_t marks() const { return segment_->header.change_flags; }

    tt_segment *segment_ = nullptr;
    std::unique_ptr<tt_driver> driver_;
    std::unique_ptr<tt_display> display_;
    tt_update_routine saved_update_ = nullptr;
};

TEST_F(RedrawRequestTest, TheWholePixelRectangleOfALargeWindowCoversTheWindow)
{
    // Both sides must reach 0.9999. A width of 19 gives 1 - 0.002 / 19 = 0.99989, just short, and
    // the height of 200 beside it does not make up for that.
    struct window_case {
        int32_t width;
        int32_t height;
        bool whole;
    };
    // The right and top edges reach (n - 1 + 0.999) / n * 2 - 1 = 1 -
    // 0.002 / n, a whole window (at least 0.9999) from 20 pixels on; a
    // narrow side keeps the mark to its region.
    for (window_case c : {window_case{100, 100, true}, window_case{640, 480, true}, window_case{19, 200, false},
                          window_case{200, 10, false}}) {
        // Marks add up on the segment, so a whole-window mark from one case would hide its absence
        // in the next.
        clear_change_flags(_TOLVAR->root);
        size(c.width, c.height);
        // The bounds are inclusive pixel numbers, left and right before the vertical pair, so the
        // last pixel is n - 1.
        request_area_redraw(display_.get(), 0, c.width - 1, 0, c.height - 1);
        EXPECT_EQ((marks() & CHANGED_WHOLE_WINDOW) != 0, c.whole) << c.width << " x " << c.height;
        EXPECT_TRUE(marks() & CHANGED_REGION) << c.width << " x " << c.height;
        EXPECT_TRUE(marks() & CHANGED_REDRAW);
    }
}

TEST_F(RedrawRequestTest, InvertedOrDeletedReportsAreIgnored)
{
    size(200, 200);
    // The first report is inverted from left to right, the second in the vertical pair; one bad
    // pair is enough to drop the report.
    request_area_redraw(display_.get(), 50, 40, 0, 10);
    request_area_redraw(display_.get(), 0, 10, 50, 40);
    EXPECT_EQ(marks() & MARK_WINDOW_DAMAGED, 0u);
    EXPECT_EQ(g_updates, 0);

    // The flag is set on the driver and not on the display, and it has to silence both kinds of
    // report.
    driver_->header.flags |= OBJECT_DELETED;
    request_area_redraw(display_.get(), 0, 199, 0, 199);
    request_window_redraw(display_.get());
    EXPECT_EQ(marks() & MARK_WINDOW_DAMAGED, 0u);
    // The complement is computed as an int, so it is cut back to the width of the flags byte
    // before use.
    driver_->header.flags &= static_cast<uint8_t>(~OBJECT_DELETED);

    // Shows that the silence above came from the rectangles and the flag, and not from a display
    // that cannot be marked.
    request_area_redraw(display_.get(), 10, 20, 10, 20);
    EXPECT_NE(marks() & CHANGED_REGION, 0u) << "a live display is marked";
}

TEST_F(RedrawRequestTest, AWindowReportMarksTheWholeWindowAndUpdates)
{
    int payload = 0;
    driver_->payload = &payload;
    request_window_redraw(display_.get());
    // Comparing with the full mask asks for each of its bits, where a test for nonzero would
    // accept one.
    EXPECT_EQ(marks() & MARK_WINDOW_DAMAGED, MARK_WINDOW_DAMAGED);
    EXPECT_EQ(driver_->payload, nullptr) << "the pending payload is cleared";
    EXPECT_GE(g_updates, 1);
}

TEST_F(RedrawRequestTest, AReportDuringTheDisplaysOwnUpdateAsksForARepeat)
{
    // Puts the driver in the middle of an update. The interrupt word is then set to 0, so that the
    // -1 found later must come from the report.
    driver_->state |= DRIVER_UPDATING;
    _TOLVAR->primary_context.update_interrupt.store(0);
    handle_redraw_request(display_.get());
    EXPECT_EQ(g_updates, 0) << "no second update inside the first";
    EXPECT_EQ(display_->repeat_update[0], -1);
    EXPECT_EQ(display_->repeat_update[1], -1);
    EXPECT_EQ(_TOLVAR->primary_context.update_interrupt.load(), -1) << "every thread's interrupt flag is raised";
}

TEST_F(RedrawRequestTest, AReportOutsideTheDisplaysUpdateRunsTheUpdateOnce)
{
    handle_redraw_request(display_.get());
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(display_->repeat_update[0], 0);
}

TEST_F(RedrawRequestTest, NothingHappensWithUpdateControlOff)
{
    // With update control off the report must return before it touches anything: the payload stays
    // pending and no update runs.
    _TOLVAR->system_flags &= ~SYSTEM_UPDATE_CONTROL;
    int payload = 0;
    driver_->payload = &payload;
    handle_redraw_request(display_.get());
    EXPECT_EQ(driver_->payload, &payload);
    EXPECT_EQ(g_updates, 0);
    _TOLVAR->system_flags |= SYSTEM_UPDATE_CONTROL;
}

} // namespace
