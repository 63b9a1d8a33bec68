/*
 * thread_context.h - the viewer's record of one thread: its frame, event
 * source, command runner, message sink, graphics manager and add-in
 * registry.
 *
 * The graphics library reaches a context only through its virtual
 * operations and does not link this library, so the operation order is the
 * interface: 0 GetFrame, 1 GetEventSource, 2 GetCommandRunner,
 * 3 GetMessageSink, 5 GetGraphicsManager, 6 SetGraphicsManager,
 * 8 GetAddInRegistry (the numbers the callers use).
 *
 * The graphics manager: this library does not see the manager's class
 * (ITolvarManager lives in the graphics library, which sits above it), yet a
 * context owns the manager it is given. The graphics library therefore
 * installs, in the application object, the routine that destroys one of its
 * managers (ViewerApplication::SetManagerDeleter) before it stores its first
 * manager. The context takes that routine along with each manager it is
 * given and calls it when the manager is replaced by another pointer or
 * removed (null), and when the context ends. Storing the pointer it already
 * holds changes nothing. A manager stored while no deleter is installed is
 * kept but cannot be destroyed by the context (it is dropped undestroyed).
 *
 * A context is used on its own thread only; the application object's
 * thread-table lock guards finding it, not using it.
 *
 * Header-only, like the objects it hands out: the graphics library calls it
 * without linking this library. The members that need the application
 * object are defined in application.h, which this header includes last.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/export.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"

class ITolvarManager;        // the graphics library's manager interface
class ViewerApplication;

/* Destroys a manager of the graphics library (delete through its virtual
 * destructor). */
extern "C" {
typedef void (*ManagerDeleter)(ITolvarManager *manager);
}

class PLATFORM_EXPORT ViewerThreadContext {
public:
    /* A context for thread thread_id of app, with a fresh frame (without a
     * window), event source, command runner, message sink and add-in
     * registry, and no manager. app may be null (then no manager deleter
     * is found: see above). */
    ViewerThreadContext(ViewerApplication *app, uint32_t thread_id)
        : mApp(app), mThreadId(thread_id), mFrame(std::make_unique<ViewerFrame>()),
          mEventSource(std::make_unique<ViewerEventSource>()),
          mCommandRunner(std::make_unique<CommandRunner>()),
          mMessageSink(std::make_unique<MessageSink>()),
          mAddIns(std::make_unique<AddInRegistry>()) {}
    ViewerThreadContext(const ViewerThreadContext &) = delete;
    ViewerThreadContext &operator=(const ViewerThreadContext &) = delete;

    virtual ViewerFrame *GetFrame() { return mFrame.get(); }                      // 0
    virtual ViewerEventSource *GetEventSource() { return mEventSource.get(); }    // 1
    virtual CommandRunner *GetCommandRunner() { return mCommandRunner.get(); }    // 2
    virtual MessageSink *GetMessageSink() { return mMessageSink.get(); }          // 3
    virtual ITolvarManager *GetGraphicsManager() { return mManager; }             // 5
    /* 6: stores the thread's manager (null removes it) and owns it. */
    virtual void SetGraphicsManager(ITolvarManager *manager);
    virtual AddInRegistry *GetAddInRegistry() { return mAddIns.get(); }           // 8
    /* Releases the add-ins first (an add-in may still store null through
     * operation 6), then destroys the manager, then the rest. */
    virtual ~ViewerThreadContext() {
        mAddIns->ReleaseAll();
        DropManager();
    }

    uint32_t ThreadId() const { return mThreadId; }
    ViewerApplication *Application() const { return mApp; }

private:
    void DropManager() {
        ITolvarManager *manager = mManager;
        ManagerDeleter deleter = mManagerDeleter;
        mManager = nullptr;
        mManagerDeleter = nullptr;
        // Cleared before the deleter runs, so a manager whose destruction
        // looks up the thread's manager finds none rather than itself.
        if (manager && deleter)
            deleter(manager);
    }

    ViewerApplication *mApp;
    uint32_t mThreadId;
    std::unique_ptr<ViewerFrame> mFrame;
    std::unique_ptr<ViewerEventSource> mEventSource;
    std::unique_ptr<CommandRunner> mCommandRunner;
    std::unique_ptr<MessageSink> mMessageSink;
    std::unique_ptr<AddInRegistry> mAddIns;
    ITolvarManager *mManager = nullptr;
    ManagerDeleter mManagerDeleter = nullptr; // taken with mManager
};

#include "platform/nevraview/application.h"
