/*
 * select_command.cpp - making a markup item or comment the selected one.
 */
#include "redline/commands/select_command.h"

#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/review_model.h"

namespace {

// Find gives a position, so a match at 0 counts as well and only a negative result means none.
bool last_name_contains(TC_Key key, char const *word)
{
    return TolvarUtils::GetShortSegName(key).Find(EString(word)) >= 0;
}

} // namespace

ECmdSelectMarkup::ECmdSelectMarkup(EDocument *document, TC_Key key, bool record_only)
    : NevraTolvarCommand(document), mPath(key == -1 ? EString(" ") : MakeRelativeSegmentPath(document, key)),
      mRecordOnly(record_only)
{
}

void ECmdSelectMarkup::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    RedlineAddIn *addin = CurrentAddin();
    if (!view || !addin)
        return;
    // The stored path is resolved afresh; a path that names no segment becomes -1, the value that
    // clears the selection below.
    TC_Key const key = IsNoSegmentPath(mPath) ? -1 : OpenRelativeSegment(document, mPath);
    if (key == addin->selectedItemKey)
        return;
    addin->selectedItemKey = key;
    // Reset before the branch, so that clearing the selection leaves no owning comment of the
    // earlier item behind.
    addin->selectedCommentKey = -1;
    if (key == -1) {
        view->SetCurrentSelection(nullptr, true, nullptr);
        addin->selectedIsComment = false;
    } else {
        if (!mRecordOnly)
            view->SetCurrentSelection(new EMarkupSelection(key), false, nullptr);
        addin->selectedIsComment = last_name_contains(key, "comment");
        // The state is refreshed for a comment only; for another item it keeps its earlier value,
        // so read it together with selectedIsComment.
        if (addin->selectedIsComment)
            addin->selectedAcceptedState = CommentAcceptedState(key);
        addin->selectedCommentKey = FindOwningComment(key);
    }
    if (mRecordOnly)
        return;
    // Key -1 passes this test, so clearing the selection also updates the highlight.
    if (key != -1 && last_name_contains(key, "image"))
        return;
    ESelectionHelper(view).HighlightSelection();
}
