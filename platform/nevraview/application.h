/*
 * application.h - the viewer application object, its thread table, the
 * null-safe look-ups of a thread's context and the library's two entry
 * points.
 *
 * The application object keeps one ViewerThreadContext per viewer thread in
 * a thread table: parallel arrays of 32-bit thread ids (current_thread_id of
 * platform/thread) and context pointers with a count, guarded by a
 * re-entrant lock. It also holds a one-byte lock flag that the graphics
 * manager writes when it is made (whether calls into the graphics core are
 * locked) and reads in its look-up of a thread's manager, and the routine
 * that destroys a graphics manager (thread_context.h).
 *
 * The graphics library reads the thread table, the lock flag and the
 * deleter directly and calls contexts only through their virtual
 * operations; it does not link this library. The members it reads are
 * therefore public, and the object is header-only (except RequestClose,
 * which needs the session's window): the graphics library's tests make one
 * without this library.
 *
 * Every look-up answers null when the application object is null or the
 * thread has no context (there is then no frame, source, runner, sink,
 * manager or registry to answer).
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/export.h"
#include "platform/base/handle_table.h"
#include "platform/nevraview/thread_context.h"
#include "platform/thread/thread.h"

class ViewerApplication {
public:
    static constexpr int32_t kMaxThreads = 64;

    ViewerApplication() = default;
    ViewerApplication(const ViewerApplication &) = delete;
    ViewerApplication &operator=(const ViewerApplication &) = delete;
    /* Ends every context still in the table, newest first (see
     * DetachCurrentThread). */
    ~ViewerApplication();

    /* Makes a context for the calling thread and enters it in the table;
     * answers the context the thread already has when there is one, null
     * when the table is full. The application object owns the context. */
    ViewerThreadContext *AttachCurrentThread();
    /* Takes the calling thread's context out of the table and ends it (its
     * add-ins are released and its manager destroyed). Nothing when the
     * thread has none. */
    void DetachCurrentThread();

    /* Installs the routine that destroys graphics managers (the graphics
     * library does this before storing its first manager). */
    void SetManagerDeleter(ManagerDeleter deleter) { manager_deleter.store(deleter); }
    ManagerDeleter GetManagerDeleter() const { return manager_deleter.load(); }

    /* The context of thread_id, or null; runs under the thread-table lock. */
    ViewerThreadContext *FindContext(uint32_t thread_id) {
        std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
        for (int32_t i = 0; i < count; ++i) {
            if (thread_ids[i] == thread_id)
                return contexts[i];
        }
        return nullptr;
    }

    /* The thread table (read by the graphics library; change it only
     * through AttachCurrentThread and DetachCurrentThread). */
    uint32_t thread_ids[kMaxThreads] = {};
    ViewerThreadContext *contexts[kMaxThreads] = {};
    int32_t count = 0;
    platform::CriticalSection thread_table_lock;
    /* Written by each graphics manager when it is made: nonzero when calls
     * into the graphics core are locked. */
    std::atomic<uint8_t> lock_flag{0};
    std::atomic<ManagerDeleter> manager_deleter{nullptr};

    /* What NevraViewRun was started with (the names' bytes, as given on
     * the command line; the document is empty under automation). */
    struct Startup {
        std::string document;
        std::string second;
        bool automation = false;
        bool self_extracted = false;
        bool generic_title = false;
        int32_t show_command = 0;
    } startup;
    /* The running session's frame window, 0 outside NevraViewRun. */
    std::atomic<platform::Handle> frame_window{platform::kNullHandle};
    /* Asks the running session to close its frame window, which ends
     * NevraViewRun with exit code 0. Safe from any thread; false when no
     * session window exists. */
    PLATFORM_EXPORT bool RequestClose();

private:
    /* Takes context out of the table; the caller holds the lock. */
    void Remove(ViewerThreadContext *context);
};

inline ViewerApplication::~ViewerApplication() {
    // Newest first. The add-ins are released while their context can still
    // be found (they unsubscribe and store a null manager through it); the
    // context then leaves the table before it ends.
    for (;;) {
        ViewerThreadContext *context = nullptr;
        {
            std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
            if (count == 0)
                break;
            context = contexts[count - 1];
        }
        context->GetAddInRegistry()->ReleaseAll();
        {
            std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
            Remove(context);
        }
        delete context;
    }
}

inline void ViewerApplication::Remove(ViewerThreadContext *context) {
    for (int32_t i = 0; i < count; ++i) {
        if (contexts[i] != context)
            continue;
        for (int32_t j = i + 1; j < count; ++j) {
            thread_ids[j - 1] = thread_ids[j];
            contexts[j - 1] = contexts[j];
        }
        --count;
        thread_ids[count] = 0;
        contexts[count] = nullptr;
        return;
    }
}

inline ViewerThreadContext *ViewerApplication::AttachCurrentThread() {
    uint32_t id = platform::current_thread_id();
    std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
    if (ViewerThreadContext *existing = FindContext(id))
        return existing;
    if (count >= kMaxThreads)
        return nullptr;
    auto context = std::make_unique<ViewerThreadContext>(this, id);
    thread_ids[count] = id;
    contexts[count] = context.get();
    ++count;
    return context.release();
}

inline void ViewerApplication::DetachCurrentThread() {
    ViewerThreadContext *context = FindContext(platform::current_thread_id());
    if (!context)
        return;
    context->GetAddInRegistry()->ReleaseAll();
    {
        std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
        Remove(context);
    }
    delete context;
}

/* --- members of ViewerThreadContext that need the application object --- */

inline void ViewerThreadContext::SetGraphicsManager(ITolvarManager *manager) {
    if (manager == mManager)
        return;
    DropManager();
    mManager = manager;
    mManagerDeleter = manager && mApp ? mApp->GetManagerDeleter() : nullptr;
}

/* Null-safe look-ups for the calling thread (or a given one). Each finds
 * the context under the thread-table lock and calls the context's operation
 * before leaving it; the manager look-up holds the lock across operation 5
 * only while the lock flag is set. */
namespace nevraview {

inline ViewerThreadContext *find_context(ViewerApplication *app, uint32_t thread_id) {
    return app ? app->FindContext(thread_id) : nullptr;
}

template <class Result, class Op>
inline Result *with_context(ViewerApplication *app, uint32_t thread_id, Op op) {
    if (!app)
        return nullptr;
    std::lock_guard<platform::CriticalSection> guard(app->thread_table_lock);
    ViewerThreadContext *context = app->FindContext(thread_id);
    return context ? op(context) : nullptr;
}

inline ViewerFrame *current_frame(ViewerApplication *app,
                                  uint32_t thread_id = platform::current_thread_id()) {
    return with_context<ViewerFrame>(app, thread_id,
                                     [](ViewerThreadContext *c) { return c->GetFrame(); });
}
inline ViewerEventSource *current_event_source(ViewerApplication *app,
                                               uint32_t thread_id = platform::current_thread_id()) {
    return with_context<ViewerEventSource>(
        app, thread_id, [](ViewerThreadContext *c) { return c->GetEventSource(); });
}
inline CommandRunner *current_command_runner(ViewerApplication *app,
                                             uint32_t thread_id = platform::current_thread_id()) {
    return with_context<CommandRunner>(
        app, thread_id, [](ViewerThreadContext *c) { return c->GetCommandRunner(); });
}
inline MessageSink *current_message_sink(ViewerApplication *app,
                                         uint32_t thread_id = platform::current_thread_id()) {
    return with_context<MessageSink>(
        app, thread_id, [](ViewerThreadContext *c) { return c->GetMessageSink(); });
}
inline AddInRegistry *current_addin_registry(ViewerApplication *app,
                                             uint32_t thread_id = platform::current_thread_id()) {
    return with_context<AddInRegistry>(
        app, thread_id, [](ViewerThreadContext *c) { return c->GetAddInRegistry(); });
}
inline ITolvarManager *current_graphics_manager(ViewerApplication *app,
                                                uint32_t thread_id = platform::current_thread_id()) {
    if (!app)
        return nullptr;
    std::unique_lock<platform::CriticalSection> guard(app->thread_table_lock);
    ViewerThreadContext *context = app->FindContext(thread_id);
    if (!context)
        return nullptr;
    if (!app->lock_flag.load(std::memory_order_relaxed))
        guard.unlock();
    return context->GetGraphicsManager();
}

} // namespace nevraview

/* Entry points of the library (exported, C linkage).
 *
 * NevraViewRun runs the whole viewer on the calling thread, which becomes
 * the GUI thread, and answers the program's exit code when the viewer
 * closes. Arguments as the viewer program passes them: the document to open
 * (UTF-16, with the bytes of a name that are not UTF-8 carried as
 * platform::name_to_utf16 carries them; null under automation), the
 * automation flag, the self-extracted flag, the second string (the same,
 * may be null), the show command and the generic-title flag.
 *
 * NevraViewApplication answers the running viewer's application object, or
 * null when no viewer runs. */
extern "C" {
PLATFORM_EXPORT int32_t NevraViewRun(char16_t const *document, bool automation,
                                     bool self_extracted, char16_t const *second,
                                     int32_t show_command, bool generic_title);
PLATFORM_EXPORT ViewerApplication *NevraViewApplication();
}
