/*
 * frame.cpp - the headless frame and tab host: registrations are recorded
 * in call order, toolbars get handles of their own, tabs keep their order
 * and hidden flags.
 */
#include "platform/nevraview/frame.h"

#include <atomic>

#include "graphics/manager/EString.h"

namespace {

// Makes an owned copy, so a recorded registration does not depend on the caller's EString staying
// alive. A null text becomes an empty string, because building a std::string from null is
// undefined.
std::string utf8_of(EString const &text) {
    char const *s = text.GetAsUTF8();
    return s ? std::string(s) : std::string();
}

/* Toolbar handles: distinct for the process, counting down from the top of
 * the 32-bit range so that they never meet the small handles of the window
 * tables. */
std::atomic<uint32_t> g_next_toolbar{0xFFFFFFF0u};

} // namespace

/* --- tab host --- */

TabHost::~TabHost() = default;

// Adding a tab does not make it current; that takes SelectTab or ReReadTabs. A tab added a second
// time keeps its place and its earlier hidden flag, even if the new call passes a different one.
void TabHost::AddTab(SidePanelTab *tab, int32_t hidden) {
    if (!tab)
        return;
    for (Entry const &e : mTabs) {
        if (e.tab == tab)
            return;
    }
    mTabs.push_back({tab, hidden != 0});
}

// The new tab is stored before either callback runs, so a tab that asks for the current tab inside
// OnActivate already sees the new one. The old tab is told first, then the new one. Null is
// accepted and leaves no tab current.
void TabHost::MakeCurrent(SidePanelTab *tab) {
    if (tab == mCurrent)
        return;
    SidePanelTab *previous = mCurrent;
    mCurrent = tab;
    if (previous)
        previous->OnActivate(false);
    if (tab)
        tab->OnActivate(true);
}

// Picks the first tab of this type that is not hidden. When nothing matches, the current tab stays
// as it was; when the match is already current, the answer is true but no OnActivate call is made.
bool TabHost::SelectTab(int32_t tab_type, int32_t) {
    for (Entry const &e : mTabs) {
        if (!e.hidden && e.tab->GetTabType() == tab_type) {
            MakeCurrent(e.tab);
            return true;
        }
    }
    return false;
}

SidePanelTab *TabHost::GetCurrentTab() const { return mCurrent; }

// Hidden flags are renewed for all tabs before a replacement is chosen, so the choice never rests
// on old flags. With A current and now unavailable and B available, A gets OnActivate(false), B
// gets OnActivate(true), and then B is refreshed if refresh is nonzero.
void TabHost::ReReadTabs(int32_t refresh) {
    bool current_shown = false;
    for (Entry &e : mTabs) {
        e.hidden = !e.tab->IsAvailable();
        if (e.tab == mCurrent && !e.hidden)
            current_shown = true;
    }
    if (!current_shown) {
        SidePanelTab *first = nullptr;
        for (Entry const &e : mTabs) {
            if (!e.hidden) {
                first = e.tab;
                break;
            }
        }
        // With no available tab, first is still null and this call deactivates the old tab and
        // leaves none current.
        MakeCurrent(first);
    }
    if (refresh) {
        for (Entry const &e : mTabs) {
            if (!e.hidden)
                e.tab->Refresh(1);
        }
    }
}

/* --- frame --- */

ViewerFrame::ViewerFrame(platform::Handle window) : mWindow(window) {}
ViewerFrame::~ViewerFrame() = default;

platform::Handle ViewerFrame::GetWindow() { return mWindow; }
TolvarView *ViewerFrame::GetCurrentView() { return mCurrentView; }
// Points into the frame itself, so it is valid only as long as the frame lives and must not be
// deleted.
TabHost *ViewerFrame::GetTabHost() { return &mTabHost; }
bool ViewerFrame::GetGraphicsLocking() { return mGraphicsLocking; }

void ViewerFrame::RegisterAddIn(AddInInfo *info, EString const &name) {
    Registration r;
    r.call = Call::RegisterAddIn;
    r.info = info;
    r.text = utf8_of(name);
    mRegistrations.push_back(std::move(r));
}

platform::Handle ViewerFrame::CreateToolbar(ViewerAddIn *addin, int32_t resource_id,
                                            platform::ModuleHandle instance,
                                            ToolbarVisibleFunction visible, int32_t, int32_t,
                                            int32_t, EString const &caption, EString const &texts,
                                            CommandStateTable *table, platform::Handle parent) {
    (void)parent;
    // fetch_sub returns the value before the subtraction: the first toolbar gets 0xFFFFFFF0, the
    // next 0xFFFFFFEF.
    platform::Handle window = g_next_toolbar.fetch_sub(1);
    // The callback is asked once, here; later changes arrive through ShowToolbar. Without a
    // callback the toolbar starts out shown.
    bool shown = visible ? visible() : true;
    mToolbars.push_back({window, addin, resource_id, shown});
    Registration r;
    r.call = Call::CreateToolbar;
    r.addin = addin;
    r.instance = instance;
    r.id = resource_id;
    r.text = utf8_of(caption);
    // The record has no field of its own for the toolbar's texts, so they travel in group, while
    // text holds the caption.
    r.group = utf8_of(texts);
    r.table = table;
    r.window = window;
    r.show = shown;
    mRegistrations.push_back(std::move(r));
    return window;
}

// An unknown handle changes no toolbar, but the call is still recorded.
void ViewerFrame::ShowToolbar(platform::Handle toolbar, bool show) {
    for (Toolbar &t : mToolbars) {
        if (t.window == toolbar)
            t.visible = show;
    }
    Registration r;
    r.call = Call::ShowToolbar;
    r.window = toolbar;
    r.show = show;
    mRegistrations.push_back(std::move(r));
}

void ViewerFrame::AddPaneToolbar(ViewerAddIn *addin, int32_t resource_id,
                                 platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::AddPaneToolbar;
    r.addin = addin;
    r.id = resource_id;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
}

void ViewerFrame::AddBitmapButton(ViewerAddIn *addin, int32_t bitmap_id,
                                  platform::ModuleHandle instance, EString const &group,
                                  int32_t position, int32_t flag, CommandStateTable *table) {
    Registration r;
    r.call = Call::AddBitmapButton;
    r.addin = addin;
    r.id = bitmap_id;
    r.instance = instance;
    r.group = utf8_of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
}

void ViewerFrame::AddSeparator(ViewerAddIn *addin, platform::ModuleHandle instance,
                               EString const &group, int32_t position, int32_t flag,
                               CommandStateTable *table) {
    Registration r;
    r.call = Call::AddSeparator;
    r.addin = addin;
    r.instance = instance;
    r.group = utf8_of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
}

// Gives each distinct pair of add-in and id the next free frame id: the first gets
// kFirstFrameCommandId, the third that value plus 2. A repeated pair keeps its id. The number
// comes from the list's size, so removing entries would hand out an id twice.
void ViewerFrame::MapCommand(ViewerAddIn *addin, int32_t id) {
    for (CommandMapping const &m : mCommands) {
        if (m.addin == addin && m.addin_id == id)
            return;
    }
    int32_t frame_id = kFirstFrameCommandId + static_cast<int32_t>(mCommands.size());
    mCommands.push_back({addin, id, frame_id});
}

void ViewerFrame::AddCommand(ViewerAddIn *addin, platform::ModuleHandle instance,
                             EString const &label, int32_t id, EString const &group,
                             int32_t position, int32_t flag, CommandStateTable *table) {
    Registration r;
    r.call = Call::AddCommand;
    r.addin = addin;
    r.instance = instance;
    r.text = utf8_of(label);
    r.id = id;
    r.group = utf8_of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
    MapCommand(addin, id);
}

void ViewerFrame::RegisterCommandId(ViewerAddIn *addin, int32_t id,
                                    platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::RegisterCommandId;
    r.addin = addin;
    r.id = id;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
    MapCommand(addin, id);
}

void ViewerFrame::RegisterCommandRange(ViewerAddIn *addin, int32_t first, int32_t last,
                                       platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::RegisterCommandRange;
    r.addin = addin;
    // For a range, id holds the first command and last the final one, both inclusive.
    r.id = first;
    r.last = last;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
    // A reversed or oversized range maps nothing rather than running away.
    if (first <= last && static_cast<int64_t>(last) - first < 4096) {
        // The 64-bit counter lets the loop end when last is the largest int32, where a 32-bit one
        // would overflow. A range of 10 to 12 maps three ids.
        for (int64_t id = first; id <= last; ++id)
            MapCommand(addin, static_cast<int32_t>(id));
    }
}

// Gives 0 for a pair that was never mapped, including ids from a range that was recorded but
// refused.
int32_t ViewerFrame::FrameCommandId(ViewerAddIn *addin, int32_t id) const {
    for (CommandMapping const &m : mCommands) {
        if (m.addin == addin && m.addin_id == id)
            return m.frame_id;
    }
    return 0;
}

void ViewerFrame::CloseCommandStates(CommandStateTable *table) {
    Registration r;
    r.call = Call::CloseCommandStates;
    r.table = table;
    mRegistrations.push_back(std::move(r));
}

// There is no popup here, so callers must handle null.
CNevraTabletInputPopup *ViewerFrame::GetTabletInputPopup() { return nullptr; }
