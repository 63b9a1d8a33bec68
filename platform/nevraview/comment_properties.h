/*
 * comment_properties.h - the frame's Comment Properties dialog: what a
 * person sees when an add-in asks the frame to show a comment's properties
 * (message kMsgCommentProperties with a CommentPropertiesRequest).
 *
 * The dialog shows the comment's line weight, its colour (red, green and
 * blue, 0 to 255 each), its font's name, its text height in millimetres and
 * its effects (bold, italic). OK takes what the fields hold when every
 * number is one the markup can take (a line weight of 1 to 100, colour
 * parts of 0 to 255, a text height of 0 to 1000 mm); a field that holds
 * anything else is named in a message box and given the keyboard, and the
 * dialog stays. Cancel (or Escape, or closing the window) changes nothing.
 *
 * What OK gives goes to the add-ins as the comment-information event
 * (kEventCommentInfo) with the request's comment key (-1: every comment of
 * the reviewer's current review), which the markup add-in applies to the
 * comment's markup.
 */
#pragma once

#include <cstdint>

#include "platform/base/handle_table.h"
#include "platform/nevraview/review_info.h"

class ViewerThreadContext;

namespace nevraview {

/* The dialog over owner, modal, filled from info; answers true on OK with
 * info holding what the person set (untouched otherwise). */
bool EditCommentProperties(platform::Handle owner, ECommentInfo &info);

/* Shows the dialog for info over owner and, on OK, sends the
 * comment-information event of context's event source with the new
 * settings and comment (a comment key, or -1). */
void ShowCommentProperties(ViewerThreadContext *context, platform::Handle owner, ECommentInfo const &info,
                           int32_t comment);

} // namespace nevraview
