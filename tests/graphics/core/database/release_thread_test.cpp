// When deleted objects are freed in full threading mode: a shell another
// thread flushed while this one had it open is freed at its close, under
// the exclusive side of the database lock; a deleted object whose last
// holder lets go while its thread holds no side, or only the shared one,
// is found by key no more at once, but freed only when a thread leaves its
// outermost exclusive hold, when no reader can still be reading it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "database/segments.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* Frees of objects of one type, counted with the lock side they ran under,
 * in front of the type's own release routine. */
struct release_watch {
    int type;
    tt_release_routine own;
    std::atomic<int> freed{0};
    std::atomic<int> freed_under_exclusive{0};
};
release_watch *g_watch = nullptr;

void watching_release(tt_object_header *object, tt_release_list *pending)
{
    ++g_watch->freed;
    if (thread_writes_database(_TOLVAR->database_lock))
        ++g_watch->freed_under_exclusive;
    g_watch->own(object, pending);
}

class ReleaseThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("multithreading");
        ASSERT_EQ(_TOLVAR->threading_mode, THREADING_FULL);
    }
    void TearDown() override
    {
        if (g_watch) {
            set_release_routine(g_watch->type, g_watch->own);
            delete g_watch;
            g_watch = nullptr;
        }
        TC_Reset_System();
    }
    static void watch(int type)
    {
        g_watch = new release_watch{type, nullptr};
        g_watch->own = set_release_routine(type, watching_release);
    }
};

const float POINTS[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const int32_t FACES[] = {3, 0, 1, 2};

/* An update that clears the marks, and with them releases what was
 * deleted: an update without a change to redraw leaves them (and what they
 * hold) to the next one, so a shell elsewhere changes colour first. */
void update_releasing_deletions()
{
    static bool red = false;
    red = !red;
    TC_Open_Segment("/redrawn");
    int32_t count = 0;
    TC_Begin_Contents_Search(".", "shells");
    TC_Show_Contents_Count(&count);
    TC_End_Contents_Search();
    if (count == 0)
        TC_Insert_Shell(3, POINTS, 4, FACES);
    TC_Set_Color(red ? "red" : "blue");
    TC_Close_Segment();
    TC_Update_Display();
}

TEST_F(ReleaseThreadTest, AShellFlushedByAnotherThreadWhileOpenIsFreedAtItsCloseUnderTheExclusiveSide)
{
    TC_Open_Segment("/flushed");
    const TC_Key shell = TC_KInsert_Shell(3, POINTS, 4, FACES);
    TC_Close_Segment();
    TC_Update_Display();  // no longer new: a flush keeps it until an update
    watch(TYPE_SHELL);

    std::promise<void> opened, flushed;
    int freed_at_close = -1, under_exclusive_at_close = -1;
    std::thread holder([&] {
        TC_Open_Geometry(shell);
        opened.set_value();
        flushed.get_future().wait();
        TC_Close_Geometry();
        freed_at_close = g_watch->freed.load();
        under_exclusive_at_close = g_watch->freed_under_exclusive.load();
    });
    opened.get_future().wait();
    TC_Flush_Geometry("/flushed");
    update_releasing_deletions();
    // The segment has let go of the shell; the open entry alone holds it.
    tt_object_header *item = find_internal_key_object(shell);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(live(item));
    EXPECT_EQ(item->reference_count, 1);
    EXPECT_EQ(g_watch->freed.load(), 0);
    flushed.set_value();
    holder.join();

    EXPECT_EQ(freed_at_close, 1) << "freed at the close";
    EXPECT_EQ(under_exclusive_at_close, 1) << "under the exclusive side";
    EXPECT_EQ(find_internal_key_object(shell), nullptr);
}

TEST_F(ReleaseThreadTest, ADeletedObjectsLastReleaseOutsideTheExclusiveSideWaitsForTheNextExclusiveHold)
{
    enum class hold { nothing, shared };
    for (hold held : {hold::nothing, hold::shared}) {
        SCOPED_TRACE(static_cast<int>(held));
        const TC_Key segment = TC_KCreate_Segment("/held/s");
        TC_Update_Display();
        if (!g_watch)
            watch(TYPE_SEGMENT);
        g_watch->freed = 0;
        g_watch->freed_under_exclusive = 0;

        TC_Begin_Segment_Search("/held/s");  // the search holds the segment
        TC_Delete_Segment("/held/s");
        update_releasing_deletions();
        ASSERT_NE(find_internal_key_object(segment), nullptr) << "the search still holds it";
        ASSERT_EQ(g_watch->freed.load(), 0);
        {
            std::optional<tt_shared_database_section> reading;
            if (held == hold::shared)
                reading.emplace();
            TC_End_Segment_Search();  // the last holder goes
            EXPECT_EQ(find_internal_key_object(segment), nullptr) << "no look-up finds it any more";
            EXPECT_EQ(g_watch->freed.load(), 0) << "not freed while readers may hold it";
        }
        EXPECT_EQ(g_watch->freed.load(), 0);
        TC_Create_Segment("/elsewhere");  // an exclusive hold begins and ends
        EXPECT_EQ(g_watch->freed.load(), 1);
        EXPECT_EQ(g_watch->freed_under_exclusive.load(), 1);
    }
}

TEST_F(ReleaseThreadTest, ObjectsThatAreNotDeletedAreFreedAtOnce)
{
    // A search's hold on a live segment that is deleted only after the
    // search ended: the tree's release under the update's exclusive side
    // frees it there, and the search's own release freed nothing.
    const TC_Key segment = TC_KCreate_Segment("/kept");
    TC_Update_Display();
    watch(TYPE_SEGMENT);
    TC_Begin_Segment_Search("/kept");
    TC_End_Segment_Search();
    EXPECT_EQ(g_watch->freed.load(), 0);
    EXPECT_NE(find_internal_key_object(segment), nullptr);
    TC_Delete_Segment("/kept");
    update_releasing_deletions();
    EXPECT_EQ(g_watch->freed.load(), 1);
    EXPECT_EQ(g_watch->freed_under_exclusive.load(), 1);
}

} // namespace
