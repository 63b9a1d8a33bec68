/*
 * frame_messages.cpp - the frame window's answers to the messages of
 * add-ins and their automation controls (frame_messages.h).
 */
#include "platform/nevraview/frame_messages.h"

#include <dlfcn.h>

#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/frame.h"
#include "platform/ui/controls/controls.h"

namespace nevraview {

namespace {

/* The handle the markup add-in's library was loaded under, null when it is
 * not loaded. Looked up at each question: the library may come and go with
 * the sessions of a process. */
void *markup_addin_module() {
    void *module = dlopen(kMarkupAddInLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (module)
        dlclose(module); // balances the look-up; the viewer's load keeps it
    return module;
}

/* The add-in that takes the frame's command number: the one whose module
 * asked for the number, else the one that registered that command id, else,
 * for a command of an accelerator table, the add-in whose table sent it
 * (its accelerators name its own command ids). */
ViewerAddIn *addin_of_command(ViewerThreadContext *context, int32_t number, bool from_accelerator) {
    ViewerFrame *frame = context->GetFrame();
    AddInRegistry *registry = context->GetAddInRegistry();
    if (void *module = frame->ModuleOfCommandNumber(number)) {
        if (ViewerAddIn *addin = registry->GetAddIn(module))
            return addin;
    }
    using Call = ViewerFrame::Call;
    for (ViewerFrame::Registration const &r : frame->Registrations()) {
        bool const single = (r.call == Call::AddCommand || r.call == Call::RegisterCommandId) && r.id == number;
        bool const range = r.call == Call::RegisterCommandRange && r.id <= number && number <= r.last;
        if (r.addin && (single || range))
            return r.addin;
    }
    return from_accelerator ? registry->TranslatingAddIn() : nullptr;
}

} // namespace

ViewerAddIn *markup_addin(ViewerThreadContext *context) {
    void *module = markup_addin_module();
    AddInRegistry *registry = context ? context->GetAddInRegistry() : nullptr;
    return module && registry ? registry->GetAddIn(module) : nullptr;
}

bool answer_addin_message(ViewerApplication *app, uint32_t message, uintptr_t wparam, intptr_t lparam,
                          intptr_t *answer) {
    if (message != kMsgAddInCommandNumber && message != kMsgAddInReady && message != kMsgFindAddIn &&
        message != platform::ui::kMsgCommand)
        return false;
    ViewerThreadContext *context = find_context(app, platform::current_thread_id());
    if (!context)
        return false;
    intptr_t result = 0;
    switch (message) {
    case kMsgAddInCommandNumber:
        if (auto *query = reinterpret_cast<AddInCommandQuery *>(lparam)) {
            query->command = context->GetFrame()->AddInCommandNumber(query->module, query->command);
            result = 1;
        }
        break;
    case kMsgAddInReady:
        if (auto *ready = reinterpret_cast<int32_t *>(lparam)) {
            void *module = markup_addin_module();
            EApplication *documents = EApplication::GetApplication();
            bool const can = module && context->GetAddInRegistry()->GetAddIn(module) && documents &&
                             documents->GetActiveDocument();
            *ready = can ? 1 : 0;
            result = 1;
        }
        break;
    case kMsgFindAddIn:
        if (auto *query = reinterpret_cast<AddInQuery *>(lparam)) {
            query->addin = query->module ? context->GetAddInRegistry()->GetAddIn(query->module) : nullptr;
            result = 1;
        }
        break;
    default: {
        // Menus, accelerators and controls of add-ins send commands; a
        // child control's notification (another code) is not one.
        if (platform::ui::command_code(wparam) > platform::ui::kCommandFromAccelerator)
            return false;
        auto const number = static_cast<int32_t>(platform::ui::command_id(wparam));
        if (number == 0)
            return false;
        // A button of a toolbar the frame made for an add-in runs that
        // add-in's command; a toolbar's command carries no parameter.
        ViewerFrame const *frame = context->GetFrame();
        bool from_toolbar = frame->IsCommandBar(lparam);
        ViewerAddIn *addin = nullptr;
        for (ViewerFrame::Toolbar const &t : frame->Toolbars()) {
            if (lparam != 0 && static_cast<intptr_t>(t.window) == lparam) {
                addin = t.addin;
                from_toolbar = true;
            }
        }
        bool const from_accelerator = platform::ui::command_code(wparam) == platform::ui::kCommandFromAccelerator;
        if (!addin)
            addin = addin_of_command(context, number, from_accelerator);
        if (!addin)
            return false;
        addin->OnCommand(wparam, number, from_toolbar ? 0 : lparam);
        result = 1;
        break;
    }
    }
    if (answer)
        *answer = result;
    return true;
}

} // namespace nevraview
