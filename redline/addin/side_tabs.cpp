/*
 * side_tabs.cpp - the add-in's side-panel tabs.
 */
#include "redline/addin/side_tabs.h"

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/thread_context.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/model/review_model.h"

namespace {

constexpr char kContainerClass[] = "RedlineTabContainer";

intptr_t container_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The pane inside covers the whole container.
    if (message == platform::ui::kMsgEraseBackground)
        return 0;
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

bool register_container_class()
{
    static bool const registered = [] {
        platform::ui::WindowClass cls;
        cls.name = kContainerClass;
        cls.proc = container_proc;
        platform::Status status = platform::ui::register_class(cls);
        return status == platform::Status::Ok || status == platform::Status::AlreadyExists;
    }();
    return registered;
}

} // namespace

RedlineTab::RedlineTab(ViewerThreadContext *context, RedlineAddIn *addin, int32_t tab_type, uint32_t title_id,
                       uint32_t bitmap_a_id, uint32_t bitmap_b_id)
    : SidePanelTab(tab_type), mContext(context), mAddIn(addin), mTitle(ResourceString(title_id)),
      mBitmapA(platform::ui::load_bitmap(RedlineResources(), bitmap_a_id, 0)),
      mBitmapB(platform::ui::load_bitmap(RedlineResources(), bitmap_b_id, 0))
{
}

RedlineTab::~RedlineTab()
{
    if (mBitmapA != platform::kNullHandle)
        platform::gdi::delete_object(mBitmapA);
    if (mBitmapB != platform::kNullHandle)
        platform::gdi::delete_object(mBitmapB);
    if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
        platform::ui::destroy_window(mWindow);
}

platform::Handle RedlineTab::CreateTabWindow(platform::Handle parent, platform::Rect rect, EString const &name,
                                             uint32_t style)
{
    if (!register_container_class())
        return platform::kNullHandle;
    platform::ui::CreateParams params;
    params.class_name = kContainerClass;
    char const *title = name.GetAsUTF8();
    params.title = title ? title : "";
    params.style = style != 0 ? style
                              : platform::ui::kStyleChild | platform::ui::kStyleVisible |
                                    platform::ui::kStyleClipSiblings | platform::ui::kStyleClipChildren;
    params.parent = parent;
    params.x = rect.left;
    params.y = rect.top;
    params.width = rect.right - rect.left;
    params.height = rect.bottom - rect.top;
    platform::Handle window = platform::ui::create_window(params);
    if (window != platform::kNullHandle) {
        if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
            platform::ui::destroy_window(mWindow);
        mWindow = window;
    }
    return window;
}

TolvarView *RedlineTab::CurrentTabView() const
{
    ViewerFrame *frame = mContext ? mContext->GetFrame() : nullptr;
    return frame ? frame->GetCurrentView() : nullptr;
}

bool RedlineTab::IsAvailable() { return CurrentTabView() != nullptr; }

ReviewTreeTab::ReviewTreeTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kReviewTree, 505, 499, 495)
{
}

MeasureTab::MeasureTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kMeasure, 354, 498, 496)
{
}

CrossSectionTab::CrossSectionTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kCrossSection, 33061, 500, 494)
{
}

bool CrossSectionTab::IsAvailable()
{
    TolvarView *view = CurrentTabView();
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return view && (!model || model->GetNevraType() != TolvarModel::kDrawing);
}

AnimationTab::AnimationTab(ViewerThreadContext *context, RedlineAddIn *addin)
    : RedlineTab(context, addin, kAnimation, 530, 501, 493)
{
}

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
    : RedlineTab(context, addin, kStamp, 355, 497, 492)
{
}

bool StampTab::IsAvailable() { return !mHidden && CurrentTabView() != nullptr; }

void StampTab::OnActivate(bool active)
{
    if (!active || mActivated)
        return;
    mActivated = true;
    ViewerFrame *frame = Context() ? Context()->GetFrame() : nullptr;
    if (frame)
        frame->GetTabHost()->ReReadTabs(0);
}
