// Rows of the growing option tables (user options, unicode options,
// conditions) under threads: a row is held only by the items and records
// that name it and is freed with the last of them, while other threads find,
// add and count the same names, and condition parses outside the database
// lock grow the slot array that records index by code. Each thread works in
// its own segment, so every effect on the shared tables comes from the names
// alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/world.h"
#include "tolvar.h"

namespace {

std::atomic<int> g_errors{0};

void counting_error_handler(int32_t, int32_t, int32_t severity, int32_t, const char *const *, int32_t,
                            const char *const *)
{
    if (severity >= 2)
        ++g_errors;
}

constexpr int THREADS = 4;
constexpr int ROUNDS = 3000;

class OptionRowsThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_errors = 0;
        TC_Define_System_Options("multithreading");
        TC_Define_Error_Handler(counting_error_handler);
        ASSERT_EQ(_TOLVAR->threading_mode, THREADING_FULL);
    }
    void TearDown() override { TC_Reset_System(); }

    /* Runs `work(thread, round)` on THREADS threads, each with its own
     * segment "/rows/t<thread>" open. */
    template <typename Work>
    void run(Work work)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([t, &work] {
                TC_Open_Segment(("/rows/t" + std::to_string(t)).c_str());
                for (int r = 0; r < ROUNDS; ++r)
                    work(t, r);
                TC_Close_Segment();
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(g_errors.load(), 0);
    }
};

TEST_F(OptionRowsThreadTest, UserAndUnicodeRowsFreedByOneThreadWhileAnotherNamesThem)
{
    // Every thread sets and removes the same two names: the row goes with
    // whichever thread drops the last hold, while another is between
    // finding it and counting its own hold.
    run([](int, int) {
        TC_Set_User_Options("passing=1");
        TC_UnSet_One_User_Option("passing");
        TC_Set_Unicode_Options(u"wide=1");
        static const uint16_t name[] = {u'w', u'i', u'd', u'e', 0};
        TC_UnSet_One_Unicode_Option(name);
    });
    char text[256] = {};
    TC_Open_Segment("/rows/t0");
    TC_Set_User_Options("passing=done");
    TC_Show_One_User_Option("passing", text);
    TC_Close_Segment();
    EXPECT_STREQ(text, "done");
}

TEST_F(OptionRowsThreadTest, ConditionRowsComeAndGoAndTheirSlotsGrowWhileOthersReadThem)
{
    // Each thread keeps a growing set of its own conditions alive on its
    // segment's subsegments (so the slot array keeps growing), while it and
    // the others set, compile and remove one shared name.
    run([](int t, int r) {
        if (r % 8 == 0) {
            TC_Open_Segment(("k" + std::to_string(r)).c_str());
            TC_Set_Conditions(("kept" + std::to_string(t) + "_" + std::to_string(r)).c_str());
            TC_Close_Segment();
        }
        TC_Set_Conditions("shared, no other");
        TC_KConditional_Include("/rows/library", "shared and not other");
        TC_UnSet_Conditions();
    });
    char text[256] = {};
    TC_Open_Segment(("/rows/t1/k" + std::to_string(8 * (ROUNDS / 8 - 1))).c_str());
    TC_Show_Conditions(text);
    TC_Close_Segment();
    EXPECT_EQ(std::string(text), "kept1_" + std::to_string(8 * (ROUNDS / 8 - 1)));
}

} // namespace
