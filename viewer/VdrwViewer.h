/*
 * VdrwViewer.h - the viewer program's COM class VdrwViewer with its dual
 * interface IVdrwViewer, through which clients in the process reach the
 * running viewer's application object.
 *
 * VdrwViewer answers for IVdrwViewer, IDispatch, ISupportErrorInfo (error
 * information for IVdrwViewer only) and IConnectionPointContainer with one
 * connection point, for the event interface _IVdrwViewerEvents (a dispatch
 * interface without methods). The class is served as a local server from
 * the program's own class table while the viewer runs.
 */
#pragma once

#include <mutex>

#include "platform/com/automation.h"
#include "platform/com/connection_point.h"
#include "platform/com/nevra_ids.h"

class ViewerApplication;

namespace viewer {

using platform::com::Guid;
using platform::com::HRESULT;
using platform::com::IDispatch;

constexpr Guid IID_IVdrwViewer = platform::com::guid_of("5A4698C9-DE8F-4F60-AD1B-AF392131FE72");
constexpr Guid DIID__IVdrwViewerEvents = platform::com::guid_of("E9FC555F-5CAA-4578-A056-B41EF8A36AF1");
constexpr Guid APPID_NevraViewer = platform::com::guid_of("DFCF4731-8FD6-4DA3-8EB3-99946FF0373B");

/* Dispatch id of GetNevraViewApp. */
constexpr int32_t kDispidGetNevraViewApp = 1;

class IVdrwViewer : public IDispatch {
public:
    /* The running viewer's application object in *app, without an added
     * reference (it stays valid while this VdrwViewer lives and the viewer
     * runs; a caller that keeps it adds its own); E_FAIL with null when the
     * viewer has no application object; E_POINTER for a null app. */
    virtual HRESULT GetNevraViewApp(IDispatch **app) = 0;
};

/* The routine that answers the running viewer's application object (the
 * viewer library's NevraViewApplication); null when none runs. */
using ApplicationLookup = ViewerApplication *(*)();

class VdrwViewer : public IVdrwViewer,
                   public platform::com::ISupportErrorInfo,
                   public platform::com::IConnectionPointContainer {
public:
    explicit VdrwViewer(ApplicationLookup lookup);

    HRESULT QueryInterface(const Guid &iid, void **out) override;
    HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids) override;
    HRESULT Invoke(int32_t id, uint16_t flags, const platform::com::Variant *args, uint32_t argc,
                   platform::com::Variant *result) override;
    HRESULT GetNevraViewApp(IDispatch **app) override;
    HRESULT InterfaceSupportsErrorInfo(const Guid &iid) override;
    HRESULT FindConnectionPoint(const Guid &iid, platform::com::IConnectionPoint **point) override;

    /* The connection point of _IVdrwViewerEvents. */
    platform::com::ConnectionPoint &Events() { return events_; }

private:
    ApplicationLookup lookup_;
    platform::com::ConnectionPoint events_;
    std::mutex mutex_;
    ViewerApplication *app_ = nullptr;
    platform::com::Ref<IDispatch> app_dispatch_;
};

/* The lookup the class factory gives new VdrwViewer objects: the viewer
 * library's NevraViewApplication unless a test set another. */
void SetApplicationLookup(ApplicationLookup lookup);
ApplicationLookup CurrentApplicationLookup();

/* Makes a VdrwViewer (the class factory's routine). */
HRESULT CreateVdrwViewer(const Guid &iid, void **out);

} // namespace viewer
