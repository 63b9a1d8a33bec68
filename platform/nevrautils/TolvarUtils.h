/*
 * TolvarUtils.h - small queries and edits of the scene that the viewer and
 * the markup add-in share, and the camera of a segment as a value.
 *
 * Every call goes through the calling thread's graphics manager (the one
 * the viewer's thread context holds, CurrentGraphicsManager). On a thread
 * without a manager nothing is changed and each query gives its "not
 * found" answer: false, -1, the empty text or a zero camera.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EColor.h"
#include "graphics/manager/EString.h"
#include "graphics/modelview/HPoint.h"
#include "platform/base/export.h"
#include "tolvar.h"

class ITolvarManager;

class PLATFORM_EXPORT TolvarUtils {
public:
    /* The calling thread's graphics manager, or null. */
    static ITolvarManager *Manager();

    /* Whether the segment path names, relative to the open segment,
     * exists. A path naming several segments ("*", "...") counts when at
     * least one exists. */
    static bool SegmentExists(const char *path);
    /* Whether key names a live segment. */
    static bool IsValidSegmentKey(TC_Key key);

    /* Whether the open segment sets user option name itself. */
    static bool UserOptionExists(const char *name);
    /* The open segment's own value of user option name into value; false
     * (value emptied) when the segment does not set it. */
    static bool GetUserOption(const char *name, EString &value);
    /* Sets user option name of the open segment to text, quoted so that
     * commas, equals signs and quotes in text stay part of the value. An
     * empty name changes nothing. */
    static void SetUserOptionText(const char *name, const EString &text);

    /* The first configuration of a model segment: the key of its first
     * subsegment (in the segment's order) whose name begins with
     * "config", or -1 when it has none or key is not a segment. */
    static TC_Key GetConfig0(TC_Key model_key);
    /* The last name of the segment's full pathname ("c" for "/a/b/c"),
     * empty for a key that names no segment. */
    static EString GetShortSegName(TC_Key key);
    /* Whether the segment's faces or edges are visible as inherited
     * ("everything=off" and the like make it false); false for a bad key. */
    static bool IsSegmentVisible(TC_Key key);
    /* Whether the segment carries a modelling matrix of its own. */
    static bool IsSegmentMoved(TC_Key key);
    /* The inherited face colour of the segment as a colour value; false
     * (colour untouched) for a bad key or one the core cannot answer. */
    static bool GetFaceColor(TC_Key key, EColor &color);
    /* The inherited transmission of the faces (their transparency) in the
     * same way. */
    static bool GetTransmissionColor(TC_Key key, EColor &color);

    /* Whether the three points lie on one line: the height of their
     * triangle over its longest side is at most 1e-6 of that side's
     * length. Two or three equal points are colinear. */
    static bool PointsAreColinear(const HPoint &a, const HPoint &b, const HPoint &c);
};

/* A camera as a value: position, target, up vector, field and projection
 * ("perspective", "orthographic", "stretched" ...). */
class PLATFORM_EXPORT TolvarCamera {
public:
    /* A zero camera with an empty projection. */
    TolvarCamera();
    /* The inherited camera of the segment of key, read through the thread's
     * manager; a zero camera when the key names no segment. */
    explicit TolvarCamera(TC_Key segment_key);
    /* The eleven numbers (position, target, up, field width and height) and
     * the projection. */
    TolvarCamera(float px, float py, float pz, float tx, float ty, float tz, float ux, float uy, float uz,
                 float width, float height, const EString &projection);

    bool operator==(const TolvarCamera &other) const;
    bool operator!=(const TolvarCamera &other) const { return !(*this == other); }

    HPoint GetPosition() const { return m_Position; }
    HPoint GetTarget() const { return m_Target; }
    HPoint GetUp() const { return m_Up; }
    float GetWidth() const { return m_Width; }
    float GetHeight() const { return m_Height; }
    EString GetProjection() const { return m_Projection; }
    /* Whether the camera was read from a segment or given its numbers. */
    bool IsValid() const { return m_Valid; }

private:
    HPoint m_Position, m_Target, m_Up;
    float m_Width = 0, m_Height = 0;
    EString m_Projection;
    bool m_Valid = false;
};
