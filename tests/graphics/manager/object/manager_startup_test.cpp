/*
 * Start-up through the viewer library: NevraInitAddIn stores a manager in
 * the thread's context, releasing the add-in object takes it out again, a
 * second manager on another thread decides locking for all, and a thread
 * the viewer does not know gets no manager and no effect.
 */
#include <future>
#include <thread>

#include "manager_fixture.h"

namespace {

using manager_test::application;
using manager_test::ThreadSession;

class ManagerStartup : public ::testing::Test {
protected:
    void SetUp() override { ::TC_Reset_System(); }
    void TearDown() override
    {
        NevraTolvarManager::enableLocking.store(false);
        ::TC_Reset_System();
    }
};

TEST_F(ManagerStartup, InitAddInStoresAManagerAndReleaseTakesItOut)
{
    ViewerThreadContext *context = application().AttachCurrentThread();
    ASSERT_NE(context, nullptr);
    ViewerAddIn *addin = NevraInitAddIn(&application());
    ASSERT_NE(addin, nullptr);
    ITolvarManager *manager = context->GetGraphicsManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(dynamic_cast<NevraTolvarManager *>(manager), nullptr);
    // The add-in object's own operations consume nothing.
    EXPECT_EQ(addin->OnIdle(), 0);
    EXPECT_EQ(addin->PreTranslateMessage(nullptr), 0);
    addin->Release();
    // The context dropped (and destroyed) the manager.
    EXPECT_EQ(context->GetGraphicsManager(), nullptr);
    application().DetachCurrentThread();
}

TEST_F(ManagerStartup, SecondManagerOnAnotherThreadDecidesLockingForAll)
{
    ThreadSession gui(false);
    ASSERT_NE(gui.manager(), nullptr);
    EXPECT_FALSE(NevraTolvarManager::enableLocking.load());
    EXPECT_EQ(application().lock_flag.load(), 0);

    std::promise<void> made, done;
    auto worker = std::async(std::launch::async, [&] {
        ThreadSession second(true);
        const bool separate = second.manager() != nullptr && second.manager() != gui.manager();
        made.set_value();
        done.get_future().wait();
        return separate;
    });
    made.get_future().wait();
    EXPECT_TRUE(NevraTolvarManager::enableLocking.load());
    EXPECT_EQ(application().lock_flag.load(), 1);
    // The GUI thread's own manager now locks as well.
    gui.manager()->Lock();
    EXPECT_FALSE(std::async(std::launch::async, [] {
                     const bool free = NevraTolvarManager::mLock.try_lock();
                     if (free)
                         NevraTolvarManager::mLock.unlock();
                     return free;
                 }).get());
    gui.manager()->UnLock();
    done.set_value();
    EXPECT_TRUE(worker.get());
}

TEST_F(ManagerStartup, ThreadWithoutContextGetsNoManager)
{
    ThreadSession gui(false);
    NevraTolvarManager *manager = gui.manager();
    ASSERT_NE(manager, nullptr);
    NevraTolvarManager::enableLocking.store(true);
    auto result = std::async(std::launch::async, [manager] {
        // Look-ups answer null; NevraInitAddIn answers an add-in object and
        // makes no manager (which would also have switched locking off).
        bool ok = CurrentGraphicsManager(platform::current_thread_id()) == nullptr;
        ViewerAddIn *addin = NevraInitAddIn(&application());
        ok = ok && addin != nullptr && NevraTolvarManager::enableLocking.load();
        if (addin)
            addin->Release();
        // Operations do nothing and answer their fallbacks.
        ok = ok && manager->TC_KCreate_Segment("/from nowhere") == -1;
        ok = ok && manager->TC_KOpen_Segment("/from nowhere") == -1;
        int32_t count = 99;
        manager->TC_Show_Open_Segment_Count(&count);
        ok = ok && count == 99;
        EString text("kept");
        manager->TC_Show_System_Options(text);
        ok = ok && std::string(text.GetAsUTF8()) == "kept";
        manager->TC_Begin_Segment_Search("/...");
        manager->TC_End_Segment_Search();
        return ok;
    });
    EXPECT_TRUE(result.get());
    NevraTolvarManager::enableLocking.store(false);
    // Nothing was made by the thread without a context.
    ::TC_Begin_Segment_Search("/from nowhere");
    int32_t found = -1;
    ::TC_Show_Segment_Count(&found);
    ::TC_End_Segment_Search();
    EXPECT_EQ(found, 0);
}

TEST_F(ManagerStartup, LookupsAnswerTheThreadsObjects)
{
    ThreadSession gui(false);
    const uint32_t self = platform::current_thread_id();
    EXPECT_EQ(FindViewerThreadContext(&application(), self), gui.context);
    EXPECT_EQ(CurrentGraphicsManager(self), gui.manager());
    EXPECT_EQ(CurrentFrame(self), gui.context->GetFrame());
    EXPECT_EQ(CurrentEventSource(self), gui.context->GetEventSource());
    EXPECT_EQ(CurrentMessageSink(self), gui.context->GetMessageSink());
    EXPECT_EQ(FindViewerThreadContext(nullptr, self), nullptr);
    EXPECT_EQ(FindViewerThreadContext(&application(), self + 1), nullptr);
}

} // namespace
