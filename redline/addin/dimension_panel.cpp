/*
 * dimension_panel.cpp - the Dimension tool's floating panel window.
 */
#include "redline/addin/dimension_panel.h"

#include "platform/nevraview/frame.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/model/review_model.h"

namespace {

constexpr uint32_t kPanelTemplate = 360;
constexpr uint32_t kPanelTitle = 356;

/* The panel's messages: everything is left to the dialog's own handling. */
bool panel_proc(void *, platform::Handle, uint32_t, uintptr_t, intptr_t, intptr_t *) { return false; }

} // namespace

DimensionPanel::~DimensionPanel()
{
    if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
        platform::ui::destroy_window(mWindow);
}

platform::Handle DimensionPanel::Show(ViewerFrame *frame)
{
    if (mWindow != platform::kNullHandle && !platform::ui::is_window(mWindow))
        mWindow = platform::kNullHandle; // destroyed by its owner meanwhile
    if (mWindow == platform::kNullHandle) {
        platform::ui::DialogCreation creation;
        creation.owner = frame ? frame->GetWindow() : platform::kNullHandle;
        creation.proc = panel_proc;
        creation.context = this;
        mWindow = platform::ui::create_dialog(RedlineResources(), kPanelTemplate, creation);
        if (mWindow == platform::kNullHandle)
            return platform::kNullHandle;
    }
    SidePanelTab *tab = frame ? frame->GetTabHost()->GetCurrentTab() : nullptr;
    platform::Handle tab_window = tab ? tab->GetWindow() : platform::kNullHandle;
    platform::Rect tab_rect, client;
    if (tab_window != platform::kNullHandle &&
        platform::ui::get_window_rect(tab_window, tab_rect) == platform::Status::Ok &&
        platform::ui::get_client_rect(mWindow, client) == platform::Status::Ok) {
        platform::ui::move_window(mWindow, tab_rect.right - 230, tab_rect.top + 31, client.right - client.left,
                                  client.bottom - client.top + 20, true);
    }
    EString const title = ResourceString(kPanelTitle);
    char const *text = title.GetAsUTF8();
    platform::ui::set_window_text(mWindow, text ? text : "");
    platform::ui::show_window(mWindow, platform::ui::kShowNormal);
    return mWindow;
}
