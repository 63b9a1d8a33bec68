/*
 * document_session.cpp - opening the session's document, its headless
 * picture and its view window (see document_session.h).
 */
#include "platform/nevraview/document_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HEventInfo.h"
#include "platform/nevraview/animation_loader.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevraview/view_events.h"
#include "platform/thread/thread.h"
#include "platform/ui/ui.h"

namespace nevraview {
namespace {

constexpr char kViewClass[] = "NevraViewView";

/* The one document session of the process with a view window; its window
 * procedure finds the document through it. */
DocumentSession *g_window_session = nullptr;

char const *input_result_text(HFileInputResult result)
{
    switch (result) {
    case InputOK: return "read";
    case InputVersionMismatch: return "the file's format version is newer than this viewer reads";
    case InputFail: return "the file could not be read";
    case InputNotHandled: return "no reader for this kind of file";
    case InputBadFileName: return "not a usable file name";
    }
    return "unknown result";
}

/* Orbits the camera about its target while the left button is dragged:
 * across the window turns it 180 degrees about the up vector, down the
 * window 180 degrees about the horizontal. */
class OrbitOperator : public NevraOperator {
public:
    explicit OrbitOperator(TolvarView *view) : NevraOperator(NevraOperator::GetNextOperatorID()), mView(view) {}
    bool IsCameraManipulator() override { return true; }

    int OnLButtonDown(NevraEventInfo &event) override
    {
        mLast[0] = event.window_point[0];
        mLast[1] = event.window_point[1];
        mDragging = true;
        return 1;
    }
    int OnLButtonDownAndMove(NevraEventInfo &event) override
    {
        if (!mDragging)
            return 0;
        double const theta = (event.window_point[0] - mLast[0]) * 90.0;
        double const phi = (event.window_point[1] - mLast[1]) * 90.0;
        mLast[0] = event.window_point[0];
        mLast[1] = event.window_point[1];
        if (theta == 0 && phi == 0)
            return 1;
        TC_Open_Segment_By_Key(mView->GetSceneKey());
        TC_Orbit_Camera(-theta, phi);
        TC_Close_Segment();
        mView->CameraPositionChanged(true, false);
        mView->Update();
        return 1;
    }
    int OnLButtonUp(NevraEventInfo &) override
    {
        mDragging = false;
        return 1;
    }

private:
    TolvarView *mView;
    float mLast[2] = {0, 0};
    bool mDragging = false;
};

unsigned int view_flags(uintptr_t wparam)
{
    unsigned int flags = 0;
    if (wparam & platform::ui::kMouseLeft)
        flags |= MVO_LBUTTON;
    if (wparam & platform::ui::kMouseRight)
        flags |= MVO_RBUTTON;
    if (wparam & platform::ui::kMouseMiddle)
        flags |= MVO_MBUTTON;
    if (wparam & platform::ui::kMouseShift)
        flags |= MVO_SHIFT;
    if (wparam & platform::ui::kMouseControl)
        flags |= MVO_CONTROL;
    return flags;
}

/* Turns a second press of the same button, soon and near the first, into
 * a double click (the window layer reports presses only). */
class DoubleClickTracker {
public:
    static constexpr uint32_t kIntervalMs = 500;
    static constexpr int32_t kSlopPixels = 4;

    bool IsDoubleClick(uint32_t message, int32_t x, int32_t y)
    {
        uint32_t const now = platform::ui::tick_count();
        bool const twice = mArmed && message == mMessage && now - mTime <= kIntervalMs &&
                           std::abs(x - mX) <= kSlopPixels && std::abs(y - mY) <= kSlopPixels;
        // A double click does not start a third: the next press is single.
        mArmed = !twice;
        mMessage = message;
        mTime = now;
        mX = x;
        mY = y;
        return twice;
    }

private:
    bool mArmed = false;
    uint32_t mMessage = 0;
    uint32_t mTime = 0;
    int32_t mX = 0, mY = 0;
};

EDocument *window_document()
{
    EApplication *app = g_window_session ? g_window_session->Application() : nullptr;
    return app ? app->GetActiveDocument() : nullptr;
}

/* The pointer's last pixel in the view window: key and timer events
 * carry it. */
int32_t s_last_x = 0, s_last_y = 0;

intptr_t view_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    namespace ui = platform::ui;
    EDocument *document = window_document();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return ui::default_window_proc(window, message, wparam, lparam);
    switch (message) {
    case ui::kMsgPaint: {
        ui::PaintInfo paint;
        ui::begin_paint(window, paint);
        ui::end_paint(window, paint);
        // The driver draws over what the window layer showed.
        view->ForceUpdate();
        return 0;
    }
    case ui::kMsgEraseBackground:
        return 1;
    case ui::kMsgSize:
        view->Update();
        return 0;
    case ui::kMsgMouseWheel: {
        int32_t const x = ui::param_x(lparam), y = ui::param_y(lparam);
        int32_t const delta = static_cast<int16_t>(static_cast<uint32_t>(wparam) >> 16);
        uint32_t const flags = static_cast<uint32_t>(wparam & 0xFFFFu);
        // Without an operator that takes the wheel the view zooms itself.
        if (DeliverViewEvent(document, ViewEvent::Wheel, x, y, flags, delta) == 0) {
            HEventInfo event(view);
            event.SetPoint(0, x, y, view_flags(flags));
            event.SetMouseWheelDelta(delta);
            view->OnMouseWheel(event);
        }
        view->Update();
        return 0;
    }
    case ui::kMsgKeyDown:
    case ui::kMsgKeyUp:
        DeliverViewEvent(document, message == ui::kMsgKeyDown ? ViewEvent::KeyDown : ViewEvent::KeyUp, s_last_x,
                         s_last_y, 0, static_cast<int32_t>(wparam));
        return 0;
    case ui::kMsgTimer:
        DeliverViewEvent(document, ViewEvent::Timer, s_last_x, s_last_y, 0, static_cast<int32_t>(wparam));
        return 0;
    case ui::kMsgMiddleButtonDown:
    case ui::kMsgMiddleButtonUp:
    case ui::kMsgRightButtonDown:
    case ui::kMsgRightButtonUp:
    case ui::kMsgLeftButtonDown:
    case ui::kMsgLeftButtonUp:
    case ui::kMsgMouseMove: {
        int32_t const x = ui::param_x(lparam), y = ui::param_y(lparam);
        s_last_x = x;
        s_last_y = y;
        uint32_t const flags = static_cast<uint32_t>(wparam);
        bool const left = message == ui::kMsgLeftButtonDown || message == ui::kMsgLeftButtonUp;
        if (left || message == ui::kMsgMouseMove) {
            // The view's axis triad has the first say on the left button;
            // a press it consumes does not reach the operator, nor does
            // what follows until the release.
            HEventInfo info(view);
            info.SetPoint(0, x, y, view_flags(wparam));
            int const answer = message == ui::kMsgLeftButtonDown ? view->OnLButtonDown(info)
                               : message == ui::kMsgLeftButtonUp ? view->OnLButtonUp(info)
                                                                  : view->OnMouseMove(info);
            static bool s_triad_drag = false;
            if (message == ui::kMsgLeftButtonDown)
                s_triad_drag = answer == HLISTENER_CONSUMED;
            if (s_triad_drag) {
                if (message == ui::kMsgLeftButtonUp)
                    s_triad_drag = false;
                view->Update();
                return 0;
            }
        }
        static DoubleClickTracker s_clicks;
        ViewEvent kind = ViewEvent::Move;
        switch (message) {
        case ui::kMsgLeftButtonDown:
            kind = s_clicks.IsDoubleClick(message, x, y) ? ViewEvent::LeftDoubleClick : ViewEvent::LeftDown;
            break;
        case ui::kMsgMiddleButtonDown:
            kind = s_clicks.IsDoubleClick(message, x, y) ? ViewEvent::MiddleDoubleClick : ViewEvent::MiddleDown;
            break;
        case ui::kMsgRightButtonDown:
            kind = s_clicks.IsDoubleClick(message, x, y) ? ViewEvent::RightDoubleClick : ViewEvent::RightDown;
            break;
        case ui::kMsgLeftButtonUp: kind = ViewEvent::LeftUp; break;
        case ui::kMsgMiddleButtonUp: kind = ViewEvent::MiddleUp; break;
        case ui::kMsgRightButtonUp: kind = ViewEvent::RightUp; break;
        default: break;
        }
        DeliverViewEvent(document, kind, x, y, flags);
        return 0;
    }
    default:
        break;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

/* The last names of the segments the search finds below the
 * model segment, sorted, leaving out those below its loaded "Markup". */
std::vector<std::string> names_below(ITolvarManager *manager, TC_Key model, char const *search)
{
    std::vector<std::string> names;
    EString text;
    manager->TC_Show_Segment(model, text);
    std::string const skipped = std::string(text.GetAsUTF8() ? text.GetAsUTF8() : "") + "/markup/";
    manager->TC_Open_Segment_By_Key(model);
    manager->TC_Begin_Segment_Search(search);
    while (manager->TC_Find_Segment(text)) {
        std::string const path = text.GetAsUTF8() ? text.GetAsUTF8() : "";
        if (path.compare(0, skipped.size(), skipped) != 0)
            names.push_back(path.substr(path.rfind('/') + 1));
    }
    manager->TC_End_Segment_Search();
    manager->TC_Close_Segment();
    std::sort(names.begin(), names.end());
    return names;
}

/* The trace of what the document holds (document_session.h). */
void trace_document(EDocument *document, std::string const &file)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TC_Key const model = document->GetModel() ? document->GetModel()->GetModelKey() : -1;
    if (!manager || model == -1)
        return;
    struct Kind {
        char const *what;
        char const *search;
    };
    Kind const kinds[] = {{"reviews", "reviews/*review*"},
                          {"comments", ".../sheetreviews/*comment*"},
                          {"animations", ".../animations/*"}};
    for (Kind const &kind : kinds) {
        std::string line = std::string("NevraView: ") + kind.what + " of " + file + ":";
        for (std::string const &name : names_below(manager, model, kind.search))
            line += " " + name;
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

/* The layer's database, made once for the process and kept: its end
 * resets the graphics core. */
void ensure_layer_database()
{
    static HDB *database = nullptr;
    if (!HDB::GetHDB()) {
        database = new HDB();
        database->Init();
    }
}

} // namespace

bool trace_requested()
{
    char const *trace = std::getenv("NEVRAVIEWER_TRACE");
    return trace && std::strcmp(trace, "1") == 0;
}

bool headless_requested()
{
    char const *forced = std::getenv("NEVRAVIEWER_HEADLESS");
    if (forced && std::strcmp(forced, "1") == 0)
        return true;
    return platform::ui::active_backend() == platform::ui::Backend::Headless;
}

DocumentSession::DocumentSession(ViewerThreadContext *context, platform::Handle frame)
    : mContext(context), mFrame(frame)
{
    ensure_layer_database();
    mApplication = std::make_unique<EApplication>(context ? context->GetEventSource() : nullptr);
    if (ViewerEventSource *events = context ? context->GetEventSource() : nullptr)
        events->Subscribe(&kEventDocumentCreated, &mViewKeeper);
}

void DocumentSession::CurrentViewKeeper::OnEvent(EAppEvent *event)
{
    auto *document = event ? event->Payload<EDocument *>() : nullptr;
    ViewerFrame *frame = mContext ? mContext->GetFrame() : nullptr;
    if (frame && document && document->GetView())
        frame->SetCurrentView(document->GetView());
}

DocumentSession::~DocumentSession()
{
    if (ViewerEventSource *events = mContext ? mContext->GetEventSource() : nullptr)
        events->Unsubscribe(&kEventDocumentCreated, &mViewKeeper);
    // The documents close (117, 146) while their window still exists.
    mApplication.reset();
    if (g_window_session == this)
        g_window_session = nullptr;
    if (mViewWindow != platform::kNullHandle && platform::ui::is_window(mViewWindow))
        platform::ui::destroy_window(mViewWindow);
}

/* The view's area in the frame's client area: the area set, else the whole
 * client area; at least one pixel each way. */
static platform::Rect view_rect(platform::Handle frame, platform::Rect const &area)
{
    platform::Rect r = area;
    if (r.empty())
        platform::ui::get_client_rect(frame, r);
    r.right = std::max(r.right, r.left + 1);
    r.bottom = std::max(r.bottom, r.top + 1);
    return r;
}

void DocumentSession::FitViewWindow()
{
    if (mViewWindow == platform::kNullHandle || !platform::ui::is_window(mViewWindow))
        return;
    platform::Rect const r = view_rect(mFrame, mViewArea);
    platform::ui::move_window(mViewWindow, r.left, r.top, r.width(), r.height(), true);
}

void DocumentSession::CloseDocuments()
{
    while (EDocument *document = mApplication ? mApplication->GetActiveDocument() : nullptr)
        mApplication->CloseDocument(document);
}

int32_t DocumentSession::Run(std::string const &document, bool headless, std::string const &markup)
{
    namespace ui = platform::ui;
    uintptr_t window = 0;
    if (!headless) {
        ui::WindowClass cls;
        cls.name = kViewClass;
        cls.proc = view_proc;
        platform::Status const registered = ui::register_class(cls);
        platform::Rect const area = view_rect(mFrame, mViewArea);
        if (registered == platform::Status::Ok || registered == platform::Status::AlreadyExists) {
            ui::CreateParams params;
            params.class_name = kViewClass;
            params.parent = mFrame;
            params.style = ui::kStyleChild | ui::kStyleVisible;
            params.x = area.left;
            params.y = area.top;
            params.width = area.width();
            params.height = area.height();
            mViewWindow = ui::create_window(params);
        }
        if (mViewWindow == platform::kNullHandle) {
            std::fprintf(stderr, "NevraView: cannot make the view window\n");
            return 1;
        }
        window = static_cast<uintptr_t>(mViewWindow);
        g_window_session = this;
    }

    HFileInputResult result = InputFail;
    EDocument *opened = mApplication->OpenDocument(document.c_str(), "opengl", window, &result);
    if (!opened) {
        std::fprintf(stderr, "NevraView: cannot open %s: %s (file result %d)\n", document.c_str(),
                     input_result_text(result), static_cast<int>(result));
        return 1;
    }
    // The add-ins work on the frame's current view: made so before the
    // document's files are read, the markup read with it is folded into its
    // reviews at once, with a window or without one.
    if (ViewerFrame *frame = mContext->GetFrame())
        frame->SetCurrentView(opened->GetView());
    // The document's animations are part of its model; its markup, read
    // next, may record which of them had been played.
    ImportAnimationBesideDocument(opened, mContext);
    LoadMarkupBesideDocument(opened, mContext->GetMessageSink(), mContext->GetEventSource());
    if (!markup.empty())
        LoadMarkupFile(opened, markup, mContext->GetMessageSink(), mContext->GetEventSource());
    if (trace_requested())
        trace_document(opened, document);

    if (!headless) {
        opened->GetOperatorMgr()->SetOperator(new OrbitOperator(opened->GetView()));
        ui::show_window(mFrame, ui::kShowNormal);
        opened->GetView()->Update();
        return 0;
    }

    int32_t width = 0, height = 0;
    picture_size(std::getenv("NEVRAVIEWER_SIZE"), &width, &height);
    std::string const path = picture_path(std::getenv("NEVRAVIEWER_PNG"), document);
    HFileOutputResult const written = opened->GetModel()->Write(path.c_str(), opened->GetView(), width, height);
    if (written != OutputOK) {
        std::fprintf(stderr, "NevraView: cannot write %s (file result %d)\n", path.c_str(), static_cast<int>(written));
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", path.c_str(), width, height);
    std::fflush(stdout);
    return 0;
}

} // namespace nevraview
