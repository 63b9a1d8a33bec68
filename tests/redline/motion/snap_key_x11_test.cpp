/*
 * The key s during a component drag, typed on a real keyboard: a private
 * X server (Xvfb) shows the generated motion assembly in the viewer's own
 * view window (the document session of the viewer library), the add-in
 * runs its Move Component tool on it, and the X server's test extension
 * (XTest) moves the pointer, presses the button and types the key, so
 * that every event travels the path of the shipped program: the X server,
 * the window layer's Xlib back end, the view window's procedure and the
 * operator's event dispatcher. The S key arrives as its key code (83,
 * while 115 is F4): the drag handlers must take the character it types.
 */
// GoogleTest and the X test extension before the fixture, which takes
// Xlib's Status macro away.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/platform/xvfb_fixture.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/modelview/HDB.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/component_commands.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_session.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/native.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/document_data.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/motion/component_drag_handlers.h"
#include "redline/motion/drag_styles.h"
#include "redline/motion/move_component_operator.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using part = sample_document::part_box;
using layout = sample_document::motion_layout;
namespace ui = platform::ui;

/* The window's centre line (see motion_fixture.h): half a millimetre
 * outside the rim of the boxes' holes, on their top faces. */
constexpr float kPickX = part::hole_x + part::hole_diameter / 2 + 0.0005f;

EGeoPoint HoleRim(float y) { return EGeoPoint(kPickX, part::hole_y + y, part::z1); }

/* Counts the snapped previews (event 182). */
class Previews : public ViewerListener {
public:
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *) override { ++count; }
    int count = 0;
};

class SnapKeyX11Test : public xvfbtest::XvfbSuite {
protected:
    static void SetUpTestSuite()
    {
        XvfbSuite::SetUpTestSuite();
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        unsetenv("NEVRAVIEWER_HEADLESS");
        folder_ = std::make_unique<ProcessFolder>("snap_key_x11");
        char cwd[4096];
        if (folder_->entered() && getcwd(cwd, sizeof cwd))
            setenv("TOLVAR_CONFIG_DIR", cwd, 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("TOLVAR_CONFIG_DIR");
        folder_.reset();
        XvfbSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        if (!server_ready())
            GTEST_SKIP() << why_not();
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(probe_, &event_base, &error_base, &major, &minor))
            GTEST_SKIP() << "the X server has no test extension";
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write_motion_assembly("motion.tsf"));

        context = app.AttachCurrentThread();
        ASSERT_NE(context, nullptr);
        ui::WindowClass cls;
        cls.name = "SnapKeyFrame";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "SnapKeyFrame";
        params.style = ui::kStyleOverlappedWindow | ui::kStyleVisible;
        params.width = 640;
        params.height = 480;
        frame = ui::create_window(params);
        ASSERT_NE(frame, platform::kNullHandle);
        context->GetFrame()->SetWindow(frame);

        // The graphics library and the add-in start as the viewer starts
        // them, through their own NevraInitAddIn.
        for (char const *name : {"libTolvarManager.so", "libNevraReviewer.so"}) {
            void *library = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
            ASSERT_NE(library, nullptr) << name;
            auto init = reinterpret_cast<NevraInitAddInFunction>(dlsym(library, "NevraInitAddIn"));
            ASSERT_NE(init, nullptr) << name;
            ViewerAddIn *started = init(&app);
            ASSERT_NE(started, nullptr) << name;
            context->GetAddInRegistry()->Add(library, started);
            libraries.push_back(library);
        }
        addin = CurrentAddin();
        ASSERT_NE(addin, nullptr);

        session = std::make_unique<nevraview::DocumentSession>(context, frame);
        ASSERT_EQ(session->Run("motion.tsf", false), 0);
        document = session->Application()->GetActiveDocument();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        context->GetFrame()->SetCurrentView(view);
        ASSERT_TRUE(pump_until([&] { return Viewable(); })) << "the frame never showed";
        view->SetCamera(HPoint(kPickX, 0, 1), HPoint(kPickX, 0, 0), HPoint(0, 1, 0), 0.4f, 0.4f, "orthographic");
        view->Update();
        scene = document->Scene();
        ASSERT_NE(scene, nullptr);
        context->GetEventSource()->Subscribe(&nevraview::kEventSnapPreview, &previews);
    }

    void TearDown() override
    {
        if (context) {
            context->GetEventSource()->Unsubscribe(&nevraview::kEventSnapPreview, &previews);
            context->GetFrame()->SetCurrentView(nullptr);
        }
        session.reset();
        if (context)
            app.DetachCurrentThread();
        if (frame != platform::kNullHandle)
            ui::destroy_window(frame);
        for (void *library : libraries)
            dlclose(library);
        drain_messages();
    }

    bool Viewable()
    {
        XWindowAttributes a{};
        Window const xid = ui::native_window(frame);
        return xid && XGetWindowAttributes(probe_, xid, &a) && a.map_state == IsViewable;
    }

    /* Moves the X pointer over the pixel of a world point of the view,
     * which fills the frame's client area. */
    void PointAt(EGeoPoint const &world)
    {
        EGeoPoint const pixel = scene->GetCoordConv().WorldToPixel(world);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(probe_, ui::native_window(frame), DefaultRootWindow(probe_),
                              static_cast<int>(std::lround(pixel.x)), static_cast<int>(std::lround(pixel.y)), &x, &y,
                              &child);
        XTestFakeMotionEvent(probe_, -1, x, y, CurrentTime);
        Settle();
    }
    void Button(bool down)
    {
        XTestFakeButtonEvent(probe_, 1, down ? True : False, CurrentTime);
        Settle();
    }
    void Key(KeySym sym, bool shift = false)
    {
        KeyCode const code = XKeysymToKeycode(probe_, sym);
        KeyCode const shift_code = XKeysymToKeycode(probe_, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(probe_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(probe_, code, True, CurrentTime);
        XTestFakeKeyEvent(probe_, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(probe_, shift_code, False, CurrentTime);
        Settle();
    }
    /* Lets the server deliver what was sent and the window layer hand it
     * to the window procedures. */
    void Settle()
    {
        XSync(probe_, False);
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (std::chrono::steady_clock::now() < until) {
            ui::wait_message(10);
            drain_messages();
        }
    }

    ComponentDragHandlers *Drags()
    {
        RedlineDocumentData *data = CurrentDocumentData(addin);
        auto *mover = data ? dynamic_cast<MoveComponentHandlers *>(data->MoveComponent()) : nullptr;
        return mover ? mover->Drags() : nullptr;
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    ViewerApplication app;
    ViewerThreadContext *context = nullptr;
    platform::Handle frame = platform::kNullHandle;
    std::vector<void *> libraries;
    RedlineAddIn *addin = nullptr;
    std::unique_ptr<nevraview::DocumentSession> session;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    EScnScene *scene = nullptr;
    Previews previews;
};

TEST_F(SnapKeyX11Test, TypingSStepsThroughTheSnapCandidatesOfADragAndShiftSDoesNot)
{
    XSetInputFocus(probe_, PointerRoot, RevertToPointerRoot, CurrentTime);
    addin->OnCommand(0, 33199, 0);
    ASSERT_EQ(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), MoveComponentOperatorId());
    ComponentDragHandlers *drags = Drags();
    ASSERT_NE(drags, nullptr);

    // A click selects the box; the drag starts well after it, so that its
    // press is no double click.
    PointAt(HoleRim(0));
    Button(true);
    Button(false);
    ESel_Component_Selector *selector = document->SelectionMgr()->GetComponentSelector();
    ASSERT_EQ(selector->GetSelectedComponents()->GetNumberOfSelections(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    // Dragged over the other box's hole edge: four mates, the first shown.
    Button(true);
    PointAt(HoleRim(0.02f));
    PointAt(HoleRim(layout::assem2_y));
    ComponentDragStyle *style = drags->GetDragStyle();
    ASSERT_NE(style, nullptr) << "the drag did not start";
    ASSERT_EQ(style->GetCandidateCount(), 4);
    int const first = style->GetCandidateIndex();
    int const shown = previews.count;

    Key(XK_s);
    EXPECT_EQ(style->GetCandidateIndex(), (first + 1) % 4);
    EXPECT_EQ(previews.count, shown + 1);
    EXPECT_TRUE(drags->GetPendingCommand()->GetTransformMatrix().Equals(
        style->GetCandidates()[style->GetCandidateIndex()]));
    // Shift makes it an S, which steps nothing.
    Key(XK_s, true);
    EXPECT_EQ(style->GetCandidateIndex(), (first + 1) % 4);
    Key(XK_s);
    EXPECT_EQ(style->GetCandidateIndex(), (first + 2) % 4);

    Button(false);
    EXPECT_EQ(drags->GetDragStyle(), nullptr);
}

} // namespace
