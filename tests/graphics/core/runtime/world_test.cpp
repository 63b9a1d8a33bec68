// Tests of the system record, start-up and reset, the entry frame, thread
// contexts and the database lock (with real threads, bounded in time).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/world.h"
#include "platform/thread/thread.h"

namespace {

using namespace std::chrono_literals;

/* Polls `done` until it holds or ten seconds pass. */
bool eventually(const std::function<bool()> &done)
{
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/* Reads a counter of the lock under its section. */
int32_t read_counter(tt_database_lock *lock, int32_t tt_database_lock::*counter)
{
    lock->section->enter();
    int32_t value = lock->*counter;
    lock->section->leave();
    return value;
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

TEST_F(WorldTest, TheFirstCallStartsTheSystemAndRunsUnderItsOwnName)
{
    ASSERT_EQ(_TOLVAR, nullptr);
    tt_thread_context *context = enter_routine("First_Call");
    tt_world *world = _TOLVAR;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(context, &world->primary_context);
    EXPECT_STREQ(context->routine_name, "First_Call");
    EXPECT_EQ(routine_depth(context), 0);
    EXPECT_EQ(context->thread_id, platform::current_thread_id());
    EXPECT_EQ(context->error_severity, -1);
    EXPECT_EQ(context->open_top, &context->open_marker.header);
    EXPECT_EQ(context->open_marker.header.reference_count, OPEN_MARKER_REFERENCES);
    EXPECT_EQ(context->open_marker.header.type, TYPE_OPEN_LIST);
    EXPECT_EQ(world->started, -1);
    EXPECT_EQ(world->update_suppression, 0);
    EXPECT_EQ(world->handlers_defined, -1);
    // Start-up leaves the built-in alert as the only error handler and the
    // system reset as the only exit handler.
    ASSERT_NE(world->error_handlers, nullptr);
    EXPECT_EQ(world->error_handlers->next, nullptr);
    EXPECT_EQ(reinterpret_cast<tt_error_handler_record *>(world->error_handlers)->function, default_error_handler);
    ASSERT_NE(world->exit_handlers, nullptr);
    EXPECT_EQ(reinterpret_cast<tt_exit_handler_record *>(world->exit_handlers)->function, TC_Reset_System);
    ASSERT_NE(world->start_ticks, nullptr);
    EXPECT_EQ(world->start_ticks[0], world->start_ticks[1]);
}

TEST_F(WorldTest, DefaultsOfTheSystemRecordSurviveAReset)
{
    for (int round = 0; round < 2; ++round) {
        enter_routine("Any_Call");
        tt_world *world = _TOLVAR;
        EXPECT_EQ(world->header.type, TYPE_WORLD);
        EXPECT_EQ(world->header.reference_count, 1);
        EXPECT_EQ(world->version, 1502);
        EXPECT_EQ(world->c_string_length, 1048576);
        EXPECT_EQ(world->string_history_limit, 50);
        EXPECT_EQ(world->video_memory_limit, 2147483647);
        EXPECT_FLOAT_EQ(world->camera_near_limit, -0.01f);
        EXPECT_EQ(world->pivot_counter, 666);
        EXPECT_EQ(world->text_encoding, 1);
        EXPECT_EQ(world->version_banner_pending, -1);
        EXPECT_EQ(world->threading_mode, THREADING_NONE);
        EXPECT_EQ(world->system_flags, SYSTEM_SANITY_CHECKING | SYSTEM_UPDATE_CONTROL | SYSTEM_BOUNDING_VOLUMES |
                                           SYSTEM_RESTRIP_ON_EDIT);
        EXPECT_NE(world->pool_section, nullptr);
        EXPECT_NE(world->database_lock, nullptr);
        world->c_string_length = 10;  // changed settings do not survive
        TC_Reset_System();
        EXPECT_EQ(_TOLVAR, nullptr);
    }
}

TEST_F(WorldTest, ARecordMadeWithoutStartingStartsOnTheNextCall)
{
    tt_world *world = create_world();
    EXPECT_EQ(world->started, 0);
    EXPECT_EQ(world->error_handlers, nullptr);
    EXPECT_EQ(create_world(), world);
    enter_routine("Later_Call");
    EXPECT_EQ(_TOLVAR, world);
    EXPECT_EQ(world->started, -1);
    EXPECT_NE(world->error_handlers, nullptr);
}

TEST_F(WorldTest, PushAndPopRestoreTheCallersName)
{
    tt_thread_context *context = enter_routine("Outer");
    push_routine_name(context);
    enter_routine("Middle");
    push_routine_name(context);
    enter_routine("Inner");
    EXPECT_EQ(routine_depth(context), 2);
    pop_routine_name(context);
    EXPECT_STREQ(context->routine_name, "Middle");
    pop_routine_name(context);
    EXPECT_STREQ(context->routine_name, "Outer");
    pop_routine_name(context);  // an unbalanced pop changes nothing
    EXPECT_STREQ(context->routine_name, "Outer");
    EXPECT_EQ(routine_depth(context), 0);
}

struct ThreadView {
    tt_thread_context *context = nullptr;
    int32_t depth = -1;
    int32_t severity = 0;
    int32_t category = 0;
    int32_t number = 0;
    uint32_t thread_id = 0;
    uint32_t context_thread_id = 0;
    tt_thread_context *second_call = nullptr;
};

ThreadView call_from_new_thread()
{
    ThreadView view;
    std::thread t([&view] {
        view.context = enter_routine("Second_Thread");
        view.depth = routine_depth(view.context);
        view.severity = view.context->error_severity;
        view.category = view.context->error_category;
        view.number = view.context->error_number;
        view.thread_id = platform::current_thread_id();
        view.context_thread_id = view.context->thread_id;
        view.second_call = enter_routine("Second_Call");
    });
    t.join();
    return view;
}

TEST_F(WorldTest, ThreadsShareThePrimaryContextOnlyWithoutThreading)
{
    for (int32_t mode : {THREADING_NONE, THREADING_BASIC, THREADING_FULL}) {
        TC_Reset_System();
        tt_thread_context *primary = enter_routine("Main_Thread");
        tt_world *world = _TOLVAR;
        world->threading_mode = mode;
        // The main thread is in the middle of a call with an error recorded.
        push_routine_name(primary);
        primary->error_severity = 2;
        primary->error_category = 4;
        primary->error_number = 5;

        ThreadView view = call_from_new_thread();
        if (mode == THREADING_NONE) {
            EXPECT_EQ(view.context, primary);
            EXPECT_EQ(view.depth, 1) << "the routine stack is shared too";
            EXPECT_EQ(view.number, 5) << "a nested entry keeps the error state";
        } else {
            EXPECT_NE(view.context, primary) << "mode " << mode;
            EXPECT_EQ(view.depth, 0) << "mode " << mode;
            EXPECT_EQ(view.severity, -1) << "mode " << mode;
            EXPECT_EQ(view.category, -1) << "mode " << mode;
            EXPECT_EQ(view.number, -1) << "mode " << mode;
            EXPECT_EQ(view.context_thread_id, view.thread_id) << "mode " << mode;
            EXPECT_EQ(view.second_call, view.context) << "the thread keeps its context";
            EXPECT_EQ(view.context->open_top, &view.context->open_marker.header);
            // The main thread still finds its own context.
            EXPECT_EQ(enter_routine("Main_Again"), primary);
            EXPECT_EQ(find_thread_context(view.thread_id), view.context);
        }
        EXPECT_EQ(primary->error_number, 5);
        pop_routine_name(primary);
    }
}

TEST_F(WorldTest, ManyThreadsGetOneContextEach)
{
    enter_routine("Main_Thread");
    _TOLVAR->threading_mode = THREADING_BASIC;
    std::vector<tt_thread_context *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            for (int n = 0; n < 100; ++n) {
                tt_thread_context *c = enter_routine("Worker");
                if (n == 0)
                    seen[i] = c;
                else if (c != seen[i])
                    seen[i] = nullptr;
            }
        });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_NE(seen[i], nullptr) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]);
    }
    int contexts = 0;
    for (tt_thread_context *c = &_TOLVAR->primary_context; c; c = c->next)
        ++contexts;
    EXPECT_EQ(contexts, 9);
}

class DatabaseLockTest : public ::testing::Test {
protected:
    void SetUp() override { lock = create_database_lock(); }
    void TearDown() override
    {
        // A test that failed half-way may leave threads waiting: let every
        // holder go and push stuck waiters through, so the test still ends.
        abandon = true;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (finished < static_cast<int>(threads.size()) && std::chrono::steady_clock::now() < deadline) {
            lock->readers->release(1);
            lock->writers->release(1);
            std::this_thread::sleep_for(1ms);
        }
        for (auto &t : threads)
            if (t.joinable())
                t.join();
        destroy_database_lock(lock);
    }

    /* Runs `body` on a new thread that counts itself finished. */
    void start(std::function<void()> body)
    {
        threads.emplace_back([this, body] {
            body();
            ++finished;
        });
    }

    /* Starts a reader that holds the lock until `leave` is set. */
    void start_reader(std::atomic<int> &count, std::atomic<bool> &until)
    {
        start([this, &count, &until] {
            lock_database_shared(lock);
            ++count;
            while (!until && !abandon)
                std::this_thread::sleep_for(1ms);
            unlock_database(lock);
        });
    }

    tt_database_lock *lock = nullptr;
    std::vector<std::thread> threads;
    std::atomic<bool> abandon{false};
    std::atomic<int> finished{0};
    // Shared with the threads, so they outlive every test body.
    std::atomic<int> inside{0};
    std::atomic<int> readers_inside{0};
    std::atomic<int> writer_inside{0};
    std::atomic<int> late_inside{0};
    std::atomic<bool> leave{false};
    std::atomic<bool> writer_leave{false};
    std::atomic<bool> late_leave{true};
};

TEST_F(DatabaseLockTest, ALeavingWriterAdmitsEveryWaitingReader)
{
    constexpr int READERS = 20;
    lock_database_exclusive(lock);
    for (int i = 0; i < READERS; ++i)
        start_reader(inside, leave);
    ASSERT_TRUE(eventually([&] { return read_counter(lock, &tt_database_lock::waiting_readers) == READERS; }));
    EXPECT_EQ(inside, 0);
    unlock_database(lock);
    bool all_in = eventually([&] { return inside == READERS; });
    if (!all_in)
        lock->readers->release(READERS);  // free stranded readers so the test ends
    EXPECT_TRUE(all_in) << inside << " of " << READERS << " readers entered";
    EXPECT_EQ(read_counter(lock, &tt_database_lock::active_readers), READERS);
    EXPECT_EQ(read_counter(lock, &tt_database_lock::waiting_readers), 0);
    leave = true;
    ASSERT_TRUE(eventually([&] { return finished == READERS; }));
    EXPECT_EQ(read_counter(lock, &tt_database_lock::active_readers), 0);
}

TEST_F(DatabaseLockTest, WritersGoBeforeWaitingReaders)
{
    lock_database_exclusive(lock);
    start_reader(readers_inside, leave);
    ASSERT_TRUE(eventually([&] { return read_counter(lock, &tt_database_lock::waiting_readers) == 1; }));
    start([&] {
        lock_database_exclusive(lock);
        writer_inside = 1;
        while (!writer_leave && !abandon)
            std::this_thread::sleep_for(1ms);
        // No reader may be inside while a writer is.
        EXPECT_EQ(readers_inside, 0);
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return read_counter(lock, &tt_database_lock::waiting_writers) == 1; }));
    unlock_database(lock);  // hands over to the waiting writer, not the reader
    ASSERT_TRUE(eventually([&] { return writer_inside == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(readers_inside, 0);
    writer_leave = true;
    ASSERT_TRUE(eventually([&] { return readers_inside == 1; }));
    leave = true;
}

TEST_F(DatabaseLockTest, TheLastReaderHandsOverToAWaitingWriterAndNewReadersQueue)
{
    start_reader(inside, leave);
    start_reader(inside, leave);
    ASSERT_TRUE(eventually([&] { return inside == 2; }));
    start([&] {
        lock_database_exclusive(lock);
        writer_inside = 1;
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return read_counter(lock, &tt_database_lock::waiting_writers) == 1; }));
    // A reader arriving now waits behind the writer.
    start_reader(late_inside, late_leave);
    ASSERT_TRUE(eventually([&] { return read_counter(lock, &tt_database_lock::waiting_readers) == 1; }));
    EXPECT_EQ(writer_inside, 0);
    leave = true;
    ASSERT_TRUE(eventually([&] { return writer_inside == 1; }));
    ASSERT_TRUE(eventually([&] { return late_inside == 1; }));
}

TEST_F(WorldTest, EntrySectionsLockOnlyInFullThreading)
{
    enter_routine("Lock_Test");
    tt_world *world = _TOLVAR;
    tt_database_lock *lock = world->database_lock;
    for (int32_t mode : {THREADING_NONE, THREADING_BASIC, THREADING_FULL}) {
        world->threading_mode = mode;
        {
            tt_exclusive_database_section writer;
            EXPECT_EQ(read_counter(lock, &tt_database_lock::active_writers), mode == THREADING_FULL ? 1 : 0);
        }
        {
            tt_shared_database_section reader;
            EXPECT_EQ(read_counter(lock, &tt_database_lock::active_readers), mode == THREADING_FULL ? 1 : 0);
        }
        EXPECT_EQ(read_counter(lock, &tt_database_lock::active_writers), 0);
        EXPECT_EQ(read_counter(lock, &tt_database_lock::active_readers), 0);
    }
    world->threading_mode = THREADING_NONE;
}

TEST_F(WorldTest, ResetInFullThreadingFreesEveryContext)
{
    enter_routine("Main_Thread");
    _TOLVAR->threading_mode = THREADING_FULL;
    call_from_new_thread();
    call_from_new_thread();
    TC_Reset_System();  // the sanitizer build checks that nothing leaks
    EXPECT_EQ(_TOLVAR, nullptr);
    tt_thread_context *fresh = enter_routine("After_Reset");
    EXPECT_EQ(fresh, &_TOLVAR->primary_context);
    EXPECT_EQ(_TOLVAR->primary_context.next, nullptr);
}

TEST_F(WorldTest, ResetKeepsTheLockWhileThreadsHoldOrWaitOnIt)
{
    // A reader holds the lock; the reset waits for the exclusive side; a
    // second reader queues behind the waiting reset. When the first reader
    // leaves, the reset runs and, leaving, admits the queued reader, which
    // still holds the old record's lock after the record is gone: the lock
    // must outlive the reset until that reader has left it.
    enter_routine("Main_Thread");
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    tt_database_lock *lock = world->database_lock;
    ASSERT_NE(lock, nullptr);

    std::atomic<bool> first_holds{false};
    std::atomic<bool> second_admitted{false};
    std::atomic<bool> second_left{false};
    std::atomic<bool> release_second{false};
    std::thread first([&] {
        lock_database_shared(lock);
        first_holds = true;
        // Leave once the reset and the second reader both wait.
        eventually([&] {
            return read_counter(lock, &tt_database_lock::waiting_writers) == 1 &&
                   read_counter(lock, &tt_database_lock::waiting_readers) == 1;
        });
        unlock_database(lock);
    });
    ASSERT_TRUE(eventually([&] { return first_holds.load(); }));
    std::thread second([&] {
        eventually([&] { return read_counter(lock, &tt_database_lock::waiting_writers) == 1; });
        lock_database_shared(lock);
        second_admitted = true;
        eventually([&] { return release_second.load(); });
        unlock_database(lock);
        second_left = true;
    });

    TC_Reset_System();  // waits until the first reader leaves
    EXPECT_EQ(_TOLVAR, nullptr);
    const bool admitted = eventually([&] { return second_admitted.load(); });
    EXPECT_TRUE(admitted) << "the reader queued behind the reset is let in when the reset leaves";
    // The old lock is still whole: the reader sees itself counted in it.
    if (admitted) {
        EXPECT_EQ(read_counter(lock, &tt_database_lock::active_readers), 1);
    }
    release_second = true;
    EXPECT_TRUE(eventually([&] { return second_left.load(); }));
    first.join();
    if (second_left)
        second.join();
    else
        second.detach();
    // The next reset frees the lock now that it is idle (the sanitizer build
    // checks that nothing leaks and nothing freed is touched).
    enter_routine("After_Reset");
    TC_Reset_System();
}

} // namespace
