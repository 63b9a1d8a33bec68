/*
 * manager_viewer.cpp - where the manager meets the viewer library: the
 * look-ups of the calling thread's context, the manager's construction
 * (which reads the frame's wish for locking), its error handler (which
 * talks to the thread's event source and message sink), and the library's
 * add-in entry NevraInitAddIn with the add-in object it answers.
 *
 * The viewer's thread context owns the manager it is given: the library
 * installs the routine that destroys its managers in the application object
 * before it stores the first one.
 *
 * Lock order: a graphics call holds mLock and then takes the application's
 * thread-table lock through these look-ups; nothing here takes them the
 * other way round.
 */
#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "graphics/manager/EString.h"
#include "graphics/manager/NevraTolvarManager.h"
#include "graphics/manager/manager_calls.h"
#include "graphics/manager/manager_library.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/thread_context.h"
#include "platform/thread/thread.h"

namespace {

/* The viewer application object; null until NevraInitAddIn stores it. */
std::atomic<ViewerApplication *> gViewerApp{nullptr};

/* The event the error handler sends before a report of category 3. */
constexpr int32_t kErrorEventId = 213;
/* The message kind of an error text. */
constexpr int32_t kErrorMessageKind = 114;

/* Calls op on the context of thread_id under the thread-table lock. */
template <class Result, class Op>
Result *with_thread_context(uint32_t thread_id, Op op)
{
    ViewerApplication *app = gViewerApp.load();
    if (!app)
        return nullptr;
    std::lock_guard<platform::CriticalSection> guard(app->thread_table_lock);
    ViewerThreadContext *context = FindViewerThreadContext(app, thread_id);
    return context ? op(context) : nullptr;
}

extern "C" void delete_tolvar_manager(ITolvarManager *manager)
{
    delete manager;
}

} // namespace

/* ---- look-ups ---- */

ViewerApplication *CurrentViewerApplication()
{
    return gViewerApp.load();
}

namespace {
/* The context of thread_id in app's table; the caller holds the table
 * lock. */
ViewerThreadContext *context_in_table(ViewerApplication *app, uint32_t thread_id)
{
    for (int32_t i = 0; i < app->count; ++i) {
        if (app->thread_ids[i] == thread_id)
            return app->contexts[i];
    }
    return nullptr;
}
} // namespace

ViewerThreadContext *FindViewerThreadContext(ViewerApplication *app, uint32_t thread_id)
{
    if (!app)
        return nullptr;
    std::lock_guard<platform::CriticalSection> guard(app->thread_table_lock);
    return context_in_table(app, thread_id);
}

ITolvarManager *CurrentGraphicsManager(uint32_t thread_id)
{
    ViewerApplication *app = gViewerApp.load();
    if (!app)
        return nullptr;
    std::unique_lock<platform::CriticalSection> guard(app->thread_table_lock);
    ViewerThreadContext *context = context_in_table(app, thread_id);
    if (!context)
        return nullptr;
    // The search always runs under the lock; the manager is read under it
    // only while the viewer locks graphics calls.
    if (!app->lock_flag.load())
        guard.unlock();
    return context->GetGraphicsManager();
}

ViewerFrame *CurrentFrame(uint32_t thread_id)
{
    return with_thread_context<ViewerFrame>(thread_id, [](ViewerThreadContext *c) { return c->GetFrame(); });
}

ViewerEventSource *CurrentEventSource(uint32_t thread_id)
{
    return with_thread_context<ViewerEventSource>(thread_id,
                                                  [](ViewerThreadContext *c) { return c->GetEventSource(); });
}

MessageSink *CurrentMessageSink(uint32_t thread_id)
{
    return with_thread_context<MessageSink>(thread_id, [](ViewerThreadContext *c) { return c->GetMessageSink(); });
}

bool manager_thread_has_context()
{
    return FindViewerThreadContext(gViewerApp.load(), platform::current_thread_id()) != nullptr;
}

ITolvarManager *manager_for_bracket(ITolvarManager *self)
{
    // A thread's own manager implies its context: one look-up in the
    // usual case.
    if (ITolvarManager *own = CurrentGraphicsManager(platform::current_thread_id()))
        return own;
    return manager_thread_has_context() ? self : nullptr;
}

/* ---- construction ---- */

NevraTolvarManager::NevraTolvarManager()
{
    ViewerFrame *frame = CurrentFrame(platform::current_thread_id());
    const bool locking = frame ? frame->GetGraphicsLocking() : false;
    enableLocking.store(locking);
    if (ViewerApplication *app = gViewerApp.load())
        app->lock_flag.store(locking ? 1 : 0);
}

/* ---- the error handler ---- */

void NevraTolvarManager::TolvarManager_Report_Error(int category, int specific, int severity, int msgc,
                                                    const void *msgv, int stackc, const void *stackv)
{
    // A report the viewer never shows.
    if (category == 9 && specific == 411)
        return;
    const uint32_t self = platform::current_thread_id();
    if (category == 3) {
        static const int32_t event_id = kErrorEventId;
        EAppEvent event(&event_id, nullptr, int32_t{0});
        if (ViewerEventSource *source = CurrentEventSource(self))
            source->Send(&event);
    }
    const auto *lines = static_cast<const char *const *>(msgv);
    const auto *names = static_cast<const char *const *>(stackv);
    if (!lines)
        msgc = 0;
    if (!names)
        stackc = 0;
    std::string text = "Tolvar Error: ";
    const int n = std::max(msgc, stackc);
    for (int i = 0; i < n; ++i) {
        if (i < stackc) {
            text += names[i] ? names[i] : "";
            text += " - ";
        }
        if (i < msgc)
            text += lines[i] ? lines[i] : "";
        if (i < n - 1)
            text += ",\n";
    }
    if (MessageSink *sink = CurrentMessageSink(self))
        sink->AddMessage(kErrorMessageKind, EString(text));
    if (mErrorPopupEnabled.load())
        ::TC_Default_Error_Handler(category, specific, severity, msgc, lines, stackc, names);
}

/* ---- the add-in object and the library's entry ---- */

namespace {

/* The add-in objects alive; the application object is forgotten when the
 * last one ends, for the session that made them is ending with it. */
std::atomic<int> gLiveAddIns{0};

/* The object NevraInitAddIn answers: it consumes no message, wants no idle
 * time and has no commands. Its end takes the thread's manager out of the
 * thread's context (which destroys it); it never deletes the manager
 * itself. */
class ManagerAddIn final : public ViewerAddIn {
public:
    explicit ManagerAddIn(ViewerApplication *app) : mApp(app) { gLiveAddIns.fetch_add(1); }
    int OnIdle() override { return 0; }
    int PreTranslateMessage(platform::ui::Message *) override { return 0; }
    void OnCommand(uintptr_t, int32_t, intptr_t) override {}
    void OnFrameNotice(intptr_t) override {}
    ~ManagerAddIn() override
    {
        if (ViewerThreadContext *context =
                FindViewerThreadContext(gViewerApp.load(), platform::current_thread_id()))
            context->SetGraphicsManager(nullptr);
        // The application object is the session's and goes when it ends; a
        // later session stores its own.
        if (gLiveAddIns.fetch_sub(1) == 1) {
            ViewerApplication *expected = mApp;
            gViewerApp.compare_exchange_strong(expected, nullptr);
        }
    }

private:
    ViewerApplication *mApp;
};

} // namespace

extern "C" TOLVAR_EXPORT ViewerAddIn *NevraInitAddIn(ViewerApplication *app)
{
    // A library whose stream lock could not be made does not start.
    if (!manager_library_started())
        return nullptr;
    ManagerAddIn *addin = new (std::nothrow) ManagerAddIn(app);
    if (!addin)
        return nullptr;
    // The manager's construction reads the application object.
    gViewerApp.store(app);
    ViewerThreadContext *context = FindViewerThreadContext(app, platform::current_thread_id());
    // On a thread the viewer does not know there is nowhere to keep a
    // manager: none is made.
    if (!context)
        return addin;
    app->SetManagerDeleter(delete_tolvar_manager);
    context->SetGraphicsManager(new (std::nothrow) NevraTolvarManager);
    return addin;
}
