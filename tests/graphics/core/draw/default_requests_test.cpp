// The default driver request handler: start, stop, update and free of a
// display, the polling answer of request 31, the release of display
// lists and occlusion queries, the event checker's answers, and codes it
// does not know.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_requests.h"
#include "update/display_queries.h"
#include "update/cache_release.h"
#include "update/dc_primitive_batch.h"
#include "update/net_rendition.h"
#include "platform/thread/thread.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/device_defaults.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "attributes/attributes.h"

namespace {

class DefaultRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are a global table. They are saved before the first reset and put back after
        // the last one, so neither the resets nor a test can change them for the tests that
        // follow.
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Default_Requests_Test");
    }
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }
    tt_core_hooks saved_hooks_{};
};

/* A driver whose filler changes nothing: every slot keeps its standard. */
int32_t plain_entry(tt_driver *driver, int32_t request)
{
    // Answers the request that makes the display and returns 0 for the others. The null argument
    // means no filler runs, so tests can reach the standard actions directly.
    return request == DRIVER_REQUEST_MADE ? create_display_record(driver, nullptr) : 0;
}

TEST_F(DefaultRequestsTest, StartNamesTheDisplayAfterItsSegmentAndStartsTheDevice)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/screens/window0");
    ASSERT_NE(driver, nullptr);
    tt_display *display = driver->display;
    // Planted so that the null check after the start proves the table was cleared, and not merely
    // empty from the beginning.
    display->fill_patterns[5] = display;  // a stale pattern pointer
    // Drops the calls logged while the driver was being set, so the counts below cover the start
    // request alone.
    rec.clear();

    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    EXPECT_EQ(display->driver, driver);
    EXPECT_EQ(display->driver_segment, find_one_segment("/screens/window0"));
    ASSERT_NE(display->instance_name, nullptr);
    EXPECT_STREQ(display->instance_name, "window0");
    // The size counts the terminator: 7 letters of "window0" plus 1.
    EXPECT_EQ(display->instance_name_size, 8);
    EXPECT_EQ(display->fill_patterns[5], nullptr);
    // Exactly one call, and for the same display record: the start keeps the record made with the
    // driver instead of making another.
    ASSERT_EQ(rec.calls("start_device").size(), 1u);
    EXPECT_EQ(rec.calls("start_device")[0].display, display);
    EXPECT_EQ(driver->display, display);
}

// Has the form tt_set_request expects of a builder: it turns the option text into a new record and
// answers the header embedded in it, through which the attribute is held.
tt_object_header *build_driver_options(tt_segment *, tt_object_header *, const void *data)
{
    auto *record = static_cast<tt_driver_options *>(pool_alloc_zeroed(sizeof(tt_driver_options)));
    // Must come before the parse, which sets what the text names; the options it does not name
    // keep these initial values.
    init_driver_options(record);
    parse_driver_options_text(static_cast<const char *>(data), record);
    return &record->header;
}

TEST_F(DefaultRequestsTest, StartAppliesTheDriverOptionsInForceBeforeTheDeviceOpens)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/screens/window0");
    // Set above the instance: the options reach it from its ancestor.
    set_segment_attribute(&find_one_segment("/screens")->header,
                          tt_set_request{TYPE_DRIVER_OPTIONS, build_driver_options,
                                         "subscreen=(-0.5, 0.5, -0.25, 0.25), pen speed=2"});
    tt_display *display = driver->display;
    // Filled inside start_device, which is how the test tells options applied before the device
    // opens from options applied at some time during the start.
    float subscreen_seen = 0;
    rec.intercept(&tt_driver_actions::start_device, std::function<int32_t(tt_display *)>([&](tt_display *d) {
                      subscreen_seen = d->options.subscreen[0];
                      // The device has to answer -1 here, or the start would fail and take the
                      // display away. The braces give the lambda the exact return type of the
                      // slot.
                      return int32_t{-1};
                  }));
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    // The text lists four numbers in order, so the first, -0.5, is at index 0 and the last, 0.25,
    // at index 3.
    EXPECT_EQ(subscreen_seen, -0.5f);
    EXPECT_EQ(display->options.subscreen[3], 0.25f);
    EXPECT_EQ(display->options.pen_speed, 2.0f);
    EXPECT_EQ(display->ancestor_folding, 0);  // applied in folding mode only
}

TEST_F(DefaultRequestsTest, DeviceThatCannotStartLeavesNoDisplay)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    // An answer of 0 from start_device means the device did not open.
    rec.slot_answer("start_device", 0);
    rec.clear();
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), 0);
    // The display record is gone but the driver object stays, marked dead, so its state can still
    // be read.
    EXPECT_EQ(driver->display, nullptr);
    EXPECT_NE(driver->state & DRIVER_DEAD, 0u);
    // The start request sends a second one, the free request, from within itself before it
    // answers.
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{0, 5}));
}

// Here the failure comes from the standard start_device that plain_entry leaves in place, not from
// an answer set by the test.
TEST_F(DefaultRequestsTest, DriverWithoutItsOwnStartCannotStart)
{
    TC_Open_Segment("/plain");
    TC_Set_Driver(plain_entry);
    TC_Close_Segment();
    tt_driver *driver = recording_driver::driver_of("/plain");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->display, nullptr);
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), 0);
    EXPECT_EQ(driver->display, nullptr);
}

TEST_F(DefaultRequestsTest, FailedStartInThreadedModeLetsGoOfTheSection)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    rec.slot_answer("start_device", 0);
    // The threading mode is global. It is put back at the end, and as no fatal assertion stands in
    // between, that happens even when a check fails.
    const int32_t mode = _TOLVAR->threading_mode;
    _TOLVAR->threading_mode = THREADING_BASIC;
    // The free request runs inside the start request; both held the
    // section, and the record (with its section) is gone afterwards.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), 0);
    EXPECT_EQ(driver->display, nullptr);
    // A later display's section is free for another thread.
    tt_driver *other = rec.set_on("/b");
    // One recorder serves both drivers and its answers apply to both, so the failing answer has to
    // be replaced before the second display starts.
    rec.slot_answer("start_device", -1);
    EXPECT_EQ(send_driver_request(other, DRIVER_REQUEST_START), -1);
    // Each entry into the section raises the depth, so 0 after the request means every entry was
    // matched by a leave.
    EXPECT_EQ(other->display->section_depth, 0);
    bool entered = false;
    // The attempt has to come from another thread: the section lets its holder enter again, so a
    // try from this thread would succeed even if the start had kept it.
    std::thread([&] {
        // The thread that entered must also be the one to leave. Joining before `entered` is read
        // makes its value visible here.
        entered = other->display->section->try_enter();
        if (entered)
            other->display->section->leave();
    }).join();
    EXPECT_TRUE(entered);
    _TOLVAR->threading_mode = mode;
}

TEST_F(DefaultRequestsTest, FreeingTwiceOnlyMarksTheDriverDeadAgain)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FREE), -1);
    EXPECT_EQ(driver->display, nullptr);
    // Cleared by hand, so the last check shows that the second request set the bit again and not
    // that it was left from the first.
    driver->state &= ~DRIVER_DEAD;
    // The display is already gone here. The request still answers -1, as it did the first time.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FREE), -1);
    EXPECT_NE(driver->state & DRIVER_DEAD, 0u);
}

TEST_F(DefaultRequestsTest, UpdateClearsTheStatisticsAndAnswersTheUpdateAction)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    tt_display *display = driver->display;
    // Three different answers show that the update action's result is passed on unchanged and not
    // reduced to yes or no.
    for (int32_t answer : {-1, 0, 1}) {
        rec.slot_answer("update", answer);
        // Taken by reference, so the 7 is written into the record itself. Without a value other
        // than zero the clearing could not be seen.
        for (int32_t &counter : display->statistics)
            counter = 7;
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_UPDATE), answer);
        for (int32_t counter : display->statistics)
            EXPECT_EQ(counter, 0);
    }
    // One call for each answer tried.
    EXPECT_EQ(rec.calls("update").size(), 3u);
}

TEST_F(DefaultRequestsTest, FixedAnswersAndUnknownCodes)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    rec.clear();
    struct row {
        int32_t request;
        int32_t answer;
    };
    // Pairs of request code and expected answer. The last two, 1000 and -1, are codes the handler
    // does not know, and they answer 0.
    const row rows[] = {{2, 0},  {4, -1}, {11, -1}, {13, -1}, {15, -1}, {17, -1}, {19, -1},
                        {26, -1}, {22, 0}, {23, 0},  {24, 0},  {39, 0},  {1000, 0}, {-1, 0}};
    for (const row &r : rows)
        EXPECT_EQ(send_driver_request(driver, r.request), r.answer) << r.request;
    // These answers come from the handler alone: no driver action runs, and the display is still
    // there afterwards.
    EXPECT_TRUE(rec.calls().empty());
    EXPECT_NE(driver->display, nullptr);
}

TEST_F(DefaultRequestsTest, OptionalHooksAnswerZeroWhenAbsent)
{
    TC_Open_Segment("/plain");
    TC_Set_Driver(plain_entry);
    TC_Close_Segment();
    tt_driver *driver = recording_driver::driver_of("/plain");
    // With no hook installed the handler must see the empty slot and answer 0 instead of calling
    // through it.
    for (int32_t request : {8, 20, 21, 27})
        EXPECT_EQ(send_driver_request(driver, request), 0) << request;
    // A lambda without captures converts to the plain function pointer the slot holds. It is set
    // on the display's own table, so the shared standard table stays unchanged.
    driver->display->own_actions.optional_hook_1 = [] { return int32_t{5}; };
    // Request 8 passes on the hook's own answer, 5. Request 27, which was 0 above, now answers -1
    // and not the hook's value.
    EXPECT_EQ(send_driver_request(driver, 8), 5);
    EXPECT_EQ(send_driver_request(driver, 27), -1);
}

// Two things are needed for an answer of -1: an event slot that is not the standard one, and a
// device that has the locater or keyboard. The plain driver lacks the first; the recording driver
// has both until the device fields are cleared.
TEST_F(DefaultRequestsTest, InputIsOfferedOnlyWhenTheDriverCanDeliverIt)
{
    TC_Open_Segment("/plain");
    TC_Set_Driver(plain_entry);
    TC_Close_Segment();
    tt_driver *plain = recording_driver::driver_of("/plain");
    // Gathers the device information first, so the zeros below come from the event slots and not
    // from a device about which nothing is known yet.
    send_driver_request(plain, DRIVER_REQUEST_OWN_SOURCE_ON);
    // The standard event slots answer 0: no input, whatever the device says.
    for (int32_t request : {10, 12, 14, 16, 18, 28})
        EXPECT_EQ(send_driver_request(plain, request), 0) << request;

    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    // Request 25 gathers the device information (locater and keyboard
    // present by default); the location requests read it as it is.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_OWN_SOURCE_ON), -1);
    for (int32_t request : {10, 12, 14, 16, 18, 28})
        EXPECT_EQ(send_driver_request(driver, request), -1) << request;
    // Changed after the information was gathered. The requests that follow read the fields as they
    // stand, so the same driver now answers 0 to all six.
    driver->display->device.locater_present = 0;
    driver->display->device.keyboard_present = 0;
    for (int32_t request : {10, 12, 14, 16, 18, 28})
        EXPECT_EQ(send_driver_request(driver, request), 0) << request;
}

TEST_F(DefaultRequestsTest, PendingUpdatePollPreparesTheDeviceOnlyWhenItCan)
{
    struct row {
        const char *name;
        // The first field is what the device reports; the other three are set on the display.
        int32_t windowing_system, window_open, picture_open, input_disabled_for_all;
        // The answer and `prepared` are separate, because the poll can answer -1 without touching
        // the device, as with a closed window.
        int32_t answer;
        bool prepared;
    };
    const row rows[] = {
        {"outside a windowing system", 0, 1, 0, 0, 0, false},
        {"open window", -1, 1, 0, 0, -1, true},
        {"closed window", -1, 0, 0, 0, -1, false},
        {"picture open", -1, 1, 1, 0, -1, false},
        {"input disabled for all", -1, 1, 0, 1, -1, false},
    };
    for (const row &r : rows) {
        recording_driver rec;
        tt_driver *driver = rec.set_on("/a");
        tt_display *display = driver->display;
        // A plain copy for the handler to capture by value.
        const int32_t windowing = r.windowing_system;
        // Installed before the request is sent, because the poll is what gathers the information
        // for the first time.
        rec.intercept(&tt_driver_actions::get_device_info,
                      std::function<void(tt_display *)>([windowing](tt_display *d) {
                          d->device.windowing_system = windowing;
                          d->device.pixels[0] = 800;
                          d->device.pixels[1] = 600;
                          d->device.physical_size[0] = 40.0f;
                          d->device.physical_size[1] = 20.0f;
                      }));
        display->window_open = r.window_open;
        display->picture_open = r.picture_open;
        display->options.disable_input_all = r.input_disabled_for_all;
        rec.clear();
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_UPDATE_PENDING), r.answer) << r.name;
        // Preparing the device shows as one start_update paired with one finish_update; the other
        // rows must have neither.
        EXPECT_EQ(rec.calls("start_update").size(), r.prepared ? 1u : 0u) << r.name;
        EXPECT_EQ(rec.calls("finish_update").size(), r.prepared ? 1u : 0u) << r.name;
        // The device information was gathered once, with its derived values.
        EXPECT_EQ(rec.calls("get_device_info").size(), 1u) << r.name;
        // Derived from the sizes reported above: 800 pixels over 40 is 20 in x and 600 over 20 is
        // 30 in y, which makes the aspect ratio 20 / 30.
        EXPECT_EQ(display->geometry.pixels_per_cm[0], 20.0f) << r.name;
        EXPECT_EQ(display->geometry.pixels_per_cm[1], 30.0f) << r.name;
        EXPECT_FLOAT_EQ(display->geometry.pixel_aspect_ratio, 20.0f / 30.0f) << r.name;
        // Each round needs a new driver on "/a", and this one is removed while its recorder still
        // exists.
        TC_Delete_Segment("/a");
    }
}

TEST_F(DefaultRequestsTest, DeviceDefaultsFillWhatTheDriverLeavesOut)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    tt_display *display = driver->display;
    // Sent for its side effect: it gathers the device information, and the recording driver
    // reports none of its own here, so what follows are the defaults.
    send_driver_request(driver, DRIVER_REQUEST_UPDATE_PENDING);
    // A reference into the display, so the later checks see the table after it has been built
    // again.
    const tt_device_info &device = display->device;
    EXPECT_STREQ(device.driver_type, "unknown");
    EXPECT_EQ(device.pixels[0], 1280);
    EXPECT_EQ(device.pixels[1], 1024);
    EXPECT_FLOAT_EQ(device.physical_size[0], 25.4f);
    // The default sizes match the default pixels: 1280 / 25.4 and 1024 / 20.32 are both about
    // 50.39, so the pixels are square.
    EXPECT_FLOAT_EQ(device.physical_size[1], 20.32f);
    EXPECT_FLOAT_EQ(device.extents[1], 1279.999f);
    EXPECT_EQ(device.z_maximum, 65535.0f);
    EXPECT_STREQ(device.display_type, "frame buffer");
    EXPECT_STREQ(device.locater_type, "mouse");
    // A new display asks for gamma correction and the device allows it:
    // 255 sqrt(200 / 255) = 225.8...
    EXPECT_EQ(device.intensity_table[200], 225);

    // Without the option the table is the identity.
    display->options.gamma_correction = 0;
    // A null driver type marks the information as not yet gathered. Without this the second
    // request would keep the table built with gamma correction.
    display->device.driver_type = nullptr;
    send_driver_request(driver, DRIVER_REQUEST_UPDATE_PENDING);
    EXPECT_EQ(device.intensity_table[200], 200);
}

TEST_F(DefaultRequestsTest, GammaIntensityTableFollowsTheSquareRoot)
{
    // A bare driver without a segment is enough, since the table depends on the display's device
    // fields alone. The record is in no segment tree, so the test destroys it itself.
    tt_driver driver{};
    create_display_record(&driver, nullptr);
    tt_display *display = driver.display;
    // The table covers indices 0 to 255, so n - 1 is 255 in the formula below.
    display->device.intensity_levels = 256;
    build_intensity_table(display, true);
    // (n - 1) * sqrt(i / (n - 1)), whole part: 255 * sqrt(64 / 255) = 127.75...
    EXPECT_EQ(display->device.intensity_table[64], 127);
    // The two ends do not move: 255 * sqrt(0) is 0 and 255 * sqrt(1) is 255. The levels between
    // them are raised, as with 64 to 127.
    EXPECT_EQ(display->device.intensity_table[0], 0);
    EXPECT_EQ(display->device.intensity_table[255], 255);
    destroy_display_record(display);
}

TEST_F(DefaultRequestsTest, ListAndQueryReleasesOpenAPictureOnlyWhenNoneIsOpen)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    tt_display *display = driver->display;
    // Just its address matters: it stands for a list or query and is compared, not read.
    int handle = 0;
    // Both release requests are run in both states, giving four combinations.
    for (int32_t picture_open : {0, 1}) {
        for (int32_t request : {36, 38}) {
            display->picture_open = picture_open;
            driver->payload = &handle;
            rec.clear();
            EXPECT_EQ(send_driver_request(driver, request), -1);
            const std::string release = request == 36 ? "free_display_list" : "delete_occlusion_query";
            // With no picture open the release is wrapped in init_picture and finish_picture.
            // Inside an open picture it must run alone, since opening and finishing a second one
            // would end the picture in progress.
            const std::vector<std::string> expected =
                picture_open ? std::vector<std::string>{release}
                             : std::vector<std::string>{"init_picture", release, "finish_picture"};
            EXPECT_EQ(rec.call_names(), expected) << request << " " << picture_open;
            if (request == 36) {
                // The payload itself reaches the action as its first argument, so it must be the
                // address of `handle`.
                EXPECT_EQ(rec.calls(release)[0].i(0), reinterpret_cast<intptr_t>(&handle));
            }
        }
    }
    // With the display freed there is nothing left to release through: both requests still answer
    // -1, but no action runs.
    send_driver_request(driver, DRIVER_REQUEST_FREE);
    rec.clear();
    EXPECT_EQ(send_driver_request(driver, 36), -1);
    EXPECT_EQ(send_driver_request(driver, 38), -1);
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(DefaultRequestsTest, StopClosesTheWindowAndReleasesWhatTheDisplayHolds)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    tt_display *display = driver->display;
    // Set by hand, because the start alone does not record a window as open and the stop closes a
    // window only if this is set.
    display->window_open = 1;
    // The display holds a reference to a segment until it stops.
    TC_Open_Segment("/held");
    TC_Close_Segment();
    tt_segment *held = find_one_segment("/held");
    // Taken before the extra reference is added, so an equal count after the stop means that
    // exactly this one reference was given back.
    const int32_t count = held->header.reference_count;
    add_reference(&held->header);
    // Comes from the pool because the stop takes over the list and releases its entries; a record
    // on the stack would not do.
    auto *entry = static_cast<tt_display_reference *>(pool_alloc_zeroed(sizeof(tt_display_reference)));
    entry->object = &held->header;
    display->referenced = entry;
    rec.clear();

    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    EXPECT_EQ(display->window_open, 0);
    // The list head has to be null as well, or a later stop would release the same references
    // again.
    EXPECT_EQ(display->referenced, nullptr);
    EXPECT_EQ(held->header.reference_count, count);
    // The window is placed once more (the driver reports its insets)
    // before the last picture.
    EXPECT_EQ(rec.call_names(), (std::vector<std::string>{"get_physical_info", "start_update", "destroy_window",
                                                          "finish_update", "stop_device"}));

    // A closed window is not closed again.
    rec.clear();
    // The first stop left window_open at 0, so the whole window part is skipped and stop_device is
    // the one call left.
    send_driver_request(driver, DRIVER_REQUEST_STOP);
    EXPECT_EQ(rec.call_names(), (std::vector<std::string>{"stop_device"}));
}

/* ---- a filler that sets nothing, and requests without a display ---- */

TEST_F(DefaultRequestsTest, AFillerThatSetsNothingLeavesTheStandardTableAndCannotStart)
{
    // With no slots recorded, the filler leaves the action table exactly as it received it.
    recording_driver rec(nullptr, recording_slots::none);
    tt_driver *driver = rec.set_on("/a");
    ASSERT_NE(driver, nullptr);
    // Making the display takes a single request; nothing is started at this point.
    EXPECT_EQ(rec.requests(), (std::vector<int32_t>{DRIVER_REQUEST_MADE}));
    tt_display *display = driver->display;
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display->own_actions.name, "driver");
    EXPECT_EQ(display->own_actions.parent, nullptr);
    // The display draws through its own copy of the table, so changing a slot affects this display
    // alone.
    EXPECT_EQ(display->actions, &display->own_actions);
    // Compares the tables byte by byte, so a slot added to the structure later is covered without
    // changing the test.
    EXPECT_EQ(std::memcmp(&display->own_actions, &standard_driver_actions(), sizeof(tt_driver_actions)), 0)
        << "every slot holds its standard action";

    // The standard start_device cannot start a device: the display goes.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), 0);
    EXPECT_EQ(driver->display, nullptr);
    EXPECT_NE(driver->state & DRIVER_DEAD, 0u);

    // A second free only marks the driver dead again.
    driver->state = 0;
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FREE), -1);
    EXPECT_EQ(driver->state, DRIVER_DEAD);
    // After the free, codes the handler does not know still answer 0, while a request that needs
    // the display answers -1.
    EXPECT_EQ(send_driver_request(driver, 39), 0);
    EXPECT_EQ(send_driver_request(driver, -1), 0);
    // Request 3 finds no display: -1, and nothing is touched (the
    // sanitizer watches the freed record).
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_UPDATE), -1);
    EXPECT_EQ(driver->display, nullptr);
    EXPECT_EQ(driver->state, DRIVER_DEAD);
}

TEST_F(DefaultRequestsTest, EveryRequestThatNeedsADisplayAnswersMinusOneWithoutEffectAfterTheFree)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_FREE), -1);
    ASSERT_EQ(driver->display, nullptr);
    // From here on any logged call would have to come from an action of the display that was just
    // freed.
    rec.clear();
    int argument = 0;
    // Walks every code up to the last, so a request added later is checked without being listed
    // here.
    for (int32_t request = 0; request <= DRIVER_REQUEST_LAST; ++request) {
        // Only the after-start service and the locater hand-over requests
        // never need a display; they keep their answer of 0.
        const bool needs_no_display = request == DRIVER_REQUEST_START_INSTANCES ||
                                      request == DRIVER_REQUEST_SOURCE_GAINED ||
                                      request == DRIVER_REQUEST_SOURCE_LOST ||
                                      request == DRIVER_REQUEST_TARGET_LOCATER;
        // Payload and state are set again for each request, so a change made by one cannot hide a
        // change made by the next.
        driver->payload = &argument;
        driver->state = DRIVER_DEAD;
        EXPECT_EQ(send_driver_request(driver, request), needs_no_display ? 0 : -1) << request;
        EXPECT_EQ(driver->display, nullptr) << request;
        EXPECT_EQ(driver->state, DRIVER_DEAD) << request;
    }
    EXPECT_TRUE(rec.calls().empty()) << "no action of the freed display ran";
    // The payload pointed here throughout, so the value is still 0 if no request wrote through it.
    EXPECT_EQ(argument, 0);
    // Just outside either end of the range the answer is 0, not -1: an unknown code is told apart
    // from a known one whose display is gone.
    EXPECT_EQ(send_driver_request(driver, -5), 0);
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_LAST + 1), 0);
}

/* ---- stop ---- */

TEST_F(DefaultRequestsTest, StopFreesTheBatchOfDeviceSpacePrimitives)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    tt_display *display = driver->display;
    // Creating the batch also attaches it to the display, which is where the stop must find it and
    // clear the pointer.
    ASSERT_NE(new_dc_primitive_batch(display), nullptr);
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    EXPECT_EQ(display->primitive_batch, nullptr);
}

// The shutdown routine is a plain function pointer called with a rendition and nothing else, so
// its findings and the recorder it asks go through these globals.
tt_net_rendition *g_shutdown_rendition = nullptr;
size_t g_stops_before_shutdown = 0;
recording_driver *g_shutdown_recorder = nullptr;

void record_shutdown(tt_net_rendition *rendition)
{
    g_shutdown_rendition = rendition;
    // Counts the stops logged so far. Read inside the routine, 0 means the device had not been
    // stopped yet.
    g_stops_before_shutdown = g_shutdown_recorder->calls("stop_device").size();
}

TEST_F(DefaultRequestsTest, StopCallsTheDriverShutdownRoutineBeforeTheDeviceStops)
{
    recording_driver rec;
    g_shutdown_recorder = &rec;
    tt_driver *driver = rec.set_on("/a");
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    tt_display *display = driver->display;
    tt_net_rendition *root = modify_callback_rendition(new_display_rendition(display));
    // The table holds untyped routines, so the real signature is cast away here and must match
    // what the stop calls it with.
    root->callbacks->routines[CALLBACK_DRIVER_SHUTDOWN] = reinterpret_cast<void (*)()>(record_shutdown);
    // The stop looks up the routine in the root rendition, so the callback part has to be in place
    // there first.
    display->root_rendition = root;
    g_shutdown_rendition = nullptr;
    // A value the check cannot mistake for success: if the routine did not run it would stay 99
    // and not equal the expected 0.
    g_stops_before_shutdown = 99;

    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    EXPECT_EQ(g_shutdown_rendition, root);
    EXPECT_EQ(g_stops_before_shutdown, 0u);
    EXPECT_EQ(rec.calls("stop_device").size(), 1u);

    // Without a routine bound nothing is called.
    root->callbacks->routines[CALLBACK_DRIVER_SHUTDOWN] = nullptr;
    g_shutdown_rendition = nullptr;
    send_driver_request(driver, DRIVER_REQUEST_STOP);
    EXPECT_EQ(g_shutdown_rendition, nullptr);
    // The recorder is a local of this test, so the global must not keep its address.
    g_shutdown_recorder = nullptr;
}

TEST_F(DefaultRequestsTest, StopReleasesTheDrawingStateKeptOnTheSegmentsOfTheDisplay)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    TC_Create_Segment("/a/child/grandchild");
    // Lies outside "/a" and serves as the control: a stop that released the state of all segments
    // would be caught by it.
    TC_Create_Segment("/elsewhere");
    ASSERT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    tt_display *display = driver->display;
    display->root_rendition = new_display_rendition(display);
    // Drawing state of the display's tree, holding renditions of it; a
    // segment outside the tree keeps its own.
    std::vector<tt_segment *> segments = {find_one_segment("/a"), find_one_segment("/a/child"),
                                          find_one_segment("/a/child/grandchild"), find_one_segment("/elsewhere")};
    for (tt_segment *segment : segments) {
        auto *cache = new_driver_cache();
        // Each cache gets its own clone of the root, so releasing one does not take the rendition
        // from another or from the display.
        cache->rendition = clone_net_rendition(display->root_rendition);
        segment->driver_cache = cache;
    }
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    // The stop has to go down the whole tree, so the segment itself, its child and its grandchild
    // are checked.
    EXPECT_EQ(segments[0]->driver_cache, nullptr);
    EXPECT_EQ(segments[1]->driver_cache, nullptr);
    EXPECT_EQ(segments[2]->driver_cache, nullptr);
    EXPECT_NE(segments[3]->driver_cache, nullptr);
    // The stop leaves this cache alone, so the test that made it has to free it.
    free_driver_cache_record(&segments[3]->header);
}

/* ---- input polling ---- */

TEST_F(DefaultRequestsTest, PollingAsksTheDeviceOnlyWhileItsWindowIsOpenAndInputIsAllowed)
{
    struct row {
        const char *name;
        // Either condition alone is enough to keep the device from being asked; `asked` is true
        // just where both allow it.
        int32_t window_open, disable_input;
        bool asked;
    };
    const row rows[] = {
        {"open window", 1, 0, true},
        {"closed window", 0, 0, false},
        {"input disabled", 1, -1, false},
    };
    for (const row &r : rows) {
        recording_driver rec;
        tt_driver *driver = rec.set_on("/a");
        tt_display *display = driver->display;
        // The number of key events the device still has; the handler below counts it down and the
        // checks read it afterwards.
        int pending = 3;
        rec.intercept(&tt_driver_actions::get_keyboard_event,
                      std::function<int32_t(tt_display *, int32_t *, int32_t *)>(
                          [&](tt_display *, int32_t *key, int32_t *state) {
                              // An answer of 0 means that no event is left, which is what ends the
                              // polling loop. Without it the request would go on fetching.
                              if (pending == 0)
                                  return int32_t{0};
                              --pending;
                              *key = 0x4100 + pending;
                              *state = 0;
                              return int32_t{1};
                          }));
        rec.intercept(&tt_driver_actions::get_location_event,
                      std::function<int32_t(tt_display *, float *, float *, int32_t *)>(
                          [](tt_display *, float *x, float *y, int32_t *buttons) {
                              *x = 0.5f;
                              *y = -0.25f;
                              *buttons = 0;
                              // Answers that there is no event although the coordinates are filled
                              // in.
                              return int32_t{0};
                          }));
        display->window_open = r.window_open;
        display->options.disable_input = r.disable_input;
        rec.clear();
        // Keyboard: every pending event is fetched, until the device has
        // none (one more call that answers 0).
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_POLL_KEYBOARD), -1) << r.name;
        // Three events plus the final call that answers 0 make 4.
        EXPECT_EQ(rec.calls("get_keyboard_event").size(), r.asked ? 4u : 0u) << r.name;
        // When the device is not asked, its events stay pending and are not thrown away.
        EXPECT_EQ(pending, r.asked ? 0 : 3) << r.name;
        // Location: one event at most.
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_POLL_LOCATION), -1) << r.name;
        EXPECT_EQ(rec.calls("get_location_event").size(), r.asked ? 1u : 0u) << r.name;
        // Discarding: the keyboard until it has nothing, the locater once.
        pending = 2;
        // Empties the log of the polling calls. With 2 events pending, the discard needs 2 + 1 = 3
        // keyboard calls.
        rec.clear();
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FLUSH_EVENTS), -1) << r.name;
        EXPECT_EQ(rec.calls("get_keyboard_event").size(), r.asked ? 3u : 0u) << r.name;
        EXPECT_EQ(rec.calls("get_location_event").size(), r.asked ? 1u : 0u) << r.name;
        TC_Delete_Segment("/a");
    }
}

TEST_F(DefaultRequestsTest, DiscardingInputSkipsEventSlotsThatAnswerNothing)
{
    TC_Open_Segment("/plain");
    TC_Set_Driver(plain_entry);
    TC_Close_Segment();
    tt_driver *driver = recording_driver::driver_of("/plain");
    tt_display *display = driver->display;
    display->window_open = 1;
    int location_calls = 0;
    // A lambda used as a plain function pointer cannot capture a local, but it can use a static
    // one, so the count is reached through this pointer.
    static int *counter;
    counter = &location_calls;
    // Replaces the standard action in one event slot; the keyboard slot keeps it, and the handler
    // tells them apart by that.
    display->own_actions.get_location_event = [](tt_display *, float *, float *, int32_t *) {
        ++*counter;
        return int32_t{0};
    };
    // The keyboard slot keeps the standard return-0 action: it is not
    // called (it could not answer anything); the locater's own slot is.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FLUSH_EVENTS), -1);
    EXPECT_EQ(location_calls, 1);
    // Closed by hand, so the reset in TearDown() does not find a display with an open window.
    display->window_open = 0;
}

/* ---- the query requests ---- */

class DisplayQueryRequestsTest : public DefaultRequestsTest {
protected:
    void SetUp() override
    {
        DefaultRequestsTest::SetUp();
        // Copied by value after the base set-up, so what is kept is the table in force after the
        // reset.
        saved_routines_ = *display_query_routines();
    }
    void TearDown() override
    {
        // Restored before the base class tears down, so the final reset no longer runs with a
        // test's routines installed.
        set_display_query_routines(&saved_routines_);
        DefaultRequestsTest::TearDown();
    }
    tt_display_query_routines saved_routines_{};
};

// What a query routine finds at the moment it runs. The picture and the window may exist just for
// the length of the call, so they cannot be checked after it.
struct query_seen {
    tt_display *display = nullptr;
    void *argument = nullptr;
    int32_t picture_open = 0;
    tt_window_handle window = 0;
    // True if the driver type was set when the query ran, that is, if the device information had
    // been gathered first.
    bool device_known = false;
    int calls = 0;
};
query_seen g_seen;
// Set by each test to a value it can recognise, to show that a query's answer is returned
// unchanged.
int32_t g_query_answer = 0;
int32_t g_prepare_answer = 0;
int32_t g_prepared_with_selection = 0;
int g_prepare_calls = 0;

// Serves for every kind of query, since they share this signature. It changes nothing in the
// display.
int32_t seen_query(tt_display *display, void *argument)
{
    g_seen.display = display;
    g_seen.argument = argument;
    g_seen.picture_open = display->picture_open;
    g_seen.window = display->window;
    g_seen.device_known = display->device.driver_type != nullptr;
    ++g_seen.calls;
    return g_query_answer;
}

// Stands in for the preparation of the root rendition and notes whether the selection set-up was
// asked for.
int32_t seen_prepare(tt_display *, int32_t with_selection)
{
    ++g_prepare_calls;
    g_prepared_with_selection = with_selection;
    return g_prepare_answer;
}

TEST_F(DisplayQueryRequestsTest, InformationRequestsRefreshTheDeviceAndAnswerThroughTheirQueries)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    tt_display *display = driver->display;
    int argument = 0;
    driver->payload = &argument;
    // Nothing installed: nothing is known.
    for (int32_t request : {29, 34, 37})
        EXPECT_EQ(send_driver_request(driver, request), 0) << request;

    // The braces make every routine null, so just the three set here can answer.
    tt_display_query_routines routines{};
    routines.device_information = seen_query;
    routines.window_geometry = seen_query;
    routines.screen_extent = seen_query;
    set_display_query_routines(&routines);
    g_query_answer = -1;
    for (int32_t request : {29, 34, 37}) {
        // Forgets the device information before each request, so `device_known` proves that this
        // request gathered it again before asking its query.
        display->device.driver_type = nullptr;
        g_seen = {};
        EXPECT_EQ(send_driver_request(driver, request), -1) << request;
        EXPECT_EQ(g_seen.calls, 1) << request;
        EXPECT_EQ(g_seen.display, display) << request;
        // The payload is handed to the query as it is, without being copied or unpacked.
        EXPECT_EQ(g_seen.argument, &argument) << request;
        EXPECT_TRUE(g_seen.device_known) << request;
    }
}

TEST_F(DisplayQueryRequestsTest, FontListingMakesAWindowOnlyForADisplayWithoutOne)
{
    tt_display_query_routines routines{};
    routines.font_listing = seen_query;
    set_display_query_routines(&routines);
    // Neither 0 nor -1, so the check shows the listing's own answer coming back.
    g_query_answer = 5;
    // Window 0 means the display has none; 7 stands for one that already exists.
    for (tt_window_handle own_window : {tt_window_handle{0}, tt_window_handle{7}}) {
        recording_driver rec;
        tt_driver *driver = rec.set_on("/a");
        tt_display *display = driver->display;
        display->window = own_window;
        // The handle the device gives a window it creates, chosen to differ from both starting
        // values.
        rec.slot_answer("create_window", 3);
        rec.clear();
        g_seen = {};
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_FONT_SEARCH), 5);
        EXPECT_EQ(g_seen.calls, 1);
        // The listing runs inside an open picture, and the flag is back to 0 once the request has
        // answered.
        EXPECT_EQ(g_seen.picture_open, -1);
        EXPECT_EQ(display->picture_open, 0);
        EXPECT_EQ(display->temporary_window, 0);
        std::vector<std::string> frame;
        // The calls that gather device information are left out, so the comparison covers the
        // frame around the listing alone.
        for (const std::string &name : rec.call_names())
            if (name != "get_device_info" && name != "get_physical_info")
                frame.push_back(name);
        // Without a window, one is created after start_update and destroyed before finish_update,
        // so handle 3 is seen by the query and is gone afterwards. An existing window is used and
        // neither created nor destroyed.
        if (own_window == 0) {
            EXPECT_EQ(g_seen.window, 3u) << "listed in a window of its own";
            EXPECT_EQ(display->window, 0u) << "and the window is gone again";
            EXPECT_EQ(frame, (std::vector<std::string>{"start_update", "create_window", "destroy_window",
                                                       "finish_update"}));
        } else {
            EXPECT_EQ(g_seen.window, own_window);
            EXPECT_EQ(display->window, own_window) << "the display keeps its window";
            EXPECT_EQ(frame, (std::vector<std::string>{"start_update", "finish_update"}));
        }
        TC_Delete_Segment("/a");
    }
}

TEST_F(DisplayQueryRequestsTest, TextQueriesPrepareTheRootRenditionWhenNoWindowIsOpenAndTheKindNeedsIt)
{
    tt_display_query_routines routines{};
    routines.text_information = seen_query;
    routines.prepare_without_drawing = seen_prepare;
    set_display_query_routines(&routines);
    struct row {
        const char *name;
        // The text kind, the window state, whether the device measures text itself, and what the
        // preparation answers.
        int32_t kind, window_open, driver_measures, prepare_answer;
        bool prepared;
        int32_t answer;
        bool answered;
    };
    // Preparation happens when no window is open and either the kind is one of the three named
    // ones or the device measures text. Kind 1 therefore needs none unless the device measures,
    // and an open window rules it out in the last row.
    const row rows[] = {
        {"text extent", TEXT_QUERY_EXTENT, 0, 0, -1, true, 9, true},
        {"character widths", TEXT_QUERY_CHARACTER_WIDTHS, 0, 0, -1, true, 9, true},
        {"outlineable", TEXT_QUERY_OUTLINEABLE, 0, 0, -1, true, 9, true},
        {"preparation fails", TEXT_QUERY_EXTENT, 0, 0, 0, true, 0, false},
        {"font size", 1, 0, 0, 0, false, 9, true},
        {"device measures text", 1, 0, 1, -1, true, 9, true},
        {"window open", TEXT_QUERY_EXTENT, 1, 0, 0, false, 9, true},
    };
    for (const row &r : rows) {
        recording_driver rec;
        tt_driver *driver = rec.set_on("/a");
        tt_display *display = driver->display;
        // Done before the log is cleared and before the measurement field is set, so the query
        // need not gather it again and disturb either.
        send_driver_request(driver, DRIVER_REQUEST_OWN_SOURCE_ON);  // device information gathered
        display->window_open = r.window_open;
        display->device.driver_text_measurement = r.driver_measures;
        // The first word of the payload selects the kind of text query.
        int32_t argument[2] = {r.kind, 0};
        driver->payload = argument;
        g_seen = {};
        g_prepare_calls = 0;
        g_prepare_answer = r.prepare_answer;
        g_query_answer = 9;
        rec.clear();
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_TEXT_EXTENT), r.answer) << r.name;
        EXPECT_EQ(g_prepare_calls, r.prepared ? 1 : 0) << r.name;
        // A text query asks for the preparation without the selection set-up.
        EXPECT_EQ(g_prepared_with_selection, 0) << r.name;
        // When the preparation fails the query must not run, as it would work on an unprepared
        // rendition; the request then answers 0.
        EXPECT_EQ(g_seen.calls, r.answered ? 1 : 0) << r.name;
        if (r.answered) {
            EXPECT_EQ(g_seen.picture_open, -1) << r.name;
            // A query that runs is framed by one start and one finish, and no window is created
            // for it.
            EXPECT_EQ(rec.call_names(), (std::vector<std::string>{"start_update", "finish_update"})) << r.name;
        }
        EXPECT_EQ(display->picture_open, 0) << r.name;
        display->window_open = 0;
        TC_Delete_Segment("/a");
    }
}

TEST_F(DisplayQueryRequestsTest, SelectionPreparationAnswersWhetherTheRootRenditionWasPrepared)
{
    recording_driver rec;
    tt_driver *driver = rec.set_on("/a");
    set_display_query_routines(nullptr);  // the standard preparation is installed at start-up
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_PREPARE_SELECTION), 0) << "nothing can prepare it";
    tt_display_query_routines routines{};
    routines.prepare_without_drawing = seen_prepare;
    set_display_query_routines(&routines);
    // Tries success and failure; the request answers -1 or 0 accordingly.
    for (int32_t prepared : {-1, 0}) {
        g_prepare_answer = prepared;
        g_prepare_calls = 0;
        // Cleared each round, so a value other than zero comes from this request. This is the
        // opposite of a text query, which passes 0.
        g_prepared_with_selection = 0;
        EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_PREPARE_SELECTION), prepared ? -1 : 0);
        EXPECT_EQ(g_prepare_calls, 1);
        EXPECT_NE(g_prepared_with_selection, 0) << "with the selection set-up";
    }
}

} // namespace
