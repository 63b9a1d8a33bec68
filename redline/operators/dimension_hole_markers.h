/*
 * dimension_hole_markers.h - the holes' axis markers while the Dimension
 * tool runs.
 *
 * Each "hole markers" segment of the view's configuration holds one
 * "axis*" segment per hole: the hole's diameter as user option "diameter"
 * and its axis as one line. While the tool runs, every such axis gets a
 * "circles" subsegment with the hole's rim drawn at both axis ends, and
 * the markers lock their attributes against the heuristics of what they
 * are drawn with; when the tool ends the circles go again and the markers
 * are hidden.
 *
 * In a drawing, the markers are written in the 2D view's frame but the
 * view's 3D data may sit at a depth of its own: the first time the tool
 * starts, each marker is moved once along z by that depth and marked
 * "holes corrected=yes", so that it is never moved twice.
 *
 * GUI thread only; the scene is reached through the thread's graphics
 * manager (nothing happens on a thread without one).
 */
#pragma once

#include "platform/base/export.h"

class TolvarView;

/* Shows (draws the rims, locks the markers; in a drawing, corrects the
 * markers not corrected yet) or hides the hole markers of the view's
 * configuration. Nothing without a view or a configuration. */
REDLINE_EXPORT void PrepareDimensionHoleMarkers(TolvarView *view, bool show);

/* Moves the open hole-marker segment of a drawing view along z by the
 * depth of the view's 3D data and marks it "holes corrected=yes". The
 * view is the segment two levels above the markers (they sit in one of
 * its subsegments, as "view/exactgeo/hole markers"); the depth is the z
 * translation of the net matrix of its "3dmodel" over the length of the
 * matrix's first row. Markers whose segment two levels up has no
 * "3dmodel" are only marked. */
REDLINE_EXPORT void CorrectHoleMarkers();
