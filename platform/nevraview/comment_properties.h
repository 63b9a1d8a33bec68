/*
 * comment_properties.h - the frame's Comment Properties dialog: what a
 * person sees when an add-in asks the frame to show a comment's properties
 * (message kMsgCommentProperties with a CommentPropertiesRequest).
 *
 * The dialog shows the comment's line weight, its colour (red, green and
 * blue, 0 to 255 each), its font's name, its text height in millimetres
 * (to the thousandth, as typed) and its effects (bold, italic). OK takes
 * the settings whose fields the person changed, each when its number is
 * one the markup can take (a line weight of 1 to 100, colour parts of 0 to
 * 255, a text height of 0 to 1000 mm); a changed field that holds anything
 * else is named in a message box and given the keyboard, and the dialog
 * stays. The colour counts as one setting: a change of any of its parts
 * sets all three as the fields show them. Cancel (or Escape, or closing
 * the window) changes nothing, and so does OK with nothing changed.
 *
 * What OK gives goes to the add-ins as the comment-information event
 * (kEventCommentInfo) with the request's comment key (-1: every comment of
 * the reviewer's current review), the changed settings named in the
 * info's changed bits; the markup add-in sets those on the comments'
 * markup and leaves the rest of each comment's look as it is.
 */
#pragma once

#include <cstdint>

#include "platform/base/handle_table.h"
#include "platform/nevraview/review_info.h"

class ViewerThreadContext;

namespace nevraview {

/* The dialog over owner, modal, filled from info; answers true on OK with
 * info holding what the person set and info.changed naming the settings
 * the person changed (0 for none); info is untouched otherwise. */
bool EditCommentProperties(platform::Handle owner, ECommentInfo &info);

/* Shows the dialog for info over owner and, on OK with a setting changed,
 * sends the comment-information event of context's event source with the
 * new settings and comment (a comment key, or -1). */
void ShowCommentProperties(ViewerThreadContext *context, platform::Handle owner, ECommentInfo const &info,
                           int32_t comment);

} // namespace nevraview
