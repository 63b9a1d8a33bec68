// Drivers this build has no device for, and the inert NURBS surface and
// trim entries.
#include <gtest/gtest.h>

#include <string>

#include "../recording_driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "platform/diag/diag.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/absent_drivers.h"

namespace {

class AbsentDriversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Absent_Drivers_Test");
        previous_sink_ = platform::set_debug_output_sink([this](std::string_view text) { output_ += text; });
    }
    void TearDown() override
    {
        platform::set_debug_output_sink(previous_sink_);
        TC_Reset_System();
        core_hooks = saved_hooks_;
    }
    tt_core_hooks saved_hooks_{};
    platform::DebugOutputSink previous_sink_;
    std::string output_;
};

TEST_F(AbsentDriversTest, StartRequestTellsWhyAndEveryRequestIsRefused)
{
    for (int32_t request = 1; request <= DRIVER_REQUEST_LAST; ++request)
        EXPECT_EQ(report_driver_not_available(nullptr, request, "HPGL"), 0) << request;
    EXPECT_TRUE(output_.empty());
    EXPECT_EQ(report_driver_not_available(nullptr, DRIVER_REQUEST_START, "HPGL"), 0);
    EXPECT_EQ(output_, "The 'HPGL' driver was requested but is not available in this Tolvar\n"
                       "Is 'HPGL1502.tdi' in a directory specified in your PATH?\n");
}

TEST_F(AbsentDriversTest, InstanceOfAnAbsentDriverGetsNoDisplayAndNeverStarts)
{
    TC_Open_Segment("?driver/HPGL/plotter");
    TC_Close_Segment();
    tt_driver *class_driver = recording_driver::driver_of("?driver/HPGL");
    ASSERT_NE(class_driver, nullptr);
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    tt_driver *instance = recording_driver::driver_of("?driver/HPGL/plotter");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->display, nullptr);            // request 4 made no record
    EXPECT_EQ(instance->handler, instance->entry);    // and kept the entry as handler
    EXPECT_EQ(send_driver_request(instance, DRIVER_REQUEST_START), 0);
    EXPECT_NE(output_.find("'HPGL'"), std::string::npos);
}

TEST_F(AbsentDriversTest, NurbsSurfaceAndTrimEntriesDoNothing)
{
    TC_Open_Segment("/surfaces");
    const float points[12] = {};
    EXPECT_EQ(TC_KInsert_NURBS_surface(1, 1, 2, 2, points, nullptr, nullptr, nullptr), -1);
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
    EXPECT_EQ(find_one_segment("/surfaces")->geometry, nullptr);
}

} // namespace
