/*
 * comment_commands.cpp - making comments and replies, capturing a
 * comment's view, and opening, showing and leaving comments.
 */
#include "redline/commands/comment_commands.h"

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/comment_view.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/comment_display.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

using redline_model::utf8;

namespace {

constexpr uint32_t kCommentTitlePrefix = 33079;
constexpr uint32_t kReplyTitlePrefix = 33085;

/* Gives the copied markup of a reply (every segment below the open
 * comment but pictures, whose colours are their own) the reply colour,
 * packed 0x00BBGGRR. */
void colour_copied_markup(ITolvarManager *manager, uint32_t packed)
{
    // Works on whichever segment is open when it is called, so the caller must have the comment's
    // segment open. The paths are gathered first, and each segment is opened only after the search
    // has ended.
    EString self;
    manager->TC_Show_Pathname_Expansion(".", self);
    std::vector<std::string> paths;
    manager->TC_Begin_Segment_Search("...");
    EString found;
    while (manager->TC_Find_Segment(found)) {
        std::string const path = utf8(found);
        // The comment's own segment is left out, and "image" is looked for in the whole path, so
        // anything below a segment with that word in its name keeps its colours too.
        if (path != utf8(self) && path.find("image") == std::string::npos)
            paths.push_back(path);
    }
    manager->TC_End_Segment_Search();
    // Red is the lowest byte. For example, 0x000080FF gives r = 1.0, g = 128/255 (about 0.5) and b
    // = 0.
    double const r = (packed & 0xFF) / 255.0;
    double const g = ((packed >> 8) & 0xFF) / 255.0;
    double const b = ((packed >> 16) & 0xFF) / 255.0;
    for (std::string const &path : paths) {
        manager->TC_Open_Segment(path.c_str());
        manager->TC_Set_Color_By_Value("faces, edges, markers, polylines, text", "RGB", r, g, b);
        manager->TC_Close_Segment();
    }
}

EString decimal(int n)
{
    EString text;
    text.Format(EString("%d"), n);
    return text;
}

} // namespace

// Puts "> " before each line and the reviewer's name into the first line that holds no '>', so
// lines quoted earlier keep their own names. For example, "Fix edge\n> Old" by Ann becomes " \r\n>
// Ann: Fix edge\n> > Old".
EString QuoteParentDescription(EString const &description, EString const &reviewer)
{
    std::string rest = utf8(description);
    // A single space is what Execute stores for a comment without text, so it counts as empty here
    // and yields just the leading " \r\n".
    if (rest == " ")
        rest.clear();
    std::string quoted = " \r\n";
    bool named = false;
    while (!rest.empty()) {
        size_t const end = rest.find('\n');
        std::string const line = rest.substr(0, end);
        quoted += "> ";
        if (!named && line.find('>') == std::string::npos) {
            quoted += " " + utf8(reviewer) + ": ";
            named = true;
        }
        quoted += line;
        if (end == std::string::npos)
            break;
        quoted += "\n";
        // When the text ends in a newline nothing is left after this, and the loop ends without
        // adding an empty quoted line.
        rest.erase(0, end + 1);
    }
    return EString(quoted.c_str());
}

/* ---- ECmdCreateComment ---- */

ECmdCreateComment::ECmdCreateComment(EDocument *document, EString const &parent_path)
    : NevraTolvarCommand(document), mParentPath(parent_path.IsEmpty() ? EString(" ") : parent_path)
{
    // The style is read when the command is made, and Execute applies these stored values. The
    // keep-description setting and the reply colour are read only when it runs.
    TolvarView *view = ViewOf(document);
    if (!view)
        return;
    ECommentInfo const &base = view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo();
    mFontName = base.GetFont();
    mFontSize = base.GetFontSize();
    mFontEffects = base.GetFontEffects();
    mLineWeight = base.GetLineWeight();
    mColor = base.GetColor();
}

// Closes whatever comment is open, makes the new segment under the active sheet, and then fills in
// options, title, description, view, style and layers. Without a view, a manager or an active
// sheet it returns before changing anything.
void ECmdCreateComment::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return;
    ViewReviewState &state = view->GetReviewState();
    TC_Key const container = view->GetActiveSheetKey();
    if (container == -1)
        return;
    bool const keep = view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo().GetKeepDescription();
    bool const reply = !IsNoSegmentPath(mParentPath);
    TC_Key const parent = reply ? OpenRelativeSegment(document, mParentPath) : -1;

    SelectMarkup(-1, 0);
    HideOtherComments(view, -1, false);
    if (state.openCommentKey != -1)
        CloseOpenComment(view);

    // Opened and closed at once so that SheetReviews exists under the sheet before the comments
    // are counted.
    manager->TC_Open_Segment_By_Key(container);
    manager->TC_KOpen_Segment("SheetReviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    int const number = NextCommentCount(view, false);
    state.commentNumber = number;

    manager->TC_Open_Segment_By_Key(container);
    manager->TC_KOpen_Segment("SheetReviews");
    EString name;
    // The name joins the review's number and the comment's: review 2 and number 5 give
    // "Comment2-5".
    name.Format(EString("Comment%d-%d"), state.currentReviewNumber, number);
    TC_Key const comment = manager->TC_KOpen_Segment(name.GetAsUTF8());
    state.openCommentKey = comment;
    // The parent's content is copied into the still open comment segment, and before the options
    // below are set, so that the reply's own review, number and time are written after anything
    // the copy brought along. Drawings get no copy, though their replies still quote the parent's
    // description.
    if (reply && keep && parent != -1 && document->GetNevraType() != TolvarModel::kDrawing) {
        EString parent_path;
        manager->TC_Show_Segment(parent, parent_path);
        manager->TC_Copy_Segment(parent_path.GetAsUTF8(), ".");
        colour_copied_markup(manager,
                             view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo().GetParentColor());
    }
    EString review;
    review.Format(EString("review=reviews/review%d"), state.currentReviewNumber);
    manager->TC_Set_User_Options(review.GetAsUTF8());
    SetCommentNumber(comment, number);
    SetCommentDateTime(comment, platform::wall_seconds());
    // A copy does not inherit its comment's decision.
    if (reply && CommentAcceptedState(parent) != 0 && TolvarUtils::UserOptionExists("accepted"))
        manager->TC_UnSet_One_User_Option("accepted");
    // Closes the comment, SheetReviews and the sheet's segment, matching the three opens above; an
    // early return between them would leave segments open.
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    // A new top comment is numbered by NextTopCommentNumber, separately from the number in its
    // segment name, so the two can differ.
    EString const title = reply ? ResourceString(kReplyTitlePrefix) + GetCommentTitle(parent)
                                : ResourceString(kCommentTitlePrefix) + decimal(NextTopCommentNumber(view));
    SetCommentTitle(comment, title);

    if (reply) {
        SetCommentParentPath(comment, mParentPath);
        if (keep) {
            EString const quoted =
                QuoteParentDescription(GetCommentDescription(parent), GetReviewerName(view, ReviewOfComment(view, parent)));
            if (!quoted.IsEmpty())
                SetCommentDescription(comment, quoted);
            ClearSeenBy(comment);
        } else {
            SetCommentDescription(comment, EString(" "));
        }
    } else {
        SetCommentDescription(comment, EString(" "));
    }
    CaptureCommentView(view, comment);

    SetCommentShown(view, comment, true, false, true);
    ApplyCommentStyle(mColor, view, comment, static_cast<int>(mLineWeight), mFontName, static_cast<int>(mFontEffects),
                      mFontSize, true);
    CaptureCommentLayers(view, comment);

    MarkModelChanged(document);
    if (refresh) {
        RefreshReviewTabOfAddin();
        view->Update();
    }
}

/* ---- ECmdCaptureCommentView ---- */

ECmdCaptureCommentView::ECmdCaptureCommentView(EDocument *document, TC_Key comment)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, comment))
{
}

// The command holds a path and looks up the key on each run. If the comment has gone, nothing is
// captured and the model is not marked as changed.
void ECmdCaptureCommentView::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    if (!view || IsNoSegmentPath(mPath))
        return;
    TC_Key const comment = FindRelativeSegment(document, mPath);
    if (comment == -1)
        return;
    CaptureCommentView(view, comment);
    MarkModelChanged(document);
}

/* ---- ECmdActivateComment ---- */

ECmdActivateComment::ECmdActivateComment(EDocument *document, TC_Key key, bool review, bool refresh)
    : NevraTolvarCommand(document), mPath(key == -1 ? EString(" ") : MakeRelativeSegmentPath(document, key)),
      mReview(review), mRefresh(refresh)
{
}

// An empty path is not a reason to stop here: key -1 is handed on to ActivateReview or
// ActivateComment.
void ECmdActivateComment::Execute()
{
    EDocument *document = GetDocument();
    if (!ViewOf(document))
        return;
    TC_Key const key = IsNoSegmentPath(mPath) ? -1 : OpenRelativeSegment(document, mPath);
    RedlineAddIn *addin = CurrentAddin();
    if (mReview)
        ActivateReview(key, addin, mRefresh);
    else
        ActivateComment(addin, key, mRefresh);
}

/* ---- ECmdShowComment ---- */

ECmdShowComment::ECmdShowComment(EDocument *document, TC_Key comment, bool refresh)
    : NevraTolvarCommand(document), mPath(comment == -1 ? EString(" ") : MakeRelativeSegmentPath(document, comment)),
      mRefresh(refresh)
{
}

namespace {

/* In an album, shows the part ("asm" or "drw") the comment's path leads
 * into when the model shows the other. */
void show_album_part(EDocument *document, EString const &path)
{
    TolvarModel *model = ModelOf(document);
    ITolvarManager *manager = TolvarUtils::Manager();
    std::string const text = utf8(path);
    struct Part {
        char const *prefix;
        char const *name;
        int type;
    };
    // The paths compared start with "..", so both parts are looked up beside each other under the
    // model's root. A path beginning "../drw" selects type 1, and one with neither prefix changes
    // nothing.
    static constexpr Part kParts[] = {{"../asm", "asm", 3}, {"../drw", "drw", 1}};
    for (Part const &part : kParts) {
        if (text.compare(0, 6, part.prefix) != 0)
            continue;
        manager->TC_Open_Segment_By_Key(model->GetRootKey());
        // The part is opened only to get its key; when that is already the model's key, the album
        // is not switched.
        TC_Key const key = manager->TC_KOpen_Segment(part.name);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        if (key != model->GetModelKey())
            model->SetAlbumType(document->GetView(), part.type, 0, 1);
    }
}

} // namespace

// Brings the view to the comment from the outside in: album part, configuration, sheet, and last
// the comment itself. Animations are stopped even when the command has no comment to show.
void ECmdShowComment::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    if (!view)
        return;
    view->StopBehaviorAnimations(false);
    if (IsNoSegmentPath(mPath))
        return;
    // Only a comment that is still there is shown; a stale path makes
    // nothing.
    TC_Key const comment = FindRelativeSegment(document, mPath);
    if (comment == -1)
        return;
    show_album_part(document, mPath);
    RedlineAddIn *addin = CurrentAddin();
    TC_Key const config = ConfigOfSegment(view, comment);
    if (config != view->GetCurrentConfigKey(0))
        view->SetConfig(config, true);
    // The active sheet is read only after the configuration has been set, so the comparison is
    // with the sheet active at that point.
    TC_Key const sheet = SheetOfSegment(view, comment);
    if (sheet != view->GetActiveSheetKey()) {
        // Comment mode is left while the old sheet is still active, before the command below
        // changes it.
        if (addin)
            addin->ExitCommentModeIfActive(view, true);
        ECmdActivateSheet activate(document, sheet, 0, 1);
        RunCommand(activate);
    }
    // The current reviewer's own comment is opened, after its review has been made current if it
    // was not. Another reviewer's comment is only shown, with comment mode left first. The inner
    // activations pass false for refresh because the tab is refreshed once at the end.
    if (IsCurrentReviewersComment(view, comment)) {
        TC_Key const review = FindCurrentReview(view);
        if (view->GetReviewState().currentReviewKey != review) {
            ECmdActivateComment make_current(document, review, true, false);
            RunCommand(make_current);
        }
        ECmdActivateComment open(document, comment, false, false);
        RunCommand(open);
    } else {
        ECmdExitCommentMode exit(document, false);
        RunCommand(exit);
        ShowCommentView(comment, addin);
    }
    if (!mRefresh)
        return;
    RefreshReviewTabOfAddin();
    if (ViewerEventSource *events = CurrentEventSource()) {
        EAppEvent shown(&nevraview::kEventCommentShown, nullptr, static_cast<int32_t>(comment));
        events->Send(&shown);
    }
}

/* ---- ECmdLeaveComment, ECmdExitCommentMode ---- */

void ECmdLeaveComment::Execute()
{
    // Unlike ECmdExitCommentMode, this leaves the current review and the view's mode alone. An
    // open comment without a saved view is not closed, but the other comments are hidden in either
    // case.
    TolvarView *view = ViewOf(GetDocument());
    if (!view)
        return;
    TC_Key const open = view->GetReviewState().openCommentKey;
    if (open != -1 && CommentHasSavedView(open)) {
        CloseOpenComment(view);
        if (RedlineAddIn *addin = CurrentAddin()) {
            // Set before the call below, so that the refresh already finds the tree marked as
            // dirty.
            addin->reviewTreeDirty = true;
            addin->RefreshReviewTab();
        }
    }
    HideOtherComments(view, -1, false);
}

void ECmdExitCommentMode::Execute()
{
    TolvarView *view = ViewOf(GetDocument());
    if (!view)
        return;
    // CloseOpenComment is given only the view, so it has to run while the review state still holds
    // the open comment's key; the keys are cleared afterwards.
    CloseOpenComment(view);
    ViewReviewState &state = view->GetReviewState();
    state.currentReviewKey = -1;
    state.openCommentKey = -1;
    if (refresh)
        RefreshReviewTabOfAddin();
    view->SetCurrentMode(1, view->GetCurrentConfigKey(0));
}
