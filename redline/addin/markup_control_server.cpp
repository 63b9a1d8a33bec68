/*
 * markup_control_server.cpp - the markup control's class objects,
 * registration and the library's load and unload hooks
 * (markup_control_server.h), and the control's look-ups of the add-in's
 * panes (markup_control.h).
 */
#include "redline/addin/markup_control_server.h"

#include <iterator>

#include "platform/com/module.h"
#include "platform/com/nevra_ids.h"
#include "platform/com/registry_script.h"
#include "platform/com/self_registration.h"
#include "platform/nevrautils/ResourceHandleSetter.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/markup_control.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

using namespace platform::com;

namespace {

constexpr ServedClass kClasses[] = {
    {CLSID_NevraMarkupControl, CreateMarkupControl},
    {CLSID_NevraNonVersionSpecificMarkupControl, CreateMarkupControl},
};

/* The path of this library, found through an address of its own code
 * (an exported routine could be interposed by another server's). */
std::string library_path()
{
    static int const anchor = 0;
    return module_path_of(&anchor);
}

HRESULT update_registration(bool do_register)
{
    std::string const path = library_path();
    if (path.empty())
        return E_FAIL;
    ReplacementMap map = nevra_replacement_map();
    map.emplace_back("MODULE", path);
    if (do_register) {
        HRESULT hr = register_type_library({LIBID_NevraViewMarkup, kMarkupTypeLibraryVersion, kMarkupTypeLibraryName, path});
        if (failed(hr))
            return hr;
        return update_registry_from_script(kMarkupControlRegistryScript, map, true);
    }
    HRESULT hr = unregister_type_library(LIBID_NevraViewMarkup, kMarkupTypeLibraryVersion);
    HRESULT script = update_registry_from_script(kMarkupControlRegistryScript, map, false);
    return failed(hr) ? hr : script;
}

/* The hooks run with the library: a static object of this file. */
struct RedlineLibraryHooks {
    RedlineLibraryHooks() { redline_library_load(); }
    ~RedlineLibraryHooks() { redline_library_unload(); }
} g_library_hooks;

} // namespace

HRESULT CreateMarkupControl(const Guid &iid, void **out)
{
    return Object<NevraMarkupControl>::create(iid, out, OwnModuleHandle());
}

platform::Handle MarkupReviewPaneWindow(ViewerAddIn *addin)
{
    // The frame answers the add-in object of this library's module, which
    // is a RedlineAddIn.
    ReviewTreeTab *tab = addin ? static_cast<RedlineAddIn *>(addin)->GetReviewTreeTab() : nullptr;
    return tab ? tab->PaneWindow() : platform::kNullHandle;
}

platform::Handle MarkupStampPaneWindow(ViewerAddIn *addin)
{
    StampTab *tab = addin ? static_cast<RedlineAddIn *>(addin)->GetStampTab() : nullptr;
    return tab ? tab->PaneWindow() : platform::kNullHandle;
}

void redline_library_load()
{
    this_module();
    // The resource library stays loaded until the unload hook.
    RedlineResources();
}

void redline_library_unload()
{
    platform::ModuleHandle const resources = RedlineResources();
    if (resources != platform::kNullModule)
        ResourceHandleSetter::FreeResourceDLL(resources);
    this_module().end();
}

extern "C" {

HRESULT DllCanUnloadNow() { return can_unload_now(); }

HRESULT DllGetClassObject(const Guid *clsid, const Guid *iid, void **out)
{
    if (!clsid || !iid || !out)
        return E_POINTER;
    return serve_class_object(kClasses, std::size(kClasses), *clsid, *iid, out);
}

HRESULT DllRegisterServer() { return update_registration(true); }

HRESULT DllUnregisterServer() { return update_registration(false); }

} // extern "C"
