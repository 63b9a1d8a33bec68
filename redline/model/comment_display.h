/*
 * comment_display.h - showing and hiding comments, making the markup
 * items inside a comment drawable, and a comment's style: its colour,
 * line weight and markup text font, applied and read back.
 *
 * A hidden comment sets visibility "off" and locks it ("attribute
 * lock=visibility"), so that nothing below it shows whatever its items
 * set; a shown comment sets "edges=on,lines=on,faces=off" without the lock.
 * Markup text uses the font specification of MarkupTextFontSpec
 * (comment_texts.h): the English name with "-GDI-VECTOR" and the effects,
 * the size in object-relative units and a line spacing of 0.9.
 *
 * Everything goes through the calling thread's graphics manager and leaves
 * the open-segment stack as it found it; without a manager nothing
 * changes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/review_info.h"
#include "tolvar.h"

/* The sender the markup display's events (2002, markup changed) name as
 * their source: the add-in's event sender, set by the add-in object when
 * it starts and cleared (null) when it ends. Events are sent through the
 * calling thread's event source, also while no sender is set. */
void SetMarkupEventSender(void *sender);

/* Shows or hides one comment and removes its icon; when shown and mark_seen,
 * the view's reviewer is added to its "seenby"; with update, the display
 * is updated afterwards. */
void SetCommentShown(TolvarView *view, TC_Key comment, bool show, bool update, bool mark_seen);
/* Deletes the comment's "icon" subsegment when it has one, then sends
 * event 2002 (held back while a MarkupChangeBatch lives on the thread). */
void RemoveCommentIcon(TC_Key comment);
/* While one lives on the calling thread, RemoveCommentIcon holds back the
 * event 2002 it sends; when the last one goes, one event 2002 is sent for
 * all it held (none when it held none). For work that refreshes many
 * comments at once (a merge of loaded markup), whose listeners then hear
 * of the change once instead of once for each comment. */
class MarkupChangeBatch {
public:
    MarkupChangeBatch();
    ~MarkupChangeBatch();
    MarkupChangeBatch(const MarkupChangeBatch &) = delete;
    MarkupChangeBatch &operator=(const MarkupChangeBatch &) = delete;
};
/* Makes the segment and, recursively, its subsegments drawable as markup,
 * by the last component of each name: "filled" faces and edges on; an
 * "icon" deleted; a "comment" left to its own setting; "info", "camera",
 * "description", "title" and "original text" invisible; any other
 * geometry on and faces off. Below a "/measurements" segment only the
 * invisible ones and icons are changed. */
void ShowMarkupItems(TC_Key segment);
/* Hides every comment of the view's document but comment (-1: none kept).
 * Without hide_all and for -1, comments with an icon stay as they are. In
 * a drawing, the comments of the view's current container are shown and
 * the others hidden instead, and the answer is false; otherwise true when
 * at least one comment was hidden. */
bool HideOtherComments(TolvarView *view, TC_Key comment, bool hide_all);
/* Shows the comment (-1: every comment) when it is the view's open comment
 * (in a drawing: when it lies in the view's current container), and hides
 * it otherwise; when the
 * document is no drawing and its model's kind field is 2, its markup items
 * are made drawable again (ShowMarkupItems). */
void ResetCommentVisibility(TolvarView *view, TC_Key comment);
/* NormalizeCommentLineSpacing and ResetCommentVisibility of the comment
 * (-1: all); for -1, a document without a comment counter gets one beyond
 * its comments' count. */
void RefreshCommentDisplay(TolvarView *view, TC_Key comment);
/* RefreshCommentDisplay of each of the comments, the view's document read
 * once for all of them: what a caller that files many comments at once
 * does when they are filed. */
void RefreshCommentsDisplay(TolvarView *view, const std::vector<TC_Key> &comments);
/* Sets the text font's line spacing of the comment (-1: every comment) to
 * 0.9 where its text font sets another. */
void NormalizeCommentLineSpacing(TolvarView *view, TC_Key comment);
/* Writes a style on the segment: line and edge weight, the packed colour
 * (red in the low byte, green, blue) on faces, edges, markers, polylines
 * and text, the markup text font, "lighting=off" and text alignment "<v";
 * with geometry, also "geometry=on,faces=off,markers=off,cutting
 * planes=off". */
void ApplyCommentStyle(uint32_t color, TolvarView *view, TC_Key segment, int line_weight, const EString &font_name,
                       int effects, float size, bool geometry);
/* Sets the settings that settings.changed names on the segment (a
 * comment) and leaves the rest of its style as it is: for all of them, as
 * ApplyCommentStyle without geometry; otherwise the line and edge weight,
 * the colour, and the parts of the markup text font changed (its name,
 * size, bold, italic), the other parts of the font kept as the segment's
 * own text font has them (as the view's current style has them when it
 * has none). Nothing for none. */
void ApplyCommentSettings(TolvarView *view, TC_Key segment, const ECommentInfo &settings);
/* Reads a comment's style back into info: line weight, packed colour (from
 * the "origcolor" option when set, else the net face colour), font and
 * display name, effects and size. A segment that cannot be opened leaves
 * the default style. */
void ReadCommentStyle(ECommentInfo &info, TC_Key segment);
/* The open segment's own line weight floored to an integer: 1 without
 * one, and for a weight that is no number; a huge weight (one read from a
 * markup file may be anything) is held to what an int keeps. */
int ReadOpenLineWeight(ITolvarManager *manager);
/* The open segment's own text font as markup font name, effects and size;
 * false, leaving them alone, without one. */
bool ReadOpenTextFont(ITolvarManager *manager, EString &name, int &effects, float &size);
/* Sets the markup text font on the open segment; an empty font name takes
 * the name, size and effects of the view's current style instead. */
void SetMarkupTextFont(const EString &font_name, TolvarView *view, float size, int effects);
