/*
 * thread_context.cpp - one viewer thread's context: owns the thread's frame,
 * event source, command runner, message sink, add-in registry and graphics
 * manager.
 */
#include "platform/nevraview/thread_context.h"

#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"

ViewerThreadContext::ViewerThreadContext(ViewerApplication *app, uint32_t thread_id)
    : mApp(app), mThreadId(thread_id), mFrame(std::make_unique<ViewerFrame>()),
      mEventSource(std::make_unique<ViewerEventSource>()),
      mCommandRunner(std::make_unique<CommandRunner>()),
      mMessageSink(std::make_unique<MessageSink>()),
      mAddIns(std::make_unique<AddInRegistry>()) {}

ViewerThreadContext::~ViewerThreadContext() {
    // An add-in's release may store null through operation 6, so the
    // registry goes while everything else still stands.
    mAddIns->ReleaseAll();
    DropManager();
}

ViewerFrame *ViewerThreadContext::GetFrame() { return mFrame.get(); }
ViewerEventSource *ViewerThreadContext::GetEventSource() { return mEventSource.get(); }
CommandRunner *ViewerThreadContext::GetCommandRunner() { return mCommandRunner.get(); }
MessageSink *ViewerThreadContext::GetMessageSink() { return mMessageSink.get(); }
AddInRegistry *ViewerThreadContext::GetAddInRegistry() { return mAddIns.get(); }
ITolvarManager *ViewerThreadContext::GetGraphicsManager() { return mManager; }

void ViewerThreadContext::DropManager() {
    ITolvarManager *manager = mManager;
    ManagerDeleter deleter = mManagerDeleter;
    mManager = nullptr;
    mManagerDeleter = nullptr;
    // Cleared before the deleter runs, so a manager whose destruction looks
    // up the thread's manager finds none rather than itself.
    if (manager && deleter)
        deleter(manager);
}

void ViewerThreadContext::SetGraphicsManager(ITolvarManager *manager) {
    if (manager == mManager)
        return;
    DropManager();
    mManager = manager;
    mManagerDeleter = manager && mApp ? mApp->GetManagerDeleter() : nullptr;
}
