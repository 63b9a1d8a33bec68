// markup_comments.h - the comment tree the markup benchmarks write: two
// reviews ("Ann" and "Bob"), and comments taking their reviews in turn
// (two by default, alternating between them), each with a title, a
// description and one markup item (a line), every tenth one a reply to the
// comment of its review before it, laid out as the markup add-in lays
// them out.
#pragma once

#include <string>

#include "graphics/manager/ITolvarManager.h"

namespace markup_comments {

/* How the comments are named and titled: comment i (from 1) of review r
 * is "<name>r-n" (n counting that review's comments) and titled
 * "<title>i". */
struct Naming {
    char const *name = "comment";
    char const *title = "Comment ";
};

/* Makes "Reviews" below owner, with "Review1" and "Review2" of the two
 * reviewers. */
void write_reviews(ITolvarManager *manager, TC_Key owner);

/* Makes count comments below sheet_reviews, comment i (from 0) of review
 * i % reviews + 1; a reply's "parentpath" is parent_prefix, "/" and its
 * parent's name in lower case (parent_prefix names sheet_reviews below the
 * model segment, as a loaded file's pathnames do). */
void write_comments(ITolvarManager *manager, TC_Key sheet_reviews, int count, std::string const &parent_prefix,
                    Naming const &naming = {}, int reviews = 2);

} // namespace markup_comments
