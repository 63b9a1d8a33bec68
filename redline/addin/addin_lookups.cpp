/*
 * addin_lookups.cpp - the add-in's look-ups in the viewer.
 */
#include "redline/addin/addin_lookups.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/operators.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/review_model.h"

namespace {

// Null until SetViewerApp runs. The pointer is only kept here, not owned: nothing in these
// functions deletes the object.
std::atomic<ViewerApplication *> g_viewer_app{nullptr};

} // namespace

ViewerApplication *ViewerApp() { return g_viewer_app.load(); }

void SetViewerApp(ViewerApplication *app) { g_viewer_app.store(app); }

ViewerFrame *CurrentFrame() { return nevraview::current_frame(ViewerApp()); }

ViewerEventSource *CurrentEventSource() { return nevraview::current_event_source(ViewerApp()); }

CommandRunner *CurrentCommandRunner() { return nevraview::current_command_runner(ViewerApp()); }

MessageSink *CurrentMessageSink() { return nevraview::current_message_sink(ViewerApp()); }

ITolvarManager *CurrentGraphicsManager() { return nevraview::current_graphics_manager(ViewerApp()); }

TolvarView *CurrentView()
{
    ViewerFrame *frame = CurrentFrame();
    return frame ? frame->GetCurrentView() : nullptr;
}

EDocument *ActiveDocument()
{
    EApplication *application = EApplication::GetApplication();
    return application ? application->GetActiveDocument() : nullptr;
}

EDocument *DocumentOfView(TolvarView *view)
{
    EApplication *application = EApplication::GetApplication();
    if (!application || !view)
        return nullptr;
    return application->FindDocumentOfView(view);
}

int32_t CurrentOperatorId(EDocument *document)
{
    // Each step passes null on, so 0 means no document, no operator manager or no current operator
    // alike.
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    return current ? current->GetOperatorID() : 0;
}

void *OwnModuleHandle()
{
    // The lambda runs on the first call only and its answer is kept, a null one included: a failed
    // search is not repeated.
    static void *const handle = [] {
        // The path of the file this code was loaded from, then the handle
        // the loader keeps for it (without loading it a second time).
        Dl_info info;
        // The function's own address serves as an address that is sure to lie inside this library;
        // dladdr returns 0 when it cannot place it.
        if (dladdr(reinterpret_cast<void *>(&OwnModuleHandle), &info) == 0 || !info.dli_fname)
            return static_cast<void *>(nullptr);
        void *own = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (own)
            dlclose(own); // balances the look-up; the viewer's load keeps it
        return own;
    }();
    return handle;
}

RedlineAddIn *CurrentAddin()
{
    void *module = OwnModuleHandle();
    AddInRegistry *registry = nevraview::current_addin_registry(ViewerApp());
    if (!module || !registry)
        return nullptr;
    // The cast is unchecked. It holds as long as what the registry keeps under this library's
    // handle is a RedlineAddIn.
    return static_cast<RedlineAddIn *>(registry->GetAddIn(module));
}

bool IsConfigExploded(TolvarView *view)
{
    NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr;
    if (!animations)
        return false;
    // A view is certain here, since animations could only have come from one.
    NevraConfigAnimationMgr *config = animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    return config && config->IsExploded();
}

bool IsExplodeAnimationOn(TolvarView *view)
{
    NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr;
    if (!animations)
        return false;
    NevraConfigAnimationMgr *config = animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    NevraAnimation *explode = config ? config->GetExplodeAnimation() : nullptr;
    // Asks the explode animation itself, where IsConfigExploded asks the configuration's manager;
    // the two are separate sources.
    return explode && explode->IsExploded();
}

EString ResourceString(uint32_t id)
{
    EString text;
    // The result of the load is not passed on, so a caller sees a missing string only by its text.
    text.LoadString16(id, RedlineResources());
    return text;
}

EString PrependText(char const *text, EString const &string)
{
    // A null text counts as empty, which makes the result equal to string.
    EString result(text ? text : "");
    result += string;
    return result;
}

bool StringEquals(EString const &string, char const *text)
{
    char const *own = string.GetAsUTF8();
    // Null on either side compares as empty, so a null text equals an empty string. The comparison
    // is by bytes and case matters.
    return std::strcmp(own ? own : "", text ? text : "") == 0;
}
