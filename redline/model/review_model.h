/*
 * review_model.h - reviews and comments as the scene holds them, and the
 * small reads and writes every other part of the markup add-in reaches
 * them through.
 *
 * Below a document's model segment: "Reviews" holds one segment per review
 * ("Review%d", with the reviewer's identity in its "Info" subsegment); the
 * comments live in the "SheetReviews" segment of the container they were
 * made in, one segment per comment ("Comment%d-%d": review number, comment
 * number) with its options ("review", "commentnumber", "datetime",
 * "parentpath", "accepted", "seenby", "expanded", "exploded"), its
 * "Title", "Description" and "Camera" texts and one subsegment per markup
 * item. The model segment counts comments in its options "commentcount"
 * and "topcommentcount". docs/architecture.md (redline/) has the layout.
 *
 * Every operation works through the calling thread's graphics manager and
 * leaves the open-segment stack as it found it. Without a manager, or for
 * a key of -1, queries answer their "none" value (-1, 0, false, empty) and
 * writes change nothing. Segment names come back from the core in lower
 * case; names are matched as case-sensitive substrings of the last path
 * component. Reading a title, description or saved view opens the
 * "Title", "Description" or "Camera" subsegment by name, which leaves it
 * behind, empty, when it was not there.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/review_info.h"
#include "tolvar.h"

/* ---- look-ups ---- */

/* The segment named by the path component of segment's pathname that
 * starts with prefix, below root: the text after the prefix up to the next
 * "/" names it. -1 when the pathname has no such component, the component
 * is the last one, or root holds no such segment. */
TC_Key FindPathComponentSegment(const char *prefix, TC_Key root, TC_Key segment);
/* The configuration ("config" component) below the model segment that
 * holds segment; the model segment when there is none; -1 without a view
 * or model. */
TC_Key ConfigOfSegment(TolvarView *view, TC_Key segment);
/* The sheet ("sheet" component) that holds segment, below the
 * configuration of the view's current container; the view's current
 * container when there is none. */
TC_Key SheetOfSegment(TolvarView *view, TC_Key segment);
/* The comment segment that holds item (item itself when it is a comment;
 * a geometry item counts by its segment); -1 when its path has no
 * "comment" component or the key names nothing. */
TC_Key FindOwningComment(TC_Key item);
/* The review the comment's "review" option names, below the model
 * segment; -1 for key -1, an empty option or a review that is not there. */
TC_Key ReviewOfComment(TolvarView *view, TC_Key comment);
/* The review whose reviewer name (GetReviewerName) equals the view's
 * reviewer's name without regard to case; the last one found when several
 * do; -1 when none does, or without a view or model. */
TC_Key FindCurrentReview(TolvarView *view);
/* Whether the comment belongs to the current reviewer's review. */
bool IsCurrentReviewersComment(TolvarView *view, TC_Key comment);
/* Appends the key of every segment directly below the model's "Reviews"
 * whose name contains "review"; answers the list's count. */
int CollectReviewKeys(TolvarView *view, EDynList &list);
/* The text after "NAME-" among the texts of the review's "Info"
 * subsegment; empty when there is none. */
EString GetReviewerName(TolvarView *view, TC_Key review);
/* The name a review is shown by: its reviewer name, or its own segment
 * name when it has none. */
EString GetReviewDisplayName(TolvarView *view, TC_Key review);
/* Appends the keys of every reply of the comment, replies of replies
 * included: children first, then grandchildren, and so on. */
void CollectReplies(EDynList &list, TolvarView *view, TC_Key comment);
/* The integer after prefix in the last component of the segment's name
 * (NumberAfterPrefixInName); 0 for key -1 or a name without the prefix. */
int NumberAfterPrefix(TC_Key segment, const char *prefix);
/* The highest integer following prefix in the names of the segment's
 * subsegments; 0 when none has the prefix. */
int HighestNumberWithPrefix(const char *prefix, TC_Key segment);

/* How a command names the segment of key: its pathname relative to the
 * model segment, that is without the leading "/" and its first two names,
 * with "../" in front when the model is an album. " " (no segment) for key
 * -1, a key that names nothing, a pathname of fewer than three names, or
 * without a model. */
EString RelativeSegmentPath(TolvarModel *model, TC_Key key);

/* ---- comment accessors ---- */

/* "commentnumber": -1 when absent or empty. */
int GetCommentNumber(TC_Key comment);
void SetCommentNumber(TC_Key comment, int number);
/* "parentpath": the stored path of the comment this one answers; empty
 * for a top-level comment. */
EString GetCommentParentPath(TC_Key comment);
void SetCommentParentPath(TC_Key comment, const EString &path);
/* The "Title" text; without one, resource string 33079 followed by the
 * part of the comment's name after its first "-". */
EString GetCommentTitle(TC_Key comment);
/* Replaces the "Title" subsegment by one holding text (invisible). */
void SetCommentTitle(TC_Key comment, const EString &text);
/* The "Description" text; a single blank without one. */
EString GetCommentDescription(TC_Key comment);
void SetCommentDescription(TC_Key comment, const EString &text);
/* "datetime" as local date and time ("%x - %X"); empty when absent or not
 * a number. */
EString GetCommentDateText(TC_Key comment);
/* Stores the creation time: "datetime" with the whole 64-bit seconds. */
void SetCommentDateTime(TC_Key comment, int64_t seconds);
/* "accepted": 0 absent or empty, 1 containing "yes", 2 otherwise. */
int CommentAcceptedState(TC_Key comment);
/* Whether the view's reviewer is among the names of "seenby". */
bool IsCommentSeenByMe(TolvarView *view, TC_Key comment);
/* Adds the view's reviewer to "seenby" when not there yet. */
void MarkCommentSeen(TolvarView *view, TC_Key comment);
/* Removes "seenby" when the comment sets it (a copied comment starts
 * unseen). */
void ClearSeenBy(TC_Key comment);
inline void ClearCommentSeen(TC_Key comment) { ClearSeenBy(comment); }
/* Whether the "Camera" subsegment holds a text. */
bool CommentHasSavedView(TC_Key comment);
/* Whether the comment has an "icon" subsegment. */
bool CommentHasIcon(TC_Key comment);
/* Whether the comment has neither markup items nor a description (a
 * description of a single blank counts as none). */
bool IsCommentEmpty(TC_Key comment);

/* ---- counters ---- */

/* "commentcount" of the model segment (1 when absent or empty); unless
 * peek, the stored value becomes the answer plus one. */
int NextCommentCount(TolvarView *view, bool peek);
/* Stores n + 1 as "commentcount" when n is at least the stored value (1
 * when absent). */
void RaiseCommentCount(TolvarView *view, int n);
/* "topcommentcount" when present and not empty, else NextCommentCount
 * (peeked) minus one; the stored "topcommentcount" becomes the answer plus
 * one. */
int NextTopCommentNumber(TolvarView *view);
/* Sets the view's comment number: 0 when the current review number is 0,
 * else the highest number after "comment<review number>-" among the
 * comments of the current container's "SheetReviews". */
void RefreshNextCommentNumber(TolvarView *view);

/* The module handle of the add-in's resource library NevraReviewerRes,
 * loaded on first use; the null module when it cannot be loaded (then
 * resource strings are empty). */
platform::ModuleHandle RedlineResources();
