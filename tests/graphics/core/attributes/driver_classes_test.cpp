// Driver records and driver-class segments: what start-up registers below
// "?driver", the root driver's requests, TC_Set_Driver with the driver
// lists, and driver records in copies.
#include "../bare_root.h"
#include "../attributes/attributes_fixture.h"

#include "attributes/driver.h"
#include "database/copy.h"
#include "runtime/startup.h"

namespace {

using namespace attribute_testing;

int32_t fake_opengl(tt_driver *, int32_t) { return 7; }
int32_t fake_msw(tt_driver *, int32_t) { return 8; }

// Knows two names. The null answer for the rest is what makes start-up give those classes
// absent_driver.
tt_driver_function entry_for(const char *name)
{
    if (std::strcmp(name, "OpenGL") == 0)
        return fake_opengl;
    if (std::strcmp(name, "MSW") == 0)
        return fake_msw;
    return nullptr;
}

// Points at a vector local to the running test, and null means do not record. A test must clear it
// before that vector goes out of scope.
std::vector<std::string> *g_reports = nullptr;
int32_t record_report(tt_driver *, int32_t request, const char *name)
{
    if (g_reports)
        g_reports->push_back(std::string(name) + ":" + std::to_string(request));
    return 0;
}

// Same rule as g_reports: the driver can outlive the test body's vector, so the pointer is cleared
// as soon as recording is done.
std::vector<int32_t> *g_requests = nullptr;
int32_t recording_driver(tt_driver *, int32_t request)
{
    if (g_requests)
        g_requests->push_back(request);
    return -1;
}

tt_driver_function g_started_entry = nullptr;
tt_driver *g_started_class = nullptr;
void record_start(tt_driver_function entry, tt_driver *class_driver)
{
    g_started_entry = entry;
    g_started_class = class_driver;
}

// The hook below uses this without a null check, so it must be set before a start-up runs with
// that hook installed.
std::vector<std::string> *g_qsets = nullptr;
void record_qset_driver_options(const char *paths, const char *options)
{
    g_qsets->push_back(std::string("driver options ") + paths + " | " + options);
}

// Checks how driver records are made, listed, asked and removed, with the driver hooks replaced by
// functions that record their calls. The hooks must be in place before the base fixture starts the
// system, because start-up reads them while it builds the classes below "?driver". Tests then find
// a record by path with driver_of() or walk the system's driver list. The recording globals are
// shared by the whole program, so each vector pointer is set and cleared around the calls of
// interest.
class DriverClassesTest : public AttributeStoreFixture {
protected:
    void SetUp() override
    {
        // The whole hook set is saved, so a test may replace further hooks, such as
        // start_instances, without restoring them itself.
        saved_drivers_ = core_hooks.drivers;
        // The driver list is read without the root's default driver.
        core_hooks.drivers.entry_by_name = entry_for;
        core_hooks.drivers.report_not_available = record_report;
        AttributeStoreFixture::SetUp();  // starts the system with the hooks above
    }

    void TearDown() override
    {
        // The system shuts down while the test hooks are still installed; the saved ones return
        // after that.
        AttributeStoreFixture::TearDown();
        core_hooks.drivers = saved_drivers_;
    }
    tt_bare_root bare_root_;  // the root is made without its default attributes

    static tt_driver *driver_of(const char *path)
    {
        tt_segment *s = find_one_segment(path);
        // Null when the segment is missing or has no live driver record, so callers assert before
        // they dereference.
        return s ? reinterpret_cast<tt_driver *>(find_live_attribute(s->attributes, TYPE_DRIVER)) : nullptr;
    }

    tt_driver_hooks saved_drivers_{};
};

TEST_F(DriverClassesTest, StartUpGivesEachNamedDriverAClassSegment)
{
    tt_driver *opengl = driver_of("/driver/opengl");
    ASSERT_NE(opengl, nullptr);
    EXPECT_EQ(opengl->header.type, TYPE_DRIVER);
    EXPECT_EQ(opengl->state, 33u);
    // A class record is handled by root_driver; the real driver function sits behind payload,
    // which is where driver_class_entry finds it.
    EXPECT_EQ(opengl->handler, root_driver);
    ASSERT_NE(opengl->payload, nullptr);
    EXPECT_EQ(*static_cast<tt_driver_function *>(opengl->payload), fake_opengl);
    EXPECT_EQ(driver_class_entry(driver_of("/driver/msw")), fake_msw);

    // Every name of the table has its class; the absent drivers share one
    // function, which reports the name of the class its driver is under.
    const char *absent[] = {"3rdparty", "cgm", "cgm3", "hpgl", "hpgl2", "image", "postscript", "pdf",
                            "qt", "printf", "quartz", "x11", "direct3d", "dx9", "whip2d"};
    for (const char *name : absent) {
        tt_driver *d = driver_of((std::string("/driver/") + name).c_str());
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->state, DRIVER_CLASS_STATE) << name;
        EXPECT_EQ(driver_class_entry(d), absent_driver) << name;
    }
    // The two drivers sit one level below their classes, in segments both named "file", so the
    // reported name can come just from the class above.
    for (const char *path : {"/driver/cgm/file", "/driver/whip2d/file"}) {
        TC_Open_Segment(path);
        TC_Set_Driver(absent_driver);
        TC_Close_Segment();
    }
    std::vector<std::string> reports;
    // Recording starts after the drivers are set, because TC_Set_Driver sends requests of its own.
    g_reports = &reports;
    EXPECT_EQ(absent_driver(driver_of("/driver/cgm/file"), DRIVER_REQUEST_START), 0);
    EXPECT_EQ(absent_driver(driver_of("/driver/whip2d/file"), DRIVER_REQUEST_START), 0);
    g_reports = nullptr;
    // The reports carry the table's spelling, "CGM" and "Whip2D", not the lower-case segment
    // names. The 0 is DRIVER_REQUEST_START.
    EXPECT_EQ(reports, (std::vector<std::string>{"CGM:0", "Whip2D:0"}));

    // "/driver" itself is a class of the null driver; "null" a plain
    // display of it.
    EXPECT_EQ(driver_class_entry(driver_of("/driver")), null_driver_function);
    tt_driver *null_display = driver_of("/driver/null");
    ASSERT_NE(null_display, nullptr);
    // Unlike a class record, this one has the driver function itself as its handler.
    EXPECT_EQ(null_display->handler, null_driver_function);
    EXPECT_EQ(null_display->state, DRIVER_REGISTERED_STATE);
    EXPECT_NE(find_one_segment("/driver/opengl")->segment_flags & SEGMENT_HAS_DRIVER, 0u);
}

TEST_F(DriverClassesTest, ClassRecordsStandOnTheDriverListInRegistrationOrder)
{
    std::vector<std::string> names;
    for (auto *d = reinterpret_cast<tt_driver *>(_TOLVAR->driver_list); d; d = d->next_driver) {
        // A driver record has no name of its own here; it is known by the segment that owns it.
        // The text is taken by its length.
        const tt_counted_text &name = reinterpret_cast<tt_segment *>(d->header.owner)->name;
        names.push_back(std::string(name.text, static_cast<size_t>(name.length)));
        EXPECT_TRUE(driver_is_registered(&d->header));
    }
    // "driver" and "null" are registered ahead of the table's classes, which accounts for the 2.
    ASSERT_EQ(names.size(), 2u + DRIVER_CLASS_COUNT);
    EXPECT_EQ(names[0], "driver");
    EXPECT_EQ(names[1], "null");
    EXPECT_EQ(names[2], "3rdparty");
    EXPECT_EQ(names.back(), "whip2d");
}

TEST_F(DriverClassesTest, RootDriverAnswersOnlyItsRequests)
{
    tt_driver *opengl = driver_of("/driver/opengl");
    ASSERT_NE(opengl, nullptr);
    for (int32_t request : {1, 3, 6, 9, 31, 99, -1}) {
        // A raw byte copy, padding included, so the memcmp below shows that an unanswered request
        // changed nothing at all in the record.
        tt_driver before{};
        std::memcpy(static_cast<void *>(&before), opengl, sizeof before);
        EXPECT_EQ(root_driver(opengl, request), 0) << request;
        EXPECT_EQ(std::memcmp(static_cast<void *>(&before), opengl, sizeof before), 0) << request;
    }
    // -1 means the request was answered and 0 that it was not.
    EXPECT_EQ(root_driver(opengl, DRIVER_REQUEST_START), -1);

    core_hooks.drivers.start_instances = record_start;
    EXPECT_EQ(root_driver(opengl, DRIVER_REQUEST_START_INSTANCES), -1);
    EXPECT_EQ(g_started_entry, fake_opengl);
    EXPECT_EQ(g_started_class, opengl);

    // Freeing comes last because it drops the payload, and starting instances above still needs
    // the entry stored there. The state keeps 33 and gains the dead bit.
    EXPECT_EQ(root_driver(opengl, DRIVER_REQUEST_FREE), -1);
    EXPECT_EQ(opengl->payload, nullptr);
    EXPECT_EQ(opengl->state, 33u | DRIVER_DEAD);
    EXPECT_EQ(driver_class_entry(opengl), nullptr);
}

TEST_F(DriverClassesTest, StartUpSetsTheHardcopyDefaults)
{
    // Starts from the current hooks, so the ones not replaced here go on working during the
    // restart.
    tt_startup_hooks hooks = core_hooks.startup;
    hooks.qset_driver_options = record_qset_driver_options;
    hooks.command_line = nullptr;  // no window title from the command line
    const tt_startup_hooks previous = set_startup_hooks(hooks);
    std::vector<std::string> calls;
    g_qsets = &calls;
    // The defaults are set during start-up, so the system has to start again with the recording
    // hook in place.
    TC_Reset_System();
    enter_routine("Driver_Test");
    g_qsets = nullptr;
    // Put back before the first check, so that a failed assertion cannot leave the recording hook
    // installed for later tests.
    set_startup_hooks(previous);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "driver options CGM, CGM3, PDF, PostScript, HPGL, HPGL2, Image, Whip2D | no update "
                         "interrupts, subscreen=(-1,1,-1,1), no control area",
                         "driver options MSW | landscape orientation=environment"}));
    // The hard-copy classes do without incremental updates; the screen
    // drivers keep the defaults.
    for (const char *name : {"cgm", "cgm3", "pdf", "postscript", "hpgl", "hpgl2", "whip2d"}) {
        tt_segment *s = find_one_segment((std::string("/driver/") + name).c_str());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_NE(find_live_attribute(s->attributes, TYPE_HEURISTICS), nullptr) << name;
    }
    // "image" is in the hard-copy option list above but gets no heuristics record, so it is
    // checked with the screen drivers.
    for (const char *name : {"msw", "opengl", "image"})
        EXPECT_EQ(find_live_attribute(find_one_segment((std::string("/driver/") + name).c_str())->attributes,
                                      TYPE_HEURISTICS),
                  nullptr)
            << name;
}

TEST_F(DriverClassesTest, SetDriverRegistersAndDeletionUnlists)
{
    std::vector<int32_t> requests;
    g_requests = &requests;
    tt_segment *display = segment("/display");
    TC_Open_Segment("/display");
    TC_Set_Driver(recording_driver);
    TC_Close_Segment();
    // Cleared before the driver is copied and deleted, so just the requests of the set itself are
    // compared.
    g_requests = nullptr;
    tt_driver *driver = driver_of("/display");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(requests, std::vector<int32_t>{DRIVER_REQUEST_MADE});
    EXPECT_EQ(driver->state, 0x4FF0u);
    EXPECT_EQ(driver->entry, recording_driver);
    EXPECT_EQ((std::vector<float>{driver->extent[0], driver->extent[1], driver->extent[2], driver->extent[3]}),
              (std::vector<float>{-1, 1, -1, 1}));
    EXPECT_EQ(driver->registration_byte, 8);
    EXPECT_NE(display->segment_flags & SEGMENT_HAS_DRIVER, 0u);
    EXPECT_TRUE(driver_is_registered(&driver->header));
    // A new driver joins at the tail, behind the classes from start-up, which keeps the list in
    // registration order.
    tt_driver *last = reinterpret_cast<tt_driver *>(_TOLVAR->driver_list);
    while (last->next_driver)
        last = last->next_driver;
    EXPECT_EQ(last, driver);

    // A copy carries a new, registered record of the same function.
    TC_Copy_Segment("/display", "/display2");
    tt_driver *copied = driver_of("/display2");
    ASSERT_NE(copied, nullptr);
    // The copy must be a separate record, since each record has one owner and its own place on the
    // list.
    EXPECT_NE(copied, driver);
    EXPECT_EQ(copied->entry, recording_driver);
    EXPECT_TRUE(driver_is_registered(&copied->header));

    TC_Delete_Segment("/display");
    // The list is read once the update has finished, so that the deletion has been carried
    // through.
    finish_update();
    for (auto *d = reinterpret_cast<tt_driver *>(_TOLVAR->driver_list); d; d = d->next_driver)
        EXPECT_NE(d->header.owner, &display->header);
}

} // namespace
