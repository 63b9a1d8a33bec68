/*
 * view_window.cpp - the view window's procedure, its input routing, the
 * viewer's own tool, the overlay buttons and the playback ticks (see
 * view_window.h).
 */
#include "platform/nevraview/view_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/modelview/HEventInfo.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_session.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/select_operator.h"
#include "platform/nevraview/view_events.h"
#include "platform/nevraview/view_overlay.h"
#include "platform/ui/ui.h"
#include "tolvar_display_reads.h"
#include "tolvar_pick_preparation.h"

namespace nevraview {
namespace {

namespace ui = platform::ui;

constexpr char kViewClass[] = "NevraViewView";
constexpr uintptr_t kUndoKey = ui::kKeyA + ('Z' - 'A');
constexpr uintptr_t kRedoKey = ui::kKeyA + ('Y' - 'A');

/* The modifiers held now, as the mouse flags name them: what a key event
 * carries. */
uint32_t held_modifiers()
{
    uint32_t flags = 0;
    if (ui::key_down(ui::kKeyShift))
        flags |= ui::kMouseShift;
    if (ui::key_down(ui::kKeyControl))
        flags |= ui::kMouseControl;
    return flags;
}

/* Turns a second press of the same button, soon and near the first, into
 * a double click (the window layer reports presses only). */
class DoubleClickTracker {
public:
    bool IsDoubleClick(uint32_t message, int32_t x, int32_t y)
    {
        uint32_t const now = ui::tick_count();
        bool const twice = mArmed && message == mMessage && now - mTime <= ViewWindow::kDoubleClickMs &&
                           std::abs(x - mX) <= ViewWindow::kDoubleClickSlop &&
                           std::abs(y - mY) <= ViewWindow::kDoubleClickSlop;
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

intptr_t view_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* What a large shell's kept pick structure depends on that the view
 * changes: the net camera and the window's size in pixels. Empty without a
 * scene. */
std::vector<float> pick_setting(TolvarView *view)
{
    TC_Key const scene = view->GetSceneKey();
    if (scene == -1 || view->GetViewKey() == -1 || view->GetModelKey() == -1)
        return {};
    std::vector<float> now(14, 0.0f);
    char projection[64] = {0};
    float corner[3] = {1, -1, 0};
    TC_Open_Segment_By_Key(scene);
    TC_Show_Net_Camera(&now[0], &now[3], &now[6], &now[9], &now[10], projection);
    bool const sized = TC_Compute_Coordinates(".", "outer window", corner, "local pixels", corner) != 0;
    TC_Close_Segment();
    if (!sized)
        return {};
    now[11] = corner[0];
    now[12] = corner[1];
    now[13] = static_cast<float>(projection[0]);
    return now;
}

/* Has the core build, for at most `work` elements, what the view's picks
 * of large shells keep across picks (their device points and a grid of
 * their triangles) for the present camera: a preparation over the whole
 * window, of what the tools' snap picks select ("v" from the view's
 * segment). Answers whether nothing is left to build. */
bool prepare_picks(TolvarView *view, int32_t work)
{
    TC_Open_Segment_By_Key(view->GetViewKey());
    int32_t const whole = prepare_selection_by_area(".", ".", "v", -1.0, 1.0, -1.0, 1.0, work);
    TC_Close_Segment();
    return whole != 0;
}

/* A line of the run's trace (NEVRAVIEWER_TRACE=1), written at once. */
template <typename... Args>
void trace(char const *format, Args... args)
{
    if (!trace_requested())
        return;
    std::printf(format, args...);
    std::fflush(stdout);
}

} // namespace

class ViewWindow::Impl : public ViewerListener {
public:
    // The event source is the thread's and outlives the application, which
    // may go before the window does.
    Impl(EApplication *application, platform::Handle window)
        : mApplication(application), mEvents(application ? application->GetEventSource() : nullptr),
          mWindow(window)
    {
        if (mEvents) {
            mEvents->Subscribe(&kEventViewAnimation, this);
            mEvents->Subscribe(&kEventAnimationTick, this);
        }
    }

    ~Impl()
    {
        if (mEvents) {
            mEvents->Unsubscribe(&kEventViewAnimation, this);
            mEvents->Unsubscribe(&kEventAnimationTick, this);
        }
        if (mTicking)
            ReleaseAnimationTicks(mTicking, this);
    }

    ViewerListener *Self() override { return this; }

    void OnEvent(EAppEvent *event) override
    {
        EDocument *document = Document();
        NevraDocumentPayload const payload = event->Payload<NevraDocumentPayload>();
        if (!document || payload.document != document)
            return;
        if (event->Id() == kEventViewAnimation) {
            if (DocumentFlag(payload) == 1 && !mTicking) {
                mTicking = document;
                RequestAnimationTicks(document, this);
            }
        } else if (event->Id() == kEventAnimationTick) {
            Tick(document);
        }
    }

    EDocument *Document() const { return mApplication ? mApplication->GetActiveDocument() : nullptr; }
    TolvarView *View() const
    {
        EDocument *document = Document();
        return document ? document->GetView() : nullptr;
    }

    /* The overlay of the active document, made when the document changed. */
    ViewOverlay *Overlay()
    {
        EDocument *document = Document();
        if (!document) {
            mOverlay.reset();
            return nullptr;
        }
        if (!mOverlay || mOverlay->GetDocument() != document)
            mOverlay = std::make_unique<ViewOverlay>(document);
        return mOverlay.get();
    }

    void Tick(EDocument *document)
    {
        TolvarView *view = document->GetView();
        bool playing = false;
        if (view) {
            NevraBehaviorManager *behaviors = view->GetAnimationBhvrManager();
            if (behaviors && behaviors->IsPlaying())
                playing = behaviors->Tick();
            playing = view->GetDisplayStateMgr()->StepPlayback() || playing;
        }
        if (!playing && mTicking) {
            ReleaseAnimationTicks(mTicking, this);
            mTicking = nullptr;
        }
        RefreshOverlay();
    }

    void EnsureTool()
    {
        EDocument *document = Document();
        EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
        if (operators && !operators->GetOperator())
            operators->SetOperator(new EOpViewerSelect(document));
    }

    void RefreshOverlay()
    {
        ViewOverlay *overlay = Overlay();
        platform::Rect client{};
        ui::get_client_rect(mWindow, client);
        if (overlay && overlay->Refresh(client.width(), client.height()))
            overlay->GetDocument()->GetView()->Update();
    }

    intptr_t Proc(uint32_t message, uintptr_t wparam, intptr_t lparam);

    /* A picture of view was put in the window. */
    void Drawn(TolvarView *view)
    {
        if (view)
            ++mPictures;
    }

    /* Traces what the picture just drawn drew of the scene (no shell
     * when only what changed over the saved picture was drawn); nothing
     * at all when no change asked the display to update. Updates of the
     * display since the last traced picture other than this one's were
     * asked for by others (a tool updating the display itself): their
     * number is traced before it. */
    void TraceWhatDrew(TolvarView *view)
    {
        if (!trace_requested())
            return;
        char shells[64] = "", triangles[64] = "";
        long long const count = TC_Show_Update_Requests(view->GetDriverPath());
        if (count - mUpdateRequests > 1)
            trace("NevraView: the display drew %lld pictures of its own before picture %lld\n",
                  count - mUpdateRequests - 1, static_cast<long long>(mPictures));
        if (count == mUpdateRequests) {
            trace("NevraView: picture %lld drew nothing\n", static_cast<long long>(mPictures));
        } else {
            TC_Show_Device_Info(view->GetDriverPath(), "polyhedrons", shells);
            TC_Show_Device_Info(view->GetDriverPath(), "3d triangles", triangles);
            trace("NevraView: picture %lld drew %s shells, %s triangles\n", static_cast<long long>(mPictures),
                  shells, triangles);
        }
        mUpdateRequests = count;
    }

    /* Whether the thread has something to answer before it goes on
     * preparing: a message waits in its queue (what a person did reaches
     * it as one) or an update is asked for. */
    bool Busy(TolvarView *view) const
    {
        ui::Message waiting;
        return ui::peek_message(waiting, platform::kNullHandle, 0, 0, ui::kPeekNoRemove) ||
               view->GetUpdateRequested();
    }

    /* Whether a person's input (a key or a mouse message) waits in the
     * thread's queue. */
    static bool InputWaits()
    {
        ui::Message waiting;
        return ui::peek_message(waiting, platform::kNullHandle, ui::kMsgKeyFirst, ui::kMsgKeyLast,
                                ui::kPeekNoRemove) ||
               ui::peek_message(waiting, platform::kNullHandle, ui::kMsgMouseFirst, ui::kMsgMouseLast,
                                ui::kPeekNoRemove);
    }

    /* Whether the picture an update asked for is put off, for input that
     * waits: once the view has shown a picture, input already in the
     * queue is answered first, and the one picture drawn after it shows
     * what all of it asked for (a tool chosen by its key and the press
     * and moves that follow share one picture of the whole scene). For
     * kPutOffMs at most from the first message it was put off for, so
     * that input that keeps coming still shows pictures. */
    bool PutOffDraw()
    {
        if (mPictures == 0 || !InputWaits())
            return false;
        auto const now = std::chrono::steady_clock::now();
        if (mPutOff == 0)
            mPutOffSince = now;
        else if (now - mPutOffSince >= std::chrono::milliseconds(kPutOffMs))
            return false;
        ++mPutOff;
        return true;
    }

    static bool ButtonHeld()
    {
        return ui::key_down(ui::kKeyLeftButton) || ui::key_down(ui::kKeyMiddleButton) ||
               ui::key_down(ui::kKeyRightButton);
    }

    /* Where the thread is idle, once the view has shown a picture: when
     * its camera or size changed since its picks were last prepared
     * whole, they are prepared (prepare_picks) kPrepareWork elements at a
     * time, with a look at the queue after each, until nothing is left or
     * the thread is busy; then the next idle moment goes on. With a button
     * held the camera may turn with every move (a drag of the viewer's own
     * tool): only an idle moment that finds the camera as the last one
     * found it goes on (a tool's drag, which leaves the camera, picks at
     * every move). A preparation of an earlier camera left unfinished is
     * dropped: the core builds for the camera now. A pick made meanwhile
     * waits for none of it: the thread's picks are told, once, to leave
     * the builds to the preparations, and the core measures plainly until
     * a structure is whole. */
    void PrepareWhenIdle(TolvarView *view)
    {
        if (!view || mPictures == 0)
            return;
        if (!mPicksLeaveBuilds) {
            define_thread_pick_builds(0);
            mPicksLeaveBuilds = true;
        }
        if (Busy(view))
            return;
        std::vector<float> const setting = pick_setting(view);
        if (ButtonHeld()) {
            bool const still = view == mHeldView && setting == mHeldFor;
            mHeldView = view;
            mHeldFor = setting;
            if (!still)
                return;
        } else {
            mHeldView = nullptr;
        }
        if (setting.empty() || (view == mPreparedView && setting == mPreparedFor))
            return;
        if (view != mPreparingView || setting != mPreparingFor) {
            if (mPreparingView)
                trace("NevraView: the picks of view %d are dropped after %d steps: the view changed\n",
                      mViewNumber, mPreparingSteps);
            mPreparingView = view;
            mPreparingFor = setting;
            mPreparingSteps = 0;
            mPreparingSeconds = 0;
            ++mViewNumber;
            trace("NevraView: preparing the picks of view %d\n", mViewNumber);
        }
        for (;;) {
            ++mPreparingSteps;
            auto const started = std::chrono::steady_clock::now();
            bool const whole = prepare_picks(view, kPrepareWork);
            mPreparingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (whole) {
                trace("NevraView: the picks of view %d are prepared after %d steps (%.0f ms)\n", mViewNumber,
                      mPreparingSteps, mPreparingSeconds * 1000);
                mPreparedView = view;
                mPreparedFor = setting;
                mPreparingView = nullptr;
                mPreparingFor.clear();
                return;
            }
            // A message sent meanwhile may have closed the document.
            if (View() != view || Busy(view)) {
                trace("NevraView: the picks of view %d wait for input after %d steps\n", mViewNumber,
                      mPreparingSteps);
                return;
            }
        }
    }

    /* Whether the view's picks are prepared whole for its present camera
     * and size. */
    bool PicksPrepared()
    {
        TolvarView *view = View();
        if (!view || view != mPreparedView)
            return false;
        std::vector<float> const setting = pick_setting(view);
        return !setting.empty() && setting == mPreparedFor;
    }

    /* Forgets what was prepared for the views of a document that closes. */
    void ForgetPreparation()
    {
        mPreparedView = mPreparingView = mHeldView = nullptr;
        mPreparedFor.clear();
        mPreparingFor.clear();
    }

    /* The elements (points, strips, triangles) one preparation step
     * builds at most: some 15 milliseconds, the longest a person's input
     * waits for it. */
    static constexpr int32_t kPrepareWork = 1 << 17;
    /* The longest a picture is put off for input that keeps coming. */
    static constexpr int32_t kPutOffMs = 250;

    EApplication *mApplication;
    ViewerEventSource *mEvents;
    platform::Handle mWindow;
    std::unique_ptr<ViewOverlay> mOverlay;
    EDocument *mTicking = nullptr;
    DoubleClickTracker mClicks;
    bool mTriadDrag = false;
    int32_t mPressedButton = 0; // the overlay button a left press went to
    int32_t mLastX = 0, mLastY = 0;
    int64_t mPictures = 0;                 // pictures of the view put in the window
    long long mUpdateRequests = 0;         // the display's update requests at the last (traced) picture
    TolvarView *mPreparedView = nullptr;   // the view and setting of the
    std::vector<float> mPreparedFor;       // last whole preparation
    TolvarView *mPreparingView = nullptr;  // the view and setting of the
    std::vector<float> mPreparingFor;      // preparation under way, its
    int32_t mPreparingSteps = 0;           // steps so far and their time,
    double mPreparingSeconds = 0;
    int32_t mViewNumber = 0;               // and its number (for the trace)
    bool mPicksLeaveBuilds = false;        // the thread's picks build nothing
    int32_t mPutOff = 0;                   // messages answered while the picture
    std::chrono::steady_clock::time_point mPutOffSince; // asked for was put off, from when
    TolvarView *mHeldView = nullptr;       // the view and setting the last idle
    std::vector<float> mHeldFor;           // moment with a button held found

private:
    intptr_t Mouse(EDocument *document, TolvarView *view, uint32_t message, uintptr_t wparam, intptr_t lparam);
    /* Whether the overlay buttons took the mouse message. */
    bool OverlayTakes(uint32_t message, int32_t x, int32_t y);
};

namespace {

intptr_t view_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto *impl = reinterpret_cast<ViewWindow::Impl *>(ui::get_window_user_data(window));
    if (!impl)
        return ui::default_window_proc(window, message, wparam, lparam);
    return impl->Proc(message, wparam, lparam);
}

/* Whether the next message waiting for window is a move with the same
 * buttons and modifiers held: this one can then be left out. */
bool later_move_waits(platform::Handle window, uintptr_t wparam)
{
    ui::Message next;
    return ui::peek_message(next, window, 0, 0, ui::kPeekNoRemove) && next.message == ui::kMsgMouseMove &&
           next.wparam == wparam;
}

} // namespace

bool ViewWindow::Impl::OverlayTakes(uint32_t message, int32_t x, int32_t y)
{
    ViewOverlay *overlay = Overlay();
    if (!overlay)
        return false;
    int32_t const under = overlay->ButtonAt(x, y);
    switch (message) {
    case ui::kMsgMouseMove:
    case ui::kMsgMouseLeave: {
        int32_t const hover = message == ui::kMsgMouseMove ? under : 0;
        if (hover != overlay->GetHover()) {
            overlay->SetHover(hover);
            RefreshOverlay();
        }
        return mPressedButton != 0;
    }
    case ui::kMsgLeftButtonDown:
        if (under == 0 || !overlay->IsClickable(under))
            return false;
        mPressedButton = under;
        return true;
    case ui::kMsgLeftButtonUp: {
        int32_t const pressed = mPressedButton;
        if (pressed == 0)
            return false;
        mPressedButton = 0;
        if (under == pressed && overlay->IsClickable(pressed)) {
            EDocument *document = overlay->GetDocument();
            document->UI()->CmdMgr()->ClickCommand(pressed);
            RefreshOverlay();
            if (TolvarView *view = document->GetView())
                view->Update();
        }
        return true;
    }
    default:
        return false;
    }
}

intptr_t ViewWindow::Impl::Mouse(EDocument *document, TolvarView *view, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam)
{
    int32_t const x = ui::param_x(lparam), y = ui::param_y(lparam);
    mLastX = x;
    mLastY = y;
    uint32_t const flags = static_cast<uint32_t>(wparam);
    if (message == ui::kMsgMouseMove && later_move_waits(mWindow, wparam))
        return 0;
    if (message == ui::kMsgLeftButtonDown || message == ui::kMsgMiddleButtonDown ||
        message == ui::kMsgRightButtonDown)
        ui::set_focus(mWindow);
    if (OverlayTakes(message, x, y))
        return 0;
    if (message == ui::kMsgMouseLeave) {
        DeliverViewEvent(document, ViewEvent::Leave, x, y, flags);
        return 0;
    }
    bool const left = message == ui::kMsgLeftButtonDown || message == ui::kMsgLeftButtonUp;
    if (left || message == ui::kMsgMouseMove) {
        HEventInfo info(view);
        info.SetPoint(0, x, y, ViewFlags(static_cast<uint32_t>(wparam)));
        int const answer = message == ui::kMsgLeftButtonDown ? view->OnLButtonDown(info)
                           : message == ui::kMsgLeftButtonUp ? view->OnLButtonUp(info)
                                                              : view->OnMouseMove(info);
        if (message == ui::kMsgLeftButtonDown)
            mTriadDrag = answer == HLISTENER_CONSUMED;
        if (mTriadDrag) {
            if (message == ui::kMsgLeftButtonUp)
                mTriadDrag = false;
            view->Update();
            return 0;
        }
    }
    ViewEvent kind = ViewEvent::Move;
    switch (message) {
    case ui::kMsgLeftButtonDown:
        kind = mClicks.IsDoubleClick(message, x, y) ? ViewEvent::LeftDoubleClick : ViewEvent::LeftDown;
        break;
    case ui::kMsgMiddleButtonDown:
        kind = mClicks.IsDoubleClick(message, x, y) ? ViewEvent::MiddleDoubleClick : ViewEvent::MiddleDown;
        break;
    case ui::kMsgRightButtonDown:
        kind = mClicks.IsDoubleClick(message, x, y) ? ViewEvent::RightDoubleClick : ViewEvent::RightDown;
        break;
    case ui::kMsgLeftButtonUp: kind = ViewEvent::LeftUp; break;
    case ui::kMsgMiddleButtonUp: kind = ViewEvent::MiddleUp; break;
    case ui::kMsgRightButtonUp: kind = ViewEvent::RightUp; break;
    default: break;
    }
    DeliverViewEvent(document, kind, x, y, flags);
    return 0;
}

intptr_t ViewWindow::Impl::Proc(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    EDocument *document = Document();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return ui::default_window_proc(mWindow, message, wparam, lparam);
    switch (message) {
    case ui::kMsgPaint: {
        ui::PaintInfo paint;
        ui::begin_paint(mWindow, paint);
        ui::end_paint(mWindow, paint);
        RefreshOverlay();
        // The driver draws over what the window layer showed.
        view->ForceUpdate();
        Drawn(view);
        trace("NevraView: picture %lld drawn for the window's paint\n", static_cast<long long>(mPictures));
        TraceWhatDrew(view);
        return 0;
    }
    case ui::kMsgEraseBackground:
        return 1;
    case ui::kMsgSize:
        RefreshOverlay();
        view->Update();
        return 0;
    case ui::kMsgMouseWheel: {
        int32_t const x = ui::param_x(lparam), y = ui::param_y(lparam);
        int32_t const delta = static_cast<int16_t>(static_cast<uint32_t>(wparam) >> 16);
        uint32_t const flags = static_cast<uint32_t>(wparam & 0xFFFFu);
        // The wheel over the view is work in the view, as a click is: the
        // keys that follow are the view's, not a pane's clicked before.
        if (ui::get_focus() != mWindow)
            ui::set_focus(mWindow);
        // Without an operator that takes the wheel the view zooms itself.
        if (DeliverViewEvent(document, ViewEvent::Wheel, x, y, flags, delta) == 0) {
            HEventInfo event(view);
            event.SetPoint(0, x, y, ViewFlags(flags));
            event.SetMouseWheelDelta(delta);
            view->OnMouseWheel(event);
        }
        view->Update();
        return 0;
    }
    case ui::kMsgKeyDown:
    case ui::kMsgKeyUp: {
        uint32_t const held = held_modifiers();
        int const taken = DeliverViewEvent(document, message == ui::kMsgKeyDown ? ViewEvent::KeyDown : ViewEvent::KeyUp,
                                           mLastX, mLastY, held, static_cast<int32_t>(wparam));
        // The keys of the document's command stack, unless the tool took
        // them: Control+Z undoes the newest change, Control+Y makes the one
        // undone last again.
        if (!taken && message == ui::kMsgKeyDown && held == ui::kMouseControl &&
            (wparam == kUndoKey || wparam == kRedoKey)) {
            ECmdCommandStack *commands = document->GetCommandStack();
            bool const changed = commands && (wparam == kUndoKey ? commands->Undo() : commands->Redo());
            if (changed)
                view->Update();
        }
        return 0;
    }
    case ui::kMsgTimer:
        DeliverViewEvent(document, ViewEvent::Timer, mLastX, mLastY, 0, static_cast<int32_t>(wparam));
        return 0;
    case ui::kMsgMiddleButtonDown:
    case ui::kMsgMiddleButtonUp:
    case ui::kMsgRightButtonDown:
    case ui::kMsgRightButtonUp:
    case ui::kMsgLeftButtonDown:
    case ui::kMsgLeftButtonUp:
    case ui::kMsgMouseMove:
    case ui::kMsgMouseLeave:
        return Mouse(document, view, message, wparam, lparam);
    default:
        break;
    }
    return ui::default_window_proc(mWindow, message, wparam, lparam);
}

ViewWindow::ViewWindow(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

std::unique_ptr<ViewWindow> ViewWindow::Create(EApplication *application, platform::Handle parent,
                                               platform::Rect const &area)
{
    ui::WindowClass cls;
    cls.name = kViewClass;
    cls.proc = view_proc;
    platform::Status const registered = ui::register_class(cls);
    if (registered != platform::Status::Ok && registered != platform::Status::AlreadyExists)
        return nullptr;
    ui::CreateParams params;
    params.class_name = kViewClass;
    params.title = kViewTitle;
    params.parent = parent;
    params.style = ui::kStyleChild | ui::kStyleVisible;
    params.x = area.left;
    params.y = area.top;
    params.width = std::max(1, area.width());
    params.height = std::max(1, area.height());
    platform::Handle const window = ui::create_window(params);
    if (window == platform::kNullHandle)
        return nullptr;
    auto impl = std::make_unique<Impl>(application, window);
    ui::set_window_user_data(window, reinterpret_cast<intptr_t>(impl.get()));
    return std::unique_ptr<ViewWindow>(new ViewWindow(std::move(impl)));
}

ViewWindow::~ViewWindow()
{
    platform::Handle const window = mImpl->mWindow;
    ui::set_window_user_data(window, 0);
    mImpl.reset();
    if (ui::is_window(window))
        ui::destroy_window(window);
}

platform::Handle ViewWindow::Window() const { return mImpl->mWindow; }

void ViewWindow::Refresh()
{
    mImpl->EnsureTool();
    // A tool that asked the view for an update (HBaseView::RequestUpdate,
    // the section's drag handle for one) gets it once the message it
    // answered is done. So do the updates a command asks for on its way
    // (a new comment hides the last one, fits the view, shows the new
    // one): on a large model each would draw the whole scene. The overlay
    // buttons' first refresh asks for one too: drawn at once, it would be
    // a picture before the window's first paint.
    if (TolvarView *view = mImpl->View(); view && view->GetViewUpdateMode() == 0)
        view->SetViewUpdateMode(1);
    mImpl->RefreshOverlay();
    DrawRequested();
}

void ViewWindow::DrawRequested()
{
    TolvarView *view = mImpl->View();
    if (!view)
        return;
    if (view->GetUpdateRequested()) {
        if (mImpl->PutOffDraw())
            return;
        view->ForceUpdate();
        mImpl->Drawn(view);
        if (mImpl->mPutOff > 0)
            trace("NevraView: picture %lld drawn after %d more messages were answered\n",
                  static_cast<long long>(mImpl->mPictures), mImpl->mPutOff);
        else
            trace("NevraView: picture %lld drawn\n", static_cast<long long>(mImpl->mPictures));
        mImpl->TraceWhatDrew(view);
        mImpl->mPutOff = 0;
    }
    mImpl->PrepareWhenIdle(view);
}

bool ViewWindow::PicksPrepared() const { return mImpl->PicksPrepared(); }

void ViewWindow::ForgetDocument()
{
    mImpl->mOverlay.reset();
    mImpl->ForgetPreparation();
    if (mImpl->mTicking) {
        ReleaseAnimationTicks(mImpl->mTicking, mImpl.get());
        mImpl->mTicking = nullptr;
    }
}

} // namespace nevraview
