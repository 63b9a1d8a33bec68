/*
 * shape_commands.h - the insert commands of the drawn shapes: arcs and
 * circles, lines, rectangles and curves.
 *
 * Each command names its item by the path relative to the model segment
 * (markup_command.h), opens it (making it when missing), empties what it
 * replaces and writes the item again, so that running it twice leaves one
 * shape. Points are world coordinates. No undo.
 */
#pragma once

#include "platform/base/export.h"

#include <vector>

#include "redline/commands/markup_command.h"

/* Writes an arc (arc set) or a full circle through three points into the
 * item: visibility "edges=on,faces=off" and the one shape, everything else
 * of the item removed. */
class REDLINE_EXPORT ECmdInsertArc : public NevraTolvarCommand {
public:
    ECmdInsertArc(EDocument *document, TC_Key item, float const *first, float const *second, float const *third,
                  bool arc);
    void Execute() override;

private:
    float mFirst[3];
    float mSecond[3];
    float mThird[3];
    EString mPath;
    bool mArc;
};

/* Replaces the geometry of a line item by the line from first to second;
 * its subsegments (the arrow head "Filled") stay. path is relative to the
 * model segment already. */
class REDLINE_EXPORT ECmdInsertLine : public NevraTolvarCommand {
public:
    ECmdInsertLine(EDocument *document, EString const &path, float const *first, float const *second);
    void Execute() override;

private:
    float mFirst[3];
    float mSecond[3];
    EString mPath;
};

/* Writes a polyline (polyline set; line pattern "(----)") or a view-
 * dependent degree-2 NURBS curve with the points as control points into
 * the item, everything else of it removed. The count points (three floats
 * each) are copied. Only the curve is redrawn; the caller redraws a
 * polyline. */
class REDLINE_EXPORT ECmdInsertPolyline : public NevraTolvarCommand {
public:
    ECmdInsertPolyline(int count, EDocument *document, TC_Key item, float const *points, bool polyline);
    void Execute() override;

private:
    std::vector<float> mPoints;
    int mCount;
    bool mPolyline;
    EString mPath;
};
