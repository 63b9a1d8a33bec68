// Display records and driver records: creation of a display record,
// registration and the two driver lists, stopping by deletion and by
// reset, the lookup by window, the window name of special events, and the
// root driver's start of a class's instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_requests.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"

namespace {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Display_Test");
    }
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }

    /* Starts a display as the update engine does: request 0, then the
     * started bit, or the dead state when it is refused. */
    static bool start(tt_driver *driver)
    {
        if (send_driver_request(driver, DRIVER_REQUEST_START)) {
            driver->state |= DRIVER_STARTED;
            return true;
        }
        driver->state = DRIVER_DEAD;
        return false;
    }

    static std::vector<tt_driver *> list_of(tt_object_header *head)
    {
        std::vector<tt_driver *> drivers;
        for (auto *d = reinterpret_cast<tt_driver *>(head); d; d = d->next_driver)
            drivers.push_back(d);
        return drivers;
    }

    tt_core_hooks saved_hooks_{};
};

TEST_F(DisplayTest, NewDisplayRecordHasItsInitialValuesAndTheDefaultHandler)
{
    tt_driver driver{};
    ASSERT_EQ(create_display_record(&driver, nullptr), -1);
    tt_display *d = driver.display;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(driver.handler, default_driver_request_handler);
    EXPECT_EQ(d->actions, &d->own_actions);
    EXPECT_STREQ(d->own_actions.name, "driver");
    EXPECT_NE(d->section, nullptr);
    EXPECT_EQ(d->options.border, -1);
    EXPECT_EQ(d->options.control_area, -1);
    EXPECT_EQ(d->options.gamma_correction, -1);
    EXPECT_EQ(d->options.light_scaling, 1.0f);
    EXPECT_EQ(d->options.pen_speed, 1.0f);
    EXPECT_EQ(d->options.selection_proximity, 1.0f);
    EXPECT_EQ(d->options.physical_size[0], -1.0f);
    const float subscreen[4] = {-1, 1, -1, 1};
    EXPECT_EQ(std::memcmp(d->options.subscreen, subscreen, sizeof subscreen), 0);
    EXPECT_EQ(d->options.update_interrupts, 1);
    EXPECT_EQ(d->device.gamma_allowed, -1);
    for (const tt_display_queue &queue : d->queues) {
        EXPECT_EQ(queue.head, nullptr);
        EXPECT_EQ(queue.tail, &queue.head);
    }
    EXPECT_EQ(d->quick_moves.draw_tail, &d->quick_moves.draw);
    EXPECT_EQ(d->quick_moves.second_tail, &d->quick_moves.second);
    EXPECT_EQ(d->window_open, 0);
    EXPECT_EQ(d->change_word, 0);

    // A driver has at most one display record.
    EXPECT_EQ(create_display_record(&driver, nullptr), 0);
    EXPECT_EQ(driver.display, d);
    EXPECT_EQ(create_display_record(nullptr, nullptr), 0);
    destroy_display_record(d);
    EXPECT_EQ(driver.display, nullptr);
}

TEST_F(DisplayTest, RegisteredDriversTakeTheirStateAndQueueInTheOrderSet)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_driver *b = rec.set_on("/b");
    tt_driver *c = rec.set_on("/c");
    ASSERT_TRUE(a && b && c);
    for (tt_driver *d : {a, b, c}) {
        EXPECT_EQ(d->state, 0x4FF0u);
        EXPECT_EQ(d->registration_byte, 8);
        EXPECT_EQ(d->extent[0], -1.0f);
        EXPECT_EQ(d->extent[1], 1.0f);
        EXPECT_EQ(d->extent[2], -1.0f);
        EXPECT_EQ(d->extent[3], 1.0f);
        ASSERT_NE(d->display, nullptr);  // request 4 made it
    }
    std::vector<tt_driver *> main = list_of(_TOLVAR->driver_list);
    ASSERT_GE(main.size(), 3u);
    EXPECT_EQ(std::vector<tt_driver *>(main.end() - 3, main.end()), (std::vector<tt_driver *>{a, b, c}));
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4, 4}));

    // Starting in list order starts the displays in the order their
    // drivers were set.
    rec.clear();
    for (tt_driver *d : main)
        if (d->entry == rec.entry())
            start(d);
    std::vector<tt_display *> started;
    for (const recorded_call &call : rec.calls("start_device"))
        started.push_back(call.display);
    EXPECT_EQ(started, (std::vector<tt_display *>{a->display, b->display, c->display}));
}

TEST_F(DisplayTest, ResetStopsAndFreesStartedDriversOfBothLists)
{
    recording_driver rec;
    tt_driver *kept = rec.set_on("/kept");
    tt_driver *isolated = rec.set_on("/isolated");
    tt_driver *idle = rec.set_on("/idle");
    relink_driver(isolated, true);
    EXPECT_EQ(list_of(_TOLVAR->isolated_driver_list), (std::vector<tt_driver *>{isolated}));
    ASSERT_TRUE(start(kept));
    ASSERT_TRUE(start(isolated));
    rec.clear();

    TC_Reset_System();
    EXPECT_EQ(rec.requests(kept), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(rec.requests(isolated), (std::vector<int32_t>{1, 5}));
    // The driver that never started is not stopped; its record is freed
    // with the scene, and its display record with it.
    EXPECT_EQ(rec.requests(idle), (std::vector<int32_t>{5}));
    EXPECT_EQ(rec.calls("stop_device").size(), 2u);
    enter_routine("Display_Test");
}

TEST_F(DisplayTest, DriverSetOnAnIsolatedDisplayGoesToTheSecondList)
{
    TC_Open_Segment("/iso");
    TC_Close_Segment();
    find_one_segment("/iso")->segment_flags |= SEGMENT_ISOLATED;
    recording_driver rec;
    tt_driver *d = rec.set_on("/iso");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(list_of(_TOLVAR->isolated_driver_list), (std::vector<tt_driver *>{d}));
    for (tt_driver *m : list_of(_TOLVAR->driver_list))
        EXPECT_NE(m, d);
}

TEST_F(DisplayTest, DeletingAStartedDriverStopsItAndFlagsItsDependents)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    tt_driver *b = rec.set_on("/b");
    ASSERT_TRUE(start(a));
    ASSERT_TRUE(start(b));
    // b sends its selections to a (a counted reference).
    add_reference(&a->header);
    b->requested.selection_target = a;
    _TOLVAR->event_settings_changed = 0;
    rec.clear();

    TC_Delete_Segment("/a");
    EXPECT_EQ(rec.requests(a), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(a->state & ~DRIVER_SETTINGS_PENDING, DRIVER_DEAD);
    EXPECT_EQ(a->display, nullptr);
    EXPECT_NE(b->state & DRIVER_SETTINGS_PENDING, 0u);
    EXPECT_EQ(_TOLVAR->event_settings_changed, -1);
    for (tt_driver *d : list_of(_TOLVAR->driver_list))
        EXPECT_NE(d, a);
    EXPECT_TRUE(rec.requests(b).empty());
    // Letting go of the target frees the deleted record.
    b->requested.selection_target = nullptr;
    release_reference(&a->header);
}

TEST_F(DisplayTest, DeletingADriverNeverStartedFreesItsDisplayWithoutStopping)
{
    recording_driver rec;
    tt_driver *a = rec.set_on("/a");
    ASSERT_NE(a->display, nullptr);
    rec.clear();
    TC_Delete_Segment("/a");
    // No stop: the display record is freed at once, and only once.
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{5}));
    TC_Reset_System();
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{5}));
    enter_routine("Display_Test");
}

TEST_F(DisplayTest, FindsTheDisplayOfAWindowOnlyAmongStartedDisplayDrivers)
{
    recording_driver rec;
    tt_driver *idle = rec.set_on("/idle");
    tt_driver *shown = rec.set_on("/shown");
    tt_driver *isolated = rec.set_on("/isolated");
    relink_driver(isolated, true);
    ASSERT_TRUE(start(shown));
    ASSERT_TRUE(start(isolated));
    idle->display->window = 11;
    shown->display->window = 12;
    shown->display->second_window = 13;
    isolated->display->window = 14;

    struct row {
        tt_window_handle window;
        tt_display *expected;
    };
    const row rows[] = {
        {11, nullptr},  // not started
        {12, shown->display},
        {13, shown->display},  // a window given from outside
        {14, isolated->display},
        {0, nullptr},
        {99, nullptr},
    };
    for (const row &r : rows)
        EXPECT_EQ(find_display_by_window(r.window), r.expected) << r.window;

    // Without the display bit (a root driver) the driver is passed over.
    shown->state &= ~DRIVER_ACTIVE;
    EXPECT_EQ(find_display_by_window(12), nullptr);
}

TEST_F(DisplayTest, WindowNameJoinsSegmentDriverAndWindow)
{
    TC_Open_Segment("/screen");
    TC_Close_Segment();
    const tt_segment *segment = find_one_segment("/screen");
    char buffer[64];
    format_window_name(buffer, sizeof buffer, segment, "OpenGL", 7);
    EXPECT_STREQ(buffer, "/screen, OpenGL Window = 7");

    char tiny[8];
    std::memset(tiny, 'x', sizeof tiny);
    format_window_name(tiny, sizeof tiny, segment, "OpenGL", 7);
    EXPECT_LT(std::strlen(tiny), sizeof tiny);  // bounded and terminated
}

TEST_F(DisplayTest, RootDriverStartsEachNewInstanceOnce)
{
    recording_driver rec("rec");
    tt_driver *class_driver = recording_driver::driver_of("?driver/rec");
    ASSERT_NE(class_driver, nullptr);
    EXPECT_EQ(driver_class_entry(class_driver), rec.entry());
    TC_Open_Segment("?driver/rec/window0");
    TC_Close_Segment();
    TC_Open_Segment("?driver/rec/window1");
    TC_Close_Segment();

    EXPECT_EQ(send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES), -1);
    tt_driver *first = recording_driver::driver_of("?driver/rec/window0");
    tt_driver *second = recording_driver::driver_of("?driver/rec/window1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->entry, rec.entry());
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4}));

    // A second pass finds drivers on both and makes none.
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(recording_driver::driver_of("?driver/rec/window0"), first);
}

} // namespace
