/*
 * comment_activation.cpp - reviews made current, comments opened, closed,
 * created and answered, and the launchers of the markup commands.
 */
#include "redline/addin/comment_activation.h"

#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevraview/tab_commands.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_view.h"
#include "redline/addin/document_data.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/review_tree_panel.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/comment_display.h"
#include "redline/model/comment_texts.h"
#include "redline/model/review_model.h"

namespace {

// The active document's view, or null when there is no document. The review functions below start
// from it, while the comment functions start from CurrentView.
TolvarView *active_view()
{
    EDocument *document = ActiveDocument();
    return document ? document->GetView() : nullptr;
}

EDocument *document_of(TolvarView *view) { return view ? DocumentOfView(view) : nullptr; }

/* The item the selected-comment launchers act on: the add-in's selection,
 * else what the current document's markup edit handlers hold; -1 when the
 * document has no such handlers or neither is set. */
TC_Key selected_comment_item(RedlineAddIn *addin)
{
    RedlineDocumentData *data = addin ? CurrentDocumentData(addin) : nullptr;
    if (!data || !data->MarkupEdit())
        return -1;
    if (addin->selectedItemKey != -1)
        return addin->selectedItemKey;
    return data->MarkupEdit()->SelectedItemKey();
}

/* Reads the review's markup style into the view: line weight (1 when the
 * review sets none) floored to a whole number, the font name, effects and
 * size of its text font when it sets one, and its net face colour. */
void read_review_style(ViewReviewState &state, TC_Key review)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !TolvarUtils::IsValidSegmentKey(review))
        return;
    manager->TC_Open_Segment_By_Key(review);
    state.styleLineWeight = ReadOpenLineWeight(manager);
    ReadOpenTextFont(manager, state.styleFontName, state.styleFontEffects, state.styleFontSize);
    // rgb starts at zero, so the style colour becomes black if the query writes nothing into it.
    EString space;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    manager->TC_Show_One_Net_Color_By_Value("faces", space, rgb);
    for (int i = 0; i < 3; ++i)
        state.styleColor[i] = rgb[i];
    manager->TC_Close_Segment();
}

/* The highest comment number of the review numbered review_number in the
 * "SheetReviews" of the container (made when missing); 0 without a
 * container. */
int highest_comment_number(TC_Key container, int review_number)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !TolvarUtils::IsValidSegmentKey(container))
        return 0;
    manager->TC_Open_Segment_By_Key(container);
    TC_Key const reviews = manager->TC_KOpen_Segment("SheetReviews");
    manager->TC_Close_Segment();
    // Two closes for two opens: first "SheetReviews", then the container. Leaving one out would
    // leave a segment open for whatever runs next.
    manager->TC_Close_Segment();
    // The number and dash are both part of the prefix. For review 3 it is "comment3-", which
    // matches "comment3-7" but not "comment31-2", so another review's comments do not raise the
    // result.
    EString prefix;
    prefix.Format(EString("comment%d-"), review_number);
    return HighestNumberWithPrefix(prefix.GetAsUTF8(), reviews);
}

} // namespace

/* ---- reviews ---- */

void ActivateReview(TC_Key review, RedlineAddIn *addin, bool refresh)
{
    TolvarView *view = active_view();
    if (!view)
        return;
    ViewReviewState &state = view->GetReviewState();
    // With no current review, or the same one again, the view is put in mode 2 (markup) on its
    // current configuration. A change from one review to another closes the open comment instead,
    // and does so here, while the state still holds the old review's key and number.
    if (state.currentReviewKey == -1 || state.currentReviewKey == review)
        view->SetCurrentMode(2, view->GetCurrentConfigKey(0));
    else
        CloseOpenComment(view);
    state.currentReviewKey = review;
    state.currentReviewNumber = NumberAfterPrefix(review, "review");
    state.openCommentKey = -1;
    // Passing -1 ends here: no review is current and no comment is open, while the comment number
    // and the style keep their last values.
    if (review == -1)
        return;
    // Needs currentReviewNumber from above, since the comments are looked up by it: review 4 looks
    // for "comment4-" names.
    state.commentNumber = highest_comment_number(state.containerKey, state.currentReviewNumber);
    read_review_style(state, review);
    if (!addin)
        return;
    // The next markup must not land in a comment of the earlier review. PrepareMarkupComment sees
    // this flag and creates a new comment first.
    addin->newCommentPending = true;
    if (refresh)
        addin->RefreshReviewTab();
}

// Hands the reviewer's details from the view's review info to the create hook. Without a view or a
// hook nothing happens.
void CreateCurrentReview()
{
    EDocument *document = ActiveDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    auto const create = Hooks().runCreateReview;
    if (!view || !create)
        return;
    NevraReviewInfo const *info = view->GetReviewInfo();
    create(document, info->GetReviewerName(), info->GetPhone(), info->GetEMail(), info->GetReviewID());
}

void RefreshReviewCache()
{
    TolvarView *view = active_view();
    if (!view)
        return;
    ViewReviewState &state = view->GetReviewState();
    // Without a container the cache is left alone, so a negative count goes on meaning "not known"
    // and the next reader tries again.
    if (state.containerKey == -1)
        return;
    EDynList reviews;
    int const count = CollectReviewKeys(view, reviews);
    // Stays -1 when the model has no valid segment. The count is stored all the same.
    TC_Key reviews_key = -1;
    ITolvarManager *manager = TolvarUtils::Manager();
    TolvarModel *model = view->GetTolvarModel();
    if (manager && model && TolvarUtils::IsValidSegmentKey(model->GetModelKey())) {
        manager->TC_Open_Segment_By_Key(model->GetModelKey());
        reviews_key = manager->TC_KOpen_Segment("Reviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    state.reviewCount = count;
    state.reviewsKey = reviews_key;
}

// Counts only while the cached number is negative; 0 is a known count and is returned as it is.
// The result is -1 without a view, and can still be negative when the view has no review container
// yet.
int GetReviewCount()
{
    TolvarView *view = active_view();
    if (!view)
        return -1;
    if (view->GetReviewState().reviewCount < 0)
        RefreshReviewCache();
    return view->GetReviewState().reviewCount;
}

/* ---- opening and closing comments ---- */

void ActivateComment(RedlineAddIn *addin, TC_Key comment, bool refresh)
{
    TolvarView *view = CurrentView();
    if (!view)
        return;
    ViewReviewState &state = view->GetReviewState();
    // -1 closes the open comment and opens nothing; the current review stays current.
    if (comment == -1) {
        CloseOpenComment(view);
        state.openCommentKey = -1;
        return;
    }
    // A comment already open is left untouched: its saved view and layers are not restored again.
    if (comment == state.openCommentKey)
        return;
    // Looked up before anything is closed, so a key that belongs to no review leaves the open
    // comment as it was.
    TC_Key const review = ReviewOfComment(view, comment);
    if (review == -1)
        return;
    // The comment's review is made current before the comment is opened. Making a review current,
    // as ActivateReview does it, clears openCommentKey and sets newCommentPending, which would
    // undo the steps below if it came after them.
    if (review != state.currentReviewKey) {
        if (auto activate = Hooks().activateComment)
            activate(document_of(view), review, true, true);
    }
    // Must run before openCommentKey changes, because it hides whichever comment that key names.
    CloseOpenComment(view);
    state.openCommentKey = comment;
    SetCommentShown(view, comment, true, false, true);
    if (refresh) {
        if (addin)
            addin->RefreshReviewTab();
        view->Update();
    }
    // Markup drawn from now on goes into this comment, not into a new one.
    if (addin)
        addin->newCommentPending = false;
    RestoreCommentView(addin, comment);
    RestoreCommentLayers(comment);
}

// Shows a comment with its view and layers without opening it: openCommentKey is not set to it and
// the current review does not change. If the comment belongs to another review, the next markup
// starts a new comment.
void ShowCommentView(TC_Key comment, RedlineAddIn *addin)
{
    TolvarView *view = CurrentView();
    if (!view)
        return;
    CloseOpenComment(view);
    if (ReviewOfComment(view, comment) != FindCurrentReview(view) && addin)
        addin->newCommentPending = true;
    SetCommentShown(view, comment, true, false, true);
    RestoreCommentView(addin, comment);
    RestoreCommentLayers(comment);
}

void CloseOpenComment(TolvarView *view)
{
    if (!view)
        return;
    // Ink still being drawn is turned into polylines before the comment is hidden and its key
    // dropped. This happens even when no comment is open, since the check for that comes later.
    EDocument *document = document_of(view);
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    if (current && current->IsInkOperator())
        current->ConvertInkToPolylines();
    ViewReviewState &state = view->GetReviewState();
    if (state.openCommentKey == -1)
        return;
    // The key is cleared last because hiding the comment still needs it.
    SetCommentShown(view, state.openCommentKey, false, true, true);
    RefreshNextCommentNumber(view);
    state.openCommentKey = -1;
}

void LeaveComment()
{
    EDocument *document = document_of(CurrentView());
    auto const leave = Hooks().runLeaveComment;
    if (document && leave)
        leave(document);
}

/* ---- new comments ---- */

void PrepareMarkupComment(RedlineAddIn *addin)
{
    TolvarView *view = CurrentView();
    if (!addin || !view)
        return;
    ViewReviewState &state = view->GetReviewState();
    // The selected comment is the candidate parent: the new comment becomes a reply to it unless
    // the check below drops it.
    TC_Key parent = addin->selectedCommentKey;
    bool entered = false;
    if (state.currentReviewKey == -1) {
        addin->EnterMarkupMode(view);
        entered = true;
    }
    // Reviewers do not reply to themselves. With one's own comment selected the new comment stands
    // alone; with another reviewer's selected it becomes a reply.
    if (parent != -1 && IsCurrentReviewersComment(view, parent))
        parent = -1;
    ViewerFrame *frame = CurrentFrame();
    TabHost *host = frame ? frame->GetTabHost() : nullptr;
    // Taken before the tab is selected further down, which would make it true every time. It
    // decides whether creating the comment also refreshes the review tab.
    bool const tree_showing =
        host && addin->GetReviewTreeTab() && host->GetCurrentTab() == addin->GetReviewTreeTab();
    // Another reviewer's comment is open and nothing is being answered: it is closed and a new one
    // requested, so that the drawing is not added to someone else's comment.
    if (parent == -1 && state.openCommentKey != -1 && !IsCurrentReviewersComment(view, state.openCommentKey)) {
        ActivateComment(addin, -1, false);
        addin->newCommentPending = true;
    }
    if (!entered && addin->newCommentPending)
        HideOtherComments(view, -1, true);
    if (addin->newCommentPending)
        CreateMarkupComment(addin, tree_showing, parent);
    if (CommandRunner *runner = CurrentCommandRunner()) {
        ECmdSelectTab select(frame, RedlineTab::kReviewTree);
        runner->Execute(&select);
    }
    // Read again here because creating a comment may have changed it. The view is captured for a
    // comment that is empty or has no saved view; one with both content and a saved view keeps the
    // view it has.
    TC_Key const open = state.openCommentKey;
    if (open != -1 && (IsCommentEmpty(open) || !CommentHasSavedView(open))) {
        if (auto capture = Hooks().runCaptureCommentView)
            capture(document_of(view), open);
    }
}

void CreateMarkupComment(RedlineAddIn *addin, bool refresh, TC_Key parent)
{
    if (MessageSink *sink = CurrentMessageSink())
        sink->AddMessage(nevraview::kMessageCommentTool, EString("Create Markup Comment"));
    TolvarView *view = CurrentView();
    if (!addin || !view)
        return;
    addin->EnterMarkupMode(view);
    HideOtherComments(view, -1, true);
    // A reply passes its parent's path relative to the model; a comment of its own passes no path.
    EString const argument = parent == -1 ? EString() : RelativeSegmentPath(view->GetTolvarModel(), parent);
    if (auto create = Hooks().runCreateComment)
        create(document_of(view), argument);
    if (refresh)
        addin->RefreshReviewTab();
    addin->newCommentPending = false;
}

void ReplyToComment(RedlineAddIn *addin, TC_Key item)
{
    TolvarView *view = CurrentView();
    if (!addin || !view)
        return;
    // item may be something inside a comment; the reply goes to the comment that owns it.
    TC_Key const comment = FindOwningComment(item);
    if (comment == -1)
        return;
    HideOtherComments(view, -1, true);
    // The reply has to be made in the configuration its parent belongs to, so the view leaves
    // comment mode and switches there before the comment is created.
    TC_Key const config = ConfigOfSegment(view, comment);
    if (config != view->GetCurrentConfigKey(0)) {
        addin->ExitCommentModeIfActive(view, false);
        view->SetConfig(config, false);
    }
    CreateMarkupComment(addin, true, comment);
    // The new comment's key is known only after creation; the view and layers restored are the
    // reply's, not the parent's.
    TC_Key const reply = view->GetReviewState().openCommentKey;
    RestoreCommentView(addin, reply);
    RestoreCommentLayers(reply);
    SelectMarkup(-1, 0);
}

// Unlike CreateMarkupComment, this neither enters markup mode, hides other comments nor clears
// newCommentPending. It returns the comment open after the create hook ran, -1 when none is.
TC_Key CreateCommentWithView(TolvarView *view)
{
    RedlineAddIn *addin = CurrentAddin();
    if (!view || !addin)
        return -1;
    EDocument *document = document_of(view);
    RedlineHooks const &hooks = Hooks();
    if (hooks.runCreateComment)
        hooks.runCreateComment(document, EString());
    addin->RefreshReviewTab();
    TC_Key const comment = view->GetReviewState().openCommentKey;
    if (hooks.runCaptureCommentView)
        hooks.runCaptureCommentView(document, comment);
    return comment;
}

/* ---- launchers ---- */

void OpenComment(TC_Key item, bool flag)
{
    EDocument *document = document_of(CurrentView());
    auto const show = Hooks().runShowComment;
    if (document && show)
        show(document, item, flag);
}

// Works on the active document, not the current view's. Callers here pass -1 to drop the
// selection; any nonzero flag counts as true.
void SelectMarkup(TC_Key key, int flag)
{
    EDocument *document = ActiveDocument();
    auto const select = Hooks().runSelectMarkup;
    if (document && select)
        select(document, key, flag != 0);
}

void SetCommentAccepted(RedlineAddIn *addin, TC_Key comment, int state)
{
    EDocument *document = document_of(CurrentView());
    if (!addin || !document)
        return;
    if (auto accepted = Hooks().runSetCommentAccepted)
        accepted(document, comment, state);
    // Read back from the comment instead of copied from state, so the toolbar's check marks show
    // what was stored even if the hook is not set or changed nothing. 1 is accepted, 2 rejected, 0
    // neither.
    addin->selectedAcceptedState = CommentAcceptedState(comment);
}

void AcceptSelectedComment(RedlineAddIn *addin)
{
    TC_Key const comment = selected_comment_item(addin);
    if (comment != -1)
        SetCommentAccepted(addin, comment, 1);
}

void RejectSelectedComment(RedlineAddIn *addin)
{
    TC_Key const comment = selected_comment_item(addin);
    if (comment != -1)
        SetCommentAccepted(addin, comment, 2);
}

void ClearSelectedCommentState(RedlineAddIn *addin)
{
    TC_Key const comment = selected_comment_item(addin);
    if (comment != -1)
        SetCommentAccepted(addin, comment, 0);
}

// Deletes through the hook without asking the user; DeleteSelectedComment is the way that confirms
// first.
void DeleteMarkupItem(TC_Key key)
{
    EDocument *document = document_of(CurrentView());
    auto const remove = Hooks().runDeleteMarkup;
    if (document && remove)
        remove(document, key);
}

void DeleteSelectedComment(RedlineAddIn *addin)
{
    // Also covers a null addin, for which the lookup gives -1, so addin can be used below.
    if (selected_comment_item(addin) == -1)
        return;
    SelectMarkup(-1, 0);
    // Deleting, once the user confirms, is the review tree's work.
    ReviewTreeTab *tab = addin->GetReviewTreeTab();
    // Without a panel window nothing is deleted, though the selection has already been dropped.
    if (ReviewTreePanel *panel = tab ? tab->Panel() : nullptr; panel && panel->GetWindow() != platform::kNullHandle)
        panel->DeleteWithConfirmation();
}

void SayOnlyItsReviewerDeletes()
{
    // "This comment belongs to another reviewer: only that reviewer can
    // delete it.", captioned "Delete Comment".
    constexpr uint32_t kNotOwnDelete = 510, kDeleteCaption = 511;
    NevraMessageBox(ResourceString(kNotOwnDelete), ResourceString(kDeleteCaption),
                    platform::ui::kBoxOk | platform::ui::kBoxIconInformation, platform::ui::kIdOk);
}

// Turns an add-in command id into the id the frame uses for it; 0 when there is no frame.
int32_t FrameCommandId(RedlineAddIn *addin, int32_t id)
{
    ViewerFrame *frame = CurrentFrame();
    return frame ? frame->FrameCommandId(addin, id) : 0;
}
