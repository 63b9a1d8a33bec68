/*
 * viewer_session.h - the viewer session a fuzz target of the viewer's or
 * the markup add-in's readers runs its inputs in: an application object,
 * the fuzzing thread's context and the graphics library started on it.
 */
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace fuzz_support {

struct ViewerSession {
    ViewerApplication *app = nullptr;
    ViewerThreadContext *context = nullptr;
    ViewerAddIn *graphics = nullptr;
};

/* Makes the application object, attaches the calling thread and starts
 * the graphics library on it through its NevraInitAddIn, found by name
 * (the markup add-in's entry has the same name, and a static link must not
 * take that one: the target exports its symbols). False when a part did
 * not start; the session is then of no use. Kept for the whole run. */
inline bool start_viewer_session(ViewerSession &session)
{
    session.app = new ViewerApplication;
    session.context = session.app->AttachCurrentThread();
    auto start_graphics = reinterpret_cast<NevraInitAddInFunction>(dlsym(RTLD_DEFAULT, "NevraInitAddIn"));
    session.graphics = start_graphics ? start_graphics(session.app) : nullptr;
    return session.context != nullptr && session.graphics != nullptr && TolvarUtils::Manager() != nullptr;
}

/* Reports on stderr what a check of target found wrong, with the first
 * 256 bytes of the input that made it, and aborts. */
[[noreturn]] inline void fail_with_input(char const *target, char const *what, uint8_t const *data, size_t size)
{
    std::fprintf(stderr, "%s: %s; input of %zu bytes:", target, what, size);
    for (size_t i = 0; i < size && i < 256; ++i)
        std::fprintf(stderr, " %02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

/* Opens the sample document and makes its view the frame's current one, as
 * the viewer session does before a document's files are read; null when it
 * did not open with an active sheet. */
inline EDocument *open_sample(EApplication *documents, ViewerThreadContext *context, char const *sample)
{
    EDocument *document = documents->OpenDocument(sample, "null", 0);
    if (document == nullptr || document->GetView()->GetActiveSheetKey() == -1)
        return nullptr;
    context->GetFrame()->SetCurrentView(document->GetView());
    return document;
}

} // namespace fuzz_support
