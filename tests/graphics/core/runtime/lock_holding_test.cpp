// Tests of the database lock's per-thread holding: a thread never waits
// for a side of the lock it already holds, and a lone shared hold can turn
// into the exclusive side with no writer getting in between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/thread/thread.h"
#include "runtime/world.h"

namespace {

using namespace std::chrono_literals;

int32_t counter(tt_database_lock *lock, int32_t tt_database_lock::*field)
{
    lock->section->enter();
    const int32_t value = lock->*field;
    lock->section->leave();
    return value;
}

bool eventually(const std::function<bool()> &test)
{
    for (int i = 0; i < 2000; ++i) {
        if (test())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class LockHoldingThreadTest : public ::testing::Test {
protected:
    void SetUp() override { lock = create_database_lock(); }
    void TearDown() override { destroy_database_lock(lock); }
    tt_database_lock *lock = nullptr;
};

TEST_F(LockHoldingThreadTest, AReaderReadsAgainPastAWaitingWriter)
{
    lock_database_shared(lock);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock_database_exclusive(lock);
        written = true;
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return counter(lock, &tt_database_lock::waiting_writers) == 1; }));
    // Without the per-thread record this waits behind the writer, which
    // waits for this thread: a deadlock.
    lock_database_shared(lock);
    EXPECT_TRUE(thread_reads_database(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::active_readers), 1);
    unlock_database(lock);
    EXPECT_FALSE(written);
    unlock_database(lock);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_FALSE(thread_reads_database(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::active_readers), 0);
}

TEST_F(LockHoldingThreadTest, AReaderAskingToWriteIsRefusedAndAWriterNests)
{
    lock_database_shared(lock);
    EXPECT_FALSE(lock_database_exclusive(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 0);
    EXPECT_EQ(counter(lock, &tt_database_lock::waiting_writers), 0);
    unlock_database(lock);

    ASSERT_TRUE(lock_database_exclusive(lock));
    EXPECT_TRUE(lock_database_exclusive(lock));
    lock_database_shared(lock);  // a read inside one's own change
    EXPECT_FALSE(thread_reads_database(lock));
    unlock_database(lock);
    unlock_database(lock);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 1);
    unlock_database(lock);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 0);

    // Another thread's holding is its own: this thread writes after it.
    std::atomic<bool> holding{false}, release{false};
    std::thread reader([&] {
        lock_database_shared(lock);
        holding = true;
        eventually([&] { return release.load(); });
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    EXPECT_FALSE(thread_reads_database(lock));
    release = true;
    EXPECT_TRUE(lock_database_exclusive(lock));
    unlock_database(lock);
    reader.join();
}

/* ---- upgrading a shared hold ---- */

TEST_F(LockHoldingThreadTest, AnUpgradeAnswersOnlyForASingleSharedHoldOrTheExclusiveSide)
{
    EXPECT_FALSE(upgrade_database_lock(lock));  // nothing held

    ASSERT_TRUE(lock_database_exclusive(lock));
    EXPECT_TRUE(upgrade_database_lock(lock));  // held already; nothing to count
    EXPECT_TRUE(thread_writes_database(lock));
    unlock_database(lock);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 0);

    // A nested read: the outer reader of this very thread would find the
    // database changed under it.
    lock_database_shared(lock);
    lock_database_shared(lock);
    EXPECT_FALSE(upgrade_database_lock(lock));
    EXPECT_TRUE(thread_reads_database(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::upgrading), 0);
    unlock_database(lock);

    // The only reader becomes the writer at once, and leaves as one.
    EXPECT_TRUE(upgrade_database_lock(lock));
    EXPECT_TRUE(thread_writes_database(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::active_readers), 0);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 1);
    unlock_database(lock);
    EXPECT_FALSE(thread_writes_database(lock));
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 0);
}

TEST_F(LockHoldingThreadTest, AnUpgradeWaitsForTheOtherReadersAndGoesBeforeTheWaitingWriter)
{
    std::atomic<bool> upgraded{false}, leave_upgraded{false}, written{false}, late_read{false};
    std::atomic<bool> writer_after_upgrade{true}, late_after_writer{true};

    lock_database_shared(lock);  // the other reader, on this thread
    std::thread upgrader([&] {
        lock_database_shared(lock);
        if (upgrade_database_lock(lock)) {
            upgraded = true;
            eventually([&] { return leave_upgraded.load(); });
            writer_after_upgrade = !written;
            unlock_database(lock);
        }
    });
    ASSERT_TRUE(eventually([&] { return counter(lock, &tt_database_lock::upgrading) == 1; }));
    std::thread writer([&] {
        lock_database_exclusive(lock);
        written = true;
        late_after_writer = !late_read;
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return counter(lock, &tt_database_lock::waiting_writers) == 1; }));
    // A reader arriving now would keep the upgrade waiting: it waits too.
    std::thread late_reader([&] {
        lock_database_shared(lock);
        late_read = true;
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return counter(lock, &tt_database_lock::waiting_readers) == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(upgraded);

    // A second upgrade would wait for the first, which waits for it.
    EXPECT_FALSE(upgrade_database_lock(lock));
    EXPECT_TRUE(thread_reads_database(lock));

    unlock_database(lock);  // the last other reader: the upgrade is granted
    ASSERT_TRUE(eventually([&] { return upgraded.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written);
    EXPECT_FALSE(late_read);
    leave_upgraded = true;
    upgrader.join();
    writer.join();
    late_reader.join();
    EXPECT_TRUE(writer_after_upgrade);
    EXPECT_TRUE(late_after_writer);
    EXPECT_TRUE(late_read);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_readers), 0);
    EXPECT_EQ(counter(lock, &tt_database_lock::active_writers), 0);
    EXPECT_EQ(counter(lock, &tt_database_lock::upgrading), 0);
}

} // namespace
