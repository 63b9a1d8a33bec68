/*
 * delete_commands.cpp - deleting markup and switching the measuring tools
 * off.
 */
#include "redline/commands/delete_commands.h"

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/selection.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/review_model.h"

namespace {

/* Whether the last name of a stored path names a comment. */
bool path_names_comment(EString const &path)
{
    // Only the text after the last slash counts, and the match is case-sensitive:
    // "sheetreviews/comment1-2" is a comment, while "sheetreviews/comment1-2/line_3" yields
    // "line_3" and is not. A path without a slash is tested whole.
    char const *utf8 = path.GetAsUTF8();
    std::string const text = utf8 ? utf8 : "";
    size_t const slash = text.rfind('/');
    std::string const last = slash == std::string::npos ? text : text.substr(slash + 1);
    return last.find("comment") != std::string::npos;
}

/* Tab-host values of the Measure tool's end. */
constexpr int32_t kSectionTab = 10;
constexpr int32_t kAssemblyViewerTab = 4;
constexpr int32_t kDrawingViewerTab = 6;

} // namespace

// The key is turned into a path at once, so it must still name its segment here. Key -1 is stored
// as the one-blank path, on which Execute stops.
ECmdDeleteMarkup::ECmdDeleteMarkup(EDocument *document, TC_Key key)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, key))
{
}

void ECmdDeleteMarkup::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || IsNoSegmentPath(mPath))
        return;
    // A path that no longer names a segment makes an empty one here, which
    // the delete below removes again.
    TC_Key const key = OpenRelativeSegment(document, mPath);
    // The path was checked above, so this catches a document without a model or model segment.
    if (key == -1)
        return;
    // Selections are dropped while the key still names a segment.
    ESelectionHelper(view).DeSelectAll(false);
    // Told before it goes: a stamp deleted is a change no markup file keeps.
    MarkItemChanged(document, key);
    if (path_names_comment(mPath)) {
        ViewReviewState &state = view->GetReviewState();
        // The view's state must not keep the key of a deleted segment as its open comment, so it
        // is reset before the delete, here and for each reply below.
        if (key == state.openCommentKey)
            state.openCommentKey = -1;
        // Replies lie beside their comment, not inside it, so deleting the comment's segment would
        // leave them behind. They are gathered first, while the comment they answer still exists.
        EDynList replies;
        CollectReplies(replies, view, key);
        for (int i = 0; i < replies.Count(); ++i) {
            TC_Key const reply = replies.At(i);
            if (reply == state.openCommentKey)
                state.openCommentKey = -1;
            manager->TC_Delete_By_Key(reply);
        }
        view->DeSelectIfSelected(key, -1);
        manager->TC_Delete_By_Key(key);
        // Runs after the deletes, so that the comments just removed no longer count.
        RefreshNextCommentNumber(view);
        if (RedlineAddIn *addin = CurrentAddin()) {
            // Set ahead of the event and the rebuild, so that both find the tree already marked.
            addin->reviewTreeDirty = true;
            EAppEvent deleted(&nevraview::kEventCommentDeleted, &addin->Sender());
            addin->Sender().Fire(&deleted);
            addin->RefreshReviewTab();
        }
    } else {
        manager->TC_Delete_By_Key(key);
    }
    view->Update();
}

ECmdSwitchMeasureOperator::ECmdSwitchMeasureOperator(EDocument *document, bool dimension)
    : NevraTolvarCommand(document), mDimension(dimension)
{
}

void ECmdSwitchMeasureOperator::Execute()
{
    EDocument *document = GetDocument();
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    if (!operators)
        return;
    RedlineAddIn *addin = CurrentAddin();
    if (mDimension) {
        // Dimension empties the whole operator stack, whereas Measure below ends just its own
        // operator.
        operators->ClearOperatorStack(true);
        if (addin)
            addin->RefreshCommandStates();
    } else {
        operators->ExitOperator(MeasureOperatorId());
        ViewerFrame *frame = CurrentFrame();
        if (TabHost *host = frame ? frame->GetTabHost() : nullptr) {
            // The document cannot be null here, since the operator manager was obtained from it.
            int const type = document->GetNevraType();
            // A section takes precedence over the document type: an assembly with a cutting plane
            // gets tab 10, not 4.
            if (CuttingPlaneExists(document->GetView()))
                host->SelectTab(kSectionTab, 0);
            else if (type == TolvarModel::kAssembly)
                host->SelectTab(kAssemblyViewerTab, 1);
            else if (type == TolvarModel::kDrawing)
                host->SelectTab(kDrawingViewerTab, 1);
            else
                host->ReReadTabs(1);
        }
        // Sent once the side panel has been switched, and also when there is no frame or tab host.
        if (ViewerEventSource *events = CurrentEventSource()) {
            EAppEvent off(&nevraview::kEventMeasureOff, nullptr, int32_t{0});
            events->Send(&off);
        }
    }
    if (addin)
        addin->RefreshCommandStates();
}
