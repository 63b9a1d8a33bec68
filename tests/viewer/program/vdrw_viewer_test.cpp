// The class VdrwViewer: its interfaces, GetNevraViewApp with and without
// an application object (directly and through IDispatch), error
// information for IVdrwViewer only, the events connection point, and every
// object freed at the end.
#include <gtest/gtest.h>

#include "platform/nevraview/application.h"
#include "viewer/VdrwViewer.h"

using namespace viewer;
using namespace platform::com;

namespace {

// The viewers are created with the function current_app rather than with an object, so a test can
// change or clear the application under a living viewer by setting this pointer.
ViewerApplication *g_current = nullptr;
ViewerApplication *current_app() { return g_current; }

TEST(VdrwViewer, GetNevraViewAppAnswersTheApplicationObjectWithoutAReference)
{
    // Counted before the first object is made and compared after the inner block has closed, when
    // the Refs and variants declared in it are gone.
    uint32_t live = live_objects();
    {
        Ref<IVdrwViewer> viewer;
        ASSERT_EQ(Object<VdrwViewer>::create(IID_IVdrwViewer, viewer.out(), current_app), S_OK);
        g_current = nullptr;
        // A non-null start value, never dereferenced: only then does the null check below prove
        // that the failing call itself clears the out pointer.
        IDispatch *app = reinterpret_cast<IDispatch *>(&live);
        EXPECT_EQ(viewer->GetNevraViewApp(&app), E_FAIL);
        EXPECT_EQ(app, nullptr);
        EXPECT_EQ(viewer->GetNevraViewApp(nullptr), E_POINTER);

        // Declared after viewer, so it is destroyed first; g_current goes back to null before this
        // block ends and so never points at a dead session.
        ViewerApplication session;
        g_current = &session;
        ASSERT_EQ(viewer->GetNevraViewApp(&app), S_OK);
        ASSERT_NE(app, nullptr);
        IDispatch *again = nullptr;
        ASSERT_EQ(viewer->GetNevraViewApp(&again), S_OK);
        EXPECT_EQ(again, app) << "one object per application object";
        // AddRef returns the new count: one reference held elsewhere plus this one makes 2. Had
        // the two calls above each added one, it would be 4. The Release restores the count.
        EXPECT_EQ(app->AddRef(), 2u) << "handed out without an added reference";
        app->Release();

        // Through automation: the variant holds a reference of its own.
        const char16_t *name = u"getnevraviewapp";
        int32_t id = 0;
        // The name is passed in lower case, so the lookup has to ignore case to find the method.
        ASSERT_EQ(viewer->GetIDsOfNames(&name, 1, &id), S_OK);
        EXPECT_EQ(id, kDispidGetNevraViewApp);
        {
            VariantHolder result;
            ASSERT_EQ(viewer->Invoke(id, DISPATCH_METHOD, nullptr, 0, &result.v), S_OK);
            EXPECT_EQ(result.v.vt, VT_DISPATCH);
            EXPECT_EQ(result.v.pdispVal, app);
            // One reference from before, one held by the variant and this one make 3.
            EXPECT_EQ(app->AddRef(), 3u);
            app->Release();
        }
        g_current = nullptr;
        VariantHolder none;
        EXPECT_EQ(viewer->Invoke(id, DISPATCH_METHOD, nullptr, 0, &none.v), E_FAIL);
        EXPECT_EQ(none.v.vt, VT_EMPTY);
    }
    EXPECT_EQ(live_objects(), live) << "the viewer and its application object are freed";
}

TEST(VdrwViewer, AnswersItsInterfacesErrorInfoAndEvents)
{
    uint32_t live = live_objects();
    {
        Ref<IUnknown> unknown;
        ASSERT_EQ(Object<VdrwViewer>::create(IID_IUnknown, unknown.out(), current_app), S_OK);
        const Guid answered[] = {IID_IVdrwViewer, IID_IDispatch, IID_ISupportErrorInfo, IID_IConnectionPointContainer};
        for (const Guid &iid : answered) {
            Ref<IUnknown> p;
            EXPECT_EQ(unknown->QueryInterface(iid, p.out()), S_OK) << guid_text(iid);
        }
        Ref<IUnknown> none;
        EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, none.out()), E_NOINTERFACE);

        Ref<ISupportErrorInfo> info;
        ASSERT_EQ(unknown->QueryInterface(IID_ISupportErrorInfo, info.out()), S_OK);
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IVdrwViewer), S_OK);
        // S_FALSE is itself a success code, so the exact value is compared.
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

        Ref<IConnectionPointContainer> container;
        ASSERT_EQ(unknown->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
        Ref<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.out_typed()), CONNECT_E_NOCONNECTION);
        ASSERT_EQ(container->FindConnectionPoint(DIID__IVdrwViewerEvents, point.out_typed()), S_OK);
        Guid iid;
        point->GetConnectionInterface(&iid);
        EXPECT_EQ(iid, DIID__IVdrwViewerEvents);
        // A dispatch sink connects; the viewer keeps it until Unadvise.
        Ref<IDispatch> sink;
        // A second viewer serves as the sink merely because it answers IDispatch; the test fires
        // no event at it.
        ASSERT_EQ(Object<VdrwViewer>::create(IID_IDispatch, sink.out(), current_app), S_OK);
        uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        // Left connected on purpose: the count after the block matches only if freeing the viewer
        // also drops its reference to the sink.
        ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK) << "released with the viewer";
    }
    EXPECT_EQ(live_objects(), live);
}

} // namespace
