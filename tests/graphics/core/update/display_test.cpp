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
#include "database/change_words.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_instances.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "runtime/memory_pool.h"

namespace {

// The hooks are copied by value before the first reset and put back after the last one, so a test
// that changes them cannot pass the change on to the next, and the closing reset still runs with
// the hooks the test used.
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
        // The state is assigned and not or-ed, so a refused driver loses the bits it got at
        // registration as well, just as disable_driver leaves it.
        driver->state = DRIVER_DEAD;
        return false;
    }

    // Follows next_driver from the head, so the vector has the order of the list and can be
    // compared as a whole; a null head gives an empty vector.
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
    // The answer -1 means that a record was made and 0 that none was. The driver lives on the
    // stack, so the test has to destroy the display record itself before it ends.
    ASSERT_EQ(create_display_record(&driver, nullptr), -1);
    tt_display *d = driver.display;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(driver.handler, default_driver_request_handler);
    // With no pass running, the table in use is the one embedded in the record itself.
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
        // The tail of an empty queue holds the address of the head pointer, so appending can write
        // through the tail without treating the first item as a special case. A null tail here
        // would break the first append.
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
    // Destroying the record also clears the driver's pointer to it, so the driver is not left with
    // a dangling display.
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
    // The main list may already hold other drivers, so only its last three entries are compared;
    // that is enough to show that new drivers are added at the end.
    EXPECT_EQ(std::vector<tt_driver *>(main.end() - 3, main.end()), (std::vector<tt_driver *>{a, b, c}));
    // Setting a driver sends request 4 once and nothing else: the displays exist now, but none has
    // been started.
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4, 4}));

    // Starting in list order starts the displays in the order their
    // drivers were set.
    rec.clear();
    // The list may hold drivers with other entries, and starting those would have effects that the
    // recorder does not see.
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
    // Moves the driver out of the main list before anything is started, so that the reset meets
    // one started driver in each list.
    relink_driver(isolated, true);
    EXPECT_EQ(list_of(_TOLVAR->isolated_driver_list), (std::vector<tt_driver *>{isolated}));
    ASSERT_TRUE(start(kept));
    ASSERT_TRUE(start(isolated));
    // Drops the requests of registration and start, so the lists below hold only what the reset
    // sends.
    rec.clear();

    TC_Reset_System();
    // The stop (1) has to come before the free (5), because stopping still works through the
    // display record that the free takes away. After the reset the pointers only pick out recorded
    // requests and must not be read through.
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
    // The flag is set before the driver, since the list is chosen while the driver is being
    // registered. Opening and closing the segment first makes sure that there is a segment to
    // flag.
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
    // Cleared here so that the -1 checked below can only come from the deletion.
    _TOLVAR->event_settings_changed = 0;
    rec.clear();

    TC_Delete_Segment("/a");
    EXPECT_EQ(rec.requests(a), (std::vector<int32_t>{1, 5}));
    // The pending-settings bit is masked out because it may be set on the deleted driver too; the
    // rest of the state has to be the dead state alone, with the started bit gone.
    EXPECT_EQ(a->state & ~DRIVER_SETTINGS_PENDING, DRIVER_DEAD);
    EXPECT_EQ(a->display, nullptr);
    EXPECT_NE(b->state & DRIVER_SETTINGS_PENDING, 0u);
    EXPECT_EQ(_TOLVAR->event_settings_changed, -1);
    for (tt_driver *d : list_of(_TOLVAR->driver_list))
        EXPECT_NE(d, a);
    // The dependent driver is only marked: it gets no request during the deletion.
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
    // The reset runs while the recorder is still listening: a display record that was still linked
    // somewhere would show up as a second request 5.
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
    // The handles are written by hand, so no real window is needed. The idle driver gets one too,
    // which leaves its missing start as the reason for not finding it.
    idle->display->window = 11;
    shown->display->window = 12;
    shown->display->second_window = 13;
    isolated->display->window = 14;

    struct row {
        tt_window_handle window;
        tt_display *expected;
    };
    // Both window fields of a display are searched, and both driver lists. Handle 0 has to find
    // nothing, although the isolated display was given no second window that a bare comparison
    // could tell apart from it.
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
    // The full name has 26 characters and needs 27 bytes, while this buffer holds 7 characters and
    // a terminator. Filling it with 'x' first means that no zero byte is there by luck, so only a
    // terminator written by the function can stop strlen in time.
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
    // The two segments below the class start without drivers; opening them only gives the class
    // something to find.
    TC_Open_Segment("?driver/rec/window0");
    TC_Close_Segment();
    TC_Open_Segment("?driver/rec/window1");
    TC_Close_Segment();

    EXPECT_EQ(send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES), -1);
    tt_driver *first = recording_driver::driver_of("?driver/rec/window0");
    tt_driver *second = recording_driver::driver_of("?driver/rec/window1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->entry, rec.entry());
    // The log holds one request 4 for each instance and no trace of the request just sent, which
    // the class driver answers itself without handing it to the recorder's entry.
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4}));

    // A second pass finds drivers on both and makes none.
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{4, 4}));
    // The pointer is compared as well as the requests, so a driver that was silently replaced by a
    // new one would be noticed.
    EXPECT_EQ(recording_driver::driver_of("?driver/rec/window0"), first);
}

// The resolver is a plain function pointer without a user argument, so its log and its answer have
// to be globals.
std::vector<std::string> g_resolved_names;
tt_driver_function g_resolver_answer = nullptr;

tt_driver_function recording_resolver(const char *name)
{
    // A std::string may not be built from a null pointer, so a null name is logged as an empty
    // one.
    g_resolved_names.emplace_back(name ? name : "");
    return g_resolver_answer;
}

TEST_F(DisplayTest, TheApplicationsResolverChoosesTheEntryOfNewInstances)
{
    recording_driver rec("rec");
    recording_driver chosen;
    tt_driver *class_driver = recording_driver::driver_of("?driver/rec");
    ASSERT_NE(class_driver, nullptr);
    g_resolved_names.clear();
    // The call returns the resolver that was installed before, so null shows that the test starts
    // without one.
    EXPECT_EQ(set_driver_resolver(recording_resolver), nullptr);

    // A resolver that answers nothing leaves the class's own entry.
    g_resolver_answer = nullptr;
    TC_Open_Segment("?driver/rec/window0");
    TC_Close_Segment();
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    EXPECT_EQ(recording_driver::driver_of("?driver/rec/window0")->entry, rec.entry());
    // The resolver is asked once for the one new instance, and it gets the name of the class, not
    // the path of the window segment.
    EXPECT_EQ(g_resolved_names, (std::vector<std::string>{"rec"}));

    // One that answers replaces it.
    g_resolver_answer = chosen.entry();
    TC_Open_Segment("?driver/rec/window1");
    TC_Close_Segment();
    // The first instance already has its driver and keeps the class's entry; only the second can
    // take the new answer.
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    tt_driver *second = recording_driver::driver_of("?driver/rec/window1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->entry, chosen.entry());
    // The chosen entry gets even the first request of the new driver, so the entry must be settled
    // before that request is sent.
    EXPECT_EQ(chosen.requests(second), (std::vector<int32_t>{DRIVER_REQUEST_MADE}));

    // Takes the resolver out again and checks that it was the one installed. The answer is cleared
    // too, because it points to the entry of a recorder that ends with this test.
    EXPECT_EQ(set_driver_resolver(nullptr), recording_resolver);
    g_resolver_answer = nullptr;
}

/* ---- a device that failed ---- */

TEST_F(DisplayTest, ADisabledDriverIsDeadAndItsDisplayDrawsNothingButStillStops)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/screen");
    ASSERT_TRUE(start(driver));
    tt_segment *segment = find_one_segment("/screen");
    // The flag and window_open are set by hand, so that disabling has a flag to clear and the
    // later stop has a window to destroy.
    segment->segment_flags |= SEGMENT_OWN_WINDOW;
    tt_display *display = driver->display;
    display->window_open = 1;
    // A pass in progress has a derived table in use.
    tt_driver_actions *pass = push_derived_actions(display, "transparency");
    ASSERT_NE(pass, nullptr);
    // Both actions are saved before the call, as there is nothing else to compare them with once
    // the tables have been rewritten.
    auto stop_device = display->own_actions.stop_device;
    auto destroy_window = display->own_actions.destroy_window;
    // Set to 0 so that the -1 below proves that disabling asks the running update to break off.
    current_context()->update_interrupt.store(0);

    disable_driver(display);
    EXPECT_EQ(driver->state, DRIVER_DEAD);
    EXPECT_FALSE(segment->segment_flags & SEGMENT_OWN_WINDOW);
    EXPECT_EQ(current_context()->update_interrupt.load(), -1);
    EXPECT_EQ(display->interruption.interrupted, -1);
    // Drawing, window creation and event slots become no-ops in both tables, but stop_device and
    // destroy_window keep their functions: a failed device still has resources to give back.
    for (tt_driver_actions *table : {&display->own_actions, pass}) {
        EXPECT_TRUE(action_is_no_op(table->update));
        EXPECT_TRUE(action_is_no_op(table->init_picture));
        EXPECT_TRUE(action_is_no_op(table->draw_dc_polyline));
        EXPECT_TRUE(action_is_no_op(table->draw_dc_polytriangle));
        EXPECT_TRUE(action_is_no_op(table->create_window));
        EXPECT_TRUE(action_is_no_op(table->get_keyboard_event));
        EXPECT_EQ(table->stop_device, stop_device);
        EXPECT_EQ(table->destroy_window, destroy_window);
    }
    EXPECT_EQ(display->actions, pass) << "the pass unwinds as usual";

    // Drawing requests reach nothing; stop and free still close the device.
    rec.clear();
    // The payload is only a pointer to this local, which therefore has to live until the request
    // has returned.
    uint32_t bits = 0x4119F;
    driver->payload = &bits;
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_UPDATE), 0);
    EXPECT_TRUE(rec.calls().empty());
    // The pass is unwound first, so that the stop and the free find the display on its own table
    // again.
    pop_derived_actions(display);
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    // The window goes before the device it belongs to; the other order would leave destroy_window
    // working on a stopped device.
    EXPECT_EQ(rec.call_names(), (std::vector<std::string>{"destroy_window", "stop_device"}));
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FREE), -1);
    EXPECT_EQ(driver->display, nullptr);

    // The update engine never asks it again.
    rec.clear();
    TC_Update_Display();
    EXPECT_TRUE(rec.requests(driver).empty());
    // A null display has to be accepted and do nothing.
    disable_driver(nullptr);
}

TEST_F(DisplayTest, ADisabledDriverReleasesTheWindowDeferralsOfItsTree)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/screen");
    ASSERT_TRUE(start(driver));
    tt_display *display = driver->display;
    TC_Create_Segment("/screen/view/part");
    TC_Create_Segment("/library/shared");
    TC_Create_Segment("/library/unused");
    // "/screen/view" includes "/library/shared" (with instances) and
    // "/library/unused" (an include whose instances were never made).
    TC_Open_Segment("/screen/view");
    TC_Include_Segment("/library/shared");
    TC_Include_Segment("/library/unused");
    TC_Close_Segment();
    tt_segment *view = find_one_segment("/screen/view");
    tt_include *shared_include = nullptr;
    tt_include *unused_include = nullptr;
    for (tt_object_header *item = view->contents; item; item = item->next)
        if (item->type == TYPE_INCLUDE) {
            auto *include = reinterpret_cast<tt_include *>(item);
            (include_target(item) == find_one_segment("/library/shared") ? shared_include : unused_include) = include;
        }
    ASSERT_NE(shared_include, nullptr);
    ASSERT_NE(unused_include, nullptr);
    // No update has run in this test, so the include may have no instances yet. In that case this
    // local stands in for one: a non-null pointer is what makes the include count as used.
    tt_instance standing{};
    tt_instance *saved_instances = shared_include->instances;
    if (!shared_include->instances)
        shared_include->instances = &standing;
    const char *paths[] = {"/screen", "/screen/view", "/screen/view/part", "/library/shared", "/library/unused"};
    std::vector<tt_segment *> segments;
    for (const char *path : paths) {
        tt_segment *s = find_one_segment(path);
        // Each segment gets its own cache with a zeroed block of deferrals, so a pointer that is
        // null afterwards was cleared by the call for that segment.
        auto *cache = new_driver_cache();
        cache->window_deferrals = pool_alloc_zeroed(sizeof(tt_window_deferrals));
        s->driver_cache = cache;
        ASSERT_NE(static_cast<tt_driver_cache *>(s->driver_cache)->window_deferrals, nullptr) << path;
        segments.push_back(s);
    }
    disable_driver(display);
    // The walk goes from "/screen" down through its subsegments and crosses an include only when
    // that include has instances. So the first four paths lose their deferrals, the shared one
    // through the include, and "/library/unused" keeps its block.
    for (size_t i = 0; i < segments.size(); ++i) {
        const bool kept = std::string(paths[i]) == "/library/unused";
        EXPECT_EQ(static_cast<tt_driver_cache *>(segments[i]->driver_cache)->window_deferrals != nullptr, kept)
            << paths[i];
    }
    // The old pointer goes back before the local instance ends and before the reset frees the
    // scene, which would otherwise find a stack address in the include.
    shared_include->instances = saved_instances;
}

} // namespace
