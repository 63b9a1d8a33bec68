/*
 * markup_fonts.h - the text font of markup: its size and face, whether the
 * face shows its text right to left (its glyphs need reordering), the
 * conversion of stored right-to-left text into display order, and the box
 * a text needs.
 *
 * Runs on the viewer's GUI thread through the calling thread's graphics
 * manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "tolvar.h"

/* The text font size of the segment key in object-relative units (0 when
 * it has none in that unit); when name is given, the face name is copied
 * into it. */
REDLINE_EXPORT float FindMarkupFont(EString *name, TC_Key key);

/* Whether text in the face needs its glyphs reordered (shown right to
 * left): a font of that face at height 12 in the default character set,
 * which follows the user-interface language, asked for its language
 * information on the screen's device context. */
REDLINE_EXPORT bool FontNeedsReordering(EString const &face);

/* Turns stored right-to-left text into display order, in place: its
 * right-to-left runs are reordered, or, when it has none, its characters
 * are reversed. An empty text stays empty. */
REDLINE_EXPORT void ConvertRightToLeft(EString &text);

/* The width and height text needs at size (object-relative units) in the
 * font face, measured by the display; 0 by 0 while no display has
 * started, and for an empty text. */
REDLINE_EXPORT void MeasureTextBox(EString const &text, float size, float &width, float &height, EString const &face);
