// The payload of a display's driver record is one slot for every request
// that carries an argument: a selection asked of a display while another
// thread's font search runs on it waits for the search before it sets its
// event there, so that the font listing reads its own request to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../quiet_driver.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/display_queries.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_listing_entered{false};
std::atomic<bool> g_selection_asked{false};
std::atomic<bool> g_payload_replaced{false};

/* The font listing: once the other thread has asked for its selection, it
 * watches the payload it was called with for a while. */
int32_t watching_listing(tt_display *display, void *argument)
{
    g_listing_entered = true;
    while (!g_selection_asked.load())
        std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        if (display->driver->payload != argument) {
            g_payload_replaced = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

class DisplayPayloadThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("multithreading");
        saved_ = *display_query_routines();
        tt_display_query_routines routines = saved_;
        routines.font_listing = watching_listing;
        set_display_query_routines(&routines);
        g_listing_entered = g_selection_asked = g_payload_replaced = false;
    }
    void TearDown() override
    {
        set_display_query_routines(&saved_);
        TC_Reset_System();
    }
    tt_display_query_routines saved_{};
};

TEST_F(DisplayPayloadThreadTest, ASelectionWaitsForAFontSearchOnTheSameDisplayBeforeItSetsThePayload)
{
    set_quiet_driver_on("/d");
    TC_Update_Display();
    tt_segment *segment = find_one_segment("/d");
    ASSERT_NE(segment, nullptr);
    auto *driver = reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER));
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->state & DRIVER_STARTED);
    driver->selection_mask = 0xF;  // every action is accepted
    // Nothing below the display is marked, so that the selection sends no
    // preparation request first (which would wait for the section before
    // the selection comes near the payload).
    segment->header.change_flags = 0;

    std::thread searcher([] {
        TC_Begin_Font_Search("/d", "generic");
        TC_End_Font_Search();
    });
    while (!g_listing_entered.load())
        std::this_thread::yield();
    std::thread selector([] {
        g_selection_asked = true;
        TC_Compute_Selection("/d", "", "v", 0.0, 0.0);
    });
    searcher.join();
    selector.join();
    EXPECT_FALSE(g_payload_replaced.load()) << "the selection's event reached the font listing's payload";
}

} // namespace
