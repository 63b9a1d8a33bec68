/*
 * animation_tab.cpp - the animation pane: its toolbar, layout, list and
 * commands, and the tab's refresh.
 */
#include "redline/addin/animation_tab.h"

#include <new>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

namespace {

namespace ui = platform::ui;

// Ids of the dialog's child controls. Initialise turns them into handles, and OnMessage uses kList
// again to pick out the list's notifications.
constexpr uint32_t kList = 1056;
constexpr uint32_t kTrackbar = 1061;
constexpr uint32_t kLabel = 1065;
constexpr uint32_t kIcon = 1066;
constexpr uint32_t kToolbarResource = 467;
constexpr uint32_t kToolbarImages = 470;
constexpr uint32_t kToolbarTexts = 529;
constexpr uint32_t kSpeedImages = 477;
constexpr int32_t kSpeedImageSize = 32;
constexpr uint32_t kNameColumn = 531;
constexpr uint32_t kTimeColumn = 532;
constexpr int32_t kTimeColumnWidth = 60;
constexpr uint32_t kToolbarStyle = 0x5600094C;
constexpr uint32_t kToolbarId = 0xE800;
constexpr int32_t kToolbarImageSize = 24;
constexpr platform::ColorRef kToolbarMaskColor = 0xC0C0C0;
/* The longest tooltip text shown. */
constexpr size_t kTipLength = 80;

constexpr int32_t kReset = 33129;
constexpr int32_t kPlay = 33130;
constexpr int32_t kStop = 33131;
// The position in this array is the loop type: 33134 is type 0, 33135 type 1 and 33136 type 2.
// OnMessage gets the type by subtracting 33134, so the ids must stay consecutive and in this
// order.
constexpr int32_t kLoopCommands[] = {33134, 33135, 33136};
constexpr int32_t kToolbarCommands[] = {33129, 33130, 33131, 33134, 33135, 33136};

// The events the pane subscribes to; an id added here also needs a branch in OnViewerEvent.
constexpr int32_t kEvents[] = {nevraview::kEventToolbarsRebuild, nevraview::kEventToolbarsChanged,
                               nevraview::kEventViewAnimation};

std::string utf8(EString const &text)
{
    // A std::string must not be built from a null pointer, so null becomes the empty string.
    char const *bytes = text.GetAsUTF8();
    return bytes ? bytes : "";
}

/* The rectangle of a child in its parent's client coordinates. */
platform::Rect child_rect(platform::Handle parent, platform::Handle child)
{
    platform::Rect rect;
    // A child that has no window rectangle gives an empty one, so the callers in Layout go on with
    // zero sizes.
    if (ui::get_window_rect(child, rect) != platform::Status::Ok)
        return platform::Rect{};
    // Both corners are converted separately. With the parent's client origin at (100, 200) on the
    // screen, a child from (110, 220) to (160, 240) becomes (10, 20) to (60, 40).
    platform::Point top_left{rect.left, rect.top};
    platform::Point bottom_right{rect.right, rect.bottom};
    ui::screen_to_client(parent, top_left);
    ui::screen_to_client(parent, bottom_right);
    return platform::Rect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

NevraConfigAnimationMgr *current_config_animations(TolvarView *view)
{
    NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr;
    return animations ? animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0)) : nullptr;
}

} // namespace

// The listener receives this as its context and hands it back to the static OnViewerEvent. Without
// a tab or a thread context it is given a null event source.
AnimationDialog::AnimationDialog(RedlineTab *tab)
    : PaneDialog(false), mTab(tab),
      mListener(tab && tab->Context() ? tab->Context()->GetEventSource() : nullptr, &AnimationDialog::OnViewerEvent,
                this, true)
{
}

AnimationDialog::~AnimationDialog()
{
    // Goes through mTab to reach the command-state table, so the tab must still exist when its
    // pane is destroyed.
    DestroyToolbar();
    // The icon was taken from the image list but is an object of its own, so it is released
    // separately from the list.
    if (mSpeedIcon != platform::kNullHandle)
        platform::gdi::delete_object(mSpeedIcon);
    if (mSpeedImages != platform::kNullHandle)
        ui::image_list_destroy(mSpeedImages);
}

void AnimationDialog::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<AnimationDialog *>(context);
    // Calls of another kind carry no event to handle: they concern the subscription and are
    // answered with the list of ids.
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kEvents, sizeof kEvents / sizeof kEvents[0]);
        return;
    }
    if (!event || !event->GetEventId())
        return;
    int32_t const id = *event->GetEventId();
    // The toolbar needs the dialog as its parent, so nothing is built before the window exists.
    // Layout follows because the new toolbar may have another height.
    if (id == nevraview::kEventToolbarsRebuild) {
        if (self->GetWindow() == platform::kNullHandle)
            return;
        self->BuildToolbar();
        self->Layout();
    } else if (id == nevraview::kEventToolbarsChanged) {
        TolvarView *view = self->View();
        EDocument *document = view ? DocumentOfView(view) : nullptr;
        // Changes in documents other than the one shown in this pane's view leave Reset as it is.
        if (document && event->GetSource() == document)
            self->EnableReset(true);
    } else if (id == nevraview::kEventViewAnimation) {
        // The animation Play started has played to its end: the toolbar
        // shows it stopped, as Stop would, and Reset puts it back.
        TolvarView *view = self->View();
        NevraBehaviorManager *player = view ? view->GetAnimationBhvrManager() : nullptr;
        // Only the player remembered by Play counts, and only once it no longer plays. Stop clears
        // mPlayer before it stops the player, so an event raised by that stop ends here and is not
        // taken for a natural end.
        if (!player || player != self->mPlayer || event->GetSource() != player || player->IsPlaying())
            return;
        // mResumeTime is left alone: Play has set it to 0, so the next Play starts from the
        // beginning.
        self->mPlayer = nullptr;
        self->EnableReset(true);
        if (RedlineAddIn *addin = self->mTab ? self->mTab->AddIn() : nullptr)
            addin->RefreshCommandStates();
    }
}

TolvarView *AnimationDialog::View() const
{
    // Uses the context of the tab, not that of the calling thread as CurrentView does, so the pane
    // stays with its own tab's frame.
    ViewerThreadContext *context = mTab ? mTab->Context() : nullptr;
    ViewerFrame *frame = context ? context->GetFrame() : nullptr;
    return frame ? frame->GetCurrentView() : nullptr;
}

CommandStateTable *AnimationDialog::States() const
{
    RedlineAddIn *addin = mTab ? mTab->AddIn() : nullptr;
    return addin ? &addin->StateTable() : nullptr;
}

void AnimationDialog::EnableReset(bool enable)
{
    // The state is set in the table first and then pushed to the toolbar; without the second call
    // the button would not show the change yet.
    if (CommandStateTable *states = States()) {
        states->UIEnable(kReset, enable);
        states->UIUpdateToolBar();
    }
}

/* ---- toolbar ---- */

void AnimationDialog::DestroyToolbar()
{
    // The table is told first, while the handle is still valid, so that it does not keep a
    // destroyed toolbar. After the destroy message mToolbar is already null, and only the image
    // lists are left to release.
    if (mToolbar != platform::kNullHandle) {
        if (CommandStateTable *states = States())
            states->UnregisterToolbar(mToolbar);
        if (ui::is_window(mToolbar))
            ui::destroy_window(mToolbar);
        mToolbar = platform::kNullHandle;
    }
    // The image lists go after the toolbar that draws from them.
    for (platform::Handle images : mToolbarImages)
        ui::image_list_destroy(images);
    mToolbarImages.clear();
    mToolbarHeight = 0;
}

void AnimationDialog::BuildToolbar()
{
    // Makes repeated calls possible: a rebuild event replaces the toolbar and does not add a
    // second one. It also sets the height to 0, which stays so if the creation below fails.
    DestroyToolbar();
    TolvarView *view = View();
    // Without a view there are no options to ask, and the buttons get their texts.
    bool const with_text = !view || view->GetSystemOptions()->GetToolbarText();
    platform::ModuleHandle const resources = RedlineResources();

    ui::CreateParams params;
    params.class_name = "ToolbarWindow32";
    params.style = kToolbarStyle;
    params.id = kToolbarId;
    params.parent = GetWindow();
    mToolbar = ui::create_window(params);
    if (mToolbar == platform::kNullHandle)
        return;
    ui::load_toolbar_buttons(mToolbar, resources, kToolbarResource, with_text);

    platform::Handle strip = ui::load_bitmap(resources, kToolbarImages, 0);
    // The normal and the hot list are separate objects filled from the same strip, so each can be
    // released on its own in DestroyToolbar.
    for (uint32_t message : {ui::kToolbarSetImageList, ui::kToolbarSetHotImageList}) {
        platform::Handle images = ui::image_list_create(kToolbarImageSize, kToolbarImageSize,
                                                        ui::kImageListColor24 | ui::kImageListMask, 0, 4);
        if (images == platform::kNullHandle)
            continue;
        if (strip != platform::kNullHandle)
            ui::image_list_add_masked(images, strip, kToolbarMaskColor);
        mToolbarImages.push_back(images);
        ui::send_message(mToolbar, message, 0, static_cast<intptr_t>(images));
    }
    // The lists have taken their images from the strip by now, so it is no longer needed.
    if (strip != platform::kNullHandle)
        platform::gdi::delete_object(strip);

    if (with_text) {
        // One text per button, each ended by a zero, the list by two.
        EString texts = ResourceString(kToolbarTexts);
        StringUtils::ReplaceBarsWithNewlines(texts);
        std::string list = utf8(texts);
        // The line feeds become the ends of the single texts: "Play\nStop" turns into "Play", a
        // zero, "Stop", and then the two zeros added below.
        for (char &c : list) {
            if (c == '\n')
                c = '\0';
        }
        list.push_back('\0');
        list.push_back('\0');
        // The message is handled before the call returns, so the local buffer lives long enough.
        ui::send_message(mToolbar, ui::kToolbarAddString, 0, reinterpret_cast<intptr_t>(list.data()));
    }

    platform::Rect first;
    // The height of the first button stands for the whole bar. If it cannot be read the height
    // stays 0, and Layout then leaves the toolbar out.
    if (ui::send_message(mToolbar, ui::kToolbarGetItemRect, 0, reinterpret_cast<intptr_t>(&first)) != 0)
        mToolbarHeight = first.height();
    if (CommandStateTable *states = States()) {
        states->RegisterToolbar(mToolbar);
        // The new toolbar shows the table's states, not its own defaults.
        for (int32_t id : kToolbarCommands)
            states->MarkChanged(id);
        states->UIUpdateToolBar();
    }
}

/* ---- layout ---- */

void AnimationDialog::Layout()
{
    platform::Handle const dialog = GetWindow();
    platform::Rect client;
    // A dialog without a window or without any area has nothing to place.
    if (dialog == platform::kNullHandle || ui::get_client_rect(dialog, client) != platform::Status::Ok ||
        client.width() <= 0 || client.height() <= 0)
        return;
    // The four edges are the space still free. Each control placed takes its share, and the list
    // gets the rest, so the order of the steps below matters.
    int32_t left = client.left, top = client.top, right = client.right, bottom = client.bottom;
    if (mToolbarHeight != 0 && ui::is_window(mToolbar)) {
        ui::set_window_pos(mToolbar, 0, 0, right, mToolbarHeight, ui::kPosNoZOrder);
        top += mToolbarHeight + 5;
    }
    // Example with a client area of 200 by 300, a toolbar height of 30 and a label of 50 by 15:
    // top is 35 after the toolbar, the label lies at (5, 40) and ends at x = 55.
    platform::Rect const label = child_rect(dialog, mLabel);
    ui::set_window_pos(mLabel, left + 5, top + 5, label.width(), label.height(), ui::kPosNoZOrder);
    // Read again after the move, because the next control is placed by where this one really ended
    // up.
    platform::Rect const label_now = child_rect(dialog, mLabel);

    platform::Rect const icon = child_rect(dialog, mIconStatic);
    int32_t const icon_left = label_now.right + 10;
    // In the example the icon control starts at x = 65 and is 200 - 15 - 65 = 120 wide. It keeps
    // its own height; with 32 it ends at y = 67.
    ui::set_window_pos(mIconStatic, icon_left, top, right - 15 - icon_left, icon.height(), ui::kPosNoZOrder);
    platform::Rect const icon_now = child_rect(dialog, mIconStatic);
    top = icon_now.bottom;

    platform::Rect const track = child_rect(dialog, mTrackbar);
    // The trackbar reaches 7 beyond the icon control on either side: x = 58 and width 134 in the
    // example. With a height of 30 it ends at y = 97.
    ui::set_window_pos(mTrackbar, icon_now.left - 7, top, icon_now.width() + 14, track.height(), ui::kPosNoZOrder);
    platform::Rect const track_now = child_rect(dialog, mTrackbar);
    bottom -= 10;
    right -= 5;
    top = track_now.bottom + 5;

    // The list fills what is left, in the example from y = 102 to 290 and 195 wide.
    ui::set_window_pos(mList, left, top, right - left, bottom - top, ui::kPosNoZOrder);
    // The name column takes what the time column leaves, here 195 - 60 = 135, so both fit the
    // width of the list.
    ui::send_message(mList, ui::kListViewSetColumnWidth, 0, right - left - kTimeColumnWidth);
}

/* ---- the list ---- */

void AnimationDialog::RefreshList()
{
    TolvarView *view = View();
    mView = view;
    if (!ui::is_window(mList))
        return;
    // Done before the view is looked at, so that rows of an earlier view do not stay when there is
    // none now.
    ui::send_message(mList, ui::kListViewDeleteAllItems, 0, 0);
    NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr;
    if (animations) {
        NevraConfigAnimationMgr *config = animations->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
        EString const last = animations->GetLastAnimationName();
        // Row 0 is the fallback when no name matches the one chosen last.
        int32_t chosen = 0;
        if (config) {
            std::vector<EString> const names = config->GetAnimationNames();
            for (size_t i = 0; i < names.size(); ++i) {
                ui::ListViewItem row;
                row.item = static_cast<int32_t>(i);
                row.text = utf8(names[i]);
                // The control answers with the row it really used, or a negative number on
                // failure. The later steps use that answer and not i, as the two differ once an
                // insertion has failed.
                int32_t const at = static_cast<int32_t>(
                    ui::send_message(mList, ui::kListViewInsertItem, 0, reinterpret_cast<intptr_t>(&row)));
                if (at < 0)
                    continue;
                // There is no break, so among names that differ only in case the last one is
                // selected.
                if (names[i].CompareNoCase(last) == 0)
                    chosen = at;
                ui::ListViewItem time;
                time.sub_item = 1;
                // The index into the names is used for the animations too, which relies on both
                // having the same order. A missing animation leaves the time empty.
                if (NevraAnimation *animation = config->GetAnimation(i))
                    time.text = utf8(animation->GetTotalPlaybackTimeString());
                ui::send_message(mList, ui::kListViewSetItemText, static_cast<uintptr_t>(at),
                                 reinterpret_cast<intptr_t>(&time));
            }
        }
        // With an empty list there is no row to select.
        if (ui::send_message(mList, ui::kListViewGetItemCount, 0, 0) > 0) {
            ui::ListViewItem state;
            state.state = ui::kListViewSelected | ui::kListViewFocused;
            state.state_mask = ui::kListViewSelected | ui::kListViewFocused;
            ui::send_message(mList, ui::kListViewSetItemState, static_cast<uintptr_t>(chosen),
                             reinterpret_cast<intptr_t>(&state));
            ui::send_message(mList, ui::kListViewEnsureVisible, static_cast<uintptr_t>(chosen), 0);
        }
    }
    // Without a player mLoopType keeps its value, and the checks below show that one.
    if (NevraBehaviorManager *player = view ? view->GetAnimationBhvrManager() : nullptr)
        mLoopType = player->GetLoopType();
    if (CommandStateTable *states = States()) {
        // Sets all three commands, so that checking one also clears the others.
        for (int i = 0; i < 3; ++i)
            states->UISetCheck(kLoopCommands[i], mLoopType == i);
        states->UIUpdateToolBar();
    }
}

EString AnimationDialog::SelectedName() const
{
    if (!ui::is_window(mList))
        return EString();
    intptr_t const row =
        ui::send_message(mList, ui::kListViewGetNextItem, static_cast<uintptr_t>(-1), ui::kListViewNextSelected);
    if (row < 0)
        return EString();
    ui::ListViewItem item;
    item.sub_item = 0;
    ui::send_message(mList, ui::kListViewGetItemText, static_cast<uintptr_t>(row), reinterpret_cast<intptr_t>(&item));
    return EString(item.text.c_str());
}

int AnimationDialog::Speed() const
{
    int const position = static_cast<int>(ui::send_message(mTrackbar, ui::kTrackbarGetPos, 0, 0));
    // The middle position means normal speed: 0 gives 1, just as position 1 does, while -3 stays
    // -3. A caller therefore gets no speed of 0.
    return position == 0 ? 1 : position;
}

/* ---- commands ---- */

void AnimationDialog::Play()
{
    // Name, speed, view and document are all read before LeaveComment, so the play command gets
    // what was chosen when Play was called.
    EString const name = SelectedName();
    char const *text = name.GetAsUTF8();
    if (text && *text) {
        int const speed = Speed();
        TolvarView *view = View();
        EDocument *document = view ? DocumentOfView(view) : nullptr;
        LeaveComment();
        if (auto const play = Hooks().runPlayAnimation; play && document)
            play(document, name, mLoopType, mResumeTime, speed);
        // Read after the hook has run, so that a player set up by the play command is the one
        // OnViewerEvent waits for.
        mPlayer = view ? view->GetAnimationBhvrManager() : nullptr;
        EnableReset(false);
        // Stop can be used while it plays.
        if (RedlineAddIn *addin = mTab ? mTab->AddIn() : nullptr)
            addin->RefreshCommandStates();
    }
    // Stands outside the condition: a Play with nothing selected forgets the kept time as well.
    mResumeTime = 0.0f;
}

void AnimationDialog::Stop()
{
    TolvarView *view = View();
    NevraBehaviorManager *player = view ? view->GetAnimationBhvrManager() : nullptr;
    // Without a player the kept time stays, so a Stop with nothing to stop does not lose it.
    if (!player)
        return;
    // Must come before player->Stop(): OnViewerEvent would otherwise take an event from that call
    // for the end of the animation.
    mPlayer = nullptr;
    // Stopped at 2.5, the next Play passes 2.5 to the play command as its start. A time of 0
    // leaves Reset's state unchanged.
    mResumeTime = player->Stop();
    if (mResumeTime != 0.0f)
        EnableReset(true);
    // Comes last for the player: it is not used after the view has been told to let go of it.
    view->SetAnimationBhvrManager(nullptr);
    if (RedlineAddIn *addin = mTab ? mTab->AddIn() : nullptr)
        addin->RefreshCommandStates();
}

void AnimationDialog::Reset()
{
    EString const name = SelectedName();
    char const *text = name.GetAsUTF8();
    // Nothing selected means nothing to put back, and only the kept time is dropped; a running
    // playback goes on.
    if (!text || !*text) {
        mResumeTime = 0.0f;
        return;
    }
    // The playback has to end before the components are moved back. Stop may also keep a time and
    // enable Reset, which is why both are undone at the end and not before. If the name is not
    // found, Stop's results stand.
    Stop();
    TolvarView *view = View();
    NevraConfigAnimationMgr *config = current_config_animations(view);
    if (NevraAnimation *animation = config ? config->FindAnimation(name) : nullptr) {
        animation->ResetComponentsToStartPosition();
        animation->InitBehaviorsToStart();
        view->Update();
        if (RedlineAddIn *addin = mTab ? mTab->AddIn() : nullptr)
            addin->RefreshCommandStates();
        // The components are back at their start: their shadows follow.
        view->UpdateShadows();
        // The second update shows the shadows, which changed after the first one.
        view->Update();
        EnableReset(false);
        mResumeTime = 0.0f;
    }
}

void AnimationDialog::SetLoop(int loop_type)
{
    // Kept even without a player, because Play passes it to the play command. A player that
    // already exists is told at once below.
    mLoopType = loop_type;
    if (CommandStateTable *states = States()) {
        for (int i = 0; i < 3; ++i)
            states->UISetCheck(kLoopCommands[i], i == loop_type);
        states->UIUpdateToolBar();
    }
    TolvarView *view = View();
    if (NevraBehaviorManager *player = view ? view->GetAnimationBhvrManager() : nullptr)
        player->SetLoopType(loop_type);
}

bool AnimationDialog::ToolTipText(intptr_t lparam)
{
    auto *request = reinterpret_cast<ui::TooltipText *>(lparam);
    // When the tool is a window its value is a handle and not a command id, so it cannot serve as
    // a string id.
    if (!request || request->tool_is_window)
        return false;
    EString text;
    // The strings have the ids of their commands. False lets OnMessage pass the request on to the
    // frame.
    if (!text.LoadString16(static_cast<unsigned>(request->tool), RedlineResources()))
        return false;
    std::string const whole = utf8(text);
    // The tooltip is the part after the first line feed: "Plays the animation\nPlay" gives "Play".
    // Without a line feed the request's text is left as it was, yet the request counts as
    // answered.
    size_t const line_feed = whole.find('\n');
    if (line_feed != std::string::npos)
        request->text = whole.substr(line_feed + 1, kTipLength);
    return true;
}

/* ---- the dialog ---- */

void AnimationDialog::Initialise()
{
    platform::Handle const dialog = GetWindow();
    // The handles come first, since everything below sends messages to these controls or places
    // them.
    mList = ui::get_dialog_item(dialog, kList);
    mTrackbar = ui::get_dialog_item(dialog, kTrackbar);
    mIconStatic = ui::get_dialog_item(dialog, kIcon);
    mLabel = ui::get_dialog_item(dialog, kLabel);
    BuildToolbar();

    mLoopType = 0;
    mResumeTime = 0.0f;
    // The toolbar is already registered at this point, so the update brings the first states to
    // it: loop type 0 checked and Reset disabled.
    if (CommandStateTable *states = States()) {
        for (int i = 0; i < 3; ++i)
            states->UISetCheck(kLoopCommands[i], i == 0);
        states->UIEnable(kReset, false);
        states->UIUpdateToolBar();
    }

    // No width is given for the name column; Layout sets it, and must therefore run after the
    // columns have been inserted.
    ui::ListViewColumn name;
    name.text = utf8(ResourceString(kNameColumn));
    ui::send_message(mList, ui::kListViewInsertColumn, 0, reinterpret_cast<intptr_t>(&name));
    ui::ListViewColumn time;
    time.text = utf8(ResourceString(kTimeColumn));
    time.width = kTimeColumnWidth;
    ui::send_message(mList, ui::kListViewInsertColumn, 1, reinterpret_cast<intptr_t>(&time));
    mSpeedImages = ui::image_list_load_bitmap(RedlineResources(), kSpeedImages, kSpeedImageSize, 0, kToolbarMaskColor);
    if (mSpeedImages != platform::kNullHandle) {
        mSpeedIcon = ui::image_list_get_icon(mSpeedImages, 0);
        if (mSpeedIcon != platform::kNullHandle)
            ui::send_message(mIconStatic, ui::kStaticSetImage, ui::kImageIcon, static_cast<intptr_t>(mSpeedIcon));
    }

    // The speed runs from -6 to 6 and starts in the middle, which Speed reads as 1. The only tick
    // set marks that middle.
    ui::send_message(mTrackbar, ui::kTrackbarSetRange, 1, ui::pack_range(-6, 6));
    ui::send_message(mTrackbar, ui::kTrackbarSetPos, 1, 0);
    ui::send_message(mTrackbar, ui::kTrackbarClearTics, 1, 0);
    ui::send_message(mTrackbar, ui::kTrackbarSetTic, 0, 0);

    Layout();
    RefreshList();
}

// True means the message has been dealt with here. Size and destroy are acted on but answered with
// false, so their further handling is not cut short.
bool AnimationDialog::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    switch (message) {
    case ui::kMsgInitDialog:
        Initialise();
        *result = 0;
        return true;
    case ui::kMsgSize:
        Layout();
        return false;
    case ui::kMsgCommand:
        switch (static_cast<int32_t>(ui::command_id(wparam))) {
        case kPlay:
            Play();
            return true;
        case kStop:
            Stop();
            return true;
        case kReset:
            Reset();
            return true;
        case 33134:
        case 33135:
        case 33136:
            // Turns the command into the loop type, for example 33135 - 33134 = 1.
            SetLoop(static_cast<int32_t>(ui::command_id(wparam)) - 33134);
            return true;
        default:
            return false;
        }
    case ui::kMsgNotify: {
        auto const *header = reinterpret_cast<ui::NotifyHeader const *>(lparam);
        if (!header)
            return false;
        // Tested before the control id, because tooltip requests do not come from the list and
        // would be dropped by that test.
        if (header->code == ui::kNotifyTooltipGetText) {
            if (ToolTipText(lparam))
                return true;
            // A text the library does not have may be the frame's.
            ViewerFrame *frame = CurrentFrame();
            platform::Handle window = frame ? frame->GetWindow() : platform::kNullHandle;
            if (window != platform::kNullHandle && ui::is_window(window))
                *result = ui::send_message(window, message, wparam, lparam);
            return true;
        }
        if (header->id != kList)
            return false;
        if (header->code == ui::kNotifyDoubleClick) {
            Play();
            return true;
        }
        if (header->code == ui::kNotifyClick) {
            TolvarView *view = View();
            // The click stores the selected name with the view's animations, where RefreshList
            // looks for the row to select next time.
            if (NevraAnimationMgr *animations = view ? view->GetAnimationMgr() : nullptr)
                animations->SetLastAnimationName(SelectedName());
            return true;
        }
        return false;
    }
    case ui::kMsgHScroll:
        // The speed is passed on only when the movement of the trackbar ends, not at each step.
        // The scroll code is in the low 16 bits of wparam.
        if (static_cast<platform::Handle>(lparam) == mTrackbar && (wparam & 0xFFFFu) == ui::kScrollEndTrack) {
            TolvarView *view = View();
            if (NevraBehaviorManager *player = view ? view->GetAnimationBhvrManager() : nullptr)
                player->SetPlaybackSpeed(static_cast<float>(Speed()));
            return true;
        }
        return false;
    case ui::kMsgDestroy:
        // The toolbar goes with the dialog; the table forgets it now.
        if (CommandStateTable *states = States(); states && mToolbar != platform::kNullHandle)
            states->UnregisterToolbar(mToolbar);
        // Keeps DestroyToolbar from unregistering or destroying the same toolbar again; the image
        // lists stay in mToolbarImages until it runs.
        mToolbar = platform::kNullHandle;
        return false;
    default:
        return false;
    }
}

/* ---- the tab ---- */

PaneDialog *AnimationTab::MakePane() { return new (std::nothrow) AnimationDialog(this); }

// The cast relies on MakePane, which makes nothing but an AnimationDialog; a null pane stays null.
AnimationDialog *AnimationTab::Dialog() const { return static_cast<AnimationDialog *>(Pane()); }

void AnimationTab::Refresh(int)
{
    platform::Handle const window = GetWindow();
    platform::Handle parent = window != platform::kNullHandle ? ui::get_parent(window) : platform::kNullHandle;
    if (parent != platform::kNullHandle)
        ui::invalidate_rect(parent, nullptr, true);
    // The pane may exist before its window does. Nothing is lost by skipping it then, as
    // Initialise fills the list itself.
    if (AnimationDialog *dialog = Dialog(); dialog && dialog->GetWindow() != platform::kNullHandle)
        dialog->RefreshList();
}
