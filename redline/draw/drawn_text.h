/*
 * drawn_text.h - text measured as markup draws it: the box a markup
 * item's text takes and the height of a line of text at a segment, in
 * viewpoint units, measured by the view's display.
 *
 * The display answers text extents in its window's units (2 across each
 * way); a scratch segment below the view's scene, which the display
 * draws, takes the text font to measure in and goes again at once. Runs
 * on the viewer's GUI thread through the calling thread's graphics
 * manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "tolvar.h"

class TolvarView;

/* The box text takes as the markup item `item` draws it (the item's text
 * font, else its comment's, whatever unit its size is in, measured below
 * the view's scene), in viewpoint units, and the height of one line of it
 * (an empty text takes no box but has a line height); all 0 when the
 * view's display answers no extents. A cloud is drawn around this box, and
 * its editor keeps it no smaller. */
REDLINE_EXPORT void MeasureDrawnText(TolvarView *view, TC_Key item, EString const &text, float &width, float &height,
                                     float &line);

/* The height of one line of text as segment key draws it, in viewpoint
 * units: measured in the text font options "name" and "size" in force at
 * key, each taken from the nearest segment upwards from key that sets it.
 * 0 when it cannot be had (key or the view's scene not a segment, no
 * extents from the display). An arrow head whose text font gives no size
 * in the markup's units is as long as this. */
REDLINE_EXPORT float DrawnLineHeight(TolvarView *view, TC_Key key);
