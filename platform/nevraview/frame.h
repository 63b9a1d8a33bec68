/*
 * frame.h - the viewer's main frame and its side-panel tab host, as
 * headless models.
 *
 * The frame (context operation 0) holds the window the viewer runs in, the
 * current view, the tab host, the wish to lock calls into the graphics core,
 * and the registrations add-ins make at start-up: commands, toolbar buttons,
 * separators, command ids, toolbars. It records every registration in call
 * order so that a test can read them back. What a person sees of them is
 * the frame window's (frame_window.h), which the frame tells of each
 * registration through its FrameDisplay while it has one: the display makes
 * the toolbar windows add-ins ask for, and without a display a toolbar is a
 * handle of its own that names no window.
 *
 * An add-in's command states reach the frame through the update-UI form its
 * state table follows (ViewerUpdateUI): the frame reads the states of the
 * commands it shows itself and registers the toolbar windows it makes for
 * the table, which then sends them its states.
 *
 * The tab host keeps side-panel tabs in the order they were added, each with
 * a hidden flag and the toolbars attached to it, and one current tab, and
 * tells its observer (the frame window) of every change. The frame starts
 * with two tabs of the viewer's own, of types 2 and 4, that show nothing but
 * the toolbars add-ins attach to them; their windows pass the commands and
 * notifications of those toolbars on to their parent.
 *
 * Everything here runs on the viewer's GUI thread. Header-only, so that the
 * graphics library may ask a frame whether to lock without linking this
 * library.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/resource/string_table.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

class AddInInfo;             // an add-in's description, defined with the add-in interface
struct CommentPropertiesRequest; // review_info.h
class CNevraTabletInputPopup;
class TolvarView;
class ViewerAddIn;
class ViewerFrame;

/* The viewer's update-UI form, which an add-in's table of command states
 * follows: the enabled and checked state of each command the table knows
 * (false for one it does not), and the toolbar windows that show its
 * commands, to which the table sends its states (enable, then check, by
 * command id) whenever they change. */
class ViewerUpdateUI {
public:
    virtual bool IsEnabled(int32_t id) const = 0;
    virtual bool IsChecked(int32_t id) const = 0;
    /* Registers a toolbar window (once each); UnregisterToolbar forgets it. */
    virtual void RegisterToolbar(platform::Handle toolbar) = 0;
    virtual void UnregisterToolbar(platform::Handle toolbar) = 0;

protected:
    ~ViewerUpdateUI() = default;
};

/* What shows a frame to a person: told of the frame's registrations as
 * they are made. Implemented by the frame window (frame_window.h). */
class FrameDisplay {
public:
    /* Makes the window of a toolbar an add-in asked for (frame operation
     * 22): its buttons from toolbar resource resource_id of instance, with
     * texts (each ended by a zero), its states from table, in parent (0:
     * the frame's own toolbar band); shown as shown says. Answers the
     * window, or 0 when it cannot be made. */
    virtual platform::Handle MakeToolbar(ViewerAddIn *addin, int32_t resource_id, platform::ModuleHandle instance,
                                         std::string const &texts, ViewerUpdateUI *table, platform::Handle parent,
                                         bool shown) = 0;
    /* A toolbar made by MakeToolbar is to be shown or hidden. */
    virtual void ShowToolbar(platform::Handle toolbar, bool show) = 0;
    /* A labelled command, a picture button or a separator was added to a
     * group (frame operations 25 to 27). */
    virtual void GroupsChanged() = 0;

protected:
    ~FrameDisplay() = default;
};

/* A side-panel tab, implemented by whoever adds it. Operations in order:
 * GetTitle, GetBitmapA, GetBitmapB, CreateTabWindow, OnActivate (default:
 * nothing), IsAvailable (default: true), GetWindow, Refresh (default:
 * nothing), PreTranslateMessage (default: 0, not consumed), then the
 * destructor. The tab type is fixed at construction and read by the host. */
class PLATFORM_EXPORT SidePanelTab {
public:
    explicit SidePanelTab(int32_t tab_type) : mTabType(tab_type) {}
    SidePanelTab(const SidePanelTab &) = delete;
    SidePanelTab &operator=(const SidePanelTab &) = delete;

    virtual EString GetTitle() = 0;
    virtual platform::Handle GetBitmapA() = 0;
    virtual platform::Handle GetBitmapB() = 0;
    virtual platform::Handle CreateTabWindow(platform::Handle parent, platform::Rect rect,
                                             EString const &name, uint32_t style) = 0;
    virtual void OnActivate(bool) {}
    virtual bool IsAvailable() { return true; }
    virtual platform::Handle GetWindow() = 0;
    virtual void Refresh(int) {}
    virtual int PreTranslateMessage(platform::ui::Message *) { return 0; }
    virtual ~SidePanelTab() = default;

    int32_t GetTabType() const { return mTabType; }

private:
    int32_t mTabType;
};

/* Told of every change of a tab host: a tab added or removed, another
 * current tab, hidden flags read again, a toolbar attached. */
class TabHostObserver {
public:
    virtual void TabsChanged() = 0;

protected:
    ~TabHostObserver() = default;
};

/* The frame's side panel. Does not own its tabs (whoever adds a tab keeps
 * it alive until the host ends or the tab is no longer used). */
class PLATFORM_EXPORT TabHost {
public:
    struct Entry {
        SidePanelTab *tab;
        bool hidden;
        std::vector<platform::Handle> toolbars = {}; // attached by operation 2, in order
    };

    TabHost() = default;
    TabHost(const TabHost &) = delete;
    TabHost &operator=(const TabHost &) = delete;
    virtual ~TabHost() = default;

    /* Operation 0: adds tab after the others, hidden when hidden is nonzero.
     * A null tab or a tab already added is ignored. */
    virtual void AddTab(SidePanelTab *tab, int32_t hidden);
    /* Takes tab out of the host (whoever added it is about to destroy it);
     * when it was current, no tab is current afterwards. */
    void RemoveTab(SidePanelTab *tab);
    /* Operation 1: makes the first tab of type tab_type that is not hidden
     * the current tab: the previous current tab gets OnActivate(false), the
     * new one OnActivate(true) (nothing when it is current already).
     * variant is passed by every caller as 0 and not otherwise used. Answers
     * false, changing nothing, when no such tab is shown. */
    virtual bool SelectTab(int32_t tab_type, int32_t variant);
    /* Operation 2: shows toolbar at the top of the first tab of type
     * tab_type (hidden or not). Attaching the same toolbar twice keeps one.
     * Answers false, changing nothing, when there is no such tab or the
     * toolbar is 0. */
    virtual bool AttachToolbar(int32_t tab_type, platform::Handle toolbar);
    /* Operation 3: the window of the first tab of type tab_type (its
     * GetWindow: 0 until the tab made it), 0 when there is no such tab. */
    virtual platform::Handle GetTabWindow(int32_t tab_type) const;
    /* Operation 4: the current tab, or null. */
    virtual SidePanelTab *GetCurrentTab() const;
    /* Operation 5: reads every tab's availability again; a tab that is not
     * available is hidden. When the current tab becomes hidden the first
     * shown tab becomes current (none when all are hidden). refresh nonzero
     * also calls Refresh(1) on each shown tab. */
    virtual void ReReadTabs(int32_t refresh);

    std::vector<Entry> const &Tabs() const { return mTabs; }

    /* The observer told of every change (null: none); not owned. */
    void SetObserver(TabHostObserver *observer) { mObserver = observer; }

    /* A call of operation 1 (SelectTab: first the tab type, then the
     * variant) or 5 (ReReadTabs: the refresh value, second 0), noted as
     * made, so that a test can tell what the frame was asked. */
    struct Call {
        int32_t operation;
        int32_t first;
        int32_t second;
    };
    std::vector<Call> const &Calls() const { return mCalls; }
    void ClearCalls() { mCalls.clear(); }

    /* The toolbars attached to the first tab of type tab_type. */
    std::vector<platform::Handle> AttachedToolbars(int32_t tab_type) const;

private:
    void MakeCurrent(SidePanelTab *tab);
    Entry const *FindType(int32_t tab_type) const;
    void Changed() {
        if (mObserver)
            mObserver->TabsChanged();
    }

    std::vector<Entry> mTabs;
    SidePanelTab *mCurrent = nullptr;
    std::vector<Call> mCalls;
    TabHostObserver *mObserver = nullptr;
};

/* A tab of the viewer's own. The stand-in's show nothing: they stand for
 * the viewer's panes that add-ins attach toolbars to. Its window is a plain
 * child window made by CreateTabWindow, which lays the toolbars made in it
 * across its top whenever it is resized. */
class PLATFORM_EXPORT ViewerOwnTab : public SidePanelTab {
public:
    ViewerOwnTab(int32_t tab_type, char const *title) : SidePanelTab(tab_type), mTitle(title) {}
    ~ViewerOwnTab() override {
        if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
            platform::ui::destroy_window(mWindow);
    }
    EString GetTitle() override { return EString(mTitle); }
    platform::Handle GetBitmapA() override { return platform::kNullHandle; }
    platform::Handle GetBitmapB() override { return platform::kNullHandle; }
    /* Makes the tab's window in parent at rect (style 0: a visible child);
     * answers it, 0 when it cannot be made. */
    platform::Handle CreateTabWindow(platform::Handle parent, platform::Rect rect, EString const &name,
                                     uint32_t style) override;
    platform::Handle GetWindow() override { return mWindow; }

    /* The tab types of the viewer's own tabs the frame starts with. */
    static constexpr int32_t kFirstViewerTab = 2;
    static constexpr int32_t kSecondViewerTab = 4;

private:
    EString mTitle;
    platform::Handle mWindow = platform::kNullHandle;
};

/* Decides whether a toolbar is shown (frame operation 22). */
typedef bool (*ToolbarVisibleFunction)();

class PLATFORM_EXPORT ViewerFrame {
public:
    /* One registration call of an add-in, as the frame received it. Fields
     * a call does not carry stay 0, null or empty. */
    enum class Call : int32_t {
        RegisterAddIn = 21,
        CreateToolbar = 22,
        ShowToolbar = 23,
        AddPaneToolbar = 24,
        AddBitmapButton = 25,
        AddSeparator = 26,
        AddCommand = 27,
        RegisterCommandId = 28,
        RegisterCommandRange = 29,
        CloseCommandStates = 31,
    };
    struct Registration {
        Call call = Call::RegisterAddIn;
        ViewerAddIn *addin = nullptr;
        AddInInfo *info = nullptr;
        platform::ModuleHandle instance = 0;
        int32_t id = 0;       // command, bitmap or resource id; first of a range
        int32_t last = 0;     // last id of a range
        int32_t position = 0;
        int32_t flag = 0;
        std::string text;     // add-in name, command label or toolbar caption (UTF-8)
        std::string group;    // group name, or a toolbar's button texts (UTF-8, each ended by a zero)
        ViewerUpdateUI *table = nullptr;
        platform::Handle window = platform::kNullHandle; // toolbar made or shown
        platform::Handle parent = platform::kNullHandle; // CreateToolbar: the window given as parent
        bool show = false;    // ShowToolbar
    };
    struct Toolbar {
        platform::Handle window;   // the handle the frame answered
        ViewerAddIn *addin;
        int32_t resource_id;
        bool visible;
    };

    /* A frame whose window is window (0 when it has none). Its tab host
     * starts with the viewer's own tabs 2 and 4, in that order. */
    explicit ViewerFrame(platform::Handle window = platform::kNullHandle)
        : mWindow(window), mViewerTabs{ViewerOwnTab(ViewerOwnTab::kFirstViewerTab, "Model"),
                                       ViewerOwnTab(ViewerOwnTab::kSecondViewerTab, "Views")} {
        for (ViewerOwnTab &tab : mViewerTabs)
            mTabHost.AddTab(&tab, 0);
    }
    ViewerFrame(const ViewerFrame &) = delete;
    ViewerFrame &operator=(const ViewerFrame &) = delete;
    virtual ~ViewerFrame() = default;

    /* Operation 0: the frame's window, 0 when it has none. */
    virtual platform::Handle GetWindow();
    /* Operation 2: the current view, or null. */
    virtual TolvarView *GetCurrentView();
    /* Operation 4: the tab host (never null; owned by the frame). */
    virtual TabHost *GetTabHost();
    /* Operation 10: whether calls into the graphics core are to be locked. */
    virtual bool GetGraphicsLocking();

    /* Operation 21: an add-in's description and name. */
    virtual void RegisterAddIn(AddInInfo *info, EString const &name);
    /* Operation 22: makes a toolbar from a toolbar resource of instance and
     * answers its window handle (never 0): the window the display made, or
     * without one a handle distinct for every such toolbar of the process.
     * Shown when visible is null or answers true. */
    virtual platform::Handle CreateToolbar(ViewerAddIn *addin, int32_t resource_id,
                                           platform::ModuleHandle instance,
                                           ToolbarVisibleFunction visible, int32_t a, int32_t b,
                                           int32_t c, EString const &caption, EString const &texts,
                                           ViewerUpdateUI *table, platform::Handle parent);
    /* Operation 23: shows or hides a toolbar made by operation 22. */
    virtual void ShowToolbar(platform::Handle toolbar, bool show);
    /* Operation 24: a toolbar resource of a pane. */
    virtual void AddPaneToolbar(ViewerAddIn *addin, int32_t resource_id,
                                platform::ModuleHandle instance);
    /* Operation 25: a bitmap button at position in group. */
    virtual void AddBitmapButton(ViewerAddIn *addin, int32_t bitmap_id,
                                 platform::ModuleHandle instance, EString const &group,
                                 int32_t position, int32_t flag, ViewerUpdateUI *table);
    /* Operation 26: a separator at position in group. */
    virtual void AddSeparator(ViewerAddIn *addin, platform::ModuleHandle instance,
                              EString const &group, int32_t position, int32_t flag,
                              ViewerUpdateUI *table);
    /* Operation 27: a labelled command at position in group. */
    virtual void AddCommand(ViewerAddIn *addin, platform::ModuleHandle instance,
                            EString const &label, int32_t id, EString const &group,
                            int32_t position, int32_t flag, ViewerUpdateUI *table);
    /* Operation 28: a command id of the add-in. */
    virtual void RegisterCommandId(ViewerAddIn *addin, int32_t id,
                                   platform::ModuleHandle instance);
    /* Operation 29: the command ids first..last of the add-in. */
    virtual void RegisterCommandRange(ViewerAddIn *addin, int32_t first, int32_t last,
                                      platform::ModuleHandle instance);
    /* Operation 30: the frame's command id for an add-in's command id
     * registered by operations 27 to 29, 0 when it was not registered. The
     * frame numbers registered ids from kFirstFrameCommandId on, in
     * registration order. */
    virtual int32_t FrameCommandId(ViewerAddIn *addin, int32_t id) const;
    /* Operation 31: the add-in's registrations into table are complete. */
    virtual void CloseCommandStates(ViewerUpdateUI *table);
    /* Message kMsgAddInCommandNumber (frame_messages.h): the frame's number
     * for command id of the add-in of module, which is id itself. The frame
     * notes the module for a number that its command message can carry (1
     * to 0xFFFF), so that the message reaches that module's add-in; a later
     * query of another module for the same number takes it over. */
    int32_t AddInCommandNumber(void *module, int32_t id);
    /* The module that last asked for command number, null when none did. */
    void *ModuleOfCommandNumber(int32_t number) const;
    /* Operation 33: the tablet input pop-up; there is no tablet here, so
     * none (null). */
    virtual CNevraTabletInputPopup *GetTabletInputPopup();

    /* Message kMsgCommentProperties to the frame window: lparam is a
     * CommentPropertiesRequest. The frame takes it: it records what was
     * asked (CommentRequests) and frees it; answers 1 (taken), 0 for a
     * null request. Defined in the library (review_info.cpp): only its
     * users call it. */
    intptr_t TakeCommentPropertiesRequest(CommentPropertiesRequest *request);
    struct CommentRequest {
        int32_t key = -1;
        bool has_info = false;
        int32_t line_weight = 0;
        uint32_t color = 0;
        std::string font_name;   // UTF-8
        float font_size = 0.0f;
        int32_t font_effects = 0;
    };
    std::vector<CommentRequest> const &CommentRequests() const { return mCommentRequests; }
    static constexpr uint32_t kMsgCommentProperties = 0x510;

    /* The stand-in's own controls. */
    void SetWindow(platform::Handle window) { mWindow = window; }
    /* The display told of the registrations from now on (null: none); not
     * owned. */
    void SetDisplay(FrameDisplay *display) { mDisplay = display; }
    FrameDisplay *GetDisplay() const { return mDisplay; }
    void SetCurrentView(TolvarView *view) { mCurrentView = view; }
    void SetGraphicsLocking(bool lock) { mGraphicsLocking = lock; }
    std::vector<Registration> const &Registrations() const { return mRegistrations; }
    std::vector<Toolbar> const &Toolbars() const { return mToolbars; }
    /* The frame's own toolbars whose buttons run registered commands (the
     * display's command groups): their commands carry no parameter. */
    void AddCommandBar(platform::Handle toolbar) { mCommandBars.push_back(toolbar); }
    void RemoveCommandBar(platform::Handle toolbar) {
        for (size_t i = 0; i < mCommandBars.size(); ++i) {
            if (mCommandBars[i] == toolbar) {
                mCommandBars.erase(mCommandBars.begin() + static_cast<ptrdiff_t>(i));
                return;
            }
        }
    }
    /* Whether source (a command message's lparam) is one of them. */
    bool IsCommandBar(intptr_t source) const {
        for (platform::Handle t : mCommandBars) {
            if (source != 0 && static_cast<intptr_t>(t) == source)
                return true;
        }
        return false;
    }

    static constexpr int32_t kFirstFrameCommandId = 0xA000;

private:
    static std::string Utf8Of(EString const &text) {
        char const *s = text.GetAsUTF8();
        return s ? std::string(s) : std::string();
    }
    /* Toolbar handles: distinct for the process, counting down from the top
     * of the 32-bit range so that they never meet the small handles of the
     * window tables. */
    static platform::Handle NextToolbarHandle() {
        static std::atomic<uint32_t> next{0xFFFFFFF0u};
        return next.fetch_sub(1);
    }

    struct CommandMapping {
        ViewerAddIn *addin;
        int32_t addin_id;
        int32_t frame_id;
    };
    void MapCommand(ViewerAddIn *addin, int32_t id);

    void GroupsChanged() {
        if (mDisplay)
            mDisplay->GroupsChanged();
    }

    platform::Handle mWindow;
    FrameDisplay *mDisplay = nullptr;
    TolvarView *mCurrentView = nullptr;
    bool mGraphicsLocking = false;
    // The viewer's tabs outlive the host's use of them.
    ViewerOwnTab mViewerTabs[2];
    TabHost mTabHost;
    std::vector<Registration> mRegistrations;
    std::vector<Toolbar> mToolbars;
    std::vector<platform::Handle> mCommandBars;
    std::vector<CommandMapping> mCommands;
    struct CommandNumber {
        int32_t number;
        void *module;
    };
    std::vector<CommandNumber> mCommandNumbers;
    std::vector<CommentRequest> mCommentRequests;
};

/* --- tab host --- */

inline void TabHost::AddTab(SidePanelTab *tab, int32_t hidden) {
    if (!tab)
        return;
    for (Entry const &e : mTabs) {
        if (e.tab == tab)
            return;
    }
    mTabs.push_back({tab, hidden != 0});
    Changed();
}

inline void TabHost::MakeCurrent(SidePanelTab *tab) {
    if (tab == mCurrent)
        return;
    SidePanelTab *previous = mCurrent;
    mCurrent = tab;
    if (previous)
        previous->OnActivate(false);
    if (tab)
        tab->OnActivate(true);
    Changed();
}

inline void TabHost::RemoveTab(SidePanelTab *tab) {
    for (size_t i = 0; i < mTabs.size(); ++i) {
        if (mTabs[i].tab == tab) {
            mTabs.erase(mTabs.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    if (mCurrent == tab)
        mCurrent = nullptr;
    Changed();
}

inline bool TabHost::SelectTab(int32_t tab_type, int32_t variant) {
    mCalls.push_back({1, tab_type, variant});
    for (Entry const &e : mTabs) {
        if (!e.hidden && e.tab->GetTabType() == tab_type) {
            MakeCurrent(e.tab);
            return true;
        }
    }
    return false;
}

inline SidePanelTab *TabHost::GetCurrentTab() const { return mCurrent; }

inline TabHost::Entry const *TabHost::FindType(int32_t tab_type) const {
    for (Entry const &e : mTabs) {
        if (e.tab->GetTabType() == tab_type)
            return &e;
    }
    return nullptr;
}

inline bool TabHost::AttachToolbar(int32_t tab_type, platform::Handle toolbar) {
    Entry const *found = FindType(tab_type);
    if (!found || toolbar == platform::kNullHandle)
        return false;
    Entry &e = mTabs[static_cast<size_t>(found - mTabs.data())];
    for (platform::Handle t : e.toolbars) {
        if (t == toolbar)
            return true;
    }
    e.toolbars.push_back(toolbar);
    Changed();
    return true;
}

inline platform::Handle TabHost::GetTabWindow(int32_t tab_type) const {
    Entry const *found = FindType(tab_type);
    return found ? found->tab->GetWindow() : platform::kNullHandle;
}

inline std::vector<platform::Handle> TabHost::AttachedToolbars(int32_t tab_type) const {
    Entry const *found = FindType(tab_type);
    return found ? found->toolbars : std::vector<platform::Handle>();
}

/* --- the viewer's own tabs --- */

namespace nevraview {

/* The parameters of a tab's container window of class class_name in
 * parent at rect, titled name; style 0 means a visible child that clips
 * its siblings and children. */
inline platform::ui::CreateParams tab_container_params(char const *class_name, platform::Handle parent,
                                                       platform::Rect rect, EString const &name, uint32_t style) {
    platform::ui::CreateParams params;
    params.class_name = class_name;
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
    return params;
}

} // namespace nevraview

/* The procedure of a viewer tab's window: the commands and notifications of
 * the toolbars add-ins put on it go on to its parent (the side panel, which
 * passes them to the frame). */
inline intptr_t viewer_tab_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == platform::ui::kMsgCommand || message == platform::ui::kMsgNotify) {
        platform::Handle const parent = platform::ui::get_parent(window);
        return parent != platform::kNullHandle ? platform::ui::send_message(parent, message, wparam, lparam) : 0;
    }
    if (message == platform::ui::kMsgSize) {
        // Its toolbars span its width at its top.
        platform::Rect client{};
        platform::ui::get_client_rect(window, client);
        int32_t y = 0;
        for (platform::Handle child : platform::ui::get_children(window)) {
            if (platform::ui::get_window_class(child) != platform::ui::kClassToolbar)
                continue;
            platform::Rect bounds{};
            platform::ui::send_message(child, platform::ui::kToolbarSetRows, 1, reinterpret_cast<intptr_t>(&bounds));
            platform::ui::move_window(child, 0, y, client.right, bounds.height(), true);
            y += bounds.height();
        }
    }
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

inline platform::Handle ViewerOwnTab::CreateTabWindow(platform::Handle parent, platform::Rect rect,
                                                      EString const &name, uint32_t style) {
    static constexpr char kClass[] = "NevraViewerTab";
    platform::ui::WindowClass cls;
    cls.name = kClass;
    cls.proc = viewer_tab_proc;
    cls.has_background = true;
    cls.background = platform::ui::system_color(platform::ui::kColorButtonFace);
    platform::Status const status = platform::ui::register_class(cls);
    if (status != platform::Status::Ok && status != platform::Status::AlreadyExists)
        return platform::kNullHandle;
    platform::Handle window =
        platform::ui::create_window(nevraview::tab_container_params(kClass, parent, rect, name, style));
    if (window != platform::kNullHandle) {
        if (mWindow != platform::kNullHandle && platform::ui::is_window(mWindow))
            platform::ui::destroy_window(mWindow);
        mWindow = window;
    }
    return window;
}

inline void TabHost::ReReadTabs(int32_t refresh) {
    mCalls.push_back({5, refresh, 0});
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
        MakeCurrent(first);
    }
    if (refresh) {
        for (Entry const &e : mTabs) {
            if (!e.hidden)
                e.tab->Refresh(1);
        }
    }
    Changed();
}

/* --- frame --- */

inline platform::Handle ViewerFrame::GetWindow() { return mWindow; }
inline TolvarView *ViewerFrame::GetCurrentView() { return mCurrentView; }
inline TabHost *ViewerFrame::GetTabHost() { return &mTabHost; }
inline bool ViewerFrame::GetGraphicsLocking() { return mGraphicsLocking; }

inline void ViewerFrame::RegisterAddIn(AddInInfo *info, EString const &name) {
    Registration r;
    r.call = Call::RegisterAddIn;
    r.info = info;
    r.text = Utf8Of(name);
    mRegistrations.push_back(std::move(r));
}

inline platform::Handle ViewerFrame::CreateToolbar(ViewerAddIn *addin, int32_t resource_id,
                                            platform::ModuleHandle instance,
                                            ToolbarVisibleFunction visible, int32_t, int32_t,
                                            int32_t, EString const &caption, EString const &texts,
                                            ViewerUpdateUI *table, platform::Handle parent) {
    bool shown = visible ? visible() : true;
    // The texts are a list of zero-terminated texts: keep all of them.
    std::string const all_texts = texts.GetAsSTLString();
    platform::Handle window = mDisplay ? mDisplay->MakeToolbar(addin, resource_id, instance, all_texts, table,
                                                               parent, shown)
                                       : platform::kNullHandle;
    if (window == platform::kNullHandle)
        window = NextToolbarHandle();
    mToolbars.push_back({window, addin, resource_id, shown});
    Registration r;
    r.call = Call::CreateToolbar;
    r.addin = addin;
    r.instance = instance;
    r.id = resource_id;
    r.text = Utf8Of(caption);
    r.group = all_texts;
    r.table = table;
    r.window = window;
    r.parent = parent;
    r.show = shown;
    mRegistrations.push_back(std::move(r));
    return window;
}

inline void ViewerFrame::ShowToolbar(platform::Handle toolbar, bool show) {
    for (Toolbar &t : mToolbars) {
        if (t.window == toolbar)
            t.visible = show;
    }
    Registration r;
    r.call = Call::ShowToolbar;
    r.window = toolbar;
    r.show = show;
    mRegistrations.push_back(std::move(r));
    if (mDisplay)
        mDisplay->ShowToolbar(toolbar, show);
}

inline void ViewerFrame::AddPaneToolbar(ViewerAddIn *addin, int32_t resource_id,
                                 platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::AddPaneToolbar;
    r.addin = addin;
    r.id = resource_id;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
}

inline void ViewerFrame::AddBitmapButton(ViewerAddIn *addin, int32_t bitmap_id,
                                  platform::ModuleHandle instance, EString const &group,
                                  int32_t position, int32_t flag, ViewerUpdateUI *table) {
    Registration r;
    r.call = Call::AddBitmapButton;
    r.addin = addin;
    r.id = bitmap_id;
    r.instance = instance;
    r.group = Utf8Of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
    GroupsChanged();
}

inline void ViewerFrame::AddSeparator(ViewerAddIn *addin, platform::ModuleHandle instance,
                               EString const &group, int32_t position, int32_t flag,
                               ViewerUpdateUI *table) {
    Registration r;
    r.call = Call::AddSeparator;
    r.addin = addin;
    r.instance = instance;
    r.group = Utf8Of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
    GroupsChanged();
}

inline void ViewerFrame::MapCommand(ViewerAddIn *addin, int32_t id) {
    for (CommandMapping const &m : mCommands) {
        if (m.addin == addin && m.addin_id == id)
            return;
    }
    int32_t frame_id = kFirstFrameCommandId + static_cast<int32_t>(mCommands.size());
    mCommands.push_back({addin, id, frame_id});
}

inline void ViewerFrame::AddCommand(ViewerAddIn *addin, platform::ModuleHandle instance,
                             EString const &label, int32_t id, EString const &group,
                             int32_t position, int32_t flag, ViewerUpdateUI *table) {
    Registration r;
    r.call = Call::AddCommand;
    r.addin = addin;
    r.instance = instance;
    r.text = Utf8Of(label);
    r.id = id;
    r.group = Utf8Of(group);
    r.position = position;
    r.flag = flag;
    r.table = table;
    mRegistrations.push_back(std::move(r));
    MapCommand(addin, id);
    GroupsChanged();
}

inline void ViewerFrame::RegisterCommandId(ViewerAddIn *addin, int32_t id,
                                    platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::RegisterCommandId;
    r.addin = addin;
    r.id = id;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
    MapCommand(addin, id);
}

inline void ViewerFrame::RegisterCommandRange(ViewerAddIn *addin, int32_t first, int32_t last,
                                       platform::ModuleHandle instance) {
    Registration r;
    r.call = Call::RegisterCommandRange;
    r.addin = addin;
    r.id = first;
    r.last = last;
    r.instance = instance;
    mRegistrations.push_back(std::move(r));
    // A reversed or oversized range maps nothing rather than running away.
    if (first <= last && static_cast<int64_t>(last) - first < 4096) {
        for (int64_t id = first; id <= last; ++id)
            MapCommand(addin, static_cast<int32_t>(id));
    }
}

inline int32_t ViewerFrame::FrameCommandId(ViewerAddIn *addin, int32_t id) const {
    for (CommandMapping const &m : mCommands) {
        if (m.addin == addin && m.addin_id == id)
            return m.frame_id;
    }
    return 0;
}

inline void ViewerFrame::CloseCommandStates(ViewerUpdateUI *table) {
    Registration r;
    r.call = Call::CloseCommandStates;
    r.table = table;
    mRegistrations.push_back(std::move(r));
}

inline int32_t ViewerFrame::AddInCommandNumber(void *module, int32_t id) {
    if (id <= 0 || id > 0xFFFF)
        return id;
    for (CommandNumber &n : mCommandNumbers) {
        if (n.number == id) {
            n.module = module;
            return id;
        }
    }
    mCommandNumbers.push_back({id, module});
    return id;
}

inline void *ViewerFrame::ModuleOfCommandNumber(int32_t number) const {
    for (CommandNumber const &n : mCommandNumbers) {
        if (n.number == number)
            return n.module;
    }
    return nullptr;
}

inline CNevraTabletInputPopup *ViewerFrame::GetTabletInputPopup() { return nullptr; }
