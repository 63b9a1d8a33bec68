/*
 * side_tabs.cpp - the add-in's side-panel tabs.
 */
#include "redline/addin/side_tabs.h"

#include <algorithm>

#include <new>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/thread_context.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/review_tree_panel.h"
#include "redline/model/review_model.h"

namespace {

/* The container's class of a tab class (registered once per tab type, on
 * the first container of that type). */
std::string container_class(int32_t tab_type) { return "RedlineTabContainer" + std::to_string(tab_type); }

// AlreadyExists counts as success because the class outlives the container it was first registered
// for: a second container of the same tab type finds its name taken and uses that class. The type
// is part of the name, so type 7 gives "RedlineTabContainer7".
bool register_container_class(int32_t tab_type, platform::ui::WindowProc proc)
{
    platform::ui::WindowClass cls;
    cls.name = container_class(tab_type);
    cls.proc = proc;
    platform::Status status = platform::ui::register_class(cls);
    return status == platform::Status::Ok || status == platform::Status::AlreadyExists;
}

/* The pane is a little larger than the container's client area, so that
 * the dialog's right and bottom edges stay out of sight. */
constexpr int32_t kPaneExtraWidth = 2;
// Added to the client height in kMsgSize and taken off again in CreatePane, so both places must
// use the same value.
constexpr int32_t kPaneExtraHeight = 5;

} // namespace

// Only the title and bitmaps are fetched here; the container and its pane wait for
// CreateTabWindow. Both bitmap handles belong to the tab until its destructor deletes them.
RedlineTab::RedlineTab(ViewerThreadContext *context, RedlineAddIn *addin, int32_t tab_type, uint32_t title_id,
                       uint32_t bitmap_a_id, uint32_t bitmap_b_id, uint32_t dialog_id)
    : SidePanelTab(tab_type), mContext(context), mAddIn(addin), mTitle(ResourceString(title_id)),
      mBitmapA(platform::ui::load_bitmap(RedlineResources(), bitmap_a_id, 0)),
      mBitmapB(platform::ui::load_bitmap(RedlineResources(), bitmap_b_id, 0)), mDialogId(dialog_id)
{
}

RedlineTab::~RedlineTab()
{
    if (mBitmapA != platform::kNullHandle)
        platform::gdi::delete_object(mBitmapA);
    if (mBitmapB != platform::kNullHandle)
        platform::gdi::delete_object(mBitmapB);
    mPane.reset();
    if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow)) {
        // Destroying the window sends it further messages. With the user data at 0, ContainerProc
        // finds no tab and cannot reach this object, whose pane is already gone.
        platform::ui::set_window_user_data(mWindow, 0);
        platform::ui::destroy_window(mWindow);
    }
}

// Subclasses override this to supply their own pane. CreatePane takes ownership of the result and
// handles null, hence the nothrow new.
PaneDialog *RedlineTab::MakePane() { return new (std::nothrow) PaneDialog(true); }

// Runs from kMsgCreate, that is, inside create_window, while mWindow still names the earlier
// container or none.
void RedlineTab::CreatePane(platform::Handle container)
{
    // A pane made for an earlier container goes with it.
    mPane.reset();
    PaneDialog *pane = MakePane();
    if (!pane) {
        platform::gdi::set_last_error(platform::gdi::kErrorNotEnoughMemory);
        return;
    }
    mPane.reset(pane);
    // A pane whose dialog cannot be made leaves the container empty.
    mPane->Create(container, mDialogId);
    // Its size as made is the size its template lays its controls out in.
    platform::Rect made{};
    // Zeroed first, so that a pane without a window puts no minimum on the container and an
    // earlier pane's size is not carried over.
    mPaneSize = platform::Size{0, 0};
    // The extras come off because the size kept is the container's, not the pane's: a pane made
    // 202 by 305 gives 200 by 300.
    if (mPane->GetWindow() != platform::kNullHandle &&
        platform::ui::get_window_rect(mPane->GetWindow(), made) == platform::Status::Ok)
        mPaneSize = platform::Size{made.width() - kPaneExtraWidth, made.height() - kPaneExtraHeight};
}

// The tab is found through the window's user data, which is 0 until kMsgCreate stores it and again
// once the window is detached or destroyed, so each use of tab must allow for null.
intptr_t RedlineTab::ContainerProc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto *tab = reinterpret_cast<RedlineTab *>(platform::ui::get_window_user_data(window));
    switch (message) {
    case platform::ui::kMsgCreate: {
        auto const *params = reinterpret_cast<platform::ui::CreateParams const *>(lparam);
        // user_param is the tab pointer that CreateTabWindow put there.
        tab = params ? reinterpret_cast<RedlineTab *>(params->user_param) : nullptr;
        platform::ui::set_window_user_data(window, reinterpret_cast<intptr_t>(tab));
        if (tab)
            tab->CreatePane(window);
        platform::ui::update_window(window);
        // The answer is the same whether or not a pane was made, so a failed pane does not stop
        // the container from being created.
        return 0;
    }
    // A client area of 300 by 400 gives a pane of 302 by 405. When minimized or of zero width, the
    // pane keeps its last size.
    case platform::ui::kMsgSize: {
        platform::Handle pane = tab ? tab->PaneWindow() : platform::kNullHandle;
        platform::Rect client;
        if (wparam != platform::ui::kSizeMinimized && pane != platform::kNullHandle &&
            platform::ui::get_client_rect(window, client) == platform::Status::Ok && client.width() != 0)
            platform::ui::set_window_pos(pane, client.left, client.top, client.width() + kPaneExtraWidth,
                                         client.height() + kPaneExtraHeight, platform::ui::kPosNoZOrder);
        break;
    }
    case platform::ui::kMsgGetMinMaxInfo: {
        // The tab's smallest size is its pane's: what the pane answers, or,
        // when it lays out nothing itself, the size its template made it.
        platform::Handle pane = tab ? tab->PaneWindow() : platform::kNullHandle;
        auto *limits = reinterpret_cast<platform::ui::MinMaxInfo *>(lparam);
        if (pane == platform::kNullHandle || !limits)
            return 0;
        // Comparing the limits before and after the call shows whether the pane answered. A pane
        // that answers with exactly the values already there is treated as one that did not.
        platform::Size const before = limits->min_track;
        platform::ui::send_message(pane, message, wparam, lparam);
        if (limits->min_track == before) {
            // The maximum keeps any larger limit already set. A pane that is not null implies a
            // tab, so tab needs no test here.
            limits->min_track.cx = std::max(limits->min_track.cx, tab->mPaneSize.cx);
            limits->min_track.cy = std::max(limits->min_track.cy, tab->mPaneSize.cy);
        }
        return 0;
    }
    case platform::ui::kMsgEraseBackground:
        // The pane covers the whole container.
        return 0;
    // mWindow keeps the old handle after this, which is why it is tested with is_window before
    // being destroyed elsewhere.
    case platform::ui::kMsgDestroy:
        platform::ui::set_window_user_data(window, 0);
        break;
    default:
        break;
    }
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

// Makes the new container first and destroys the previous one only once that succeeded; on failure
// mWindow stays as it was and a null handle is returned.
platform::Handle RedlineTab::CreateTabWindow(platform::Handle parent, platform::Rect rect, EString const &name,
                                             uint32_t style)
{
    if (!register_container_class(GetTabType(), &RedlineTab::ContainerProc))
        return platform::kNullHandle;
    std::string const class_name = container_class(GetTabType());
    platform::ui::CreateParams params = nevraview::tab_container_params(class_name.c_str(), parent, rect, name, style);
    params.user_param = reinterpret_cast<intptr_t>(this);
    platform::Handle const previous = mWindow;
    platform::Handle window = platform::ui::create_window(params);
    if (window != platform::kNullHandle) {
        mWindow = window;
        if (previous != platform::kNullHandle && platform::ui::is_window(previous)) {
            // By now the tab's pane belongs to the new container. Detached, the old one cannot
            // resize that pane with its last messages.
            platform::ui::set_window_user_data(previous, 0);
            platform::ui::destroy_window(previous);
        }
    }
    return window;
}

// Null when the context, its frame or the current view is lacking; callers must test for it.
TolvarView *RedlineTab::CurrentTabView() const
{
    ViewerFrame *frame = mContext ? mContext->GetFrame() : nullptr;
    return frame ? frame->GetCurrentView() : nullptr;
}

bool RedlineTab::IsAvailable() { return CurrentTabView() != nullptr; }

// After the tab type come the ids of the title, the two bitmaps and the pane's dialog template, as
// in the other tabs below.
ReviewTreeTab::ReviewTreeTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kReviewTree, 505, 499, 495, 413)
{
}

PaneDialog *ReviewTreeTab::MakePane()
{
    RedlineAddIn *addin = AddIn();
    return new (std::nothrow) ReviewTreePanel(addin, addin ? &addin->StateTable() : nullptr);
}

// The cast holds because this class's MakePane makes nothing but a ReviewTreePanel; changing one
// means changing the other.
ReviewTreePanel *ReviewTreeTab::Panel() const { return static_cast<ReviewTreePanel *>(Pane()); }

// The window is tested as well because a pane object remains even when its dialog could not be
// made.
void ReviewTreeTab::Refresh(int refresh)
{
    if (ReviewTreePanel *panel = Panel(); panel && panel->GetWindow() != platform::kNullHandle)
        panel->Rebuild(refresh != 0);
}

int ReviewTreeTab::PreTranslateMessage(platform::ui::Message *msg)
{
    ReviewTreePanel *panel = Panel();
    return panel ? panel->PreTranslateKey(msg) : 0;
}

MeasureTab::MeasureTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kMeasure, 354, 498, 496, 478)
{
}

// The pane is enabled or disabled only at activation, so a change in the model's or view's
// permission shows the next time the tab is activated.
void MeasureTab::OnActivate(bool active)
{
    TolvarView *view = CurrentTabView();
    platform::Handle pane = PaneWindow();
    if (!active || !view || pane == platform::kNullHandle)
        return;
    TolvarModel *model = view->GetTolvarModel();
    platform::ui::enable_window(pane, model && model->GetMeasureOkay() && !view->GetNoMeasure());
}

CrossSectionTab::CrossSectionTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kCrossSection, 33061, 500, 494, 101)
{
}

// A view that has no model yet still counts as available; only a model known to be a drawing rules
// the tab out.
bool CrossSectionTab::IsAvailable()
{
    TolvarView *view = CurrentTabView();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return view && (!model || model->GetNevraType() != TolvarModel::kDrawing);
}

AnimationTab::AnimationTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kAnimation, 530, 501, 493, 466)
{
}

// Availability is that of the view's current configuration, so it can change when another
// configuration is chosen.
bool AnimationTab::IsAvailable()
{
    TolvarView *view = CurrentTabView();
    NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr;
    if (!animations)
        return false;
    NevraConfigAnimationMgr *config = animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    return config && config->IsAvailable();
}

StampTab::StampTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kStamp, 355, 497, 492, 479)
{
}

bool StampTab::IsAvailable() { return !mHidden && CurrentTabView() != nullptr; }

void StampTab::OnActivate(bool active)
{
    if (!active || mActivated)
        return;
    // Set before the tabs are reread, so that an activation arriving during the reread returns
    // above instead of starting another. It is never reset here, so the reread happens at most
    // once per tab object.
    mActivated = true;
    ViewerFrame *frame = Context() ? Context()->GetFrame() : nullptr;
    if (frame)
        frame->GetTabHost()->ReReadTabs(0);
}
