/*
 * frame_window.h - the frame window as a person sees it: the toolbars the
 * viewer and its add-ins register, the side panel with its tab strip and
 * the current tab's pane, and the place of the document's view.
 *
 * Layout of the frame's client area:
 *   - the toolbar band along the top: first the viewer's own group ("File":
 *     Open Markup...), then one toolbar per command group the add-ins
 *     registered (frame operations 25 to 27: labelled commands with their
 *     labels beside them, picture buttons with their pictures, separators,
 *     in the order of their positions), then the toolbars add-ins made
 *     without a parent (frame operation 22) that are shown, with their
 *     pictures; toolbars are placed left to right and start a new row where
 *     the next would cross the right edge (one that is wider than the frame
 *     on its own is folded into more rows of buttons);
 *   - the side panel at the left below the band: the tab strip (the shown
 *     tabs of the tab host, in its order, with their titles and pictures)
 *     and below it the window of the current tab, its pane;
 *   - the view to the right of the side panel, below the band (ViewArea).
 * Every change of the frame's size, of the shown toolbars and of the tab
 * host's tabs lays them out again, and sets the frame's smallest size
 * (ui::set_window_min_size) to the size at which all of it shows whole:
 * the side panel at its full width beside a view as wide, the band folded
 * at that width, the tab strip and the largest of the smallest sizes the
 * panes answer to kMsgGetMinMaxInfo.
 *
 * Toolbars add-ins ask for are made here (the frame's FrameDisplay):
 * their buttons come from the toolbar resource, their pictures from the
 * image lists the add-in gives them, their tooltips from the command's
 * string in the add-in's resource module (the short text after its line
 * feed), and they are registered with the add-in's update-UI table, which
 * then enables, disables (greyed) and checks their buttons. Toolbars made
 * in a tab's window (the viewer's own tabs) lie across the top of that tab
 * and also show their button texts. The group toolbars take their states
 * from the same tables, read at every idle pass.
 *
 * A click on a button sends the frame window kMsgCommand with the command
 * id, which reaches the add-in that registered it (frame_messages.h), as a
 * script's command message does. A click on a tab makes it the host's
 * current tab. A tab made by an add-in gets its window the first time the
 * frame lays out its panel: CreateTabWindow in the side panel, hidden until
 * it is current. With nothing current the frame makes the first shown tab
 * current. At every idle pass the host reads the tabs' availability again
 * when a tab's has changed (a view came or went, animations were read), so
 * that the strip shows the tabs that can be used.
 *
 * Runs on the viewer's GUI thread; the frame window's procedure hands it
 * its size, notification and idle work.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/nevraview/frame.h"

class ViewerThreadContext;

namespace nevraview {

class PLATFORM_EXPORT FrameWindow : public FrameDisplay, public TabHostObserver {
public:
    /* The width of the side panel (more when a pane's smallest width is
     * more; less when the frame is narrow: at most half its width). */
    static constexpr int32_t kSidePanelWidth = 270;
    /* The gap between the side panel and the view. */
    static constexpr int32_t kPanelGap = 3;
    /* The viewer's own command on its "File" group: asks for a ".markup"
     * file (the open file dialog) and reads it onto the active document. */
    static constexpr uint32_t kCommandOpenMarkup = 0xE140;

    /* The frame of context, whose window is frame_window: becomes the
     * frame's display and the observer of its tab host. */
    FrameWindow(ViewerThreadContext *context, platform::Handle frame_window);
    /* Stops being the frame's display and observer. The windows made here
     * are children of the frame window and go with it. */
    ~FrameWindow();
    FrameWindow(const FrameWindow &) = delete;
    FrameWindow &operator=(const FrameWindow &) = delete;

    /* Once the add-ins have started: makes the windows of the tabs, tells
     * the add-ins that the frame is ready for their toolbars (event 127)
     * and lays everything out. */
    void Start();
    /* Lays out the band, the side panel and its current pane for the frame's
     * present size. */
    void Layout();
    /* Where the view belongs, in the frame's client coordinates. */
    platform::Rect ViewArea() const { return mViewArea; }
    /* Called with the view's area whenever a layout moves it. */
    void SetViewAreaHandler(std::function<void(platform::Rect const &)> handler) { mOnViewArea = std::move(handler); }
    /* Shows or hides the tabs whose availability changed (the host re-reads
     * them) and reads the states of the group toolbars' commands again. */
    void OnIdle();
    /* A keyboard message of the frame before it is dispatched, after the
     * add-ins had it: offered to the current tab (its PreTranslateMessage:
     * the review tree's and the measure pane's keys, the cross section's
     * Alt-letter shortcuts). Answers whether the tab consumed it. */
    bool PreTranslate(platform::ui::Message *msg);
    /* The frame window's kMsgCommand with one of the viewer's own commands
     * (kCommandOpenMarkup); false for any other. */
    bool OnCommand(uint32_t id);
    /* The frame window's kMsgNotify: tooltip texts of the frame's
     * toolbars, a click on a tab. Answers whether it was one of them, with
     * the answer in *result. */
    bool OnNotify(intptr_t lparam, intptr_t *result);

    /* FrameDisplay. */
    platform::Handle MakeToolbar(ViewerAddIn *addin, int32_t resource_id, platform::ModuleHandle instance,
                                 std::string const &texts, ViewerUpdateUI *table, platform::Handle parent,
                                 bool shown) override;
    void ShowToolbar(platform::Handle toolbar, bool show) override;
    void GroupsChanged() override;
    /* TabHostObserver. */
    void TabsChanged() override;

    /* What tests look at. */
    platform::Handle SidePanel() const { return mSidePanel; }
    platform::Handle TabStrip() const { return mTabStrip; }
    /* The group toolbars, in band order. */
    std::vector<platform::Handle> GroupToolbars() const;
    /* The toolbars made for add-ins, in the order they were made. */
    std::vector<platform::Handle> AddInToolbars() const;
    /* The tab shown at index of the tab strip, or null. */
    SidePanelTab *TabAt(int32_t index) const;

private:
    struct MadeToolbar {
        platform::Handle window;
        platform::Handle tooltip;
        platform::ModuleHandle instance;
        ViewerUpdateUI *table;
        bool in_band; // the frame's band, rather than a tab's window
        bool shown;
    };
    /* What a group toolbar is made of: a registration of frame operations
     * 25 to 27, or one of the viewer's own commands. */
    struct GroupItem {
        ViewerFrame::Call call;
        int32_t id;
        int32_t position;
        std::string text;
        platform::ModuleHandle instance;
        ViewerUpdateUI *table;
    };
    /* One labelled command of a group toolbar. */
    struct GroupCommand {
        int32_t id;
        ViewerUpdateUI *table;
    };
    struct GroupToolbar {
        std::string name;
        platform::Handle window;
        platform::Handle tooltip;
        platform::Handle images;
        platform::ModuleHandle instance;
        std::vector<GroupCommand> commands;
    };

    void MakeSidePanel();
    void BuildGroups();
    void MakeGroup(std::string const &name, std::vector<GroupItem> items);
    void DestroyGroups();
    void SyncTabs();
    /* Places the band's toolbars across client (only measures them
     * without place) and answers the band's bottom. */
    int32_t LayoutBand(platform::Rect const &client, bool place);
    /* The smallest outer size at which every control of the frame shows
     * whole: the side panel at its full width beside a view as wide, the
     * band as it folds at that width, the tab strip and the largest
     * smallest size the tabs' panes answer (kMsgGetMinMaxInfo). */
    platform::Size MinimumSize();
    /* Gives the frame window its smallest size when it changed. */
    void KeepMinimumSize();
    void LayoutPanel(platform::Rect const &panel);
    /* The index of tab's pictures in the strip's image lists (made the first
     * time), -1 when it has none. */
    int32_t TabPicture(SidePanelTab *tab);
    /* The tooltip text of command of instance: the short text after the
     * line feed of its string, or, with whole, the text before it. */
    static std::string CommandTip(platform::ModuleHandle instance, uint32_t command, bool whole);

    ViewerThreadContext *mContext;
    ViewerFrame *mFrame;
    platform::Handle mWindow;
    platform::Handle mSidePanel = platform::kNullHandle;
    platform::Handle mTabStrip = platform::kNullHandle;
    platform::Handle mTabImages = platform::kNullHandle;
    platform::Handle mTabSelectedImages = platform::kNullHandle;
    std::vector<SidePanelTab *> mStripTabs; // the tabs the strip shows, in its order
    std::map<SidePanelTab *, int32_t> mTabPictures;
    std::vector<MadeToolbar> mToolbars;
    std::vector<GroupToolbar> mGroups;
    bool mGroupsDirty = true;
    bool mStarted = false;
    bool mSyncing = false;
    bool mSyncAgain = false;
    bool mLayingOut = false;
    platform::Size mMinimumSize{0, 0};
    int32_t mPanelWidth = kSidePanelWidth; // wider when a pane needs more
    platform::Rect mPaneArea{};
    platform::Rect mViewArea{};
    std::function<void(platform::Rect const &)> mOnViewArea;
};

} // namespace nevraview
