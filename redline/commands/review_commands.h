/*
 * review_commands.h - the commands that write a review and the stored
 * state of a comment: make a review for a reviewer, set a comment's
 * accepted state, replace its description.
 *
 * A review is "Reviews/Review%d" below the model's root segment, with its
 * reviewer's identity in the texts of its "Info" subsegment and its id in
 * the quoted user option "reviewid". All of them follow the command frame
 * of markup_command.h.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "redline/commands/markup_command.h"

/* Makes a new review for a reviewer and makes it the view's current one. */
class REDLINE_EXPORT ECmdCreateReview : public NevraTolvarCommand {
public:
    /* Keeps the four texts (an empty one as " ") and sets the font size of
     * the view's base comment style from the size of the model: the view's
     * bounding radius times 0.015 in a drawing and 0.05 otherwise, in
     * points, rounded and brought down to a standard size (2, 4, 6, 8 ...
     * 72; 1 at most 1; 72 and above kept). */
    ECmdCreateReview(EDocument *document, EString const &name, EString const &phone, EString const &email,
                     EString const &review_id);
    /* Makes "Reviews" below the root (hidden, visibility locked), the
     * review one above the highest "review" number there, with its id and
     * "Info" ("NAME-", "PHONE-", "EMAIL-" texts); the review becomes the
     * view's current review; sets the change flags. Nothing without a
     * view. */
    void Execute() override;

    /* The point size the constructor picks for radius in a document of
     * kind nevra_type (exposed for its callers' checks). */
    static int BaseFontPoints(float radius, int nevra_type);

private:
    EString mName, mPhone, mEmail, mReviewId;
};

/* Sets a comment's decision: 1 accepted ("accepted=yes"), 2 rejected
 * ("accepted=no"), any other value undecided (no "accepted"). */
class REDLINE_EXPORT ECmdSetCommentAccepted : public NevraTolvarCommand {
public:
    ECmdSetCommentAccepted(EDocument *document, TC_Key comment, int state);
    /* Writes the option, sets the change flags and has the review tab
     * rebuilt; no redraw. Nothing for a comment that was no segment. */
    void Execute() override;

private:
    EString mPath;
    int mState;
};

/* Replaces a comment's description. */
class REDLINE_EXPORT ECmdSetCommentDescription : public NevraTolvarCommand {
public:
    /* flag is the caller's and kept unused. */
    ECmdSetCommentDescription(EDocument *document, TC_Key comment, EString const &description, bool flag);
    /* Replaces the "Description" text of the comment when the comment is
     * still there (a comment deleted since is not made again) and sets the
     * change flags. Nothing without a view. */
    void Execute() override;

private:
    EString mPath;
    EString mDescription;
    [[maybe_unused]] bool mFlag;
};
