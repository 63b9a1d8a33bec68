/*
 * comment_commands.h - the commands that make, open, show and leave
 * comments: create a comment or a reply, store the current view in a
 * comment, make a review or a comment current, go to a comment chosen in
 * the review tree, leave the open comment, leave comment mode.
 *
 * A comment is "SheetReviews/Comment<review>-<n>" below the view's
 * current container, with the options "review", "commentnumber",
 * "datetime" (seconds since 1970, 64 bits), for a reply the quoted
 * "parentpath", and after a decision "accepted"; its "Title",
 * "Description" and "Camera" subsegments, then its markup items. The
 * view holds one open comment at a time: making, opening or leaving a
 * comment closes the one open before. All follow the command frame of
 * markup_command.h.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"
#include "redline/commands/markup_command.h"

/* The description a reply starts with when it keeps its comment's: " \r\n"
 * then each line of description prefixed with "> ", the first line that
 * is not itself a quote also with " ", reviewer and ": ". An empty
 * description (or a single blank) gives " \r\n" alone. */
REDLINE_EXPORT EString QuoteParentDescription(EString const &description, EString const &reviewer);

/* Makes a comment in the view's current container, open and shown, in
 * the view's current review; a reply when a parent path is given. */
class REDLINE_EXPORT ECmdCreateComment : public NevraTolvarCommand {
public:
    /* parent_path: the stored path of the comment answered, empty for a
     * new top-level comment. Takes the reviewer's base comment style of
     * the view's options. */
    ECmdCreateComment(EDocument *document, EString const &parent_path);
    /* Nothing without a view or a current container. */
    void Execute() override;

    /* Set: the review tab is rebuilt and the view redrawn at the end. */
    bool refresh = true;

private:
    EString mParentPath;
    EString mFontName;
    float mFontSize = 0.0f;
    unsigned mFontEffects = 0;
    float mLineWeight = 1.0f;
    uint32_t mColor = 0;
};

/* Stores the view's current state in a comment. */
class REDLINE_EXPORT ECmdCaptureCommentView : public NevraTolvarCommand {
public:
    ECmdCaptureCommentView(EDocument *document, TC_Key comment);
    /* Nothing without a view, or when the comment is no longer there (it
     * is not made again). */
    void Execute() override;

private:
    EString mPath;
};

/* Makes a review current (review set) or opens a comment (-1: closes the
 * open one). */
class REDLINE_EXPORT ECmdActivateComment : public NevraTolvarCommand {
public:
    ECmdActivateComment(EDocument *document, TC_Key key, bool review, bool refresh);
    void Execute() override;

private:
    EString mPath;
    bool mReview;
    bool mRefresh;
};

/* Goes to a comment chosen in the review tree: its configuration and
 * sheet, then opens it when it is the reviewer's own, or shows it
 * read-only. */
class REDLINE_EXPORT ECmdShowComment : public NevraTolvarCommand {
public:
    ECmdShowComment(EDocument *document, TC_Key comment, bool refresh);
    /* Stops the view's animations first; nothing more for -1 or a comment
     * that is no longer there. With refresh, the review tab is rebuilt and
     * event 2001 sent with the comment's key. */
    void Execute() override;

private:
    EString mPath;
    bool mRefresh;
};

/* Leaves the open comment when it holds a saved view, then shows the
 * comments as the container and mode require. */
class REDLINE_EXPORT ECmdLeaveComment : public NevraTolvarCommand {
public:
    explicit ECmdLeaveComment(EDocument *document) : NevraTolvarCommand(document) {}
    void Execute() override;
};

/* Closes the open comment, leaves the current review and puts the view
 * back into viewing. */
class REDLINE_EXPORT ECmdExitCommentMode : public NevraTolvarCommand {
public:
    ECmdExitCommentMode(EDocument *document, bool refresh) : NevraTolvarCommand(document), refresh(refresh) {}
    void Execute() override;

    /* Set: the review tab is rebuilt. */
    bool refresh;
};
