// The payload of a display's driver record is one slot for every request
// that carries an argument: a request with a payload asked of a display
// while another thread's font listing runs on it waits for the listing
// before it sets its argument there, so that the listing reads its own
// request to the end. The font search enters the display's section on its
// own; of the requests that race it here, the selection does too, while the
// others (text extent, device information, window information and screen
// extent) have only the section every request with a payload is sent in. Under ThreadSanitizer a payload set outside that
// section is also a reported race with the listing's read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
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
std::atomic<bool> g_request_asked{false};
std::atomic<bool> g_payload_replaced{false};

/* The font listing: once the other thread has asked for its request, it
 * watches the payload it was called with for a while. */
int32_t watching_listing(tt_display *display, void *argument)
{
    g_listing_entered = true;
    while (!g_request_asked.load())
        std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        if (display->driver->payload != argument) {
            g_payload_replaced = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

/* One request that races the listing: what the test sets up before the
 * listing starts (may be null), and the entry point that sends it. */
struct payload_request {
    const char *name;
    void (*prepare)();
    void (*ask)();
};

TC_Key g_display_key = -1;

const payload_request REQUESTS[] = {
    {"Selection", nullptr, [] { TC_Compute_Selection("/d", "", "v", 0.0, 0.0); }},
    {"TextExtent", nullptr,
     [] {
         float x = 0, y = 0;
         TC_Compute_Text_Extent("/d", "extent", &x, &y);
     }},
    {"DeviceInformation", nullptr,
     [] {
         char value[256] = {};
         TC_Show_Device_Info("/d", "planes", value);
     }},
    {"WindowInformation", nullptr,
     [] {
         const float point[3] = {0.0f, 0.0f, 0.0f};
         float out[3] = {};
         TC_Compute_Coordinates("/d", "world", point, "outer window", out);
     }},
    {"ScreenExtent", [] { g_display_key = TC_KCreate_Segment("/d"); },
     [] {
         float left, right, bottom, top;
         TC_Compute_Screen_Extent_By_Key(g_display_key, &left, &right, &bottom, &top);
     }},
};

class DisplayPayloadThreadTest : public ::testing::TestWithParam<payload_request> {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("multithreading");
        saved_ = *display_query_routines();
        g_listing_entered = g_request_asked = g_payload_replaced = false;
    }
    void TearDown() override
    {
        set_display_query_routines(&saved_);
        TC_Reset_System();
    }
    tt_display_query_routines saved_{};
};

TEST_P(DisplayPayloadThreadTest, ARequestWaitsForAFontListingOnTheSameDisplayBeforeItSetsThePayload)
{
    const payload_request &r = GetParam();
    set_quiet_driver_on("/d");
    TC_Open_Segment("/d");
    TC_Insert_Text(0.0, 0.0, 0.0, "a text to measure");
    TC_Close_Segment();
    TC_Update_Display();
    tt_segment *segment = find_one_segment("/d");
    ASSERT_NE(segment, nullptr);
    auto *driver = reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER));
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->state & DRIVER_STARTED);
    driver->selection_mask = 0xF;  // every action is accepted
    if (r.prepare)
        r.prepare();
    else
        // Nothing below the display is marked, so that no request is sent
        // first to prepare it (which would wait for the section before the
        // request comes near the payload).
        segment->header.change_flags = 0;
    // Entries such as the device information install the display's own
    // answers: the listing is put in place afterwards.
    char value[64] = {};
    TC_Show_Device_Info("/d", "started", value);
    tt_display_query_routines routines = *display_query_routines();
    routines.font_listing = watching_listing;
    set_display_query_routines(&routines);

    std::thread searcher([] {
        TC_Begin_Font_Search("/d", "generic");
        TC_End_Font_Search();
    });
    while (!g_listing_entered.load())
        std::this_thread::yield();
    std::thread asker([&r] {
        g_request_asked = true;
        r.ask();
    });
    searcher.join();
    asker.join();
    EXPECT_FALSE(g_payload_replaced.load()) << "the request's argument reached the font listing's payload";
}

INSTANTIATE_TEST_SUITE_P(Requests, DisplayPayloadThreadTest, ::testing::ValuesIn(REQUESTS),
                         [](const ::testing::TestParamInfo<payload_request> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
