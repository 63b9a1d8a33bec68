/*
 * comment_activation.h - how a review becomes current and a comment open,
 * closed, created, answered and shown, what happens before a markup tool
 * starts, and the small launchers through which the add-in's commands,
 * the review tree and the markup tools run the markup commands.
 *
 * The reviewer works in one review and one open comment at a time (the
 * view's ViewReviewState); every markup drawn goes into the open comment.
 * Every change of scene data is made by a markup command, run at once
 * through its RedlineHooks slot (an empty slot does nothing); this file
 * decides which command runs, with what, and what the view's state and
 * the add-in's newCommentPending become.
 *
 * Where a routine takes no view it works on the view of the active
 * document (the review routines and the selection) or on the frame's
 * current view (the rest), as each says; where it takes no add-in object,
 * on the one of the calling thread (CurrentAddin). Without a view the
 * routines do nothing and the queries answer their "none" value.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "tolvar.h"

class RedlineAddIn;
class TolvarView;

/* ---- reviews ---- */

/* Makes review (-1: none) the active document's current review: the view
 * enters markup mode when it had no review or this one (else its open
 * comment is closed), no comment stays open, and for a review the comment
 * number and the review's style (line weight, text font and size, face
 * colour) are read into the view; the next markup starts a new comment.
 * With refresh, the review tree is rebuilt. */
REDLINE_EXPORT void ActivateReview(TC_Key review, RedlineAddIn *addin, bool refresh);
/* Runs the create-review command for the active document with the
 * reviewer's name, phone, e-mail and identifier. */
REDLINE_EXPORT void CreateCurrentReview();
/* Caches the active document's review count and its "Reviews" key in the
 * view (only once the view has a current container). */
REDLINE_EXPORT void RefreshReviewCache();
/* The active document's cached review count, read first while it is not
 * known (negative); -1 without a view. */
REDLINE_EXPORT int GetReviewCount();

/* ---- opening and closing comments ---- */

/* Opens comment in the current view (-1 closes the open one): its review
 * is made current first when it is another, the previous open comment is
 * closed, the comment is shown and marked seen and its saved view and
 * layers are restored. Activating the open comment, or a comment that
 * belongs to no review, does nothing. With refresh the review tree is
 * rebuilt and the view redrawn. */
REDLINE_EXPORT void ActivateComment(RedlineAddIn *addin, TC_Key comment, bool refresh);
/* Shows comment with its saved view and layers without opening it: the
 * open comment is closed; a comment outside the reviewer's own review
 * makes the next markup start a new comment. */
REDLINE_EXPORT void ShowCommentView(TC_Key comment, RedlineAddIn *addin);
/* Closes the view's open comment: a running ink tool first turns its ink
 * into polylines; then the comment is hidden (the reviewer marked as
 * having seen it, the display updated) and the view's comment number
 * recomputed. */
REDLINE_EXPORT void CloseOpenComment(TolvarView *view);
/* Runs the leave-comment command for the current view's document. */
REDLINE_EXPORT void LeaveComment();

/* ---- new comments ---- */

/* Before a markup tool starts: makes sure a review is current (entering
 * markup mode when none is), closes another reviewer's open comment, makes
 * a new comment when one is pending (a reply to the selected comment when
 * that is another reviewer's), brings the review tree to the front and
 * stores the view in an open comment that is empty or has no saved view. */
REDLINE_EXPORT void PrepareMarkupComment(RedlineAddIn *addin);
/* Makes a new comment in the current view, open; a reply to parent when it
 * is not -1. With refresh the review tree is rebuilt. */
REDLINE_EXPORT void CreateMarkupComment(RedlineAddIn *addin, bool refresh, TC_Key parent);
/* Makes a reply to the comment that holds item (switching the view to
 * that comment's configuration first), restores its view and clears the
 * markup selection. Nothing when item lies in no comment. */
REDLINE_EXPORT void ReplyToComment(RedlineAddIn *addin, TC_Key item);
/* A new empty comment with the view stored in it, for a markup tool whose
 * first click finds no open comment; its key, or -1 (nothing made) without
 * a view or add-in object. */
REDLINE_EXPORT TC_Key CreateCommentWithView(TolvarView *view);

/* ---- launchers ---- */

/* Runs the show-comment command for item with flag (refresh). */
REDLINE_EXPORT void OpenComment(TC_Key item, bool flag);
/* Runs the select-markup command for the active document: key becomes the
 * markup selection (-1 clears it); a nonzero flag only records it. */
REDLINE_EXPORT void SelectMarkup(TC_Key key, int flag);
/* Runs the accepted-state command for comment (1 accepted, 2 rejected, 0
 * undecided) and keeps the state the comment then has in the add-in's
 * selectedAcceptedState. */
REDLINE_EXPORT void SetCommentAccepted(RedlineAddIn *addin, TC_Key comment, int state);
/* SetCommentAccepted with 1, 2 or 0 for the selected comment: the add-in's
 * selectedItemKey, else the item the current document's markup edit
 * handlers hold. Nothing without those handlers or with neither key. */
REDLINE_EXPORT void AcceptSelectedComment(RedlineAddIn *addin);
REDLINE_EXPORT void RejectSelectedComment(RedlineAddIn *addin);
REDLINE_EXPORT void ClearSelectedCommentState(RedlineAddIn *addin);
/* Runs the delete-markup command for key in the current view's document. */
REDLINE_EXPORT void DeleteMarkupItem(TC_Key key);
/* For the selected comment (as AcceptSelectedComment finds it): clears the
 * markup selection and hands the deletion to the review tree. */
REDLINE_EXPORT void DeleteSelectedComment(RedlineAddIn *addin);
/* Tells the user, in a message box, why another reviewer's comment or
 * markup stays when asked to delete it: only that reviewer can delete
 * it. Said by the review tree's Delete and by the Delete key in the view. */
REDLINE_EXPORT void SayOnlyItsReviewerDeletes();

/* The frame's command id for the add-in's command id (0 when the frame
 * does not know it or there is no frame). */
REDLINE_EXPORT int32_t FrameCommandId(RedlineAddIn *addin, int32_t id);
