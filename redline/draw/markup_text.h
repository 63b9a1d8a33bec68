/*
 * markup_text.h - the stored text-wrap options of text-bearing markup
 * items and the writing of a text item's text.
 *
 * An item that carries text keeps three user options: "autowrap" ("on" or
 * "off"), "wrapformat" (one character per text line, "0" for a line that
 * ends in a hard break) and "wrapsize" (the wrap box's width and height,
 * "'%d %d'"). They arrive from ".markup" files, so reading them trusts
 * nothing: a value that does not parse leaves the defaults.
 *
 * Runs on the viewer's GUI thread through the calling thread's graphics
 * manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "tolvar.h"

class TolvarView;

/* Reads the wrap options of the item key. Answers the auto-wrap flag (true
 * only for "on"). format receives "1" and wrap 0 by 0 (all four sides 0)
 * first; only with auto-wrap on are "wrapformat" (when present) and
 * "wrapsize" (two integers into right and bottom; anything else leaves
 * them 0) read. An item without user options, or a key that names no
 * segment, answers false. */
REDLINE_EXPORT bool ReadWrapOptions(EString &format, platform::Rect &wrap, TC_Key key);

/* Writes "autowrap", "wrapformat" and "wrapsize" (right - left and
 * bottom - top) to the item key, in that order. */
REDLINE_EXPORT void WriteWrapOptions(TC_Key key, bool autowrap, EString const &format, int left, int top, int right,
                                     int bottom);

/* Writes a text item's text: the wrap options, then in the item key the
 * text alignment (">^" with a leader that is not left aligned, "<^"
 * otherwise), the text path (-1, 0, 0) when right_to_left, and the text
 * at position (world coordinates), " " for an empty text. view is the
 * caller's and not needed here. */
REDLINE_EXPORT void InsertMarkupText(EString const &text, TolvarView *view, TC_Key key, float const *position,
                                     bool has_leader, bool left_aligned, bool autowrap, EString const &format,
                                     bool right_to_left, platform::Rect const &wrap);
