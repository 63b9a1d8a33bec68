/*
 * markup_drawing.h - small drawing routines the markup tools, editors and
 * commands share: the arrow head at the tip of a leader or line, a text
 * put at a point of the open segment, the text and position of a text by
 * its key, and closing the segment a caller left open.
 *
 * Points named "viewpoint" are in the view's viewpoint coordinates; the
 * conversions to the world go through the view's scene segment. Runs on
 * the viewer's GUI thread through the calling thread's graphics manager.
 */
#pragma once

#include "platform/base/export.h"

#include "graphics/manager/EString.h"
#include "tolvar.h"

class TolvarView;

/* Draws a filled triangular arrow head with its point at tip, pointing
 * away from tail (both viewpoint coordinates), into the subsegment
 * "Filled" of the segment key (made when missing; visibility
 * "geometry=on", no lighting, not cut by cutting planes). The head is as
 * long as the segment's text font size f and 0.5 f wide at its base; a
 * font that gives no size in the markup's units (or no size) makes f the
 * height of a line of text as the segment draws it.
 * Nothing is drawn when tip and tail lie within 0.001 of each other or
 * when they differ only along the viewing axis, nor without a view. */
REDLINE_EXPORT void InsertArrowHead(float const *tip, float const *tail, TolvarView *view, TC_Key key);

/* Inserts text at point (three floats) into the segment that is open. */
REDLINE_EXPORT void InsertTextAtPoint(float const *point, EString const &text);

/* The string of the text of key; its insertion point goes into point
 * (three floats). An empty string, and point left as it was, when key
 * names no text. */
REDLINE_EXPORT EString ShowTextAtKey(TC_Key key, float *point);

/* Marks the whole of the view's window to be drawn again at its next
 * update, the window's saved picture with it. Markup that changes outside
 * the quick-moves segments (handle dots) or a band that goes with its tool
 * calls it, so that the picture quick moves are drawn over is the one the
 * window shows now and no band or dot of an earlier step comes back with
 * it. Nothing without a view or a graphics manager. */
REDLINE_EXPORT void RedrawWholeView(TolvarView *view);

/* Converts point from the coordinate space `from` to `to` ("world",
 * "viewpoint", "outer window", "local window", "local pixels" ...) with
 * the view's scene segment open, into out (may be point itself). False,
 * out left as it was, without a view, a scene or a graphics manager, or
 * when the core cannot convert. */
REDLINE_EXPORT bool ConvertViewPoint(TolvarView *view, char const *from, float const *point, char const *to,
                                     float *out);

/* Moves point (viewpoint) along the line of sight to the depth of `at`
 * (viewpoint), into out (may be point itself): the point that shows where
 * point shows, in the plane square to the line of sight through at, in a
 * perspective view as in a flat one. A tool puts every point of a shape
 * there, so that a point snapped onto the model (at the model's depth)
 * and one over the background (at the window's) make the shape the
 * pointer drew. False, out left as it was, when the view cannot convert. */
REDLINE_EXPORT bool AtDepthOf(TolvarView *view, float const *point, float const *at, float *out);

/* Makes the open segment, which holds a tool's band or marker in the
 * view's scene, draw in front of the model, as the comments' markup is
 * drawn: a band on a face shows on it, not behind it. */
REDLINE_EXPORT void DrawBandInFront();

/* Closes the segment that is open on the calling thread's manager. */
REDLINE_EXPORT void CloseCurrentSegment();
