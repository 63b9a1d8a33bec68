/*
 * application.cpp - the application object's thread table.
 */
#include "platform/nevraview/application.h"

#include <memory>

#include "platform/nevraview/addin.h"
#include "platform/ui/ui.h"

// Keeps the table that pairs each viewer thread's id with its context, in two parallel arrays
// whose first count entries are in use. Attaching appends a context under the table lock.
// Detaching and the destructor release the context's add-ins first, then take the entry out under
// the lock, and delete the context last, outside it. RequestClose only posts a close message to
// the frame window, so true means the request was queued, not that the window has closed.
bool ViewerApplication::RequestClose() {
    platform::Handle window = frame_window.load();
    if (window == platform::kNullHandle)
        return false;
    return platform::ui::post_message(window, platform::ui::kMsgClose, 0, 0) ==
           platform::Status::Ok;
}

ViewerApplication::ViewerApplication() {
    for (int32_t i = 0; i < kMaxThreads; ++i) {
        thread_ids[i] = 0;
        contexts[i] = nullptr;
    }
}

ViewerApplication::~ViewerApplication() {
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

void ViewerApplication::Remove(ViewerThreadContext *context) {
    for (int32_t i = 0; i < count; ++i) {
        if (contexts[i] != context)
            continue;
        // Closes the gap in both arrays and keeps the attach order, which the destructor's
        // newest-first walk relies on: removing index 1 of 4 moves entries 2 and 3 down and clears
        // slot 3.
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

ViewerThreadContext *ViewerApplication::AttachCurrentThread() {
    uint32_t id = platform::current_thread_id();
    std::lock_guard<platform::CriticalSection> guard(thread_table_lock);
    // FindContext takes the same lock again, which works because it is re-entrant; holding it from
    // here to the append keeps count and both arrays in step for other threads.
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

void ViewerApplication::DetachCurrentThread() {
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
