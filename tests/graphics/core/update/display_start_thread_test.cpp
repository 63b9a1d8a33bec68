// Starting displays in full threading mode: a start sends the display its
// requests and sets marks, driver states and segment flags, so it runs
// under the exclusive side of the database lock, whether an update pass
// (which draws under the shared side) or a look-up asks for it; a thread
// that only reads the database leaves the start to the next update; and a
// display made while another thread updates in a loop is started once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../quiet_driver.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/driver_lookup.h"
#include "update/update_engine.h"

namespace {

// The start hook can run on the updater thread of the last test as well as on the test thread, so
// both counters are atomic.
std::atomic<int> g_starts{0};
std::atomic<int> g_starts_under_exclusive{0};

void count_start(tt_display *)
{
    ++g_starts;
    // The question is put about the calling thread at the moment of the start, so the two counters
    // stay equal only while no start has run outside the exclusive side.
    if (thread_writes_database(_TOLVAR->database_lock))
        ++g_starts_under_exclusive;
}

tt_driver *driver_of(const char *path)
{
    tt_segment *segment = find_one_segment(path);
    return segment ? reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER)) : nullptr;
}

// A path without a segment or driver gives false, and so does a driver whose dead bit is set, even
// if its started bit is still there.
bool started(const char *path)
{
    tt_driver *driver = driver_of(path);
    return driver && (driver->state & DRIVER_STARTED) && !(driver->state & DRIVER_DEAD);
}

class DisplayStartThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("multithreading");
        ASSERT_EQ(_TOLVAR->threading_mode, THREADING_FULL);
        g_starts = 0;
        g_starts_under_exclusive = 0;
        quiet_driver_support::quiet_start_probe = count_start;
    }
    void TearDown() override
    {
        // The hook goes before the reset, so nothing the reset does can be counted as a start.
        quiet_driver_support::quiet_start_probe = nullptr;
        TC_Reset_System();
    }
};

TEST_F(DisplayStartThreadTest, EveryWayToStartADisplayStartsItUnderTheExclusiveSide)
{
    struct way {
        const char *name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer; the path has to come in as an argument.
        void (*start)(const char *path);
    } const ways[] = {
        {"an update of every display", [](const char *) { TC_Update_Display(); }},
        {"an update of the one display", [](const char *path) { TC_Update_One_Display(path); }},
        {"a selection", [](const char *path) { TC_Compute_Selection(path, "", "v", 0.0, 0.0); }},
        {"a font search", [](const char *path) {
             TC_Begin_Font_Search(path, "generic");
             TC_End_Font_Search();
         }},
        {"a started look-up", [](const char *path) { EXPECT_NE(find_started_driver(path), nullptr); }},
    };
    int made = 0;
    for (const way &w : ways) {
        SCOPED_TRACE(w.name);
        // Each way gets a path of its own, "/d0" to "/d4", because a display that is already
        // started would not be started again and the count would stay at its old value.
        const std::string path = "/d" + std::to_string(made++);
        set_quiet_driver_on(path.c_str());
        const int before = g_starts.load();
        w.start(path.c_str());
        EXPECT_TRUE(started(path.c_str()));
        EXPECT_EQ(g_starts.load(), before + 1);
        EXPECT_EQ(g_starts_under_exclusive.load(), g_starts.load());
    }
}

TEST_F(DisplayStartThreadTest, AThreadThatReadsTheDatabaseLeavesTheStartToTheNextUpdate)
{
    set_quiet_driver_on("/d");
    {
        // The braces end the shared section before the update below, which needs the exclusive
        // side to do the start that was left over.
        tt_shared_database_section reading;
        start_pending_displays();
        EXPECT_EQ(find_started_driver("/d"), nullptr);
        EXPECT_EQ(g_starts.load(), 0);
        EXPECT_FALSE(started("/d"));
    }
    TC_Update_Display();
    EXPECT_TRUE(started("/d"));
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(g_starts_under_exclusive.load(), 1);
}

TEST_F(DisplayStartThreadTest, DisplaysMadeWhileAnotherThreadUpdatesStartOnceEach)
{
    // This display is started before the second thread exists, so it adds exactly one to the final
    // count.
    set_quiet_driver_on("/first");
    TC_Update_Display();
    std::atomic<bool> done{false};
    std::thread updater([&done] {
        while (!done.load())
            TC_Update_Display();
    });
    constexpr int DISPLAYS = 12;
    for (int i = 0; i < DISPLAYS; ++i) {
        const std::string path = "/made/d" + std::to_string(i);
        set_quiet_driver_on(path.c_str());
        TC_QSet_Visibility(path.c_str(), "faces=on");
        // Yielding lets the updater run between two creations, so starts can fall while later
        // displays are still being made.
        std::this_thread::yield();
    }
    done = true;
    updater.join();
    // The updater may have finished its last pass before the last display was made; this update
    // starts whatever it left.
    TC_Update_Display();
    for (int i = 0; i < DISPLAYS; ++i) {
        const std::string path = "/made/d" + std::to_string(i);
        EXPECT_TRUE(started(path.c_str())) << path;
    }
    // Twelve displays and "/first" make 13: a lower count means a missed start, a higher one a
    // display started twice.
    EXPECT_EQ(g_starts.load(), DISPLAYS + 1);
    EXPECT_EQ(g_starts_under_exclusive.load(), DISPLAYS + 1);
}

} // namespace
