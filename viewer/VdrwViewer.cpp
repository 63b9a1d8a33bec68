/*
 * VdrwViewer.cpp - the COM class VdrwViewer (VdrwViewer.h) and the
 * automation object that stands for the viewer's application object.
 *
 * The viewer library answers its application object as a C++ object; a
 * COM client needs an IDispatch. Each VdrwViewer therefore keeps one small
 * dispatch object for the application object it last answered (made anew
 * when another session's object comes), so the pointer handed out without
 * a reference stays valid as long as the VdrwViewer. The application
 * object has no automation members yet: the dispatch object answers no
 * names.
 */
#include "viewer/VdrwViewer.h"

#include <atomic>

#include "platform/nevraview/application.h"

namespace viewer {

using namespace platform::com;

namespace {

std::atomic<ApplicationLookup> g_lookup{&NevraViewApplication};

class ApplicationDispatch : public IDispatch {
public:
    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        return answer_interface<IDispatch>(this, iid, out, IID_IDispatch);
    }
    HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids) override
    {
        if (!names || !ids)
            return E_POINTER;
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = -1;
        return count ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(int32_t, uint16_t, const Variant *, uint32_t, Variant *) override { return DISP_E_MEMBERNOTFOUND; }
};

HRESULT invoke_get_app(VdrwViewer *self, const Variant *, Variant *result)
{
    IDispatch *app = nullptr;
    HRESULT hr = self->GetNevraViewApp(&app);
    if (failed(hr))
        return hr;
    // A variant owns the reference it holds.
    app->AddRef();
    *result = variant_dispatch(app);
    return S_OK;
}

constexpr DispatchMember<VdrwViewer> kMembers[] = {
    {u"GetNevraViewApp", kDispidGetNevraViewApp, DISPATCH_METHOD, 0, invoke_get_app},
};

} // namespace

VdrwViewer::VdrwViewer(ApplicationLookup lookup) : lookup_(lookup), events_(static_cast<IVdrwViewer *>(this), DIID__IVdrwViewerEvents) {}

HRESULT VdrwViewer::QueryInterface(const Guid &iid, void **out)
{
    return answer_interface<IVdrwViewer, IDispatch, ISupportErrorInfo, IConnectionPointContainer>(
        this, iid, out, IID_IVdrwViewer, IID_IDispatch, IID_ISupportErrorInfo, IID_IConnectionPointContainer);
}

HRESULT VdrwViewer::GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids)
{
    return dispatch_ids_of_names(kMembers, names, count, ids);
}

HRESULT VdrwViewer::Invoke(int32_t id, uint16_t flags, const Variant *args, uint32_t argc, Variant *result)
{
    return dispatch_invoke(kMembers, this, id, flags, args, argc, result);
}

HRESULT VdrwViewer::GetNevraViewApp(IDispatch **app)
{
    if (!app)
        return E_POINTER;
    *app = nullptr;
    ViewerApplication *current = lookup_ ? lookup_() : nullptr;
    if (!current)
        return E_FAIL;
    std::lock_guard<std::mutex> guard(mutex_);
    if (current != app_ || !app_dispatch_) {
        Ref<IDispatch> made;
        HRESULT hr = Object<ApplicationDispatch>::create(IID_IDispatch, made.out());
        if (failed(hr))
            return hr;
        app_dispatch_ = std::move(made);
        app_ = current;
    }
    *app = app_dispatch_.get();
    return S_OK;
}

HRESULT VdrwViewer::InterfaceSupportsErrorInfo(const Guid &iid) { return iid == IID_IVdrwViewer ? S_OK : S_FALSE; }

HRESULT VdrwViewer::FindConnectionPoint(const Guid &iid, IConnectionPoint **point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (!(iid == DIID__IVdrwViewerEvents))
        return CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return S_OK;
}

void SetApplicationLookup(ApplicationLookup lookup) { g_lookup.store(lookup); }
ApplicationLookup CurrentApplicationLookup() { return g_lookup.load(); }

HRESULT CreateVdrwViewer(const Guid &iid, void **out)
{
    return Object<VdrwViewer>::create(iid, out, CurrentApplicationLookup());
}

} // namespace viewer
