// Tests of NevraViewRun: a whole headless session that loads the add-in
// library beside the program, starts it on the calling thread, pumps until
// the frame closes and releases the add-in before unloading it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/application.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {
std::vector<std::string> g_records;
}

extern "C" __attribute__((visibility("default"))) void nevraview_test_record(char const *line) {
    g_records.push_back(line);
}

namespace {

/* The sessions write their documents and pictures under fixed names into a
 * folder of this process's own: the tests run side by side in separate
 * processes. */
class RunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = std::make_unique<ProcessFolder>("run_test"); }
    static void TearDownTestSuite() { folder_.reset(); }
    void SetUp() override { ASSERT_TRUE(folder_->entered()); }

    static inline std::unique_ptr<ProcessFolder> folder_;
};

TEST_F(RunTest, StartsTheAddInBesideTheProgramAndEndsWhenTheFrameCloses)
{
    g_records.clear();
    EXPECT_EQ(NevraViewApplication(), nullptr);
    // A document the session opens and, without a display, draws into
    // part.png before it ends.
    ASSERT_TRUE(sample_document::write("part.tsf"));
    std::remove("part.png");
    int32_t code = NevraViewRun(u"part.tsf", false, false, nullptr, 1, false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::fopen("part.png", "rb") != nullptr, true);
    EXPECT_EQ(g_records, (std::vector<std::string>{
                             "init: the running application: yes",
                             "init: a frame with a window: yes",
                             "init: document part.tsf",
                             "init: the graphics manager: yes",
                             "init: a graphics error reached the sink: yes",
                             "init: a measurement text draws its box: yes",
                             "init: a second run is refused: yes",
                             "idle: registry answers this add-in: yes",
                             "close requested",
                             "released",
                         }));
    EXPECT_EQ(NevraViewApplication(), nullptr);
    // The graphics library forgets the ended session's application: its
    // look-ups answer nothing instead of reaching a destroyed object.
    ASSERT_EQ(CurrentViewerApplication(), nullptr);
    EXPECT_EQ(CurrentFrame(platform::current_thread_id()), nullptr);
}

TEST_F(RunTest, UnderAutomationNoDocumentIsTaken)
{
    g_records.clear();
    EXPECT_EQ(NevraViewRun(u"part.tsf", true, false, u"", 0, true), 0);
    ASSERT_GE(g_records.size(), 6u);
    EXPECT_EQ(g_records[2], "init: document ");
}

TEST_F(RunTest, ADocumentThatCannotBeReadEndsTheSessionWithOne)
{
    g_records.clear();
    EXPECT_EQ(NevraViewRun(u"run_test_missing.tsf", false, false, nullptr, 1, false), 1);
    // The add-in was started and released all the same.
    ASSERT_FALSE(g_records.empty());
    EXPECT_EQ(g_records.back(), "released");
    EXPECT_EQ(NevraViewApplication(), nullptr);
}

/* The states of the commands are set at the idle moment after each
 * message the loop answers, once: a second pass over the add-ins and the
 * frame with nothing new to follow only costs time. The add-in posts the
 * frame messages that ask nothing and counts its idle calls between them
 * (it does so on this document only). */
TEST_F(RunTest, TheCommandStatesAreSetOnceAfterEachMessage)
{
    g_records.clear();
    ASSERT_TRUE(sample_document::write("idle_count.tsf"));
    EXPECT_EQ(NevraViewRun(u"idle_count.tsf", false, false, nullptr, 1, false), 0);
    auto const said = [](std::string const &start) {
        for (std::string const &line : g_records)
            if (line.rfind(start, 0) == 0)
                return line.substr(start.size());
        return std::string("(not said)");
    };
    // Its three messages, and the close the run asked for once idle.
    EXPECT_GE(std::stoi("0" + said("messages seen: ")), 3) << said("messages seen: ");
    EXPECT_EQ(said("idle calls after one message, at most: "), "1");
    ASSERT_FALSE(g_records.empty());
    EXPECT_EQ(g_records.back(), "released");
}

TEST_F(RunTest, ClosingWithoutASessionIsRefused)
{
    ViewerApplication app;
    EXPECT_FALSE(app.RequestClose());
}

} // namespace
