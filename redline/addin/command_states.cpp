/*
 * command_states.cpp - the enabled and checked states of the add-in's
 * commands as the current view, its mode, the running tool, the selected
 * comment and the feature switches make them, and the markup toolbars that
 * show them.
 *
 * The idle update runs at every idle moment of the frame: it reads fields
 * and keys and asks the scene one question (whether the open comment holds
 * anything yet). The refresh after each command and event sets the states
 * that follow the view's mode, the saved reviews and the explode state,
 * then tells the viewer (event 134). Only states that changed reach the
 * toolbars. While the viewer has the view suspended, the states that
 * follow the view stay as they are.
 *
 * What other parts of the add-in decide (whether the model can be
 * measured, whether an animation can play or runs, whether the view has a
 * cutting plane, the review count when it is not known yet) is read
 * through their RedlineHooks slots.
 */
#include <cstdint>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls/controls.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/review_tree_panel.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

namespace {

/* The markup toolbar and the toolbar of the viewer's tabs: toolbar
 * resource, button texts (string) and picture strip (bitmap). */
constexpr int32_t kMarkupToolbar = 300;
constexpr uint32_t kMarkupToolbarTexts = 350;
constexpr uint32_t kMarkupToolbarImages = 442;
constexpr int32_t kTabToolbar = 427;
constexpr uint32_t kTabToolbarTexts = 527;
constexpr uint32_t kTabToolbarImages = 452;
/* The viewer's tabs that get the tab toolbar, in the order they get it. */
constexpr int32_t kToolbarTabs[] = {ViewerOwnTab::kSecondViewerTab, ViewerOwnTab::kFirstViewerTab};
/* Toolbar resources of the review tree pane, registered with the frame. */
constexpr int32_t kPaneToolbars[] = {463, 461, 447, 414};
/* Pictures of the toolbar strips; grey marks what is transparent. */
constexpr int32_t kToolbarImageSize = 24;
constexpr platform::ColorRef kToolbarMaskColor = 0xC0C0C0;

/* The commands shown on the toolbars, marked changed whenever a new set of
 * toolbars is made; the ink commands follow on a tablet PC. */
constexpr int32_t kToolbarCommands[] = {
    33036, 33199, 33038, 33003, 33037, 33081, 33179, 33183, 33013, 33015, 33014, 33012, 33011,
    33018, 33008, 33000, 33077, 33010, 33006, 33017, 33009, 33002, 33019, 33005, 33083, 33001,
    33016, 33004, 33082, 33023, 33025, 33026, 33086, 33129, 33130, 33131, 33134, 33135, 33136,
};
constexpr int32_t kInkCommands[] = {33126, 33127, 33128};

/* The commands a view makes possible: disabled while there is none. */
constexpr int32_t kViewCommands[] = {33005, 33083, 33006, 33008, 33017, 33011, 33012, 33018,
                                     33000, 33009, 33010, 33077, 33016, 33013, 33014, 33015};
/* The accepted-state commands: disabled and unchecked without a view. */
constexpr int32_t kAcceptedCommands[] = {33023, 33025, 33026};
/* The tool and feature commands whose check marks go without a view;
 * no drawing tool runs without one either, so theirs go too. */
constexpr int32_t kToolChecks[] = {33019, 33036, 33199, 33037, 33038, 33179, 33183, 33006, 33008,
                                   33017, 33011, 33012, 33018, 33000, 33077, 33009, 33010};

/* The drawing tools without variants: command and operator kind. */
struct ToolState {
    int32_t command;
    int32_t (*operator_id)();
};
constexpr ToolState kPlainTools[] = {
    {33006, LineOperatorId}, {33008, CurveOperatorId}, {33017, RectangleOperatorId},
    {33011, CircleOperatorId}, {33012, ArcOperatorId},
};

/* The tab the animation commands belong to. */
constexpr int32_t kAnimationTab = 13;

/* The id of the current operator of view's document, 0 for none. */
int32_t current_operator_id(TolvarView *view)
{
    EDocument *document = view ? DocumentOfView(view) : nullptr;
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    return current ? current->GetOperatorID() : 0;
}

TabHost *current_tab_host()
{
    ViewerFrame *frame = CurrentFrame();
    return frame ? frame->GetTabHost() : nullptr;
}

/* Whether a new comment can be started over the open comment: there is
 * none (a key that names no segment is none), or it already holds geometry
 * or a subsegment, so that starting anew keeps what was drawn. */
bool new_comment_possible(TC_Key open_comment)
{
    if (open_comment == -1 || !TolvarUtils::IsValidSegmentKey(open_comment))
        return true;
    ITolvarManager *manager = CurrentGraphicsManager();
    if (!manager)
        return true;
    manager->TC_Open_Segment_By_Key(open_comment);
    int32_t const items = manager->TC_Show_Existence("geometry,subsegment");
    manager->TC_Close_Segment();
    return items != 0;
}

/* The view's review count, read into its cache first while it is not
 * known. */
int review_count(TolvarView *view)
{
    if (view->GetReviewState().reviewCount < 0)
        RefreshReviewCache();
    return view->GetReviewState().reviewCount;
}

bool hook_answer(bool (*hook)(TolvarView *), TolvarView *view) { return hook && hook(view); }

/* The states that follow a view that is not suspended. */
/* The player's commands: they follow the view only while its tab is
 * shown. Play is pressed and Stop offered while the view's player plays;
 * one played to its end (or an explode played) is stopped. */
void set_player_states(CommandStateTable &states, TolvarView *view)
{
    TabHost *host = current_tab_host();
    SidePanelTab *tab = host ? host->GetCurrentTab() : nullptr;
    if (tab && tab->GetTabType() == kAnimationTab) {
        NevraBehaviorManager const *player = view->GetAnimationBhvrManager();
        bool const running = player && player->IsPlaying();
        states.UIEnable(33130, view->GetAnimate()->CanPlay());
        states.UISetCheck(33130, running);
        states.UIEnable(33131, running);
    }
}

void set_view_states(RedlineAddIn &addin, CommandStateTable &states, TolvarView *view)
{
    RedlineHooks const &hooks = Hooks();
    ViewReviewState const &review = view->GetReviewState();
    TolvarModel *model = view->GetTolvarModel();
    int32_t const current = current_operator_id(view);
    bool const selected = addin.selectedCommentKey != -1;

    states.UIEnable(33005, new_comment_possible(review.openCommentKey));

    if (!addin.noTablet) {
        bool const ink = view->GetInkInput() != 0;
        states.UIEnable(33126, ink && !(model && model->GetIsLoading()));
        states.UISetCheck(33126, current == InkCollectOperatorId());
        bool const ink_edit = ink && review.currentReviewKey != -1 && !addin.newCommentPending;
        states.UIEnable(33127, ink_edit);
        states.UISetCheck(33127, current == InkEraseOperatorId());
        states.UIEnable(33128, ink_edit);
        states.UISetCheck(33128, current == InkSelectOperatorId());
    }

    for (ToolState const &tool : kPlainTools) {
        states.UIEnable(tool.command, true);
        states.UISetCheck(tool.command, current == tool.operator_id());
    }
    bool const cloud = current == CloudOperatorId();
    states.UIEnable(33018, true);
    states.UISetCheck(33018, cloud && !CloudHasLeader() && !CloudIsPlain());
    states.UIEnable(33000, true);
    states.UISetCheck(33000, cloud && CloudHasLeader());
    states.UIEnable(33077, true);
    states.UISetCheck(33077, cloud && CloudIsPlain());
    bool const text = current == TextOperatorId();
    states.UIEnable(33009, true);
    states.UISetCheck(33009, text && !TextHasLeader());
    states.UIEnable(33010, true);
    states.UISetCheck(33010, text && TextHasLeader());

    states.UIEnable(33016, view->GetCurrentMode() == 2);

    bool const measuring_allowed = !view->GetNoMeasure();
    states.UIEnable(33081, measuring_allowed);
    states.UISetCheck(33081, current == DimensionOperatorId());
    states.UIEnable(33183, measuring_allowed);
    states.UISetCheck(33183, current == ImageOperatorId());
    states.UIEnable(33037, hook_answer(hooks.canMeasure, view));
    states.UISetCheck(33037, current == MeasureOperatorId());

    bool const movable = TolvarModel::AllowAssemblyTranslation(view);
    states.UIEnable(33036, movable);
    states.UIEnable(33199, movable);
    states.UISetCheck(33199, current == MoveComponentOperatorId());

    states.UIEnable(33083, addin.CommentToReplyTo() != -1);
    states.UIEnable(33019, selected);

    bool const sections = model && model->GetNevraType() >= TolvarModel::kPart && model->GetSectioning();
    states.UIEnable(33038, sections);
    states.UISetCheck(33038, sections && CuttingPlaneExists(view));

    states.UIEnable(33179, addin.stampTabEnabled);

    states.UIEnable(33023, selected);
    states.UISetCheck(33023, selected && addin.selectedAcceptedState == 1);
    states.UIEnable(33025, selected);
    states.UISetCheck(33025, selected && addin.selectedAcceptedState == 2);
    states.UIEnable(33026, selected);
    states.UISetCheck(33026, selected && addin.selectedAcceptedState == 0);

    set_player_states(states, view);
}

/* The states while there is no view. */
void set_viewless_states(RedlineAddIn &addin, CommandStateTable &states)
{
    for (int32_t id : kViewCommands)
        states.UIEnable(id, false);
    for (int32_t id : kAcceptedCommands) {
        states.UIEnable(id, false);
        states.UISetCheck(id, false);
    }
    for (int32_t id : kToolChecks)
        states.UISetCheck(id, false);
    if (!addin.noTablet) {
        for (int32_t id : kInkCommands)
            states.UIEnable(id, false);
    }
}

/* A button text list of the resource library ("|" between the texts) as
 * the frame takes it: each text ended by a zero. */
EString toolbar_texts(uint32_t id)
{
    EString texts = ResourceString(id);
    EString const bar("|");
    for (int at = texts.ReverseFind(bar); at >= 0; at = texts.ReverseFind(bar))
        texts.SetAt(at, 0);
    return texts;
}

} // namespace

int RedlineAddIn::OnIdle()
{
    TolvarView *view = CurrentView();
    bool const present = view != nullptr;
    if (present != viewPresent) {
        viewPresent = present;
        if (TabHost *host = current_tab_host())
            host->ReReadTabs(1);
    }
    mStates.UIEnable(33004, present);
    mStates.UIEnable(33001, present);
    mStates.UIEnable(33002, present && view->GetReviewState().reviewCount > 0);
    if (!present)
        set_viewless_states(*this, mStates);
    else if (!view->IsSuspended())
        set_view_states(*this, mStates, view);
    mStates.UIUpdateToolBar();
    return 0;
}

bool RedlineAddIn::CanSaveMarkup()
{
    TolvarView *view = CurrentView();
    if (!view || !saveMenuEnabled)
        return false;
    // Counted afresh, not from the count the command states keep: a
    // command that removed the last review leaves that count behind until
    // the next refresh.
    EDynList reviews;
    return CollectReviewKeys(view, reviews) > 0;
}

bool RedlineAddIn::CanMakeNewComment()
{
    TolvarView *view = CurrentView();
    if (!view)
        return false;
    // What is being typed in the panes goes into the open comment first:
    // a description typed and not yet kept is content.
    if (ViewerEventSource *events = CurrentEventSource()) {
        EAppEvent keep(&nevraview::kEventKeepTypedText, events);
        events->Send(&keep);
    }
    TC_Key const open = view->GetReviewState().openCommentKey;
    // The button's own state, and a comment just made that holds nothing
    // yet (its saved view is no content a person gave it).
    return new_comment_possible(open) &&
           (open == -1 || !TolvarUtils::IsValidSegmentKey(open) || !IsCommentEmpty(open));
}

TC_Key RedlineAddIn::CommentToReplyTo() const
{
    if (selectedCommentKey != -1)
        return selectedCommentKey;
    // The tree keeps its choice while the markup selection goes (a click
    // in the view, a tool ended): the comment shown chosen is answered.
    ReviewTreePanel const *panel = mReviewTree ? mReviewTree->Panel() : nullptr;
    return panel ? panel->ChosenComment() : -1;
}

void RedlineAddIn::RefreshCommandStates()
{
    TolvarView *view = CurrentView();
    if (!view) {
        for (int32_t id : {33013, 33014, 33015, 33082})
            mStates.UIEnable(id, false);
        mStates.UISetCheck(33082, false);
        return;
    }
    if (!view->IsSuspended()) {
        bool const save = review_count(view) > 0 && saveMenuEnabled &&
                          current_operator_id(view) != DimensionOperatorId();
        // Once markup can be saved the viewer offers it; it never withdraws
        // the offer here.
        if (save)
            view->SetEnableSave(true);
        mStates.UIEnable(33003, save);
        bool const markup_mode = view->GetCurrentMode() == 2;
        mStates.UISetCheck(33004, markup_mode);
        for (int32_t id : {33013, 33014, 33015})
            mStates.UIEnable(id, markup_mode);
        bool const exploded = IsConfigExploded(view);
        mStates.UIEnable(33082, exploded);
        mStates.UISetCheck(33082, exploded && IsExplodeAnimationOn(view));
        // Play and Stop as they are pressed: the idle pass that also sets
        // them does not come while a playing animation's frames keep the
        // queue busy.
        set_player_states(mStates, view);
    }
    mStates.UIUpdateToolBar();
    EAppEvent event(&nevraview::kEventCommandStatesRefreshed, &mSender);
    mSender.Fire(&event);
}

void RedlineAddIn::CreateMarkupToolbars()
{
    ViewerFrame *frame = CurrentFrame();
    if (!frame)
        return;
    platform::ModuleHandle const instance = RedlineResources();
    auto give_images = [&](platform::Handle toolbar, uint32_t bitmap_id) {
        platform::Handle strip = platform::ui::load_bitmap(instance, bitmap_id, 0);
        for (uint32_t message : {platform::ui::kToolbarSetImageList, platform::ui::kToolbarSetHotImageList}) {
            platform::Handle images =
                platform::ui::image_list_create(kToolbarImageSize, kToolbarImageSize,
                                                platform::ui::kImageListColor24 | platform::ui::kImageListMask, 0, 4);
            if (images == platform::kNullHandle)
                continue;
            if (strip != platform::kNullHandle)
                platform::ui::image_list_add_masked(images, strip, kToolbarMaskColor);
            mToolbarImages.push_back(images);
            if (platform::ui::is_window(toolbar))
                platform::ui::send_message(toolbar, message, 0, static_cast<intptr_t>(images));
        }
        if (strip != platform::kNullHandle)
            platform::gdi::delete_object(strip);
    };

    EString const caption;
    EString texts = toolbar_texts(kMarkupToolbarTexts);
    markupToolbar = frame->CreateToolbar(this, kMarkupToolbar, instance, &NevraOptions::ShowAdViewToolbarToolBar, 0,
                                         0, 0, caption, texts, &mStates, platform::kNullHandle);
    give_images(markupToolbar, kMarkupToolbarImages);

    texts = toolbar_texts(kTabToolbarTexts);
    TabHost *host = frame->GetTabHost();
    for (int32_t tab : kToolbarTabs) {
        platform::Handle const parent = host->GetTabWindow(tab);
        platform::Handle toolbar = frame->CreateToolbar(this, kTabToolbar, instance,
                                                        &NevraOptions::ShowAdViewToolbarToolBar, 0, 0, 0, caption,
                                                        texts, &mStates, parent);
        give_images(toolbar, kTabToolbarImages);
        host->AttachToolbar(tab, toolbar);
    }

    for (int32_t id : kToolbarCommands)
        mStates.MarkChanged(id);
    if (!noTablet) {
        for (int32_t id : kInkCommands)
            mStates.MarkChanged(id);
    }
    for (int32_t id : kPaneToolbars)
        frame->AddPaneToolbar(this, id, instance);
}

void RedlineAddIn::ShowMarkupToolbar(bool show)
{
    ViewerFrame *frame = CurrentFrame();
    if (!frame)
        return;
    frame->ShowToolbar(markupToolbar, show && NevraOptions::ShowAdViewToolbarToolBar());
    frame->GetTabHost()->ReReadTabs(1);
}
