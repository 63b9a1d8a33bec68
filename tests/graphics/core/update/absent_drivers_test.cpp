// Drivers this build has no device for, and the inert NURBS surface and
// trim entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "platform/diag/diag.h"
#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/absent_drivers.h"
#include "update/driver_lookup.h"

namespace {

// One call of the error handler, copied whole. The text goes into strings of its own, so a test
// can compare it after the handler has returned.
struct captured_report {
    int32_t category, number, severity;
    std::vector<std::string> lines;
};
// Shared by the tests of this fixture. capture() empties it, so the counts a test expects start
// from its latest capture() and not from the start of the program.
std::vector<captured_report> g_reports;

// Has the signature TC_Define_Error_Handler takes. The last count and its array are left unnamed
// and dropped; the tests compare the category, number, severity and message lines.
void capture_reports(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines,
                     int32_t, const char *const *)
{
    captured_report report{category, number, severity, {}};
    for (int32_t i = 0; i < line_count; ++i)
        report.lines.emplace_back(lines[i]);
    g_reports.push_back(std::move(report));
}

// Gives each test a freshly reset system whose reports land in g_reports, and puts the hook table
// back afterwards.
class AbsentDriversTest : public ::testing::Test {
protected:
    // The hooks are saved before the reset, so the copy holds what stood before the test. The
    // capture comes last because a reset does not keep it: tests that reset again and look at
    // reports call capture() again.
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Absent_Drivers_Test");
        capture();
    }
    // The reset runs while the test's hooks are still in place; the saved table is copied back
    // after it.
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }
    /* Reports go to the capture instead of the default handler. */
    static void capture()
    {
        // Emptying the list here is what lets a test expect exactly one report after a second
        // start-up, although earlier ones were captured before it.
        g_reports.clear();
        TC_Define_Error_Handler(capture_reports);
        TC_UnDefine_Error_Handler(default_error_handler);
    }
    // Builds the two message lines expected for a driver name. For "HPGL" the second begins "Is
    // 'HPGL1502.tdi' in a directory". The name is put in unchanged, so the comparison also checks
    // its spelling.
    static std::vector<std::string> not_available_lines(const char *name)
    {
        return {std::string("The '") + name + "' driver was requested but is not available in this Tolvar",
                std::string("Is '") + name + "1502.tdi' in a directory specified in your PATH?"};
    }
    tt_core_hooks saved_hooks_{};
};

TEST_F(AbsentDriversTest, StartRequestWarnsOncePerNameAndEveryRequestIsRefused)
{
    // Expecting silence from 1 to the last request means the start request has to lie outside this
    // range. The refusal is the answer 0, the same value the start request gives below.
    for (int32_t request = 1; request <= DRIVER_REQUEST_LAST; ++request)
        EXPECT_EQ(report_driver_not_available(nullptr, request, "HPGL"), 0) << request;
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "HPGL"), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].category, ERROR_DRIVER_NOT_AVAILABLE.category);
    EXPECT_EQ(g_reports[0].number, ERROR_DRIVER_NOT_AVAILABLE.number);
    EXPECT_EQ(g_reports[0].severity, SEVERITY_WARNING);
    EXPECT_EQ(g_reports[0].lines, not_available_lines("HPGL"));
    // The same name again, in any case: no second report; another name: its own.
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "HPGL"), 0);
    // Only the case differs from the name already reported, so the count has to stay at 1.
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "hpgl"), 0);
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "CGM"), 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].lines, not_available_lines("CGM"));
    // A new start-up reports afresh.
    TC_Reset_System();
    enter_routine("Absent_Drivers_Test");
    capture();
    // "HPGL" was reported before the reset. Getting a report for it again shows that the list of
    // names already warned about does not outlive a start-up.
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "HPGL"), 0);
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(AbsentDriversTest, InstanceOfAnAbsentDriverGetsNoDisplayAndNeverStarts)
{
    // Opening the path is enough to create the segment and, with it, a driver below the class; no
    // driver is set by hand.
    TC_Open_Segment("?driver/HPGL/plotter");
    TC_Close_Segment();
    tt_driver *class_driver = recording_driver::driver_of("?driver/HPGL");
    ASSERT_NE(class_driver, nullptr);
    // Sent to the class driver, which passes over its instances. The checks below look at what
    // this leaves on the instance.
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    tt_driver *instance = recording_driver::driver_of("?driver/HPGL/plotter");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->display, nullptr);            // request 4 made no record
    EXPECT_EQ(instance->handler, instance->entry);    // and kept the entry as handler
    EXPECT_EQ(instance->entry, absent_driver);
    EXPECT_EQ(send_driver_request(instance, DRIVER_REQUEST_START), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    // The warning names the class, "HPGL", and not the instance segment "plotter".
    EXPECT_EQ(g_reports[0].lines, not_available_lines("HPGL"));
}

TEST_F(AbsentDriversTest, InstancesUnderAnAbsentDriverLeaveNoDisplayAfterAnUpdateAndWarnOnce)
{
    // Two instances share one class and the third has another, so three refused displays must
    // yield two warnings.
    for (const char *path : {"?driver/hpgl/plotter", "?driver/hpgl/second", "?driver/cgm/file"}) {
        TC_Open_Segment(path);
        TC_Close_Segment();
    }
    TC_Update_Display();
    for (const char *path : {"?driver/hpgl/plotter", "?driver/hpgl/second", "?driver/cgm/file"}) {
        // Asked for by name, the display is started: its driver refuses.
        EXPECT_EQ(find_started_driver(path), nullptr) << path;
        // The second lookup checks that a refusal is remembered: it must answer null again without
        // adding to the reports counted below.
        EXPECT_EQ(find_started_driver(path), nullptr) << path;
        tt_driver *driver = recording_driver::driver_of(path);
        ASSERT_NE(driver, nullptr) << path;
        EXPECT_EQ(driver->display, nullptr) << path;
        // Compared as a whole value and not as a bit, so no other state bit, such as the started
        // one, may remain set.
        EXPECT_EQ(driver->state, DRIVER_DEAD) << path << ": refused its start, never asked again";
    }
    // No error: one warning per driver name, each with its two lines.
    ASSERT_EQ(g_reports.size(), 2u);
    for (const captured_report &r : g_reports) {
        EXPECT_EQ(r.severity, SEVERITY_WARNING);
        EXPECT_EQ(r.number, ERROR_DRIVER_NOT_AVAILABLE.number);
    }
    // The segments were opened in lower case, yet the report carries the upper-case spelling of
    // the driver table.
    EXPECT_EQ(g_reports[0].lines, not_available_lines("HPGL"));
    EXPECT_EQ(g_reports[1].lines, not_available_lines("CGM"));
}

TEST_F(AbsentDriversTest, EveryNameOfStartUpWithoutADeviceIsServedByTheOneAbsentEntry)
{
    // Walks the start-up table itself, so a name added there is covered without a change here.
    for (const char *name : driver_class_names) {
        const std::string path = std::string("?driver/") + name;
        tt_driver *class_driver = recording_driver::driver_of(path.c_str());
        ASSERT_NE(class_driver, nullptr) << name;
        EXPECT_EQ(driver_class_entry(class_driver), absent_driver) << name;
    }
    // The name comes from the class segment, spelled as the table spells it.
    TC_Create_Segment("?driver/postscript/page");
    TC_Open_Segment("?driver/postscript/page");
    TC_Set_Driver(absent_driver);
    TC_Close_Segment();
    // The path says "postscript"; the capitals in the answer can only come from the table's
    // spelling.
    EXPECT_EQ(absent_driver_name(recording_driver::driver_of("?driver/postscript/page")), "PostScript");
    // Outside a driver class the driver goes by its own segment's name.
    TC_Open_Segment("/lonely");
    TC_Set_Driver(absent_driver);
    TC_Close_Segment();
    EXPECT_EQ(absent_driver_name(recording_driver::driver_of("/lonely")), "lonely");
    // A null driver is accepted and gives an empty name.
    EXPECT_EQ(absent_driver_name(nullptr), "");
}

TEST_F(AbsentDriversTest, ADriverRegisteredByNameServesItsClassFromTheNextStartUp)
{
    recording_driver rec;
    // Registering does not touch the running system's class drivers; the entry is taken up when
    // the next start-up builds them, hence the reset below.
    ASSERT_TRUE(register_driver_entry("MSW", rec.entry()));
    // The name lookup answers at once, before any reset, and ignores case.
    EXPECT_EQ(driver_entry_by_name("msw"), rec.entry());
    EXPECT_EQ(driver_entry_by_name("OpenGL"), nullptr);
    TC_Reset_System();
    enter_routine("Absent_Drivers_Test");
    capture();
    EXPECT_EQ(driver_class_entry(recording_driver::driver_of("?driver/MSW")), rec.entry());
    EXPECT_EQ(driver_class_entry(recording_driver::driver_of("?driver/OpenGL")), absent_driver);
    TC_Open_Segment("?driver/msw/window0");
    TC_Close_Segment();
    TC_Update_Display();
    tt_driver *instance = find_started_driver("?driver/msw/window0");
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->display, nullptr);
    EXPECT_TRUE(instance->state & DRIVER_STARTED);
    EXPECT_TRUE(g_reports.empty());

    // Removing the name makes the driver absent again at the next start-up.
    ASSERT_TRUE(register_driver_entry("MSW", nullptr));
    EXPECT_EQ(driver_entry_by_name("MSW"), nullptr);
    // An empty or null name is refused even with a valid entry.
    EXPECT_FALSE(register_driver_entry("", rec.entry()));
    EXPECT_FALSE(register_driver_entry(nullptr, rec.entry()));
    TC_Reset_System();
    enter_routine("Absent_Drivers_Test");
    EXPECT_EQ(driver_class_entry(recording_driver::driver_of("?driver/MSW")), absent_driver);
}

TEST_F(AbsentDriversTest, NurbsSurfaceAndTrimEntriesDoNothing)
{
    TC_Open_Segment("/surfaces");
    // Room for the 2 by 2 control points of the surface, 3 coordinates each.
    const float points[12] = {};
    EXPECT_EQ(TC_KInsert_NURBS_surface(1, 1, 2, 2, points, nullptr, nullptr, nullptr), -1);
    // The show calls must leave their arguments untouched, so both the count and the type string
    // start with a value that would reveal a write.
    int32_t count = 77;
    TC_Show_Trim_Count(&count);
    EXPECT_EQ(count, 77);
    char type[8] = "same";
    TC_Show_Trim_Type(0, type);
    EXPECT_STREQ(type, "same");
    TC_Create_Trim_Collection();
    TC_Open_Trim(0);
    TC_Trim_NURBS_Surface_By_Poly(2, points);
    TC_Close_Trim();
    TC_Close_Segment();
    // With no geometry on the segment, neither the surface nor the trim calls have stored
    // anything, whatever they answered.
    EXPECT_EQ(find_one_segment("/surfaces")->geometry, nullptr);
}

} // namespace

namespace {

TEST_F(AbsentDriversTest, DisplaysUnderTheHardCopyAndPrintDriversAreNeverMade)
{
    for (const char *name : {"Printf", "PDF", "PostScript"}) {
        const std::string path = std::string("?driver/") + name + "/out";
        TC_Open_Segment(path.c_str());
        TC_Close_Segment();
        EXPECT_EQ(driver_class_entry(recording_driver::driver_of((std::string("?driver/") + name).c_str())),
                  absent_driver)
            << name;
    }
    TC_Update_Display();
    for (const char *name : {"Printf", "PDF", "PostScript"}) {
        const std::string path = std::string("?driver/") + name + "/out";
        tt_driver *driver = recording_driver::driver_of(path.c_str());
        ASSERT_NE(driver, nullptr) << name;
        // Checked before the lookup by name, so it shows what the update alone left behind.
        EXPECT_EQ(driver->display, nullptr) << name;
        EXPECT_EQ(find_started_driver(path.c_str()), nullptr) << name;
        // Runs from 0, unlike the first test's loop, and comes after the driver has refused its
        // start: later requests must still be answered with 0.
        for (int32_t request = 0; request <= DRIVER_REQUEST_LAST; ++request)
            EXPECT_EQ(send_driver_request(driver, request), 0) << name << " " << request;
    }
}

} // namespace
