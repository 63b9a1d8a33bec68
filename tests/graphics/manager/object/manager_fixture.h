/*
 * What the manager object's tests share: one viewer application object for
 * the whole test program (the library keeps the one it was given), a
 * fixture that gives the test's thread a viewer context and a manager
 * through NevraInitAddIn, and a helper thread with a context of its own.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "graphics/manager/NevraTolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/thread_context.h"
#include "tolvar.h"

extern "C" ViewerAddIn *NevraInitAddIn(ViewerApplication *app);

namespace manager_test {

/* The application object of the test program: made once, kept until exit,
 * because the graphics library keeps the pointer it was given. */
inline ViewerApplication &application()
{
    static ViewerApplication *app = new ViewerApplication;
    return *app;
}

/* The calling thread with a viewer context, its frame's locking wish, and
 * (unless start_addin is false) the manager NevraInitAddIn stored there;
 * undone in reverse at the end. */
class ThreadSession {
public:
    explicit ThreadSession(bool locking = false, bool start_addin = true)
    {
        context = application().AttachCurrentThread();
        if (context) {
            context->GetFrame()->SetGraphicsLocking(locking);
            if (start_addin)
                addin = NevraInitAddIn(&application());
        }
    }
    ~ThreadSession()
    {
        if (addin)
            addin->Release();
        application().DetachCurrentThread();
    }
    ThreadSession(const ThreadSession &) = delete;
    ThreadSession &operator=(const ThreadSession &) = delete;

    NevraTolvarManager *manager() const
    {
        return context ? static_cast<NevraTolvarManager *>(context->GetGraphicsManager()) : nullptr;
    }
    MessageSink *sink() const { return context->GetMessageSink(); }

    ViewerThreadContext *context = nullptr;
    ViewerAddIn *addin = nullptr;
};

/* A fixture with a session on the test's thread; the core starts afresh
 * for every test. */
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::TC_Reset_System();
        session = std::make_unique<ThreadSession>(locking());
        ASSERT_NE(session->manager(), nullptr);
        manager = session->manager();
    }
    void TearDown() override
    {
        session.reset();
        NevraTolvarManager::enableLocking.store(false);
        ::TC_Reset_System();
    }
    virtual bool locking() const { return false; }

    std::unique_ptr<ThreadSession> session;
    NevraTolvarManager *manager = nullptr;
};

/* Waits at most `limit` for a future; true when it became ready. */
template <class T>
bool ready_within(std::future<T> &future, std::chrono::milliseconds limit)
{
    return future.wait_for(limit) == std::future_status::ready;
}

/* Whether another thread can take the manager's call lock right now. */
inline bool call_lock_free_elsewhere()
{
    return std::async(std::launch::async, [] {
               if (!NevraTolvarManager::mLock.try_lock())
                   return false;
               NevraTolvarManager::mLock.unlock();
               return true;
           })
        .get();
}

} // namespace manager_test
