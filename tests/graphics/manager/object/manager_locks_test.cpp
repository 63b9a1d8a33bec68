/*
 * The call lock and the stream lock, on real threads with bounded waits:
 * brackets hold the call lock across calls, the per-thread record keeps
 * Lock and UnLock balanced when enableLocking changes in between, the stream
 * lock answers HasStreamLock only for the thread and manager that hold it,
 * and a library whose stream lock cannot be made does not start.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "graphics/manager/manager_library.h"
#include "manager_fixture.h"
#include "platform/thread/owner_mutex.h"

namespace {

using namespace std::chrono_literals;
using manager_test::call_lock_free_elsewhere;
using manager_test::ManagerTest;
using manager_test::ready_within;
using manager_test::ThreadSession;

class ManagerLocks : public ManagerTest {
protected:
    bool locking() const override { return true; }
};

class ManagerLocksOff : public ManagerTest {};

TEST_F(ManagerLocksOff, NothingIsTakenWhileLockingIsOff)
{
    EXPECT_FALSE(NevraTolvarManager::enableLocking.load());
    manager->Lock();
    EXPECT_TRUE(call_lock_free_elsewhere());
    manager->UnLock();
    manager->LockStream();
    EXPECT_FALSE(manager->HasStreamLock());
    manager->UnLockStream();
    EXPECT_FALSE(manager->HasStreamLock());
}

TEST_F(ManagerLocks, BracketMakesOtherThreadsWait)
{
    ASSERT_TRUE(NevraTolvarManager::enableLocking.load());
    manager->TC_Begin_Segment_Search("/...");
    EXPECT_FALSE(call_lock_free_elsewhere());

    std::atomic<bool> finished{false};
    std::promise<void> attached;
    NevraTolvarManager *shared = manager;
    auto other = std::async(std::launch::async, [&] {
        ThreadSession session_b(false, false);  // a context of its own, no second manager
        attached.set_value();
        TC_Key key = shared->TC_KCreate_Segment("/made by b");
        finished.store(true);
        return key;
    });
    attached.get_future().wait();
    // B waits at its next manager call while A's bracket is open.
    EXPECT_FALSE(ready_within(other, 200ms));
    EXPECT_FALSE(finished.load());
    int32_t count = -1;
    manager->TC_Show_Segment_Count(&count);  // A itself goes on freely
    EXPECT_GE(count, 0);
    manager->TC_End_Segment_Search();
    ASSERT_TRUE(ready_within(other, 10s));
    EXPECT_NE(other.get(), -1);
    EXPECT_TRUE(call_lock_free_elsewhere());
}

TEST_F(ManagerLocks, BracketsNestAndEachCloseLeavesOnce)
{
    manager->TC_Open_Segment("/outer");
    manager->TC_Open_Segment("inner");
    manager->TC_Close_Segment();
    EXPECT_FALSE(call_lock_free_elsewhere());
    manager->TC_Close_Segment();
    EXPECT_TRUE(call_lock_free_elsewhere());
}

TEST_F(ManagerLocks, UnLockLeavesWhatLockEnteredWhenTheFlagChanges)
{
    // Entered with locking on, left after it was switched off.
    manager->Lock();
    manager->SetEnableLocking(false);
    manager->UnLock();
    EXPECT_TRUE(call_lock_free_elsewhere());
    // Not entered with locking off, "left" after it was switched on: the
    // lock held by nobody stays free and the thread's next bracket works.
    manager->Lock();
    manager->SetEnableLocking(true);
    manager->UnLock();
    EXPECT_TRUE(call_lock_free_elsewhere());
    manager->Lock();
    EXPECT_FALSE(call_lock_free_elsewhere());
    manager->UnLock();
    EXPECT_TRUE(call_lock_free_elsewhere());
}

/* Seventy levels, the first 64 held in the thread's record itself and the
 * rest beside it, one of them taken while locking was off: each UnLock
 * leaves what its Lock entered, so the lock is held until the last. */
TEST_F(ManagerLocks, DeepNestingLeavesEachLevelAsItEntered)
{
    constexpr int kLevels = 70;
    constexpr int kUnlockedLevel = 66;
    for (int level = 0; level < kLevels; ++level) {
        manager->SetEnableLocking(level != kUnlockedLevel);
        manager->Lock();
    }
    manager->SetEnableLocking(true);
    for (int level = kLevels - 1; level >= 0; --level) {
        SCOPED_TRACE(level);
        EXPECT_FALSE(call_lock_free_elsewhere());
        manager->UnLock();
    }
    EXPECT_TRUE(call_lock_free_elsewhere());
}

/* A manager call made as a thread ends, from a thread-local object that
 * ends after the thread's lock record was first used (as a call from a
 * static object's destructor comes after all of the main thread's own
 * objects): the record is still whole, the calls balance and the lock is
 * free afterwards. */
TEST_F(ManagerLocks, ACallAsTheThreadEndsFindsItsLockRecordWhole)
{
    NevraTolvarManager *shared = manager;
    std::thread([shared] {
        struct Late {
            NevraTolvarManager *manager = nullptr;
            ~Late()
            {
                if (manager == nullptr)
                    return;
                manager->TC_Open_Segment("/late");
                manager->TC_Open_Segment("inner");
                manager->TC_Close_Segment();
                manager->TC_Close_Segment();
            }
        };
        // The thread's viewer context ends last, after the late calls.
        thread_local ThreadSession session(true, false);
        thread_local Late late;
        late.manager = shared;
        // The thread's first brackets, after the late object was made.
        shared->TC_Open_Segment("/early");
        shared->TC_Close_Segment();
    }).join();
    EXPECT_TRUE(call_lock_free_elsewhere());
    int32_t count = -1;
    manager->TC_Begin_Segment_Search("/late/inner");
    manager->TC_Show_Segment_Count(&count);
    manager->TC_End_Segment_Search();
    EXPECT_EQ(count, 1) << "the late calls were made";
}

TEST_F(ManagerLocks, UnmatchedUnLockLeavesAnotherThreadsLock)
{
    std::promise<void> locked, release;
    auto holder = std::async(std::launch::async, [&] {
        NevraTolvarManager::mLock.lock();
        locked.set_value();
        release.get_future().wait();
        NevraTolvarManager::mLock.unlock();
    });
    locked.get_future().wait();
    manager->UnLock();  // this thread never locked: nothing to leave
    release.set_value();
    ASSERT_TRUE(ready_within(holder, 10s));
    EXPECT_TRUE(call_lock_free_elsewhere());
}

TEST_F(ManagerLocks, StreamLockBelongsToTheThreadAndManagerThatTookIt)
{
    manager->LockStream();
    EXPECT_TRUE(manager->HasStreamLock());
    NevraTolvarManager *shared = manager;
    EXPECT_FALSE(std::async(std::launch::async, [shared] { return shared->HasStreamLock(); }).get());
    // A copy records the same thread but not the holding: once the original
    // gives the lock back, the copy does not claim it.
    NevraTolvarManager copy(*manager);
    EXPECT_TRUE(copy.HasStreamLock());
    manager->UnLockStream();
    EXPECT_FALSE(manager->HasStreamLock());
    EXPECT_FALSE(copy.HasStreamLock());
    EXPECT_FALSE(std::async(std::launch::async, [shared] { return shared->HasStreamLock(); }).get());
}

TEST_F(ManagerLocks, StreamLockMakesOtherThreadsWait)
{
    manager->LockStream();
    NevraTolvarManager *shared = manager;
    auto other = std::async(std::launch::async, [shared] {
        shared->LockStream();
        const bool has = shared->HasStreamLock();
        shared->UnLockStream();
        return has;
    });
    EXPECT_FALSE(ready_within(other, 200ms));
    manager->UnLockStream();
    ASSERT_TRUE(ready_within(other, 10s));
    EXPECT_TRUE(other.get());
}

TEST_F(ManagerLocks, ExceptionOutOfAPlainCallLeavesTheLock)
{
    // A listener of event 213 that throws: the report's plain wrapper must
    // leave the call lock on the way out.
    struct Thrower : ViewerListener {
        ViewerListener *Self() override { return this; }
        void OnEvent(EAppEvent *) override { throw 42; }
    } thrower;
    static const int32_t id = 213;
    session->context->GetEventSource()->Subscribe(&id, &thrower);
    const char *line = "boom";
    EXPECT_THROW(manager->TC_Report_Error(3, 1, 3, 1, &line, 0, nullptr), int);
    session->context->GetEventSource()->Unsubscribe(&id, &thrower);
    EXPECT_TRUE(call_lock_free_elsewhere());
}

/* The stream lock is made when the library loads; a failure there stops
 * the library from starting. */
TEST(ManagerLocksStartup, FailedStreamLockIsAStartUpError)
{
    manager_library_unload();
    platform::owner_mutex_fail_creation_for_testing(true);
    EXPECT_FALSE(manager_library_load());
    platform::owner_mutex_fail_creation_for_testing(false);
    EXPECT_FALSE(manager_library_started());
    {
        ThreadSession session(true);
        // The add-in refuses to start: no add-in object, no manager.
        EXPECT_EQ(session.addin, nullptr);
        EXPECT_EQ(session.manager(), nullptr);
        NevraTolvarManager manager;
        manager.SetEnableLocking(true);
        manager.LockStream();
        EXPECT_FALSE(manager.HasStreamLock());
        manager.UnLockStream();
        manager.SetEnableLocking(false);
    }
    EXPECT_TRUE(manager_library_load());
    EXPECT_TRUE(manager_library_started());
}

} // namespace
