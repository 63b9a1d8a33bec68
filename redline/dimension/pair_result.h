/*
 * pair_result.h - the result of measuring one pair of picks: flags and
 * values of the angle, the distance and the hole, and the plane normal and
 * measured direction the drawn dimension lies along. It is the sixth field
 * of a stored dimension record, written as text in the C locale:
 *
 *   "distance#%d %d %f %d %d %f %d %f %f %d %f %f %f %d %f %f %f"
 *
 * The pair evaluation fills it; the dimension reports its values to the
 * measure pane with events 2008 (distance) and 2009 (angle).
 *
 * GUI thread only.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class REDLINE_EXPORT EPairResult {
public:
    /* The initial state (Init). */
    EPairResult() { Init(); }
    /* Reads the text form. Fields the text does not supply (a shorter
     * text, or one not beginning with "distance#") are false or 0, the two
     * vectors (0, 0, 0); a flag reads true only when written as 1. */
    explicit EPairResult(EString const &text);

    /* Every flag false, every value 0, plane normal (0, 0, 1), measured
     * direction zero. */
    void Init();

    /* Offers a plane normal: refused when v has no length or when a
     * measured direction is set and the unit normal lies along it (|dot|
     * above 0.999); otherwise stored normalised and the normal flag set. */
    void SetPlaneNormal(float const *v);
    /* Offers a measured direction: refused when v has no length or when a
     * plane normal is set and the unit of v lies along it (|dot| above
     * 0.999); otherwise stored unchanged (not normalised) and the direction
     * flag set. */
    void SetMeasuredDirection(float const *v);

    bool angleFlag;
    bool angleShown;
    float angle;           // radians
    bool distanceFlag;
    bool distanceShown;
    float distance;        // world units; -1 when the geometry failed
    bool holeFlag;
    float holeDiameter;
    float holeRadius;
    bool normalFlag;
    float planeNormal[3];
    bool directionFlag;
    float measuredDirection[3];
};

/* The text form of pair (see the banner); floats with six decimals. */
REDLINE_EXPORT EString FormatPairResult(EPairResult const &pair);

/* Reports the pair's values on the calling thread's event source: event
 * 2008 with the distance (a double) when the distance flag is set, then
 * 2009 with the angle (a double) when the angle flag is set. The angle sent
 * is the current shape's value (*shape_value, the shape's `value` field,
 * which follows the quadrant the user placed the angle in) when the angle
 * is shown and shape_value is given, else the pair's angle. Without an
 * event source nothing is sent. */
REDLINE_EXPORT void SendValueEvents(EPairResult const &pair, float const *shape_value);
