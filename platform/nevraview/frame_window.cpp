/*
 * frame_window.cpp - the frame window's toolbars, side panel and layout
 * (frame_window.h).
 */
#include "platform/nevraview/frame_window.h"

#include <algorithm>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/thread_context.h"
#include "platform/resource/resource_tables.h"
#include "platform/resource/string_table.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"

namespace nevraview {

namespace ui = platform::ui;

namespace {

constexpr char kSidePanelClass[] = "NevraViewSidePanel";
/* The viewer's own group of commands. */
constexpr char kViewerGroup[] = "File";
constexpr char kOpenMarkupLabel[] = "Open Markup...";
constexpr char kOpenMarkupTitle[] = "Open Markup";
// The filter is pairs of label and pattern with '|' after each part, so this one offers the single
// choice of *.markup files.
constexpr char kMarkupFilter[] = "Markup Files (*.markup)|*.markup|";
constexpr int32_t kBandGap = 4;          // between toolbars of one row of the band
constexpr int32_t kGroupButtonSide = 31; // a group button's picture square and height
constexpr int32_t kTabPictureSide = 16;
/* The colour the add-ins' toolbar pictures leave transparent. */
constexpr platform::ColorRef kPictureMaskColor = 0xC0C0C0;
// The two "no" flags keep a toolbar from aligning and sizing itself along its parent's edge.
// LayoutBand moves the band's toolbars itself, and a tab's window lays out its own.
constexpr uint32_t kToolbarStyle = uint32_t(ui::kStyleChild) | ui::kToolbarTooltips | ui::kToolbarFlat |
                                   ui::kToolbarNoParentAlign | ui::kToolbarNoResize;

/* The side panel passes what its tab strip and the tabs' windows send it
 * on to the frame. */
intptr_t side_panel_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The strip's parent is this panel, so its notifications arrive here and not at the frame.
    // Handing back the parent's answer matters as much as passing the message on: a sender that
    // waits for a result gets the frame's. Without a parent the answer is 0.
    if (message == ui::kMsgCommand || message == ui::kMsgNotify) {
        platform::Handle const parent = ui::get_parent(window);
        return parent != platform::kNullHandle ? ui::send_message(parent, message, wparam, lparam) : 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

bool register_side_panel_class()
{
    ui::WindowClass cls;
    cls.name = kSidePanelClass;
    cls.proc = side_panel_proc;
    cls.has_background = true;
    cls.background = ui::system_color(ui::kColorButtonFace);
    // The class outlives one FrameWindow, so a second one finds the name already registered; that
    // counts as success, and only other failures leave the frame without a side panel.
    platform::Status const status = ui::register_class(cls);
    return status == platform::Status::Ok || status == platform::Status::AlreadyExists;
}

std::string utf8_of(EString const &text)
{
    // A std::string must not be built from a null pointer, so a text without UTF-8 bytes becomes
    // the empty string.
    char const *s = text.GetAsUTF8();
    return s ? std::string(s) : std::string();
}

/* The natural size of a toolbar laid in rows rows. */
platform::Rect toolbar_bounds(platform::Handle toolbar, int32_t rows)
{
    platform::Rect bounds{};
    ui::send_message(toolbar, ui::kToolbarSetRows, static_cast<uintptr_t>(rows), reinterpret_cast<intptr_t>(&bounds));
    return bounds;
}

} // namespace

// With a null context, or one without a frame, only the controls are initialised; mFrame stays
// null, and Start, Layout and SyncTabs then return at once. Otherwise the object makes itself the
// frame's display and the tab host's observer, so both hold a bare pointer to it until the
// destructor takes it back.
FrameWindow::FrameWindow(ViewerThreadContext *context, platform::Handle frame_window)
    : mContext(context), mFrame(context ? context->GetFrame() : nullptr), mWindow(frame_window)
{
    ui::init_controls();
    if (!mFrame)
        return;
    mFrame->SetDisplay(this);
    mFrame->GetTabHost()->SetObserver(this);
    MakeSidePanel();
}

// Takes back the pointers handed out during the object's life: the frame's display, the tab host's
// observer and the toolbar handles registered with the add-ins' update tables. The tables must
// therefore still exist at this point. The display is cleared only while it is still this object,
// so one set later by someone else stays in place.
FrameWindow::~FrameWindow()
{
    if (mFrame) {
        if (mFrame->GetDisplay() == this)
            mFrame->SetDisplay(nullptr);
        mFrame->GetTabHost()->SetObserver(nullptr);
    }
    for (MadeToolbar const &t : mToolbars) {
        if (t.table)
            t.table->UnregisterToolbar(t.window);
    }
    DestroyGroups();
    if (mTabImages != platform::kNullHandle)
        ui::image_list_destroy(mTabImages);
    if (mTabSelectedImages != platform::kNullHandle)
        ui::image_list_destroy(mTabSelectedImages);
}

// Makes the panel as a child of the frame window and the tab strip as a child of the panel. If the
// class or the panel cannot be made, the method stops before the strip and the picture lists;
// SyncTabs and LayoutPanel test the handles and then do nothing.
void FrameWindow::MakeSidePanel()
{
    if (!register_side_panel_class())
        return;
    ui::CreateParams panel;
    panel.class_name = kSidePanelClass;
    panel.style = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipChildren | ui::kStyleClipSiblings;
    panel.parent = mWindow;
    mSidePanel = ui::create_window(panel);
    if (mSidePanel == platform::kNullHandle)
        return;
    ui::CreateParams strip;
    strip.class_name = ui::kClassTabStrip;
    strip.style = ui::kStyleChild | ui::kStyleVisible;
    strip.parent = mSidePanel;
    mTabStrip = ui::create_window(strip);
    // One pass makes the list for unselected tabs, the other the list for the selected tab.
    // TabPicture adds to both in step, because a strip item carries a single picture index for the
    // two.
    for (platform::Handle *list : {&mTabImages, &mTabSelectedImages}) {
        *list = ui::image_list_create(kTabPictureSide, kTabPictureSide, ui::kImageListColor24, 0, 8);
        ui::send_message(mTabStrip, list == &mTabImages ? ui::kTabSetImageList : ui::kTabSetSelectedImageList, 0,
                         static_cast<intptr_t>(*list));
    }
}

// The order counts. mStarted is set first, so that a tab change caused by SyncTabs is no longer
// dropped by TabsChanged; the tab windows come next; then the event lets add-ins make toolbars,
// and the last Layout places what they made.
void FrameWindow::Start()
{
    if (!mFrame)
        return;
    mStarted = true;
    SyncTabs();
    // The viewer's own tabs have their windows now, so that the add-ins can
    // make their toolbars in them.
    if (ViewerEventSource *events = mContext->GetEventSource()) {
        EAppEvent ready(&kEventCreateToolbars, nullptr);
        events->Send(&ready);
    }
    Layout();
}

// A null or dead parent puts the toolbar into the frame's band; a live one makes it a toolbar of
// that tab's window, which is visible whatever shown says. The new entry in mToolbars is what
// LayoutBand places and where OnNotify finds the module for tooltips. Returns the null handle,
// with nothing recorded, when the window cannot be made.
platform::Handle FrameWindow::MakeToolbar(ViewerAddIn *, int32_t resource_id, platform::ModuleHandle instance,
                                          std::string const &texts, ViewerUpdateUI *table, platform::Handle parent,
                                          bool shown)
{
    bool const in_band = parent == platform::kNullHandle || !ui::is_window(parent);
    ui::CreateParams params;
    params.class_name = ui::kClassToolbar;
    params.style = kToolbarStyle | (!in_band || shown ? ui::kStyleVisible : 0u);
    params.parent = in_band ? mWindow : parent;
    params.id = static_cast<uint32_t>(resource_id);
    platform::Handle toolbar = ui::create_window(params);
    if (toolbar == platform::kNullHandle)
        return platform::kNullHandle;
    // A tab's toolbar shows its texts under its pictures; the band's show
    // pictures alone (their tooltips name them).
    bool const with_texts = !in_band && !texts.empty();
    // The control expects a list of null-terminated strings closed by an empty one. The added null
    // ends the last text, and the terminator of c_str() closes the list.
    if (with_texts) {
        std::string list = texts;
        list.push_back('\0');
        ui::send_message(toolbar, ui::kToolbarAddString, 0, reinterpret_cast<intptr_t>(list.c_str()));
    }
    ui::load_toolbar_buttons(toolbar, static_cast<uint32_t>(instance), static_cast<uint32_t>(resource_id), with_texts);
    // The tooltip window, not the toolbar, is the sender of a request for tip text, so its handle
    // is kept for OnNotify to compare.
    platform::Handle const tooltip = static_cast<platform::Handle>(ui::send_message(toolbar, ui::kToolbarGetTooltips, 0, 0));
    mToolbars.push_back({toolbar, tooltip, instance, table, in_band, shown});
    if (table)
        table->RegisterToolbar(toolbar);
    if (!in_band) {
        // The tab's window lays its toolbars across its top.
        platform::Rect r{};
        ui::get_window_rect(parent, r);
        // The parent's size has not changed, so it would get no size message by itself; this one,
        // with its present width and height, makes it lay out again with the new toolbar.
        ui::send_message(parent, ui::kMsgSize, ui::kSizeRestored, ui::pack_point(r.width(), r.height()));
    }
    Layout();
    return toolbar;
}

// Records the state and then lays out again, because LayoutBand leaves hidden toolbars out and the
// others move up into the room. For a toolbar in a tab only the flag changes; its window is not
// shown or hidden here.
void FrameWindow::ShowToolbar(platform::Handle toolbar, bool show)
{
    for (MadeToolbar &t : mToolbars) {
        if (t.window != toolbar)
            continue;
        t.shown = show;
        if (t.in_band)
            ui::show_window(toolbar, show ? ui::kShowNoActivate : ui::kShowHide);
    }
    Layout();
}

// Only marks the groups as out of date; the next Layout rebuilds them. If the call comes while a
// layout is running, that Layout returns at once and the mark stays for the one after.
void FrameWindow::GroupsChanged()
{
    mGroupsDirty = true;
    if (mStarted)
        Layout();
}

// Each toolbar is taken off the frame's list of command bars before its window goes, so that the
// frame does not keep a dead handle. The window may already have been destroyed along with its
// parent, hence the is_window test; the image list is not a window and is destroyed here in either
// case.
void FrameWindow::DestroyGroups()
{
    for (GroupToolbar &g : mGroups) {
        if (mFrame)
            mFrame->RemoveCommandBar(g.window);
        if (ui::is_window(g.window))
            ui::destroy_window(g.window);
        if (g.images != platform::kNullHandle)
            ui::image_list_destroy(g.images);
    }
    mGroups.clear();
}

// Rebuilds all group toolbars from the frame's registrations. The dirty mark is cleared first, so
// a Layout reached from within this work does not start a second rebuild. OnIdle at the end gives
// the new buttons their enabled and checked states at once.
void FrameWindow::BuildGroups()
{
    mGroupsDirty = false;
    DestroyGroups();
    if (!mFrame)
        return;
    using Call = ViewerFrame::Call;
    // The groups in the order they were first named, each with its items;
    // the viewer's own group comes first.
    std::vector<std::pair<std::string, std::vector<GroupItem>>> groups;
    // Seeding the list with this entry makes an add-in's registrations for the group "File" join
    // the viewer's toolbar instead of opening a second one. Its position is 0 and it has no update
    // table, which is why OnIdle handles this command by its id.
    groups.push_back({kViewerGroup, {{Call::AddCommand, static_cast<int32_t>(kCommandOpenMarkup), 0, kOpenMarkupLabel,
                                      0, nullptr}}});
    for (ViewerFrame::Registration const &r : mFrame->Registrations()) {
        if (r.call != Call::AddCommand && r.call != Call::AddSeparator && r.call != Call::AddBitmapButton)
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto const &g) { return g.first == r.group; });
        if (it == groups.end()) {
            groups.push_back({r.group, {}});
            // push_back may have moved the vector's storage, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        it->second.push_back({r.call, r.id, r.position, r.text, r.instance, r.table});
    }
    for (auto &[name, items] : groups)
        MakeGroup(name, items);
    OnIdle();
}

// Turns the items of one group into a single toolbar: buttons and their texts are collected first,
// then sent in one go. When the window cannot be made, the group is left out of mGroups and of the
// frame's command bars.
void FrameWindow::MakeGroup(std::string const &name, std::vector<GroupItem> items)
{
    using Call = ViewerFrame::Call;
    // The sort must be stable: items of equal position keep their order of registration. Positions
    // 5, 0, 5 become 0, 5, 5 with the two fives in the order they came.
    std::stable_sort(items.begin(), items.end(),
                     [](GroupItem const &a, GroupItem const &b) { return a.position < b.position; });
    ui::CreateParams params;
    params.class_name = ui::kClassToolbar;
    params.style = kToolbarStyle | ui::kToolbarList | ui::kStyleVisible;
    params.parent = mWindow;
    GroupToolbar group{name, ui::create_window(params), platform::kNullHandle, platform::kNullHandle, 0, {}};
    if (group.window == platform::kNullHandle)
        return;
    group.tooltip = static_cast<platform::Handle>(ui::send_message(group.window, ui::kToolbarGetTooltips, 0, 0));
    ui::send_message(group.window, ui::kToolbarSetButtonSize, 0, ui::pack_point(kGroupButtonSide, kGroupButtonSide));
    std::string texts;
    std::vector<ui::ToolbarButton> buttons;
    int32_t text = 0;
    for (GroupItem const &item : items) {
        // The last item with a module decides where OnNotify looks up the tooltips of the whole
        // group.
        if (item.instance != 0)
            group.instance = item.instance;
        ui::ToolbarButton b;
        if (item.call == Call::AddSeparator) {
            b.style = ui::kToolSeparator;
        } else if (item.call == Call::AddCommand) {
            b.command = static_cast<uint32_t>(item.id);
            // The number is the text's place in the string list built beside it, so only commands
            // may advance it. With a command, a separator and a command, the buttons' texts are 0
            // and 1, and the separator takes none.
            b.text = text++;
            texts += item.text;
            texts.push_back('\0');
            group.commands.push_back({item.id, item.table});
        } else {
            // The add-in's picture for the group: shown at its place.
            platform::Handle bitmap = ui::load_bitmap(static_cast<uint32_t>(item.instance), static_cast<uint32_t>(item.id), 0);
            platform::Size size{};
            if (bitmap != platform::kNullHandle && platform::gdi::bitmap_size(bitmap, size) && size.cy > 0) {
                // The list is made for the first usable picture and takes its height as the side
                // of its square images: a bitmap 24 high gives images of 24 by 24. Groups without
                // pictures get no list.
                if (group.images == platform::kNullHandle) {
                    group.images = ui::image_list_create(size.cy, size.cy, ui::kImageListColor24 | ui::kImageListMask, 0, 4);
                    ui::send_message(group.window, ui::kToolbarSetImageList, 0, static_cast<intptr_t>(group.images));
                }
                b.image = ui::image_list_add_masked(group.images, bitmap, kPictureMaskColor);
            }
            if (bitmap != platform::kNullHandle)
                platform::gdi::delete_object(bitmap);
        }
        buttons.push_back(b);
    }
    // Each text already ends in a null; this one closes the list.
    texts.push_back('\0');
    ui::send_message(group.window, ui::kToolbarAddString, 0, reinterpret_cast<intptr_t>(texts.c_str()));
    ui::send_message(group.window, ui::kToolbarAddButtons, buttons.size(), reinterpret_cast<intptr_t>(buttons.data()));
    mFrame->AddCommandBar(group.window);
    // Stored after the buttons are in, since group is moved from here and must not be used
    // afterwards.
    mGroups.push_back(std::move(group));
}

// True means the command is dealt with, not that a file was loaded: it is also the answer when no
// document is open, the dialog is cancelled or the load fails. Only other commands return false.
// The view is redrawn only after a successful load.
bool FrameWindow::OnCommand(uint32_t id)
{
    if (id != kCommandOpenMarkup)
        return false;
    EApplication *documents = EApplication::GetApplication();
    EDocument *document = documents ? documents->GetActiveDocument() : nullptr;
    if (!document)
        return true;
    ui::FileDialogRequest request;
    request.owner = mWindow;
    request.save = false;
    request.filter = kMarkupFilter;
    request.default_extension = "markup";
    request.title = kOpenMarkupTitle;
    request.flags = ui::kFileMustExist | ui::kFilePathMustExist | ui::kFileHideReadOnly | ui::kFileExplorer;
    if (!ui::run_file_dialog(request))
        return true;
    if (LoadMarkupFile(document, request.file, mContext->GetMessageSink(), mContext->GetEventSource()) &&
        document->GetView())
        document->GetView()->Update();
    return true;
}

// Offers keyboard messages to the current tab before normal dispatch, provided its window exists
// and is visible. True tells the caller that the tab has used the message.
bool FrameWindow::PreTranslate(ui::Message *msg)
{
    if (!mFrame || !msg)
        return false;
    switch (msg->message) {
    case ui::kMsgKeyDown:
    case ui::kMsgKeyUp:
    case ui::kMsgChar:
    case ui::kMsgSysKeyDown:
    case ui::kMsgSysKeyUp:
        break;
    default:
        return false;
    }
    SidePanelTab *tab = mFrame->GetTabHost()->GetCurrentTab();
    if (!tab || tab->GetWindow() == platform::kNullHandle || !ui::is_window_visible(tab->GetWindow()))
        return false;
    return tab->PreTranslateMessage(msg) != 0;
}

void FrameWindow::OnIdle()
{
    // A tab whose availability changed (a view came or went, a model's
    // animations were read) is shown or hidden.
    if (mStarted) {
        TabHost *host = mFrame->GetTabHost();
        // An entry is out of date when hidden and available are equal: a hidden tab that has
        // become available, or a shown one that no longer is. Re-reading only then avoids
        // rebuilding at every idle moment.
        bool const stale = std::any_of(host->Tabs().begin(), host->Tabs().end(),
                                       [](TabHost::Entry const &e) { return e.hidden == e.tab->IsAvailable(); });
        if (stale)
            host->ReReadTabs(0);
    }
    EApplication *documents = EApplication::GetApplication();
    bool const has_document = documents && documents->GetActiveDocument();
    for (GroupToolbar const &g : mGroups) {
        for (GroupCommand const &c : g.commands) {
            if (c.id == static_cast<int32_t>(kCommandOpenMarkup))
                ui::send_message(g.window, ui::kToolbarEnableButton, kCommandOpenMarkup, has_document ? 1 : 0);
            // Commands without a table have nobody to ask for their state and keep the one they
            // have.
            if (!c.table)
                continue;
            ui::send_message(g.window, ui::kToolbarEnableButton, static_cast<uintptr_t>(c.id), c.table->IsEnabled(c.id) ? 1 : 0);
            ui::send_message(g.window, ui::kToolbarCheckButton, static_cast<uintptr_t>(c.id), c.table->IsChecked(c.id) ? 1 : 0);
        }
    }
}

// Places the group toolbars first, then the shown band toolbars, from left to right in rows, and
// returns the band's height. In a client 600 wide, toolbars of 300 by 30 and 350 by 40 do not
// share a row: 304 + 350 exceeds 600, so the second starts at y 30 and the result is 70. With
// place false nothing is moved, but the toolbars are still folded for the given width, so a
// placing call must follow.
int32_t FrameWindow::LayoutBand(platform::Rect const &client, bool place)
{
    std::vector<platform::Handle> band;
    for (GroupToolbar const &g : mGroups)
        band.push_back(g.window);
    for (MadeToolbar const &t : mToolbars) {
        if (t.in_band && t.shown)
            band.push_back(t.window);
    }
    int32_t const width = std::max<int32_t>(1, client.width());
    int32_t x = 0, y = 0, row_height = 0;
    for (platform::Handle toolbar : band) {
        int32_t const count = static_cast<int32_t>(ui::send_message(toolbar, ui::kToolbarButtonCount, 0, 0));
        int32_t rows = 1;
        platform::Rect bounds = toolbar_bounds(toolbar, rows);
        // A toolbar wider than the frame is folded into rows of buttons.
        while (bounds.width() > width && rows < std::max(1, count)) {
            ++rows;
            bounds = toolbar_bounds(toolbar, rows);
        }
        // The test x > 0 keeps a toolbar wider than the client at the start of its row instead of
        // leaving an empty row above it.
        if (x > 0 && x + bounds.width() > width) {
            x = 0;
            y += row_height;
            row_height = 0;
        }
        if (place)
            ui::move_window(toolbar, x, y, bounds.width(), bounds.height(), true);
        x += bounds.width() + kBandGap;
        row_height = std::max(row_height, bounds.height());
    }
    return y + row_height;
}

// Finds the smallest outer size that holds the band, the strip and the neediest shown pane. It
// also sets mPanelWidth, which Layout reads afterwards. mFrame must not be null; Layout checks
// that before calling.
platform::Size FrameWindow::MinimumSize()
{
    // The panes' own smallest sizes.
    platform::Size pane{0, 0};
    for (TabHost::Entry const &e : mFrame->GetTabHost()->Tabs()) {
        platform::Handle const window = e.tab->GetWindow();
        if (e.hidden || window == platform::kNullHandle || !ui::is_window(window))
            continue;
        ui::MinMaxInfo limits{platform::Size{0, 0}, platform::Size{0, 0}};
        ui::send_message(window, ui::kMsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&limits));
        pane.cx = std::max(pane.cx, limits.min_track.cx);
        pane.cy = std::max(pane.cy, limits.min_track.cy);
    }
    mPanelWidth = std::max(kSidePanelWidth, pane.cx);
    // Layout gives the panel at most half of the client width, so twice the panel's width is the
    // least at which it gets all it needs: a pane asking for 400, if that is more than
    // kSidePanelWidth, needs a client 800 wide.
    int32_t const width = 2 * mPanelWidth;
    int32_t const band = LayoutBand(platform::Rect{0, 0, width, 0}, false);
    int32_t const strip =
        mTabStrip != platform::kNullHandle
            ? static_cast<int32_t>(ui::send_message(mTabStrip, ui::kTabHeightForWidth,
                                                    static_cast<uintptr_t>(mPanelWidth), 0))
            : 0;
    platform::Rect const outer = ui::window_rect_for_client(platform::Rect{0, 0, width, band + strip + pane.cy},
                                                            ui::get_window_style(mWindow));
    return platform::Size{outer.width(), outer.height()};
}

void FrameWindow::KeepMinimumSize()
{
    platform::Size const least = MinimumSize();
    if (least.cx == mMinimumSize.cx && least.cy == mMinimumSize.cy)
        return;
    // Remembered before the call, which may resize the frame; an unchanged size is not set again
    // at later layouts.
    mMinimumSize = least;
    ui::set_window_min_size(mWindow, least);
}

// The one place where band, panel and view area are fitted together; the other methods call it
// after a change. mLayingOut turns away the nested calls that moving and resizing windows can
// cause. BuildGroups runs before that guard is set, relying on its own cleared mark.
void FrameWindow::Layout()
{
    if (!mFrame || !ui::is_window(mWindow) || mLayingOut)
        return;
    if (mGroupsDirty)
        BuildGroups();
    mLayingOut = true;
    // Measuring folds the band's toolbars: first, before they are placed.
    // A frame that grows to its smallest size is laid out here at that
    // size (the layout its growing asks for is this one).
    if (mStarted)
        KeepMinimumSize();
    platform::Rect client{};
    ui::get_client_rect(mWindow, client);
    int32_t const band_bottom = LayoutBand(client, true);
    int32_t const panel_width = std::min(mPanelWidth, client.width() / 2);
    int32_t const below = std::max(band_bottom, 0);
    platform::Rect const panel{0, below, panel_width, std::max(below, client.bottom)};
    if (mSidePanel != platform::kNullHandle)
        ui::move_window(mSidePanel, panel.left, panel.top, panel.width(), panel.height(), true);
    // A client too narrow for a panel gets no gap either, and the view starts at 0. The std::max
    // calls keep the right and bottom edges from falling before the left and top ones when the
    // band fills the window.
    int32_t const view_left = panel_width > 0 ? panel_width + kPanelGap : 0;
    platform::Rect const view{view_left, below, std::max(view_left, client.right), std::max(below, client.bottom)};
    bool const moved = !(view == mViewArea);
    mViewArea = view;
    LayoutPanel(panel);
    // Called only when the area differs from the last one, and with the guard still set: a Layout
    // requested from inside the callback returns without effect.
    if (moved && mOnViewArea)
        mOnViewArea(mViewArea);
    mLayingOut = false;
}

// Works in the side panel's own coordinates: a panel of 250 by 400 with a strip 24 high leaves a
// pane area from y 24 to 400. The area is kept for SyncTabs, which creates later tab windows in
// it.
void FrameWindow::LayoutPanel(platform::Rect const &panel)
{
    if (mTabStrip == platform::kNullHandle)
        return;
    int32_t const width = panel.width();
    int32_t const strip_height =
        static_cast<int32_t>(ui::send_message(mTabStrip, ui::kTabHeightForWidth, static_cast<uintptr_t>(width), 0));
    ui::move_window(mTabStrip, 0, 0, width, strip_height, true);
    mPaneArea = platform::Rect{0, strip_height, width, std::max(strip_height, panel.height())};
    TabHost *host = mFrame->GetTabHost();
    SidePanelTab *current = host->GetCurrentTab();
    for (TabHost::Entry const &e : host->Tabs()) {
        platform::Handle window = e.tab->GetWindow();
        // Windows that a tab has placed under another parent are neither moved nor hidden.
        if (window == platform::kNullHandle || !ui::is_window(window) || ui::get_parent(window) != mSidePanel)
            continue;
        if (e.tab == current && !e.hidden) {
            ui::move_window(window, mPaneArea.left, mPaneArea.top, mPaneArea.width(), mPaneArea.height(), true);
            ui::show_window(window, ui::kShowNoActivate);
        } else {
            ui::show_window(window, ui::kShowHide);
        }
    }
}

void FrameWindow::TabsChanged()
{
    if (mStarted)
        SyncTabs();
}

// Brings the tab windows, the current tab and the strip into line with the tab host, then lays
// out. Creating or selecting a tab may change the host and lead back here; the inner call only
// sets mSyncAgain, and the running loop makes another pass.
void FrameWindow::SyncTabs()
{
    if (mSyncing) {
        // A tab's activation changed the host again: go round once more.
        mSyncAgain = true;
        return;
    }
    if (!mFrame || mSidePanel == platform::kNullHandle)
        return;
    mSyncing = true;
    TabHost *host = mFrame->GetTabHost();
    int rounds = 0;
    do {
        mSyncAgain = false;
        // Every tab gets its window in the panel, hidden until current.
        for (size_t i = 0; i < host->Tabs().size(); ++i) {
            SidePanelTab *tab = host->Tabs()[i].tab;
            platform::Handle window = tab->GetWindow();
            if (window != platform::kNullHandle && ui::is_window(window) && ui::get_parent(window) == mSidePanel)
                continue;
            tab->CreateTabWindow(mSidePanel, mPaneArea, tab->GetTitle(),
                                 ui::kStyleChild | ui::kStyleClipSiblings | ui::kStyleClipChildren);
        }
        // With nothing current, the first shown tab is.
        SidePanelTab *current = host->GetCurrentTab();
        bool current_shown = false;
        SidePanelTab *first_shown = nullptr;
        for (TabHost::Entry const &e : host->Tabs()) {
            if (e.hidden)
                continue;
            if (!first_shown)
                first_shown = e.tab;
            if (e.tab == current)
                current_shown = true;
        }
        if (!current_shown && first_shown) {
            host->SelectTab(first_shown->GetTabType(), 0);
            mSyncAgain = true;
            // In a do-while loop this jumps to the condition, not to the top of the body, so the
            // limit on rounds applies here as well. The next pass sees the tab just selected.
            continue;
        }
        // The strip shows the shown tabs.
        std::vector<SidePanelTab *> shown;
        for (TabHost::Entry const &e : host->Tabs()) {
            if (!e.hidden)
                shown.push_back(e.tab);
        }
        // The strip is refilled only when the shown tabs or their order differ, which spares it
        // the clearing and refilling at every call. Its items must stand in the order of
        // mStripTabs, because TabAt turns a strip index back into a tab through that vector.
        if (shown != mStripTabs) {
            mStripTabs = shown;
            ui::send_message(mTabStrip, ui::kTabDeleteAllItems, 0, 0);
            for (SidePanelTab *tab : mStripTabs) {
                ui::TabItem item;
                item.text = utf8_of(tab->GetTitle());
                item.data = reinterpret_cast<intptr_t>(tab);
                item.image = TabPicture(tab);
                ui::send_message(mTabStrip, ui::kTabInsertItem, mStripTabs.size(), reinterpret_cast<intptr_t>(&item));
            }
        }
        SidePanelTab *now = host->GetCurrentTab();
        auto at = std::find(mStripTabs.begin(), mStripTabs.end(), now);
        // An index of -1 leaves the strip with no tab selected, for a current tab that is absent
        // or hidden.
        ui::send_message(mTabStrip, ui::kTabSetCurSel,
                         at == mStripTabs.end() ? static_cast<uintptr_t>(-1) : static_cast<uintptr_t>(at - mStripTabs.begin()),
                         0);
    } while (mSyncAgain && ++rounds < 8);
    mSyncing = false;
    Layout();
}

// Adds a tab's pictures once and remembers the index by tab, so refilling the strip does not
// enlarge the lists. The answer -1, for a tab without a picture, is remembered as well.
int32_t FrameWindow::TabPicture(SidePanelTab *tab)
{
    auto known = mTabPictures.find(tab);
    if (known != mTabPictures.end())
        return known->second;
    // Picture A shows the tab among the others, picture B the selected tab
    // (A again when it has no B). The pictures carry their own background.
    int32_t index = -1;
    platform::Handle a = tab->GetBitmapA(), b = tab->GetBitmapB();
    if (a != platform::kNullHandle) {
        index = ui::image_list_add_masked(mTabImages, a, 0);
        int32_t const selected = ui::image_list_add_masked(mTabSelectedImages, b != platform::kNullHandle ? b : a, 0);
        if (selected != index)
            index = -1; // the two lists must keep one numbering
    }
    mTabPictures[tab] = index;
    return index;
}

// Writes *result only when it returns true. A change of selection in the strip goes to the tab
// host, whose observer call then brings the panel up to date; a request for tip text is matched to
// its toolbar by the tooltip's handle.
bool FrameWindow::OnNotify(intptr_t lparam, intptr_t *result)
{
    auto *header = reinterpret_cast<ui::NotifyHeader *>(lparam);
    if (!header)
        return false;
    if (header->code == ui::kNotifyTabSelChange && header->from == mTabStrip) {
        int32_t const index = static_cast<int32_t>(ui::send_message(mTabStrip, ui::kTabGetCurSel, 0, 0));
        if (SidePanelTab *tab = TabAt(index))
            mFrame->GetTabHost()->SelectTab(tab->GetTabType(), 0);
        *result = 0;
        return true;
    }
    if (header->code != ui::kNotifyTooltipGetText)
        return false;
    auto *request = reinterpret_cast<ui::TooltipText *>(lparam);
    for (MadeToolbar const &t : mToolbars) {
        if (t.tooltip == header->from) {
            request->text = CommandTip(t.instance, static_cast<uint32_t>(request->tool), false);
            *result = 1;
            return true;
        }
    }
    for (GroupToolbar const &g : mGroups) {
        if (g.tooltip == header->from) {
            // Tool 0 stands for no command, so the tip is the group's name.
            request->text = request->tool != 0 ? CommandTip(g.instance, static_cast<uint32_t>(request->tool), true)
                                               : g.name;
            *result = 1;
            return true;
        }
    }
    return false;
}

// The string resource numbered like the command may hold two parts divided by a line feed. For
// "Opens a file\nOpen", whole gives "Opens a file" and otherwise the result is "Open". A text
// without a line feed is returned entire either way, and a missing string gives an empty tip.
std::string FrameWindow::CommandTip(platform::ModuleHandle instance, uint32_t command, bool whole)
{
    std::string text;
    if (platform::resource_get_string8(instance, command, &text) != platform::Status::Ok)
        return std::string();
    size_t const feed = text.find('\n');
    if (feed == std::string::npos)
        return text;
    return whole ? text.substr(0, feed) : text.substr(feed + 1);
}

std::vector<platform::Handle> FrameWindow::GroupToolbars() const
{
    std::vector<platform::Handle> out;
    for (GroupToolbar const &g : mGroups)
        out.push_back(g.window);
    return out;
}

// Lists the toolbars made by MakeToolbar, those inside tabs and hidden ones included.
std::vector<platform::Handle> FrameWindow::AddInToolbars() const
{
    std::vector<platform::Handle> out;
    for (MadeToolbar const &t : mToolbars)
        out.push_back(t.window);
    return out;
}

// The strip reports -1 when nothing is selected, so the sign is tested before the cast to an
// unsigned type; an index outside the strip gives null.
SidePanelTab *FrameWindow::TabAt(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < mStripTabs.size() ? mStripTabs[static_cast<size_t>(index)]
                                                                        : nullptr;
}

} // namespace nevraview
