// Tests of NevraViewRun: a whole headless session that loads the add-in
// library beside the program, starts it on the calling thread, pumps until
// the frame closes and releases the add-in before unloading it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nevraview/application.h"

namespace {
std::vector<std::string> g_records;
}

extern "C" __attribute__((visibility("default"))) void nevraview_test_record(char const *line) {
    g_records.push_back(line);
}

namespace {

TEST(RunTest, StartsTheAddInBesideTheProgramAndEndsWhenTheFrameCloses)
{
    g_records.clear();
    EXPECT_EQ(NevraViewApplication(), nullptr);
    int32_t code = NevraViewRun(u"part.tsf", false, false, nullptr, 1, false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_records, (std::vector<std::string>{
                             "init: the running application: yes",
                             "init: a frame with a window: yes",
                             "init: document part.tsf",
                             "init: the graphics manager: yes",
                             "init: a graphics error reached the sink: yes",
                             "init: a second run is refused: yes",
                             "idle: registry answers this add-in: yes",
                             "close requested",
                             "released",
                         }));
    EXPECT_EQ(NevraViewApplication(), nullptr);
}

TEST(RunTest, UnderAutomationNoDocumentIsTaken)
{
    g_records.clear();
    EXPECT_EQ(NevraViewRun(u"part.tsf", true, false, u"", 0, true), 0);
    ASSERT_GE(g_records.size(), 6u);
    EXPECT_EQ(g_records[2], "init: document ");
}

TEST(RunTest, ClosingWithoutASessionIsRefused)
{
    ViewerApplication app;
    EXPECT_FALSE(app.RequestClose());
}

} // namespace
