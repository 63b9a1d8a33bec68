/*
 * markup_merge.h - folding loaded markup into a document's reviews and
 * comments, and reviews of one reviewer into one review.
 *
 * A ".markup" file read onto a document leaves its tree in the segment
 * "Markup" below the model segment: "Reviews" with review segments and,
 * at any depth, comment segments below their configuration and container
 * names. MergeLoadedMarkup moves what it takes of that tree into the
 * document, renumbering reviews and comments whose numbers are taken, and
 * deletes the rest with "Markup".
 *
 * Numbers in names read from a file are read with a checked conversion: a
 * number that does not fit an int is never taken for another one.
 *
 * Everything goes through the calling thread's graphics manager and runs
 * on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

class TolvarView;

/* Folds "Markup" below view's model segment into the document's reviews
 * and comments, then deletes it. A loaded review whose display name equals
 * one of the document's (any case) adds its comments to that review;
 * others become new reviews. A loaded comment whose new name is taken is a
 * clash: with ask set, the first clash asks (resource string 33118)
 * whether clashing comments load under new numbers; a No, or a cleared
 * ask, drops them. A comment whose numbers do not fit an int takes a new
 * number as an accepted clash does, without asking. Comments whose review
 * the file does not hold go, for each review number their names give,
 * under a new review of their own (named "review<n>" as a new review is
 * numbered, without reviewer texts). A reply keeps answering the loaded
 * comment it answered in the file, however the two were renumbered, and
 * takes the reply title of its parent's title when the merge gave the
 * parent a title of its own (a loaded comment that took a new number
 * because the document had its name and its title). Comments that stay behind
 * (a clash not accepted, no number left) are named to the calling
 * thread's message sink (kind 118: "loaded markup: <n> comments were not
 * loaded: <names>"), or on stderr without one. */
REDLINE_EXPORT void MergeLoadedMarkup(TolvarView *view, bool ask);
/* Folds every review into the first earlier one of equal display name
 * (any case): its comments take that review's number (a new comment
 * number where the name is taken) and the later reviews are deleted. */
REDLINE_EXPORT void MergeDuplicateReviews(TolvarView *view);
